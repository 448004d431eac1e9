// The real wardix program kept without a window and driven only by commands.
#include "support/fake_server_record.h"
#include "support/headless_wardix.h"
#include "support/process_probe.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <csignal>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

using wardix::test::CommandRun;
using wardix::test::HeadlessWardix;
using wardix::test::shown;
using namespace std::chrono_literals;

// Tests Wardix's command line from outside. A test starts a keeper on a data folder of its own,
// sends it commands as separate runs of the program, and then compares exit codes, printed
// sentences, the JSON status and the files the keeper wrote. Steps within a test build on each
// other: servers are added before they are started, and a later check often relies on a setting
// stored many lines earlier. The expected exit codes follow one scheme: 0 for done, 1 for a
// well-formed command that could not be carried out, 2 for a malformed one, 3 when no keeper runs.
const QString FakeServer = QStringLiteral(FAKE_SERVER_PATH);

// Gives 0 both for a server without a process, whose pid is null in the status, and for an ID the
// status does not hold, because Qt turns either into the default integer.
int pidOf(const QJsonObject &status, const char *id)
{
    return status[QLatin1String(id)][QStringLiteral("pid")].toInt();
}

// An ID missing from the status gives an empty string, so a comparison with an expected state
// fails with a readable message instead of crashing.
QString stateOf(const QJsonObject &status, const char *id)
{
    return status[QLatin1String(id)][QStringLiteral("state")].toString();
}

// Opens the settings file anew on each call, since another process, the keeper, writes it. Keys
// join the ID and the setting, so srv2_Delay is looked up as Variables/srv2_Delay. A missing key
// reads as an empty string.
QString storedValue(const HeadlessWardix &wardix, const QString &key)
{
    return QSettings(wardix.settingsFile(), QSettings::IniFormat).value(QStringLiteral("Variables/") + key).toString();
}

// Reads the bytes as they are, without text mode, so that the tests can check the line ends and
// IDs that are not UTF-8. A file that cannot be opened looks the same as an empty list.
QByteArray idList(const HeadlessWardix &wardix)
{
    QFile list(wardix.dataFolder() + "/IDVAL.DAT");
    return list.open(QIODevice::ReadOnly) ? list.readAll() : QByteArray();
}

// GoogleTest builds a new fixture for each test, so no servers or settings carry over from one
// test to the next.
class KeeperCommandsTest : public testing::Test {
protected:
    // Servers outlive their keeper, so they are stopped while the keeper can still be asked,
    // before the members are destroyed. This runs after a failed ASSERT too. The result is
    // ignored: a test may have left no keeper to answer.
    void TearDown() override { wardix.run({QStringLiteral("stop"), QStringLiteral("--all")}); }

    CommandRun run(const QStringList &arguments) const { return wardix.run(arguments); }

    HeadlessWardix wardix;
};

