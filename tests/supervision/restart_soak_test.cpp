// Many servers ending at random under the real timers, for thousands of
// restarts: every counted exit is logged once and relaunched once, and neither
// processes, descriptors nor memory pile up.
#include "support/fake_server_record.h"
#include "support/window_fixture.h"

#include "catalogue/server_settings.h"
#include "supervision/restart_log.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>

#include <dirent.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <array>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;
using wardix::catalogue::ServerSettings;
using wardix::supervision::RunState;
using wardix::test::WindowFixture;
using wardix::window::ServerList;

constexpr int Servers = 40;
constexpr int WantedRestarts = 2500;
constexpr int WarmUpRestarts = 300;
constexpr auto TimeLimit = 120s;
// Growth of the resident set from warm-up to the end that still counts as
// none: a leak of 400 bytes a restart would pass it.
constexpr long RssToleranceKb = 1024;

QString serverId(int slot)
{
    return QStringLiteral("s%1").arg(slot, 2, 10, QLatin1Char('0'));
}

// How a slot's server ends: at once with code 0 or 7, after a second, or when
// the test kills it.
QString commandLine(int slot)
{
    switch (slot % 4) {
    case 0:
        return QStringLiteral("--exit 0");
    case 1:
        return QStringLiteral("--exit 7");
    case 2:
        return QStringLiteral("--sleep 1");
    default:
        return QString();  // sleeps until killed
    }
}

struct ProcStat {
    char state = '?';
    int parent = -1;
};

std::optional<ProcStat> procStat(int pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(file, text))
        return std::nullopt;
    const auto paren = text.rfind(')');
    if (paren == std::string::npos)
        return std::nullopt;
    std::istringstream rest(text.substr(paren + 1));
    ProcStat stat;
    rest >> stat.state >> stat.parent;
    return stat;
}

// Every process whose parent is this test, with its state.
std::map<int, char> ownChildren()
{
    std::map<int, char> children;
    if (DIR *proc = opendir("/proc")) {
        while (const dirent *entry = readdir(proc)) {
            const int pid = std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            if (const auto stat = procStat(pid); stat && stat->parent == getpid())
                children[pid] = stat->state;
        }
        closedir(proc);
    }
    return children;
}

// The open descriptors; the pidfds, one per running server, counted apart.
struct Descriptors {
    int pidfds = 0;
    int others = 0;
};

Descriptors openDescriptors()
{
    Descriptors count;
    if (DIR *fds = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(fds)) {
            if (entry->d_name[0] == '.')
                continue;
            char target[64] = {};
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            readlink(link.c_str(), target, sizeof target - 1);
            const std::string_view what = target;
            ++(what == "anon_inode:[pidfd]" || what.substr(0, 6) == "pidfd:" ? count.pidfds : count.others);
        }
        closedir(fds);
        --count.others;  // the listing's own
    }
    return count;
}

long residentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

std::vector<int> reserved(std::size_t capacity)
{
    std::vector<int> v;
    v.reserve(capacity);
    return v;
}

// Notes the time a timer event reaches the restart timer, before the pass it starts.
class PassStartRecorder : public QObject {
public:
    PassStartRecorder(wardix::test::ManualClock::SteadyTime &passStart, const wardix::test::ManualClock &clock)
        : passStart(passStart), clock(clock)
    {
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            passStart = clock.steadyNow();
        return QObject::eventFilter(watched, event);
    }

private:
    wardix::test::ManualClock::SteadyTime &passStart;
    const wardix::test::ManualClock &clock;
};

class RestartSoakTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        unsetenv("FAKE_SERVER_RECORD_DIR");
        // The poll every 20 ms, the first pass after 20 ms, and the Delay "30" as 30 ms.
        timing = {20, 20, 1};
        const QDateTime afternoon(QDate(2026, 6, 15), QTime(15, 8));
        clock.set(std::chrono::system_clock::time_point(std::chrono::milliseconds(afternoon.toMSecsSinceEpoch())));
        QByteArray ids;
        for (int slot = 1; slot <= Servers; ++slot) {
            ASSERT_TRUE(ServerSettings().saveProgramAndCommandLine(serverId(slot), FAKE_SERVER_PATH, commandLine(slot)).ok());
            // The crash-window step has a test of its own; here it would only add X round trips.
            storeRestartOptions(serverId(slot), "30", true);
            ids += serverId(slot).toLatin1() + "\r\n";
        }
        open(ids);
        logFile.setFileName(programDir.filePath("restart.log"));

        const QDateTime now = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count());
        symbols = wardix::supervision::LogSymbols::fromLocale(QLocale::system());
        dateAndTime = wardix::supervision::RestartLog::line(QString(), now, symbols).mid(QStringLiteral("Restarting: Program with ID ").size());
    }

    void TearDown() override
    {
        // Whatever a failed check left running.
        for (const auto &[pid, state] : ownChildren())
            kill(pid, SIGKILL);
        for (const auto &[pid, state] : ownChildren())
            waitpid(pid, nullptr, 0);
    }

    const wardix::supervision::ServerModel &table() const { return progMon->servers(); }

    void afterPoll()
    {
        ++polls;
        countEnds();
        if (polls % 10 == 0)
            checkChildren();
    }

    // After each poll, and each end seen between polls: the slots found
    // ended, each counted exactly once.
    void countEnds()
    {
        for (int slot = 1; slot <= Servers; ++slot) {
            if (table().server(slot).state != RunState::RestartPending || pendingPid[slot] != 0)
                continue;
            pendingPid[slot] = table().server(slot).process.pid;
            ++exits[slot];
            EXPECT_EQ(list().cellText(slot, ServerList::RestartsColumn).toStdString(), std::to_string(exits[slot])) << "slot " << slot;
            EXPECT_EQ(pendingPid[slot], currentPid[slot]) << "slot " << slot;
        }
    }

    // After each pass: every pending slot that was due relaunched once, with a
    // new child and one log line, in slot order; nothing else touched.
    void afterPass()
    {
        QStringList expectedIds;
        for (int slot = 1; slot <= Servers; ++slot) {
            const int pid = table().server(slot).process.pid;
            if (pendingPid[slot] == 0) {
                EXPECT_EQ(pid, currentPid[slot]) << "slot " << slot << " relaunched while not pending";
                continue;
            }
            if (table().server(slot).state == RunState::RestartPending) {
                EXPECT_GT(table().server(slot).restartDue, passStart) << "slot " << slot << " due but left pending";
                continue;
            }
            EXPECT_TRUE(table().server(slot).state == RunState::Running) << "slot " << slot << " not relaunched";
            EXPECT_NE(pid, pendingPid[slot]) << "slot " << slot;
            const auto stat = procStat(pid);
            EXPECT_TRUE(stat && stat->parent == getpid()) << "slot " << slot << " pid " << pid << " is not our child";
            currentPid[slot] = pid;
            pendingPid[slot] = 0;
            started.push_back(pid);
            expectedIds << serverId(slot);
            ++restarts;
        }
        EXPECT_EQ(newLogIds().join(u' ').toStdString(), expectedIds.join(u' ').toStdString());
    }

    // The IDs of the lines appended since the last look; each line whole and well-formed.
    QStringList newLogIds()
    {
        if (!logFile.isOpen() && !logFile.open(QIODevice::ReadOnly))
            return {};
        const QByteArray chunk = logFile.readAll();
        if (chunk.isEmpty())
            return {};
        EXPECT_TRUE(chunk.endsWith("\r\n")) << "torn line: " << chunk.toStdString();
        static const QRegularExpression shape(QStringLiteral("^Restarting: Program with ID (s\\d\\d) \\([^()]+\\) \\([^()]+\\)$"));
        QStringList ids;
        const QStringList lines = QString::fromLocal8Bit(chunk).split(QStringLiteral("\r\n"));
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QRegularExpressionMatch match = shape.match(lines[i]);
            EXPECT_TRUE(match.hasMatch()) << "malformed line: " << lines[i].toStdString();
            EXPECT_EQ(lines[i].mid(lines[i].indexOf(u' ', 28)).toStdString(), dateAndTime.toStdString());
            ids << match.captured(1);
            ++logLines;
        }
        return ids;
    }

    // Every child of ours is the process of a watched slot: nothing unreaped
    // beyond the one a poll has yet to see, and nothing lost.
    void checkChildren()
    {
        std::set<int> watched;
        for (int slot = 1; slot <= Servers; ++slot) {
            if (table().server(slot).state == RunState::Running)
                watched.insert(table().server(slot).process.pid);
        }
        for (const auto &[pid, state] : ownChildren())
            EXPECT_TRUE(watched.contains(pid)) << "child " << pid << " (state " << state << ") belongs to no watched slot";
    }

    void killOneAtRandom()
    {
        // Mostly the servers that only end when killed, sometimes any of them.
        int slot = std::uniform_int_distribution<int>(1, Servers)(random);
        if (std::uniform_int_distribution<int>(0, 9)(random) != 0)
            slot = slot - slot % 4 + 3 <= Servers ? slot - slot % 4 + 3 : 3;
        // A watched process is not reaped yet, so its pid cannot be another's.
        if (table().server(slot).state != RunState::Running)
            return;
        // Signals that end the server without a core file.
        static constexpr int Signals[] = {SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGUSR1};
        kill(table().server(slot).process.pid, Signals[std::uniform_int_distribution<int>(0, 4)(random)]);
    }

    std::mt19937 random{20260615};
    QFile logFile;
    wardix::supervision::LogSymbols symbols;
    QString dateAndTime;  // " (6/15/2026) (3:08 PM)" in the locale's symbols
    // Fixed-size bookkeeping, so that the test's own allocations do not show
    // as growth of the resident set.
    std::array<int, Servers + 1> currentPid{};
    std::array<int, Servers + 1> pendingPid{};  // 0: not pending
    std::array<int, Servers + 1> exits{};
    std::vector<int> started = reserved(4 * WantedRestarts);
    // When the pass began: it reads the clock once, after this, so whatever was
    // due then must be relaunched, however long the pass itself takes.
    wardix::test::ManualClock::SteadyTime passStart;
    int polls = 0;
    int restarts = 0;
    int logLines = 0;
};

