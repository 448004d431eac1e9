/*
 * Converts IDs between file bytes and UTF-16 text so that bytes which are not valid UTF-8 survive
 * the round trip. Under UTF-8, reading splits the input into well-formed sequences and turns each
 * stray byte into a lone low surrogate, which writing turns back. The display, escaping and
 * checking functions rely on the same test for such a surrogate, and the platform conversions
 * reuse the pair on POSIX. Under another Windows code page, Qt's own converters do the work.
 */
#include "catalogue/id_bytes.h"

#include <QStringDecoder>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace wardix::catalogue {

namespace {

// A stray byte is stored as base plus byte, so 0xE9 becomes U+DCE9. Bytes below 0x80 are always
// valid on their own, hence the range starts at 0xDC80.
constexpr char16_t EscapeBase = 0xDC00;
constexpr char16_t FirstEscape = 0xDC80;
constexpr char16_t LastEscape = 0xDCFF;

// A Windows code page maps every byte to a character and back, so only UTF-8
// has bytes that are no text. Qt 6 takes the 8-bit encoding to be UTF-8 on
// every system but Windows.
bool systemEncodingIsUtf8()
{
#ifdef Q_OS_WIN
    return GetACP() == CP_UTF8;
#else
    return true;
#endif
}

// Well-formed UTF-8 (the Unicode standard's table 3-7): the lead byte fixes
// the length and the range of the second byte, which keeps out overlong forms,
// encoded surrogates and anything above U+10FFFF.
struct LeadByte {
    uchar first;
    uchar last;
    qsizetype length;
    uchar secondLow;
    uchar secondHigh;
};
constexpr LeadByte LeadBytes[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

// The length of the well-formed UTF-8 sequence that starts at bytes[at], or 0.
qsizetype sequenceLength(QByteArrayView bytes, qsizetype at)
{
    const uchar lead = uchar(bytes[at]);
    if (lead < 0x80)
        return 1;
    for (const LeadByte &l : LeadBytes) {
        if (lead < l.first || lead > l.last)
            continue;
        // Must come before the reads below. A sequence cut off by the end of the input, such as E2
        // 82, counts as malformed, and the caller then keeps its bytes one by one.
        if (at + l.length > bytes.size())
            return 0;
        const uchar second = uchar(bytes[at + 1]);
        // E0 80 fails here because E0 needs a second byte of at least A0; ED A0 fails because ED
        // allows 9F at most.
        if (second < l.secondLow || second > l.secondHigh)
            return 0;
        for (qsizetype i = 2; i < l.length; ++i) {
            if ((uchar(bytes[at + i]) & 0xC0) != 0x80)
                return 0;
        }
        return l.length;
    }
    return 0;
}

// Needs a length that sequenceLength returned for this position, since nothing is validated here.
// The mask, indexed by length, strips the marker bits of the lead byte, and each further byte adds
// six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
char32_t decodeSequence(QByteArrayView bytes, qsizetype at, qsizetype length)
{
    static constexpr uchar LeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t codePoint = uchar(bytes[at]) & LeadMask[length];
    for (qsizetype i = 1; i < length; ++i)
        codePoint = (codePoint << 6) | (uchar(bytes[at + i]) & 0x3F);
    return codePoint;
}

// Picks the shortest form for the code point, so 0x20AC is written as E2 82 AC. It doesn't look
// for surrogates: U+DCE9 would come out as ED B3 A9 instead of the byte E9, so idToBytes has to
// sort those out first.
void appendUtf8(QByteArray &out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out += char(codePoint);
    } else if (codePoint < 0x800) {
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    } else {
        out += char(0xF0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3F));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
}

// The low half of a real pair can fall in the same range: U+1F480 is D83D DC80. Looking at the
// unit before it keeps such a character from being taken for a stray byte.
bool isEscape(QStringView text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    return c >= FirstEscape && c <= LastEscape && (i == 0 || !text[i - 1].isHighSurrogate());
}

}  // namespace

