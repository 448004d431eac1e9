// gtest before Xlib: Xlib's macros (None, Bool) break gtest's templates.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/window_twin.h"

#include "support/fake_server_record.h"
#include "support/running_wardix.h"
#include "x_driver.h"

#include <csignal>

namespace {

using namespace std::chrono_literals;

constexpr char IdList[] = "srv1\r\nsrv2\r\n";

QString stateOf(const QByteArray &statusJson, const QString &id)
{
    for (const QJsonValue server : QJsonDocument::fromJson(statusJson).array()) {
        if (server["id"].toString() == id)
            return server["state"].toString();
    }
    return QString();
}

// The real wardix, its servers reading their consoles, driven by keys.
class ConsoleE2eTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE(wardix.registerServers(
            {{"srv1", FAKE_SERVER_PATH, "--echo-input"}, {"srv2", FAKE_SERVER_PATH, "--echo-input"}}));
        ASSERT_TRUE(wardix.startShown());
        ASSERT_TRUE(x.ok());
        ASSERT_EQ(wardix.runCommand({"start", "--all"}).first, 0);
    }

    // Opens row's console from its pop-up menu by keys; its window.
    Window openConsole(int row, const std::string &id)
    {
        const QPoint centre = twin.rowRect(row).center();
        x.click(wardix.window(), centre.x(), centre.y());
        x.keys("Menu");
        x.keys("n");
        const Window console = wardix::test::waitForWindow(wardix.display(), id + " - Console", 10s, true);
        // Moved aside, as the operator would, off the main window (there is no window manager to place it).
        if (console) {
            XMoveWindow(wardix.display(), console, 450 + 60 * row, 40 * row);
            XFlush(wardix.display());
        }
        return console;
    }

    bool serverRead(const QString &id, const QByteArray &line) const
    {
        return wardix::test::waitUntil(
            [&] { return wardix.readFile("logs/" + id + ".log").contains(QByteArray("heard: " + line + "\n")); });
    }

    wardix::test::RunningWardix wardix;
    wardix::test::WindowTwin twin{IdList};
    wardix::test::XDriver x;
};

TEST_F(ConsoleE2eTest, TypedLinesReachTheirServersWhileTheWindowKeepsPolling)
{
    const Window first = openConsole(1, "srv1");
    ASSERT_NE(first, 0u) << "no console window";
    x.type("say hello");
    x.keys("Return");
    EXPECT_TRUE(serverRead("srv1", "say hello"));

    const Window second = openConsole(2, "srv2");
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    x.type("kick someone");
    x.keys("Return");
    EXPECT_TRUE(serverRead("srv2", "kick someone"));
    EXPECT_FALSE(wardix.readFile("logs/srv1.log").contains("kick someone"));
    // Opening a console again raises the one there.
    EXPECT_EQ(openConsole(1, "srv1"), first);
    x.type("again");
    x.keys("Return");
    EXPECT_TRUE(serverRead("srv1", "again"));

    // With both consoles open, commands are answered and the poll finds an end.
    const QJsonArray servers = QJsonDocument::fromJson(wardix.runCommand({"status", "--json"}).second).array();
    ASSERT_EQ(servers.size(), 2);
    const int pid = servers[1]["pid"].toInt();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    EXPECT_TRUE(wardix::test::waitUntil(
        [&] { return stateOf(wardix.runCommand({"status", "--json"}).second, "srv2") == "restart-pending"; }, 30s))
        << "the poll did not find the end";
    EXPECT_FALSE(wardix.waitForExit(100ms).has_value());
}

}  // namespace
