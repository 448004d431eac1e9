// The whole keeper (window, supervisor, catalogue, logs, records) over a data
// folder, for the crash test, which kills it at random moments.
//
// Usage:
//   keeper_probe chaos <data-dir> <journal> <seed> <run>
//     Takes the folder's lock and loads it as Wardix does, then acts as a
//     restless operator until killed: adds servers, deletes them and adds
//     them again, starts one or all, stops one or all, restarts one (on
//     command, on its schedule, or as a server that does not answer), starts
//     one while it stops, while some servers crash and are restarted.
//   keeper_probe recover <data-dir>
//     Loads the folder and lets the keeper settle (every stop finished, every
//     restart of a server that keeps running made), then stops itself
//     (SIGSTOP) so the test can look at the processes; continued, it starts
//     all, stops itself again; continued, it stops all, stops itself again;
//     continued, it ends with 0.
//
// The servers it registers run fake_server with "--chaos <data-dir> <ID>" in
// front of their own options, so the test can tell which server a process
// plays. An ID's first letter says how the server behaves:
//   r runs until stopped, t ignores SIGTERM, c exits at once, e exits after a
//   second, d leaves a child in a session of its own and exits at once (a
//   program that goes into the background), w leaves such a child and runs
//   on beside it until stopped (a wrapper).
//
// The journal gets lines for each operator command, each one write: "add
// <ID>" before an Add; "start <ID>" before a command that may start a server
// and "started <ID>" once it has returned; "stopping <ID>" before a command
// that stops one and "stop <ID>" once it has returned. So "stop" as the last
// line for an ID means the operator stopped it and has not asked for it
// since, and "started" that the keeper took the operator's last word for it
// to run.
#include "support/scripted_dialogs.h"

#include "catalogue/data_folder_lock.h"
#include "catalogue/server_settings.h"
#include "platform/clock.h"
#include "platform/process_services.h"
#include "platform/window_automation.h"
#include "supervision/catalogue_editor.h"
#include "supervision/daily_restarts.h"
#include "supervision/keeper.h"
#include "supervision/local_time.h"
#include "supervision/run_records.h"
#include "supervision/supervisor.h"
#include "window/information_page.h"
#include "window/monitor_page.h"
#include "window/prog_mon.h"
#include "window/server_list.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <random>

namespace {

using wardix::supervision::RunState;
using wardix::window::ProgMon;

constexpr int MaxListed = 8;
constexpr const char Kinds[] = "rtcedw";
constexpr int KindCount = sizeof Kinds - 1;

// The kinds that run until stopped.
bool keepsRunning(const QString &id)
{
    return id.startsWith(u'r') || id.startsWith(u't') || id.startsWith(u'w');
}

// The wall clock, which can be put back for a moment, so that the daily
// restarts see a minute of their own come whenever the operator wants one.
class ShiftableClock final : public wardix::platform::Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now() - shift; }
    SteadyTime steadyNow() const override { return std::chrono::steady_clock::now(); }

    std::chrono::minutes shift{0};
};

// Restart delays (the Delay box's 30) pass in 30 ms, stops are forced after
// 200 ms, and the poll runs 50 times a second.
wardix::window::Timing fastTiming()
{
    wardix::window::Timing timing;
    timing.pollIntervalMs = 20;
    timing.firstRestartPassMs = 20;
    timing.msPerDelaySecond = 1;
    timing.msPerStopGraceSecond = 20;
    timing.stopCheckMs = 10;
    return timing;
}

QString kindArguments(QChar kind)
{
    switch (kind.toLatin1()) {
    case 't':
        return QStringLiteral("--ignore-term");
    case 'c':
        return QStringLiteral("--exit 3");
    case 'e':
        return QStringLiteral("--sleep 1");
    case 'd':
        return QStringLiteral("--session-child --exit 0");
    case 'w':
        return QStringLiteral("--session-child");
    default:
        return QString();
    }
}

// Runs the event loop, as the window would between clicks, until done() or the limit.
bool runEventsUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > limitMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void runEventsFor(int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    runEventsUntil([&] { return elapsed.elapsed() >= ms; }, ms + 1000);
}

