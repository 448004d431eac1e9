// Every file Wardix writes, written through planted links and onto a full disk:
// it never writes through a link, and a write that fails leaves the old bytes.
#include "catalogue/id_list_file.h"
#include "platform/login_start.h"
#include "supervision/restart_log.h"
#include "supervision/run_records.h"
#include "supervision/wanted_states.h"
#include "support/full_file_system.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

using wardix::Result;
using wardix::catalogue::IdListFile;
using wardix::supervision::RestartLog;
using wardix::supervision::RunRecord;
using wardix::supervision::RunRecords;
using wardix::supervision::WantedStates;

const wardix::platform::LoginStartEntry Entry{"io.github.wardix.Test", "Wardix", "test", "wardix"};

// One way a file gets written. The path in file is relative and may hold a subfolder, as the
// autostart entry does, and write takes the folder as an argument, so both tests below run the
// same table against folders of their own.
struct Writer {
    const char *name;
    QString file;  // in the folder
    std::function<Result<>(const QString &folder)> write;
};

// The lambdas build their objects anew from the folder given, so nothing is carried over from one
// test or folder to the next.
const Writer Writers[] = {
    {"the ID list, one added", QString::fromLatin1(IdListFile::FileName),
     [](const QString &folder) { return IdListFile(folder).append(QStringLiteral("bravo")); }},
    {"the ID list, one removed", QString::fromLatin1(IdListFile::FileName),
     [](const QString &folder) {
         // What stays is shorter than the old content, yet the full disk test expects this to fail
         // too: a rewrite needs new room before the old bytes may go.
         return IdListFile(folder).rewriteWithout({QStringLiteral("alpha"), QStringLiteral("bravo")},
                                                  QStringLiteral("alpha"));
     }},
    {"the run records", QString::fromLatin1(RunRecords::FileName),
     [](const QString &folder) {
         RunRecord record;
         record.id = QStringLiteral("alpha");
         record.process.pid = 4242;
         return RunRecords(folder).save({record});
     }},
    {"the wanted states", QString::fromLatin1(WantedStates::FileName),
     [](const QString &folder) { return WantedStates(folder).save({QStringLiteral("alpha"), QStringLiteral("bravo")}); }},
    {"the restart log", QString::fromLatin1(RestartLog::FileName),
     [](const QString &folder) {
         return RestartLog(folder, {}).append(QStringLiteral("alpha"), QDateTime(QDate(2026, 12, 17), QTime(6, 30)));
     }},
    {"the autostart entry", QStringLiteral("autostart/io.github.wardix.Test.desktop"),
     [](const QString &folder) {
         // The entry's folder follows XDG_CONFIG_HOME.
         qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder));
         const Result<> set = wardix::platform::setLoginStart(Entry, "/usr/bin/wardix", true);
         // The variable belongs to the whole process, so it is taken away before the next writer
         // runs. The result waits in set until that is done.
         qunsetenv("XDG_CONFIG_HOME");
         return set;
     }},
};

// Earlier content of a page but a few bytes: an append crosses into the next page.
QByteArray oldContent()
{
    // The first line is an ID that the removing writer can find. Filling stops 6 bytes short of
    // the page, and "bravo" with its CR LF needs 7.
    QByteArray content = QByteArrayLiteral("alpha\r\n");
    while (content.size() < wardix::test::FullFileSystem::PageBytes - 6)
        content += "x";
    return content;
}

// Makes the parent folder first, which the autostart path needs. A failed ASSERT leaves this
// helper but not the test that called it.
void put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The marker keeps a file that is gone apart from one that is empty. Opening follows links, so a
// planted link would read as its target.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(StateFilesTest, NothingIsWrittenThroughAPlantedLink)
{
    for (const Writer &writer : Writers) {
        SCOPED_TRACE(writer.name);
        QTemporaryDir folder;
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("own-file"));
        const QByteArray targetBytes = QByteArrayLiteral("a file of the user, not Wardix's\n");
        put(target, targetBytes);
        const QString planted = folder.filePath(writer.file);
        QDir().mkpath(QFileInfo(planted).path());
        // The target exists and has content, so a write through the link would show as changed
        // bytes.
        ASSERT_TRUE(QFile::link(target, planted));

        const Result<> written = writer.write(folder.path());

        EXPECT_EQ(bytesOf(target), targetBytes);
        // Refused and said, or the link itself replaced by the file.
        if (written.ok())
            EXPECT_FALSE(QFileInfo(planted).isSymLink());
        else
            EXPECT_NE(written.message().find("link"), std::string::npos) << written.message();
    }
}

class FullDiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!disk.why().empty())
            GTEST_SKIP() << disk.why();
    }

    // Declared before disk, which takes its path from here; members are destroyed in reverse, so
    // the disk goes before its folder.
    QTemporaryDir mountPoint;
    wardix::test::FullFileSystem disk{mountPoint.path()};
};

TEST_F(FullDiskTest, AWriteThatDoesNotFitFailsAndLeavesTheOldBytes)
{
    for (const Writer &writer : Writers) {
        SCOPED_TRACE(writer.name);
        const QString folder = mountPoint.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(writer.file);
        // The old bytes must be in place before the disk is filled, or this write would itself
        // find no room.
        put(path, oldContent());
        disk.fill();

        const Result<> written = writer.write(folder);

        EXPECT_FALSE(written.ok());
        // The system's own text for a full disk is looked for, so a failure of another kind does
        // not pass as this one.
        EXPECT_NE(written.message().find(std::strerror(ENOSPC)), std::string::npos) << written.message();
        EXPECT_EQ(bytesOf(path), oldContent());
        // No temporary file is left to take the room.
        EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
        // Gives the room back, as the next writer needs it for its folder and old content.
        disk.empty();
        QDir(folder).removeRecursively();
    }
}

}  // namespace
