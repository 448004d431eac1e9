#include "support/supervision_fixture.h"

#include "control/front_ends.h"

#include <QAction>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSettings>
#include <QTest>

namespace {

using namespace std::chrono_literals;
using wardix::catalogue::ServerSettings;
using wardix::supervision::RunState;

class MonitorPageTest : public wardix::test::SupervisionFixture {
protected:
    void openShown(const QByteArray &ids)
    {
        open(ids);
        progMon->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(progMon.get()));
    }

    void clickRow(int row)
    {
        const QRect rect = list().visualRect(list().model()->index(row - 1, wardix::window::ServerList::IdColumn));
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Types text over the Delay box's text; its editing is not finished yet.
    void typeDelay(const QString &text)
    {
        delayBox().setFocus();
        delayBox().selectAll();
        QTest::keyClick(&delayBox(), Qt::Key_Delete);
        QTest::keyClicks(&delayBox(), text);
    }

    QLineEdit &delayBox() const { return *monitor().delayBox; }
    QColor delayBackground() const { return delayBox().palette().color(QPalette::Base); }

    const ServerSettings settings{};
};

TEST_F(MonitorPageTest, DelayBoxMarksWhatIsNoDelay)
{
    struct Case {
        const char *text;
        bool isDelay;  // the text is a number of seconds a restart may wait
    };
    const Case cases[] = {
        {"1", true},    {"86400", true}, {"45", true},     {" 45 ", true},  {"30", true},
        {"0", false},   {"86401", false}, {"-5", false},   {"", false},     {"abc", false},
        {"1.5", false}, {"12s", false},   {"0x1E", false}, {"99999999999", false},
    };
    openShown("srv\r\n");
    clickRow(1);
    const QColor normal = delayBackground();
    for (const Case &c : cases) {
        typeDelay(c.text);
        ASSERT_EQ(delayBox().text(), c.text);
        if (c.isDelay) {
            EXPECT_EQ(delayBackground(), normal) << c.text;
            EXPECT_TRUE(delayBox().toolTip().contains("\"srv\"")) << c.text << ": " << delayBox().toolTip().toStdString();
        } else {
            EXPECT_NE(delayBackground(), normal) << c.text;
            EXPECT_TRUE(delayBox().toolTip().contains("\"srv\" waits 30 s")) << c.text << ": " << delayBox().toolTip().toStdString();
            EXPECT_TRUE(delayBox().toolTip().contains("1 to 86400")) << c.text;
        }
    }

    // A value loaded with a row is judged the same way.
    QSettings("Wardix", "Wardix").setValue("Variables/srv_Delay", "soon");
    clickRow(1);
    EXPECT_EQ(delayBox().text(), "soon");
    EXPECT_NE(delayBackground(), normal);
}

// The Delay box and the "Server System" options are those of the selected
// server: they show its stored values, store what is changed there for it,
// and show what a command changes.
TEST_F(MonitorPageTest, TheRestartOptionsShownAreTheSelectedServers)
{
    storeRestartOptions("alpha", "5");
    storeRestartOptions("bravo", "30", true);
    openShown("alpha\r\nbravo\r\n");
    QGroupBox &frame = *monitor().serverSystemFrame;
    QRadioButton &windowsNt = *monitor().windowsNtOption;
    QRadioButton &windows9x = *monitor().windows9xOption;
    EXPECT_FALSE(delayBox().isEnabled()) << "enabled with no server selected";
    EXPECT_FALSE(frame.isEnabled());
    EXPECT_EQ(delayBox().text(), "30");
    EXPECT_TRUE(windowsNt.isChecked());

    clickRow(1);
    EXPECT_TRUE(delayBox().isEnabled());
    EXPECT_TRUE(frame.isEnabled());
    EXPECT_EQ(delayBox().text(), "5");
    EXPECT_TRUE(windowsNt.isChecked());
    EXPECT_TRUE(delayBox().toolTip().contains("\"alpha\"")) << delayBox().toolTip().toStdString();
    EXPECT_TRUE(frame.toolTip().contains("\"alpha\"")) << frame.toolTip().toStdString();

    // A Delay is stored when its editing is finished, and only a valid one.
    typeDelay("12");
    EXPECT_EQ(settings.delay("alpha"), "5") << "stored before its editing was finished";
    QTest::keyClick(&delayBox(), Qt::Key_Return);
    EXPECT_EQ(settings.delay("alpha"), "12");
    typeDelay("0");
    QTest::keyClick(&delayBox(), Qt::Key_Return);
    EXPECT_EQ(settings.delay("alpha"), "12");
    EXPECT_TRUE(delayBox().toolTip().contains("\"alpha\" waits 12 s")) << delayBox().toolTip().toStdString();
    typeDelay(" 45 ");
    clickRow(2);  // leaving the box finishes its editing
    EXPECT_EQ(settings.delay("alpha"), "45");
    EXPECT_EQ(settings.delay("bravo"), "30");
    EXPECT_EQ(delayBox().text(), "30");
    EXPECT_TRUE(windows9x.isChecked());
    EXPECT_TRUE(frame.toolTip().contains("\"bravo\"")) << frame.toolTip().toStdString();

    QTest::mouseClick(&windowsNt, Qt::LeftButton);
    EXPECT_FALSE(settings.isWindows9x("bravo"));
    EXPECT_EQ(settings.delay("bravo"), "30");
    EXPECT_FALSE(settings.isWindows9x("alpha"));

    const auto commands = wardix::control::serveCommands(progMon->keeper(), [this] { progMon->showFromTray(); });
    ASSERT_EQ(runWardix({"set", "bravo", "delay", "3"}), 0);
    EXPECT_EQ(delayBox().text(), "3");
    ASSERT_EQ(runWardix({"set", "bravo", "server-system", "9x"}), 0);
    EXPECT_TRUE(windows9x.isChecked());
    ASSERT_EQ(runWardix({"set", "alpha", "delay", "7"}), 0);
    EXPECT_EQ(delayBox().text(), "3") << "another server's Delay shown";
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.first().text.toStdString();

    // Its server deleted, they follow the selection to the one left.
    progMon->serverMenu()->findChild<QAction *>("CT_DeleteServer")->trigger();
    ASSERT_EQ(list().rowCount(), 1);
    ASSERT_EQ(list().selectedRow(), 1);
    EXPECT_EQ(delayBox().text(), "7");
    // With none selected they show no server's.
    list().clearSelection();
    EXPECT_FALSE(delayBox().isEnabled());
    EXPECT_EQ(delayBox().text(), "30");
}

// Whichever row was selected last, each server's restart waits its own
// stored Delay, however it was set.
TEST_F(MonitorPageTest, EachServerRestartsAfterItsOwnDelay)
{
    registerServer("quick", "--exit 3");
    registerServer("slow", "--exit 4");
    storeRestartOptions("quick", "2");
    openWith("quick\r\nslow\r\n");
    const auto commands = wardix::control::serveCommands(progMon->keeper(), [this] { progMon->showFromTray(); });
    ASSERT_EQ(runWardix({"set", "slow", "delay", "9"}), 0);

    launch(1);
    launch(2);
    ASSERT_TRUE(pollUntilPending(1));
    ASSERT_TRUE(pollUntilPending(2));
    clock.advance(3s);
    progMon->supervisor().runPass();
    rememberStarted(1);
    EXPECT_EQ(server(1).state, RunState::Running) << "\"quick\" waited longer than its 2 s";
    EXPECT_EQ(server(2).state, RunState::RestartPending) << "\"slow\" did not wait its 9 s";
    clock.advance(7s);
    progMon->supervisor().runPass();
    rememberStarted(2);
    EXPECT_EQ(server(2).state, RunState::Running);
}

}  // namespace
