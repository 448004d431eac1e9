// gtest before Xlib: Xlib's macros (None, Bool) break gtest's templates.
#include <gtest/gtest.h>

#include "support/running_wardix.h"

namespace {

using namespace std::chrono_literals;

TEST(StartupE2eTest, RealWindowAppearsWithItsFixedSize)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    wardix::test::RunningWardix wardix;
    wardix.writeFile("IDVAL.DAT", "alpha\r\nbravo\r\ncharlie\r\n");
    ASSERT_TRUE(wardix.startShown()) << "no window titled Wardix2";
    Display *display = wardix.display();
    const Window window = wardix.window();

    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    EXPECT_EQ(attributes.width, 391);
    EXPECT_EQ(attributes.height, 254);

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(display, window, &hints, &supplied));
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_TRUE(hints.flags & PMaxSize);
    EXPECT_EQ(hints.min_width, hints.max_width);
    EXPECT_EQ(hints.min_height, hints.max_height);

    // Still running: start-up did not end the program.
    EXPECT_FALSE(wardix.waitForExit(100ms).has_value());
}

}  // namespace
