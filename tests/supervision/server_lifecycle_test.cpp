/*
 * Runs the supervisor behind the window with real child processes and checks what becomes of them:
 * start, stop with a grace, restart, deletion, output logs and adoption by a new run. A test
 * registers servers, opens the window over a list of IDs, acts through progMon and reads the
 * outcome from server states, list cells, dialogs and the run record on disk. A new run is played
 * by resetting progMon and opening again over the same folder, mostly with fresh process services.
 * Delays before a restart are crossed by moving the test's clock and calling runPass(), while
 * waits for processes keep the event loop turning.
 */
#include "support/process_probe.h"
#include "support/supervision_fixture.h"

#include "supervision/output_logs.h"
#include "supervision/run_records.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPushButton>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using wardix::supervision::RunState;
using wardix::supervision::OutputLogs;
using wardix::test::local;
using wardix::window::ServerList;

class ServerLifecycleTest : public wardix::test::SupervisionFixture {
protected:
    // Counts the pids that the started servers themselves wrote to the fixture's records file,
    // which is not the run record the supervisor keeps in programDir. The count lags behind a
    // start, since a server must first get to run.
    int recordsWritten() const { return int(wardix::test::recordedPids(records.path().toStdString()).size()); }

    QAction *stopServerItem() const { return progMon->serverMenu()->findChild<QAction *>("CT_StopServer"); }

    void select(int row) { list().selectRow(row); }

    // The server has set itself to ignore SIGTERM once it said so in its log.
    bool ignoresTerm(const QString &id) const
    {
        // A SIGTERM that came before the server had set itself to ignore it would end the process
        // by default, and the stop would never reach its deadline. The log is opened anew at each
        // try because it may not exist yet.
        return eventually([&] {
            QFile log(progMon->outputLogs().pathFor(id));
            return log.open(QIODevice::ReadOnly) && log.readAll().contains("ready");
        });
    }

    // Lets the window's event loop run until done() or a generous limit.
    static bool eventually(const std::function<bool()> &done) { return QTest::qWaitFor(done, 15000); }
};

TEST_F(ServerLifecycleTest, StartCommandsNeverStartARunningServerAgain)
{
    registerServer("alpha", "--sleep 600");
    registerServer("beta", "--sleep 600");
    openWith("alpha\r\nbeta\r\n");
    EXPECT_FALSE(monitor().stopAllButton->isEnabled());
    EXPECT_FALSE(stopServerItem()->isEnabled());

    progMon->startAll();
    rememberStarted(1);
    rememberStarted(2);
    const int alpha = server(1).process.pid;
    const int beta = server(2).process.pid;
    // Both pids must be in the file before the second round of start commands. Otherwise a later
    // count of 2 could hide a slow first server behind an unwanted second copy.
    ASSERT_TRUE(eventually([&] { return recordsWritten() == 2; }));
    EXPECT_TRUE(monitor().stopAllButton->isEnabled());
    EXPECT_TRUE(stopServerItem()->isEnabled());

    // startAll() passes over running servers without a word, while launching one by hand tells the
    // user. The single dialog counted below therefore has to come from launch().
    progMon->startAll();
    launch(1);
    EXPECT_EQ(server(1).process.pid, alpha);
    EXPECT_EQ(server(2).process.pid, beta);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, "information");
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Server \"alpha\" runs already as process %1.").arg(alpha));
    // An unwanted copy would need a moment to write its pid, so its absence is checked after a
    // short wait.
    QTest::qWait(200);
    EXPECT_EQ(recordsWritten(), 2) << "a second copy was started";
}

