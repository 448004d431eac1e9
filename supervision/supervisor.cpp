#include "supervision/supervisor.h"

#include "catalogue/keeper_options.h"
#include "catalogue/result_text.h"
#include "platform/clock.h"
#include "supervision/due_timer.h"
#include "supervision/launcher.h"
#include "supervision/local_time.h"
#include "supervision/output_logs.h"
#include "supervision/restart_scheduler.h"
#include "supervision/monitor_options.h"

#include <algorithm>
#include <set>

namespace wardix::supervision {

namespace {

using WallTime = std::chrono::system_clock::time_point;
using SteadyTime = ServerState::SteadyTime;

// Deadlines live on the steady clock; the record keeps them on the wall clock,
// the only one the next run shares.
WallTime toWall(const platform::Clock &clock, SteadyTime t)
{
    return clock.now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(t - clock.steadyNow());
}

SteadyTime toSteady(const platform::Clock &clock, WallTime t)
{
    const auto left = std::max(t - clock.now(), std::chrono::system_clock::duration::zero());
    return clock.steadyNow() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(left);
}

// A process's start, known on the wall clock only, on the steady clock; a
// start ahead of the wall clock (set back since) is now.
SteadyTime steadyStartOf(const platform::Clock &clock, const platform::ProcessIdentity &process)
{
    const auto ago = std::max(clock.now() - process.started, std::chrono::system_clock::duration::zero());
    return clock.steadyNow() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(ago);
}

// What the Comments column says of a start whose output goes nowhere.
QString logComment(const Launched &started)
{
    return started.logProblem.isEmpty() ? QString() : QStringLiteral("output not logged: ") + started.logProblem;
}

}  // namespace

Supervisor::Supervisor(ServerModel &model, const MonitorOptions &options,
                       const catalogue::KeeperOptions &keeperOptions, const Launcher &launcher,
                       const RestartScheduler &scheduler, const RunRecords &records, const WantedStates &wanted,
                       const OutputLogs &logs, platform::ProcessServices &processes, const platform::Clock &clock,
                       const Timing &timing, QObject *parent)
    : QObject(parent), servers(model), options(options), keeperOptions(keeperOptions), launcher(launcher),
      scheduler(scheduler), records(records), wantedStates(wanted), logs(logs), processes(processes), clock(clock),
      timing(timing), monitor(model, processes, clock)
{
    pollTicker.setObjectName(QStringLiteral("SecondTimer"));
    pollTicker.setInterval(timing.pollIntervalMs);
    connect(&pollTicker, &QTimer::timeout, this, &Supervisor::poll);
    restartTicker.setObjectName(QStringLiteral("CrashTimer"));
    restartTicker.setSingleShot(true);
    restartTicker.setTimerType(Qt::PreciseTimer);  // a coarse timer may come early, before the restart is due
    restartTicker.setInterval(timing.firstRestartPassMs);
    connect(&restartTicker, &QTimer::timeout, this, &Supervisor::runPass);
    stopTicker.setInterval(timing.stopCheckMs);
    connect(&stopTicker, &QTimer::timeout, this, &Supervisor::checkStopping);
    recordWriter.setSingleShot(true);
    recordWriter.setInterval(0);
    connect(&recordWriter, &QTimer::timeout, this, &Supervisor::writeRecords);
    pollTicker.start();
    restartTicker.start();
}

Supervisor::~Supervisor()
{
    if (recordWriter.isActive())
        writeRecords();
}

platform::ProcessIdentity Supervisor::identityOf(int pid) const
{
    if (const std::optional<platform::ProcessIdentity> identity = processes.identify(pid))
        return *identity;
    // Ended already: nothing to find again after our own restart.
    platform::ProcessIdentity unknown;
    unknown.pid = pid;
    unknown.started = clock.now();
    return unknown;
}

void Supervisor::load(const QStringList &ids, bool listRead)
{
    servers.syncIds(ids);
    for (const QString &id : wantedStates.load()) {
        if (const int slot = servers.slotOf(id); slot != 0)
            servers.setWanted(slot, true);
        else if (!listRead)
            keptWanted << id;
    }
    adoptRecords(listRead);
}

void Supervisor::want(int slot, bool running)
{
    if (servers.server(slot).wanted != running)
        servers.setWanted(slot, running);
}

void Supervisor::saveWanted()
{
    QStringList ids = keptWanted;
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        if (servers.server(slot).wanted)
            ids << servers.server(slot).id;
    }
    // Not fatal: only a start of the wanted servers by a later run suffers.
    if (const Result<> saved = wantedStates.save(ids); !saved.ok())
        qWarning("%s", saved.message().c_str());
}

