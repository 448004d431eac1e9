#pragma once

#include <QString>
#include <QStringView>

namespace wardix::supervision {

// What divides a path into folders. Windows takes '/' as well as '\', and Qt's
// file dialog gives '/'.
#ifdef Q_OS_WIN
inline constexpr QStringView PathSeparators = u"\\/";
#else
inline constexpr QStringView PathSeparators = u"/";
#endif

// The folder part of a path: everything up to and including its last
// separator, or the empty text when it has none.
QString directoryOf(const QString &path, QStringView separators = PathSeparators);

}  // namespace wardix::supervision
