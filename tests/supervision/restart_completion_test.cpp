// A restart Wardix has begun is carried through: a start that fails harms
// that one server only and is tried again, a start asked for during a stop
// comes once the stop is done, a new run after a kill in the middle of a
// restart finishes it, and no server runs beside an earlier process of its
// own, nor escapes a stop by being removed and added again.
#include "support/process_probe.h"
#include "support/supervision_fixture.h"

#include "supervision/run_records.h"

#include <QFile>
#include <QPushButton>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using wardix::supervision::AfterStop;
using wardix::supervision::RunRecord;
using wardix::supervision::RunRecords;
using wardix::supervision::RunState;

class RestartCompletionTest : public wardix::test::SupervisionFixture {
protected:
    void SetUp() override
    {
        SupervisionFixture::SetUp();
        timing.msPerStopGraceSecond = 30;
    }

    // A copy of the fake server that the test may move or change.
    QString copyOfServer(const QString &name) const
    {
        const QString path = programDir.filePath(name);
        EXPECT_TRUE(QFile::copy(FAKE_SERVER_PATH, path));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    // The next run of the keeper on the same folder, as after a kill: the
    // records on disk are all it knows.
    void reopen()
    {
        progMon.reset();
        open(QByteArray(), false);
    }

    // The running processes that carry id's mark.
    std::vector<wardix::platform::ProcessIdentity> processesOf(const QString &id) const
    {
        std::vector<wardix::platform::ProcessIdentity> found;
        for (const wardix::platform::MarkedProcess &marked : processes->processesMarked()) {
            if (marked.marker == progMon->outputLogs().pathFor(id).toStdString())
                found.push_back(marked.process);
        }
        return found;
    }

    static bool eventually(const std::function<bool()> &done) { return QTest::qWaitFor(done, 15000); }

    // Starts slot's server and waits until its process runs; returns that process.
    int launchRunning(int slot)
    {
        const QString id = server(slot).id;
        const int pid = launch(slot);
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(eventually([&] { return processesOf(id).size() == 1; }));
        return pid;
    }

    // Starts slot's server (one that takes its time to stop), stops it and
    // removes it before its process has ended; returns that process.
    int removeWhileStopping(int slot)
    {
        const int pid = launchRunning(slot);
        progMon->supervisor().stopServer(slot);
        EXPECT_TRUE(progMon->keeper().editor().remove(slot).done);
        return pid;
    }
};

TEST_F(RestartCompletionTest, AFailedRestartHarmsThatServerOnlyAndIsTriedAgain)
{
    const QString moved = copyOfServer("moved-server");
    const QString plain = copyOfServer("plain-server");
    registerServer("steady", "--sleep 600");
    registerServer("moved", "--sleep 600", moved);
    registerServer("plain", "--sleep 600", plain);
    registerServer("split", "--sleep 600");
    openWith("steady\r\nmoved\r\nplain\r\nsplit\r\n");
    progMon->startAll();
    for (int slot = 1; slot <= 4; ++slot) {
        rememberStarted(slot);
        ASSERT_EQ(server(slot).state, RunState::Running) << slot;
    }

    // An update moves one program away, another loses its execute bit, a hand
    // edit leaves a quote of a command line open; then every server crashes.
    ASSERT_TRUE(QFile::rename(moved, moved + ".old"));
    ASSERT_TRUE(QFile::setPermissions(plain, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(wardix::catalogue::ServerSettings().saveProgramAndCommandLine("split", FAKE_SERVER_PATH, "--sleep '600").ok());
    for (int slot = 1; slot <= 4; ++slot) {
        kill(server(slot).process.pid, SIGKILL);
        ASSERT_TRUE(pollUntilPending(slot)) << slot;
    }
    clock.advance(30s);
    ASSERT_TRUE(progMon->supervisor().runPass());
    rememberStarted(1);

    EXPECT_EQ(server(1).state, RunState::Running);
    const struct {
        int slot;
        const char *comment;
    } failed[] = {
        {2, "start failed: program file not found"},
        {3, "start failed: permission denied: the program file is not executable"},
        {4, "start failed: cannot split the command line"},
    };
    for (const auto &f : failed) {
        EXPECT_EQ(server(f.slot).state, RunState::RestartPending) << f.slot;
        EXPECT_TRUE(server(f.slot).comment.startsWith(f.comment)) << server(f.slot).comment.toStdString();
    }
    EXPECT_TRUE(dialogs.shown.isEmpty()) << "no box for a server that could not be restarted";
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 4) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].startsWith("Restarting: Program with ID steady ("));
    EXPECT_TRUE(lines[1].startsWith("Restart failed: Program with ID moved ("));
    EXPECT_TRUE(lines[2].startsWith("Restart failed: Program with ID plain ("));
    EXPECT_TRUE(lines[3].startsWith("Restart failed: Program with ID split ("));

