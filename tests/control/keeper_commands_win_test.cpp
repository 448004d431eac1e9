// wardix.exe kept without a window and driven by commands, under Windows.
#include "support/fake_server_record.h"
#include "support/headless_wardix.h"

#include <QDir>
#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using wardix::test::HeadlessWardix;

// Drives the keeper with separate command runs and checks both ends: the exit codes and status the
// keeper gives, and the record that the fake server leaves in the folder named by
// FAKE_SERVER_RECORD_DIR. That variable has to be set before start(), since the server gets it by
// way of the keeper. A record is found by process ID, so the server must be started and its status
// read first.
TEST(KeeperCommandsWinTest, StatusAndStopReachTheKeeper)
{
    HeadlessWardix wardix;
    EXPECT_EQ(wardix.run({"status"}).exitCode, 3) << "answered with no keeper running";
    QTemporaryDir records;
    wardix.setEnvironmentValue("FAKE_SERVER_RECORD_DIR", QDir::toNativeSeparators(records.path()));
    ASSERT_TRUE(wardix.start());
    // Windows hands a program one command line, so each argument needs its own care: the space
    // would split the first, the quote in the second must be escaped, and the last one's backslash
    // could escape a closing quote.
    ASSERT_EQ(wardix.run({"add", "srv1", FAKE_SERVER_PATH, "--", "a b", "c\"d", "e\\"}).exitCode, 0);
    ASSERT_EQ(wardix.run({"start", "srv1"}).exitCode, 0);

    QJsonObject server = wardix.status()["srv1"].toObject();
    EXPECT_EQ(server["state"].toString(), "running");
    const int pid = server["pid"].toInt();
    ASSERT_GT(pid, 0);
    // The arguments arrive one by one, as given.
    const auto record = wardix::test::readRecord(records.path().toStdString(), pid);
    ASSERT_TRUE(record);
    const auto &args = record->args;
    // The program itself is args[0], so three arguments make four; "a b" split at its space would
    // make five.
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[1], "a b");
    EXPECT_EQ(args[2], "c\"d");
    EXPECT_EQ(args[3], "e\\");

    // The desktop's start at log-in is a value under Run in the user's registry.
    const QSettings run("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", QSettings::NativeFormat);
    ASSERT_EQ(wardix.run({"set", "--global", "login-start", "on"}).exitCode, 0);
    // It opens the data folder it was set from.
    const QString command = run.value("io.github.wardix.Wardix").toString();
    EXPECT_TRUE(command.contains("wardix.exe\" --data-folder ", Qt::CaseInsensitive)
                && command.contains(QDir::toNativeSeparators(wardix.dataFolder())))
        << command.toStdString();
    ASSERT_EQ(wardix.run({"set", "--global", "login-start", "off"}).exitCode, 0);
    // For the native format fileName() is the registry path, so this opens the same key anew.
    EXPECT_FALSE(QSettings(run.fileName(), QSettings::NativeFormat).contains("io.github.wardix.Wardix"));

    const wardix::test::CommandRun stopped = wardix.run({"stop", "srv1"});
    EXPECT_EQ(stopped.exitCode, 0) << stopped.err.toStdString();
    server = wardix.status()["srv1"].toObject();
    EXPECT_EQ(server["state"].toString(), "stopped");
    EXPECT_TRUE(server["pid"].isNull());
}

// A server's own environment reaches it through its environment block, names
// matched whatever their case; its job's processes are measured at the polls.
TEST(KeeperCommandsWinTest, EnvReachesTheServerAndItsJobIsMeasured)
{
    HeadlessWardix wardix;
    QTemporaryDir records;
    wardix.setEnvironmentValue("FAKE_SERVER_RECORD_DIR", QDir::toNativeSeparators(records.path()));
    // Set for the keeper itself, so its absence from the server's record shows that
    // "-keeper_secret" took it out despite the other case.
    wardix.setEnvironmentValue("KEEPER_SECRET", "not for the server");
    ASSERT_TRUE(wardix.start());
    ASSERT_EQ(wardix.run({"add", "srv1", FAKE_SERVER_PATH, "--", "--allocate", "64"}).exitCode, 0);
    // The second change replaces the first, as their names differ only in case. The last one's
    // value holds a space and backslashes, which must arrive unchanged.
    for (const char *change : {"GAME_MODE=survival", "game_mode=pvp", "-keeper_secret", "WORLD=C:\\worlds\\one two"})
        ASSERT_EQ(wardix.run({"set", "srv1", "env", change}).exitCode, 0) << change;
    // A refused change must leave the list as it was: the names expected from status below do not
    // include this one.
    EXPECT_EQ(wardix.run({"set", "srv1", "env", "wardix_server=x"}).exitCode, 2);
    ASSERT_EQ(wardix.run({"start", "srv1"}).exitCode, 0);

    QJsonObject server = wardix.status()["srv1"].toObject();
    const auto record = wardix::test::readRecord(records.path().toStdString(), server["pid"].toInt());
    ASSERT_TRUE(record);
    int gameModes = 0;
    // Counted by hand, because a lookup by name would not show a second entry spelled in another
    // case.
    for (const std::string &entry : record->environment)
        gameModes += QString::fromStdString(entry).startsWith("GAME_MODE=", Qt::CaseInsensitive) ? 1 : 0;
    EXPECT_EQ(gameModes, 1);
    EXPECT_EQ(wardix::test::environmentValue(*record, "game_mode"), "pvp");
    EXPECT_EQ(wardix::test::environmentValue(*record, "WORLD"), "C:\\worlds\\one two");
    EXPECT_FALSE(wardix::test::environmentValue(*record, "KEEPER_SECRET"));
    // Status gives the names without their values, spelled as they were last set.
    EXPECT_EQ(server["env"].toArray(), QJsonArray({"game_mode", "-keeper_secret", "WORLD"}));

    // The first poll comes 10 s after the start at the latest.
    ASSERT_TRUE(wardix::test::waitUntil([&] { return !wardix.status()["srv1"].toObject()["memoryBytes"].isNull(); },
                                        std::chrono::seconds(30), std::chrono::milliseconds(500)));
    server = wardix.status()["srv1"].toObject();
    // The 64 given to --allocate is the floor here, 67,108,864 bytes; the program's own memory
    // comes on top.
    EXPECT_GE(server["memoryBytes"].toDouble(), 64.0 * 1024 * 1024) << "the job's working sets";
    ASSERT_EQ(wardix.run({"stop", "srv1"}).exitCode, 0);
}

}  // namespace
