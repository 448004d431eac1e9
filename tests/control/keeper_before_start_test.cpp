// The real keeper killed while a server's before-start command runs: the
// next run finds the command again and starts the server only once it has
// ended, never running a second copy of it.
#include "support/headless_wardix.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace {

using wardix::test::HeadlessWardix;

class KeeperBeforeStartTest : public testing::Test {
protected:
    void TearDown() override
    {
        QFile(gate()).open(QIODevice::WriteOnly);
        wardix.run({QStringLiteral("stop"), QStringLiteral("--all")});
    }

    QJsonObject server() const { return wardix.status()[QStringLiteral("srv")].toObject(); }

    // Until the server's status is in state, or a few seconds have passed.
    bool waitForState(const QString &state) const
    {
        for (int i = 0; i < 200; ++i) {
            if (server()[QStringLiteral("state")].toString() == state)
                return true;
            QThread::msleep(25);
        }
        return false;
    }

    QByteArray runs() const
    {
        QFile file(scratch.filePath(QStringLiteral("runs")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString gate() const { return scratch.filePath(QStringLiteral("gate")); }

    QTemporaryDir scratch;
    HeadlessWardix wardix;
};

TEST_F(KeeperBeforeStartTest, AKeeperKilledWhileTheCommandRunsFindsItAgainAndStartsOnceItHasEnded)
{
    ASSERT_TRUE(wardix.start());
    ASSERT_EQ(wardix.run({"add", "srv", FAKE_SERVER_PATH}).exitCode, 0);
    // Each run of the command is counted; it ends once the gate is there.
    const QString command = QStringLiteral("sh -c 'echo run >> \"$0\"; while [ ! -e \"$1\" ]; do sleep 0.05; done' %1 %2")
                                .arg(scratch.filePath(QStringLiteral("runs")), gate());
    ASSERT_EQ(wardix.run({"set", "srv", "before-start", command}).exitCode, 0);
    ASSERT_EQ(wardix.run({"start", "srv"}).exitCode, 0);
    ASSERT_TRUE(waitForState("preparing"));
    EXPECT_TRUE(server()["pid"].isNull());
    EXPECT_TRUE(wardix.run({"status"}).out.contains(QStringLiteral("preparing")));

    wardix.kill();
    ASSERT_TRUE(wardix.start());
    QJsonObject found = server();
    EXPECT_EQ(found["state"].toString(), "preparing") << "the command that runs is not found again";
    // A start asked for meanwhile waits for it too.
    const wardix::test::CommandRun start = wardix.run({"start", "srv"});
    EXPECT_EQ(start.exitCode, 0);
    EXPECT_TRUE(start.err.contains("before-start command") || start.out.contains("before-start command")) << start.out.toStdString();
    QThread::msleep(300);
    EXPECT_EQ(server()["state"].toString(), "preparing") << "started while its command still ran";
    EXPECT_EQ(runs(), "run\n") << "a second copy of the command ran";

    ASSERT_TRUE(QFile(gate()).open(QIODevice::WriteOnly));
    ASSERT_TRUE(waitForState("running"));
    found = server();
    EXPECT_FALSE(found["pid"].isNull());
    EXPECT_EQ(found["comment"].toString(), "before-start command's result unknown: Wardix was restarted while it ran");
    EXPECT_EQ(runs(), "run\n");
}

// Killed again while a stop ends the command: the next run does not start the server.
TEST_F(KeeperBeforeStartTest, AStopWhileTheCommandRunsHoldsAcrossAKilledKeeper)
{
    ASSERT_TRUE(wardix.start());
    ASSERT_EQ(wardix.run({"add", "srv", FAKE_SERVER_PATH}).exitCode, 0);
    // It takes its time to end once asked, as an update finishing its file would.
    const QString command = QStringLiteral("sh -c 'trap \"sleep 1; exit 0\" TERM; echo run >> \"$0\"; sleep 600 & wait' %1")
                                .arg(scratch.filePath(QStringLiteral("runs")));
    ASSERT_EQ(wardix.run({"set", "srv", "before-start", command}).exitCode, 0);
    ASSERT_EQ(wardix.run({"start", "srv"}).exitCode, 0);
    ASSERT_TRUE(waitForState("preparing"));
    for (int i = 0; i < 100 && runs().isEmpty(); ++i)
        QThread::msleep(20);

    QProcess stop;
    wardix.startCommand(stop, {"stop", "srv"});
    ASSERT_TRUE(waitForState("stopping"));
    wardix.kill();
    stop.waitForFinished();
    ASSERT_TRUE(wardix.start());
    EXPECT_EQ(server()["state"].toString(), "stopping");
    ASSERT_TRUE(waitForState("stopped"));
    QThread::msleep(200);
    EXPECT_EQ(server()["state"].toString(), "stopped");
    EXPECT_EQ(server()["wanted"].toString(), "stopped");
    EXPECT_EQ(runs(), "run\n");
}

}  // namespace