// Pairs each answer with the value that reached the settings file, then sends a series of refused
// commands and checks that the earlier values are still there.
TEST_F(KeeperCommandsTest, TheCatalogueIsEditedWithTheWindowsRulesAndSentences)
{
    ASSERT_TRUE(wardix.start());
    // The argument with both a space and an apostrophe tests the quoting: the apostrophe closes
    // the quoted part, is written escaped, and a new quoted part opens.
    CommandRun got = run({"add", "srv1", FakeServer, "--", "--say", "it's up", ""});
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    EXPECT_EQ(got.out, "New entry added!\n");
    // The arguments come back one by one when the server starts: the line holds them quoted.
    EXPECT_EQ(storedValue(wardix, "srv1_CommandLine"), R"(--say 'it'\''s up' '')");

    got = run({"add", "srv1", "/bin/true"});
    EXPECT_EQ(got.exitCode, 1) << shown(got);
    EXPECT_TRUE(got.err.contains("registered already")) << shown(got);

    // A program that does not exist is a warning, not a refusal: the entry is added and the exit
    // code is 0. With --command-line the text is stored exactly as given, double quotes included,
    // unlike arguments given one by one after "--".
    got = run({"add", "srv2", "missing-program", "--command-line", "-port 1 \"a b\""});
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    EXPECT_TRUE(got.out.contains("does not exist, so this server cannot start")) << shown(got);
    EXPECT_EQ(storedValue(wardix, "srv2_CommandLine"), "-port 1 \"a b\"");

    got = run({"update", "srv2", FakeServer});
    EXPECT_EQ(got.out, "Entry updated!\n") << shown(got);
    EXPECT_EQ(storedValue(wardix, "srv2_Program"), FakeServer);
    got = run({"update", "nope", FakeServer});
    EXPECT_EQ(got.exitCode, 1);
    EXPECT_TRUE(got.err.contains("No server has the ID \"nope\"")) << shown(got);

    EXPECT_EQ(run({"set", "srv2", "delay", "45"}).exitCode, 0);
    EXPECT_EQ(run({"set", "srv2", "server-system", "9x"}).exitCode, 0);
    EXPECT_EQ(storedValue(wardix, "srv2_Delay"), "45");
    EXPECT_EQ(storedValue(wardix, "srv2_ServerType"), "1");
    EXPECT_EQ(run({"set", "srv2", "probe", "udp :27015 FFFF"}).exitCode, 0);
    EXPECT_EQ(run({"set", "srv2", "probe-every", "10"}).exitCode, 0);
    EXPECT_EQ(storedValue(wardix, "srv2_Probe"), "udp 127.0.0.1:27015 ffff");
    EXPECT_EQ(storedValue(wardix, "srv2_ProbeEvery"), "10");
    // A value of several words comes whole.
    EXPECT_EQ(run({"set", "srv2", "warn", "5,1", "say", "Restart in {minutes} min"}).exitCode, 0);
    // The words after the setting's name are joined again, and the space after the semicolon is
    // dropped: "console", "save-all;" and "stop" are stored as "console save-all;stop".
    EXPECT_EQ(run({"set", "srv2", "stop", "console", "save-all;", "stop"}).exitCode, 0);
    EXPECT_EQ(storedValue(wardix, "srv2_Warn"), "5,1 say Restart in {minutes} min");
    EXPECT_EQ(storedValue(wardix, "srv2_Stop"), "console save-all;stop");

    // A command that must fail, the exit code it must give and a piece of the sentence it must
    // write to standard error.
    struct Refusal {
        QStringList arguments;
        int exitCode;
        const char *says;
    };
    // Rows with exit code 2 have a wrong form, name or value. Those with 1 are well formed but
    // name an unknown server; their values are valid, so that the ID is the one thing left to
    // refuse.
    const Refusal refusals[] = {
        {{"set", "srv2", "delay", "0"}, 2, "whole number of seconds from 1 to 86400"},
        {{"set", "srv2", "server-system", "xp"}, 2, "\"nt\" or \"9x\""},
        {{"set", "srv2", "colour", "red"}, 2, "no setting \"colour\""},
        {{"set", "srv2", "probe", "icmp 127.0.0.1:1"}, 2, "is no probe"},
        {{"set", "srv2", "probe-timeout", "0"}, 2, "probe-timeout is a whole number from 1 to 86400"},
        {{"set", "srv2", "stop-grace", "0"}, 2, "stop grace is a whole number of seconds from 1 to 3600"},
        {{"set", "srv2", "console", "rcon", "nowhere"}, 2, "\"rcon HOST:PORT\" with a port"},
        {{"set", "srv2", "warn"}, 2, "set takes a server ID, a setting"},
        {{"set", "nope", "stop", "signal", "INT"}, 1, "No server has the ID \"nope\""},
        {{"set", "nope", "delay", "5"}, 1, "No server has the ID \"nope\""},
        {{"set", "nope", "probe", "tcp :80"}, 1, "No server has the ID \"nope\""},
        {{"remove", "nope"}, 1, "No server has the ID \"nope\""},
        {{"start"}, 2, "start takes server IDs or --all"},
        {{"stop", "srv1", "--all"}, 2, "stop takes server IDs or --all"},
        {{"status", "--yaml"}, 2, "status has no option --yaml"},
        {{"add", "srv3"}, 2, "add needs an ID and a program"},
        {{"log"}, 2, "log takes one server ID"},
        {{"frobnicate"}, 2, "Unexpected argument 'frobnicate'"},
    };
    // A refusal goes to standard error alone, so a script that reads standard output does not take
    // it for a result.
    for (const Refusal &r : refusals) {
        got = run(r.arguments);
        EXPECT_EQ(got.exitCode, r.exitCode) << r.arguments.join(' ').toStdString() << ": " << shown(got);
        EXPECT_TRUE(got.err.contains(QLatin1String(r.says))) << shown(got);
        EXPECT_TRUE(got.out.isEmpty()) << shown(got);
    }
    EXPECT_EQ(storedValue(wardix, "srv2_Delay"), "45") << "a refused setting was written";
    EXPECT_EQ(storedValue(wardix, "srv2_Probe"), "udp 127.0.0.1:27015 ffff") << "a refused probe was written";

    got = run({"remove", "srv2"});
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    // The refused second add of srv1 left no duplicate behind, so a single ID remains after the
    // removal, followed by CR LF in the list file.
    EXPECT_EQ(wardix.status().keys(), QStringList{"srv1"});
    EXPECT_EQ(idList(wardix), "srv1\r\n");
}

