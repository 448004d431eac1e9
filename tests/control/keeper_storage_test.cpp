// The real wardix program without a window, on a full disk and on a data
// folder others could tamper with: it refuses what it cannot do safely, says
// why, and never loses or writes through what is stored.
#include "support/full_file_system.h"
#include "support/headless_wardix.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sys/stat.h>

namespace {

using wardix::test::CommandRun;
using wardix::test::FullFileSystem;
using wardix::test::HeadlessWardix;
using wardix::test::shown;

const QString FakeServer = QStringLiteral(FAKE_SERVER_PATH);

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Another keeper on wardix's data folder and home, run to its end.
CommandRun runAnotherKeeper(const HeadlessWardix &wardix)
{
    QProcess keeper;
    keeper.setProcessEnvironment(wardix.environment());
    keeper.start(QStringLiteral(WARDIX_PATH), {"--headless", "--data-folder", wardix.dataFolder()});
    if (!keeper.waitForFinished(10000))
        return {};
    const QByteArray out = keeper.readAllStandardOutput();
    const QByteArray err = keeper.readAllStandardError();
    return {keeper.exitCode(), QString::fromUtf8(out), QString::fromUtf8(err), out, err};
}

// A keeper whose home (settings and data folder) is a small file system of its own.
class FullDiskTest : public testing::Test {
protected:
    void SetUp() override
    {
        disk.emplace(QFileInfo(wardix.dataFolder()).path());
        if (!disk->why().empty())
            GTEST_SKIP() << disk->why();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(wardix.settingsFile()).path()));
        ASSERT_TRUE(wardix.start());
        for (const QStringList &command : {QStringList{"add", "srv0", FakeServer}, QStringList{"add", "srv1", FakeServer},
                                           QStringList{"set", "srv1", "delay", "5"},
                                           QStringList{"set", "--global", "back-off", "on"}}) {
            const CommandRun got = wardix.run(command);
            ASSERT_EQ(got.exitCode, 0) << shown(got);
        }
    }
    void TearDown() override
    {
        wardix.kill();
        disk.reset();
    }

    HeadlessWardix wardix;
    std::optional<FullFileSystem> disk;
};

TEST_F(FullDiskTest, EveryWritingCommandIsRefusedWithTheReasonAndEveryFileKeepsItsBytes)
{
    struct Command {
        QStringList arguments;
        bool writesSettingsOnly;
    };
    const Command commands[] = {
        {{"add", "srv2", FakeServer}, false},        {{"update", "srv1", "/bin/true"}, true},
        {{"remove", "srv1"}, false},                 {{"set", "srv1", "delay", "9"}, true},
        {{"set", "srv1", "schedule", "04:00"}, true}, {{"set", "--global", "back-off", "off"}, true},
    };
    // None free; then one or two pages, where Qt's own save of the settings
    // file takes its lock files but not the file itself, and says it succeeded.
    for (const int freePages : {0, 1, 2}) {
        SCOPED_TRACE(freePages);
        disk->fill();
        for (int i = 0; i < freePages; ++i)
            disk->freeOnePage();
        const QMap<QString, QByteArray> before = disk->files();
        for (const Command &command : commands) {
            // A list rewrite with a page to spare succeeds whole, as it should.
            if (freePages > 0 && !command.writesSettingsOnly && command.arguments[0] == "remove")
                continue;
            SCOPED_TRACE(command.arguments.join(' ').toStdString());
            const CommandRun got = wardix.run(command.arguments);
            EXPECT_EQ(got.exitCode, 1) << shown(got);
            EXPECT_TRUE(got.err.contains("Cannot write")) << shown(got);
            EXPECT_EQ(disk->files(), before);
        }
        disk->empty();
    }

    // With room again, a change writes itself alone: nothing refused before comes with it.
    const CommandRun got = wardix.run({"set", "srv1", "delay", "13"});
    ASSERT_EQ(got.exitCode, 0) << shown(got);
    const QByteArray settings = bytesOf(wardix.settingsFile());
    EXPECT_TRUE(settings.contains("srv1_Delay=13")) << settings.toStdString();
    EXPECT_TRUE(settings.contains("BackOff=true")) << settings.toStdString();
    EXPECT_FALSE(settings.contains("srv2")) << settings.toStdString();
    EXPECT_FALSE(settings.contains("04:00")) << settings.toStdString();
    EXPECT_EQ(bytesOf(QDir(wardix.dataFolder()).filePath("IDVAL.DAT")), "srv0\r\nsrv1\r\n");
}

