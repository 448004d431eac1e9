#pragma once

#include "platform/process_services.h"
#include "supervision/liveness_monitor.h"
#include "supervision/run_records.h"
#include "supervision/server_model.h"
#include "supervision/wanted_states.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <vector>

namespace wardix::catalogue {
class KeeperOptions;
}
namespace wardix::platform {
class Clock;
}

namespace wardix::supervision {

class Launcher;
class MonitorOptions;
class OutputLogs;
class RestartScheduler;

// How often the timers tick and how long a stop may take. The shipped
// program uses the defaults; tests shorten them.
struct Timing {
    int pollIntervalMs = 10000;
    int firstRestartPassMs = 30000;
    int msPerDelaySecond = 1000;
    int stopGraceMs = 10000;
    int stopCheckMs = 200;
};

// Keeps the servers running: owns the poll, restart and stop timers and
// makes every change of a server's state in the model, with the record of
// running and stopping servers following.
class Supervisor : public QObject {
    Q_OBJECT
public:
    Supervisor(ServerModel &model, const MonitorOptions &options, const catalogue::KeeperOptions &keeperOptions,
               const Launcher &launcher,
               const RestartScheduler &scheduler, const RunRecords &records, const WantedStates &wanted,
               const OutputLogs &logs, platform::ProcessServices &processes, const platform::Clock &clock,
               const Timing &timing, QObject *parent = nullptr);
    ~Supervisor() override;

    const ServerModel &model() const { return servers; }
    QTimer &pollTimer() { return pollTicker; }
    QTimer &restartTimer() { return restartTicker; }

    // Start-up: the registered IDs, then the servers an earlier run left
    // running or stopping, by their records, or by their marks for those
    // started too shortly before that run was killed to be recorded. listRead false: the list could not be read, so the
    // records of servers it does not show are kept for a later run.
    void load(const QStringList &ids, bool listRead);

    // The catalogue changed: a server was added, or IDVAL.DAT was rewritten.
    void addServer(const QString &id);
    // Rows whose IDs are gone lose their state; a running server's process
    // runs on unwatched, a stopping one's stop is finished all the same.
    void replaceIds(const QStringList &ids);

    // Why slot's server is not started again ("... runs as process 42"), or
    // empty when it does not run.
    QString runningNotice(int slot) const;
    // Starts slot's server, which must not run; it takes the place of a
    // pending restart. Returns why it failed, or empty.
    QString startServer(int slot);
    // Starts every server that does not run, in order, going on past
    // failures; returns them all.
    QStringList startAll();
    // Asks a running server to end (by force after the grace period), or
    // cancels a pending restart.
    void stopServer(int slot);
    void stopAll();
    // Stops slot's server and starts it again once it has ended, the operator's
    // restart (not counted, not logged); one that does not run is started at
    // once. Returns why that start failed, or empty.
    QString restartServer(int slot);
    // slot's server runs but does not answer: stopped as by Stop Server, then,
    // once ended, counted and restarted after its Delay as after a crash.
    void restartHung(int slot);
    // Starts, in order, every server the operator wants running that does
    // not run (after a reboot, or a run of ours that ended); returns the failures.
    QStringList startWanted();
    // Some server runs, is stopping or waits for its restart.
    bool anyActive() const;

    // One liveness poll.
    void poll();
    // One restart pass over the servers that are due. False when a restart
    // could not be logged or performed: restartFailed has been sent.
    bool runPass();

Q_SIGNALS:
    // After any change of which servers run, stop or wait.
    void serversChanged();
    // The poll found a server ended that nobody stopped; comment is its
    // Comments cell now, crashLoopBegan whether this end put it in a crash loop.
    void serverEnded(const QString &id, const QString &comment, bool crashLoopBegan);
    // A restart could not be logged or performed: the program must end.
    void restartFailed(const QString &reason);

private:
    using SteadyTime = ServerState::SteadyTime;

    // A stop whose server is no longer listed: finished all the same.
    struct DetachedStop {
        QString id;
        platform::ProcessIdentity process;
        SteadyTime deadline;
        bool forced = false;
    };

    platform::ProcessIdentity identityOf(int pid) const;
    // Starts slot's server; why it failed, or empty.
    QString launch(int slot);
    void adoptRecords(bool listRead);
    // Listed servers that no record names but whose marked process runs; true if any.
    bool adoptUnrecorded();
    void handleExit(const LivenessMonitor::Ended &ended);
    // The Delay that applies to id now, and when a restart waiting that long is due.
    qint64 delayOf(const QString &id) const;
    SteadyTime dueAfter(qint64 delaySeconds) const;
    void armRestartTimer();
    bool beginStop(int slot);
    void requestStops(const std::vector<int> &pids);
    void checkStopping();
    QString forcedComment() const;
    void saveRecords();
    void writeRecords();
    // The operator's start or stop of slot's server.
    void want(int slot, bool running);
    void saveWanted();

    ServerModel &servers;
    const MonitorOptions &options;
    const catalogue::KeeperOptions &keeperOptions;
    const Launcher &launcher;
    const RestartScheduler &scheduler;
    const RunRecords &records;
    const WantedStates &wantedStates;
    const OutputLogs &logs;
    platform::ProcessServices &processes;
    const platform::Clock &clock;
    Timing timing;
    LivenessMonitor monitor;

    QTimer pollTicker;
    QTimer restartTicker;
    QTimer stopTicker;
    QTimer recordWriter;
    bool passRunning = false;

    std::vector<DetachedStop> detachedStops;
    // Records of servers an unreadable list did not show; written back as they are.
    QList<RunRecord> keptRecords;
    QStringList keptWanted;
};

}  // namespace wardix::supervision
