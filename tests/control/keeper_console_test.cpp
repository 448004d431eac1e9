// The servers' consoles, reached through the real wardix program kept without a window.
#include "support/fake_server_record.h"
#include "support/files_holding.h"
#include "support/headless_wardix.h"
#include "support/numbered_lines.h"
#include "support/process_probe.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

#include <chrono>

namespace {

using wardix::test::CommandRun;
using wardix::test::shown;
using wardix::test::HeadlessWardix;
using wardix::test::waitUntil;
using namespace std::chrono_literals;

// Sends lines through the real command and follows them to where they end up: the fake server's
// log, or an RCON server run beside it. The fixture starts a keeper before each test and stops its
// servers afterwards; in between, tests register servers, send to them and compare exit codes and
// messages. Servers write their logs in their own time, so expected text is polled for. Servers
// outlive a killed keeper, which has to be started again before it can take another command.
const QString FakeServer = QStringLiteral(FAKE_SERVER_PATH);

// Gives the file type and permission bits together, so callers mask with 07777 or test with
// S_ISFIFO. It uses lstat, so a link is judged as itself and not by its target. A path that cannot
// be read gives 0, which fails the checks made on it.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// The test library builds this anew for each test, so every test has its own HeadlessWardix and
// can use an ID such as "reader" again.
class KeeperConsoleTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(wardix.start()); }
    // Ending the keeper would not end the servers, so they are stopped by command while it still
    // runs.
    void TearDown() override { wardix.run({QStringLiteral("stop"), QStringLiteral("--all")}); }

    CommandRun run(const QStringList &arguments) const { return wardix.run(arguments); }

    // Registers id as the fake server with arguments, and starts it.
    void startServer(const QString &id, const QStringList &arguments)
    {
        // The "--" keeps arguments such as --echo-input from being read as options of add.
        ASSERT_EQ(run(QStringList{"add", id, FakeServer, "--"} + arguments).exitCode, 0);
        ASSERT_EQ(run({"start", id}).exitCode, 0);
    }

    QByteArray logOf(const QString &id) const
    {
        // A log that cannot be opened counts as empty, so a wait can begin before the server has
        // written anything.
        QFile log(wardix.dataFolder() + "/logs/" + id + ".log");
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
    bool logShows(const QString &id, const QByteArray &text) const
    {
        // The exit code of send says only that the line was passed on; the server logs it later.
        // The ten seconds are a limit, and the wait ends as soon as the text is there.
        return waitUntil([&] { return logOf(id).contains(text); }, 10s, 20ms);
    }

    HeadlessWardix wardix;
};

TEST_F(KeeperConsoleTest, AServerReadingItsConsoleGetsEachLineAlsoFromTheNextKeeperAfterAKill)
{
    startServer("reader", {"--echo-input"});
    // The words after the ID are joined with single spaces into one line. What the server makes of
    // it goes to its log, so the command prints nothing.
    CommandRun got = run({"send", "reader", "say", "hello", "world"});
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    EXPECT_EQ(got.out, "") << shown(got);
    EXPECT_TRUE(logShows("reader", "heard: say hello world\n")) << logOf("reader").toStdString();

    // Its owner's alone.
    const QString console = wardix.dataFolder() + "/consoles/reader";
    EXPECT_TRUE(S_ISFIFO(modeOf(console)));
    EXPECT_EQ(modeOf(console) & 07777, 0600u);
    EXPECT_EQ(modeOf(wardix.dataFolder() + "/consoles") & 07777, 0700u);

    // With no keeper at all, the server still reads no end of its input.
    wardix.kill();
    // A pipe's reader finds the end of its input once the last writer has closed. The pause gives
    // the server time to log that, as something that must not happen cannot be polled for.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(logOf("reader").contains("input ended"));
    ASSERT_TRUE(wardix.start());
    got = run({"send", "reader", "after the kill"});
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    EXPECT_TRUE(logShows("reader", "heard: after the kill\n")) << logOf("reader").toStdString();
}

TEST_F(KeeperConsoleTest, AServerThatNeverReadsItsConsoleHoldsUpNothing)
{
    startServer("deaf", {});
    // Its pipe takes a few lines, then the keeper refuses them at once.
    const QString line(4000, u'x');
    CommandRun got;
    int sent = 0;
    // A Linux pipe holds 64 KiB by default, and each line takes 4001 bytes with its line break: 16
    // make 64,016 bytes, and a 17th does not fit. The limit of 40 is well past that. The
    // assignment in the condition leaves the refused run in got for the checks below.
    while (sent < 40 && (got = run({"send", "deaf", line})).exitCode == 0)
        ++sent;
    EXPECT_LT(sent, 40) << "the lines of a server that does not read were taken without end";
    EXPECT_EQ(got.exitCode, 1) << shown(got);
    EXPECT_EQ(got.err, "Server \"deaf\" is not reading its console, so the line was not sent.\n") << shown(got);
    got = run({"status", "deaf"});
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    // A pipe has size 0 whatever waits in it, while an ordinary file would show the bytes written.
    EXPECT_EQ(QFileInfo(wardix.dataFolder() + "/consoles/deaf").size(), 0) << "the lines went to a file";
}

