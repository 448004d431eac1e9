// A server's own environment, set by wardix set and applied at its next start.
#include "support/fake_server_record.h"
#include "support/headless_wardix.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using wardix::test::environmentValue;
using wardix::test::HeadlessWardix;

// Gives each test its own keeper and a folder in which the fake servers record how they were
// started, so that a test can compare what was set with what the process received.
class ServerEnvironmentTest : public testing::Test {
protected:
    // Runs after a failed ASSERT too, so a test that stops halfway leaves no server running.
    void TearDown() override { wardix.run({QStringLiteral("stop"), QStringLiteral("--all")}); }

    // How the server of the given status was started.
    wardix::test::Record startedAs(const QJsonObject &server) const
    {
        // Looked up by process ID, so after a restart the caller must pass a fresh status to get
        // the new process's record.
        const std::optional<wardix::test::Record> record =
            wardix::test::readRecord(records.path().toStdString(), server["pid"].toInt());
        // ASSERT_TRUE can't be used in a function that returns a value. The empty record returned
        // instead lets the caller's comparisons go on.
        EXPECT_TRUE(record);
        return record.value_or(wardix::test::Record{});
    }

    // Declared before wardix and therefore destroyed after it: the folder outlasts the keeper that
    // was told of it.
    QTemporaryDir records;
    HeadlessWardix wardix;
};

TEST_F(ServerEnvironmentTest, EnvSetsAndTakesOutVariablesAtTheNextStartAndStatusNamesThemOnly)
{
    // These go into the keeper's own environment, which its servers inherit unless told otherwise.
    wardix.setEnvironmentValue("FAKE_SERVER_RECORD_DIR", records.path());
    wardix.setEnvironmentValue("KEEPER_KEPT", "kept");
    wardix.setEnvironmentValue("KEEPER_SECRET", "not for the server");
    ASSERT_TRUE(wardix.start());
    ASSERT_EQ(wardix.run({"add", "srv1", FAKE_SERVER_PATH}).exitCode, 0);
    // NAME=value sets, -NAME takes out and a bare NAME forgets the change. Further words belong to
    // the value: -Xms1G is joined to JAVA_OPTS with a space, not read as a removal. KEEPER_KEPT is
    // changed and then forgotten, so the server gets "kept" again.
    for (const QStringList &change : {QStringList{"GAME_MODE=survival"}, QStringList{"-KEEPER_SECRET"},
                                      QStringList{"JAVA_OPTS=-Xmx2G", "-Xms1G"}, QStringList{"KEEPER_KEPT=changed"},
                                      QStringList{"KEEPER_KEPT"}}) {
        const wardix::test::CommandRun set = wardix.run(QStringList{"set", "srv1", "env"} + change);
        EXPECT_EQ(set.exitCode, 0) << change.join(' ').toStdString() << ": " << set.err.toStdString();
    }
    ASSERT_EQ(wardix.run({"start", "srv1"}).exitCode, 0);

    QJsonObject server = wardix.status()["srv1"].toObject();
    wardix::test::Record record = startedAs(server);
    EXPECT_EQ(environmentValue(record, "GAME_MODE"), "survival");
    EXPECT_EQ(environmentValue(record, "JAVA_OPTS"), "-Xmx2G -Xms1G");
    EXPECT_EQ(environmentValue(record, "KEEPER_KEPT"), "kept") << "what was set for it was not forgotten";
    EXPECT_FALSE(environmentValue(record, "KEEPER_SECRET")) << "taken out, yet passed on";
    EXPECT_TRUE(environmentValue(record, "WARDIX_SERVER").value_or("").ends_with("srv1.log"));

    // Names only: a value may be a secret.
    EXPECT_EQ(server["env"].toArray(), QJsonArray({"GAME_MODE", "-KEEPER_SECRET", "JAVA_OPTS"}));
    const wardix::test::CommandRun json = wardix.run({"status", "--json"});
    EXPECT_FALSE(json.out.contains("survival") || json.out.contains("Xmx2G")) << json.out.toStdString();

    // The mark is Wardix's own, and a change waits for the next start.
    for (const char *mark : {"WARDIX_SERVER=elsewhere", "-WARDIX_SERVER"}) {
        const wardix::test::CommandRun refused = wardix.run({"set", "srv1", "env", mark});
        EXPECT_EQ(refused.exitCode, 2) << mark;
        EXPECT_TRUE(refused.err.contains("WARDIX_SERVER is how Wardix knows the server's processes")) << refused.err.toStdString();
    }
    EXPECT_EQ(wardix.run({"set", "srv1", "env", "BAD NAME=1"}).exitCode, 2);
    ASSERT_EQ(wardix.run({"set", "srv1", "env", "GAME_MODE=creative"}).exitCode, 0);
    // The running process still has the value it was started with, although the new one is already
    // stored.
    EXPECT_EQ(environmentValue(startedAs(wardix.status()["srv1"].toObject()), "GAME_MODE"), "survival");
    ASSERT_EQ(wardix.run({"restart", "srv1"}).exitCode, 0);
    server = wardix.status()["srv1"].toObject();
    record = startedAs(server);
    EXPECT_EQ(environmentValue(record, "GAME_MODE"), "creative");
    EXPECT_TRUE(environmentValue(record, "WARDIX_SERVER").value_or("").ends_with("srv1.log"));

    // Drops all changes at once, the removal of KEEPER_SECRET included.
    ASSERT_EQ(wardix.run({"set", "srv1", "env", "none"}).exitCode, 0);
    EXPECT_EQ(wardix.status()["srv1"].toObject()["env"].toArray(), QJsonArray());
}

}  // namespace
