#include "window/output_text.h"

namespace wardix::window {

namespace {

constexpr char16_t EscapeCharacter = 0x1b;
constexpr char16_t Bell = 0x07;

bool shown(QChar c)
{
    if (c == u'\n' || c == u'\t')
        return true;
    return c.category() != QChar::Other_Control;
}

}  // namespace

QString OutputText::take(QByteArrayView bytes)
{
    const QString decoded = decoder.decode(bytes);
    QString text;
    text.reserve(decoded.size());
    for (const QChar c : decoded) {
        if (escape != Escape::None && inEscape(c))
            continue;
        if (c == EscapeCharacter) {
            escape = Escape::Begun;
            continue;
        }
        if (!shown(c))
            continue;
        if (c == u'\n') {
            lineLength = 0;
        } else if (++lineLength > LongestLine) {
            text += u'\n';
            lineLength = 1;
        }
        text += c;
    }
    return text;
}

bool OutputText::inEscape(QChar c)
{
    switch (escape) {
    case Escape::Begun:
        // ESC [ and ESC ] open longer sequences; any other character ends a short one.
        escape = c == u'[' ? Escape::ControlSequence : c == u']' ? Escape::OperatingSystemCommand : Escape::None;
        return true;
    case Escape::ControlSequence:
        // Parameters, then one final character; anything else is no sequence
        // and is shown, so that a stray ESC [ hides no line.
        if (c.unicode() >= 0x20 && c.unicode() <= 0x7e) {
            if (c.unicode() >= 0x40)
                escape = Escape::None;
            return true;
        }
        break;
    case Escape::OperatingSystemCommand:
        // A window title: ended by BEL, or by ESC \ whose backslash the short
        // sequence takes; never across a line.
        if (c == Bell) {
            escape = Escape::None;
            return true;
        }
        if (c != u'\n' && c != EscapeCharacter)
            return true;
        break;
    case Escape::None:
        return false;
    }
    escape = Escape::None;
    return false;
}

}  // namespace wardix::window