TEST_F(KeeperConsoleTest, ALineThatCannotGoIsRefusedWithTheReasonAndReachesNoServer)
{
    startServer("reader", {"--echo-input"});
    // Each server stands for one state: "reader" takes lines, "idle" is listed but not started,
    // and "mute" runs without a console. The console of "mute" is set before its start because a
    // start fixes it.
    ASSERT_EQ(run({"add", "idle", FakeServer}).exitCode, 0);
    ASSERT_EQ(run({"add", "mute", FakeServer}).exitCode, 0);
    ASSERT_EQ(run({"set", "mute", "console", "none"}).exitCode, 0);
    ASSERT_EQ(run({"start", "mute"}).exitCode, 0);

    struct Refusal {
        QStringList arguments;
        int exitCode;
        QString says;
    };
    // Exit code 1 is for a well-formed request that cannot be met, 2 for a command line that is
    // wrong in itself. The 4096 letters are one over the limit; with its line break, a line of
    // 4095 bytes makes exactly 4096, the most Linux writes to a pipe in one piece.
    const Refusal refusals[] = {
        {{"send", "reader", "a\tb"}, 1, "A console line cannot hold line breaks or control characters."},
        {{"send", "reader", "two\nlines"}, 1, "A console line cannot hold line breaks or control characters."},
        {{"send", "reader", QString(4096, u'y')}, 1, "A console line is at most 4095 bytes; this one has 4096."},
        {{"send", "idle", "hi"}, 1, "Server \"idle\" is not running, so its console takes no line."},
        {{"send", "mute", "hi"}, 1, "Server \"mute\" has no console: its console is set to \"none\"."},
        {{"send", "nope", "hi"}, 1, "No server has the ID \"nope\"."},
        {{"send", "reader"}, 2, "send takes a server ID and the line to send."},
        {{"send", "-r", "hi"}, 2, "an ID that begins with \"-\" goes after \"--\"."},
        {{"console", "mute"}, 1, "Server \"mute\" has no console"},
        {{"console"}, 2, "console takes one server ID."},
    };
    for (const Refusal &r : refusals) {
        const CommandRun got = run(r.arguments);
        // Cut to 80 characters so that the line of 4096 letters does not flood the failure
        // message.
        EXPECT_EQ(got.exitCode, r.exitCode) << r.arguments.join(' ').left(80).toStdString() << ": " << shown(got);
        EXPECT_TRUE(got.err.contains(r.says)) << shown(got);
    }

    // The console a server has is the one it was started with. (With no
    // console, a server that reads its input finds it ended at once.)
    ASSERT_EQ(run({"set", "reader", "console", "none"}).exitCode, 0);
    // The restart is needed: the setting alone leaves the running server its old console.
    ASSERT_EQ(run({"restart", "reader"}).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(wardix.dataFolder() + "/consoles/reader")) << "a console outlived its start";
    ASSERT_EQ(run({"set", "idle", "console", "none"}).exitCode, 0);
    ASSERT_EQ(run({"start", "idle"}).exitCode, 0);
    ASSERT_EQ(run({"set", "idle", "console", "stdin"}).exitCode, 0);
    const CommandRun got = run({"send", "idle", "too early"});
    EXPECT_EQ(got.exitCode, 1) << shown(got);
    EXPECT_EQ(got.err, "Server \"idle\" was started before its console was \"stdin\": the console takes effect at "
                       "its next start.\n");
    // Status shows the setting, while send goes by what the running server was started with, so
    // the two differ until the next start.
    EXPECT_EQ(wardix.status()["idle"].toObject()["console"].toString(), "stdin");
    EXPECT_TRUE(wardix.status()["mute"].toObject()["console"].isNull());
    EXPECT_FALSE(logOf("reader").contains("heard:")) << logOf("reader").toStdString();
}

