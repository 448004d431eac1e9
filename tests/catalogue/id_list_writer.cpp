// Alternates between two complete ID lists by rewriting IDVAL.DAT in the
// directory given as argv[1], forever. Prints "ready" once the first rewrite
// is done.
#include "catalogue/id_list_file.h"
#include "catalogue/server_table.h"

#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const wardix::catalogue::IdListFile file(QString::fromLocal8Bit(argv[1]));
    QStringList lists[2];
    for (int i = 1; i <= 50; ++i) {
        lists[0] << QStringLiteral("old-server-%1").arg(i);
        lists[1] << QStringLiteral("new-server-number-%1").arg(i);
    }
    for (unsigned round = 0;; ++round) {
        wardix::catalogue::ServerTable table;
        table.replaceIds(lists[round % 2]);
        if (!file.RewriteIdList(table, QString()).ok())
            return 1;
        if (round == 0) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
