#include "support/window_fixture.h"

#include "catalogue/keeper_options.h"
#include "window/options_page.h"

#include <QCheckBox>
#include <QTabWidget>
#include <QTest>

namespace {

using wardix::catalogue::KeeperOptions;
using wardix::test::WindowFixture;

class OptionsPageTest : public WindowFixture {
protected:
    QCheckBox *startWantedBox() const { return progMon->findChild<QCheckBox *>(QStringLiteral("StartWantedBox")); }
};

// The box shows what is stored, and a click stores it: the next window, and
// a keeper without one, go by it.
TEST_F(OptionsPageTest, TheBoxShowsAndStoresTheOption)
{
    open();
    ASSERT_NE(startWantedBox(), nullptr);
    EXPECT_FALSE(startWantedBox()->isChecked()) << "on before anyone chose it";

    progMon->findChild<QTabWidget *>(QStringLiteral("MolTab"))->setCurrentIndex(3);
    QTest::mouseClick(startWantedBox(), Qt::LeftButton, {}, startWantedBox()->rect().center() - QPoint(startWantedBox()->width() / 2 - 5, 0));
    EXPECT_TRUE(startWantedBox()->isChecked());
    EXPECT_TRUE(KeeperOptions().isOn(KeeperOptions::StartWanted));

    open();
    EXPECT_TRUE(startWantedBox()->isChecked()) << "a new window forgot the option";
    startWantedBox()->click();
    EXPECT_FALSE(KeeperOptions().isOn(KeeperOptions::StartWanted));
}

}  // namespace