QString idFromBytes(QByteArrayView bytes)
{
    if (!systemEncodingIsUtf8()) {
        // Without ConvertInitialBom a byte order mark opening the line would be dropped.
        QStringDecoder decode(QStringDecoder::System,
                              QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return decode(bytes);
    }
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = sequenceLength(bytes, at);
        if (length == 0) {
            // Only this one byte is consumed, so decoding picks up again at the very next byte and
            // valid text after a bad lead byte is not lost.
            text += QChar(char16_t(EscapeBase + uchar(bytes[at])));
            ++at;
            continue;
        }
        const char32_t codePoint = decodeSequence(bytes, at, length);
        if (QChar::requiresSurrogates(codePoint)) {
            text += QChar(QChar::highSurrogate(codePoint));
            text += QChar(QChar::lowSurrogate(codePoint));
        } else {
            text += QChar(char16_t(codePoint));
        }
        at += length;
    }
    return text;
}

QByteArray idToBytes(QStringView id)
{
    if (!systemEncodingIsUtf8())
        return id.toLocal8Bit();
    QByteArray bytes;
    bytes.reserve(id.size());
    for (qsizetype i = 0; i < id.size(); ++i) {
        const QChar c = id[i];
        // Pairs are tested first and consumed whole, so that the branches below see only
        // surrogates without a partner.
        if (c.isHighSurrogate() && i + 1 < id.size() && id[i + 1].isLowSurrogate()) {
            appendUtf8(bytes, QChar::surrogateToUcs4(c, id[i + 1]));
            ++i;
        } else if (isEscape(id, i)) {
            bytes += char(c.unicode() - EscapeBase);
        } else if (c.isSurrogate()) {
            // Only typed text can hold one; the ID rules refuse it.
            appendUtf8(bytes, QChar::ReplacementCharacter);
        } else {
            appendUtf8(bytes, c.unicode());
        }
    }
    return bytes;
}

bool holdsBytesOfNoText(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isEscape(text, i))
            return true;
    }
    return false;
}

QString idForDisplay(const QString &id)
{
    // Each replacement swaps one UTF-16 unit for another, so positions in the shown text match
    // those in the ID.
    QString shown = id;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (isEscape(id, i))
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

QString idWithEscapedBytes(const QString &id)
{
    QString text;
    text.reserve(id.size());
    for (qsizetype i = 0; i < id.size(); ++i) {
        // U+DCE9 becomes \xe9, while an ID in which those four characters were typed becomes
        // \\xe9, so the two stay distinct.
        if (isEscape(id, i))
            text += QStringLiteral("\\x%1").arg(id[i].unicode() - EscapeBase, 2, 16, QLatin1Char('0'));
        else if (id[i] == u'\\')
            text += QStringLiteral("\\\\");
        else
            text += id[i];
    }
    return text;
}

bool idSurvivesFiles(const QString &text)
{
    // Fails for a lone high surrogate, which is written as U+FFFD. Under UTF-8 it also fails for
    // U+DCC3 followed by U+DCA9: they are written as C3 A9, which reads back as the single
    // character U+00E9.
    return idFromBytes(idToBytes(text)) == text;
}

std::string toPlatformText(QStringView text)
{
#ifdef Q_OS_WIN
    return text.toUtf8().toStdString();
#else
    return idToBytes(text).toStdString();
#endif
}

QString fromPlatformText(std::string_view text)
{
    const QByteArrayView bytes(text.data(), qsizetype(text.size()));
#ifdef Q_OS_WIN
    return QString::fromUtf8(bytes);
#else
    return idFromBytes(bytes);
#endif
}

std::filesystem::path toPlatformPath(QStringView path)
{
#ifdef Q_OS_WIN
    // Passed as wide text because a narrow string would be read in the active code page, not as
    // UTF-8.
    return std::filesystem::path(path.toString().toStdWString());
#else
    return std::filesystem::path(toPlatformText(path));
#endif
}

}  // namespace wardix::catalogue
