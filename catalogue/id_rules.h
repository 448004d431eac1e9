#pragma once

#include "catalogue/result_text.h"

#include <QString>
#include <QStringList>

namespace wardix::catalogue {

// What the operator may register as a new server ID. One ID names one server:
// its line in IDVAL.DAT, its row and its settings keys.

// The ID box takes this many characters (code points, so a character outside
// the Basic Multilingual Plane counts once and is never cut in half).
inline constexpr int MaxIdLength = 12;
// There is room for this many servers; IDVAL.DAT's lines beyond name none.
inline constexpr int MaxServers = 50;
qsizetype idLength(const QString &id);

// Refuses, with the reason in words, an ID that is empty or only blanks, holds
// a line break or another control character, cannot be kept in IDVAL.DAT as it
// is, or is registered already.
Result<> checkNewId(const QString &id, const QStringList &registered);

// The Windows registry, which keeps each server's settings there, ignores the
// case of value names: "alpha" and "Alpha" would share one server's settings.
#ifdef Q_OS_WIN
inline constexpr Qt::CaseSensitivity IdCase = Qt::CaseInsensitive;
#else
inline constexpr Qt::CaseSensitivity IdCase = Qt::CaseSensitive;
#endif

// Whether two IDs name one server: byte for byte as IDVAL.DAT would hold the
// two, or, where case is ignored, the same but for case.
bool sameId(const QString &a, const QString &b, Qt::CaseSensitivity cs = IdCase);

// Whether id names a server of registered.
bool isRegistered(const QString &id, const QStringList &registered);

}  // namespace wardix::catalogue
