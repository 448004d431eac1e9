// Following a log: where it begins, and nothing lost or repeated through a
// rotation as the keeper makes it.
#include "support/event_wait.h"

#include "supervision/log_follower.h"
#include "supervision/output_logs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using wardix::supervision::LogFollower;
using wardix::supervision::OutputLogs;

// Append mode creates a missing file and leaves what is there alone, so a test can go on writing
// to a log that is already being followed. An assertion that fails here ends only this helper, not
// the test that called it.
void append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Gathers the bytes of all reads into one text, so a byte shown twice shows up as surely as one
// left out.
struct Followed {
    explicit Followed(const QString &path, qint64 backlog = LogFollower::WholeLog) : follower(path, backlog)
    {
        // The lambda holds this object's address, so a Followed has to stay where it was made.
        QObject::connect(&follower, &LogFollower::output, [this](const QByteArray &bytes) { text += bytes; });
    }
    LogFollower follower;
    QByteArray text;
};

class LogFollowerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // append makes files but no folders, and nothing else in this fixture makes one, so the
        // tests rely on this call for the place their logs go.
        ASSERT_TRUE(logs.prepare("s").ok());
    }

    QTemporaryDir home;
    static constexpr qint64 Limit = 100;
    // Built from home and Limit, and log from this in turn, so the order of these members matters.
    const OutputLogs logs{home.path(), Limit};
    const QString log = logs.pathFor("s");
};

TEST_F(LogFollowerTest, BeginsAtTheLastLinesOfWhatTheLogHolds)
{
    struct Case {
        const char *name;
        QByteArray older;  // the log's part before its last rotation
        QByteArray log;
        qint64 backlog;
        QByteArray shown;
    };
    // The three lines take 4, 4 and 6 bytes, 14 in all. A backlog of 8 begins at byte 6, inside
    // "two", so the rest of that line is skipped; 10 begins at byte 4, just where "two" starts, so
    // it is kept. In the rotated case both parts make 11 bytes, and 8 back from the end lies in
    // "bb".
    const Case cases[] = {
        {"the whole log", "old\n", "one\ntwo\nthree\n", LogFollower::WholeLog, "one\ntwo\nthree\n"},
        {"from the first line that begins in the backlog", "", "one\ntwo\nthree\n", 8, "three\n"},
        {"a backlog that begins with a line's end", "", "one\ntwo\nthree\n", 7, "three\n"},
        {"a backlog that begins at a line's start", "", "one\ntwo\nthree\n", 10, "two\nthree\n"},
        {"a log smaller than the backlog", "", "one\ntwo\n", 100, "one\ntwo\n"},
        {"a log just rotated: the older part's last lines first", "a\nbb\ncc\n", "dd\n", 8, "cc\ndd\n"},
        {"one line longer than the backlog: its end", "", "0123456789\n", 4, "789\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // append adds to what it finds, so the files of the case before must go first.
        QFile::remove(log);
        QFile::remove(log + ".1");
        append(log + ".1", c.older);
        append(log, c.log);
        Followed followed(log, c.backlog);
        const wardix::Result<bool> there = followed.follower.readNew();
        ASSERT_TRUE(there.ok()) << there.message();
        EXPECT_TRUE(there.value());
        EXPECT_EQ(followed.text.toStdString(), c.shown.toStdString());
        // The second read must add just these bytes: comparing the whole text again fails if the
        // backlog is shown once more.
        append(log, "new\n");
        ASSERT_TRUE(followed.follower.readNew().ok());
        EXPECT_EQ(followed.text.toStdString(), QByteArray(c.shown + "new\n").toStdString()) << "what came next";
    }
}

TEST_F(LogFollowerTest, ARotationBetweenTwoReadsLosesNothing)
{
    // The last line is 10 bytes long, the same as the backlog, so following begins exactly there.
    append(log, "earlier\nlast seen\n");
    Followed followed(log, 10);
    followed.follower.follow();
    // The first read must be over before anything more is written, or the rotation would not fall
    // between two reads.
    ASSERT_TRUE(wardix::test::waitProcessingEvents([&] { return followed.text == "last seen\n"; }));
    // 28 bytes of text, 100 of x and a newline make 129, over the limit of 100, so the next
    // keepBounded has to rotate.
    const QByteArray beforeRotation = "written before the rotation " + QByteArray(Limit, 'x') + '\n';
    append(log, beforeRotation);
    logs.keepBounded("s");
    ASSERT_EQ(QFile(log).size(), 0) << "not rotated";
    append(log, "after\n");
    const QByteArray expected = QByteArray("last seen\n") + beforeRotation + "after\n";
    // Waits for at least the expected size, so repeated bytes end the wait too and are then caught
    // by the comparison.
    EXPECT_TRUE(wardix::test::waitProcessingEvents([&] { return followed.text.size() >= expected.size(); }));
    EXPECT_EQ(followed.text.toStdString(), expected.toStdString());
}

TEST_F(LogFollowerTest, SaysWhyALogCannotBeReadAndWaitsForOneNotThereYet)
{
    const QString later = logs.pathFor("later");
    Followed waiting(later);
    const wardix::Result<bool> missing = waiting.follower.readNew();
    ASSERT_TRUE(missing.ok()) << missing.message();
    // A log that is not there is no failure: the result is ok and holds false, and the same
    // follower picks the file up once it exists.
    EXPECT_FALSE(missing.value());
    append(later, "first\n");
    ASSERT_TRUE(waiting.follower.readNew().ok());
    EXPECT_EQ(waiting.text, "first\n");

    // A folder under the log's name cannot be opened as a file whoever runs the test, while
    // permission bits would not stop root.
    const QString folder = logs.pathFor("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    Followed unreadable(folder);
    const wardix::Result<bool> refused = unreadable.follower.readNew();
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("Cannot open the log"), std::string::npos) << refused.message();
}

}  // namespace