class Operator {
public:
    Operator(ProgMon &window, ShiftableClock &clock, const QString &dataDir, const QString &journalPath, quint32 seed,
             int run)
        : window(window), clock(clock), dataDir(dataDir), journal(journalPath), random(seed), run(run)
    {
    }

    bool open()
    {
        // The IDs earlier runs added, to be added again once removed.
        if (journal.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : journal.readAll().split('\n')) {
                if (line.startsWith("add "))
                    known << QString::fromUtf8(line.mid(4));
            }
            journal.close();
        }
        return journal.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    }

    void act()
    {
        const int servers = window.servers().serverCount();
        const int choice = pick(100);
        if (choice < 15 && servers < MaxListed)
            add(newId());
        else if (choice < 20 && servers < MaxListed && !removedIds().isEmpty())
            add(removedIds().at(pick(int(removedIds().size()))));
        else if (servers == 0)
            return;
        else if (choice < 27)
            deleteRow(1 + pick(servers));
        else if (choice < 42)
            startRow(1 + pick(servers));
        else if (choice < 49)
            startAll();
        else if (choice < 64)
            stopRow(1 + pick(servers));
        else if (choice < 70)
            stopAll();
        else if (choice < 77)
            restartRow(1 + pick(servers));
        else if (choice < 83)
            restartHung(1 + pick(servers));
        else if (choice < 90)
            restartOnSchedule(1 + pick(servers));
        else {
            const int row = 1 + pick(servers);
            stopRow(row);
            startRow(row);
        }
    }

    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); }

private:
    QString newId() { return QStringLiteral("%1%2n%3").arg(QChar(Kinds[pick(KindCount)])).arg(run).arg(++added); }

    QStringList removedIds() const
    {
        QStringList removed = known;
        for (const QString &id : window.servers().ids())
            removed.removeAll(id);
        return removed;
    }

    void add(const QString &id)
    {
        write("add", id);
        if (!known.contains(id))
            known << id;
        wardix::window::InformationPage &page = *window.informationPage();
        page.setIdText(id);
        page.programBox->setText(QStringLiteral(FAKE_SERVER_PATH));
        page.commandLineBox->setText(QStringLiteral("--chaos %1 %2 %3").arg(dataDir, id, kindArguments(id[0])));
        page.addButton->click();
        // Restarts need no crash window closed.
        window.keeper().editor().setRestartOptions(id, wardix::catalogue::ServerSettings::defaultDelay(), QStringLiteral("1"));
    }

    void select(int row) { window.monitorPage()->serverList->selectRow(row); }

    QString idAt(int row) const { return window.servers().server(row).id; }

    void deleteRow(int row)
    {
        select(row);
        window.serverMenu()->findChild<QAction *>(QStringLiteral("CT_DeleteServer"))->trigger();
    }

    // A command that leaves row's server wanted running, journaled around it.
    void starting(int row, const std::function<void()> &command)
    {
        const QString id = idAt(row);
        write("start", id);
        command();
        write("started", id);
    }

    void startRow(int row)
    {
        starting(row, [&] {
            select(row);
            window.launchSelected();
        });
    }

    void startAll()
    {
        const QStringList ids = window.servers().ids();
        for (const QString &id : ids)
            write("start", id);
        window.startAll();
        for (const QString &id : ids)
            write("started", id);
    }

    void stopRow(int row)
    {
        const QString id = idAt(row);
        write("stopping", id);
        select(row);
        window.stopSelected();
        write("stop", id);
    }

    void stopAll()
    {
        const QStringList ids = window.servers().ids();
        for (const QString &id : ids)
            write("stopping", id);
        window.stopAll();
        for (const QString &id : ids)
            write("stop", id);
    }

    void restartRow(int row)
    {
        starting(row, [&] { window.supervisor().restartServer(row); });
    }

    // As the health probe does it: what the operator wants stays as it was.
    void restartHung(int row) { window.supervisor().restartHung(row); }

    // Sets row's schedule to a minute no check has seen yet and lets the
    // daily restarts' own check find it due: the clock goes back to the
    // minute before it while the schedule is set (a time set at or after
    // itself comes tomorrow), then to that minute for the check, two minutes
    // further back each time, so that neither a minute the real clock reaches
    // meanwhile nor an earlier schedule of the same server ever names it.
    void restartOnSchedule(int row)
    {
        clock.shift = std::chrono::minutes(2 * ++scheduled + 1);
        const QTime minute = wardix::supervision::localDateTime(clock.now() + std::chrono::minutes(1)).time();
        window.keeper().editor().setSchedule(idAt(row), {QTime(minute.hour(), minute.minute())});
        window.keeper().schedules().check();  // seen before its time
        clock.shift -= std::chrono::minutes(1);
        // A server not wanted running is left as it is.
        if (window.servers().server(row).wanted)
            starting(row, [&] { window.keeper().schedules().check(); });
        else
            window.keeper().schedules().check();
        clock.shift = std::chrono::minutes(0);
    }

    void write(const char *what, const QString &id)
    {
        const QByteArray line = QByteArray(what) + ' ' + id.toUtf8() + '\n';
        if (journal.write(line) != line.size())
            std::_Exit(4);
    }

    ProgMon &window;
    ShiftableClock &clock;
    QString dataDir;
    QFile journal;
    std::mt19937 random;
    int run;
    int added = 0;
    int scheduled = 0;
    QStringList known;
};

