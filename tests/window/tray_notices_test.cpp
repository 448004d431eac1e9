#include "support/desktop_session.h"
#include "support/supervision_fixture.h"

#include "catalogue/keeper_options.h"
#include "window/row_icons.h"
#include "window/server_notices.h"
#include "window/tray_icon.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

using namespace std::chrono_literals;
using wardix::catalogue::KeeperOptions;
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

    // Lets slot's server, which exits at once, end and be seen ended.
    void seeEnd(int slot)
    {
        clock.advance(5s);
        ASSERT_TRUE(pollUntilPending(slot));
    }
    // Restarts it as the pass does after its Delay.
    void restart(int slot)
    {
        clock.advance(1s);
        progMon->supervisor().runPass();
        rememberStarted(slot);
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
    openWith("steady\r\ncrashy\r\n");
    monitor().delayBox->setText("1");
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
    expect(TrayIcon::Level::SomeDown, "Wardix: down: crashy; 1 running", "yellow");
    endIntoCrashLoop(2);
    expect(TrayIcon::Level::CrashLoop, "Wardix: in a crash loop: crashy; 1 running", "red");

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

TEST_F(TrayNoticesTest, AServerIsToldOfAtMostOnceInTenMinutesAndTheRestIsCountedInTheNext)
{
    registerServer("steady", "");
    registerServer("crashy", "--exit 3");
    registerServer("other", "--exit 4");
    openWith("steady\r\ncrashy\r\nother\r\n");
    monitor().delayBox->setText("1");

    // A stop of the operator's is no news.
    launch(1);
    progMon->supervisor().stopServer(1);
    ASSERT_TRUE(waitProcessingEvents([&] { return server(1).state == RunState::Stopped; }));

    launch(2);
    seeEnd(2);
    QStringList told = noticesOnceThereAre(1);
    ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
    EXPECT_TRUE(told[0].startsWith("Server \"crashy\" ended\texit 3 at ")) << told[0].toStdString();

    // Four more ends, the last of them into a crash loop, within the quiet time.
    endIntoCrashLoop(2);
    // Another server is told of at once all the same.
    launch(3);
    seeEnd(3);
    // No more ends from here on.
    progMon->supervisor().stopAll();
    told = noticesOnceThereAre(2);
    ASSERT_EQ(told.size(), 2) << told.join('\n').toStdString();
    EXPECT_TRUE(told[1].startsWith("Server \"other\" ended\texit 4 at ")) << told[1].toStdString();

    // The quiet time over, the four ends come in one notice.
    clock.advance(9min);
    progMon->serverNotices().tellDue();
    desktop.settleNotices();
    EXPECT_EQ(desktop.notices().size(), 2) << "told before its quiet time was over";
    clock.advance(1min);
    progMon->serverNotices().tellDue();
    told = noticesOnceThereAre(3);
    ASSERT_EQ(told.size(), 3) << told.join('\n').toStdString();
    EXPECT_TRUE(told[2].startsWith("Server \"crashy\" is in a crash loop\tcrash loop: 5 ends in ")) << told[2].toStdString();
    EXPECT_TRUE(told[2].contains("|4 ends since ")) << told[2].toStdString();

    // Nothing new is not told again.
    clock.advance(11min);
    progMon->serverNotices().tellDue();
    desktop.settleNotices();
    EXPECT_EQ(desktop.notices().size(), 3);
}

}  // namespace
