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
    ASSERT_TRUE(wardix.start());

    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window window = wardix::test::waitForWindow(display, "Wardix2", 20s);
    ASSERT_NE(window, 0u) << "no window titled Wardix2";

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
    XCloseDisplay(display);

    // Still running: start-up did not end the program.
    EXPECT_FALSE(wardix.waitForExit(100ms).has_value());
}

}  // namespace
