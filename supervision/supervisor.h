#pragma once

#include "platform/process_services.h"
#include "supervision/liveness_monitor.h"
#include "supervision/resource_meter.h"
#include "supervision/run_records.h"
#include "supervision/server_model.h"
#include "supervision/stray_processes.h"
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
class StopRequests;

// How often the timers tick and how long a second of a Delay or of a stop's
// grace lasts. The shipped program uses the defaults; tests shorten them.
struct Timing {
    int pollIntervalMs = 10000;
    int firstRestartPassMs = 30000;
    int msPerDelaySecond = 1000;
    int msPerStopGraceSecond = 1000;
    int stopCheckMs = 200;
    // What a running server uses is measured at its first poll, then every
    // this many (at every poll for a server with a memory limit); 0: never,
    // as the bench weighs the poll without.
    int pollsPerMeasurement = 6;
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
               const OutputLogs &logs, platform::ProcessServices &processes, StopRequests &stops,
               const platform::Clock &clock, const Timing &timing, QObject *parent = nullptr);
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
    // A server listed again takes back what its removal left running.
    void addServer(const QString &id);
    // Rows whose IDs are gone lose their state; a running server's process
    // runs on unwatched, a stopping one's stop is finished all the same.
    void replaceIds(const QStringList &ids);

    // What a start came to: why it failed, or a word for the operator (it
    // runs already; it starts once its stop is done); both empty when it started.
    struct StartAnswer {
        QString failure;
        QString notice;
    };
    // Starts slot's server; it takes the place of a pending restart. One that
    // runs is left as it is; one that is stopping starts once it has ended.
    StartAnswer startServer(int slot);
    // Starts every server that does not run, in order, going on past
    // failures; returns them all.
    QStringList startAll();
    // Asks a running server to end its way (by force after its stop grace), cancels
    // a pending restart, or a start that was to follow a stop.
    void stopServer(int slot);
    void stopAll();
    // Stops slot's server and starts it again once it has ended, the operator's
    // restart (not counted, not logged); one that does not run is started at
    // once. Returns why that start failed, or empty.
    QString restartServer(int slot);
    // slot's server runs but does not answer: stopped as by Stop Server, then,
    // once ended, counted and restarted after its Delay as after a crash.
    void restartHung(int slot);
    // A setting of server id changed (its memory limit, say).
    void serverOptionChanged(const QString &id, const QString &name);
    // Starts, in order, every server the operator wants running that does
    // not run (after a reboot, or a run of ours that ended); returns the failures.
    QStringList startWanted();
    // Some server runs, is stopping or waits for its restart.
    bool anyActive() const;
    // Writes at once what the next run must know (the running servers and the
    // wanted states); a sentence that says why it could not, or empty. The
    // servers run on either way.
    QString saveState();

    // One liveness poll, and a measure of what the running servers use.
    void poll();
    // A watched process has ended: its end is handled now, as the next poll
    // or stop check would. Nothing once the poll is stopped for good.
    void checkEnds();
    // One restart pass over the servers that are due. False when a restart
    // could not be logged or performed: restartFailed has been sent.
    bool runPass();

