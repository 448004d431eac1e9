/*
 * Pins the exact text of a restart's log line and how it reaches the disk. The first two tests
 * call the static RestartLog::line with symbols taken from a locale, so they need no file. The
 * other two append through a RestartLog in a temporary directory and check its restart.log, or the
 * failure that comes back.
 */
#include "supervision/restart_log.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using wardix::supervision::LogSymbols;
using wardix::supervision::RestartLog;

namespace {

// The seconds are fixed at 59, so a line that rounded to the nearest minute would show: 11:59:59
// must still print as 11:59 AM.
QDateTime at(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, 59));
}

TEST(RestartLogTest, LineFormatInTheCLocale)
{
    const LogSymbols c = LogSymbols::fromLocale(QLocale::c());
    struct Case {
        QDateTime when;
        const char *expected;
    };
    // Covers the edges of the 12-hour clock: 0:05 is 12:05 AM and 12:30 is 12:30 PM. Month, day
    // and hour are not padded, but the year has four digits, so 999 becomes 0999.
    const Case cases[] = {
        {at(1998, 3, 2, 15, 7), "Restarting: Program with ID alpha (3/2/1998) (3:07 PM)"},
        {at(1998, 1, 5, 0, 5), "Restarting: Program with ID alpha (1/5/1998) (12:05 AM)"},
        {at(1998, 1, 5, 12, 30), "Restarting: Program with ID alpha (1/5/1998) (12:30 PM)"},
        {at(1998, 1, 5, 21, 5), "Restarting: Program with ID alpha (1/5/1998) (9:05 PM)"},
        {at(2026, 12, 31, 11, 59), "Restarting: Program with ID alpha (12/31/2026) (11:59 AM)"},
        {at(999, 7, 4, 1, 0), "Restarting: Program with ID alpha (7/4/0999) (1:00 AM)"},
    };
    for (const Case &c2 : cases)
        EXPECT_EQ(RestartLog::line("alpha", c2.when, c).toStdString(), c2.expected);
}

TEST(RestartLogTest, SymbolsFollowTheLocale)
{
    struct Case {
        const char *locale;
        const char *expected;
    };
    // Only the symbols change with the locale, not the order: 2 March stays month first, as
    // 3.2.1998, in German too.
    const Case cases[] = {
        {"C", "Restarting: Program with ID a b (3/2/1998) (3:07 PM)"},
        {"en_US", "Restarting: Program with ID a b (3/2/1998) (3:07 PM)"},
        {"de_DE", "Restarting: Program with ID a b (3.2.1998) (3:07 PM)"},
        {"ko_KR", "Restarting: Program with ID a b (3.2.1998) (3:07 \xec\x98\xa4\xed\x9b\x84)"},
    };
    for (const Case &c : cases) {
        const LogSymbols symbols = LogSymbols::fromLocale(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(RestartLog::line("a b", at(1998, 3, 2, 15, 7), symbols),
                  QString::fromUtf8(c.expected))
            << c.locale;
    }
}

TEST(RestartLogTest, AppendsWholeLinesToAFileItCreates)
{
    QTemporaryDir dir;
    const RestartLog log(dir.path(), LogSymbols{});
    ASSERT_TRUE(log.append("alpha", at(1998, 3, 2, 15, 7)).ok());
    // The earlier time comes second: lines stand in the order of the calls. The accented letter
    // must arrive as its two UTF-8 bytes.
    ASSERT_TRUE(log.append(QStringLiteral("s\u00e9rveur"), at(1998, 3, 2, 9, 0)).ok());
    QFile file(dir.filePath("restart.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Restarting: Program with ID alpha (3/2/1998) (3:07 PM)\r\n"
                                         "Restarting: Program with ID s\xc3\xa9rveur (3/2/1998) (9:00 AM)\r\n"));
}

TEST(RestartLogTest, UnwritableLogIsAFailure)
{
    QTemporaryDir dir;
    // A directory that has the log's name cannot be opened for writing, whatever rights the user
    // running the test has.
    ASSERT_TRUE(QDir(dir.path()).mkdir("restart.log"));
    const RestartLog log(dir.path(), LogSymbols{});
    const auto result = log.append("alpha", at(1998, 3, 2, 15, 7));
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.message().find("restart.log"), std::string::npos);
}

}  // namespace
