#include "temporary_home.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    const QTemporaryDir home;
    if (!wardix::test::useTemporaryHome(home))
        return 2;

    // Without an X display the tests that need one skip themselves; Qt must
    // not end the program first.
    if (!getenv("DISPLAY") && !getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
