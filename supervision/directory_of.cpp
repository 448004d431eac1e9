/*
 * Cuts the path after its last separator by scanning backwards; "a/b.txt" gives "a/".
 */
#include "supervision/directory_of.h"

namespace wardix::supervision {

QString directoryOf(const QString &path, QStringView separators)
{
    qsizetype end = path.size();
    while (end > 0 && !separators.contains(path[end - 1]))
        --end;
    return path.left(end);
}

}  // namespace wardix::supervision
