// A real game server from Debian driven through its console by wardix send,
// and stopped by its own quit: OpenTTD's dedicated server, which reads its
// console on standard input.
#include "support/fake_server_record.h"
#include "support/game_server.h"
#include "support/headless_wardix.h"
#include "support/process_probe.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using wardix::test::CommandRun;
using wardix::test::shown;
using wardix::test::waitUntil;
using namespace std::chrono_literals;

// Debian's openttd with openttd-opengfx, installed by scripts/setup.sh --tests.
const QString OpenTtd = QStringLiteral("/usr/games/openttd");

TEST(GameConsoleTest, ACommandSentToOpenTtdTakesEffectAndItsQuitEndsIt)
{
    wardix::test::HeadlessWardix wardix;
    // The smallest map, generated in a moment, in the keeper's own home.
    const QString config = QFileInfo(wardix.dataFolder()).path() + "/.config/openttd";
    ASSERT_TRUE(QDir().mkpath(config));
    QFile settings(config + "/openttd.cfg");
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly) && settings.write("[game_creation]\nmap_x = 6\nmap_y = 6\n") > 0);
    settings.close();
    ASSERT_TRUE(wardix.start());

    const int port = wardix::test::freeLoopbackPort(SOCK_STREAM);
    ASSERT_EQ(wardix.run({"add", "ttd", OpenTtd, "--", "-D", QStringLiteral("127.0.0.1:%1").arg(port), "-x", "-g"}).exitCode, 0);
    ASSERT_EQ(wardix.run({"start", "ttd"}).exitCode, 0);
    const auto log = [&wardix] {
        QFile file(wardix.dataFolder() + "/logs/ttd.log");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_TRUE(waitUntil([&] { return log().contains("starting game"); }, 30s, 50ms)) << log().toStdString();

    const QString name = QStringLiteral("Wardix-console-%1").arg(::getpid());
    CommandRun got = wardix.run({"send", "ttd", "setting", "server_name", name});
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    got = wardix.run({"send", "ttd", "setting", "server_name"});
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    const QByteArray expected = "Current value for 'network.server_name' is '" + name.toUtf8() + "'.";
    EXPECT_TRUE(waitUntil([&] { return log().contains(expected); }, 10s, 20ms)) << log().toStdString();

    // Its own quit is how Wardix stops it: it ends cleanly, not by a signal.
    const int pid = wardix.status()["ttd"].toObject()["pid"].toInt();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(wardix.run({"set", "ttd", "stop", "console", "quit"}).exitCode, 0);
    // A loaded machine may take a while to save and quit: not forced before then.
    ASSERT_EQ(wardix.run({"set", "ttd", "stop-grace", "120"}).exitCode, 0);
    got = wardix.run({"stop", "ttd"});
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    EXPECT_FALSE(wardix::test::runningNotZombie(pid)) << "quit did not end it";
    const QJsonObject stopped = wardix.status()["ttd"].toObject();
    EXPECT_EQ(stopped["lastEnd"].toObject()["status"].toString(), "exit 0") << log().toStdString();
    EXPECT_FALSE(stopped["comment"].toString().contains("by force")) << stopped["comment"].toString().toStdString();
}

}  // namespace
