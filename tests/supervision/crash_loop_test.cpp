/*
 * Checks how the wait before a restart grows while a server keeps ending soon after its start, and
 * when it falls back. endAfterAFewSeconds() moves the test's clock, polls until the end is seen
 * and reads the wait off the restart timer; restartAfter() then moves the clock by that wait and
 * runs the restart pass by hand. The two must take turns, since the next end needs a server that
 * has been started again.
 */
#include "support/supervision_fixture.h"

#include "catalogue/keeper_options.h"

#include <QLineEdit>

namespace {

using namespace std::chrono_literals;
using wardix::catalogue::KeeperOptions;
using wardix::supervision::RunState;
using wardix::supervision::ServerModel;
using wardix::window::ServerList;

class CrashLoopTest : public wardix::test::SupervisionFixture {
protected:
    bool inCrashLoop(int row) const
    {
        return progMon->servers().index(row - 1, 0).data(ServerModel::CrashLoopRole).toBool();
    }
    // Lets the server run a few seconds, sees it end and returns the wait for its restart, in seconds.
    qint64 endAfterAFewSeconds()
    {
        clock.advance(5s);
        if (!pollUntilPending(1))
            return -1;
        // The interval is in milliseconds; adding 500 rounds it to the nearest second, so 9,980 ms
        // still counts as 10.
        return (progMon->restartTimer().interval() + 500) / 1000;
    }
    void restartAfter(qint64 seconds)
    {
        clock.advance(std::chrono::seconds(seconds));
        progMon->supervisor().runPass();
        rememberStarted(1);
    }
};

TEST_F(CrashLoopTest, FiveQuickEndsInARowAreSaidAndBackedOffOnlyWithTheOption)
{
    // From the fifth end on the wait doubles, up to 900 s: a Delay of 300 gives 600, and the next
    // doubling, 1200, is cut to 900.
    const struct {
        const char *name;
        bool backOff;
        const char *delay;
        std::vector<qint64> waits;  // after each end
    } cases[] = {
        {"without the option, the Delay", false, "10", {10, 10, 10, 10, 10, 10, 10}},
        {"with it, doubling from the fifth", true, "10", {10, 10, 10, 10, 20, 40, 80}},
        {"up to a quarter of an hour", true, "300", {300, 300, 300, 300, 600, 900, 900}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QString::fromLatin1(c.name).left(12);
        registerServer(id, "--exit 3");
        ASSERT_TRUE(KeeperOptions().set(KeeperOptions::BackOff, c.backOff).ok());
        storeRestartOptions(id, c.delay);
        openWith(id.toLatin1() + "\r\n");
        launch(1);
        for (std::size_t end = 1; end <= c.waits.size(); ++end) {
            EXPECT_EQ(endAfterAFewSeconds(), c.waits[end - 1]) << "end " << end;
            const QString comment = list().cellText(1, ServerList::CommentsColumn);
            if (end < 5) {
                EXPECT_FALSE(inCrashLoop(1)) << end;
                EXPECT_TRUE(comment.startsWith("exit 3 at ")) << comment.toStdString();
            } else {
                EXPECT_TRUE(inCrashLoop(1)) << end;
                EXPECT_TRUE(comment.startsWith(QStringLiteral("crash loop: %1 ends in ").arg(end))) << comment.toStdString();
            }
            // Moves on by the expected wait, not the one read, so a wrong wait doesn't shift the
            // rounds after it.
            restartAfter(c.waits[end - 1]);
        }
        // The restart pass logged every restart its own way.
        EXPECT_EQ(logLines().filter(id).size(), qsizetype(c.waits.size()));
    }
}

TEST_F(CrashLoopTest, AServerThatStaysUpLeavesTheLoopAndLaterItsLongerWaits)
{
    registerServer("flaky", "--exit 3");
    ASSERT_TRUE(KeeperOptions().set(KeeperOptions::BackOff, true).ok());
    storeRestartOptions("flaky", "10");
    openWith("flaky\r\n");
    launch(1);
    for (int end = 1; end <= 5; ++end)
        restartAfter(endAfterAFewSeconds());
    ASSERT_TRUE(inCrashLoop(1));
    ASSERT_EQ(server(1).backOffSeconds, 20);

    // Fixed: the next start runs for good.
    registerServer("flaky", "--sleep 3600");
    // The process already running still has the old arguments and ends once more, the sixth time,
    // which doubles 20 to 40. Only the start after that takes up the new command line.
    ASSERT_EQ(endAfterAFewSeconds(), 40);
    restartAfter(40);
    ASSERT_EQ(server(1).state, RunState::Running);
    // Just over a minute ends the crash loop but keeps the 40 s; the 10 minutes added below clear
    // that too.
    clock.advance(61s);
    progMon->supervisor().poll();
    EXPECT_FALSE(inCrashLoop(1)) << "up for a minute, and still in a crash loop";
    EXPECT_EQ(server(1).backOffSeconds, 40) << "the longer waits ended before it stayed up for 10 minutes";
    clock.advance(10min);
    progMon->supervisor().poll();
    EXPECT_EQ(server(1).backOffSeconds, 0);
}

}  // namespace