    // Tried again after the Delay: the one whose program is back runs.
    EXPECT_NEAR(progMon->restartTimer().interval(), 30000, 1000);
    ASSERT_TRUE(QFile::rename(moved + ".old", moved));
    clock.advance(30s);
    ASSERT_TRUE(progMon->supervisor().runPass());
    rememberStarted(2);
    EXPECT_EQ(server(2).state, RunState::Running);
    EXPECT_EQ(server(3).state, RunState::RestartPending);
    EXPECT_EQ(logLines().size(), 7);

    // Each failure is an end soon after a start: enough of them are a crash loop.
    for (int pass = 0; pass < 3; ++pass) {
        clock.advance(30s);
        ASSERT_TRUE(progMon->supervisor().runPass());
    }
    EXPECT_TRUE(server(3).inCrashLoop());
    EXPECT_TRUE(server(3).comment.startsWith("crash loop: ")) << server(3).comment.toStdString();
    EXPECT_TRUE(server(3).comment.contains("start failed: permission denied")) << server(3).comment.toStdString();
}

TEST_F(RestartCompletionTest, TheNextRunFinishesARestartThatAKillInterrupted)
{
    struct Case {
        const char *name;
        bool hung;                // stopped for not answering, else the operator's restart
        bool endedMeanwhile;      // the process ended while no keeper ran
    };
    const Case cases[] = {
        {"restart, still stopping", false, false},
        {"restart, ended meanwhile", false, true},
        {"hung, still stopping", true, false},
        {"hung, ended meanwhile", true, true},
    };
    timing.msPerDelaySecond = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(programDir.filePath("restart.log"));
        QFile::remove(programDir.filePath(RunRecords::FileName));
        registerServer("slow", "--ignore-term");
        openWith("slow\r\n");
        const int first = launch(1);
        ASSERT_GT(first, 0);
        ASSERT_TRUE(eventually([&] { return processesOf("slow").size() == 1; }));
        if (c.hung)
            progMon->supervisor().restartHung(1);
        else
            ASSERT_TRUE(progMon->supervisor().restartServer(1).isEmpty());
        ASSERT_EQ(server(1).state, RunState::Stopping);

        const QList<RunRecord> recorded = RunRecords(programDir.path()).load();
        ASSERT_EQ(recorded.size(), 1);
        EXPECT_EQ(recorded[0].state, RunRecord::State::Stopping);
        EXPECT_EQ(recorded[0].after, c.hung ? AfterStop::RestartAsCrash : AfterStop::Start);

        progMon.reset();
        if (c.endedMeanwhile) {
            kill(first, SIGKILL);
            ASSERT_TRUE(eventually([&] { return !processes->identify(first); }));
        }
        open(QByteArray(), false);
        ASSERT_TRUE(eventually([&] { return server(1).state == RunState::Running; }));
        rememberStarted(1);
        EXPECT_NE(server(1).process.pid, first);
        EXPECT_TRUE(server(1).wanted);
        EXPECT_FALSE(wardix::test::runningNotZombie(first));
        // Only a restart as after a crash is counted and logged.
        EXPECT_EQ(server(1).restarts, c.hung ? 1 : 0);
        EXPECT_EQ(QFile::exists(programDir.filePath("restart.log")), c.hung);
        if (c.hung) {
            EXPECT_EQ(logLines().size(), 1);
        }
        progMon->supervisor().stopServer(1);
        ASSERT_TRUE(eventually([&] { return server(1).state == RunState::Stopped; }));
        progMon.reset();
    }
}