TEST_F(KeeperConsoleTest, TheConsoleCommandShowsTheOutputAndSendsEachTypedLineUntilTheInputEnds)
{
    startServer("reader", {"--say", "ready", "--echo-input"});
    // Waiting for the log first makes sure that "ready" was written before the console attaches,
    // so seeing it there proves that earlier output is shown too.
    ASSERT_TRUE(logShows("reader", "ready\n"));
    QProcess console;
    wardix.startCommand(console, {"console", "reader"});
    ASSERT_TRUE(console.waitForStarted());
    QByteArray out;
    const auto shows = [&](const QByteArray &text) {
        return waitUntil(
            [&] {
                // No event loop runs here, so this wait is what brings the output in. Everything
                // read stays in out, so a text that has already come is found again.
                console.waitForReadyRead(20);
                out += console.readAllStandardOutput();
                return out.contains(text);
            },
            10s, 10ms);
    };
    EXPECT_TRUE(shows("ready\n")) << "the lines before it attached: " << out.toStdString();
    console.write("first line\n");
    EXPECT_TRUE(shows("heard: first line\n")) << out.toStdString();
    // The tab gets the first of these two lines refused, and the second must still arrive: a
    // refusal does not end the session.
    console.write("a\tb\nsecond\n");
    EXPECT_TRUE(shows("heard: second\n")) << out.toStdString();
    console.closeWriteChannel();
    ASSERT_TRUE(console.waitForFinished(10000));
    EXPECT_EQ(console.exitCode(), 0);
    EXPECT_TRUE(console.readAllStandardError().contains("A console line cannot hold line breaks or control characters."));
    EXPECT_EQ(wardix.status()["reader"].toObject()["state"].toString(), "running");

    // Ctrl+C leaves it as well.
    QProcess interrupted;
    wardix.startCommand(interrupted, {"console", "reader"});
    // The first output shows that the command has attached, so the signal meets it at work and not
    // while starting.
    ASSERT_TRUE(interrupted.waitForStarted() && interrupted.waitForReadyRead(10000));
    ::kill(pid_t(interrupted.processId()), SIGINT);
    EXPECT_TRUE(interrupted.waitForFinished(10000));
    EXPECT_EQ(wardix.status()["reader"].toObject()["state"].toString(), "running");
    // Two consoles have been left by now, and neither may have closed the server's input.
    EXPECT_FALSE(logOf("reader").contains("input ended"));
}

// The test RCON: its port once it listens, and what it was told.
class RconServer {
public:
    explicit RconServer(const QString &password)
    {
        // Port 0 lets the system choose a free one. The number is read from the first line after
        // its first five characters; with no line within ten seconds, port stays 0, which the test
        // checks for.
        process.start(QStringLiteral(RCON_SERVER_PATH), {QStringLiteral("0"), password});
        if (process.waitForReadyRead(10000))
            port = process.readLine().trimmed().mid(5).toInt();
    }
    ~RconServer() { stop(); }
    // Waits for the process to end, so its port is closed on return. The destructor's second call
    // then finds nothing to end.
    void stop()
    {
        process.kill();
        process.waitForFinished();
    }
    QByteArray commands()
    {
        process.waitForReadyRead(200);
        // Returns all that was told since the start, not just what is new.
        return told += process.readAllStandardOutput();
    }

    int port = 0;

private:
    QProcess process;
    QByteArray told;
};

