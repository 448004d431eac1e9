// Kills the whole keeper (keeper_probe) with SIGKILL at random moments while
// its servers start, end, restart and stop, starts it again, and checks after
// every kill and every recovery that no server runs twice, that no server the
// operator stopped runs, that every server the operator last started runs once
// the keeper has settled, that what a server left behind is ended, that no
// zombie stays, and that IDVAL.DAT, running.dat and restart.log are whole.
//
// WARDIX_CHAOS_ROUNDS sets the number of rounds (15 by default), and
// WARDIX_CHAOS_SEED the first round's seed (random by default; each failure
// names its round's seed).
#include "support/fake_server_record.h"
#include "support/process_probe.h"

#include "supervision/run_records.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using wardix::supervision::RunRecord;
using wardix::supervision::RunRecords;

int rounds()
{
    const char *text = std::getenv("WARDIX_CHAOS_ROUNDS");
    return text && std::atoi(text) > 0 ? std::atoi(text) : 15;
}

quint32 firstSeed()
{
    if (const char *text = std::getenv("WARDIX_CHAOS_SEED"))
        return quint32(std::strtoul(text, nullptr, 10));
    return std::random_device{}();
}

std::vector<std::string> commandLineOf(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0'))
        args.push_back(arg);
    return args;
}

struct StatFields {
    int parent = 0;
    int session = 0;
};

StatFields statOf(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    StatFields f;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return f;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string state;
    int group = 0;
    fields >> state >> f.parent >> group >> f.session;
    return f;
}

int parentOf(int pid)
{
    return statOf(pid).parent;
}

std::vector<int> allPids()
{
    std::vector<int> pids;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            pids.push_back(std::stoi(name));
    }
    return pids;
}

// The live processes that play a server of dataDir, by ID.
std::map<QString, std::vector<int>> serversOf(const QString &dataDir)
{
    std::map<QString, std::vector<int>> found;
    for (const int pid : allPids()) {
        const std::vector<std::string> args = commandLineOf(pid);
        if (args.size() >= 4 && args[0] == FAKE_SERVER_PATH && args[1] == "--chaos" &&
            args[2] == dataDir.toStdString() && wardix::test::runningNotZombie(pid) &&
            // Each server leads a session of its own; a process it forked
            // (a sanitized one's leak checker as it exits) does not.
            statOf(pid).session == pid)
            found[QString::fromStdString(args[3])].push_back(pid);
    }
    return found;
}

