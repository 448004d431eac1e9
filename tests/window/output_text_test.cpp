// A server's output as the console window shows it.
#include "window/output_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(OutputTextTest, ShowsTextWithoutTheTerminalsControls)
{
    // The last case is built on this limit: Longest - 1 'a's and the 'b' fill a line, so a break
    // goes in before 'c', which then takes Longest - 1 'd's and leaves one 'd' for a line of its
    // own. The 'e's fill a line exactly, and their line feed adds no empty one.
    constexpr qsizetype Longest = wardix::window::OutputText::LongestLine;
    struct Case {
        const char *name;
        std::vector<QByteArray> pieces;  // as they come, one read each
        QString shown;
    };
    const Case cases[] = {
        {"plain lines", {"one\ntwo\n"}, "one\ntwo\n"},
        {"a tab is kept, a carriage return dropped", {"a\tb\r\n"}, "a\tb\n"},
        {"colours", {"\x1b[1;31mred\x1b[0m plain\n"}, "red plain\n"},
        {"a short sequence", {"\x1b" "7saved\x1b" "8\n"}, "saved\n"},
        {"a title ended by BEL", {"\x1b]0;title\x07text\n"}, "text\n"},
        {"a title ended by ESC \\", {"\x1b]2;title\x1b\\text\n"}, "text\n"},
        {"a stray ESC [ hides no line", {"a\x1b[\nb\n"}, "a\nb\n"},
        {"a stray ESC ] hides no more than its line", {"a\x1b]x\nb\n"}, "a\nb\n"},
        {"other control characters", {QByteArray("bell\x07 back\x08 nul") + QByteArray(1, '\0') + "\n"}, "bell back nul\n"},
        {"no UTF-8", {"\xff\xfe ok\n"}, QStringLiteral("\uFFFD\uFFFD ok\n")},
        {"a character cut between two reads", {"caf\xc3", "\xa9\n"}, QStringLiteral("caf\u00e9\n")},
        {"a sequence cut between two reads", {"\x1b[3", "1mred\x1b", "[0m\n"}, "red\n"},
        {"a line too long is broken",
         {QByteArray(Longest - 1, 'a'), "bc", QByteArray(Longest, 'd') + "\n" + QByteArray(Longest, 'e') + "\n"},
         QString(Longest - 1, 'a') + "b\nc" + QString(Longest - 1, 'd') + "\nd\n" + QString(Longest, 'e') + "\n"},
    };
    for (const Case &c : cases) {
        // A new object for each case, since one carries unfinished input from call to call: after
        // "caf\xc3" it holds half a character that the next piece's \xa9 completes.
        wardix::window::OutputText text;
        QString shown;
        for (const QByteArray &piece : c.pieces)
            shown += text.take(piece);
        // Compared as UTF-8 std::string, which GoogleTest prints readably when a case fails.
        EXPECT_EQ(shown.toStdString(), c.shown.toStdString()) << c.name;
    }
}

}  // namespace
