/*
 * Drives the monitor window with fake servers and a clock set by hand, and checks the server
 * table, the list's cells, the restart timer and restart.log against each other. A test registers
 * its servers and sets timing or restart options, then opens the window with an ID list; rows and
 * slots count from 1 in that list's order. From there a start makes a slot Running, a poll that
 * sees the end makes it RestartPending, and a restart pass makes it Running again. Most steps call
 * poll and runPass directly, so that the moment is the test's choice; the last test leaves them to
 * the real timers.
 */
#include "support/fake_server_record.h"
#include "support/supervision_fixture.h"

#include "catalogue/server_settings.h"

#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <csignal>

namespace {

using namespace std::chrono_literals;
using wardix::catalogue::ServerSettings;
using wardix::supervision::RunState;
using wardix::window::ServerList;

using wardix::test::local;

class SupervisionTest : public wardix::test::SupervisionFixture {};

TEST_F(SupervisionTest, LaunchServerStartsTheSelectedRowInItsOwnDirectory)
{
    QTemporaryDir serverDir;
    const QString program = serverDir.filePath("game server");
    // The link gives the server a directory of its own and a space in its path, so a wrong working
    // directory or a split path would show in the record.
    ASSERT_TRUE(QFile::link(FAKE_SERVER_PATH, program));
    registerServer("alpha", "-config 'my file.cfg' \"quoted arg\" $HOME", program);
    openWith("alpha\r\n");
    clock.set(local(12, 0, 0));

    launch(1);
    // Checked before the pid, so that a failed start prints the reason the user would see.
    ASSERT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.value(0).text.toStdString();
    const auto &table = progMon->servers();
    const int pid = table.server(1).process.pid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(table.server(1).state, RunState::Running);
    EXPECT_EQ(table.server(1).upSince, local(12, 0, 0));
    EXPECT_EQ(list().rowIconKey(1), "running");
    EXPECT_EQ(list().cellText(1, ServerList::ProcessColumn), QString::number(pid));
    EXPECT_EQ(list().cellText(1, ServerList::RestartsColumn), "0");

    const auto record = wardix::test::readRecord(records.path().toStdString(), pid);
    ASSERT_TRUE(record);
    // Quotes of both kinds group words and are dropped, and no shell expands $HOME: the command
    // line arrives as four arguments after the program's path.
    EXPECT_EQ(record->args, (wardix::test::Args{program.toStdString(), "-config", "my file.cfg", "quoted arg", "$HOME"}));
    // Both sides are made canonical, since the temporary folder may itself be reached through a
    // link.
    EXPECT_EQ(QDir(QString::fromStdString(record->cwd)).canonicalPath(), QDir(serverDir.path()).canonicalPath());
}

TEST_F(SupervisionTest, LaunchWithoutSelectionDoesNothing)
{
    registerServer("alpha", "");
    openWith("alpha\r\n");
    // Called with no row selected; the slot must stay as it was and no dialog may appear.
    progMon->launchSelected();
    EXPECT_EQ(server(1).state, RunState::NotWatched);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(SupervisionTest, FailedStartsAreReportedAndLeaveTheSlotAlone)
{
    QTemporaryDir serverDir;
    // Two kinds of failure: here the directory exists but the program does not, while "nodir"
    // lacks the directory as well. "good" stands between them, so Start All has to get past one
    // failure to reach it.
    registerServer("missing", "", serverDir.filePath("no-such-server"));
    registerServer("good", "");
    registerServer("nodir", "", "/no/such/dir/server");
    openWith("missing\r\ngood\r\nnodir\r\n");

    launch(1);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, "critical");
    EXPECT_EQ(dialogs.shown[0].title, "Wardix");
    EXPECT_TRUE(dialogs.shown[0].text.contains("missing")) << dialogs.shown[0].text.toStdString();
    EXPECT_EQ(server(1).state, RunState::NotWatched);
    EXPECT_EQ(list().rowIconKey(1), "stopped");

    // Start All goes on past failures and reports them together.
    dialogs.shown.clear();
    progMon->startAll();
    rememberStarted(2);
    // One dialog for two failures. The IDs are looked for with their quotes, so that a plain word
    // in the text cannot match.
    ASSERT_EQ(dialogs.shown.size(), 1);
    const QString message = dialogs.shown[0].text;
    EXPECT_TRUE(message.contains("\"missing\"") && message.contains("\"nodir\"")) << message.toStdString();
    EXPECT_TRUE(message.contains("directory")) << message.toStdString();
    EXPECT_FALSE(message.contains("\"good\""));
    EXPECT_EQ(server(2).state, RunState::Running);
    EXPECT_EQ(server(3).state, RunState::NotWatched);
}

TEST_F(SupervisionTest, StartAllWithNoRowsDoesNothing)
{
    openWith("");
    progMon->startAll();
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(list().rowCount(), 0);
    EXPECT_FALSE(progMon->supervisor().anyActive());
}

TEST_F(SupervisionTest, UpTimeCountsMinuteBoundaries)
{
    struct Case {
        const char *name;
        std::chrono::system_clock::time_point start, now;
        const char *expected;
    };
    // What counts is the change of minute, not 60 full seconds: 12:00:30 to 12:01:10 gives 1,
    // while the same 40 s from 12:00:10 to 12:00:50 give 0.
    const Case cases[] = {
        {"40 s within a minute", local(12, 0, 10), local(12, 0, 50), "0 mins"},
        {"40 s across a boundary", local(12, 0, 30), local(12, 1, 10), "1 mins"},
        {"one minute", local(12, 0, 0), local(12, 1, 0), "1 mins"},
        {"two hours", local(12, 0, 0), local(14, 0, 0), "120 mins"},
        // Up time is counted on the steady clock: setting the wall clock back takes none away.
        {"clock set back", local(12, 5, 0), local(12, 2, 0), "0 mins"},
    };
    QByteArray ids;
    // The IDs are s0 to s4 in the order of the cases, so case i is found in row i + 1.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        registerServer(QStringLiteral("s%1").arg(i), "");
        ids += "s" + QByteArray::number(qulonglong(i)) + "\r\n";
    }
    openWith(ids);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const int row = int(i) + 1;
        // The clock must be set before the launch, which takes its start time from it; the poll
        // after the second setting refreshes the cell.
        clock.set(c.start);
        launch(row);
        clock.set(c.now);
        progMon->supervisor().poll();
        EXPECT_EQ(list().cellText(row, ServerList::UpTimeColumn), c.expected) << c.name;
    }
    // After the clock was set back, the up time goes on from where it was.
    const int setBack = int(std::size(cases));
    clock.advance(2min);
    progMon->supervisor().poll();
    EXPECT_EQ(list().cellText(setBack, ServerList::UpTimeColumn), "2 mins");
}

