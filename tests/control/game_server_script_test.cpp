// A script updates a real game server through a keeper without a window.
#include "support/game_server.h"
#include "support/headless_wardix.h"

#include <gtest/gtest.h>

namespace {

using namespace wardix::test;

// Stop, change the server's files, start: the keeper never starts it behind
// the script's back, and the started server serves again.
TEST(GameServerScriptTest, AStoppedServerStaysStoppedWhileItsFilesChange)
{
    ASSERT_EQ(access(kGameServer, X_OK), 0) << kGameServer << " is missing: scripts/setup.sh --tests installs it";
    noCoreFiles();
    const GameWorld game;
    ASSERT_GT(game.port, 0);
    const LeftoverServers leftovers{game.world};
    HeadlessWardix wardix;
    ASSERT_TRUE(wardix.start());
    ASSERT_EQ(wardix.run({"add", "mt1", kGameServer, "--command-line", QString::fromStdString(game.commandLine())}).exitCode, 0);
    // A server taken for crashed would come back after one second.
    ASSERT_EQ(wardix.run({"set", "mt1", "delay", "1"}).exitCode, 0);

    ASSERT_EQ(wardix.run({"start", "mt1"}).exitCode, 0);
    int first = 0;
    ASSERT_TRUE(waitUntil([&] { return (first = onlyServerOn(game.world)) && answersOn(game.port); }, 60s, 200ms));

    const CommandRun stopped = wardix.run({"stop", "mt1"});
    ASSERT_EQ(stopped.exitCode, 0) << stopped.err.toStdString();
    EXPECT_TRUE(serversOn(game.world).empty()) << "stop answered before the server had ended";
    {
        std::ofstream config(game.config, std::ios::app);
        config << "motd = Updated\n";
    }
    // Past a liveness poll and the delay: nothing comes back.
    EXPECT_EQ(serversSeenDuring(game.world, 12s), std::set<int>{}) << "the stopped server was started again";
    EXPECT_EQ(wardix.status()["mt1"].toObject()["state"].toString(), "stopped");

    ASSERT_EQ(wardix.run({"start", "mt1"}).exitCode, 0);
    int second = 0;
    ASSERT_TRUE(waitUntil([&] { return (second = onlyServerOn(game.world)) && answersOn(game.port); }, 60s, 200ms));
    EXPECT_NE(second, first);
    const QJsonObject status = wardix.status()["mt1"].toObject();
    EXPECT_EQ(status["pid"].toInt(), second);
    EXPECT_EQ(status["restarts"].toInt(), 0);
    EXPECT_EQ(wardix.run({"stop", "mt1"}).exitCode, 0);
}

}  // namespace
