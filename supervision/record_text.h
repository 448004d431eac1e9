#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace wardix::supervision {

// A text in the files that keep state across runs: printable ASCII without
// blanks, so that a blank always divides two fields. Every character outside
// '!'..'~', and '%', is written as '%' and four hex digits of its UTF-16 unit
// (so lone surrogates survive), an empty text as "-" and the text "-" as "%002d".
QByteArray recordText(const QString &text);
// The text back, or nothing when the field is damaged.
std::optional<QString> textOfRecord(const QByteArray &field);
// The '%' escapes alone undone, as the first format of the run records wrote
// texts (no "-" for an empty one).
std::optional<QString> percentDecoded(const QByteArray &field);

}  // namespace wardix::supervision