TEST(SharedDataFolderTest, AFolderOthersMayWriteToIsRefusedWithTheFix)
{
    for (const mode_t mode : {0775, 0777, 0722}) {
        SCOPED_TRACE(mode);
        HeadlessWardix wardix;
        ASSERT_TRUE(QDir().mkpath(wardix.dataFolder()));
        ASSERT_EQ(::chmod(QFile::encodeName(wardix.dataFolder()).constData(), mode), 0);
        const CommandRun refused = runAnotherKeeper(wardix);
        EXPECT_EQ(refused.exitCode, 1) << shown(refused);
        EXPECT_TRUE(refused.err.contains("chmod go-w " + wardix.dataFolder())) << shown(refused);
        EXPECT_EQ(refused.err.count('\n'), 1) << "one line: " << shown(refused);
        EXPECT_EQ(QDir(wardix.dataFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
            << "nothing is written there";
    }
    // Writable by its owner alone, it is taken.
    HeadlessWardix wardix;
    ASSERT_TRUE(QDir().mkpath(wardix.dataFolder()));
    ASSERT_EQ(::chmod(QFile::encodeName(wardix.dataFolder()).constData(), 0755), 0);
    EXPECT_TRUE(wardix.start());
}

TEST(SharedDataFolderTest, PlantedLinksAreNeitherReadNorWrittenThrough)
{
    HeadlessWardix wardix;
    ASSERT_TRUE(QDir().mkpath(wardix.dataFolder()));
    QTemporaryDir own;
    const QByteArray ownBytes = "a file of the user's own\n";
    QStringList targets;
    for (const char *name : {"IDVAL.DAT", "wanted.dat", "running.dat", "restart.log"}) {
        const QString target = own.filePath(QString::fromLatin1(name));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ownBytes);
        file.close();
        ASSERT_TRUE(QFile::link(target, QDir(wardix.dataFolder()).filePath(QString::fromLatin1(name))));
        targets << target;
    }

    ASSERT_TRUE(wardix.start());
    const CommandRun added = wardix.run({"add", "srv1", FakeServer});
    EXPECT_EQ(added.exitCode, 1) << shown(added);
    EXPECT_TRUE(added.err.contains("symbolic link")) << shown(added);
    wardix.run({"start", "--all"});
    wardix.run({"stop", "--all"});

    for (const QString &target : targets)
        EXPECT_EQ(bytesOf(target), ownBytes) << target.toStdString();
}

TEST(SharedDataFolderTest, ADeletedLockFileLetsNoSecondKeeperIn)
{
    HeadlessWardix first;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(QFile::remove(QDir(first.dataFolder()).filePath("wardix.lock")));

    const CommandRun second = runAnotherKeeper(first);
    EXPECT_EQ(second.exitCode, 1) << shown(second);
    EXPECT_TRUE(second.err.contains("already running on the data folder")) << shown(second);

    // The first keeps its channel, and answers.
    const CommandRun status = first.run({"status"});
    EXPECT_EQ(status.exitCode, 0) << shown(status);
    int exitCode = -1;
    ASSERT_TRUE(first.terminate(&exitCode));
    EXPECT_EQ(exitCode, 0);
}

// Another keeper's socket where a keeper's own was: it is neither taken over
// nor removed.
TEST(SharedDataFolderTest, AnotherKeepersSocketIsNeitherTakenOverNorRemoved)
{
    HeadlessWardix wardix;
    const QString socketPath = QDir(wardix.dataFolder()).filePath("control/wardix.socket");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(socketPath).path()));
    QLocalServer other;
    ASSERT_TRUE(other.listen(socketPath));
    const CommandRun refused = runAnotherKeeper(wardix);
    EXPECT_EQ(refused.exitCode, 1) << shown(refused);
    EXPECT_TRUE(refused.err.contains("another Wardix already takes commands")) << shown(refused);
    other.close();

    ASSERT_TRUE(wardix.start());
    ASSERT_TRUE(QFile::remove(socketPath));
    ASSERT_TRUE(other.listen(socketPath));
    int exitCode = -1;
    ASSERT_TRUE(wardix.terminate(&exitCode));
    EXPECT_TRUE(QFileInfo::exists(socketPath)) << "the keeper that ended removed a socket not its own";
}

}  // namespace