QStringList Supervisor::startWanted()
{
    QStringList failures;
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        if (!servers.server(slot).wanted || !runningNotice(slot).isEmpty())
            continue;
        if (const QString failure = launch(slot); !failure.isEmpty())
            failures << failure;
    }
    armRestartTimer();
    saveRecords();
    Q_EMIT serversChanged();
    return failures;
}

void Supervisor::adoptRecords(bool listRead)
{
    const QList<RunRecord> recorded = records.load();
    for (const RunRecord &record : recorded) {
        int slot = 0;
        for (int s = 1; s <= servers.serverCount() && slot == 0; ++s) {
            if (servers.server(s).id == record.id && servers.server(s).state == RunState::NotWatched)
                slot = s;
        }
        if (record.state == RunRecord::State::Running) {
            if (slot != 0 && processes.adopt(record.process))
                servers.markAdopted(slot, record.process, steadyStartOf(clock, record.process));
            else if (slot == 0 && !listRead)
                keptRecords.append(record);
            continue;
        }
        // A stop that an earlier run began is finished, listed or not.
        if (!processes.adopt(record.process)) {
            if (slot != 0)
                servers.markStopped(slot, QString());
            continue;
        }
        const SteadyTime deadline = toSteady(clock, record.stopDeadline);
        if (slot != 0)
            servers.markAdoptedStopping(slot, record.process, steadyStartOf(clock, record.process), deadline);
        else
            detachedStops.push_back({record.id, record.process, deadline});
        stopTicker.start();
    }
    const bool found = adoptUnrecorded();
    if (!recorded.isEmpty() || found) {
        saveRecords();
        Q_EMIT serversChanged();
    }
}

bool Supervisor::adoptUnrecorded()
{
    // An earlier run killed between a start and its record left the server
    // running unrecorded; a Start All would run it a second time. A stop on
    // record whose process has ended leaves its server stopped, but the
    // operator may have started it again since.
    const auto unwatched = [this](int slot) {
        const RunState state = servers.server(slot).state;
        return state == RunState::NotWatched || state == RunState::Stopped;
    };
    std::set<int> watched;
    bool anyUnwatched = false;
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        const ServerState &server = servers.server(slot);
        if (server.hasProcess())
            watched.insert(server.process.pid);
        anyUnwatched = anyUnwatched || unwatched(slot);
    }
    if (!anyUnwatched)
        return false;
    for (const DetachedStop &stop : detachedStops)
        watched.insert(stop.process.pid);

    bool found = false;
    const std::vector<platform::MarkedProcess> marked = processes.findMarked();
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        if (!unwatched(slot))
            continue;
        const std::string marker = launcher.markerFor(servers.server(slot).id).toStdString();
        for (const platform::MarkedProcess &candidate : marked) {
            if (candidate.marker != marker || watched.count(candidate.process.pid) || !processes.adopt(candidate.process))
                continue;
            servers.markAdopted(slot, candidate.process, steadyStartOf(clock, candidate.process));
            watched.insert(candidate.process.pid);
            found = true;
            break;
        }
    }
    return found;
}

void Supervisor::addServer(const QString &id)
{
    QStringList ids = servers.ids();
    ids << id;
    servers.syncIds(ids);
}

void Supervisor::replaceIds(const QStringList &ids)
{
    const std::vector<ServerState> removed = servers.syncIds(ids);
    for (const ServerState &gone : removed) {
        if (gone.state == RunState::Running)
            processes.release(gone.process.pid);
        else if (gone.state == RunState::Stopping)
            detachedStops.push_back({gone.id, gone.process, gone.stopDeadline, gone.forced});
    }
    if (std::any_of(removed.begin(), removed.end(), [](const ServerState &gone) { return gone.wanted; }))
        saveWanted();
    armRestartTimer();
    saveRecords();
    Q_EMIT serversChanged();
}

QString Supervisor::runningNotice(int slot) const
{
    if (slot < 1 || slot > servers.serverCount() || !servers.server(slot).hasProcess())
        return QString();
    const ServerState &server = servers.server(slot);
    const QString what =
        server.state == RunState::Stopping ? QStringLiteral("is still stopping") : QStringLiteral("runs already");
    return QStringLiteral("Server \"%1\" %2 as process %3.").arg(server.id, what).arg(server.process.pid);
}

QString Supervisor::launch(int slot)
{
    const QString id = servers.server(slot).id;
    const Result<Launched> started = launcher.launch(id);
    if (!started.ok())
        return QStringLiteral("Server \"%1\" could not be started: %2").arg(id, messageText(started));
    servers.markStarted(slot, identityOf(started.value().pid), clock.now(), clock.steadyNow(), logComment(started.value()));
    return QString();
}

QString Supervisor::startServer(int slot)
{
    want(slot, true);
    saveWanted();
    const QString failure = launch(slot);
    if (!failure.isEmpty())
        return failure;
    armRestartTimer();
    saveRecords();
    Q_EMIT serversChanged();
    return QString();
}