// Uses three kinds of server: one that simply runs, one that ignores SIGTERM and one that exits
// with code 3 as soon as it can. The process IDs noted after the first start are compared later,
// to tell a kept process from a new one.
TEST_F(KeeperCommandsTest, ServersAreStartedStoppedAndRestartedOnCommand)
{
    ASSERT_TRUE(wardix.start());
    ASSERT_EQ(run({"add", "up", FakeServer, "--", "--say", "up"}).exitCode, 0);
    ASSERT_EQ(run({"add", "stubborn", FakeServer, "--", "--ignore-term"}).exitCode, 0);
    ASSERT_EQ(run({"add", "crashes", FakeServer, "--", "--exit", "3"}).exitCode, 0);
    ASSERT_EQ(run({"set", "crashes", "delay", "1"}).exitCode, 0);

    // One unknown ID refuses the whole command: the valid "up" beside it must stay idle, so the
    // IDs have to be checked before anything is started.
    CommandRun got = run({"start", "nope", "up"});
    EXPECT_EQ(got.exitCode, 1);
    EXPECT_EQ(stateOf(wardix.status(), "up"), "idle") << "a refused command did part of its work";

    got = run({"start", "--all"});
    ASSERT_EQ(got.exitCode, 0) << shown(got);
    QJsonObject status = wardix.status();
    const int up = pidOf(status, "up");
    const int stubborn = pidOf(status, "stubborn");
    EXPECT_EQ(stateOf(status, "up"), "running");
    EXPECT_TRUE(wardix::test::runningNotZombie(up));
    EXPECT_TRUE(wardix::test::runningNotZombie(stubborn));

    // Starting a running server is not an error. The answer names the process that runs already,
    // and the status must still show the same one.
    got = run({"start", "up"});
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_EQ(got.out, QStringLiteral("Server \"up\" runs already as process %1.\n").arg(up));
    EXPECT_EQ(pidOf(wardix.status(), "up"), up);

    // The server writes its output as a process of its own, so it gets a moment before its log is
    // read.
    std::this_thread::sleep_for(200ms);
    got = run({"log", "up"});
    EXPECT_EQ(got.out, "up\nup\n") << shown(got);

    // Ignores SIGTERM: ended by force after the grace period, then started anew.
    got = run({"restart", "stubborn"});
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    status = wardix.status();
    EXPECT_EQ(stateOf(status, "stubborn"), "running");
    EXPECT_NE(pidOf(status, "stubborn"), stubborn);
    EXPECT_FALSE(wardix::test::runningNotZombie(stubborn));
    EXPECT_EQ(status["stubborn"].toObject()["restarts"].toInt(), 0) << "a restart on command counts as a crash";

    // The crashing one's end is seen at once, and its own one-second delay restarts it.
    const QString restartLogPath = wardix.dataFolder() + "/restart.log";
    // The restart log appears with the first restart after a crash. The restart on command came
    // earlier, so if that had been logged by mistake, the check for "stubborn" further down would
    // find it.
    EXPECT_TRUE(wardix::test::waitUntil([&] { return QFileInfo::exists(restartLogPath); }, 30s, 100ms));
    const QJsonObject crashes = wardix.status()["crashes"].toObject();
    // At least 1 rather than exactly 1: the server exits again after each restart, so the count
    // may have grown by the time the status is read.
    EXPECT_GE(crashes["restarts"].toInt(), 1) << QJsonDocument(crashes).toJson().toStdString();
    EXPECT_EQ(crashes["lastEnd"].toObject()["status"].toString(), "exit 3");

    // The crashing server may be between two runs at this moment, waiting for its delay. It must
    // end as "stopped" all the same, with no process.
    got = run({"stop", "--all"});
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    status = wardix.status();
    for (const char *id : {"up", "stubborn", "crashes"}) {
        EXPECT_EQ(stateOf(status, id), "stopped") << id;
        EXPECT_TRUE(status[QLatin1String(id)].toObject()["pid"].isNull()) << id;
    }
    EXPECT_FALSE(wardix::test::runningNotZombie(up));

    QFile restartLog(restartLogPath);
    ASSERT_TRUE(restartLog.open(QIODevice::ReadOnly));
    const QByteArray logged = restartLog.readAll();
    EXPECT_FALSE(logged.contains("stubborn")) << "a restart on command was logged as a crash restart";
    EXPECT_TRUE(logged.contains("Program with ID crashes"));

    got = run({"status"});
    EXPECT_TRUE(got.out.startsWith("ID ")) << shown(got);
    // Four line ends: the heading and one line for each of the three servers.
    EXPECT_EQ(got.out.count('\n'), 4);
}

