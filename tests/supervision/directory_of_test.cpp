/*
 * Checks that directoryOf() cuts a path after its last separator and keeps that separator, or
 * gives an empty text when there is none. The set of separators is passed in, so both the Windows
 * and the POSIX form are tested on either system; only the last test depends on the platform.
 */
#include "supervision/directory_of.h"

#include <gtest/gtest.h>

using wardix::supervision::directoryOf;

namespace {

struct Case {
    const char *path;
    const char *directory;
};

TEST(DirectoryOfTest, WindowsForm)
{
    const Case cases[] = {
        {"c:\\games\\srv\\server.exe", "c:\\games\\srv\\"},
        {"c:\\server.exe", "c:\\"},
        {"c:\\", "c:\\"},
        {"c:\\games\\", "c:\\games\\"},
        {"server.exe", ""},
        {"", ""},
        {"\\\\srv\\games\\server.exe", "\\\\srv\\games\\"},
        // As Qt's file dialog gives it.
        {"c:/games/srv/server.exe", "c:/games/srv/"},
        {"c:/server.exe", "c:/"},
        {"c:\\games/srv\\server.exe", "c:\\games/srv\\"},
        {"c:\\games\\srv/server.exe", "c:\\games\\srv/"},
        {"//srv/games/server.exe", "//srv/games/"},
    };
    // Either separator may be the last one: c:\games\srv/server.exe is cut after the slash,
    // c:\games/srv\server.exe after the backslash.
    for (const Case &c : cases)
        EXPECT_EQ(directoryOf(QString::fromUtf8(c.path), u"\\/"), QString::fromUtf8(c.directory)) << c.path;
}

TEST(DirectoryOfTest, PosixForm)
{
    const Case cases[] = {
        {"/opt/games/srv/server", "/opt/games/srv/"},
        {"/server", "/"},
        {"/", "/"},
        {"/opt/my games/", "/opt/my games/"},
        {"server", ""},
        {"bin\\server", ""},
        {"/opt/odd\\name", "/opt/"},
        {"", ""},
        {"relative/dir/server", "relative/dir/"},
    };
    // With the slash alone, a backslash is part of a name, so /opt/odd\name gives /opt/.
    for (const Case &c : cases)
        EXPECT_EQ(directoryOf(QString::fromUtf8(c.path), u"/"), QString::fromUtf8(c.directory)) << c.path;
}

TEST(DirectoryOfTest, ThisSystemsFormIsTheDefault)
{
#ifdef Q_OS_WIN
    EXPECT_EQ(directoryOf("c:/games/server.exe"), "c:/games/");
    EXPECT_EQ(directoryOf("c:\\games\\server.exe"), "c:\\games\\");
#else
    EXPECT_EQ(directoryOf("/opt/games/server"), "/opt/games/");
    EXPECT_EQ(directoryOf("bin\\server"), "");
#endif
}

}  // namespace