TEST_F(RestartSoakTest, ThousandsOfRandomExitsAreEachLoggedAndRelaunchedOnce)
{
    progMon->startAll();
    ASSERT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.value(0).text.toStdString();
    for (int slot = 1; slot <= Servers; ++slot) {
        ASSERT_EQ(table().server(slot).state, RunState::Running) << slot;
        currentPid[slot] = table().server(slot).process.pid;
        started.push_back(currentPid[slot]);
    }

    // Connected after the window's own handlers, so these run right after them.
    QObject::connect(&progMon->pollTimer(), &QTimer::timeout, [this] { afterPoll(); });
    // An end is also seen between polls, the moment the process ends.
    QObject::connect(&progMon->keeper().supervisor(), &wardix::supervision::Supervisor::serversChanged,
                     [this] { countEnds(); });
    QObject::connect(&progMon->restartTimer(), &QTimer::timeout, [this] { afterPass(); });
    PassStartRecorder recorder(passStart, clock);
    progMon->restartTimer().installEventFilter(&recorder);
    QTimer killer;
    QObject::connect(&killer, &QTimer::timeout, [this] { killOneAtRandom(); });
    killer.start(4);

    ASSERT_TRUE(QTest::qWaitFor([&] { return restarts >= WarmUpRestarts; }, 60000)) << restarts << " restarts";
    const int descriptorsAfterWarmUp = openDescriptors().others;
    const long rssAfterWarmUp = residentKb();

    const auto deadline = std::chrono::steady_clock::now() + TimeLimit;
    while (restarts < WantedRestarts && std::chrono::steady_clock::now() < deadline && !HasFailure())
        QTest::qWait(50);
    killer.stop();
    progMon->pollTimer().stop();
    progMon->restartTimer().stop();
    ASSERT_FALSE(HasFailure());
    ASSERT_GE(restarts, WantedRestarts) << "in " << TimeLimit.count() << " s";

    // A last pass, once the Delay is over, for what the last poll found: then
    // nothing is left pending.
    QTest::qWait(40);
    progMon->restartTimer().removeEventFilter(&recorder);
    passStart = clock.steadyNow();
    progMon->supervisor().runPass();
    progMon->restartTimer().stop();
    afterPass();
    int restartsCells = 0;
    for (int slot = 1; slot <= Servers; ++slot) {
        EXPECT_TRUE(table().server(slot).state == RunState::Running) << "slot " << slot << " left pending";
        EXPECT_EQ(list().cellText(slot, ServerList::RestartsColumn).toStdString(), std::to_string(exits[slot])) << slot;
        restartsCells += list().cellText(slot, ServerList::RestartsColumn).toInt();
    }
    EXPECT_EQ(restartsCells, restarts);
    EXPECT_EQ(logLines, restarts);
    EXPECT_EQ(openDescriptors().pidfds, Servers) << "a running server unwatched, or a pidfd left of an end";
    // Taken before the whole log is read into memory below.
    const long rssAtEnd = residentKb();

    // The whole file once more: one well-formed line per restart, per server.
    QStringList whole = QString::fromLocal8Bit(readFile("restart.log")).split(QStringLiteral("\r\n"));
    ASSERT_TRUE(whole.last().isEmpty()) << "the log does not end with a line end";
    whole.removeLast();
    EXPECT_EQ(whole.size(), restarts);
    std::map<QString, int> linesPerId;
    for (const QString &line : whole)
        ++linesPerId[line.section(u' ', 4, 4)];
    for (int slot = 1; slot <= Servers; ++slot)
        EXPECT_EQ(linesPerId[serverId(slot)], exits[slot]) << slot;

    // Kill what runs and let the services collect it: no child of ours may remain, zombie or not.
    std::vector<int> running;
    for (int slot = 1; slot <= Servers; ++slot) {
        running.push_back(table().server(slot).process.pid);
        kill(running.back(), SIGKILL);
    }
    for (int pid : running)
        EXPECT_TRUE(wardix::test::waitUntil([&] { return processes->query(pid).status == wardix::platform::ProcessStatus::Ended; }))
            << pid;
    for (int pid : started) {
        const auto stat = procStat(pid);
        EXPECT_FALSE(stat && stat->parent == getpid()) << "pid " << pid << " still our child, state " << stat->state;
    }
    EXPECT_TRUE(ownChildren().empty());

    EXPECT_EQ(openDescriptors().others, descriptorsAfterWarmUp);
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer holds freed memory back on purpose; its own leak check covers that build.
    EXPECT_LT(rssAtEnd - rssAfterWarmUp, RssToleranceKb) << rssAfterWarmUp << " kB after warm-up, " << rssAtEnd << " kB at the end";
#endif
    std::printf("%d restarts in %d polls; %zu processes; VmRSS %ld kB after warm-up, %ld kB at the end\n", restarts, polls,
                started.size(), rssAfterWarmUp, rssAtEnd);
}

}  // namespace
