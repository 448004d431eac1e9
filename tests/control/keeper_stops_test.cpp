// Stops that let a server save, and restarts and stops planned ahead with
// warnings, through the real wardix program kept without a window.
#include "support/fake_server_record.h"
#include "support/game_server.h"
#include "support/headless_wardix.h"
#include "support/process_probe.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>

namespace {

using wardix::test::CommandRun;
using wardix::test::shown;
using wardix::test::HeadlessWardix;
using wardix::test::waitUntil;
using namespace std::chrono_literals;

const QString FakeServer = QStringLiteral(FAKE_SERVER_PATH);

class KeeperStopsTest : public testing::Test {
protected:
    void TearDown() override { wardix.run({QStringLiteral("stop"), QStringLiteral("--all")}); }

    CommandRun run(const QStringList &arguments) const { return wardix.run(arguments); }
    // Registers id as the fake server with arguments.
    void add(const QString &id, const QStringList &arguments = {})
    {
        ASSERT_EQ(run(QStringList{"add", id, FakeServer, "--"} + arguments).exitCode, 0);
    }
    void set(const QString &id, const QString &setting, const QString &value)
    {
        const CommandRun got = run({"set", id, setting, value});
        ASSERT_EQ(got.exitCode, 0) << shown(got);
    }
    QJsonObject statusOf(const QString &id) const { return wardix.status()[id].toObject(); }
    QByteArray logOf(const QString &id) const
    {
        QFile log(wardix.dataFolder() + "/logs/" + id + ".log");
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    HeadlessWardix wardix;
};

TEST_F(KeeperStopsTest, EachStopSignalReachesItsServer)
{
    ASSERT_TRUE(wardix.start());
    const QStringList signals{"TERM", "INT", "HUP", "QUIT"};
    for (const QString &name : signals) {
        add(name);
        set(name, "stop", "signal " + name.toLower());
    }
    const CommandRun refused = run({"set", "TERM", "stop", "signal", "KILL"});
    EXPECT_EQ(refused.exitCode, 2) << shown(refused);
    EXPECT_TRUE(refused.err.contains("A stop signal is one of TERM, INT, HUP, QUIT, not \"KILL\".")) << shown(refused);

    ASSERT_EQ(run({"start", "--all"}).exitCode, 0);
    const CommandRun stopped = run({"stop", "--all"});
    ASSERT_EQ(stopped.exitCode, 0) << shown(stopped);
    for (const QString &name : signals) {
        const QJsonObject server = statusOf(name);
        EXPECT_EQ(server["lastEnd"].toObject()["status"].toString(), "SIG" + name);
        EXPECT_FALSE(server["comment"].toString().contains("by force")) << server["comment"].toString().toStdString();
    }
}

// A server that ignores SIGTERM and saves on its console: its stop lines end
// it long before a 30 s grace would have it forced.
TEST_F(KeeperStopsTest, AConsoleStopEndsAServerThatIgnoresTermWithoutForce)
{
    ASSERT_TRUE(wardix.start());
    add("saver", {"--ignore-term", "--quit-on", "quit"});
    set("saver", "stop", "console save-all; quit");
    set("saver", "stop-grace", "30");
    add("mute");
    set("mute", "console", "none");
    set("mute", "stop", "console quit");
    ASSERT_EQ(run({"start", "saver", "mute"}).exitCode, 0);

    const auto begun = std::chrono::steady_clock::now();
    const CommandRun got = run({"stop", "saver"});
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 30s) << "not ended by its stop lines";
    QJsonObject saver = statusOf("saver");
    EXPECT_EQ(saver["state"].toString(), "stopped");
    EXPECT_EQ(saver["lastEnd"].toObject()["status"].toString(), "exit 0");
    EXPECT_TRUE(logOf("saver").endsWith("heard: save-all\nheard: quit\n")) << logOf("saver").toStdString();

    // No console to say it on: TERM at once, and the Comments cell says why.
    ASSERT_EQ(run({"stop", "mute"}).exitCode, 0);
    const QJsonObject mute = statusOf("mute");
    EXPECT_EQ(mute["lastEnd"].toObject()["status"].toString(), "SIGTERM");
    EXPECT_EQ(mute["comment"].toString(), "stop line not sent, TERM sent instead: Server \"mute\" has no console: its "
                                          "console is set to \"none\".");
}

// A server that stops answering its probe is stopped its own way, over an
// RCON that accepts the connection and never answers: after the RCON's time
// it gets TERM, well before its end would be forced, and it is restarted.
TEST_F(KeeperStopsTest, AHungServerWhoseRconDoesNotAnswerGoesOnToTerm)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QTemporaryDir folder;
    const QString journal = folder.filePath("journal.txt");
    wardix.setErrorFile(journal);
    ASSERT_TRUE(wardix.start());
    add("hung");
    set("hung", "console", QStringLiteral("rcon 127.0.0.1:%1").arg(silent.serverPort()));
    ASSERT_EQ(wardix.runWithInput({"set", "hung", "rcon-password"}, "secret\n").exitCode, 0);
    set("hung", "stop", "rcon quit");
    set("hung", "stop-grace", "20");
    set("hung", "delay", "1");
    // Nothing listens there: every probe fails.
    set("hung", "probe", QStringLiteral("tcp 127.0.0.1:%1").arg(wardix::test::freeLoopbackPort(SOCK_STREAM)));
    set("hung", "probe-grace", "0");
    set("hung", "probe-every", "1");
    set("hung", "probe-failures", "1");
    ASSERT_EQ(run({"start", "hung"}).exitCode, 0);