std::vector<int> zombieChildrenOf(int parent)
{
    std::vector<int> zombies;
    for (const int pid : allPids()) {
        if (parentOf(pid) == parent && wardix::test::isZombie(pid))
            zombies.push_back(pid);
    }
    return zombies;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every line ends with CR LF and matches pattern.
void expectWholeLines(const QString &path, const QString &pattern)
{
    const QByteArray content = readAll(path);
    if (content.isEmpty())
        return;
    EXPECT_TRUE(content.endsWith("\r\n")) << qPrintable(path) << " ends in a torn line: " << content.right(80).constData();
    const QRegularExpression whole(QStringLiteral("^(?:%1)$").arg(pattern));
    QList<QByteArray> lines = content.split('\n');
    lines.removeLast();
    for (const QByteArray &line : lines) {
        EXPECT_TRUE(line.endsWith('\r') && whole.match(QString::fromUtf8(line.chopped(1))).hasMatch())
            << qPrintable(path) << " holds a line that is not whole: " << line.constData();
    }
}

const QString IdPattern = QStringLiteral("[rtcedw]\\d+n\\d+");

// Servers of kinds d and w leave a child in a session of its own, which
// looks like a second process of the same server.
bool leavesChild(const QString &id)
{
    return id.startsWith('d') || id.startsWith('w');
}

// The processes among pids that none of the others forked: the server
// itself, or what a server that ended left behind.
std::size_t rootsAmong(const std::vector<int> &pids)
{
    return std::count_if(pids.begin(), pids.end(), [&pids](int pid) {
        return std::find(pids.begin(), pids.end(), parentOf(pid)) == pids.end();
    });
}

// One round's files: the data folder, the settings home, the operator's journal.
class Round {
public:
    explicit Round(quint32 seed) : seed(seed), random(seed) {}
    ~Round() { cleanUp(); }

    bool isValid() const { return folder.isValid(); }
    QString dataDir() const { return folder.filePath("data"); }

    // Runs the probe; returns its pid.
    int startProbe(const QStringList &arguments)
    {
        const QString home = folder.filePath("home");
        const std::vector<std::string> environment = {
            "HOME=" + home.toStdString(), "XDG_CONFIG_HOME=" + home.toStdString() + "/.config",
            "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"};
        std::vector<std::string> args = {KEEPER_PROBE_PATH};
        for (const QString &a : arguments)
            args.push_back(a.toStdString());
        const std::string output = folder.filePath("probe.log").toStdString();
        const pid_t pid = fork();
        if (pid == 0) {
            const int log = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            std::vector<std::string> env = environment;
            std::vector<char *> envp;
            for (std::string &e : env)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        return pid;
    }

    std::string probeLog() const { return readAll(folder.filePath("probe.log")).toStdString(); }

    // One run of the operator at work, killed after a random time.
    void chaos(int run)
    {
        ASSERT_TRUE(QDir().mkpath(dataDir()));
        const int probe =
            startProbe({"chaos", dataDir(), journalPath(), QString::number(seed * 4 + quint32(run)), QString::number(run)});
        ASSERT_GT(probe, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 700)(random)));
        kill(probe, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(probe, &status, 0), probe);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the keeper ended by itself, status " << status << ":\n" << probeLog();
        collectOrphans();
    }

    void checkAfterKill()
    {
        SCOPED_TRACE("after the kill");
        expectWholeLines(dataDir() + "/IDVAL.DAT", IdPattern);
        expectWholeLines(dataDir() + "/restart.log", "(?:Restarting|Restart failed|Scheduled restart): Program with ID " +
                                                         IdPattern + " \\(\\d+/\\d+/\\d{4}\\) \\(\\d+:\\d\\d [AP]M\\)");
        const QByteArray records = readAll(dataDir() + "/running.dat");
        EXPECT_TRUE(records.isEmpty() || records.endsWith('\n'));
        for (const QByteArray &line : records.split('\n')) {
            EXPECT_TRUE(line.isEmpty() || RunRecords::parse(line).size() == 1) << "torn record: " << line.constData();
        }
        const QStringList listed = listedIds();
        EXPECT_EQ(listed.size(), QSet<QString>(listed.begin(), listed.end()).size())
            << "an ID is listed twice: " << readAll(dataDir() + "/IDVAL.DAT").constData();

        // A server the operator stopped may still be on its way out, but only
        // as a stop on record, which the next run finishes.
        std::set<int> stopping;
        for (const RunRecord &record : RunRecords(dataDir()).load()) {
            if (record.state == RunRecord::State::Stopping) {
                stopping.insert(record.process.pid);
                stopsOnRecord.push_back(record);
            }
        }
        const auto running = serversOf(dataDir());
        expectOnceAtMost(running);
        for (const QString &id : idsLastJournaled("stop")) {
            // What a server left behind may outlive a kill; the next run ends it.
            if (leavesChild(id))
                continue;
            for (const int pid : running.count(id) ? running.at(id) : std::vector<int>()) {
                EXPECT_TRUE(stopping.count(pid)) << "stopped server " << qPrintable(id) << " runs as " << pid
                                                 << " without a stop on record" << journalTail();
            }
        }
    }

    // The next run of the keeper finishes what the killed ones began.
    void recover()
    {
        const int probe = startProbe({"recover", dataDir()});
        ASSERT_GT(probe, 0);
        recoverer = probe;

        ASSERT_TRUE(awaitCheckpoint(probe)) << probeLog();
        SCOPED_TRACE("after the restart");
        auto running = serversOf(dataDir());
        expectOnceAtMost(running);
        for (const QString &id : idsLastJournaled("stop"))
            EXPECT_FALSE(running.count(id)) << "stopped server " << qPrintable(id) << " runs after the restart";
        for (const RunRecord &record : stopsOnRecord) {
            const auto &pids = running[record.id];
            EXPECT_EQ(std::count(pids.begin(), pids.end(), record.process.pid), 0)
                << "the stop of " << qPrintable(record.id) << " (process " << record.process.pid << ") was not finished";
        }
        // Never down by the keeper's own hand: whatever the kills interrupted
        // (a start, a restart of any kind, a start queued behind a stop) is
        // finished by the records alone, without the start of wanted servers.
        const QStringList listed = listedIds();
        for (const QString &id : idsLastJournaled("started")) {
            if (listed.contains(id) && keepsRunning(id))
                expectRunsOnce(running, id, "after the restart, though the operator last started it");
        }

        // Start All: servers found again are not started a second time.
        kill(probe, SIGCONT);
        ASSERT_TRUE(awaitCheckpoint(probe)) << probeLog();
        SCOPED_TRACE("after Start All");
        running = serversOf(dataDir());
        expectOnceAtMost(running);
        for (const QString &id : listedIds()) {
            if (keepsRunning(id))
                expectRunsOnce(running, id, "after Start All");
        }

        // Stop All: none runs, none is left a zombie.
        kill(probe, SIGCONT);
        ASSERT_TRUE(awaitCheckpoint(probe)) << probeLog();
        SCOPED_TRACE("after Stop All");
        running = serversOf(dataDir());
        for (const QString &id : listedIds())
            EXPECT_FALSE(running.count(id)) << qPrintable(id) << " runs after Stop All";
        EXPECT_EQ(zombieChildrenOf(probe), std::vector<int>()) << "the keeper leaves zombies";

        kill(probe, SIGCONT);
        int status = 0;
        ASSERT_EQ(waitpid(probe, &status, 0), probe);
        recoverer = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ":\n" << probeLog();
    }

    int chaosRuns() { return std::uniform_int_distribution<int>(1, 3)(random); }

    // Ends every server of the round, and collects them.
    void cleanUp()
    {
        if (recoverer > 0) {
            kill(recoverer, SIGKILL);
            waitpid(recoverer, nullptr, 0);
            recoverer = -1;
        }
        const bool gone = wardix::test::waitUntil([&] {
            for (const auto &[id, pids] : serversOf(dataDir())) {
                for (const int pid : pids) {
                    if (pid > 0)
                        kill(pid, SIGKILL);
                }
            }
            collectOrphans();
            return serversOf(dataDir()).empty() && zombieChildrenOf(getpid()).empty();
        }, std::chrono::seconds(10), std::chrono::milliseconds(20));
        EXPECT_TRUE(gone) << "servers or zombies stay after the round";
    }

private:
    QString journalPath() const { return folder.filePath("journal.txt"); }

    QStringList listedIds() const
    {
        QStringList ids = QString::fromUtf8(readAll(dataDir() + "/IDVAL.DAT")).split("\r\n");
        ids.removeAll(QString());
        return ids;
    }

    // The IDs whose last journal line is word: "stop", the operator stopped
    // it; "started", the keeper took the operator's word for it to run.
    QStringList idsLastJournaled(const QString &word) const
    {
        std::map<QString, QString> last;
        for (const QByteArray &line : readAll(journalPath()).split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 2)
                last[QString::fromUtf8(words[1])] = QString::fromUtf8(words[0]);
        }
        QStringList ids;
        for (const auto &[id, lastWord] : last) {
            if (lastWord == word)
                ids << id;
        }
        return ids;
    }

    // A server that runs until stopped (a wrapper beside its child too),
    // with its settings saved (a keeper killed between the list and the
    // settings leaves them unsaved).
    bool keepsRunning(const QString &id) const
    {
        const QSettings settings(folder.filePath("home/.config/Wardix/Wardix.conf"), QSettings::IniFormat);
        return (id.startsWith('r') || id.startsWith('t') || id.startsWith('w')) &&
               settings.value("Variables/" + id + "_Program").toString() == FAKE_SERVER_PATH;
    }

    // No server runs twice, and what one left behind never piles up: at most
    // one process that no other of its processes forked, and beside it at
    // most the one child that a server of kind d or w leaves.
    void expectOnceAtMost(const std::map<QString, std::vector<int>> &running) const
    {
        for (const auto &[id, pids] : running) {
            EXPECT_LE(rootsAmong(pids), 1u) << qPrintable(id) << " runs " << rootsAmong(pids) << " times" << journalTail();
            EXPECT_LE(pids.size(), leavesChild(id) ? 2u : 1u)
                << qPrintable(id) << " has " << pids.size() << " processes" << journalTail();
        }
    }

    void expectRunsOnce(std::map<QString, std::vector<int>> &running, const QString &id, const char *when) const
    {
        EXPECT_EQ(rootsAmong(running[id]), 1u) << qPrintable(id) << " runs " << rootsAmong(running[id]) << " times "
                                               << when << journalTail();
    }

    // What to look at when an invariant breaks.
    std::string journalTail() const
    {
        return "\njournal (last lines):\n" + readAll(journalPath()).right(3000).toStdString() + "running.dat:\n" +
               readAll(dataDir() + "/running.dat").toStdString() + "wanted.dat:\n" +
               readAll(dataDir() + "/wanted.dat").toStdString();
    }

    static bool awaitCheckpoint(int probe)
    {
        int status = 0;
        return waitpid(probe, &status, WUNTRACED) == probe && WIFSTOPPED(status);
    }

    // Servers of a killed keeper come to this test, which collects them once ended.
    static void collectOrphans()
    {
        for (const int pid : zombieChildrenOf(getpid()))
            waitpid(pid, nullptr, WNOHANG);
    }

    QTemporaryDir folder;
    quint32 seed;
    std::mt19937 random;
    int recoverer = -1;
    std::vector<RunRecord> stopsOnRecord;
};

TEST(KeeperCrashTest, KilledKeeperNeverRunsAServerTwiceNorStartsAStoppedOne)
{
    // Servers whose keeper was killed come to this test, not to process 1,
    // which may never collect them.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const quint32 first = firstSeed();
    const int wanted = rounds();
    for (int r = 0; r < wanted && !testing::Test::HasFailure(); ++r) {
        const quint32 seed = first + quint32(r);
        SCOPED_TRACE("round " + std::to_string(r) + ", WARDIX_CHAOS_SEED=" + std::to_string(seed));
        Round round(seed);
        ASSERT_TRUE(round.isValid());
        const int runs = round.chaosRuns();
        for (int run = 1; run <= runs && !testing::Test::HasFailure(); ++run) {
            round.chaos(run);
            round.checkAfterKill();
        }
        if (!testing::Test::HasFailure())
            round.recover();
    }
}

}  // namespace
