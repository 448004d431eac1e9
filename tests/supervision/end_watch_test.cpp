// A server's end is handled the moment its process ends, not at the next
// poll, and exactly as the poll handles it; a stop is done as soon as its
// process has ended.
#include "support/process_probe.h"
#include "support/supervision_fixture.h"

#include "supervision/run_records.h"

#include <csignal>

namespace {

using namespace std::chrono_literals;
using wardix::supervision::RunRecord;
using wardix::supervision::RunRecords;
using wardix::supervision::RunState;
using wardix::test::local;
using wardix::test::waitProcessingEvents;
using wardix::window::ServerList;
using TestClock = std::chrono::steady_clock;

class EndWatchTest : public wardix::test::SupervisionFixture {
protected:
    // Counts the ticks of the poll, left at its 10 s: an end handled without one was seen at once.
    void countPolls()
    {
        ASSERT_EQ(progMon->pollTimer().interval(), 10000);
        QObject::connect(&progMon->pollTimer(), &QTimer::timeout, [this] { ++polls; });
    }

    int polls = 0;
};

TEST_F(EndWatchTest, AKilledServerIsHandledAtOnceAsThePollWouldHandleIt)
{
    registerServer("alpha", "--sleep 600");
    storeRestartOptions("alpha", "5");
    openWith("alpha\r\n");
    countPolls();
    clock.set(local(14, 2, 30));
    const int pid = launch(1);
    ASSERT_GT(pid, 0);

    const auto killed = TestClock::now();
    const auto killedSteady = clock.steadyNow();
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(waitProcessingEvents([&] { return server(1).state == RunState::RestartPending; }));
    EXPECT_LT(TestClock::now() - killed, 1s);
    EXPECT_EQ(polls, 0) << "found by the poll, not seen at once";
    EXPECT_FALSE(wardix::test::isZombie(pid));

    EXPECT_EQ(list().cellText(1, ServerList::CommentsColumn), "SIGKILL at 14:02");
    EXPECT_EQ(list().cellText(1, ServerList::RestartsColumn), "1");
    // Due its Delay after the end itself.
    const auto due = server(1).restartDue - killedSteady;
    EXPECT_GE(due, 5s);
    EXPECT_LT(due, 6s);
    ASSERT_TRUE(waitProcessingEvents([&] {
        const QList<RunRecord> recorded = RunRecords(programDir.path()).load();
        return recorded.size() == 1 && recorded[0].state == RunRecord::State::Pending;
    }));

    clock.advance(5s);
    ASSERT_TRUE(progMon->supervisor().runPass());
    rememberStarted(1);
    EXPECT_EQ(server(1).state, RunState::Running);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines()[0].startsWith("Restarting: Program with ID alpha (")) << logLines()[0].toStdString();

    // The restarted process is watched in its turn.
    const int restarted = server(1).process.pid;
    ::kill(restarted, SIGKILL);
    ASSERT_TRUE(waitProcessingEvents([&] { return server(1).state == RunState::RestartPending; }));
    EXPECT_EQ(list().cellText(1, ServerList::RestartsColumn), "2");
    EXPECT_EQ(polls, 0);
}

TEST_F(EndWatchTest, AStopIsDoneOnceItsServerHasEndedAsBefore)
{
    // The stop check alone would come after the test has given up.
    timing.stopCheckMs = 60000;
    registerServer("alpha", "--sleep 600");
    openWith("alpha\r\n");
    countPolls();
    const int pid = launch(1);
    ASSERT_GT(pid, 0);

    list().selectRow(1);
    progMon->stopSelected();
    EXPECT_EQ(server(1).state, RunState::Stopping);
    ASSERT_TRUE(waitProcessingEvents([&] { return server(1).state == RunState::Stopped; }));
    EXPECT_EQ(polls, 0);
    EXPECT_FALSE(wardix::test::isZombie(pid));
    EXPECT_FALSE(wardix::test::runningNotZombie(pid));
    // Neither counted, nor logged, nor to be restarted; its end kept as a stop.
    EXPECT_EQ(list().cellText(1, ServerList::UpTimeColumn), "stopped");
    EXPECT_EQ(list().cellText(1, ServerList::RestartsColumn), "0");
    EXPECT_EQ(list().cellText(1, ServerList::CommentsColumn), "");
    ASSERT_FALSE(server(1).ends.empty());
    EXPECT_TRUE(server(1).ends.front().stopped);
    EXPECT_FALSE(server(1).wanted);
    EXPECT_FALSE(progMon->supervisor().anyActive());
    EXPECT_EQ(readFile("restart.log"), "<missing>");
    EXPECT_TRUE(waitProcessingEvents([&] { return RunRecords(programDir.path()).load().isEmpty(); }));
}

}  // namespace
