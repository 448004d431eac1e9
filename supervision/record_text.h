#pragma once

#include "catalogue/result_text.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace wardix::supervision {

// A text in the files that keep state across runs: printable ASCII without
// blanks, so that a blank always divides two fields. Every character outside
// '!'..'~', and '%', is written as '%' and four hex digits of its UTF-16 unit
// (so lone surrogates survive), an empty text as "-" and the text "-" as "%002d".
QByteArray recordText(const QString &text);
// The text back, or nothing when the field is damaged.
std::optional<QString> textOfRecord(const QByteArray &field);
// A moment in those files: milliseconds since 1970 (UTC), from 0 to the last
// one the system clock can hold (in 2262 with a nanosecond clock).
QByteArray recordTime(std::chrono::system_clock::time_point when);
// The moment back, or nothing when the field is damaged or out of that range.
std::optional<std::chrono::system_clock::time_point> timeOfRecord(const QByteArray &field);
// A state file of the data folder, whole: a missing or unreadable one, or a
// link, holds nothing; written aside and renamed, so a crash or a full disk
// never leaves half of it, and a link there is replaced, not written through.
QByteArray readStateFile(const QString &path);
Result<> writeStateFile(const QString &path, const QByteArray &content);

// The '%' escapes alone undone, as the first format of the run records wrote
// texts (no "-" for an empty one).
std::optional<QString> percentDecoded(const QByteArray &field);

}  // namespace wardix::supervision
