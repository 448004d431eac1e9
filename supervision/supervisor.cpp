#include "supervision/supervisor.h"

#include "catalogue/result_text.h"
#include "platform/clock.h"
#include "supervision/launcher.h"
#include "supervision/local_time.h"
#include "supervision/restart_scheduler.h"
#include "supervision/run_records.h"
#include "supervision/server_rows.h"

namespace wardix::supervision {

namespace {

QString statusText(const platform::ExitStatus &how)
{
    return QString::fromStdString(platform::exitText(how));
}

}  // namespace

QString endComment(const catalogue::ServerEnd &end)
{
    return statusText(end.how) + QStringLiteral(" at ") + localDateTime(end.when).toString(QStringLiteral("HH:mm"));
}

QString endHistory(const std::deque<catalogue::ServerEnd> &ends)
{
    QStringList lines;
    int lastHour = 0;
    for (const catalogue::ServerEnd &end : ends) {
        if (std::size_t(lines.size()) < catalogue::ServerTable::EndsKept)
            lines << localDateTime(end.when).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss  ")) + statusText(end.how);
        if (!ends.empty() && ends.front().when - end.when < std::chrono::hours(1))
            ++lastHour;
    }
    lines << QStringLiteral("Restarts in the last hour: %1").arg(lastHour);
    return lines.join(u'\n');
}

Supervisor::Supervisor(catalogue::ServerTable &table, ServerRows &rows, const MonitorOptions &options,
                       const Launcher &launcher, const RestartScheduler &scheduler, const RunRecords &records,
                       platform::ProcessServices &processes, const platform::Clock &clock, const Timing &timing,
                       QObject *parent)
    : QObject(parent), table(table), rows(rows), options(options), launcher(launcher), scheduler(scheduler),
      records(records), processes(processes), clock(clock), timing(timing), monitor(table, rows, processes, clock)
{
    SecondTimer.setObjectName(QStringLiteral("SecondTimer"));
    SecondTimer.setInterval(timing.pollIntervalMs);
    CrashTimer.setObjectName(QStringLiteral("CrashTimer"));
    CrashTimer.setInterval(timing.firstRestartPassMs);
    stopTimer.setInterval(timing.stopCheckMs);
    connect(&stopTimer, &QTimer::timeout, this, &Supervisor::checkStopping);
    recordTimer.setSingleShot(true);
    recordTimer.setInterval(0);
    connect(&recordTimer, &QTimer::timeout, this, &Supervisor::writeRecords);
    SecondTimer.start();
    CrashTimer.start();
}

Supervisor::~Supervisor()
{
    if (recordTimer.isActive())
        writeRecords();
}

void Supervisor::adoptRecorded()
{
    const QList<RunRecord> recorded = records.load();
    for (const RunRecord &record : recorded) {
        for (int slot = 1; slot <= table.serverCount(); ++slot) {
            if (table.serverId(slot) != record.id || table.state(slot) != catalogue::SlotState::NotWatched)
                continue;
            if (processes.adopt(record.process)) {
                table.recordAdopted(slot, record.process.pid, record.process.started);
                watch(slot, record.process.pid);
                rows.setRestartsCell(slot, QStringLiteral("0"));
            }
            break;
        }
    }
    if (!recorded.isEmpty()) {
        saveRecords();
        Q_EMIT runningChanged();
    }
}

QString Supervisor::runningNotice(int row) const
{
    if (row < 1 || row > table.serverCount() || !table.hasLiveProcess(row))
        return QString();
    const QString what = table.state(row) == catalogue::SlotState::Stopping ? QStringLiteral("is still stopping")
                                                                            : QStringLiteral("runs already");
    return QStringLiteral("Server \"%1\" %2 as process %3.").arg(rows.rowId(row), what).arg(table.processId(row));
}

QString Supervisor::launchRow(int row)
{
    const QString failure = launch(row);
    saveRecords();
    Q_EMIT runningChanged();
    return failure;
}

QStringList Supervisor::startAll()
{
    QStringList failures;
    const int count = rows.rowCount();
    for (int row = 1; row <= count; ++row) {
        if (!runningNotice(row).isEmpty())
            continue;
        const QString failure = launch(row);
        if (!failure.isEmpty())
            failures << failure;
    }
    saveRecords();
    Q_EMIT runningChanged();
    return failures;
}

QString Supervisor::launch(int row)
{
    const QString id = rows.rowId(row);
    const Result<Launched> started = launcher.launch(id);
    if (!started.ok())
        return QStringLiteral("Server \"%1\" could not be started: %2").arg(id, messageText(started));
    table.recordLaunch(row, started.value().pid, clock.now());
    watch(row, started.value().pid);
    rows.setRestartsCell(row, QStringLiteral("0"));
    return QString();
}

void Supervisor::watch(int slot, int pid)
{
    if (const std::optional<platform::ProcessIdentity> identity = processes.identify(pid))
        identities[pid] = *identity;
    rows.setRowIcon(slot, RowIcon::Running);
    rows.setProcessCell(slot, QString::number(pid));
}

void Supervisor::stopRow(int row)
{
    if (row < 1 || row > table.serverCount())
        return;
    switch (table.state(row)) {
    case catalogue::SlotState::Watched: {
        const int pid = table.processId(row);
        processes.requestStop(pid);
        table.recordStopRequested(row);
        stopDeadlines[pid] = {std::chrono::steady_clock::now() + std::chrono::milliseconds(timing.stopGraceMs)};
        rows.setRowIcon(row, RowIcon::Stopped);
        rows.setUpTimeCell(row, QStringLiteral("stopping"));
        stopTimer.start();
        break;
    }
    case catalogue::SlotState::RestartPending:
        table.recordStopRequested(row);
        showStopped(row);
        break;
    default:
        return;
    }
    Q_EMIT runningChanged();
}

void Supervisor::stopAll()
{
    for (int row = 1; row <= table.serverCount(); ++row)
        stopRow(row);
}

bool Supervisor::anyRunning() const
{
    for (int slot = 1; slot <= catalogue::ServerTable::MaxServers; ++slot) {
        if (table.state(slot) == catalogue::SlotState::Watched)
            return true;
    }
    return false;
}

void Supervisor::releaseRemoved(const std::vector<std::int32_t> &pids)
{
    for (const int pid : pids) {
        processes.release(pid);
        identities.erase(pid);
        stopDeadlines.erase(pid);
    }
    saveRecords();
    Q_EMIT runningChanged();
}

void Supervisor::checkStopping()
{
    const auto now = std::chrono::steady_clock::now();
    bool anyLeft = false;
    for (int slot = 1; slot <= catalogue::ServerTable::MaxServers; ++slot) {
        if (table.state(slot) != catalogue::SlotState::Stopping)
            continue;
        const int pid = table.processId(slot);
        if (processes.query(pid).status == platform::ProcessStatus::Ended) {
            table.recordStopped(slot);
            identities.erase(pid);
            stopDeadlines.erase(pid);
            showStopped(slot);
            saveRecords();
            continue;
        }
        anyLeft = true;
        StopDeadline &deadline = stopDeadlines[pid];
        if (!deadline.forced && now >= deadline.at) {
            processes.forceStop(pid);
            deadline.forced = true;
        }
    }
    if (!anyLeft)
        stopTimer.stop();
}

void Supervisor::showStopped(int slot)
{
    rows.setRowIcon(slot, RowIcon::Stopped);
    rows.setProcessCell(slot, QString());
    rows.setUpTimeCell(slot, QStringLiteral("stopped"));
}

void Supervisor::poll()
{
    // Released processes are collected on every tick, watched ones or not.
    processes.collectReleased();
    const std::vector<LivenessMonitor::Ended> ended = monitor.poll();
    for (const LivenessMonitor::Ended &e : ended)
        handleExit(e);
    if (!ended.empty()) {
        saveRecords();
        Q_EMIT runningChanged();
    }
}

void Supervisor::handleExit(const LivenessMonitor::Ended &ended)
{
    const int slot = ended.slot;
    identities.erase(table.processId(slot));
    const qint16 count = LivenessMonitor::nextRestartCount(rows.restartsCell(slot));
    rows.setRestartsCell(slot, QString::number(count));
    table.recordExit(slot, count, {clock.now(), ended.how});
    rows.setUpTimeCell(slot, QStringLiteral("restarting"));
    rows.setRowIcon(slot, RowIcon::Stopped);
    rows.setCommentsCell(slot, endComment(table.ends(slot).front()), endHistory(table.ends(slot)));
    CrashTimer.setInterval(LivenessMonitor::delaySeconds(options.delayText()) * timing.msPerDelaySecond);
    CrashTimer.start();
}

bool Supervisor::runPass()
{
    // A tick that arrives while a pass runs is not a second pass: this one, or
    // the next, handles every pending slot.
    if (passRunning)
        return true;
    passRunning = true;
    bool ok = true;
    bool relaunched = false;
    for (int slot = 1; slot <= catalogue::ServerTable::MaxServers && ok; ++slot) {
        if (!table.RestartPending(slot))
            continue;
        CrashTimer.stop();
        if (slot > rows.rowCount()) {
            lastFailure = QStringLiteral("No row shows the server of slot %1").arg(slot);
            ok = false;
            break;
        }
        const Result<Launched> started = scheduler.restart(rows.rowId(slot));
        if (!started.ok()) {
            lastFailure = messageText(started);
            ok = false;
            break;
        }
        table.recordRelaunch(slot, started.value().pid, clock.now());
        watch(slot, started.value().pid);
        relaunched = true;
        CrashTimer.start();
    }
    passRunning = false;
    if (relaunched) {
        // A failed pass ends the program at once: no later event would write.
        if (ok)
            saveRecords();
        else
            writeRecords();
        Q_EMIT runningChanged();
    }
    return ok;
}

void Supervisor::saveRecords()
{
    // Written once the current command is done: one write for a whole Start
    // All, and none of its waiting for the disk before the list shows it.
    if (!recordTimer.isActive())
        recordTimer.start();
}

void Supervisor::writeRecords()
{
    QList<RunRecord> running;
    for (int slot = 1; slot <= table.serverCount(); ++slot) {
        if (!table.hasLiveProcess(slot))
            continue;
        const auto identity = identities.find(table.processId(slot));
        if (identity != identities.end())
            running.append({table.serverId(slot), identity->second});
    }
    // Not fatal: the servers run on; only finding them after our own restart suffers.
    if (const Result<> saved = records.save(running); !saved.ok())
        qWarning("%s", saved.message().c_str());
}

}  // namespace wardix::supervision