// The test looks at the processes while the keeper stands still.
void checkpoint()
{
    std::raise(SIGSTOP);
}

bool anyStopPending(const ProgMon &window, const wardix::supervision::RunRecords &records)
{
    for (int slot = 1; slot <= window.servers().serverCount(); ++slot) {
        if (window.servers().server(slot).state == RunState::Stopping)
            return true;
    }
    for (const wardix::supervision::RunRecord &record : records.load()) {
        if (record.state == wardix::supervision::RunRecord::State::Stopping)
            return true;
    }
    return false;
}

// A server that runs until stopped waits for its restart (one an earlier run
// left pending, or one that follows a stop).
bool anyRestartPending(const ProgMon &window)
{
    for (int slot = 1; slot <= window.servers().serverCount(); ++slot) {
        const wardix::supervision::ServerState &server = window.servers().server(slot);
        if (server.state == RunState::RestartPending && keepsRunning(server.id))
            return true;
    }
    return false;
}

int recover(ProgMon &window, const QString &dataDir)
{
    const wardix::supervision::RunRecords records(dataDir);
    // A few polls and passes, every stop an earlier run began is finished, and
    // every restart it left is made.
    runEventsFor(100);
    if (!runEventsUntil([&] { return !anyStopPending(window, records) && !anyRestartPending(window); }, 20000))
        return 5;
    checkpoint();

    window.startAll();
    runEventsFor(50);
    checkpoint();

    window.stopAll();
    if (!runEventsUntil([&] { return !window.supervisor().anyActive() && !anyStopPending(window, records); }, 20000))
        return 6;
    // One more poll collects whatever ended meanwhile.
    window.supervisor().poll();
    checkpoint();
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool chaos = args.value(1) == QLatin1String("chaos") && args.size() == 6;
    if (!chaos && !(args.value(1) == QLatin1String("recover") && args.size() == 3))
        return 2;
    const QString dataDir = args[2];

    wardix::catalogue::DataFolderLock lock(dataDir);
    if (const wardix::Result<> locked = lock.acquire(); !locked.ok()) {
        std::fprintf(stderr, "%s\n", locked.message().c_str());
        return 3;
    }

    auto processes = wardix::platform::createProcessServices();
    auto automation = wardix::platform::createWindowAutomation();
    ShiftableClock clock;
    wardix::test::ScriptedDialogs dialogs;
    wardix::window::ProgMonServices services{dataDir, *processes, *automation, clock, &dialogs, fastTiming()};
    ProgMon window(services);
    window.loadServers();

    if (!chaos)
        return recover(window, dataDir);

    Operator operatorAtWork(window, clock, dataDir, args[3], args[4].toUInt(), args[5].toInt());
    if (!operatorAtWork.open())
        return 4;
    // Its first check takes what is past at start-up for past; the operator's
    // schedules must come after it.
    window.keeper().schedules().check();
    QTimer clicks;
    clicks.setSingleShot(true);
    QObject::connect(&clicks, &QTimer::timeout, [&] {
        operatorAtWork.act();
        clicks.start(operatorAtWork.pick(25));
    });
    clicks.start(0);
    return app.exec();
}