TEST_F(ServerLifecycleTest, StopEndsAStubbornServerAfterTheGraceWithoutRestartingIt)
{
    timing.msPerStopGraceSecond = 50;
    timing.stopCheckMs = 20;
    registerServer("stubborn", "--ignore-term");
    registerServer("polite", "");
    openWith("stubborn\r\npolite\r\n");
    progMon->startAll();
    rememberStarted(1);
    rememberStarted(2);
    const int stubborn = server(1).process.pid;
    const int polite = server(2).process.pid;
    ASSERT_TRUE(eventually([&] { return recordsWritten() == 2; }));

    select(1);
    progMon->stopSelected();
    // The stop returns at once; the server, ignoring the request, still runs.
    EXPECT_TRUE(wardix::test::runningNotZombie(stubborn));
    EXPECT_EQ(list().cellText(1, ServerList::UpTimeColumn), "stopping");
    // The icon turns to "stopped" as soon as the stop is asked for, while the process still runs;
    // the up time cell is what tells the two phases apart.
    EXPECT_EQ(list().rowIconKey(1), "stopped");
    EXPECT_TRUE(monitor().stopAllButton->isEnabled()) << "polite still runs";

    ASSERT_TRUE(eventually([&] { return server(1).state == RunState::Stopped; }));
    EXPECT_FALSE(wardix::test::runningNotZombie(stubborn));
    EXPECT_FALSE(wardix::test::isZombie(stubborn));
    EXPECT_EQ(list().cellText(1, ServerList::ProcessColumn), "");
    EXPECT_EQ(list().cellText(1, ServerList::UpTimeColumn), "stopped");

    // Neither counted nor logged nor restarted.
    progMon->supervisor().poll();
    // The poll above looks for ended processes and this pass carries out restarts that are due, so
    // a stop mistaken for a crash would show itself here.
    progMon->supervisor().runPass();
    EXPECT_EQ(server(1).state, RunState::Stopped);
    EXPECT_EQ(list().cellText(1, ServerList::RestartsColumn), "0");
    EXPECT_EQ(readFile("restart.log"), "<missing>");

    progMon->stopAll();
    ASSERT_TRUE(eventually([&] { return server(2).state == RunState::Stopped; }));
    EXPECT_FALSE(wardix::test::isZombie(polite));
    EXPECT_FALSE(monitor().stopAllButton->isEnabled());
    EXPECT_FALSE(stopServerItem()->isEnabled());

    // Started again, it runs as before.
    launch(1);
    EXPECT_EQ(server(1).state, RunState::Running);
    EXPECT_EQ(list().rowIconKey(1), "running");
    EXPECT_TRUE(monitor().stopAllButton->isEnabled());
}

TEST_F(ServerLifecycleTest, StopCancelsAPendingRestart)
{
    // An exit with code 0 counts as an end to recover from too: without a stop request it leads to
    // a pending restart.
    registerServer("alpha", "--exit 0");
    openWith("alpha\r\n");
    launch(1);
    ASSERT_TRUE(pollUntilPending(1));
    select(1);
    progMon->stopSelected();
    EXPECT_EQ(server(1).state, RunState::Stopped);
    EXPECT_EQ(list().cellText(1, ServerList::UpTimeColumn), "stopped");
    progMon->supervisor().runPass();
    EXPECT_EQ(server(1).state, RunState::Stopped);
    EXPECT_EQ(readFile("restart.log"), "<missing>");
}

