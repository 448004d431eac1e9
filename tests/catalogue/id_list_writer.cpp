// Changes IDVAL.DAT in the directory given as argv[2] over and over, until
// killed. argv[1] says how:
//   rewrite  alternates between two complete lists of 50 IDs, starting with the
//            "new-server-number-N" one (the test starts it on the other list);
//   append   appends "appended-server-1", "appended-server-2", ...
// Prints "ready" just before its first change, so a kill may land in any one.
#include "catalogue/id_list_file.h"

#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

int rewriteForever(const wardix::catalogue::IdListFile &file)
{
    QStringList lists[2];
    for (int i = 1; i <= 50; ++i) {
        lists[0] << QStringLiteral("new-server-number-%1").arg(i);
        lists[1] << QStringLiteral("old-server-%1").arg(i);
    }
    std::puts("ready");
    std::fflush(stdout);
    for (unsigned round = 0;; ++round) {
        if (!file.rewriteWithout(lists[round % 2], QString()).ok())
            return 1;
    }
}

int appendForever(const wardix::catalogue::IdListFile &file)
{
    std::puts("ready");
    std::fflush(stdout);
    for (int n = 1;; ++n) {
        if (!file.append(QStringLiteral("appended-server-%1").arg(n)).ok())
            return 1;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const wardix::catalogue::IdListFile file(QString::fromLocal8Bit(argv[2]));
    if (std::strcmp(argv[1], "rewrite") == 0)
        return rewriteForever(file);
    if (std::strcmp(argv[1], "append") == 0)
        return appendForever(file);
    return 2;
}
