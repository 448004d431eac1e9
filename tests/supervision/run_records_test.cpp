/*
 * Checks RunRecords against a real file in a temporary folder, from both sides: records saved
 * through the class are inspected as bytes, and hand-written bytes are loaded through it. The
 * fixture's helpers open records.path() directly, bypassing the class, and expectSame() compares
 * the loaded list with the expected one field by field. Between them the tests pin down the text
 * of the current line format, the reading of two older ones, the skipping of damaged lines, and
 * what an absent file or folder leads to.
 */
#include "supervision/run_records.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;
using wardix::supervision::AfterPrepare;
using wardix::supervision::AfterStop;
using wardix::supervision::RunRecord;
using wardix::supervision::RunRecords;

// The conversion to the clock's own tick multiplies without an overflow check. With a clock that
// counts nanoseconds in 64 bits, 9223372036854 is the largest argument that fits: one more gives
// 9223372036855000000, above the limit of 9223372036854775807.
system_clock::time_point atMs(qint64 ms)
{
    return system_clock::time_point(std::chrono::milliseconds(ms));
}

std::string describe(const RunRecord &r)
{
    return r.id.toStdString() + " pid " + std::to_string(r.process.pid) + " ticks " +
           std::to_string(r.process.startTicks) + " boot \"" + r.process.bootId + "\" started " +
           std::to_string(r.process.started.time_since_epoch().count()) + " state " +
           std::to_string(int(r.state)) + " deadline " + std::to_string(r.deadline.time_since_epoch().count());
}

void expectSame(const QList<RunRecord> &actual, const QList<RunRecord> &expected, const char *name)
{
    // A wrong count leaves this helper before the loop, which indexes both lists by the size of
    // the first. The calling test still goes on, since a fatal assertion returns just from the
    // function it stands in.
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        // Each field by itself, so a failure says which one came back changed.
        const RunRecord &a = actual[i];
        const RunRecord &e = expected[i];
        const std::string where = std::string(name) + " #" + std::to_string(i) + ": " + describe(a);
        EXPECT_EQ(a.id, e.id) << where;
        EXPECT_EQ(a.process.pid, e.process.pid) << where;
        EXPECT_EQ(a.process.startTicks, e.process.startTicks) << where;
        EXPECT_EQ(a.process.bootId, e.process.bootId) << where;
        EXPECT_EQ(a.process.started, e.process.started) << where;
        EXPECT_EQ(a.state, e.state) << where;
        EXPECT_EQ(a.deadline, e.deadline) << where;
        EXPECT_EQ(a.after, e.after) << where;
        EXPECT_EQ(a.then, e.then) << where;
    }
}