QStringList Supervisor::startAll()
{
    QStringList failures;
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        want(slot, true);
        if (!runningNotice(slot).isEmpty())
            continue;
        if (const QString failure = launch(slot); !failure.isEmpty())
            failures << failure;
    }
    saveWanted();
    armRestartTimer();
    saveRecords();
    Q_EMIT serversChanged();
    return failures;
}

bool Supervisor::beginStop(int slot)
{
    const ServerState &server = servers.server(slot);
    if (server.state == RunState::RestartPending) {
        servers.markStopped(slot, QString());
        return false;
    }
    if (server.state == RunState::Stopping)
        servers.markStayStopped(slot);
    if (server.state != RunState::Running)
        return false;
    servers.markStopping(slot, clock.steadyNow() + std::chrono::milliseconds(timing.stopGraceMs));
    return true;
}

void Supervisor::restartHung(int slot)
{
    if (servers.server(slot).state != RunState::Running)
        return;
    servers.markHung(slot, clock.steadyNow() + std::chrono::milliseconds(timing.stopGraceMs));
    requestStops({servers.server(slot).process.pid});
}

void Supervisor::requestStops(const std::vector<int> &pids)
{
    // The stop is on record before the first signal: a run of ours that dies
    // now still finishes it, and never takes the server for crashed.
    writeRecords();
    for (const int pid : pids)
        processes.requestStop(pid);
    if (!pids.empty())
        stopTicker.start();
    armRestartTimer();
    Q_EMIT serversChanged();
}

void Supervisor::stopServer(int slot)
{
    if (slot < 1 || slot > servers.serverCount())
        return;
    want(slot, false);
    saveWanted();
    std::vector<int> pids;
    if (beginStop(slot))
        pids.push_back(servers.server(slot).process.pid);
    requestStops(pids);
}

void Supervisor::stopAll()
{
    std::vector<int> pids;
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        want(slot, false);
        if (beginStop(slot))
            pids.push_back(servers.server(slot).process.pid);
    }
    saveWanted();
    requestStops(pids);
}

QString Supervisor::restartServer(int slot)
{
    const RunState state = servers.server(slot).state;
    if (state == RunState::Running || state == RunState::Stopping) {
        if (state == RunState::Running)
            stopServer(slot);
        servers.markStartWhenStopped(slot);
        want(slot, true);
        saveWanted();
        return QString();
    }
    return startServer(slot);
}

bool Supervisor::anyActive() const
{
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        const RunState state = servers.server(slot).state;
        if (state == RunState::Running || state == RunState::Stopping || state == RunState::RestartPending)
            return true;
    }
    return false;
}

QString Supervisor::forcedComment() const
{
    return QStringLiteral("ended by force after %1 s at %2")
        .arg(timing.stopGraceMs / 1000.0)
        .arg(localClockTime(clock.now()));
}

void Supervisor::checkStopping()
{
    const SteadyTime now = clock.steadyNow();
    bool anyLeft = false;
    bool anyEnded = false;
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        const ServerState &server = servers.server(slot);
        if (server.state != RunState::Stopping)
            continue;
        if (const platform::ProcessState ended = processes.query(server.process.pid);
            ended.status == platform::ProcessStatus::Ended) {
            anyEnded = true;
            if (server.hung && !server.startWhenStopped) {
                servers.markHungEnded(slot, ServerEnd{clock.now(), ended.exit, clock.steadyNow()}, dueAfter(delayOf(server.id)));
                Q_EMIT serverEnded(server.id, server.comment, false);
                continue;
            }
            const bool startAgain = server.startWhenStopped;
            servers.markStopped(slot, server.forced ? forcedComment() : QString());
            if (startAgain) {
                if (const QString failure = launch(slot); !failure.isEmpty())
                    servers.setComment(slot, failure);
            }
            continue;
        }
        anyLeft = true;
        if (!server.forced && now >= server.stopDeadline) {
            processes.forceStop(server.process.pid);
            servers.markForced(slot);
        }
    }
    for (auto stop = detachedStops.begin(); stop != detachedStops.end();) {
        if (processes.query(stop->process.pid).status == platform::ProcessStatus::Ended) {
            stop = detachedStops.erase(stop);
            anyEnded = true;
            continue;
        }
        anyLeft = true;
        if (!stop->forced && now >= stop->deadline) {
            processes.forceStop(stop->process.pid);
            stop->forced = true;
        }
        ++stop;
    }
    if (!anyLeft)
        stopTicker.stop();
    if (anyEnded) {
        armRestartTimer();
        saveRecords();
        Q_EMIT serversChanged();
    }
}