TEST_F(KeeperCommandsTest, WithoutAKeeperACommandSaysSoForItsDataFolder)
{
    // No keeper is started in this test, so the command itself has to notice that none answers and
    // name the data folder it looked for.
    const CommandRun got = run({"status"});
    EXPECT_EQ(got.exitCode, 3);
    EXPECT_EQ(got.err, QStringLiteral("No Wardix runs on the data folder %1.\n").arg(wardix.dataFolder()));
}

TEST_F(KeeperCommandsTest, AKeeperOutlivesSighupAndEndsOnSigtermLeavingItsServersForTheNextToAdopt)
{
    ASSERT_TRUE(wardix.start());
    ASSERT_EQ(run({"add", "srv1", FakeServer}).exitCode, 0);
    ASSERT_EQ(run({"start", "srv1"}).exitCode, 0);
    const int pid = pidOf(wardix.status(), "srv1");

    // The terminal it was started from closes: it keeps the servers on.
    ::kill(pid_t(wardix.process().processId()), SIGHUP);
    // waitForFinished gives false when the 300 ms pass and the process still runs, which is what
    // is wanted here. The status command after it shows that the keeper also still answers.
    EXPECT_FALSE(wardix.process().waitForFinished(300)) << "a SIGHUP ended the keeper";
    EXPECT_EQ(run({"status"}).exitCode, 0);

    // Starts at -1, which no normal exit gives, so an exit code that was not filled in cannot pass
    // for the expected 0.
    int exitCode = -1;
    ASSERT_TRUE(wardix.terminate(&exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(wardix::test::runningNotZombie(pid));
    EXPECT_EQ(run({"status"}).exitCode, 3);

    ASSERT_TRUE(wardix.start());
    const QJsonObject status = wardix.status();
    EXPECT_EQ(stateOf(status, "srv1"), "running");
    // The same process ID as before shows that the new keeper took over the running server instead
    // of starting a second one.
    EXPECT_EQ(pidOf(status, "srv1"), pid);
    // A second keeper on the same folder is refused, naming the first.
    const CommandRun refused = wardix.run({"--headless"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("(process %1 on").arg(wardix.process().processId()))
                && refused.err.contains("keeps the servers without a window: see them with \"wardix status\""))
        << shown(refused);
}

// This test's own process, as a run record names it: "<pid> <start ticks>".
QByteArray ownProcessFields()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // The program's name stands in parentheses and may itself hold spaces or a ")", so the line is
    // split only after the last one. The first field left is then number 3 of the line, which puts
    // field 22 at index 22 - 3 = 19.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return QByteArray::number(getpid()) + ' ' + fields.value(19);  // starttime, field 22 of stat
}

// Starts a keeper twice after the simulated reboot, first without the option and then with it, so
// that the option is what makes the difference.
TEST_F(KeeperCommandsTest, WantedServersComeBackAfterARebootOnlyWithTheOption)
{
    ASSERT_TRUE(wardix.start());
    ASSERT_EQ(run({"add", "srv1", FakeServer}).exitCode, 0);
    ASSERT_EQ(run({"add", "srv2", FakeServer}).exitCode, 0);
    ASSERT_EQ(run({"start", "--all"}).exitCode, 0);
    ASSERT_EQ(run({"stop", "srv2"}).exitCode, 0);
    QJsonObject status = wardix.status();
    EXPECT_EQ(status["srv1"].toObject()["wanted"].toString(), "running");
    EXPECT_EQ(status["srv2"].toObject()["wanted"].toString(), "stopped");
    const int before = pidOf(status, "srv1");

    // The reboot: the keeper and its server are gone, and the record of the
    // server names a live process (this test's) of another boot.
    ASSERT_TRUE(wardix.terminate());
    ::kill(before, SIGKILL);
    const QString records = wardix.dataFolder() + "/running.dat";
    {
        // Opening for writing alone empties the file, so the line written here is the only record
        // the next keeper finds.
        QFile file(records);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The process ID and start time match a process that is alive, so the boot named in the
        // record is what has to keep the keeper from adopting it.
        file.write("v2 running " + ownProcessFields() + " another-boot 1765000000000 0 srv1\n");
    }
    ASSERT_TRUE(wardix.start());
    status = wardix.status();
    EXPECT_EQ(stateOf(status, "srv1"), "idle") << "started without the option, or adopted from another boot";
    // The wish outlasts the reboot even though nothing was started. The option relies on it at the
    // next start.
    EXPECT_EQ(status["srv1"].toObject()["wanted"].toString(), "running");

    ASSERT_EQ(run({"set", "--global", "start-wanted", "on"}).exitCode, 0);
    // Both refused commands, one with an unknown value and one with an unknown name, come after
    // the option was switched on and must leave it on, as the next start shows.
    EXPECT_EQ(run({"set", "--global", "start-wanted", "maybe"}).exitCode, 2);
    EXPECT_EQ(run({"set", "--global", "coffee", "on"}).exitCode, 2);
    ASSERT_TRUE(wardix.terminate());
    ASSERT_TRUE(wardix.start());
    status = wardix.status();
    EXPECT_EQ(stateOf(status, "srv1"), "running");
    // Still not this test's own process, which the forged record named: the server was started
    // afresh.
    EXPECT_NE(pidOf(status, "srv1"), getpid());
    EXPECT_TRUE(wardix::test::runningNotZombie(pidOf(status, "srv1")));
    EXPECT_EQ(stateOf(status, "srv2"), "idle") << "a server stopped by the operator was started";
}

// The desktop starts the real program at log-in: an entry its validator takes,
// gone again when the option is switched off.
TEST_F(KeeperCommandsTest, LoginStartWritesAndRemovesTheAutostartEntry)
{
    ASSERT_TRUE(wardix.start());
    // The autostart folder lies beside the folder of the settings file, so the entry is written
    // within the test's own configuration and not in that of the user running it.
    const QString entry = QFileInfo(wardix.settingsFile()).dir().filePath("../autostart/io.github.wardix.Wardix.desktop");
    ASSERT_EQ(run({"set", "--global", "login-start", "on"}).exitCode, 0);
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << entry.toStdString();
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // Links in the path are resolved first, because the entry is expected to name the real program
    // file.
    const QString program = QFileInfo(QStringLiteral(WARDIX_PATH)).canonicalFilePath();
    EXPECT_TRUE(lines.contains("Exec=\"" + program + "\" \"--data-folder\" \"" + wardix.dataFolder() + "\""))
        << lines.join('\n').toStdString();
    QProcess validator;
    validator.start("desktop-file-validate", {entry});
    // Also fails when desktop-file-validate is not installed, since a process that could not start
    // does not finish.
    ASSERT_TRUE(validator.waitForFinished());
    EXPECT_EQ(validator.exitCode(), 0) << validator.readAll().toStdString();
    EXPECT_TRUE(QSettings(wardix.settingsFile(), QSettings::IniFormat).value("Options/LoginStart").toBool());

    ASSERT_EQ(run({"set", "--global", "login-start", "off"}).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(entry));
}

// IDs that look like options or are not UTF-8 (a line written in an 8-bit
// encoding), typed as in bash: every command reaches them after "--", and
// they come back as the bytes typed.
TEST_F(KeeperCommandsTest, EveryCommandReachesIdsThatLookLikeOptionsOrAreNoUtf8)
{
    // The typed lines below take the program's path from this variable, which bash expands.
    wardix.setEnvironmentValue("FAKE", FakeServer);
    ASSERT_TRUE(wardix.start());
    struct Typed {
        const char *line;
        int exitCode;
        QByteArray says;  // in what it writes to standard output or error, as bytes
    };
    // The rows run in order and depend on it: servers are added, started, used, stopped and
    // removed. In the raw strings \xe9 is left for bash to turn into a byte, while in the expected
    // texts the C++ compiler does so. Where "--" appears twice, the first guards the ID and the
    // second begins the server's own arguments.
    const Typed lines[] = {
        {R"(add -- --x "$FAKE")", 0, "New entry added!\n"},
        {R"(add caf$'\xe9' "$FAKE")", 0, "New entry added!\n"},
        {R"(add -- -y "$FAKE" -- --say up)", 0, "New entry added!\n"},
        {R"(update -- --x "$FAKE" -- --sleep 600)", 0, "Entry updated!\n"},
        {R"(start -- --x caf$'\xe9' -y)", 0, ""},
        {R"(start caf$'\xe9')", 0, "Server \"caf\xe9\" runs already as process"},
        {R"(stop caf$'\xe8')", 1, "No server has the ID \"caf\xe8\"."},
        {R"(status --json -- --x)", 0, "\"id\": \"--x\""},
        {R"(status caf$'\xe9' -- -y)", 0, "\ncaf\xe9 "},
        {R"(set -- --x delay 5)", 0, ""},
        {R"(set -- caf$'\xe9' server-system 9x)", 0, ""},
        {R"(restart -- --x)", 0, ""},
        {R"(log -- -y)", 0, "up\n"},
        {R"(stop --no-wait -- --x)", 0, ""},
        {R"(stop caf$'\xe9' -y)", 0, ""},
        {R"(remove -- --x)", 0, ""},
        {R"(remove caf$'\xe9')", 0, ""},
    };
    for (const Typed &typed : lines) {
        const CommandRun got = wardix.type(QLatin1String(typed.line));
        EXPECT_EQ(got.exitCode, typed.exitCode) << typed.line << ": " << shown(got);
        EXPECT_TRUE(QByteArray(got.outBytes + got.errBytes).contains(typed.says)) << typed.line << ": " << shown(got);
        // These checks belong in the middle of the table, because later rows stop and remove the
        // servers again.
        if (QByteArray(typed.line) == R"(start -- --x caf$'\xe9' -y)") {
            const QJsonObject status = wardix.status();
            // A byte that is not UTF-8 comes back in the status as a lone surrogate, 0xDC00 plus
            // the byte: 0xDC00 + 0xE9 = 0xDCE9. That keeps it apart from a real é and lets it be
            // turned back into the same byte.
            for (const QString &id : QStringList{"--x", QStringLiteral("caf") + QChar(0xDCE9), "-y"})
                EXPECT_EQ(status[id][QStringLiteral("state")].toString(), "running") << shown(got);
            // The list file holds the byte itself, not the surrogate, and keeps the order in which
            // the servers were added.
            EXPECT_EQ(idList(wardix), "--x\r\ncaf\xe9\r\n-y\r\n");
        }
        if (QByteArray(typed.line) == "set -- --x delay 5") {
            EXPECT_EQ(storedValue(wardix, "--x_Delay"), "5");
        }
    }
    // Removed with its server.
    EXPECT_EQ(storedValue(wardix, "--x_Delay"), "");
    EXPECT_EQ(idList(wardix), "-y\r\n");

    // Without "--" an ID that looks like an option is one, and the answer says where it goes.
    const CommandRun refused = wardix.type(QStringLiteral("stop -y --x"));
    // It is --x that is refused and not -y: the table above already stopped -y without a "--"
    // before it.
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains("stop has no option --x; an ID that begins with \"-\" goes after \"--\"."))
        << shown(refused);
}