class RunRecordsTest : public ::testing::Test {
protected:
    // WriteOnly truncates, so each call replaces the whole file. Without the Text flag the bytes
    // reach the disk as given, which the cases with \r\n and NUL rely on.
    void write(const QByteArray &content)
    {
        QFile file(records.path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }

    QByteArray content() const
    {
        QFile file(records.path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    // Declared after dir because members are built in that order and this one needs the folder's
    // path.
    RunRecords records{dir.path()};
};

TEST_F(RunRecordsTest, EveryFieldComesBack)
{
    const std::string boot = "0b6e1d36-8e0f-4d52-9a61-0d4bb3a4f7c1";
    const auto stopping = RunRecord::State::Stopping;
    const auto running = RunRecord::State::Running;
    const auto pending = RunRecord::State::Pending;
    const auto preparing = RunRecord::State::Preparing;
    // Values at the edges of a format that parts fields by blanks and records by line feeds: an
    // empty ID, IDs with blanks, percent signs or line ends, and lone surrogates, which UTF-8
    // cannot carry. Pid 2147483647 and ticks 18446744073709551615 are the largest 32-bit signed
    // and 64-bit unsigned numbers. The last five records go through the values of AfterPrepare.
    const QList<RunRecord> written = {
        {QStringLiteral("alpha"), {4242, 123456789, boot, atMs(1767225600123)}, running, {}},
        {QStringLiteral("two  blanks "), {7, 0, boot, atMs(0)}, stopping, atMs(1767225630123)},
        {QStringLiteral("restarting"), {8, 1, boot, atMs(2)}, stopping, atMs(3), AfterStop::Start},
        {QStringLiteral("hung"), {9, 1, boot, atMs(2)}, stopping, atMs(3), AfterStop::RestartAsCrash},
        {QStringLiteral("waiting"), {0, 0, {}, atMs(0)}, pending, atMs(4), AfterStop::StayStopped},
        {QStringLiteral("waiting after a hang"), {14, 6, boot, atMs(5)}, pending, atMs(6), AfterStop::RestartAsCrash},
        {QStringLiteral("100% -x- %0041 \t\r\n"), {2147483647, 18446744073709551615ULL, boot, atMs(1)}, running, {}},
        {QString::fromUtf8("gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80"), {9, 1, {}, atMs(9223372036854)},
         stopping, atMs(9223372036854)},
        {QString(QChar(char16_t(0xdc80))) + QChar(char16_t(0xd800)) + QChar(char16_t(0)), {10, 2, "odd boot %", atMs(5)},
         running, atMs(6)},
        {QString(), {11, 3, "-", atMs(7)}, running, {}},
        {QStringLiteral("-"), {12, 4, boot, atMs(8)}, running, {}},
        {QStringLiteral("v2"), {13, 5, boot, atMs(9)}, running, {}},
        {QStringLiteral("updating"), {15, 7, boot, atMs(10)}, preparing, atMs(11), AfterStop::StayStopped, AfterPrepare::Start},
        {QStringLiteral("updating after a crash"), {16, 8, boot, atMs(12)}, preparing, atMs(13), AfterStop::StayStopped,
         AfterPrepare::Restart},
        {QStringLiteral("updating after a hang"), {17, 9, boot, atMs(12)}, preparing, atMs(13), AfterStop::StayStopped,
         AfterPrepare::RestartAsCrash},
        {QStringLiteral("update stopped"), {18, 10, boot, atMs(12)}, preparing, atMs(13), AfterStop::StayStopped,
         AfterPrepare::StayStopped},
        {QStringLiteral("update stopped, then started"), {19, 11, boot, atMs(12)}, preparing, atMs(13),
         AfterStop::StayStopped, AfterPrepare::StartAnew},
    };
    ASSERT_TRUE(records.save(written).ok());
    expectSame(records.load(), written, "round trip");

    const QByteArray saved = content();
    for (const char c : saved)
        EXPECT_TRUE(c == '\n' || (c >= ' ' && c <= '~')) << "not printable ASCII: " << int(uchar(c));
    // An unescaped line feed, such as the one in the ID that ends in \r\n, would raise this count
    // above the number of records.
    EXPECT_EQ(saved.count('\n'), written.size()) << "one line a server";
    // Field order: version, state, word for what follows, pid, start ticks, boot ID, start in ms,
    // deadline in ms, ID. The record sets no deadline, which leaves it at the epoch and so written
    // as 0.
    const QByteArray firstLine = "v3 running stay 4242 123456789 " + QByteArray(boot.c_str()) + " 1767225600123 0 alpha\n";
    EXPECT_TRUE(saved.startsWith(firstLine))
        << saved.toStdString();
}

// Version 2 had no word for what follows a stop: its stops stay stopped.
TEST_F(RunRecordsTest, RecordsOfVersionTwoStillLoad)
{
    write("v2 running 4242 123456789 boot 1767225600123 0 alpha\n"
          "v2 stopping 7 8 boot 9 10 beta\n");
    expectSame(records.load(),
               {
                   {QStringLiteral("alpha"), {4242, 123456789, "boot", atMs(1767225600123)}, RunRecord::State::Running, {}},
                   {QStringLiteral("beta"), {7, 8, "boot", atMs(9)}, RunRecord::State::Stopping, atMs(10)},
               },
               "version 2");
}

// The first release wrote "<pid> <ticks> <startedMs> <id> <program>" and no state.
TEST_F(RunRecordsTest, RecordsOfTheFirstReleaseStillLoad)
{
    // A percent sign and four hex digits stand for one character: %0020 is a blank and %0025 a
    // percent sign. In the third line two blanks in a row enclose an empty ID, which this format
    // allows. The program is not kept, and as the format has no boot ID, that field comes back
    // empty.
    write("4242 123456789 1767225600123 alpha /srv/game/bin/server\n"
          "17 99 1767225600000 two%0020words%0025 /opt/a%0020b/start.sh\r\n"
          "18 5 1767225600000  /bin/x\n");
    const auto running = RunRecord::State::Running;
    expectSame(records.load(),
               {
                   {QStringLiteral("alpha"), {4242, 123456789, {}, atMs(1767225600123)}, running, {}},
                   {QStringLiteral("two words%"), {17, 99, {}, atMs(1767225600000)}, running, {}},
                   {QString(), {18, 5, {}, atMs(1767225600000)}, running, {}},
               },
               "first release");
}

TEST_F(RunRecordsTest, ADamagedLineIsPassedOverAndTheRestLoad)
{
    const QByteArray good = "v3 stopping start 5 6 boot 7 8 good\n";
    // Several entries sit just outside a range: 2147483648 is one above the largest pid,
    // 18446744073709551616 is 2 to the power of 64, and 9223372036855 ms exceeds a nanosecond
    // clock. The binary entry gives its length of 6, since its leading NUL would otherwise end the
    // string at once.
    const struct {
        const char *name;
        QByteArray line;
    } cases[] = {
        {"empty", ""},
        {"blank", "   "},
        {"unknown version", "v4 running stay 5 6 boot 7 8 later"},
        {"version 3 without what follows", "v3 running 5 6 boot 7 8 x"},
        {"unknown word for what follows", "v3 stopping resume 5 6 boot 7 8 x"},
        {"a stop's word after a before-start command", "v3 preparing memory2 5 6 boot 7 8 x"},
        {"a before-start command's word after a stop", "v3 stopping restart 5 6 boot 7 8 x"},
        {"pid zero while preparing", "v3 preparing start 0 6 boot 7 8 x"},
        {"pid zero while running", "v3 running stay 0 6 boot 7 8 x"},
        {"version 2 with what follows", "v2 running stay 5 6 boot 7 8 x"},
        {"unknown state", "v2 sleeping 5 6 boot 7 8 x"},
        {"field missing", "v2 running 5 6 boot 7 x"},
        {"field too many", "v2 running 5 6 boot 7 8 x y"},
        {"two blanks between fields", "v2 running  5 6 boot 7 8 x"},
        {"empty id field", "v2 running 5 6 boot 7 8 "},
        {"pid zero", "v2 running 0 6 boot 7 8 x"},
        {"pid negative", "v2 running -5 6 boot 7 8 x"},
        {"pid too large", "v2 running 2147483648 6 boot 7 8 x"},
        {"pid not a number", "v2 running 5x 6 boot 7 8 x"},
        {"ticks negative", "v2 running 5 -6 boot 7 8 x"},
        {"ticks too large", "v2 running 5 18446744073709551616 boot 7 8 x"},
        {"started negative", "v2 running 5 6 boot -7 8 x"},
        {"started beyond what the clock holds", "v2 running 5 6 boot 9223372036855 8 x"},
        {"deadline far too large", "v2 running 5 6 boot 7 9223372036854775807 x"},
        {"percent at the end", "v2 running 5 6 boot 7 8 x%"},
        {"percent with three digits", "v2 running 5 6 boot 7 8 x%004"},
        {"percent without hex", "v2 running 5 6 boot 7 8 x%00g1"},
        {"percent in the boot", "v2 running 5 6 b%zz 7 8 x"},
        {"old format, four fields", "5 6 7 x"},
        {"old format, bad pid", "x 6 7 id /bin/x"},
        {"old format, bad id", "5 6 7 id%1 /bin/x"},
        {"binary", QByteArray("\0\xff\xfe v2", 6)},
    };
    for (const auto &c : cases) {
        // With a good line on either side, a loader that gave up at the damaged one would return
        // one record, and one that took it in would return three.
        write(good + c.line + '\n' + good);
        const QList<RunRecord> loaded = records.load();
        EXPECT_EQ(loaded.size(), 2) << c.name;
        for (const RunRecord &r : loaded)
            EXPECT_EQ(r.id, QStringLiteral("good")) << c.name;
    }
}

TEST_F(RunRecordsTest, NoFileHoldsNoRecords)
{
    EXPECT_TRUE(records.load().isEmpty());
    ASSERT_TRUE(records.save({}).ok());
    EXPECT_TRUE(records.load().isEmpty());
    // content() is empty for a missing file as well, so whether saving an empty list creates one
    // is left open.
    EXPECT_EQ(content(), QByteArray());
}

TEST_F(RunRecordsTest, AFailedSaveSaysWhereAndKeepsTheOldFile)
{
    const QList<RunRecord> kept = {{QStringLiteral("kept"), {5, 6, "b", atMs(7)}, RunRecord::State::Running, {}}};
    ASSERT_TRUE(records.save(kept).ok());
    // The folder is not created, so saving there has to fail, and the message must name the path.
    RunRecords elsewhere(dir.filePath(QStringLiteral("no-such-folder")));
    const wardix::Result<> failed = elsewhere.save(kept);
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.message().find("no-such-folder"), std::string::npos) << failed.message();
    expectSame(records.load(), kept, "untouched");
}

}  // namespace
