/*
 * Checks that GetPath() cuts a path after its last separator, keeping it, and gives an empty text
 * when there is none. Just one separator character counts, so in the Windows form
 * c:/games/server.exe has no directory.
 */
#include "supervision/get_path.h"

#include <gtest/gtest.h>

using wardix::supervision::GetPath;

namespace {

struct Case {
    const char *path;
    const char *directory;
};

TEST(GetPathTest, WindowsForm)
{
    const Case cases[] = {
        {"c:\\games\\srv\\server.exe", "c:\\games\\srv\\"},
        {"c:\\server.exe", "c:\\"},
        {"c:\\", "c:\\"},
        {"c:\\games\\", "c:\\games\\"},
        {"server.exe", ""},
        {"c:/games/server.exe", ""},
        {"", ""},
        {"\\\\srv\\games\\server.exe", "\\\\srv\\games\\"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetPath(QString::fromUtf8(c.path), u'\\'), QString::fromUtf8(c.directory)) << c.path;
}

TEST(GetPathTest, PosixForm)
{
    const Case cases[] = {
        {"/opt/games/srv/server", "/opt/games/srv/"},
        {"/server", "/"},
        {"/", "/"},
        {"/opt/my games/", "/opt/my games/"},
        {"server", ""},
        {"bin\\server", ""},
        {"", ""},
        {"relative/dir/server", "relative/dir/"},
    };
    // Called without a separator, so this also pins the default to the slash: bin\server is then a
    // plain name with no directory.
    for (const Case &c : cases)
        EXPECT_EQ(GetPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.directory)) << c.path;
}

}  // namespace
