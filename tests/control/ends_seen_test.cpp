// The real keeper sees a server's end the moment it comes, though its poll
// stays at 10 s: through a pidfd on Linux, through the process handle on
// Windows.
#include "support/fake_server_record.h"
#include "support/headless_wardix.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#endif

namespace {

using namespace std::chrono_literals;
using wardix::test::HeadlessWardix;
using TestClock = std::chrono::steady_clock;

// Ends pid at once, giving it no say: SIGKILL, or TerminateProcess.
void killProcess(int pid)
{
#ifdef Q_OS_WIN
    if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
#else
    ::kill(pid, SIGKILL);
#endif
}

class EndsSeenTest : public testing::Test {
protected:
    int pidOfServer() const { return wardix.status()["srv1"].toObject()["pid"].toInt(); }

    bool told(const QString &journal, const char *line) const
    {
        QFile file(journal);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(line);
    }

    // Kills the server's process; how long, by the test's clock, until the
    // keeper tells its end in journal (its standard error).
    TestClock::duration endToldAfterKill(const QString &journal) const
    {
        const int pid = pidOfServer();
        const auto killed = TestClock::now();
        killProcess(pid);
        if (!wardix::test::waitUntil([&] { return told(journal, "Server \"srv1\" ended: "); }, 5s, 5ms))
            return TestClock::duration::max();
        return TestClock::now() - killed;
    }

    HeadlessWardix wardix;
    QTemporaryDir folder;
};

TEST_F(EndsSeenTest, AnEndIsSeenAtOnceAlsoOfAServerAKilledKeeperLeftRunning)
{
    const QString firstJournal = folder.filePath("first.txt");
    wardix.setErrorFile(firstJournal);
    ASSERT_TRUE(wardix.start());
    ASSERT_EQ(wardix.run({"add", "srv1", FAKE_SERVER_PATH}).exitCode, 0);
    ASSERT_EQ(wardix.run({"set", "srv1", "delay", "1"}).exitCode, 0);
    ASSERT_EQ(wardix.run({"start", "srv1"}).exitCode, 0);
    EXPECT_LT(endToldAfterKill(firstJournal), 1s) << "started by this keeper";
    ASSERT_TRUE(wardix::test::waitUntil([&] { return told(firstJournal, "Server \"srv1\" restarted as process"); }));
    const int restarted = pidOfServer();

    // The next keeper takes the server back by its record.
    wardix.kill();
    const QString secondJournal = folder.filePath("second.txt");
    wardix.setErrorFile(secondJournal);
    ASSERT_TRUE(wardix.start());
    ASSERT_EQ(pidOfServer(), restarted) << "not adopted";
    // Long enough for the restart to wait while the test looks.
    ASSERT_EQ(wardix.run({"set", "srv1", "delay", "60"}).exitCode, 0);
    EXPECT_LT(endToldAfterKill(secondJournal), 1s) << "adopted from the killed keeper";
    const QJsonObject server = wardix.status()["srv1"].toObject();
    EXPECT_EQ(server["state"].toString(), "restart-pending");
    EXPECT_EQ(server["restarts"].toInt(), 1) << "the adopted end was not counted";
    EXPECT_EQ(wardix.run({"stop", "srv1"}).exitCode, 0);
}

}  // namespace
