#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <filesystem>
#include <string>
#include <string_view>

namespace wardix::catalogue {

// An ID as the files hold it: bytes in the system's 8-bit encoding. Where that
// encoding is UTF-8, a byte that is not part of valid UTF-8 (a line written in
// an 8-bit code page, "caf\xe9") becomes the lone surrogate U+DC00 + byte and
// turns back into that same byte, so IDs keep their bytes through every read
// and write, and two lines that differ in their bytes never read as one ID.

QString idFromBytes(QByteArrayView bytes);
QByteArray idToBytes(QStringView id);

// True when text holds a byte that is not text: a name that POSIX takes,
// but that Qt's files and the settings store cannot hold as text.
bool holdsBytesOfNoText(QStringView text);

// The ID with each byte that is not text shown as U+FFFD.
QString idForDisplay(const QString &id);

// The ID as text that keeps IDs apart as their bytes do: each byte that is
// not text written as "\xe9", and each backslash doubled.
QString idWithEscapedBytes(const QString &id);

// True when the files can hold this text as it is: written and read back, it
// is the same text.
bool idSurvivesFiles(const QString &text);

// Names and arguments as the platform's interfaces take them: on POSIX the
// bytes themselves, with the bytes that are no text kept as above, so that a
// path or an argument typed in an 8-bit encoding stays the same bytes; on
// Windows, whose names are UTF-16, in UTF-8.
std::string toPlatformText(QStringView text);
QString fromPlatformText(std::string_view text);
std::filesystem::path toPlatformPath(QStringView path);

}  // namespace wardix::catalogue
