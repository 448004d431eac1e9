/*
 * Turns texts and moments into fields for the state files and back, and reads and writes such
 * files whole. Decoding gives nothing for a broken escape or a moment out of range, so the caller
 * can tell damage from an empty text. recordText and textOfRecord add the special forms for an
 * empty text and a lone dash to the plain percent coding.
 */
#include "supervision/record_text.h"

#include "platform/state_files.h"

#include <QDir>

#include <algorithm>

namespace wardix::supervision {

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The fixed four digits spare an end mark: "a b%" becomes "a%0020b%0025".
QByteArray percentEncoded(const QString &text)
{
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u > 0x20 && u < 0x7f && u != '%')
            out += char(u);
        else
            out += '%' + QByteArray::number(u, 16).rightJustified(4, '0');
    }
    return out;
}

// The last millisecond the system clock can hold: a later one would overflow it.
constexpr qint64 LastTimeMs =
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::duration::max()).count();

}  // namespace

QByteArray recordTime(std::chrono::system_clock::time_point when)
{
    return QByteArray::number(qint64(std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count()));
}

std::optional<std::chrono::system_clock::time_point> timeOfRecord(const QByteArray &field)
{
    bool ok = false;
    const qint64 ms = field.toLongLong(&ok);
    if (!ok || ms < 0 || ms > LastTimeMs)
        return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

std::optional<QString> percentDecoded(const QByteArray &field)
{
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += QChar(char16_t(uchar(field[i])));
            continue;
        }
        const QByteArray hex = field.mid(i + 1, 4);
        // toUInt alone would also take a sign or a "0x" prefix, so each digit is checked; an
        // escape cut short by the end of the field is damage too.
        if (hex.size() != 4 || !std::all_of(hex.begin(), hex.end(), isHexDigit))
            return std::nullopt;
        out += QChar(char16_t(hex.toUInt(nullptr, 16)));
        i += 4;
    }
    return out;
}

QByteArray recordText(const QString &text)
{
    if (text.isEmpty())
        return "-";
    // percentEncoded would leave the dash as it is, and it would be read back as an empty text.
    if (text == QLatin1String("-"))
        return "%002d";
    return percentEncoded(text);
}

std::optional<QString> textOfRecord(const QByteArray &field)
{
    if (field == "-")
        return QString();
    // recordText never writes an empty field, so one found here is damage.
    if (field.isEmpty())
        return std::nullopt;
    return percentDecoded(field);
}

QByteArray readStateFile(const QString &path)
{
    const Result<std::string> content = platform::readStateFile(path.toStdString());
    return content.ok() ? QByteArray::fromStdString(content.value()) : QByteArray();
}

Result<> writeStateFile(const QString &path, const QByteArray &content)
{
    if (const Result<> written = platform::replaceStateFile(path.toStdString(), content.toStdString()); !written.ok())
        return failureWith(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), messageText(written)));
    return {};
}

}  // namespace wardix::supervision
