// gtest before Xlib: Xlib's macros (None, Bool) break gtest's templates.
#include <gtest/gtest.h>

#include "support/fake_server_record.h"
#include "support/running_wardix.h"
#include "x_driver.h"

#include <QSettings>

namespace {

using namespace std::chrono_literals;

TEST(EditorE2eTest, TypingAServerAndPressingAddListsIt)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    wardix::test::RunningWardix wardix;
    wardix.writeFile("IDVAL.DAT", "alpha\r\n");
    ASSERT_TRUE(wardix.startShown());
    const Window window = wardix.window();
    wardix::test::XDriver x;
    ASSERT_TRUE(x.ok());
    x.click(window, 100, 12);   // the "Information" tab
    x.click(window, 172, 73);   // the Program box
    x.keys("ctrl+a");
    x.type("/opt/e2e/server");
    x.click(window, 100, 145);  // the ID box
    x.keys("ctrl+a");
    x.type("e2esrv");
    x.click(window, 312, 180);  // "Add"

    ASSERT_TRUE(wardix::test::waitUntil([&] { return wardix.readFile("IDVAL.DAT") == "alpha\r\ne2esrv\r\n"; }))
        << wardix.readFile("IDVAL.DAT").toStdString();
    QSettings settings(wardix.homePath(".config/Wardix/Wardix.conf"), QSettings::IniFormat);
    EXPECT_EQ(settings.value("Variables/e2esrv_Program").toString(), "/opt/e2e/server");
}

}  // namespace