TEST_F(SupervisionTest, EndedServerIsCountedOnceAndHandedToTheRestartTimer)
{
    registerServer("alpha", "--sleep 600");
    registerServer("beta", "--exit 3");
    storeRestartOptions("beta", "45");
    openWith("alpha\r\nbeta\r\n");
    progMon->startAll();
    rememberStarted(1);
    // Stopped before the end is seen, so that an active timer further down can only have been
    // started by that end.
    progMon->restartTimer().stop();

    ASSERT_TRUE(pollUntilPending(2));
    EXPECT_EQ(list().cellText(2, ServerList::RestartsColumn), "1");
    EXPECT_EQ(server(2).restarts, 1);
    EXPECT_EQ(list().cellText(2, ServerList::UpTimeColumn), "restarting");
    EXPECT_EQ(list().rowIconKey(2), "stopped");
    // The stored delay of 45 seconds, in milliseconds.
    EXPECT_EQ(progMon->restartTimer().interval(), 45000);
    EXPECT_TRUE(progMon->restartTimer().isActive());

    // Later polls leave the pending slot alone; the running one is untouched.
    clock.advance(5min);
    // Polled twice, because an end counted by each poll would raise the restarts beyond 1.
    progMon->supervisor().poll();
    progMon->supervisor().poll();
    EXPECT_EQ(list().cellText(2, ServerList::RestartsColumn), "1");
    EXPECT_EQ(list().cellText(2, ServerList::UpTimeColumn), "restarting");
    EXPECT_EQ(server(1).state, RunState::Running);
    EXPECT_EQ(list().cellText(1, ServerList::UpTimeColumn), "5 mins");

    // An operator's start of the pending slot takes the place of the restart,
    // so the next pass starts no second copy.
    registerServer("beta", "--sleep 600");
    // The new command line keeps beta alive, so the pass below meets a running slot and has no
    // second end to deal with.
    launch(2);
    EXPECT_EQ(server(2).state, RunState::Running);
    EXPECT_EQ(list().cellText(2, ServerList::RestartsColumn), "0");
    const int handStarted = server(2).process.pid;
    progMon->supervisor().runPass();
    EXPECT_EQ(server(2).process.pid, handStarted);
    // The marker stands for no file at all: the operator's start is not logged as a restart, and
    // the pass had nothing to log.
    EXPECT_EQ(readFile("restart.log"), "<missing>");
}

