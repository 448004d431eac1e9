// gtest before Xlib: Xlib's macros (None, Bool) break gtest's templates.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/window_twin.h"

#include "supervision/wanted_states.h"

#include "support/fake_server_record.h"
#include "support/process_probe.h"
#include "support/running_wardix.h"

namespace {

// The pixels of a rectangle of the window, as the X server shows them.
QByteArray pixelsOf(Display *display, Window window, const QRect &rect)
{
    XImage *image = XGetImage(display, window, rect.x(), rect.y(), unsigned(rect.width()), unsigned(rect.height()),
                              AllPlanes, ZPixmap);
    if (!image)
        return QByteArray();
    const QByteArray pixels(image->data, image->bytes_per_line * image->height);
    XDestroyImage(image);
    return pixels;
}

QJsonObject firstServer(const QByteArray &statusJson)
{
    return QJsonDocument::fromJson(statusJson).array().first().toObject();
}

// A command given in a terminal acts on the servers of the open window, and
// its list shows it at once.
TEST(CommandsE2eTest, TheWindowsListFollowsCommands)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    wardix::test::RunningWardix wardix;
    ASSERT_TRUE(wardix.registerServers({{"srv1", FAKE_SERVER_PATH, ""}}));
    const wardix::test::WindowTwin twin("srv1\r\n");
    ASSERT_TRUE(wardix.startShown());
    const QRect row = twin.rowRect(1);
    const QByteArray idle = pixelsOf(wardix.display(), wardix.window(), row);
    ASSERT_FALSE(idle.isEmpty());

    ASSERT_EQ(wardix.runCommand({"start", "srv1"}).first, 0);
    const QJsonObject started = firstServer(wardix.runCommand({"status", "--json"}).second);
    EXPECT_EQ(started["state"].toString(), "running");
    const int pid = started["pid"].toInt();
    EXPECT_TRUE(wardix::test::runningNotZombie(pid));
    EXPECT_TRUE(wardix::test::waitUntil([&] { return pixelsOf(wardix.display(), wardix.window(), row) != idle; }))
        << "the list did not show the start";
    const QByteArray running = pixelsOf(wardix.display(), wardix.window(), row);

    ASSERT_EQ(wardix.runCommand({"stop", "srv1"}).first, 0);
    EXPECT_FALSE(wardix::test::runningNotZombie(pid));
    EXPECT_EQ(firstServer(wardix.runCommand({"status", "--json"}).second)["state"].toString(), "stopped");
    EXPECT_TRUE(wardix::test::waitUntil([&] { return pixelsOf(wardix.display(), wardix.window(), row) != running; }))
        << "the list did not show the stop";
}

// A box shown at start-up waits for the operator; meanwhile commands are
// answered already.
TEST(CommandsE2eTest, CommandsAreAnsweredWhileAStartUpBoxIsOpen)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    wardix::test::RunningWardix wardix;
    // Wanted running, it cannot start: its program is gone.
    ASSERT_TRUE(wardix.registerServers({{"gone", "/nonexistent/server", ""}}));
    {
        QFile settings(wardix.homePath(".config/Wardix/Wardix.conf"));
        ASSERT_TRUE(settings.open(QIODevice::Append));
        settings.write("[Options]\nStartWanted=true\n");
    }
    wardix.writeFile("wanted.dat", wardix::supervision::WantedStates::serialized({"gone"}));
    ASSERT_TRUE(wardix.startShown());
    ASSERT_TRUE(wardix::test::waitForWindow(wardix.display(), "Wardix", std::chrono::seconds(20), true))
        << "no start-up box";

    const auto [code, status] = wardix.runCommand({"status", "--json"});
    EXPECT_EQ(code, 0) << "no answer while the box is open";
    EXPECT_EQ(firstServer(status)["id"].toString(), "gone") << status.toStdString();
}

}  // namespace
