#include "support/desktop_session.h"
#include "support/supervision_fixture.h"

#include "catalogue/keeper_options.h"
#include "window/row_icons.h"
#include "window/server_notices.h"
#include "window/tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>

namespace {

using namespace std::chrono_literals;
using wardix::catalogue::KeeperOptions;
using wardix::supervision::memoryText;
using wardix::supervision::RunState;
using wardix::test::DesktopSession;
using wardix::test::waitProcessingEvents;
using wardix::window::RowIcons;
using wardix::window::TrayIcon;

class TrayNoticesTest : public wardix::test::SupervisionFixture {
protected:
    void SetUp() override
    {
        SupervisionFixture::SetUp();
        if (!getenv("DBUS_SESSION_BUS_ADDRESS") || !getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display and a session bus of its own (dbus-run-session)";
        ASSERT_TRUE(desktop.startTray()) << "trayer did not take the tray";
        ASSERT_TRUE(desktop.startNotificationService()) << "dunst did not take the notifications";
    }

    // Four ends more, the last of them into a crash loop.
    void endIntoCrashLoop(int slot)
    {
        for (int end = 2; end <= 5; ++end) {
            restart(slot);
            seeEnd(slot);
        }
        ASSERT_TRUE(server(slot).inCrashLoop());
    }

    // Waits for count notices; then no more may come.
    QStringList noticesOnceThereAre(int count)
    {
        waitProcessingEvents([&] { return desktop.notices().size() >= count; });
        desktop.settleNotices();
        return desktop.notices();
    }

    DesktopSession desktop;
};

TEST_F(TrayNoticesTest, TheTrayIconSumsUpTheServersAndItsMenuWorks)
{
    registerServer("steady", "");
    registerServer("crashy", "--exit 3");
    storeRestartOptions("crashy", "1");
    openWith("steady\r\ncrashy\r\n");
    TrayIcon *tray = progMon->trayIcon();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(waitProcessingEvents([] { return !DesktopSession::embeddedWindowsOf(QCoreApplication::applicationPid()).empty(); }))
        << "the icon is not in the tray";
    EXPECT_FALSE(monitor().window()->findChild<QPlainTextEdit *>("Text1")->toPlainText().contains("THIS DESKTOP"))
        << "the About text says something is missing";

    auto expect = [&](TrayIcon::Level level, const QString &toolTip, const char *iconKey) {
        EXPECT_EQ(tray->summary().level, level) << toolTip.toStdString();
        EXPECT_EQ(tray->icon().toolTip(), toolTip);
        if (iconKey) {
            EXPECT_EQ(tray->icon().icon().pixmap(16).toImage(), RowIcons::icon(iconKey).pixmap(16).toImage()) << iconKey;
        }
    };
    expect(TrayIcon::Level::NothingRuns, "Wardix: no server running", nullptr);

    tray->startAllAction->trigger();
    rememberStarted(1);
    rememberStarted(2);
    expect(TrayIcon::Level::AllRunning, "Wardix: all 2 running", "green");

    seeEnd(2);
    // The polls have measured the one that runs: it uses the most memory.
    ASSERT_TRUE(server(1).use);
    const auto most = [&]() -> QString { return "; most memory: steady (" + memoryText(server(1).use->memoryBytes) + ")"; };
    expect(TrayIcon::Level::SomeDown, "Wardix: down: crashy; 1 running" + most(), "yellow");
    endIntoCrashLoop(2);
    expect(TrayIcon::Level::CrashLoop, "Wardix: in a crash loop: crashy; 1 running" + most(), "red");

    tray->stopAllAction->trigger();
    EXPECT_TRUE(waitProcessingEvents([&] { return server(1).state == RunState::Stopped; }));
    expect(TrayIcon::Level::NothingRuns, "Wardix: no server running", nullptr);

    // Closed, the window ends Wardix, unless it is to stay in the tray.
    progMon->show();
    EXPECT_TRUE(progMon->close());
    progMon->show();
    ASSERT_TRUE(KeeperOptions().set(KeeperOptions::Tray, true).ok());
    EXPECT_FALSE(progMon->close()) << "the close was not held";
    EXPECT_FALSE(progMon->isVisible());
    EXPECT_TRUE(progMon->pollTimer().isActive()) << "hidden, it no longer keeps the servers";
    tray->showAction->trigger();
    EXPECT_TRUE(progMon->isVisible());
}

TEST_F(TrayNoticesTest, AnEndIsToldOfAtMostOnceInTenMinutesAndACrashLoopAtOnce)
{
    registerServer("steady", "");
    registerServer("crashy", "--exit 3");
    registerServer("other", "--exit 4");
    storeRestartOptions("crashy", "1");
    openWith("steady\r\ncrashy\r\nother\r\n");

    // A stop of the operator's is no news.
    launch(1);
    progMon->supervisor().stopServer(1);
    ASSERT_TRUE(waitProcessingEvents([&] { return server(1).state == RunState::Stopped; }));

    launch(2);
    seeEnd(2);
    QStringList told = noticesOnceThereAre(1);
    ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
    EXPECT_TRUE(told[0].startsWith("Server \"crashy\" ended\texit 3 at ")) << told[0].toStdString();

    // Three more ends within the quiet time wait for it.
    for (int end = 2; end <= 4; ++end) {
        restart(2);
        seeEnd(2);
    }
    desktop.settleNotices();
    EXPECT_EQ(desktop.notices().size(), 1) << "an end was told within the quiet time";
    // The fifth is a crash loop: told at once, with the ends that waited.
    restart(2);
    seeEnd(2);
    ASSERT_TRUE(server(2).inCrashLoop());
    told = noticesOnceThereAre(2);
    ASSERT_EQ(told.size(), 2) << told.join('\n').toStdString();
    EXPECT_TRUE(told[1].startsWith("Server \"crashy\" is in a crash loop\tcrash loop: 5 ends in ")) << told[1].toStdString();
    EXPECT_TRUE(told[1].contains("|4 ends since ")) << told[1].toStdString();
    // An end in the loop waits for the quiet time again.
    restart(2);
    seeEnd(2);

    // Another server is told of at once all the same.
    launch(3);
    seeEnd(3);
    // No more ends from here on.
    progMon->supervisor().stopAll();
    told = noticesOnceThereAre(3);
    ASSERT_EQ(told.size(), 3) << told.join('\n').toStdString();
    EXPECT_TRUE(told[2].startsWith("Server \"other\" ended\texit 4 at ")) << told[2].toStdString();

    // The quiet time over, the end that waited is told.
    clock.advance(9min);
    progMon->serverNotices().tellDue();
    desktop.settleNotices();
    EXPECT_EQ(desktop.notices().size(), 3) << "told before its quiet time was over";
    clock.advance(1min);
    progMon->serverNotices().tellDue();
    told = noticesOnceThereAre(4);
    ASSERT_EQ(told.size(), 4) << told.join('\n').toStdString();
    EXPECT_TRUE(told[3].startsWith("Server \"crashy\" ended\t")) << told[3].toStdString();

    // Nothing new is not told again.
    clock.advance(11min);
    progMon->serverNotices().tellDue();
    desktop.settleNotices();
    EXPECT_EQ(desktop.notices().size(), 4);
}

// A before-start command that fails is told at once, then not again at each
// start within the quiet time: its Comments cell says each one.
TEST_F(TrayNoticesTest, AFailedBeforeStartCommandIsToldOnceInTenMinutes)
{
    using wardix::catalogue::ServerSettings;
    registerServer("updating", "");
    openWith("updating\r\n");
    ASSERT_TRUE(ServerSettings().saveValue("updating", ServerSettings::BeforeStartSuffix, "sh -c 'exit 2'").ok());
    for (int start = 1; start <= 2; ++start) {
        launch(1);
        ASSERT_TRUE(waitProcessingEvents([&] { return server(1).state == RunState::Running; }));
        rememberStarted(1);
        progMon->supervisor().stopServer(1);
        ASSERT_TRUE(waitProcessingEvents([&] { return server(1).state == RunState::Stopped; }));
    }
    const QStringList told = noticesOnceThereAre(1);
    EXPECT_EQ(told, QStringList{"Server \"updating\": its before-start command failed\tfailed: exit 2; started anyway"});
}

// "Quit" in the tray's menu ends Wardix on its first click, also when closing
// the window would only hide it; the servers run on.
TEST_F(TrayNoticesTest, QuitInTheTrayEndsWardixAtOnce)
{
    registerServer("steady", "");
    openWith("steady\r\n");
    ASSERT_TRUE(KeeperOptions().set(KeeperOptions::Tray, true).ok());
    progMon->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(progMon.get()));
    const int pid = launch(1);
    TrayIcon *tray = progMon->trayIcon();
    ASSERT_NE(tray, nullptr);

    QTimer::singleShot(0, tray->quitAction, &QAction::trigger);
    QTimer stillRunning;
    stillRunning.setSingleShot(true);
    QObject::connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    stillRunning.start(10s);
    EXPECT_EQ(QApplication::exec(), 0) << "the first Quit did not end Wardix";
    EXPECT_FALSE(progMon->isVisible());
    EXPECT_EQ(processes->query(pid).status, wardix::platform::ProcessStatus::Running);
}

}  // namespace
