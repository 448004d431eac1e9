/*
 * Starts a fake server through the launcher with its output going to log files, and checks on disk
 * what becomes of them. The fixture gives each test one folder for the logs and another that
 * planted links point into, and ends the processes it started. Tests lay out files, launch, call
 * keepBounded themselves where a running supervisor would, then compare contents, modes and links.
 * The order matters: what is planted must be there before the launch or poll that is to meet it,
 * and a log is compared once its writer has ended or gone quiet.
 */
#include "support/fake_server_record.h"
#include "support/numbered_lines.h"

#include "catalogue/server_settings.h"
#include "platform/process_services.h"
#include "supervision/console_pipes.h"
#include "supervision/launcher.h"
#include "supervision/output_logs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wardix::Result;
using wardix::platform::ProcessStatus;
using wardix::supervision::Launched;
using wardix::supervision::ConsolePipes;
using wardix::supervision::Launcher;
using wardix::supervision::OutputLogs;
using wardix::test::lineNumbers;
using wardix::test::waitUntil;

// Follows links, as opening a file does. A link to nothing therefore reads as "<missing>", the
// same as no file at all, and an empty file stays distinct from both.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Looks at the name itself and not at what a link points to. The mask keeps the set-id and sticky
// bits along with the permissions, so a stray one fails a comparison with 0600 or 0700; so does
// the 0 given when the name is missing.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Also false when nothing has that name, so the tests check the contents beside it.
bool isSymbolicLink(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

class OutputLogFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(data.isValid());
        ASSERT_TRUE(elsewhere.isValid());
    }

    // Runs before the members are destroyed, so no server is still writing when the temporary
    // folders are removed. Servers that have already ended are in the list as well.
    void TearDown() override
    {
        for (int pid : started) {
            processes->forceStop(pid);
            waitUntil([&] { return processes->query(pid).status == ProcessStatus::Ended; });
        }
    }

    // Starts the fake server under id, the way the supervisor does.
    Result<Launched> launch(const OutputLogs &logs, const QString &id, const QString &arguments)
    {
        const wardix::catalogue::ServerSettings settings;
        // EXPECT and not ASSERT, since ASSERT can only be used in a function that returns void.
        // The launcher then reads the program and arguments back from the same settings by id.
        EXPECT_TRUE(settings.saveProgramAndCommandLine(id, FAKE_SERVER_PATH, arguments).ok());
        const ConsolePipes consoles(data.path());
        const Result<Launched> launched = Launcher(settings, *processes, logs, consoles).launch(id);
        // A failed launch has no pid to stop later.
        if (launched.ok())
            started.push_back(launched.value().pid);
        return launched;
    }

    bool endsCleanly(int pid)
    {
        wardix::platform::ProcessState state;
        // The state is kept by the same query that saw the end, so the exit checked next belongs
        // to it. If the wait runs out the exit is not looked at, and a server killed by a signal
        // does not count as clean.
        return waitUntil([&] { return (state = processes->query(pid)).status == ProcessStatus::Ended; }) &&
               state.exit.kind == wardix::platform::ExitStatus::Kind::Exited && state.exit.code == 0;
    }

    QString logsFolder() const { return data.filePath("logs"); }
    QString outside(const QString &name) const { return elsewhere.filePath(name); }

    QTemporaryDir data;
    QTemporaryDir elsewhere;  // where planted links point
    std::unique_ptr<wardix::platform::ProcessServices> processes = wardix::platform::createProcessServices();
    std::vector<int> started;
};

