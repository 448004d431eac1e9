#pragma once

#include "catalogue/id_rules.h"
#include "platform/process_services.h"
#include "supervision/probe_result.h"
#include "supervision/run_state.h"
#include "supervision/server_events.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace wardix::supervision {

// A server that ends this soon after its start is failing; this many such
// ends in a row are a crash loop. With back-off, each restart in a loop waits
// twice the wait before (at first twice the Delay), up to the longest wait,
// until the server has stayed up for the settling time.
namespace crash_loop {
inline constexpr std::chrono::seconds FailingUptime{60};
inline constexpr int Ends = 5;
inline constexpr std::chrono::seconds LongestWait{15 * 60};
inline constexpr std::chrono::seconds SettlingTime{10 * 60};
}  // namespace crash_loop

// One end of a server's process: found by the liveness poll, or the end of a stop.
struct ServerEnd {
    std::chrono::system_clock::time_point when;
    platform::ExitStatus how;
    bool stopped = false;  // it ended because it was stopped
};

// What a running server's processes used at the last poll.
struct ServerUse {
    // CPU time since the poll before, in percent of one core; unknown at the
    // first poll of a run.
    std::optional<double> cpuPercent;
    std::uint64_t memoryBytes = 0;      // resident
    std::uint64_t peakMemoryBytes = 0;  // the most a poll of this run saw
};

// Everything known about one server.
struct ServerState {
    using SteadyTime = std::chrono::steady_clock::time_point;

    QString id;
    RunState state = RunState::NotWatched;
    // The process it runs, or ran last; pid -1 before the first start.
    platform::ProcessIdentity process;
    // When its process started, on the wall clock (as shown) and on the steady
    // one, which up time is counted on.
    std::chrono::system_clock::time_point upSince{};
    SteadyTime steadyUpSince{};
    // The up time the last poll saw, in whole minutes; unknown until a poll.
    std::optional<qint64> upMinutes;
    // The restarts since the operator last started it.
    std::int16_t restarts = 0;
    // The operator wants it running: from the operator's start until the operator's stop.
    bool wanted = false;
    // Ends within crash_loop::FailingUptime of a start, in a row, and when the first of them was.
    int quickEnds = 0;
    std::chrono::system_clock::time_point firstQuickEnd{};
    // The last wait for a restart that was backed off, in Delay seconds; 0 when none.
    qint64 backOffSeconds = 0;

    bool inCrashLoop() const { return quickEnds >= crash_loop::Ends; }
    std::deque<ServerEnd> ends;  // newest first
    // What the Comments column says: how it last ended, or a later word.
    QString comment;
    SteadyTime restartDue{};   // RestartPending: when the pass starts it again
    SteadyTime stopDeadline{};  // Stopping: when it is ended by force
    bool forced = false;        // Stopping: it has been ended by force
    // Stopping: what follows once it has ended. RestartPending: RestartAsCrash
    // when the restart follows a stop for not answering.
    AfterStop afterStop = AfterStop::StayStopped;
    // The last health probe of this run, and when it was.
    std::optional<ProbeResult> lastProbe;
    std::chrono::system_clock::time_point lastProbeAt{};
    // Running: what it used at the last poll of this run, once measured.
    std::optional<ServerUse> use;

    // Preparing: its before-start command, which runs to its end before its start.
    struct Preparation {
        platform::ProcessIdentity process;
        SteadyTime deadline{};  // its time-out; once asked to end, when it is ended by force
        bool ending = false;    // asked to end: past its time-out, or by a stop
        bool timedOut = false;
        bool forced = false;
        AfterPrepare then = AfterPrepare::Start;

        // A stop asked it to end: it did not run to its end.
        bool stopped() const { return then == AfterPrepare::StayStopped || then == AfterPrepare::StartAnew; }
    };
    Preparation preparing;

    // A process of this server may still run.
    bool hasProcess() const { return state == RunState::Running || state == RunState::Stopping; }
    // It is being stopped: its process, or its before-start command that a stop cancelled.
    bool isStopping() const
    {
        return state == RunState::Stopping || (state == RunState::Preparing && preparing.then == AfterPrepare::StayStopped);
    }
};

