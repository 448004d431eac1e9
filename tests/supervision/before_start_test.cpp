// A server's before-start command: run to its end before each of its starts,
// with its output in the server's log, and what follows when it fails, hangs
// or is stopped.
#include "support/supervision_fixture.h"

#include "catalogue/server_options.h"
#include "control/status_report.h"
#include "supervision/daily_restarts.h"
#include "supervision/server_events.h"
#include "window/tray_icon.h"

#include <QDir>
#include <QFile>

namespace {

using namespace std::chrono_literals;
using wardix::supervision::RunState;
using wardix::supervision::ServerEvent;
using wardix::window::ServerList;

class BeforeStartTest : public wardix::test::SupervisionFixture {
protected:
    void SetUp() override
    {
        SupervisionFixture::SetUp();
        timing.msPerStopGraceSecond = 10;
        timing.stopCheckMs = 20;
    }

    void set(const QString &id, const char *name, const QString &value)
    {
        const wardix::catalogue::ServerOption *option = wardix::catalogue::serverOptionNamed(QLatin1String(name));
        ASSERT_NE(option, nullptr) << name;
        const auto outcome = progMon->keeper().editor().setServerOption(id, *option, value);
        ASSERT_TRUE(outcome.done) << outcome.message.toStdString();
    }

    void followEvents()
    {
        QObject::connect(&progMon->keeper().events(), &wardix::supervision::ServerEvents::happened,
                         [this](const ServerEvent &event) {
                             told << wardix::supervision::kindName(event.kind) + u' ' + event.detail;
                         });
    }

    // Until slot's server is in state, the event loop running meanwhile.
    bool waitFor(int slot, RunState state)
    {
        return wardix::test::waitProcessingEvents([&] { return server(slot).state == state; });
    }

    // The lines of id's output log, one a line.
    std::string logOf(const QString &id) const
    {
        QFile log(QDir(programDir.path()).filePath(QStringLiteral("logs/%1.log").arg(id)));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return log.readAll().toStdString();
    }
    // Until id's log holds text.
    bool waitForLog(const QString &id, const std::string &text)
    {
        return wardix::test::waitProcessingEvents([&] { return logOf(id).find(text) != std::string::npos; });
    }

    // Until the server's output has come from starts of it.
    bool waitForStarts(const QString &id, int starts)
    {
        return wardix::test::waitProcessingEvents([&] {
            return QString::fromStdString(logOf(id)).count(QStringLiteral("server-up\n")) == 2 * starts;
        });
    }

    QString statusState(int slot) const
    {
        return wardix::control::statusFields(server(slot))[QStringLiteral("state")].toString();
    }

    QString path(const QString &name) const { return QDir(programDir.path()).filePath(name); }