TEST_F(SupervisionTest, RestartCountIsTheRestartsSinceTheOperatorsLastStart)
{
    // Has to be set before the window is opened.
    timing.msPerDelaySecond = 0;  // every restart is due at once
    registerServer("alpha", "--exit 0");
    openWith("alpha\r\n");
    launch(1);
    // The count rises when the end is seen, not when the server is started again: in round 1 it is
    // 1 while pending and still 1 after the pass.
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(pollUntilPending(1)) << n;
        EXPECT_EQ(list().cellText(1, ServerList::RestartsColumn), QString::number(n));
        progMon->supervisor().runPass();
        EXPECT_EQ(server(1).state, RunState::Running) << n;
        EXPECT_EQ(list().cellText(1, ServerList::RestartsColumn), QString::number(n));
    }

    // Adding a server shows every other row as it was.
    editor().idBox->setText("beta");
    editor().addButton->click();
    ASSERT_EQ(list().rowCount(), 2);
    EXPECT_EQ(list().cellText(1, ServerList::RestartsColumn), "3");

    // Pending or not, the operator's start counts from 0 again.
    ASSERT_TRUE(pollUntilPending(1));
    // The fourth end has been counted but not yet restarted, so the operator's start meets a
    // pending slot here.
    EXPECT_EQ(list().cellText(1, ServerList::RestartsColumn), "4");
    launch(1);
    EXPECT_EQ(list().cellText(1, ServerList::RestartsColumn), "0");
    EXPECT_EQ(server(1).restarts, 0);
}

TEST_F(SupervisionTest, DelayTextBecomesTheRestartInterval)
{
    // Whole numbers from 1 to 86400 are taken, with spaces around them ignored. Anything else,
    // such as 0, 86401, "2.5" or an empty text, falls back to 30 seconds.
    const struct {
        const char *delay;
        int intervalMs;
    } cases[] = {{"30", 30000},    {"1", 1000},     {"86400", 86400000}, {"0", 30000},   {"86401", 30000},
                 {"-5", 30000},    {"2.5", 30000},  {"abc", 30000},      {"", 30000},    {" 45 ", 45000}};
    registerServer("alpha", "--exit 0");
    for (const auto &c : cases) {
        storeRestartOptions("alpha", c.delay);
        // The window is opened again for each case, after the new delay has been stored.
        openWith("alpha\r\n");
        launch(1);
        ASSERT_TRUE(pollUntilPending(1)) << c.delay;
        EXPECT_EQ(progMon->restartTimer().interval(), c.intervalMs) << c.delay;
    }
}