    const auto told = [&journal] {
        QFile file(journal);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Each restart fails its probe again: the first is enough.
    ASSERT_TRUE(waitUntil([&] { return told().contains("Server \"hung\" restarted as process"); }, 30s, 100ms))
        << told().toStdString();
    const QByteArray lines = told();
    EXPECT_TRUE(lines.contains(QStringLiteral("Server \"hung\" was sent TERM, as its stop line could not be sent: The "
                                              "RCON of server \"hung\" at 127.0.0.1:%1 did not answer within 5 seconds.")
                                   .arg(silent.serverPort())
                                   .toUtf8()))
        << lines.toStdString();
    EXPECT_EQ(statusOf("hung")["lastEnd"].toObject()["status"].toString(), "SIGTERM");
    EXPECT_FALSE(lines.contains("secret")) << lines.toStdString();
}

// "14:05" as the keeper says it, for a moment of status --json.
QString localMinute(const QJsonValue &iso)
{
    return QDateTime::fromString(iso.toString(), Qt::ISODate).toLocalTime().toString(QStringLiteral("HH:mm"));
}

TEST_F(KeeperStopsTest, APlannedRestartWarnsOutlivesAKillOfTheKeeperAndAStartCancelsIt)
{
    ASSERT_TRUE(wardix.start());
    add("game", {"--echo-input"});
    set("game", "warn", "5,1 say Restart in {minutes} min");
    ASSERT_EQ(run({"start", "game"}).exitCode, 0);
    const int pid = statusOf("game")["pid"].toInt();

    const auto asked = std::chrono::system_clock::now();
    CommandRun got = run({"restart", "game", "--in", "1"});
    ASSERT_EQ(got.exitCode, 0) << shown(got);
    const QJsonObject planned = statusOf("game")["planned"].toObject();
    EXPECT_EQ(planned["action"].toString(), "restart");
    const auto at = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(QDateTime::fromString(planned["at"].toString(), Qt::ISODate).toMSecsSinceEpoch()));
    EXPECT_GE(at - asked, 59s);
    EXPECT_LE(at - asked, 61s);
    EXPECT_EQ(got.out, "Server \"game\" restarts at " + localMinute(planned["at"]) + ".\n");
    // The warning a minute ahead is due at once; the one five minutes ahead has passed.
    EXPECT_TRUE(waitUntil([&] { return logOf("game").contains("heard: say Restart in 1 min\n"); }, 10s, 20ms))
        << logOf("game").toStdString();

    wardix.kill();
    ASSERT_TRUE(wardix.start());
    const QJsonObject adopted = statusOf("game");
    EXPECT_EQ(adopted["pid"].toInt(), pid);
    EXPECT_EQ(adopted["planned"].toObject(), planned) << "the plan did not outlive the keeper";

    got = run({"start", "game"});
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    EXPECT_EQ(got.out, "The planned restart of server \"game\" at " + localMinute(planned["at"]) + " is cancelled.\n"
                           + QStringLiteral("Server \"game\" runs already as process %1.\n").arg(pid));
    EXPECT_TRUE(statusOf("game")["planned"].isNull());
    EXPECT_EQ(logOf("game").count("heard: say Restart"), 1) << logOf("game").toStdString();
    EXPECT_FALSE(logOf("game").contains("5 min"));

    // A stop planned, then cancelled by a stop now.
    got = run({"stop", "game", "--in", "10"});
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    const QJsonValue stopAt = statusOf("game")["planned"].toObject()["at"];
    EXPECT_EQ(statusOf("game")["planned"].toObject()["action"].toString(), "stop");
    got = run({"stop", "game"});
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    EXPECT_EQ(got.out, "The planned stop of server \"game\" at " + localMinute(stopAt) + " is cancelled.\n");
    const QJsonObject stopped = statusOf("game");
    EXPECT_EQ(stopped["state"].toString(), "stopped");
    EXPECT_TRUE(stopped["planned"].isNull());

    got = run({"restart", "game", "--in", "0"});
    EXPECT_EQ(got.exitCode, 2) << shown(got);
    EXPECT_TRUE(statusOf("game")["planned"].isNull());
}

}  // namespace