TEST_F(RestartCompletionTest, AStartAskedForDuringAStopComesOnceTheStopIsDone)
{
    // They take a moment to save: ended only by force after the grace.
    timing.msPerStopGraceSecond = 100;
    registerServer("a", "--ignore-term");
    registerServer("b", "--ignore-term");
    openWith("a\r\nb\r\n");
    QTest::mouseClick(monitor().startAllButton, Qt::LeftButton);
    const int firstA = server(1).process.pid;
    const int firstB = server(2).process.pid;
    rememberStarted(1);
    rememberStarted(2);
    ASSERT_TRUE(eventually([&] { return processesOf("a").size() == 1 && processesOf("b").size() == 1; }));

    QTest::mouseClick(monitor().stopAllButton, Qt::LeftButton);
    ASSERT_EQ(server(1).state, RunState::Stopping);
    QTest::mouseClick(monitor().startAllButton, Qt::LeftButton);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    ASSERT_TRUE(eventually([&] { return server(1).state == RunState::Running && server(2).state == RunState::Running; }));
    rememberStarted(1);
    rememberStarted(2);
    EXPECT_NE(server(1).process.pid, firstA);
    EXPECT_NE(server(2).process.pid, firstB);
    EXPECT_TRUE(server(1).wanted && server(2).wanted);

    // A stop after the start cancels it; the start says it is to come.
    progMon->supervisor().stopServer(1);
    EXPECT_EQ(progMon->supervisor().startServer(1).notice,
              QStringLiteral("Server \"a\" will start when its stop has finished."));
    progMon->supervisor().stopServer(1);
    ASSERT_TRUE(eventually([&] { return server(1).state == RunState::Stopped; }));
    QTest::qWait(300);
    EXPECT_EQ(server(1).state, RunState::Stopped);
    EXPECT_FALSE(server(1).wanted);
    EXPECT_TRUE(processesOf("a").empty());
    // The stop is its last end, forced as it was.
    ASSERT_FALSE(server(1).ends.empty());
    EXPECT_TRUE(server(1).ends.front().stopped);
    EXPECT_EQ(wardix::platform::exitText(server(1).ends.front().how), "SIGKILL");
}

TEST_F(RestartCompletionTest, AServerRemovedAndAddedAgainRunsOnce)
{
    registerServer("twice", "--sleep 600");
    openWith("twice\r\n");
    const int pid = launchRunning(1);

    for (const bool newRun : {false, true}) {
        SCOPED_TRACE(newRun ? "added again by a new run" : "added again in the same run");
        ASSERT_TRUE(progMon->keeper().editor().remove(1).done);
        if (newRun)
            reopen();
        ASSERT_TRUE(progMon->keeper().editor().add("twice", FAKE_SERVER_PATH, "--sleep 600").done);
        launch(1);
        EXPECT_EQ(server(1).state, RunState::Running);
        EXPECT_EQ(server(1).process.pid, pid) << "the running process is taken back";
        EXPECT_EQ(processesOf("twice").size(), 1u);
    }
}