// A program path and arguments that are no UTF-8 (Latin-1) reach the started
// server as the bytes typed.
TEST_F(KeeperCommandsTest, AProgramPathAndArgumentsKeepTheirBytes)
{
    const QTemporaryDir records;
    // Set before the keeper starts, because a process gets its environment at its start and the
    // server receives this value through the keeper.
    wardix.setEnvironmentValue("FAKE_SERVER_RECORD_DIR", records.path());
    ASSERT_TRUE(wardix.start());
    // Built from bytes with the standard library, since a lone 0xE9 is not valid UTF-8 and need
    // not survive the way through a QString.
    const std::string folder = QFile::encodeName(wardix.dataFolder()).toStdString() + "/caf\xe9";
    const std::string program = folder + "/server\xe9";
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(FAKE_SERVER_PATH, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    // The byte 0xff cannot occur in UTF-8 at all, and 'a b' must arrive as one argument despite
    // its space.
    CommandRun got = wardix.type(R"(add latin "$WARDIX_DATA"/caf$'\xe9'/server$'\xe9' -- $'\xff' 'a b' '')");
    EXPECT_EQ(got.out, "New entry added!\n") << shown(got);
    got = wardix.type(QStringLiteral("start latin"));
    ASSERT_EQ(got.exitCode, 0) << shown(got);
    const std::optional<wardix::test::Record> record =
        wardix::test::readRecord(records.path().toStdString(), pidOf(wardix.status(), "latin"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->args, (wardix::test::Args{program, "\xff", "a b", ""}));
    // No working folder was set, so the server runs in the folder of its program, whose name must
    // keep its odd byte too.
    EXPECT_EQ(record->cwd, folder);
    got = wardix.type(QStringLiteral("stop latin"));
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    std::filesystem::remove_all(folder);  // out of Qt's reach, and so of the temporary folder's
}

// "wardix log" tells a log it cannot read from one not written yet.
TEST_F(KeeperCommandsTest, ALogThatCannotBeOpenedIsSaidAsSuch)
{
    ASSERT_TRUE(wardix.start());
    ASSERT_EQ(run({"add", "quiet", FakeServer}).exitCode, 0);
    // The server has not been started, so there is no log yet. That is no failure: the exit code
    // is 0, and the notice goes to standard error, apart from any log text.
    CommandRun got = run({"log", "quiet"});
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    EXPECT_EQ(got.err, "The server has written no output yet.\n");

    ASSERT_EQ(run({"start", "quiet"}).exitCode, 0);
    const QString log = wardix.dataFolder() + "/logs/quiet.log";
    ASSERT_TRUE(QFile::setPermissions(log, QFileDevice::WriteOwner));
    got = run({"log", "quiet"});
    // Root may read a file whatever its permissions say, so the refusal can be expected from other
    // users only.
    EXPECT_EQ(got.exitCode, geteuid() == 0 ? 0 : 1) << shown(got);
    if (geteuid() != 0) {
        EXPECT_EQ(got.err, "Cannot open the log " + log + ": Permission denied\n");
    }

    // 200 times 5 characters make a file name of 1000, past the 255 bytes that common Linux file
    // systems allow. The open then fails for another reason than a missing file, and that reason
    // has to be told.
    const QString longId(200, u'+');  // each '+' is "%002b" in the file name
    ASSERT_EQ(run({"add", longId, FakeServer}).exitCode, 0);
    got = run({"log", longId});
    EXPECT_EQ(got.exitCode, 1) << shown(got);
    EXPECT_TRUE(got.err.startsWith("Cannot open the log ") && got.err.endsWith(": File name too long\n"))
        << shown(got);
}

// The desktop starts Wardix at log-in on the data folder it was set from,
// however odd its name: read back by GLib, the entry gives that folder.
TEST(LoginStartTest, TheAutostartEntryOpensTheDataFolderItWasSetFrom)
{
    // The name gathers characters with a meaning in an Exec line: double quotes, the dollar sign,
    // backquotes and backslashes need escaping there, and a percent sign has to be doubled.
    HeadlessWardix wardix(QStringLiteral("data \"odd\" 100% $HOME `x` \\ 'y'"));
    ASSERT_TRUE(wardix.start());
    ASSERT_EQ(wardix.run({"set", "--global", "login-start", "on"}).exitCode, 0);
    const QString entry = QFileInfo(wardix.settingsFile()).dir().filePath("../autostart/io.github.wardix.Wardix.desktop");
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << entry.toStdString();
    QByteArray content = file.readAll();
    const QByteArray exec = "Exec=\"" + QFileInfo(QStringLiteral(WARDIX_PATH)).canonicalFilePath().toUtf8() + '"';
    ASSERT_TRUE(content.contains(QByteArray(exec + ' '))) << content.toStdString();

    // The same entry with a program that says how it was started.
    const QTemporaryDir records;
    // Only the program is swapped. The arguments stay as Wardix wrote them, since their quoting is
    // what is being tested.
    content.replace(exec, QByteArray("Exec=\"" FAKE_SERVER_PATH "\""));
    const QString copy = records.filePath("copy.desktop");
    QFile copied(copy);
    ASSERT_TRUE(copied.open(QIODevice::WriteOnly) && copied.write(content) == content.size());
    // Closing writes out what is still buffered, so that gio reads the complete entry.
    copied.close();
    QProcess launch;
    QProcessEnvironment env = wardix.environment();
    env.insert("FAKE_SERVER_RECORD_DIR", records.path());
    launch.setProcessEnvironment(env);
    launch.start("gio", {"launch", copy});
    ASSERT_TRUE(launch.waitForFinished());
    EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
    std::vector<int> pids;
    // gio may return before the program it launched has written its record, so the test waits for
    // one to appear and keeps the list that ended the wait.
    ASSERT_TRUE(wardix::test::waitUntil([&] { return !(pids = wardix::test::recordedPids(records.path().toStdString())).empty(); }));
    const std::optional<wardix::test::Record> record = wardix::test::readRecord(records.path().toStdString(), pids[0]);
    ::kill(pids[0], SIGKILL);
    ASSERT_TRUE(record);
    // The folder must arrive as a single argument, with the escaping undone and nothing in it
    // expanded.
    EXPECT_EQ(record->args, (wardix::test::Args{FAKE_SERVER_PATH, "--data-folder", wardix.dataFolder().toStdString()}));

    QProcess validator;
    // Validates the entry Wardix wrote, not the changed copy.
    validator.start("desktop-file-validate", {entry});
    ASSERT_TRUE(validator.waitForFinished());
    EXPECT_EQ(validator.exitCode(), 0) << validator.readAll().toStdString();
}

// A service manager's journal is the keeper's standard error: it tells each end and restart.
TEST(KeeperJournalTest, TheKeeperTellsEveryEndAndRestartOnStandardError)
{
    HeadlessWardix wardix;
    QTemporaryDir folder;
    const QString journal = folder.filePath("journal.txt");
    wardix.setErrorFile(journal);
    ASSERT_TRUE(wardix.start());
    // The server ends by itself after a second with exit code 0. A clean end that nobody asked for
    // is restarted like a crash.
    ASSERT_EQ(wardix.run({"add", "brief", FakeServer, "--", "--sleep", "1"}).exitCode, 0);
    ASSERT_EQ(wardix.run({"set", "brief", "delay", "1"}).exitCode, 0);
    ASSERT_EQ(wardix.run({"start", "brief"}).exitCode, 0);
    const auto told = [&](const char *line) {
        QFile file(journal);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(line);
    };
    // The end is seen as it comes, the restart follows a second later.
    EXPECT_TRUE(wardix::test::waitUntil([&] { return told("Server \"brief\" restarted as process"); }, 30s))
        << QFile(journal).fileName().toStdString();
    // Needs no wait of its own: the end comes before the restart, so it must be in the journal
    // once the restart is.
    EXPECT_TRUE(told("Server \"brief\" ended: exit 0 at "));
    // Without this the server would go on ending and being restarted; there is no fixture here to
    // stop it.
    wardix.run({"stop", "brief"});
}

}  // namespace
