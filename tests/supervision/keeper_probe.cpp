// The whole keeper (window, supervisor, catalogue, logs, records) over a data
// folder, for the crash test, which kills it at random moments.
//
// Usage:
//   keeper_probe chaos <data-dir> <journal> <seed> <run>
//     Takes the folder's lock and loads it as Wardix does, then acts as a
//     restless operator until killed: adds servers, deletes them, starts one
//     or all, stops one or all, while some servers crash and are restarted.
//   keeper_probe recover <data-dir>
//     Loads the folder and lets the keeper settle, then stops itself
//     (SIGSTOP) so the test can look at the processes; continued, it starts
//     all, stops itself again; continued, it stops all, stops itself again;
//     continued, it ends with 0.
//
// The servers it registers run fake_server with "--chaos <data-dir> <ID>" in
// front of their own options, so the test can tell which server a process
// plays. An ID's first letter says how the server behaves:
//   r runs until stopped, t ignores SIGTERM, c exits at once, e exits after a second.
//
// The journal gets one line per operator command, written (one write) before
// a command that may start a server ("start <ID>") and after a command that
// stops one has returned ("stop <ID>"), so that a line "stop" as the last for an
// ID means the operator stopped it and has not asked for it since.
#include "support/scripted_dialogs.h"

#include "catalogue/data_folder_lock.h"
#include "catalogue/server_settings.h"
#include "platform/clock.h"
#include "platform/process_services.h"
#include "platform/window_automation.h"
#include "supervision/run_records.h"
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
constexpr const char Kinds[] = "rtce";

// Restart delays (the Delay box's 30) pass in 30 ms, stops are forced after
// 200 ms, and the poll runs 50 times a second.
wardix::window::Timing fastTiming()
{
    wardix::window::Timing timing;
    timing.pollIntervalMs = 20;
    timing.firstRestartPassMs = 20;
    timing.msPerDelaySecond = 1;
    timing.stopGraceMs = 200;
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
    Operator(ProgMon &window, const QString &dataDir, const QString &journalPath, quint32 seed, int run)
        : window(window), dataDir(dataDir), journal(journalPath), random(seed), run(run)
    {
    }

    bool open() { return journal.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered); }

    void act()
    {
        const int servers = window.servers().serverCount();
        const int choice = pick(100);
        if (choice < 20 && servers < MaxListed)
            add();
        else if (servers == 0)
            return;
        else if (choice < 30)
            deleteRow(1 + pick(servers));
        else if (choice < 55)
            startRow(1 + pick(servers));
        else if (choice < 65)
            startAll();
        else if (choice < 90)
            stopRow(1 + pick(servers));
        else
            stopAll();
    }

    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); }

private:
    void add()
    {
        const QString id = QStringLiteral("%1%2n%3").arg(QChar(Kinds[pick(4)])).arg(run).arg(++added);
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

    void startRow(int row)
    {
        write("start", idAt(row));
        select(row);
        window.launchSelected();
    }

    void startAll()
    {
        for (const QString &id : window.servers().ids())
            write("start", id);
        window.startAll();
    }

    void stopRow(int row)
    {
        const QString id = idAt(row);
        select(row);
        window.stopSelected();
        write("stop", id);
    }

    void stopAll()
    {
        const QStringList ids = window.servers().ids();
        window.stopAll();
        for (const QString &id : ids)
            write("stop", id);
    }

    void write(const char *what, const QString &id)
    {
        const QByteArray line = QByteArray(what) + ' ' + id.toUtf8() + '\n';
        if (journal.write(line) != line.size())
            std::_Exit(4);
    }

    ProgMon &window;
    QString dataDir;
    QFile journal;
    std::mt19937 random;
    int run;
    int added = 0;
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

int recover(ProgMon &window, const QString &dataDir)
{
    const wardix::supervision::RunRecords records(dataDir);
    // A few polls and passes, and every stop an earlier run began is finished.
    runEventsFor(100);
    if (!runEventsUntil([&] { return !anyStopPending(window, records); }, 20000))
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
    wardix::platform::SystemClock clock;
    wardix::test::ScriptedDialogs dialogs;
    wardix::window::ProgMonServices services{dataDir, *processes, *automation, clock, &dialogs, fastTiming()};
    ProgMon window(services);
    window.loadServers();

    if (!chaos)
        return recover(window, dataDir);

    Operator operatorAtWork(window, dataDir, args[3], args[4].toUInt(), args[5].toInt());
    if (!operatorAtWork.open())
        return 4;
    QTimer clicks;
    clicks.setSingleShot(true);
    QObject::connect(&clicks, &QTimer::timeout, [&] {
        operatorAtWork.act();
        clicks.start(operatorAtWork.pick(25));
    });
    clicks.start(0);
    return app.exec();
}
