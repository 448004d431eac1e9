// gtest before Xlib: Xlib's macros (None, Bool) break gtest's templates.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTime>

#include "support/desktop_session.h"

#include "support/fake_server_record.h"
#include "support/running_wardix.h"

#include <QTemporaryDir>

namespace {

using namespace std::chrono_literals;
using wardix::test::DesktopSession;

QJsonObject serverIn(const QByteArray &statusJson, const QString &id)
{
    for (const QJsonValue &server : QJsonDocument::fromJson(statusJson).array()) {
        if (server["id"].toString() == id)
            return server.toObject();
    }
    return {};
}

// Nobody at the window: wanted servers come back when Wardix starts, a server
// that keeps failing is seen in a crash loop and told of, a schedule restarts
// a server, and the closed window leaves Wardix in the tray.
TEST(UnattendedE2eTest, WantedServersComeBackAreWatchedAndToldOf)
{
    if (!getenv("DISPLAY") || !getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs an X display and a session bus of its own (dbus-run-session)";
    DesktopSession desktop;
    ASSERT_TRUE(desktop.startTray());
    ASSERT_TRUE(desktop.startNotificationService());

    QTemporaryDir records;
    wardix::test::RunningWardix wardix;
    ASSERT_TRUE(wardix.registerServers({{"steady", FAKE_SERVER_PATH, ""}, {"crashy", FAKE_SERVER_PATH, "--exit 3"}}));
    {
        QFile settings(wardix.homePath(".config/Wardix/Wardix.conf"));
        ASSERT_TRUE(settings.open(QIODevice::Append));
        settings.write("crashy_Delay=1\n[Options]\nStartWanted=true\n");
    }
    // Both were running when the machine went down.
    wardix.writeFile("wanted.dat", "v1 steady\nv1 crashy\n");
    ASSERT_TRUE(wardix.startShown({"FAKE_SERVER_RECORD_DIR=" + records.path().toStdString(),
                                   std::string("DBUS_SESSION_BUS_ADDRESS=") + getenv("DBUS_SESSION_BUS_ADDRESS")}));

    const QJsonObject steady = serverIn(wardix.runCommand({"status", "--json"}).second, "steady");
    EXPECT_EQ(steady["state"].toString(), "running") << "a wanted server did not come back";
    EXPECT_EQ(steady["wanted"].toString(), "running");
    ASSERT_TRUE(wardix::test::waitUntil([&] { return !DesktopSession::embeddedWindowsOf(wardix.processId()).empty(); }))
        << "no icon in the tray";
    const xcb_window_t icon = DesktopSession::embeddedWindowsOf(wardix.processId()).front();

    const QString nextMinute = QTime::currentTime().addSecs(60).toString("HH:mm");
    ASSERT_EQ(wardix.runCommand({"set", "steady", "schedule", nextMinute}).first, 0);

    const auto deadline = std::chrono::steady_clock::now() + 120s;
    bool scheduled = false;
    bool looping = false;
    while (!(scheduled && looping) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1s);
        scheduled = wardix.readFile("restart.log").contains("Scheduled restart: Program with ID steady (");
        looping = serverIn(wardix.runCommand({"status", "--json"}).second, "crashy")["crashLoop"].toBool();
    }
    EXPECT_TRUE(scheduled) << "no scheduled restart at " << nextMinute.toStdString() << "; restart.log:\n"
                           << wardix.readFile("restart.log").toStdString() << "status:\n"
                           << wardix.runCommand({"status", "--json"}).second.toStdString();
    ASSERT_TRUE(looping) << "crashy was not seen in a crash loop";
    EXPECT_TRUE(wardix::test::waitUntil([&] { return DesktopSession::redPixelsOf(icon) > 20; }))
        << "the tray icon does not show the crash loop";
    // Its first end at once, the crash loop at once, the ends between them not within ten minutes.
    EXPECT_TRUE(wardix::test::waitUntil([&] { return desktop.notices().filter("\"crashy\"").size() >= 2; }));
    desktop.settleNotices();
    const QStringList crashyNotices = desktop.notices().filter("\"crashy\"");
    ASSERT_EQ(crashyNotices.size(), 2) << desktop.notices().join('\n').toStdString();
    EXPECT_TRUE(crashyNotices[0].startsWith("Server \"crashy\" ended\texit 3 at ")) << crashyNotices[0].toStdString();
    EXPECT_TRUE(crashyNotices[1].startsWith("Server \"crashy\" is in a crash loop\t")) << crashyNotices[1].toStdString();

    // Closed, the window goes; Wardix stays, keeping the servers.
    ASSERT_EQ(wardix.runCommand({"set", "--global", "tray", "on"}).first, 0);
    wardix.closeWindow();
    EXPECT_TRUE(wardix::test::waitUntil(
        [&] { return !wardix::test::findWindow(wardix.display(), DefaultRootWindow(wardix.display()), "Wardix2", true); }));
    EXPECT_FALSE(wardix.waitForExit(1s).has_value()) << "closing the window ended Wardix";
    EXPECT_EQ(wardix.runCommand({"status", "steady"}).first, 0);

    // Started again, Wardix shows the window it keeps in the tray and ends.
    EXPECT_EQ(wardix.runCommand({}).first, 0);
    EXPECT_TRUE(wardix::test::waitUntil(
        [&] { return wardix::test::findWindow(wardix.display(), DefaultRootWindow(wardix.display()), "Wardix2", true); }))
        << "the window hidden in the tray was not shown";

    wardix.stop();
    for (int pid : wardix::test::recordedPids(records.path().toStdString()))
        kill(pid, SIGKILL);
}

}  // namespace
