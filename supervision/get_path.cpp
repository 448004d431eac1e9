/*
 * Keeps everything through the last separator; with none, -1 + 1 keeps nothing.
 */
#include "supervision/get_path.h"

namespace wardix::supervision {

QString GetPath(const QString &path, QChar separator)
{
    return path.left(path.lastIndexOf(separator) + 1);
}

}  // namespace wardix::supervision