TEST_F(KeeperConsoleTest, AnRconAnswerIsPrintedWholeAndItsPasswordAppearsNowhereButInItsStore)
{
    // The process ID makes the password particular to this run, so a match in a file comes from
    // this test.
    const QString secret = QStringLiteral("Sw0rdf1sh-unseen-%1").arg(::getpid());
    RconServer rcon(secret);
    ASSERT_NE(rcon.port, 0);
    const QString home = QFileInfo(wardix.dataFolder()).path();
    wardix.kill();
    // Set between a kill and a start so that the new keeper writes there, inside the folder
    // searched at the end.
    wardix.setErrorFile(home + "/keeper.err");
    ASSERT_TRUE(wardix.start());
    startServer("game", {});
    ASSERT_EQ(run({"set", "game", "console", "rcon", QStringLiteral("127.0.0.1:%1").arg(rcon.port)}).exitCode, 0);

    std::vector<CommandRun> runs;
    // Keeps every run for the search below and returns a copy, which stays valid when the vector
    // grows.
    const auto keep = [&runs](const CommandRun &got) { return runs.emplace_back(got); };
    CommandRun got = keep(run({"send", "game", "echo", "hi"}));
    EXPECT_EQ(got.exitCode, 1);
    EXPECT_EQ(got.err, "Server \"game\" has no RCON password: store one with \"wardix set game rcon-password\".\n");
    got = keep(run({"set", "game", "rcon-password", secret}));
    EXPECT_EQ(got.exitCode, 2) << shown(got);
    EXPECT_TRUE(got.err.contains("takes no value: any user of this machine can read a command line")) << shown(got);

    // The wrong password contains the right one, so a leak of either is found by the same search.
    // It is stored without being tried; only the next send finds it refused.
    got = keep(wardix.runWithInput({"set", "game", "rcon-password"}, "not-" + secret.toUtf8() + "\n"));
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    got = keep(run({"send", "game", "echo", "hi"}));
    EXPECT_EQ(got.exitCode, 1) << shown(got);
    EXPECT_EQ(got.err, "The RCON password of server \"game\" was refused.\n");

    // Typed at the prompt of a terminal, it is not shown.
    QProcess terminal;
    QProcessEnvironment environment = wardix.environment();
    environment.insert("WARDIX", WARDIX_PATH);
    environment.insert("WARDIX_DATA", wardix.dataFolder());
    terminal.setProcessEnvironment(environment);
    // script runs the command on a terminal of its own, so that it prompts, and -e passes on its
    // exit code. The paths travel as variables, so the shell does not interpret characters in
    // them.
    terminal.start("script", {"-qec", "\"$WARDIX\" --data-folder \"$WARDIX_DATA\" set game rcon-password", "/dev/null"});
    QByteArray typed;
    // Typing waits for the prompt, since a terminal that still echoes would show the password.
    const bool prompted = waitUntil(
        [&] {
            terminal.waitForReadyRead(20);
            typed += terminal.readAll();
            return typed.contains("RCON password of server \"game\": ");
        },
        10s, 10ms);
    EXPECT_TRUE(prompted) << typed.toStdString();
    // Enter sends a carriage return in a terminal, not a line feed.
    terminal.write(secret.toUtf8() + "\r");
    ASSERT_TRUE(terminal.waitForFinished(10000));
    typed += terminal.readAll();
    // Added by hand, as this run did not go through run(). Its text holds whatever the terminal
    // echoed, so a password shown there would be found.
    runs.push_back({terminal.exitCode(), QString::fromUtf8(typed), QString(), typed, QByteArray()});
    EXPECT_EQ(terminal.exitCode(), 0) << typed.toStdString();
    EXPECT_TRUE(typed.contains("The RCON password of server \"game\" is stored.")) << typed.toStdString();
    got = keep(run({"send", "game", "echo", "hello", "there"}));
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    EXPECT_EQ(got.out, "hello there\n");
    // Far more than one packet holds.
    got = keep(run({"send", "game", "long", "20000"}));
    EXPECT_EQ(got.exitCode, 0) << shown(got);
    EXPECT_EQ(got.outBytes, QByteArray::fromStdString(wardix::test::numberedText(20000)) + '\n');
    EXPECT_TRUE(rcon.commands().contains("command echo hello there\ncommand long 20000\n")) << rcon.commands().toStdString();
    EXPECT_EQ(wardix.status()["game"].toObject()["console"].toString(), "rcon");

    for (const QStringList &arguments : {QStringList{"status"}, QStringList{"status", "--json"}, QStringList{"log", "game"}})
        keep(run(arguments));
    for (const CommandRun &each : runs) {
        EXPECT_FALSE(each.outBytes.contains(secret.toUtf8()) || each.errBytes.contains(secret.toUtf8())) << shown(each);
    }
    const QString store = wardix.dataFolder() + "/secrets/game.rcon";
    EXPECT_EQ(modeOf(store) & 07777, 0600u);
    EXPECT_EQ(modeOf(wardix.dataFolder() + "/secrets") & 07777, 0700u);
    const std::map<QString, bool> files = wardix::test::filesHolding(home, secret.toUtf8());
    // The password must be in the store and in no other file. An empty map would pass this loop,
    // so the next check makes sure that the store and the error file were among those read.
    for (const auto &[path, holds] : files)
        EXPECT_EQ(holds, path == store) << path.toStdString();
    EXPECT_TRUE(files.count(store) && files.count(home + "/keeper.err")) << "the files were not read";

    rcon.stop();
    got = run({"send", "game", "echo", "hi"});
    EXPECT_EQ(got.exitCode, 1);
    EXPECT_EQ(got.err, QStringLiteral("The RCON of server \"game\" at 127.0.0.1:%1 refused the connection.\n").arg(rcon.port));

    // Stopped first, because removing a server from the list does not end it.
    ASSERT_EQ(run({"stop", "game"}).exitCode, 0);
    ASSERT_EQ(run({"remove", "game"}).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(store)) << "the password outlived its server";
}

}  // namespace
