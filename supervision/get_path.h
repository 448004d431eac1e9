#pragma once

#include <QString>

namespace wardix::supervision {

#ifdef Q_OS_WIN
inline constexpr QChar PathSeparator = u'\\';
#else
inline constexpr QChar PathSeparator = u'/';
#endif

// The directory part of a path: everything up to and including its last
// separator, or the empty text when it has none.
QString GetPath(const QString &path, QChar separator = PathSeparator);

}  // namespace wardix::supervision
