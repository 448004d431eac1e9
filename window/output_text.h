#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace wardix::window {

// A server's output as text to show, piece by piece as it comes: UTF-8 (a
// byte that is none shows as U+FFFD), without the terminal's escape
// sequences (colours, cursor moves) and without control characters other
// than newline and tab. A character or sequence cut between two pieces is
// taken whole. A line longer than LongestLine is broken, so that output
// without line ends cannot grow one line without bound.
class OutputText {
public:
    static constexpr qsizetype LongestLine = 4096;

    QString take(QByteArrayView bytes);

private:
    enum class Escape { None, Begun, ControlSequence, OperatingSystemCommand };
    // Whether c belongs to the escape sequence under way; when it ends one
    // without belonging to it, it is taken as any other character.
    bool inEscape(QChar c);

    QStringDecoder decoder{QStringDecoder::Utf8};
    Escape escape = Escape::None;
    qsizetype lineLength = 0;  // of the last line taken, so far
};

}  // namespace wardix::window
