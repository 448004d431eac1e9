// Servers that wait for their restart are held down from the window itself:
// the pop-up menu's "Stop Server" and the Stop All button, clicked for real.
#include "support/supervision_fixture.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QWindow>

namespace {

using namespace std::chrono_literals;
using wardix::supervision::RunState;
using wardix::window::ServerList;

class PendingStopTest : public wardix::test::SupervisionFixture {
protected:
    void SetUp() override
    {
        SupervisionFixture::SetUp();
        if (qgetenv("DISPLAY").isEmpty() || QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs a real X display";
    }

    // A click at pos (in the widget) that goes through the window system, as
    // the operator's would.
    static void click(QWidget *widget, Qt::MouseButton button, QPoint pos)
    {
        QWidget *top = widget->window();
        QTest::mouseClick(top->windowHandle(), button, {}, widget->mapTo(top, pos));
    }
};

TEST_F(PendingStopTest, MenuAndStopAllCancelPendingRestarts)
{
    registerServer("one", "--exit 0");
    registerServer("two", "--exit 0");
    openWith("one\r\ntwo\r\n");
    progMon->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(progMon.get()));
    progMon->startAll();
    ASSERT_TRUE(wardix::test::waitUntil([&] {
        progMon->supervisor().poll();
        return server(1).state == RunState::RestartPending && server(2).state == RunState::RestartPending;
    }));
    QAction *stopServer = progMon->serverMenu()->findChild<QAction *>("CT_StopServer");
    ASSERT_TRUE(stopServer->isEnabled()) << "waiting servers can be stopped";
    ASSERT_TRUE(monitor().stopAllButton->isEnabled());

    // Right-click row one, then choose "Stop Server" in the menu that opens.
    const QRect row = list().visualRect(list().model()->index(0, ServerList::IdColumn));
    click(list().viewport(), Qt::LeftButton, row.center());
    click(list().viewport(), Qt::RightButton, row.center());
    QMenu *menu = progMon->serverMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(stopServer).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server(1).state == RunState::Stopped; }));
    EXPECT_EQ(server(2).state, RunState::RestartPending);
    EXPECT_EQ(list().cellText(1, ServerList::UpTimeColumn), "stopped");
    EXPECT_TRUE(monitor().stopAllButton->isEnabled()) << "two still waits";

    click(monitor().stopAllButton, Qt::LeftButton, monitor().stopAllButton->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server(2).state == RunState::Stopped; }));
    EXPECT_FALSE(monitor().stopAllButton->isEnabled());
    EXPECT_FALSE(stopServer->isEnabled());

    // Long past their Delay, neither comes back.
    clock.advance(1h);
    progMon->supervisor().runPass();
    progMon->supervisor().poll();
    EXPECT_EQ(server(1).state, RunState::Stopped);
    EXPECT_EQ(server(2).state, RunState::Stopped);
    EXPECT_EQ(readFile("restart.log"), "<missing>");
}

}  // namespace
