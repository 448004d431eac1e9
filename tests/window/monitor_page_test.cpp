#include "support/window_fixture.h"

#include <QLineEdit>
#include <QSettings>
#include <QTest>

namespace {

using wardix::test::WindowFixture;

class MonitorPageTest : public WindowFixture {
protected:
    QLineEdit &delayBox() const { return *monitor().delayBox; }
    QColor delayBackground() const { return delayBox().palette().color(QPalette::Base); }
};

TEST_F(MonitorPageTest, DelayBoxShowsWhenThirtySecondsAreUsedInstead)
{
    struct Case {
        const char *text;
        bool used;  // the text is the number of seconds a restart waits
    };
    const Case cases[] = {
        {"1", true},    {"86400", true}, {"45", true},     {" 45 ", true},  {"30", true},
        {"0", false},   {"86401", false}, {"-5", false},   {"", false},     {"abc", false},
        {"1.5", false}, {"12s", false},   {"0x1E", false}, {"99999999999", false},
    };
    open("srv\r\n");
    progMon->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(progMon.get()));
    const QColor normal = delayBackground();
    for (const Case &c : cases) {
        delayBox().selectAll();
        QTest::keyClick(&delayBox(), Qt::Key_Delete);
        QTest::keyClicks(&delayBox(), c.text);
        ASSERT_EQ(delayBox().text(), c.text);
        if (c.used) {
            EXPECT_EQ(delayBackground(), normal) << c.text;
            EXPECT_EQ(delayBox().toolTip(), "") << c.text;
        } else {
            EXPECT_NE(delayBackground(), normal) << c.text;
            EXPECT_TRUE(delayBox().toolTip().contains("30 s")) << c.text << ": " << delayBox().toolTip().toStdString();
            EXPECT_TRUE(delayBox().toolTip().contains("1 to 86400")) << c.text;
        }
    }

    // A value loaded with a row is judged the same way.
    QSettings("Wardix", "Wardix").setValue("Variables/srv_Delay", "soon");
    const QRect row = list().visualRect(list().model()->index(0, wardix::window::ServerList::IdColumn));
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(delayBox().text(), "soon");
    EXPECT_NE(delayBackground(), normal);
}

}  // namespace