TEST_F(ServerLifecycleTest, CommentsTellHowAndWhenAServerEnded)
{
    const struct {
        const char *arguments;
        const char *comment;
    } cases[] = {
        {"--exit 3", "exit 3 at 14:02"},
        {"--signal 11", "SIGSEGV at 14:02"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        // An ID of its own, so the server the last case restarted stays out of it.
        const QString id = QString::fromLatin1(c.arguments);
        registerServer(id, c.arguments);
        openWith(id.toLatin1() + "\r\n");
        launch(1);
        // The time in the comment is taken from this clock when a poll notices the end, so it has
        // to be set before polling. The cell drops the 30 seconds and the tool tip keeps them.
        clock.set(local(14, 2, 30));
        ASSERT_TRUE(pollUntilPending(1));
        EXPECT_EQ(list().cellText(1, ServerList::CommentsColumn), c.comment);
        const QString history = list().cellToolTip(1, ServerList::CommentsColumn);
        // section() keeps what stands before " at", so "exit 3 at 14:02" gives "exit 3" and the
        // first line becomes "2026-06-15 14:02:30  exit 3". The restart is already counted while
        // it is still pending.
        EXPECT_EQ(history, "2026-06-15 14:02:30  " + QString(c.comment).section(" at", 0, 0) + "\nRestarts in the last hour: 1");
        // The comment stays through the restart: it tells why the last one died.
        progMon->supervisor().runPass();
        rememberStarted(1);
        EXPECT_EQ(list().cellText(1, ServerList::CommentsColumn), c.comment);
    }
}

// As after Wardix itself was killed: a new run over the same data folder finds
// the servers the last one started, watches them and restarts them.
TEST_F(ServerLifecycleTest, ANewRunFindsItsServersAgain)
{
    registerServer("alpha", "--sleep 600");
    registerServer("beta", "--sleep 600");
    registerServer("gamma", "--sleep 600");
    openWith("alpha\r\nbeta\r\ngamma\r\n");
    progMon->startAll();
    for (int slot : {1, 2, 3})
        rememberStarted(slot);
    const int alpha = server(1).process.pid;
    const int beta = server(2).process.pid;
    const int gamma = server(3).process.pid;
    // As if the run was killed before it could record beta's start; and gamma
    // has ended, its record naming a pid that now belongs to another process.
    wardix::supervision::RunRecords runRecords(programDir.path());
    ASSERT_TRUE(eventually([&] { return runRecords.load().size() == 3; }));
    QList<wardix::supervision::RunRecord> recorded = runRecords.load();
    // The start ticks stay gamma's, so the record now pairs this test's own pid with a start that
    // is not its own. That mismatch is what must give the reuse away.
    recorded[2].process.pid = getpid();
    // Done after the change to gamma's entry, because removing index 1 moves gamma from index 2 to
    // 1.
    recorded.removeAt(1);
    ASSERT_TRUE(runRecords.save(recorded).ok());
    kill(gamma, SIGKILL);
    // Gamma has to be gone before the new run opens, or it could be found by the mark its start
    // left, as beta is.
    ASSERT_TRUE(wardix::test::waitUntil(
        [&] { return processes->query(gamma).status == wardix::platform::ProcessStatus::Ended; }));

    // Dropping the window leaves the servers running. With fresh process services the new run has
    // to recognise them by what is on record or by what the processes themselves carry.
    progMon.reset();
    processes = wardix::platform::createProcessServices();
    open("alpha\r\nbeta\r\ngamma\r\n", false);
    const auto &table = progMon->servers();
    EXPECT_EQ(table.server(1).state, RunState::Running);
    EXPECT_EQ(table.server(1).process.pid, alpha);
    EXPECT_EQ(list().rowIconKey(1), "running");
    EXPECT_EQ(list().cellText(1, ServerList::ProcessColumn), QString::number(alpha));
    EXPECT_EQ(table.server(2).process.pid, beta) << "found by the mark its start left";
    EXPECT_EQ(table.server(3).state, RunState::NotWatched) << "a reused pid is never adopted";
    EXPECT_EQ(list().rowIconKey(3), "stopped");
    EXPECT_TRUE(eventually([&] { return runRecords.load().size() == 2; })) << "the stale record is dropped";
    EXPECT_TRUE(monitor().stopAllButton->isEnabled());

    progMon->startAll();
    rememberStarted(3);
    EXPECT_EQ(table.server(1).process.pid, alpha) << "found again, so not started twice";
    EXPECT_NE(table.server(3).process.pid, gamma);

    clock.set(local(9, 41, 0));
    kill(alpha, SIGKILL);
    ASSERT_TRUE(pollUntilPending(1));
    EXPECT_EQ(list().cellText(1, ServerList::CommentsColumn), "ended at 09:41") << "an adopted server's status is unknown";
    clock.advance(30s);  // the Delay
    progMon->supervisor().runPass();
    rememberStarted(1);
    EXPECT_EQ(table.server(1).state, RunState::Running);
    EXPECT_NE(table.server(1).process.pid, alpha);
    EXPECT_EQ(logLines().size(), 1);
}

TEST_F(ServerLifecycleTest, EachServersOutputLandsInItsOwnLog)
{
    // Two IDs that differ only where a file name cannot hold the character.
    registerServer("web/1", "--say from-slash --sleep 600");
    registerServer("web\\1", "--say from-backslash --sleep 600");
    openWith("web/1\r\nweb\\1\r\n");
    const OutputLogs &logs = progMon->outputLogs();
    // The escaped character keeps its code in the name, so two different characters cannot fall
    // together: the slash makes the first name web%002f1.log.
    ASSERT_NE(logs.pathFor("web/1"), logs.pathFor("web\\1"));

    // A log over the limit is moved aside at the next start.
    ASSERT_TRUE(QDir().mkpath(programDir.filePath("logs")));
    const QByteArray big(OutputLogs::RotateAtBytes + 1, 'x');
    {
        QFile old(logs.pathFor("web/1"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        ASSERT_EQ(old.write(big), big.size());
    }

    progMon->startAll();
    rememberStarted(1);
    rememberStarted(2);
    const auto contents = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    // Comparing the whole content, not just searching it, also shows that nothing of the other
    // server's output got into this log. The check of the other log below does the same for the
    // old filler.
    ASSERT_TRUE(eventually([&] { return contents(logs.pathFor("web\\1")) == "from-backslash\nfrom-backslash\n"; }))
        << contents(logs.pathFor("web\\1")).toStdString();
    ASSERT_TRUE(eventually([&] { return contents(logs.pathFor("web/1")) == "from-slash\nfrom-slash\n"; }));
    EXPECT_EQ(QFileInfo(logs.pathFor("web/1") + ".1").size(), big.size());
    EXPECT_EQ(QFileInfo(logs.pathFor("web/1")).dir(), QDir(programDir.filePath("logs")));

    select(2);
    progMon->openSelectedLog();
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_EQ(dialogs.shown.last().kind, "view");
    EXPECT_EQ(dialogs.shown.last().text, logs.pathFor("web\\1"));
}

TEST(OutputLogsTest, FileNamesKeepIdsApartAndInsideTheFolder)
{
    // A character that is not kept becomes a percent sign and the four hex digits of its UTF-16
    // unit: a blank is 0x20, so "a b" gives a%0020b.log. A dot is escaped at the start or the end
    // but not inside, which is why the second dot of "../up" stays. As a percent sign in an ID is
    // itself escaped, the bare "%" of the empty ID cannot clash with another name. Letters such as
    // é are kept, while a lone surrogate is escaped.
    const struct {
        QString id;
        QString name;
    } cases[] = {
        {"game1", "game1.log"},
        {"My_Server-2", "My_Server-2.log"},
        {"café", "café.log"},
        {"a b", "a%0020b.log"},
        {"../up", "%002e.%002fup.log"},
        {".hidden", "%002ehidden.log"},
        {"v1.2", "v1.2.log"},
        {"end.", "end%002e.log"},
        {"100%", "100%0025.log"},
        {"", "%.log"},
        {QString(QChar(0xDCE9)), "%dce9.log"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OutputLogs::fileNameFor(c.id), c.name) << c.id.toStdString();
}

TEST_F(ServerLifecycleTest, OpenLogBeforeAnyOutputSaysSo)
{
    registerServer("alpha", "");
    openWith("alpha\r\n");
    select(1);
    progMon->openSelectedLog();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "Server \"alpha\" has written no output yet.");
}

TEST_F(ServerLifecycleTest, ADeletedServerIsCollectedEvenWhenNothingElseIsWatched)
{
    registerServer("alpha", "--sleep 600");
    openWith("alpha\r\n");
    launch(1);
    const int pid = server(1).process.pid;
    select(1);
    progMon->serverMenu()->findChild<QAction *>("CT_DeleteServer")->trigger();
    ASSERT_EQ(list().rowCount(), 0);
    EXPECT_TRUE(wardix::test::runningNotZombie(pid)) << "deleting keeps the process running";

    kill(pid, SIGKILL);
    // A killed child stays a zombie until its parent, here the test process, waits for it. Using
    // eventually() would run the window's event loop meanwhile, which might collect the child
    // before the test had seen it as a zombie.
    ASSERT_TRUE(wardix::test::waitUntil([&] { return wardix::test::isZombie(pid); }));
    progMon->supervisor().poll();
    EXPECT_FALSE(wardix::test::isZombie(pid));
    // Lets the event loop run, as a change to the run record may reach the disk after poll() has
    // returned.
    QTest::qWait(50);
    EXPECT_TRUE(wardix::supervision::RunRecords(programDir.path()).load().isEmpty()) << "no longer one of ours";
}

}  // namespace

namespace {

TEST_F(ServerLifecycleTest, AStopSurvivesANewRunAndTheServerStaysStopped)
{
    // The grace is 10 seconds, so at 150 ms each the force comes after 1500 ms, which the comment
    // checked further down gives as 1.5 s. That leaves time to close the window and open it again
    // before the deadline.
    timing.msPerStopGraceSecond = 150;
    timing.stopCheckMs = 20;
    timing.msPerDelaySecond = 0;  // a false restart would come at once
    registerServer("stubborn", "--ignore-term --say ready --sleep 600");
    openWith("stubborn\r\n");
    launch(1);
    const int pid = server(1).process.pid;
    ASSERT_TRUE(ignoresTerm("stubborn"));
    select(1);
    progMon->stopSelected();
    ASSERT_EQ(server(1).state, RunState::Stopping);
    // The stop is on record before the request went out.
    const QList<wardix::supervision::RunRecord> recorded = wardix::supervision::RunRecords(programDir.path()).load();
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded[0].state, wardix::supervision::RunRecord::State::Stopping);

    // A new run before the grace is over finishes the stop, by force at its deadline.
    progMon.reset();
    processes = wardix::platform::createProcessServices();
    open("stubborn\r\n", false);
    EXPECT_EQ(server(1).state, RunState::Stopping);
    EXPECT_EQ(list().cellText(1, ServerList::UpTimeColumn), "stopping");
    EXPECT_TRUE(wardix::test::runningNotZombie(pid));
    ASSERT_TRUE(eventually([&] { return server(1).state == RunState::Stopped; }));
    EXPECT_FALSE(wardix::test::runningNotZombie(pid));
    EXPECT_TRUE(list().cellText(1, ServerList::CommentsColumn).startsWith("ended by force after 1.5 s at "))
        << list().cellText(1, ServerList::CommentsColumn).toStdString();

    // Neither this run nor the next starts it again.
    progMon->supervisor().poll();
    progMon->supervisor().runPass();
    EXPECT_EQ(server(1).state, RunState::Stopped);
    // The process services stay the same this time, since the server has ended and there is no
    // child left to find again.
    progMon.reset();
    open("stubborn\r\n", false);
    // The finished stop is not carried over as a state: the server begins as NotWatched, not as
    // Stopped.
    EXPECT_EQ(server(1).state, RunState::NotWatched);
    EXPECT_EQ(readFile("restart.log"), "<missing>");
}

TEST_F(ServerLifecycleTest, DeletingAStoppingServerFinishesItsStop)
{
    timing.msPerStopGraceSecond = 50;
    timing.stopCheckMs = 20;
    registerServer("stubborn", "--ignore-term --say ready --sleep 600");
    registerServer("other", "--sleep 600");
    openWith("stubborn\r\nother\r\n");
    progMon->startAll();
    rememberStarted(2);
    // Taken before the deletion, after which "other" moves up into slot 1 and server(1) no longer
    // leads to this process.
    const int pid = server(1).process.pid;
    ASSERT_TRUE(ignoresTerm("stubborn"));
    select(1);
    progMon->stopSelected();
    progMon->serverMenu()->findChild<QAction *>("CT_DeleteServer")->trigger();
    ASSERT_EQ(list().rowCount(), 1);
    EXPECT_EQ(server(1).id, "other");
    EXPECT_EQ(server(1).state, RunState::Running);
    // Still on record until it has ended, so a new run would finish it too.
    ASSERT_TRUE(eventually([&] { return wardix::supervision::RunRecords(programDir.path()).load().size() == 2; }));

    // This wait is already over when the process is a zombie, so the next one checks separately
    // that it has been collected.
    ASSERT_TRUE(eventually([&] { return !wardix::test::runningNotZombie(pid); }));
    EXPECT_TRUE(eventually([&] { return !wardix::test::isZombie(pid); })) << "collected";
    ASSERT_TRUE(eventually([&] { return wardix::supervision::RunRecords(programDir.path()).load().size() == 1; }));
    EXPECT_TRUE(monitor().stopAllButton->isEnabled()) << "other still runs";
}

TEST_F(ServerLifecycleTest, AServerStartedThroughAnExecScriptIsFoundAgain)
{
    QTemporaryDir serverDir;
    const QString script = serverDir.filePath("start.sh");
    {
        // The inner scope closes the file before it is launched: QFile buffers what it writes, and
        // Linux can refuse to execute a file that is still open for writing.
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // exec puts the server in the shell's place but keeps the pid and the start time, so those
        // must be enough to know the process again. The pause of 0.3 s gives the supervisor time
        // to note the process while it is still the shell, and "$@" hands on the arguments.
        f.write(QByteArray("#!/bin/sh\nsleep 0.3\nexec '") + FAKE_SERVER_PATH + "' \"$@\"\n");
    }
    ASSERT_TRUE(QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    registerServer("wrapped", "--sleep 600", script);
    openWith("wrapped\r\n");
    launch(1);
    const int pid = server(1).process.pid;
    // The program the pid runs changes from the shell to the server.
    ASSERT_TRUE(eventually([&] { return !wardix::test::recordedPids(records.path().toStdString()).empty(); }));

    progMon.reset();
    processes = wardix::platform::createProcessServices();
    open("wrapped\r\n", false);
    ASSERT_EQ(server(1).state, RunState::Running);
    EXPECT_EQ(server(1).process.pid, pid);
    progMon->startAll();
    EXPECT_EQ(server(1).process.pid, pid) << "found again, so not started twice";
    EXPECT_EQ(wardix::test::recordedPids(records.path().toStdString()).size(), 1u);
}

TEST_F(ServerLifecycleTest, RecordsFromAnotherBootAreNotAdopted)
{
    registerServer("alpha", "--sleep 600");
    openWith("alpha\r\n");
    launch(1);
    wardix::supervision::RunRecords runRecords(programDir.path());
    ASSERT_TRUE(eventually([&] { return runRecords.load().size() == 1; }));
    // The record names, but for its boot, a process that runs now (this test);
    // alpha itself has ended, so no mark of it is found either.
    QList<wardix::supervision::RunRecord> recorded = runRecords.load();
    recorded[0].process = *processes->identify(getpid());
    // Pids and start ticks both begin anew with each boot, so the same pair can name another
    // process after a restart of the machine. The boot ID has to match as well.
    recorded[0].process.bootId = "00000000-0000-0000-0000-000000000000";
    ASSERT_TRUE(runRecords.save(recorded).ok());
    const int alpha = server(1).process.pid;
    kill(alpha, SIGKILL);
    ASSERT_TRUE(wardix::test::waitUntil(
        [&] { return processes->query(alpha).status == wardix::platform::ProcessStatus::Ended; }));

    progMon.reset();
    processes = wardix::platform::createProcessServices();
    open("alpha\r\n", false);
    EXPECT_EQ(server(1).state, RunState::NotWatched);
}

// running.dat names processes: a record the keeper did not write must not
// make it stop a process that no listed server owns, nor another user's.
TEST_F(ServerLifecycleTest, AForgedStopRecordStopsNothing)
{
    using wardix::supervision::RunRecord;
    const wardix::Result<int> bystander = processes->start({FAKE_SERVER_PATH, "--sleep 600", "", "", ""});
    ASSERT_TRUE(bystander.ok());
    started.push_back(bystander.value());
    // As a deadline this is already past when the window opens, so a keeper that acted on the
    // forged records would be due to use force at once.
    const auto now = std::chrono::system_clock::now();
    QList<RunRecord> forged = {{"unlisted", *processes->identify(bystander.value()), RunRecord::State::Stopping, now}};
    int stranger = -1;
    if (geteuid() == 0) {
        // Root may signal any process: the record of one run by nobody is refused all the same.
        stranger = fork();
        if (stranger == 0) {
            // The group goes first: once the user ID is no longer root's, the process may not
            // change its group any more.
            if (setgid(65534) == 0 && setuid(65534) == 0)
                execl("/bin/sleep", "sleep", "600", nullptr);
            // Reached when a switch of ID or the exec failed. The child is a copy of the test
            // process, and _exit() ends it without running the exit handlers or flushing the
            // output buffers it inherited.
            _exit(127);
        }
        started.push_back(stranger);
        // Known by its start once it runs as nobody.
        ASSERT_TRUE(eventually([&] {
            // fork() can return before the child has switched users, so the Uid line is read again
            // until it shows 65534. A file that cannot be opened counts as not yet.
            std::ifstream status("/proc/" + std::to_string(stranger) + "/status");
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("Uid:", 0) == 0)
                    return line.find("65534") != std::string::npos;
            }
            return false;
        }));
        // This ID is registered below, so the check for an unlisted ID does not catch the record;
        // the process's owner has to.
        forged.append({"listed", *processes->identify(stranger), RunRecord::State::Stopping, now});
    }
    registerServer("listed", "--sleep 600");
    ASSERT_TRUE(wardix::supervision::RunRecords(programDir.path()).save(forged).ok());

    // Ten seconds of grace shrink to 300 ms, so the wait of 1000 ms below outlasts a stop and its
    // forced end.
    timing.msPerStopGraceSecond = 30;
    openWith("listed\r\n");
    QTest::qWait(1000);
    EXPECT_TRUE(wardix::test::runningNotZombie(bystander.value()));
    if (stranger > 0) {
        EXPECT_TRUE(wardix::test::runningNotZombie(stranger));
        EXPECT_NE(server(1).state, RunState::Stopping);
    }
    // Stands last so that the checks above have run in either case. A failure among them still
    // counts, because a skip does not cover it.
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's process needs root to start; the unlisted record was checked";
}

TEST_F(ServerLifecycleTest, AnUnreadableListKeepsTheRecordOfRunningServers)
{
    registerServer("alpha", "--sleep 600");
    registerServer("beta", "--sleep 600");
    openWith("alpha\r\nbeta\r\n");
    progMon->startAll();
    rememberStarted(1);
    rememberStarted(2);
    const int alpha = server(1).process.pid;
    wardix::supervision::RunRecords runRecords(programDir.path());
    ASSERT_TRUE(eventually([&] { return runRecords.load().size() == 2; }));
    progMon.reset();

    // A folder where the list should be cannot be read, not even by root.
    const QString list = programDir.filePath("IDVAL.DAT");
    ASSERT_TRUE(QFile::rename(list, list + ".aside"));
    ASSERT_TRUE(QDir().mkdir(list));
    processes = wardix::platform::createProcessServices();
    dialogs.shown.clear();
    // An empty argument leaves the list on disk as it is: this run meets the folder put in its
    // place, and the run further down the real list.
    open({}, false);
    // The local string named list hides the fixture's method, hence this->.
    EXPECT_EQ(this->list().rowCount(), 0);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, "critical");
    EXPECT_TRUE(dialogs.shown[0].text.contains("cannot be read")) << dialogs.shown[0].text.toStdString();
    // With no servers in the table this must start nothing, and the write that follows must not
    // take the empty table to mean that no server runs.
    progMon->startAll();
    progMon.reset();  // writes the record once more
    EXPECT_EQ(runRecords.load().size(), 2);

    // Once the list is back, the servers are found again, not started twice.
    ASSERT_TRUE(QDir().rmdir(list));
    ASSERT_TRUE(QFile::rename(list + ".aside", list));
    processes = wardix::platform::createProcessServices();
    open({}, false);
    EXPECT_EQ(server(1).process.pid, alpha);
    progMon->startAll();
    EXPECT_EQ(server(1).process.pid, alpha);
    // A loaded machine may not have let both servers write their records yet.
    const auto recorded = [&] { return wardix::test::recordedPids(records.path().toStdString()).size(); };
    // The result is not checked here because the next line reports the actual number. Waiting for
    // at least 2, not exactly 2, lets a third copy fail that check at once.
    wardix::test::waitUntil([&] { return recorded() >= 2; });
    EXPECT_EQ(recorded(), 2u);
}