TEST_F(SupervisionTest, OnePassRestartsEveryPendingSlotInOrder)
{
    registerServer("one", "--sleep 600");
    registerServer("two", "--exit 0");
    registerServer("three", "--sleep 600");
    registerServer("four", "--exit 0");
    for (const char *id : {"two", "four"})
        storeRestartOptions(id, "30", true);
    openWith("one\r\ntwo\r\nthree\r\nfour\r\n");
    clock.set(local(15, 7, 0));
    progMon->startAll();
    rememberStarted(1);
    rememberStarted(3);
    const int oldPid2 = server(2).process.pid;
    // The two servers end independently, so one poll may see one end and not the other; the pass
    // must wait until both slots are pending.
    ASSERT_TRUE(wardix::test::waitUntil([&] {
        progMon->supervisor().poll();
        return (server(2).state == RunState::RestartPending) && (server(4).state == RunState::RestartPending);
    }));

    // A minute after the start, so that upSince and the logged time can be told from those of the
    // first start.
    clock.set(local(15, 8, 0));
    progMon->supervisor().runPass();
    const auto &table = progMon->servers();
    for (int slot : {2, 4}) {
        EXPECT_EQ(table.server(slot).state, RunState::Running) << slot;
        EXPECT_EQ(table.server(slot).upSince, local(15, 8, 0)) << slot;
        EXPECT_EQ(list().rowIconKey(slot), "running") << slot;
        EXPECT_EQ(list().cellText(slot, ServerList::ProcessColumn), QString::number(table.server(slot).process.pid)) << slot;
        EXPECT_EQ(list().cellText(slot, ServerList::RestartsColumn), "1") << slot;
        // The pass leaves this text in place although the slot is Running; no poll has refreshed
        // the up time since.
        EXPECT_EQ(list().cellText(slot, ServerList::UpTimeColumn), "restarting") << slot;
    }
    EXPECT_NE(table.server(2).process.pid, oldPid2);
    const QString date = QDate(2026, 6, 15).toString("M/d/yyyy");
    // One line per restarted slot, slot 2 before slot 4. Neither the month nor the hour gets a
    // leading zero: 15:08 is logged as 3:08 PM.
    EXPECT_EQ(logLines(), (QStringList{"Restarting: Program with ID two (" + date + ") (3:08 PM)",
                                       "Restarting: Program with ID four (" + date + ") (3:08 PM)"}));
    // Nothing else waits for a restart, so no pass is due.
    EXPECT_FALSE(progMon->restartTimer().isActive());

    // A pass with nothing pending changes nothing.
    progMon->restartTimer().stop();
    const QByteArray logBefore = readFile("restart.log");
    const int pidBefore = table.server(1).process.pid;
    progMon->supervisor().runPass();
    EXPECT_EQ(readFile("restart.log"), logBefore);
    EXPECT_EQ(table.server(1).process.pid, pidBefore);
    EXPECT_FALSE(progMon->restartTimer().isActive());
}

TEST_F(SupervisionTest, TimersDriveTheRestartForReal)
{
    timing = {50, 50, 1};  // Delay "30" becomes 30 ms
    registerServer("alpha", "--sleep 600");
    openWith("alpha\r\n");
    launch(1);
    const int first = server(1).process.pid;
    // The server would sleep on for ten minutes, so it is killed to give the timers an end to
    // find.
    kill(first, SIGKILL);
    // Waiting this way runs the event loop, without which no timer would fire. A changed pid shows
    // that the end was seen and the restart made; after 10 seconds the test gives up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server(1).process.pid != first; }, 10000));
    rememberStarted(1);
    EXPECT_EQ(logLines().size(), 1);
    EXPECT_EQ(list().cellText(1, ServerList::RestartsColumn), "1");
    // Signal 0 sends nothing and just asks whether the process exists.
    EXPECT_EQ(kill(server(1).process.pid, 0), 0);
}

}  // namespace