// The one picture of every server, in list order (row r is slot r + 1, the
// line of IDVAL.DAT): the list is a view of it, and only the supervisor
// changes it. Each transition checks the state it starts from, and tells
// the change to events.
class ServerModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using SteadyTime = ServerState::SteadyTime;

    enum Column { IdColumn, ProcessColumn, RestartsColumn, UpTimeColumn, CommentsColumn, ColumnCount };
    enum Role {
        IdRole = Qt::UserRole,  // the ID itself; the cell shows bytes that are no text as U+FFFD
        RowKeyRole,             // "mn" and the slot
        IconKeyRole,            // "running" or "stopped"
        CrashLoopRole,          // true while it is in a crash loop
    };
    static constexpr int MaxServers = catalogue::MaxServers;
    static constexpr std::size_t EndsKept = 10;

    explicit ServerModel(ServerEvents &events, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // --- reading; slots count from 1 ---
    int serverCount() const { return int(servers.size()); }
    bool isFull() const { return serverCount() >= MaxServers; }
    const ServerState &server(int slot) const;
    QStringList ids() const;
    // The first slot whose server id names, or 0.
    int slotOf(const QString &id) const;
    // The text of a cell, as the list shows it.
    static QString cellText(const ServerState &server, Column column);
    static QString iconKey(const ServerState &server);
    // Where the changes are told; also the changes that are no transition of the model.
    ServerEvents &events() { return serverEvents; }

    // --- the catalogue's changes ---
    // Makes the rows follow ids: rows whose IDs are gone are removed (their
    // states returned), the others keep their state, new IDs are appended.
    std::vector<ServerState> syncIds(const QStringList &ids);

    // --- the supervisor's changes ---
    // Each change below checks the state it starts from; a change the state
    // does not allow is refused with a warning, never by ending the program,
    // and the answer says whether it was made.

    // The operator started it (not while it runs): running, no restarts yet.
    bool markStarted(int slot, const platform::ProcessIdentity &process, TimePoint when, SteadyTime steadyWhen,
                     const QString &comment);
    // A process an earlier run started was found running, or one of the
    // server's that was left running when it was removed. Also a stopped or
    // pending one: its process was found by its mark. Its start is known on
    // the wall clock only: steadyUpSince is that moment on the steady one.
    bool markAdopted(int slot, const platform::ProcessIdentity &process, SteadyTime steadyUpSince);
    // The poll found its process ended: counted, restart due at due, after a
    // wait backed off to backOffSeconds (0: the plain Delay).
    bool markEnded(int slot, const ServerEnd &end, SteadyTime due, qint64 backOffSeconds = 0);
    // Its start failed: it stays pending, due again at due, and the failure
    // counts as an end within a minute of its start.
    bool markStartFailed(int slot, const QString &reason, TimePoint when, SteadyTime due, qint64 backOffSeconds = 0);
    // A pending restart an earlier run had not carried out yet.
    bool markPendingAdopted(int slot, SteadyTime due, AfterStop cause);
    // A stop for not answering, or over its memory limit, has ended it:
    // counted and restarted after its Delay, as after a crash.
    bool markHungEnded(int slot, const ServerEnd &end, SteadyTime due);
    bool markProbed(int slot, const ProbeResult &result, TimePoint when);
    // The ends in a row that came within crash_loop::FailingUptime of their start, had the server ended at when.
    static int quickEndsAfter(const ServerState &server, TimePoint when);
    // It has run long enough to be failing no longer, or to wait no longer than the Delay.
    void markUpFor(int slot, std::chrono::steady_clock::duration up);
    // Its before-start command runs (not while the server runs): its start
    // follows as preparation.then says.
    bool markPreparing(int slot, const ServerState::Preparation &preparation);
    // What is known of its before-start command changed (asked to end, forced,
    // or what follows it); a stop that cancels its start is told.
    bool updatePreparation(int slot, const ServerState::Preparation &preparation);
    // The restart pass started it again, or its before-start command has ended before such a restart.
    bool markRestarted(int slot, const platform::ProcessIdentity &process, TimePoint when, SteadyTime steadyWhen,
                       const QString &comment);
    // A running one is asked to end by the deadline; after says what follows.
    bool markStopping(int slot, SteadyTime deadline, AfterStop after);
    // What follows the stop of a stopping server changes (a start asked for, or a stop again).
    bool setAfterStop(int slot, AfterStop after);
    // A process an earlier run was stopping.
    bool markAdoptedStopping(int slot, const platform::ProcessIdentity &process, SteadyTime steadyUpSince,
                             SteadyTime deadline, AfterStop after);
    bool markForced(int slot);
    // Its process ended by itself in a way the operator keeps (an exit 0 of
    // a server restarted on failure only): stopped, not restarted, not counted.
    bool markFinished(int slot, const ServerEnd &end, const QString &comment);
    // Its process has ended after a stop (end, when known, goes into its
    // history), or its pending restart was cancelled.
    bool markStopped(int slot, const QString &comment, const std::optional<ServerEnd> &end = std::nullopt);
    void showUpTime(int slot, qint64 minutes);
    // What the running servers used at this poll, by slot (nothing where
    // unknown). No cell shows it, so no cell is repainted: the ID's tooltip
    // reads it when shown; useShown tells the others.
    void showUse(const std::vector<std::pair<int, ServerUse>> &used);
    // The supervisor's own word on a server, in the Comments column.
    void setComment(int slot, const QString &comment);
    void setWanted(int slot, bool wanted);

Q_SIGNALS:
    // showUse has been given what the servers used at a poll.
    void useShown();

private:
    static bool allowed(bool allowed, const char *refusal);
    // Counted, in the end history, restart due at due.
    static void recordEnd(ServerState &s, const ServerEnd &end, SteadyTime due);
    static void keepInHistory(ServerState &s, const ServerEnd &end);
    // One more end within a minute of its start, at when.
    static void countQuickEnd(ServerState &s, TimePoint when);
    ServerState &at(int slot);
    void changed(int slot, Column first = IdColumn, Column last = CommentsColumn);
    // After an end or a failed start at when: the crash loop it began, and the restart that waits.
    void tellRestartPending(const ServerState &s, TimePoint when);

    std::vector<ServerState> servers;
    ServerEvents &serverEvents;
};

// "312 MB", "2.1 GB": memory in units of 1024 x 1024 bytes, as a memory limit is given.
QString memoryText(std::uint64_t bytes);
// "12%", "0.4%": CPU time in percent of one core.
QString cpuText(double percent);
// "CPU 12%, memory 312 MB (peak 400 MB)": what a running server used.
QString useText(const ServerUse &use);

// "exit 3 at 14:02": how and when a server ended.
QString endComment(const ServerEnd &end);
// "crash loop: 5 ends in 4 min": ends in a row, and the time from the first to the last.
QString crashLoopComment(int ends, std::chrono::system_clock::duration span);
// "Probe at 14:02:10: answered in 3 ms (Name, 3/16 players)", or why it failed.
QString probeText(const ProbeResult &result, std::chrono::system_clock::time_point when);
// The ends, newest first, with date, time and status, and the restarts of the last hour.
QString endHistory(const std::deque<ServerEnd> &ends);

}  // namespace wardix::supervision