    QStringList told;
};

// The operator's start, a restart after a crash and a scheduled restart each
// run the command first, in the server's folder with its environment; the
// log tells the command, its output and its end before the server's output.
TEST_F(BeforeStartTest, RunsBeforeEveryKindOfStartWithItsOutputInTheLog)
{
    registerServer("srv", "--say server-up");
    storeRestartOptions("srv", "1");
    openWith("srv\r\n");
    clock.set(wardix::test::local(3, 58, 0));
    set("srv", "env", "GREETING=hello");
    set("srv", "before-start",
        QStringLiteral("sh -c 'echo \"prepared $GREETING in $(pwd)\"; echo run >> \"$0\"' %1").arg(path("marks")));
    ASSERT_TRUE(progMon->keeper().editor().setSchedule("srv", wardix::supervision::parseSchedule("04:00").value()).done);
    followEvents();

    // The operator's start.
    list().selectRow(1);
    progMon->launchSelected();
    EXPECT_EQ(server(1).state, RunState::Preparing);
    EXPECT_EQ(list().cellText(1, ServerList::UpTimeColumn), "preparing");
    EXPECT_EQ(statusState(1), "preparing");
    EXPECT_EQ(list().cellText(1, ServerList::ProcessColumn), "");
    EXPECT_EQ(wardix::window::TrayIcon::summarize(progMon->servers()).toolTip, "Wardix: 0 running; preparing: srv");
    EXPECT_TRUE(progMon->servers()
                    .data(progMon->servers().index(0, 0), Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("Running its before-start command as process %1 since ")
                                  .arg(server(1).preparing.process.pid)));
    ASSERT_TRUE(waitFor(1, RunState::Running));
    rememberStarted(1);
    ASSERT_TRUE(waitForStarts("srv", 1));

    // A restart after a crash: counted and logged once it has started.
    const int first = server(1).process.pid;
    kill(first, SIGKILL);
    ASSERT_TRUE(pollUntilPending(1));
    clock.advance(2s);
    ASSERT_TRUE(progMon->supervisor().runPass());
    EXPECT_EQ(server(1).state, RunState::Preparing);
    EXPECT_FALSE(QFile::exists(path("restart.log"))) << "a restart logged before its command had ended";
    ASSERT_TRUE(waitFor(1, RunState::Running));
    rememberStarted(1);
    EXPECT_EQ(server(1).restarts, 1);
    EXPECT_EQ(logLines().size(), 1);
    ASSERT_TRUE(waitForStarts("srv", 2));

    // A scheduled restart.
    const int second = server(1).process.pid;
    clock.set(wardix::test::local(4, 0, 5));
    progMon->keeper().schedules().check();
    ASSERT_TRUE(wardix::test::waitProcessingEvents(
        [&] { return server(1).state == RunState::Running && server(1).process.pid != second; }));
    rememberStarted(1);
    ASSERT_TRUE(waitForStarts("srv", 3));

    QFile marks(path("marks"));
    ASSERT_TRUE(marks.open(QIODevice::ReadOnly));
    EXPECT_EQ(marks.readAll(), "run\nrun\nrun\n");
    const QString folder = QFileInfo(QStringLiteral(FAKE_SERVER_PATH)).absolutePath();
    const QStringList once = {
        QStringLiteral("Wardix: running the before-start command: sh -c 'echo \"prepared $GREETING in $(pwd)\"; echo "
                       "run >> \"$0\"' ") + path("marks"),
        "prepared hello in " + folder,
        "Wardix: the before-start command ended: exit 0",
        "server-up",
        "server-up",  // on its standard output and its standard error
    };
    EXPECT_EQ(logOf("srv"), (once + once + once).join(u'\n').toStdString() + '\n');
    EXPECT_EQ(told.filter(QRegularExpression("^(preparing|started|restarted) ")).size(), 6)
        << told.join(u'\n').toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("preparing before-start command as process %1").arg(server(1).preparing.process.pid)))
        << told.join(u'\n').toStdString();
}

// A command that fails, or cannot be started at all, is said; the server
// starts all the same, unless it must pass: then its start has failed and is
// tried again after its Delay.
TEST_F(BeforeStartTest, AFailureIsSaidAndTheServerStartsAnywayUnlessItMustPass)
{
    const struct {
        const char *id;
        const char *command;
        const char *mustPass;
        RunState state;
        const char *comment;
    } cases[] = {
        {"anyway", "sh -c 'exit 3'", "off", RunState::Running, "before-start command failed: exit 3; started anyway"},
        {"strict", "sh -c 'exit 3'", "on", RunState::RestartPending, "start failed: its before-start command failed: exit 3"},
        {"killed", "sh -c 'kill -KILL $$'", "on", RunState::RestartPending,
         "start failed: its before-start command failed: SIGKILL"},
        {"missing", "no-such-program-of-wardix --update", "off", RunState::Running,
         "before-start command could not be started: cannot start \"no-such-program-of-wardix\": program not found in "
         "PATH; started anyway"},
    };
    QByteArray ids;
    for (const auto &c : cases) {
        registerServer(c.id, "");
        storeRestartOptions(c.id, "5");
        ids += QByteArray(c.id) + "\r\n";
    }
    openWith(ids);
    followEvents();
    for (int slot = 1; slot <= int(std::size(cases)); ++slot) {
        set(cases[slot - 1].id, "before-start", QLatin1String(cases[slot - 1].command));
        set(cases[slot - 1].id, "before-start-must-pass", QLatin1String(cases[slot - 1].mustPass));
        list().selectRow(slot);
        progMon->launchSelected();
    }
    for (int slot = 1; slot <= int(std::size(cases)); ++slot) {
        const auto &c = cases[slot - 1];
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(wardix::test::waitProcessingEvents([&] { return server(slot).state != RunState::Preparing; }));
        rememberStarted(slot);
        EXPECT_EQ(server(slot).state, c.state);
        EXPECT_EQ(list().cellText(slot, ServerList::CommentsColumn), c.comment);
        EXPECT_EQ(server(slot).restarts, 0);
    }
    EXPECT_EQ(told.filter("before-start-failed ").size(), 4) << told.join(u'\n').toStdString();
    EXPECT_TRUE(told.contains("before-start-failed failed: exit 3; not started")) << told.join(u'\n').toStdString();
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // Tried again after its Delay, and run again first: this time it passes.
    set("strict", "before-start", "true");
    clock.advance(6s);
    ASSERT_TRUE(progMon->supervisor().runPass());
    ASSERT_TRUE(waitFor(2, RunState::Running));
    rememberStarted(2);
    EXPECT_EQ(server(2).restarts, 0) << "a failed start counts as a failed start, not a restart";
    EXPECT_EQ(server(2).quickEnds, 1);
}