TEST_F(ServerLifecycleTest, EachPendingRestartWaitsItsOwnDelay)
{
    registerServer("early", "--exit 0");
    registerServer("late", "--sleep 600");
    openWith("early\r\nlate\r\n");
    progMon->startAll();
    rememberStarted(2);
    ASSERT_TRUE(pollUntilPending(1));  // due in 30 s
    // Early falls due at 30 s, and late, which ends at 20 s, at 50 s. The timer has to aim at the
    // nearer one, so 30 - 20 = 10 s remain now, and after the pass at 30 s it is 50 - 30 = 20 s.
    clock.advance(20s);
    kill(server(2).process.pid, SIGKILL);
    ASSERT_TRUE(pollUntilPending(2));  // due in 30 s from now
    // Another end does not put off the earlier restart (the steady clock runs on a little meanwhile).
    EXPECT_NEAR(progMon->restartTimer().interval(), 10000, 1000);

    clock.advance(10s);
    progMon->supervisor().runPass();
    EXPECT_EQ(server(1).state, RunState::Running);
    EXPECT_EQ(server(2).state, RunState::RestartPending);
    EXPECT_NEAR(progMon->restartTimer().interval(), 20000, 1000);
    clock.advance(20s);
    progMon->supervisor().runPass();
    rememberStarted(2);
    EXPECT_EQ(server(2).state, RunState::Running);
    // One line for each of the two restarts; the first starts by startAll() are not logged here.
    EXPECT_EQ(logLines().size(), 2);
}

}  // namespace

namespace {

TEST_F(ServerLifecycleTest, AServerWhoseLogCannotBeUsedStartsAndSaysWhy)
{
    registerServer("alpha", "--say hello --sleep 600");
    openWith("alpha\r\n");
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("precious");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious\n");
    }
    ASSERT_TRUE(QDir().mkpath(programDir.filePath("logs")));
    // On Unix this puts a symbolic link where alpha's log belongs, so opening the log through it
    // would send "hello" into the file in the other folder.
    ASSERT_TRUE(QFile::link(target, progMon->outputLogs().pathFor("alpha")));

    launch(1);
    EXPECT_EQ(server(1).state, RunState::Running);
    EXPECT_TRUE(list().cellText(1, ServerList::CommentsColumn).startsWith("output not logged: "))
        << list().cellText(1, ServerList::CommentsColumn).toStdString();
    // Gives the server time to say its line, so that output going through the link would be in the
    // file when it is read.
    QTest::qWait(200);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "precious\n");
}

}  // namespace