TEST_F(RestartCompletionTest, AServerRemovedWhileItStopsIsStoppedByTheNextRunAndByNoOneElse)
{
    registerServer("slow", "--ignore-term");
    registerServer("other", "--sleep 600");
    openWith("slow\r\nother\r\n");
    const int slow = removeWhileStopping(1);
    progMon.reset();

    // A record may name any process; one that no start of ours marked is
    // nobody's to stop, whatever ID the record gives it.
    const wardix::Result<int> stranger = processes->start({FAKE_SERVER_PATH, "--sleep 600", "", "", ""});
    ASSERT_TRUE(stranger.ok());
    started.push_back(stranger.value());
    const auto strangerIdentity = processes->identify(stranger.value());
    ASSERT_TRUE(strangerIdentity);
    const RunRecords runRecords(programDir.path());
    QList<RunRecord> recorded = runRecords.load();
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded[0].state, RunRecord::State::Stopping);
    for (const QString &id : {QStringLiteral("slow"), QStringLiteral("ghost")})
        recorded.append({id, *strangerIdentity, RunRecord::State::Stopping, std::chrono::system_clock::now()});
    ASSERT_TRUE(runRecords.save(recorded).ok());

    open(QByteArray(), false);
    EXPECT_TRUE(eventually([&] { return !wardix::test::runningNotZombie(slow); })) << "the stop is finished";
    QTest::qWait(300);
    EXPECT_TRUE(wardix::test::runningNotZombie(stranger.value()));
}

TEST_F(RestartCompletionTest, AServerAddedAgainWhileItStopsStartsOnceTheStopIsDone)
{
    registerServer("slow", "--ignore-term");
    openWith("slow\r\n");
    const int first = removeWhileStopping(1);

    ASSERT_TRUE(progMon->keeper().editor().add("slow", FAKE_SERVER_PATH, "--ignore-term").done);
    EXPECT_EQ(server(1).state, RunState::Stopping);
    EXPECT_EQ(progMon->supervisor().startServer(1).notice,
              QStringLiteral("Server \"slow\" will start when its stop has finished."));
    EXPECT_EQ(processesOf("slow").size(), 1u);
    ASSERT_TRUE(eventually([&] { return server(1).state == RunState::Running; }));
    rememberStarted(1);
    EXPECT_NE(server(1).process.pid, first);
    // The new process carries its mark once it has replaced the program it was forked from.
    EXPECT_TRUE(eventually([&] { return processesOf("slow").size() == 1; }));
    QTest::qWait(100);
    EXPECT_EQ(processesOf("slow").size(), 1u);
}

TEST_F(RestartCompletionTest, AServerAddedAgainWhileItsProcessRunsOnIsThatProcessAgain)
{
    registerServer("back", "--sleep 600");
    openWith("back\r\n");
    const int pid = launchRunning(1);
    ASSERT_TRUE(progMon->keeper().editor().remove(1).done);
    ASSERT_TRUE(progMon->keeper().editor().add("back", FAKE_SERVER_PATH, "--sleep 600").done);
    EXPECT_EQ(server(1).state, RunState::Running);
    EXPECT_EQ(server(1).process.pid, pid);

    // So a Stop reaches it.
    progMon->supervisor().stopServer(1);
    ASSERT_TRUE(eventually([&] { return server(1).state == RunState::Stopped; }));
    EXPECT_TRUE(processesOf("back").empty());
}

TEST_F(RestartCompletionTest, WhatAServerLeavesRunningEndsWithIt)
{
    timing.msPerDelaySecond = 1;
    // One goes into the background and ends; one starts a helper in a session of its own.
    registerServer("daemon", "--session-child --exit 0");
    registerServer("wrapper", "--session-child");
    openWith("daemon\r\nwrapper\r\n");
    launch(1);
    launch(2);
    ASSERT_TRUE(eventually([&] { return processesOf("wrapper").size() == 2; }));

    // Restarted again and again, the daemon never leaves more than one child behind at a time.
    for (int restart = 0; restart < 4; ++restart) {
        ASSERT_TRUE(pollUntilPending(1));
        EXPECT_TRUE(server(1).comment.contains("ended 1 process it left")) << server(1).comment.toStdString();
        ASSERT_TRUE(eventually([&] { return server(1).state == RunState::Running; }));
        rememberStarted(1);
        EXPECT_LE(processesOf("daemon").size(), 2u);
    }
    progMon->supervisor().stopAll();
    ASSERT_TRUE(eventually([&] { return !progMon->supervisor().anyActive(); }));
    EXPECT_TRUE(eventually([&] { return processesOf("daemon").empty() && processesOf("wrapper").empty(); }));
}

}  // namespace