// Past its time-out the command is asked to end as a stop asks, ended by
// force after the stop grace, and the server then starts.
TEST_F(BeforeStartTest, ACommandPastItsTimeOutIsEndedThenForcedAndTheServerStarts)
{
    timing.msPerStopGraceSecond = 1000;
    registerServer("slow", "");
    openWith("slow\r\n");
    set("slow", "before-start", QStringLiteral("sh -c 'trap \"\" TERM; echo stubborn; sleep 600'"));
    set("slow", "before-start-timeout", "5");
    followEvents();
    list().selectRow(1);
    progMon->launchSelected();
    ASSERT_EQ(server(1).state, RunState::Preparing);
    const int command = server(1).preparing.process.pid;
    ASSERT_TRUE(waitForLog("slow", "stubborn\n"));

    clock.advance(4s);
    progMon->supervisor().poll();
    EXPECT_FALSE(server(1).preparing.ending);
    clock.advance(2s);
    progMon->supervisor().poll();
    EXPECT_TRUE(server(1).preparing.ending);
    EXPECT_TRUE(server(1).preparing.timedOut);
    // It ignores TERM: it runs on until its grace has passed, however long the wait.
    wardix::test::waitProcessingEvents([] { return false; }, 300ms);
    EXPECT_EQ(server(1).state, RunState::Preparing);
    EXPECT_EQ(::kill(command, 0), 0);

    clock.advance(10s);
    ASSERT_TRUE(waitFor(1, RunState::Running));
    rememberStarted(1);
    EXPECT_EQ(list().cellText(1, ServerList::CommentsColumn),
              "before-start command ran past its time-out of 5 s; started anyway");
    EXPECT_TRUE(logOf("slow").ends_with(
        "stubborn\nWardix: the before-start command ran past its time-out of 5 s and was ended: SIGKILL\n"))
        << logOf("slow");
    EXPECT_TRUE(told.contains("before-start-failed ran past its time-out of 5 s; started anyway"))
        << told.join(u'\n').toStdString();
}

// A stop while it prepares cancels the start: the command is asked to end,
// the server shows stopping until it has, then stopped, and it never ran.
TEST_F(BeforeStartTest, AStopWhilePreparingEndsTheCommandAndCancelsTheStart)
{
    registerServer("srv", "");
    openWith("srv\r\n");
    set("srv", "before-start",
        QStringLiteral("sh -c 'trap \"echo asked to end; exit 7\" TERM; echo waiting; sleep 600 & wait'"));
    followEvents();
    list().selectRow(1);
    progMon->launchSelected();
    ASSERT_EQ(server(1).state, RunState::Preparing);
    ASSERT_TRUE(waitForLog("srv", "waiting\n"));

    progMon->supervisor().stopServer(1);
    EXPECT_EQ(list().cellText(1, ServerList::UpTimeColumn), "stopping");
    EXPECT_EQ(statusState(1), "stopping");
    EXPECT_FALSE(server(1).wanted);
    ASSERT_TRUE(waitFor(1, RunState::Stopped));
    EXPECT_EQ(list().cellText(1, ServerList::CommentsColumn), "before-start command stopped, not started");
    EXPECT_TRUE(logOf("srv").ends_with("waiting\nasked to end\nWardix: the before-start command was stopped: exit 7\n"))
        << logOf("srv");
    EXPECT_EQ(QDir(records.path()).entryList(QDir::Files), QStringList()) << "the server ran";
    EXPECT_EQ(told.mid(1).join(u'\n').toStdString(),
              QStringLiteral("stopping its start cancelled, its before-start command as process %1\n"
                             "stopped its start cancelled; before-start command stopped, not started")
                  .arg(server(1).preparing.process.pid)
                  .toStdString());

    // Started again, it runs its command again: the one a stop ended did not pass.
    set("srv", "before-start", "true");
    list().selectRow(1);
    progMon->launchSelected();
    ASSERT_TRUE(waitFor(1, RunState::Running));
    rememberStarted(1);
}

}  // namespace