void Supervisor::poll()
{
    // Released processes are collected on every tick, watched ones or not.
    processes.collectReleased();
    // Servers run for weeks: their logs are kept bounded while they run.
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        if (servers.server(slot).state == RunState::Running)
            logs.keepBounded(servers.server(slot).id);
    }
    const std::vector<LivenessMonitor::Ended> ended = monitor.poll();
    for (const LivenessMonitor::Ended &e : ended)
        handleExit(e);
    const SteadyTime now = clock.steadyNow();
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        if (servers.server(slot).state == RunState::Running)
            servers.markUpFor(slot, now - servers.server(slot).steadyUpSince);
    }
    if (!ended.empty()) {
        armRestartTimer();
        saveRecords();
        Q_EMIT serversChanged();
    }
}

void Supervisor::handleExit(const LivenessMonitor::Ended &ended)
{
    const ServerState &server = servers.server(ended.slot);
    const ServerEnd end{clock.now(), ended.how, clock.steadyNow()};
    const qint64 delay = delayOf(server.id);
    // In a crash loop each wait doubles the one before, from twice the Delay on.
    qint64 backedOff = 0;
    if (ServerModel::quickEndsAfter(server, end.steadyWhen) >= crash_loop::Ends
        && keeperOptions.isOn(catalogue::KeeperOptions::BackOff))
        backedOff = std::min<qint64>(crash_loop::LongestWait.count(), std::max(delay, server.backOffSeconds) * 2);
    const qint64 wait = backedOff != 0 ? backedOff : delay;
    servers.markEnded(ended.slot, end, dueAfter(wait), backedOff);
    Q_EMIT serverEnded(server.id, server.comment, server.quickEnds == crash_loop::Ends);
}

qint64 Supervisor::delayOf(const QString &id) const
{
    return LivenessMonitor::delaySeconds(options.delayText(id));
}

Supervisor::SteadyTime Supervisor::dueAfter(qint64 delaySeconds) const
{
    return clock.steadyNow() + std::chrono::milliseconds(delaySeconds * timing.msPerDelaySecond);
}

void Supervisor::armRestartTimer()
{
    if (passRunning)
        return;  // the pass arms it when it is done
    std::optional<SteadyTime> earliest;
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        const ServerState &server = servers.server(slot);
        if (server.state == RunState::RestartPending && (!earliest || server.restartDue < *earliest))
            earliest = server.restartDue;
    }
    armFor(restartTicker, clock, earliest);
}

bool Supervisor::runPass()
{
    // Each pending restart is due its own Delay after its detection; the pass
    // restarts those that are due, in list order, and moves no due time.
    if (passRunning)
        return true;
    passRunning = true;
    const SteadyTime now = clock.steadyNow();
    QString failure;
    bool relaunched = false;
    for (int slot = 1; slot <= servers.serverCount() && failure.isEmpty(); ++slot) {
        const ServerState &server = servers.server(slot);
        if (server.state != RunState::RestartPending || server.restartDue > now)
            continue;
        const Result<Launched> started = scheduler.restart(server.id);
        if (!started.ok()) {
            failure = messageText(started);
            break;
        }
        const QString comment = server.hung ? QStringLiteral("hung, restarted at %1").arg(localClockTime(clock.now()))
                                            : logComment(started.value());
        servers.markRestarted(slot, identityOf(started.value().pid), clock.now(), clock.steadyNow(), comment);
        relaunched = true;
    }
    passRunning = false;
    if (!failure.isEmpty()) {
        // Nothing may tick while the operator reads why the program ends.
        pollTicker.stop();
        restartTicker.stop();
        stopTicker.stop();
        recordWriter.stop();
        writeRecords();
        Q_EMIT restartFailed(failure);
        return false;
    }
    armRestartTimer();
    if (relaunched) {
        saveRecords();
        Q_EMIT serversChanged();
    }
    return true;
}

void Supervisor::saveRecords()
{
    // Written once the current command is done: one write for a whole Start
    // All, and none of its waiting for the disk before the list shows it.
    if (!recordWriter.isActive())
        recordWriter.start();
}

void Supervisor::writeRecords()
{
    recordWriter.stop();
    QList<RunRecord> running = keptRecords;
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        const ServerState &server = servers.server(slot);
        // A process that ended before it could be identified is not ours to find again.
        if (!server.hasProcess() || server.process.startTicks == 0)
            continue;
        RunRecord record{server.id, server.process};
        if (server.state == RunState::Stopping) {
            record.state = RunRecord::State::Stopping;
            record.stopDeadline = toWall(clock, server.stopDeadline);
        }
        running.append(record);
    }
    for (const DetachedStop &stop : detachedStops)
        running.append({stop.id, stop.process, RunRecord::State::Stopping, toWall(clock, stop.deadline)});
    // Not fatal: the servers run on; only finding them after our own restart suffers.
    if (const Result<> saved = records.save(running); !saved.ok())
        qWarning("%s", saved.message().c_str());
}

}  // namespace wardix::supervision
