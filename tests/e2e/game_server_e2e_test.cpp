// gtest before Xlib: Xlib's macros (None, Bool) break gtest's templates.
#include <gtest/gtest.h>

#include "support/window_twin.h"

#include "support/fake_server_record.h"
#include "support/game_server.h"
#include "support/process_probe.h"
#include "support/running_wardix.h"
#include "x_driver.h"

#include <set>

namespace {

using namespace std::chrono_literals;
using namespace wardix::test;

// A real game server on loopback: started once however often Start All is
// pressed, found again by a new run of Wardix, restarted after a crash, and
// stopped for good by Stop All.
TEST(GameServerE2eTest, RealGameServerRunsOnceSurvivesACrashAndStopsForGood)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    ASSERT_EQ(access(kGameServer, X_OK), 0) << kGameServer << " is missing: scripts/setup.sh --tests installs it";
    // The crash below must not leave a core file of the size of a game server.
    noCoreFiles();
    const GameWorld game;
    const std::string &world = game.world;
    const int port = game.port;
    ASSERT_GT(port, 0);
    const LeftoverServers leftovers{world};

    wardix::test::RunningWardix wardix;
    ASSERT_TRUE(wardix.registerServers({{"mt1", kGameServer, game.commandLine()}}));
    const wardix::test::WindowTwin twin("mt1\r\n");
    const auto click = [&](const char *control) {
        const QPoint at = twin.centreOf(control);
        wardix::test::XDriver driver;
        driver.click(wardix.window(), at.x(), at.y());
    };
    const auto startAll = [&] { click("StartAllBTN"); };
    const auto stopAll = [&] { click("StopAllBTN"); };

    ASSERT_TRUE(wardix.startShown());
    startAll();
    int first = 0;
    ASSERT_TRUE(wardix::test::waitUntil([&] { return (first = onlyServerOn(world)) && boundBy(first, port); },
                                        30s, 100ms))
        << "no game server listens on 127.0.0.1:" << port;
    EXPECT_TRUE(answersOn(port));
    startAll();
    EXPECT_EQ(serversSeenDuring(world, 2s), std::set<int>{first}) << "Start All started the running server again";

    wardix.stop();  // SIGKILL: no chance to tidy up
    ASSERT_TRUE(wardix.startShown());
    startAll();
    EXPECT_EQ(serversSeenDuring(world, 2s), std::set<int>{first}) << "the new run did not find its server";
    EXPECT_TRUE(boundBy(first, port));

    // Found ended by a poll within 10 s, restarted its Delay of 30 s after that.
    kill(first, SIGSEGV);
    int second = 0;
    ASSERT_TRUE(wardix::test::waitUntil(
        [&] { return (second = onlyServerOn(world)) && second != first && boundBy(second, port); }, 60s, 100ms))
        << "not running again on 127.0.0.1:" << port << " within 60 s";
    EXPECT_TRUE(answersOn(port));
    const QByteArray restartLog = wardix.readFile("restart.log");
    EXPECT_TRUE(restartLog.startsWith("Restarting: Program with ID mt1 (")) << restartLog.toStdString();
    EXPECT_EQ(restartLog.count("\r\n"), 1);
    // The output of both runs, each announcing its port once.
    const QByteArray listening = "listening on 127.0.0.1:" + QByteArray::number(port);
    EXPECT_TRUE(wardix::test::waitUntil([&] { return wardix.readFile("logs/mt1.log").count(listening) == 2; }))
        << wardix.readFile("logs/mt1.log").toStdString();

    stopAll();
    EXPECT_TRUE(wardix::test::waitUntil([&] { return !wardix::test::runningNotZombie(second); }, 12s, 50ms))
        << "still running 12 s after Stop All";
    EXPECT_TRUE(wardix.readFile("logs/mt1.log").contains("got SIGTERM")) << "not asked to end before it was killed";
    // Past a poll and a restart pass: nothing comes back.
    EXPECT_EQ(serversSeenDuring(world, 32s), std::set<int>{}) << "a stopped server was started again";
    EXPECT_EQ(wardix.readFile("restart.log"), restartLog);
    EXPECT_FALSE(wardix.waitForExit(100ms).has_value()) << "wardix must keep running";
}

}  // namespace
