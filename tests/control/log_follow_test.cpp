// "wardix log --follow" through rotations of the log of a server that writes
// fast: the follower writes every line the log held, once and in order.
#include "support/headless_wardix.h"
#include "support/numbered_lines.h"

#include "supervision/output_logs.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using wardix::test::HeadlessWardix;

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LogFollowTest, AFollowerSeesEveryLineOnceThroughRotations)
{
    HeadlessWardix wardix;
    ASSERT_TRUE(wardix.start());
    ASSERT_EQ(wardix.run({"add", "fast", FAKE_SERVER_PATH, "--", "--write-rate", "2000000"}).exitCode, 0);
    QProcess follower;
    follower.setProcessEnvironment(wardix.environment());
    follower.start(WARDIX_PATH, {"--data-folder", wardix.dataFolder(), "log", "fast", "--follow"});
    ASSERT_TRUE(follower.waitForStarted());
    ASSERT_EQ(wardix.run({"start", "fast"}).exitCode, 0);

    // Rotated as the keeper rotates it, at a lower limit, so every half second;
    // what the log held is the copies and what is left in it at the end. The
    // keeper's rotations are ten seconds apart at least: one waits here until
    // the follower has come to the log of the last one.
    constexpr qint64 Limit = 1 << 20;
    const wardix::supervision::OutputLogs logs(wardix.dataFolder(), Limit);
    const QString log = logs.pathFor("fast");
    QByteArray held;
    QByteArray followed;
    QDeadlineTimer deadline(60000);
    for (int rotations = 0; rotations < 4 && !deadline.hasExpired();) {
        follower.waitForReadyRead(10);
        followed += follower.readAllStandardOutput();
        if (followed.size() <= held.size() || QFileInfo(log).size() <= Limit)
            continue;
        logs.keepBounded("fast");
        held += contentOf(log + ".1");
        ++rotations;
    }
    ASSERT_EQ(wardix.run({"stop", "fast"}).exitCode, 0);
    held += contentOf(log);
    while (followed.size() < held.size() && !deadline.hasExpired()) {
        follower.waitForReadyRead(100);
        followed += follower.readAllStandardOutput();
    }
    follower.kill();
    follower.waitForFinished();

    ASSERT_GT(held.size(), 4 * Limit);
    EXPECT_EQ(followed.size(), held.size());
    EXPECT_TRUE(followed == held) << "the follower did not write what the log held";
    const auto numbers = wardix::test::lineNumbers(followed.toStdString());
    ASSERT_TRUE(numbers) << "a line was cut";
    EXPECT_TRUE(std::is_sorted(numbers->begin(), numbers->end(), std::less_equal<>()))
        << "a line came twice or out of order";
}

}  // namespace