// The supervisor calls keepBounded on every poll. Here a poll comes every
// 100 ms with a limit of 512 KiB, so the server writes a fifth of the limit
// between two, and a late poll still has room before twice the limit.
TEST_F(OutputLogFilesTest, ALogStaysBoundedWhileItsServerWritesAMegabyteASecond)
{
    constexpr qint64 limit = 512 * 1024;
    const OutputLogs logs(data.path(), limit);
    const Result<Launched> launched = launch(logs, "chatty", "--write-rate 1000000");
    ASSERT_TRUE(launched.ok()) << launched.message();
    EXPECT_TRUE(launched.value().logProblem.isEmpty()) << launched.value().logProblem.toStdString();
    const int pid = launched.value().pid;
    const QString log = logs.pathFor("chatty");
    const QString older = log + ".1";

    int rotations = 0;
    qint64 largest = 0;
    qint64 largestAfterPoll = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // At about a million bytes a second, 512 KiB fill in some 0.52 s, so five rotations take a few
    // seconds. The 30 s only bound the test when the machine is slow.
    while (rotations < 5 && std::chrono::steady_clock::now() < deadline) {
        QTest::qWait(100);
        // Measured right before and right after the call: the server only adds to the log, so a
        // smaller size afterwards means a rotation took place.
        const qint64 before = QFileInfo(log).size();
        logs.keepBounded("chatty");
        const qint64 after = QFileInfo(log).size();
        largest = std::max(largest, before);
        largestAfterPoll = std::max(largestAfterPoll, after);
        if (after < before)
            ++rotations;
    }
    ASSERT_EQ(rotations, 5) << "the server wrote too slowly to fill the log";
    EXPECT_LE(largest, 2 * limit);
    // What the server writes in the moment between the call and the look.
    EXPECT_LE(largestAfterPoll, limit + 64 * 1024);

    ASSERT_EQ(processes->query(pid).status, ProcessStatus::Running) << "rotating must not end the server";
    // Growth past this size shows that the running server's output still reaches the file under
    // the log's name after the rotations.
    const qint64 lastSeen = QFileInfo(log).size();
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(log).size() > lastSeen; })) << "later output lands in the log";
    // The server has to be gone before the two parts are read, or the log could grow or end in
    // half a line in between.
    processes->forceStop(pid);
    ASSERT_TRUE(waitUntil([&] { return processes->query(pid).status == ProcessStatus::Ended; }));

    const auto olderLines = lineNumbers(contents(older).toStdString());
    const auto newerLines = lineNumbers(contents(log).toStdString());
    ASSERT_TRUE(olderLines && newerLines) << "a line was cut";
    ASSERT_FALSE(olderLines->empty());
    ASSERT_FALSE(newerLines->empty());
    // Inside each part every number must follow the one before it; between the two parts only the
    // order is checked.
    for (std::size_t i = 1; i < olderLines->size(); ++i)
        ASSERT_EQ((*olderLines)[i], (*olderLines)[i - 1] + 1) << "the older part is whole";
    for (std::size_t i = 1; i < newerLines->size(); ++i)
        ASSERT_EQ((*newerLines)[i], (*newerLines)[i - 1] + 1) << "the log is whole since its last rotation";
    EXPECT_GT(newerLines->front(), olderLines->back()) << "the older part holds the older output";
    // The last of five rotations replaced the older part, so the line numbered 0 cannot be there
    // any more.
    EXPECT_GT(olderLines->front(), 0u) << "rotated more than once, so the first lines are gone";
}

// A log that cannot be used never keeps the server from starting: its output
// is discarded, the reason is given, and nothing outside the folder is written.
TEST_F(OutputLogFilesTest, AServerWhoseLogCannotBeUsedStartsWithItsOutputDiscarded)
{
    const QByteArray precious(100, 'p');
    // Each plant runs after the folders have been emptied, and problem is the exact text the
    // launch has to report.
    const struct {
        const char *name;
        std::function<void()> plant;
        QString problem;
    } cases[] = {
        {"log is a link to a file",
         [&] {
             // 100 bytes, well over the limit of 16 used below, so a rotation that followed the
             // link would have reason to change the target.
             write(outside("target"), precious);
             ASSERT_TRUE(QDir().mkpath(logsFolder()));
             ASSERT_TRUE(QFile::link(outside("target"), logsFolder() + "/srv.log"));
         },
         "cannot write logs/srv.log: it is a symbolic link"},
        {"log is a link to nothing yet",
         [&] {
             // With no target there, opening the log through the link would create one, which the
             // listing of the outside folder at the end would show.
             ASSERT_TRUE(QDir().mkpath(logsFolder()));
             ASSERT_TRUE(QFile::link(outside("target"), logsFolder() + "/srv.log"));
         },
         "cannot write logs/srv.log: it is a symbolic link"},
        {"folder is a link", [&] { ASSERT_TRUE(QFile::link(elsewhere.path(), logsFolder())); },
         "cannot make the logs folder: it is a symbolic link"},
        {"folder is a file", [&] { write(logsFolder(), "x"); }, "cannot make the logs folder: it is not a folder"},
        {"log is a hard link to a file",
         [&] {
             // A hard link is no link to lstat but a plain file; only its count of names tells
             // that the same bytes are reachable from elsewhere.
             write(outside("target"), precious);
             ASSERT_TRUE(QDir().mkpath(logsFolder()));
             ASSERT_EQ(::link(QFile::encodeName(outside("target")).constData(),
                              QFile::encodeName(logsFolder() + "/srv.log").constData()),
                       0);
         },
         "cannot write logs/srv.log: it has other names (hard links)"},
        {"log is a named pipe",
         [&] {
             // Opening a pipe for writing normally waits for a reader, and here there is none, so
             // a launch that simply opened the log could hang.
             ASSERT_TRUE(QDir().mkpath(logsFolder()));
             ASSERT_EQ(::mkfifo(QFile::encodeName(logsFolder() + "/srv.log").constData(), 0600), 0);
         },
         "cannot write logs/srv.log: it is not a plain file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a planted link itself and not what it points to, so the outside folder needs its
        // own removal, and has to be made again for the next plant.
        fs::remove_all(logsFolder().toStdString());
        fs::remove_all(elsewhere.path().toStdString());
        ASSERT_TRUE(QDir().mkpath(elsewhere.path()));
        c.plant();
        // Taken after planting, so it is either the precious bytes or "<missing>", and must be the
        // same after the launch and the poll.
        const QByteArray before = contents(outside("target"));

        const OutputLogs logs(data.path(), 16);
        const Result<Launched> launched = launch(logs, "srv", "--say hello --exit 0");
        ASSERT_TRUE(launched.ok()) << launched.message();
        EXPECT_EQ(launched.value().logProblem, c.problem);
        EXPECT_TRUE(endsCleanly(launched.value().pid)) << "the server ran";
        // The poll meets the same planted name as the launch did, and has to leave it alone too.
        logs.keepBounded("srv");

        EXPECT_EQ(contents(outside("target")), before);
        // QDir::System adds broken links, pipes and the like to the listing, so anything made out
        // there is seen, not only plain files.
        EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                  before == "<missing>" ? QStringList() : QStringList{"target"});
    }
}