Q_SIGNALS:
    // After any change of which servers run, stop or wait.
    void serversChanged();
    // The operator started or stopped id's server (Launch Server, Start All,
    // Stop Server, Stop All, or their commands).
    void commanded(const QString &id);
    // The poll found a server ended that nobody stopped, its restart could
    // not start it (it is tried again after its Delay), or its stop for not
    // answering or for its memory is over (it is restarted after its Delay);
    // comment is its Comments cell now, crashLoopBegan whether this put it in
    // a crash loop, cause which of these it was.
    void serverEnded(const QString &id, const QString &comment, bool crashLoopBegan,
                     wardix::supervision::DownCause cause);
    // id's before-start command failed as what says ("failed: exit 3; started anyway").
    void beforeStartFailed(const QString &id, const QString &what);
    // What a keeper without a window tells its log: an end, a restart, a
    // failed start, a crash loop, a server that does not answer.
    void told(const QString &line);
    // restart.log cannot be written: the program must end.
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
    // Starts slot's server (a process of its that ran on unwatched was taken
    // back when it was listed again), after its before-start command when it
    // has one: it is then preparing, and starts once that command has ended.
    Result<> launch(int slot);
    // Starts slot's server now, as the operator's start; note: a word for its Comments cell.
    Result<> launchNow(int slot, const QString &note = QString());
    // The restart pass's start of slot's server now, after after; why restart.log could not be written, or empty.
    QString restartNow(int slot, AfterStop after, const QString &note = QString());
    // What comes before a start: its before-start command begun (the start
    // follows once it has ended), or the word for the start that follows at
    // once, or why it may not follow (a command that must pass could not be started).
    struct BeforeStart {
        bool preparing = false;
        QString note;
        QString failure;
    };
    BeforeStart beginBeforeStart(int slot, AfterPrepare then);
    // slot's before-start command failed as problem says ("failed: exit 3"):
    // told, and what of the start that was to follow.
    BeforeStart failedBeforeStart(int slot, const QString &problem);
    // Its before-start command has ended as how: the start that was to follow
    // it. Why restart.log could not be written, or empty.
    QString finishPreparing(int slot, const platform::ExitStatus &how);
    // Follows the before-start commands: those that ended, those past their
    // time-out (asked to end) or past their grace (ended by force). Whether any changed.
    bool followPreparations();
    void checkPreparations();
    void armPrepareTimer();
    // A stop cancels slot's start: its before-start command is asked to end.
    void cancelPreparation(int slot);
    // A start asked for while slot's server prepares: it follows the command,
    // or the command runs anew once the one a stop asked to end has ended.
    void startAfterPreparation(int slot);
    // restart.log cannot be written: nothing ticks any more, the program must end.
    void endForLogFailure(const QString &reason);
    // Starts slot's server unless it runs; one that is stopping starts once
    // its stop is done. Says why a start failed, or nothing.
    QString startIfDown(int slot);
    // "Server "x" could not be started: ...", or empty when started; a
    // failure is told as an event too.
    QString startFailure(int slot, const Result<> &started);
    // A process of id's left running unwatched (its server was removed, or an
    // earlier run started it) that is taken over; false when there is none.
    bool adoptUnclaimed(int slot);
    // A before-start command of slot's server that runs unrecorded: it prepares again.
    bool adoptUnclaimedPreparation(int slot);
    // The unclaimed process carrying marker, taken over; nothing when none runs.
    std::optional<platform::ProcessIdentity> takeUnclaimed(const QString &marker);
    void adoptRecords(bool listRead);
    // Among the marked processes, a running one of our own user that a start of ours marked as id's.
    bool carriesMarkOf(const QString &id, const platform::ProcessIdentity &process,
                       const std::vector<platform::MarkedProcess> &marked) const;
    // Servers listed again take back what their removal left: a stop not yet
    // over, or a process that ran on unwatched.
    void reclaimListed();
    // Listed servers that no record names but whose marked process runs.
    void adoptUnrecorded();
    // The liveness part of the poll: ends handled, up times shown.
    void followEnds();
    void handleExit(const LivenessMonitor::Ended &ended, const std::vector<platform::MarkedProcess> &marked);
    // Stays over its memory limit: restarted as a hung server is.
    void restartOverMemory(const ResourceMeter::OverLimit &over);
    // The restart pass could not start slot's server.
    void handleFailedStart(int slot, const QString &reason);
    // What follows once slot's stop is over: its process ended as end says.
    void finishStop(int slot, const ServerEnd &end, const std::vector<platform::MarkedProcess> &marked);
    // The wait after an end or a failed start of slot's server, backed off in
    // a crash loop: the seconds, and the backed-off seconds (0: the plain Delay).
    std::pair<qint64, qint64> waitAfterEnd(int slot, bool quickEnd) const;
    // The Delay that applies to id now, and when a restart waiting that long is due.
    qint64 delayOf(const QString &id) const;
    SteadyTime dueAfter(qint64 delaySeconds) const;
    // When what a server left is ended by force.
    SteadyTime stopDeadline() const;
    // Asks what slot's server left running, or runs beside it, to end (marked:
    // the marked processes, read once for a whole command or poll); "; ended 2
    // processes it left", or empty.
    QString endStrays(int slot, SteadyTime deadline, const std::vector<platform::MarkedProcess> &marked);
    void armRestartTimer();
    void armStopTimer();
    bool beginStop(int slot, AfterStop after);
    void requestStops(const std::vector<int> &slotsToSignal);
    void checkStopping();
    QString forcedComment(const QString &id) const;
    void tell(const QString &id, const QString &what);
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
    StopRequests &stops;
    const platform::Clock &clock;
    Timing timing;
    LivenessMonitor monitor;
    ResourceMeter meter;

    QTimer pollTicker;
    QTimer restartTicker;
    QTimer stopTicker;
    QTimer prepareTicker;  // the next time-out of a before-start command
    QTimer recordWriter;
    bool passRunning = false;
    bool logBroken = false;  // restart.log could not be written: the program ends

    std::vector<DetachedStop> detachedStops;
    StrayProcesses strays;
    // Marked processes of servers that no slot watches: a server removed while
    // it ran, or found running at start-up under an ID not listed then.
    std::vector<platform::MarkedProcess> unclaimed;
    // Records of servers an unreadable list did not show; written back as they are.
    QList<RunRecord> keptRecords;
    QStringList keptWanted;
    // Why the last write of the records or the wanted states failed; empty since one succeeded.
    QString recordsProblem;
    QString wantedProblem;
};

}  // namespace wardix::supervision
