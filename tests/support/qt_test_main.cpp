#include "temporary_home.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    const QTemporaryDir home;
    if (!wardix::test::useTemporaryHome(home))
        return 2;

    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