// The older part is made anew at each rotation, at a start and on a poll
// alike: a link planted under its name is removed, never written through.
TEST_F(OutputLogFilesTest, ARotationNeverWritesThroughALinkPlantedAsTheOlderPart)
{
    const OutputLogs logs(data.path(), 1024);
    const QString log = logs.pathFor("srv");
    const QString older = log + ".1";
    const QByteArray precious = "precious\n";
    write(outside("target"), precious);
    // Removes the name alone and not the link's target, so this works on a real older part, on a
    // planted link and on nothing.
    const auto plantOlder = [&] {
        QFile::remove(older);
        ASSERT_TRUE(QFile::link(outside("target"), older));
    };

    ASSERT_TRUE(QDir().mkpath(logsFolder()));
    // 2000 bytes against a limit of 1024, so the launch itself has to rotate, with the link
    // already in place.
    const QByteArray first(2000, 'a');
    write(log, first);
    plantOlder();
    const Result<Launched> launched = launch(logs, "srv", "--say started --sleep 600");
    ASSERT_TRUE(launched.ok()) << launched.message();
    EXPECT_TRUE(launched.value().logProblem.isEmpty());
    // contents would read through a link and could match all the same, so the kind of file is
    // checked on its own.
    EXPECT_FALSE(isSymbolicLink(older));
    EXPECT_EQ(contents(older), first);
    // Both lines must have arrived before more is appended, or they could land after the second
    // block and spoil the comparison of the older part.
    ASSERT_TRUE(waitUntil([&] { return contents(log) == "started\nstarted\n"; })) << contents(log).toStdString();

    plantOlder();
    const QByteArray second(2000, 'b');
    write(log, second);
    logs.keepBounded("srv");
    EXPECT_FALSE(isSymbolicLink(older));
    // 16 bytes from the server and 2000 from the test make 2016, again over 1024, and the whole
    // log moves to the older part.
    EXPECT_EQ(contents(older), "started\nstarted\n" + second);
    EXPECT_EQ(modeOf(older), 0600u);
    EXPECT_EQ(contents(log), "");
    EXPECT_EQ(contents(outside("target")), precious);
    EXPECT_EQ(processes->query(launched.value().pid).status, ProcessStatus::Running);
}

// Owner-only whatever the umask, and also when an earlier version left the
// folder and the log open to others.
TEST_F(OutputLogFilesTest, TheFolderAndTheLogsAreTheOwnersAlone)
{
    const struct {
        const char *name;
        mode_t umask;
        mode_t leftFolder;  // 0: no folder yet
        mode_t leftLog;
    } cases[] = {
        {"fresh, umask 0", 0, 0, 0},
        {"fresh, umask 022", 022, 0, 0},
        {"left open by an earlier version, umask 0", 0, 0755, 0644},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(logsFolder().toStdString());
        const OutputLogs logs(data.path(), 16);
        // The umask belongs to the whole process and passes to the server it starts. It is put
        // back before the launch is checked, so a failed launch does not carry it into later
        // tests.
        const mode_t saved = ::umask(c.umask);
        if (c.leftFolder != 0) {
            // mkdir's mode is cut down by the umask, which is 0 in this case, so the folder really
            // is 0755; the log's mode is set by chmod, which ignores the umask.
            ASSERT_EQ(::mkdir(QFile::encodeName(logsFolder()).constData(), c.leftFolder), 0);
            // 100 bytes exceed the limit of 16, so the launch rotates them away. That is why the
            // log afterwards holds only the server's own 12 bytes, and why there is an older part
            // to check.
            write(logs.pathFor("srv"), QByteArray(100, 'x'));
            ASSERT_EQ(::chmod(QFile::encodeName(logs.pathFor("srv")).constData(), c.leftLog), 0);
        }
        const Result<Launched> launched = launch(logs, "srv", "--say hello --exit 0");
        ::umask(saved);
        ASSERT_TRUE(launched.ok()) << launched.message();
        EXPECT_TRUE(launched.value().logProblem.isEmpty()) << launched.value().logProblem.toStdString();
        EXPECT_TRUE(endsCleanly(launched.value().pid));
        EXPECT_EQ(contents(logs.pathFor("srv")), "hello\nhello\n");
        EXPECT_EQ(modeOf(logsFolder()), 0700u);
        EXPECT_EQ(modeOf(logs.pathFor("srv")), 0600u);
        if (c.leftFolder != 0) {
            EXPECT_EQ(modeOf(logs.pathFor("srv") + ".1"), 0600u) << "the older part, rotated at the start";
        }
    }
}

}  // namespace
