/*
 * Keeps a vector of server states, shows it to Qt views as a table and moves servers from one run
 * state to the next. A typical mark method fetches its row with at(), asks allowed() whether the
 * present state permits the change, alters the fields, then calls changed() and tells
 * serverEvents, so listeners find the new state in place. A common path is markStarted, markEnded,
 * markRestarted, or markStopping and then markStopped. Ends that lead to a restart go through
 * recordEnd, whose counts decide the crash loop shown in cells and events.
 */
#include "supervision/server_model.h"

#include "catalogue/id_bytes.h"
#include "supervision/local_time.h"

#include <QLocale>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace wardix::supervision {

namespace {

// headerData indexes this by section, so the order and number of captions must match
// ServerModel::Column up to ColumnCount.
constexpr const char *ColumnCaptions[] = {"Server ID", "Process", "Restarts", "Up Time", "Comments"};

using Kind = ServerEvent::Kind;

QString statusText(const platform::ExitStatus &how)
{
    return QString::fromStdString(platform::exitText(how));
}

// What follows a stop, in words.
QString stopPurpose(AfterStop after)
{
    // StayStopped yields a null string: the Stopping event then carries no purpose.
    switch (after) {
    case AfterStop::Start:
        return QStringLiteral("to start again");
    case AfterStop::RestartAsCrash:
        return QStringLiteral("not answering; to be restarted");
    case AfterStop::RestartOverMemory:
        return QStringLiteral("over its memory limit; to be restarted");
    case AfterStop::StayStopped:
        break;
    }
    return QString();
}

QString processText(const ServerState &s)
{
    return QStringLiteral("process %1").arg(s.process.pid);
}

QString preparationText(const ServerState &s)
{
    return QStringLiteral("before-start command as process %1").arg(s.preparing.process.pid);
}

// "5 ends in 4 min"
QString loopSpan(int ends, std::chrono::system_clock::duration span)
{
    // Rounded up, and at least 1: a span of 3 min 20 s reads "4 min", and a span of zero reads "1
    // min" rather than "0 min".
    const auto minutes = std::max<qint64>(1, std::chrono::ceil<std::chrono::minutes>(span).count());
    return QStringLiteral("%1 ends in %2 min").arg(ends).arg(minutes);
}

}  // namespace

QString endComment(const ServerEnd &end)
{
    return statusText(end.how) + QStringLiteral(" at ") + localClockTime(end.when);
}

QString crashLoopComment(int ends, std::chrono::system_clock::duration span)
{
    return QStringLiteral("crash loop: ") + loopSpan(ends, span);
}

QString endHistory(const std::deque<ServerEnd> &ends)
{
    QStringList lines;
    int lastHour = 0;
    // While the loop runs, lines holds one entry per end, so its size limits the listing to
    // EndsKept. The count goes on over the ends beyond that, since keepInHistory may hold more
    // than EndsKept of them.
    for (const ServerEnd &end : ends) {
        if (std::size_t(lines.size()) < ServerModel::EndsKept)
            lines << localDateTime(end.when).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss  ")) + statusText(end.how)
                         + (end.stopped ? QStringLiteral(" (stopped)") : QString());
        // The hour runs back from the newest end, not from the present moment. Ends marked as
        // stopped led to no counted restart and are left out. front() is reached only inside the
        // loop, so an empty history just gives a count of 0.
        if (!end.stopped && ends.front().when - end.when < std::chrono::hours(1))
            ++lastHour;
    }
    lines << QStringLiteral("Restarts in the last hour: %1").arg(lastHour);
    return lines.join(u'\n');
}

QString memoryText(std::uint64_t bytes)
{
    constexpr double MB = 1024.0 * 1024.0;
    // Examples: 2150 MB is 2.0996 GB and reads "2.1 GB"; 2048 MB gives "2.0", which loses its ".0"
    // and reads "2 GB"; 312.4 MB reads "312 MB"; 3.5 MB keeps its decimal. The C locale keeps the
    // decimal point a '.', which the removal of ".0" relies on.
    const double megabytes = double(bytes) / MB;
    if (megabytes >= 1024)
        return QLocale::c().toString(megabytes / 1024, 'f', 1).remove(QStringLiteral(".0")) + QStringLiteral(" GB");
    if (megabytes >= 10)
        return QString::number(qRound64(megabytes)) + QStringLiteral(" MB");
    return QLocale::c().toString(megabytes, 'f', 1).remove(QStringLiteral(".0")) + QStringLiteral(" MB");
}

QString cpuText(double percent)
{
    // One decimal below 10, whole numbers from there: 0.42 reads "0.4%", 12.3 reads "12%". Being
    // percent of one core, the value can pass 100 for a server that uses several.
    return (percent >= 10 ? QString::number(qRound64(percent)) : QLocale::c().toString(percent, 'f', 1)) + u'%';
}

QString useText(const ServerUse &use)
{
    // An unknown CPU share shows as "-", so that it is not mistaken for an idle 0.0%.
    return QStringLiteral("CPU %1, memory %2 (peak %3)")
        .arg(use.cpuPercent ? cpuText(*use.cpuPercent) : QStringLiteral("-"), memoryText(use.memoryBytes),
             memoryText(use.peakMemoryBytes));
}

ServerModel::ServerModel(ServerEvents &events, QObject *parent) : QAbstractTableModel(parent), serverEvents(events) {}

int ServerModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows. Qt asks with a valid parent too, and any other answer than 0
    // would make the cells look like a tree.
    return parent.isValid() ? 0 : serverCount();
}

int ServerModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ServerModel::iconKey(const ServerState &server)
{
    // A server that is stopping, preparing or waiting for its restart has the "stopped" icon as
    // well; the Up Time cell tells these apart.
    return server.state == RunState::Running ? QStringLiteral("running") : QStringLiteral("stopped");
}

QString ServerModel::cellText(const ServerState &server, Column column)
{
    const RunState state = server.state;
    switch (column) {
    case IdColumn:
        return catalogue::idForDisplay(server.id);
    case ProcessColumn:
        // A pending restart still names the process that ended.
        return state == RunState::Running || state == RunState::Stopping || state == RunState::RestartPending
                   ? QString::number(server.process.pid)
                   : QString();
    case RestartsColumn:
        return state == RunState::NotWatched ? QString() : QString::number(server.restarts);
    case UpTimeColumn:
        switch (state) {
        case RunState::Running:
            // upMinutes is empty from a start until the first showUpTime. markStarted also sets
            // restarts to 0, so a fresh start shows a blank cell, while a run that follows a
            // counted end has restarts of 1 or more and shows "restarting".
            if (server.upMinutes)
                return QString::number(*server.upMinutes) + QStringLiteral(" mins");
            // Restarted by the pass, not yet seen by a poll.
            return server.restarts > 0 ? QStringLiteral("restarting") : QString();
        case RunState::RestartPending:
            return QStringLiteral("restarting");
        case RunState::Stopping:
            return QStringLiteral("stopping");
        case RunState::Stopped:
            return QStringLiteral("stopped");
        case RunState::Preparing:
            // A before-start command whose start was cancelled still runs for a while, with the
            // state left at Preparing; isStopping() tells that case from an ordinary preparation.
            return server.isStopping() ? QStringLiteral("stopping") : QStringLiteral("preparing");
        case RunState::NotWatched:
            break;
        }
        return QString();
    case CommentsColumn:
        return server.comment;
    case ColumnCount:
        break;
    }
    return QString();
}

QVariant ServerModel::data(const QModelIndex &index, int role) const
{
    // Past this check the row can index the vector and the column can be cast to Column. Views may
    // still hold an index from before a row was removed.
    if (!index.isValid() || index.row() >= serverCount() || index.column() >= ColumnCount)
        return {};
    const ServerState &s = servers[std::size_t(index.row())];
    const auto column = Column(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(s, column);
    case Qt::ToolTipRole:
        // With an empty history this falls through to the empty answer below, so no tooltip
        // appears on the cell.
        if (column == CommentsColumn && !s.ends.empty())
            return endHistory(s.ends);
        if (column == IdColumn) {
            const QString wanted = s.wanted ? QStringLiteral("Wanted running: started by you, not stopped since")
                                            : QStringLiteral("Wanted stopped");
            QStringList lines{wanted};
            if (s.state == RunState::Running && s.use)
                lines << useText(*s.use);
            if (s.state == RunState::Preparing)
                lines << QStringLiteral("Running its before-start command as process %1 since %2")
                             .arg(s.preparing.process.pid)
                             .arg(localClockTime(s.preparing.process.started));
            if (s.lastProbe)
                lines << probeText(*s.lastProbe, s.lastProbeAt);
            return lines.join(u'\n');
        }
        return {};
    case CrashLoopRole:
        return s.inCrashLoop();
    case IdRole:
        return s.id;
    case RowKeyRole:
        // Numbered by slot, not by server: row 0 is "mn1", and a server's key changes when a row
        // above it is removed.
        return QStringLiteral("mn%1").arg(index.row() + 1);
    case IconKeyRole:
        // The other columns answer with an invalid QVariant, so the icon belongs to the ID cell
        // alone.
        return column == IdColumn ? QVariant(iconKey(s)) : QVariant();
    default:
        return {};
    }
}

QVariant ServerModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return QString::fromLatin1(ColumnCaptions[section]);
}

const ServerState &ServerModel::server(int slot) const
{
    // Slot 0, which slotOf returns for an unknown ID, throws here too, so callers of slotOf must
    // test its answer before they use it.
    if (slot < 1 || slot > serverCount())
        throw std::out_of_range("server slot out of range");
    return servers[std::size_t(slot - 1)];
}

ServerState &ServerModel::at(int slot)
{
    // Reuses the range check of server(). Casting const away is well defined because servers is
    // itself no const object and at() is not a const method.
    return const_cast<ServerState &>(server(slot));
}

QStringList ServerModel::ids() const
{
    QStringList out;
    for (const ServerState &s : servers)
        out << s.id;
    return out;
}

int ServerModel::slotOf(const QString &id) const
{
    // Matches by catalogue::sameId, whereas syncIds compares with ==; keep the two apart when
    // changing how IDs are compared.
    for (int slot = 1; slot <= serverCount(); ++slot) {
        if (catalogue::sameId(servers[std::size_t(slot - 1)].id, id))
            return slot;
    }
    return 0;
}

bool ServerModel::allowed(bool allowed, const char *refusal)
{
    // A slip of ours must not end the keeper of every other server.
    if (!allowed)
        qWarning("Wardix refused a change of a server's state: %s", refusal);
    return allowed;
}

void ServerModel::changed(int slot, Column first, Column last)
{
    // No roles are named, so views take every role of these cells as changed, tooltips included.
    // Call it after the fields are set: a view may read them back at once.
    Q_EMIT dataChanged(index(slot - 1, first), index(slot - 1, last));
}

void ServerModel::tellRestartPending(const ServerState &s, TimePoint when)
{
    // Tested with == and not >=, so the loop is told once, at the fifth quick end, and not again
    // at the sixth. It is told anew only after quickEnds has gone back to 0. The caller must have
    // set restartDue and counted the end before this.
    if (s.quickEnds == crash_loop::Ends)
        serverEvents.tell(s.id, Kind::CrashLoop, loopSpan(s.quickEnds, when - s.firstQuickEnd));
    serverEvents.tell(s.id, Kind::RestartPending, serverEvents.waitUntil(s.restartDue));
}

std::vector<ServerState> ServerModel::syncIds(const QStringList &wanted)
{
    std::vector<ServerState> removed;
    // Walk both lists in order: a row whose ID is not the next wanted one is gone.
    qsizetype next = 0;
    for (int row = 0; row < serverCount();) {
        // Rows A, B, C against wanted A, C, D: A stays, B goes, C stays, D is appended below. Kept
        // IDs must come in the same order in both lists: rows A, B against B, A remove A with its
        // state and append a new, unwatched A.
        if (next < wanted.size() && servers[std::size_t(row)].id == wanted[next]) {
            ++row;
            ++next;
            continue;
        }
        beginRemoveRows({}, row, row);
        // Moved out before the erase, which would destroy the state the caller is to get back. The
        // event waits until endRemoveRows, when the model is consistent again for whoever reads
        // it. row stays put, as the next server has moved into its place.
        removed.push_back(std::move(servers[std::size_t(row)]));
        servers.erase(servers.begin() + row);
        endRemoveRows();
        serverEvents.tell(removed.back().id, Kind::Removed);
    }
    // Wanted IDs beyond MaxServers get no row.
    const qsizetype end = std::min<qsizetype>(wanted.size(), MaxServers);
    // The rows left all matched a wanted ID, so serverCount() equals next here. With 2 rows kept
    // and 3 wanted, rows 2 to 2 are inserted. Without the test, beginInsertRows would get a last
    // row before its first when nothing is new.
    if (next < end) {
        const int first = serverCount();
        beginInsertRows({}, first, int(end) - 1);
        for (; next < end; ++next) {
            ServerState s;
            s.id = wanted[next];
            servers.push_back(std::move(s));
        }
        endInsertRows();
        // Told in a second loop, once all new rows are in and endInsertRows has run.
        for (int row = first; row < serverCount(); ++row)
            serverEvents.tell(servers[std::size_t(row)].id, Kind::Added);
    }
    return removed;
}

bool ServerModel::markStarted(int slot, const platform::ProcessIdentity &process, TimePoint when, SteadyTime steadyWhen,
                              const QString &comment)
{
    ServerState &s = at(slot);
    // Preparing passes this check: the start that follows a before-start command comes through
    // here as well as one from rest.
    if (!allowed(!s.hasProcess(), "a server that runs is not started again"))
        return false;
    s.state = RunState::Running;
    s.process = process;
    s.upSince = when;
    s.steadyUpSince = steadyWhen;
    s.upMinutes.reset();
    s.use.reset();
    // A start by the operator begins the count afresh, unlike markRestarted. quickEnds and
    // backOffSeconds are carried over; markUpFor clears them once the server has stayed up. An
    // empty comment leaves the earlier one in its cell.
    s.restarts = 0;
    s.forced = false;
    s.afterStop = AfterStop::StayStopped;
    s.lastProbe.reset();
    if (!comment.isEmpty())
        s.comment = comment;
    changed(slot);
    serverEvents.tell(s.id, Kind::Started, processText(s));
    return true;
}

bool ServerModel::markAdopted(int slot, const platform::ProcessIdentity &process, SteadyTime steadyUpSince)
{
    ServerState &s = at(slot);
    if (!allowed(!s.hasProcess() && s.state != RunState::Preparing, "only a server nobody watches can be adopted"))
        return false;
    s.state = RunState::Running;
    s.process = process;
    // Taken from the process itself and not from the moment of adoption, so quickEndsAfter
    // measures the whole run. restarts, the end history and the comment are kept.
    s.upSince = process.started;
    s.steadyUpSince = steadyUpSince;
    s.upMinutes.reset();
    s.use.reset();
    s.afterStop = AfterStop::StayStopped;
    changed(slot);
    serverEvents.tell(s.id, Kind::Adopted, processText(s));
    return true;
}

int ServerModel::quickEndsAfter(const ServerState &server, TimePoint when)
{
    // With quickEnds at 2, an end after 59 s gives 3 and one after exactly 60 s gives 0. Nothing
    // is changed, so a caller can learn the count before it marks the end.
    return when - server.upSince < crash_loop::FailingUptime ? server.quickEnds + 1 : 0;
}

void ServerModel::markUpFor(int slot, std::chrono::steady_clock::duration up)
{
    ServerState &s = at(slot);
    // Two thresholds: after 60 s up the run of quick ends is over, but the back-off is kept until
    // 10 min. A server that runs for 2 min and ends thus leaves the crash loop with its last
    // back-off still stored.
    if (up >= crash_loop::SettlingTime)
        s.backOffSeconds = 0;
    // Only leaving the loop shows in the list.
    if (up >= crash_loop::FailingUptime && s.quickEnds != 0) {
        s.quickEnds = 0;
        changed(slot);
    }
}

void ServerModel::keepInHistory(ServerState &s, const ServerEnd &end)
{
    // ends must stay newest first, so ends have to be given in the order they happened. The
    // history can outgrow EndsKept: 15 ends within 40 min are all kept, while an 11th end drops
    // the oldest if that came over an hour before it.
    s.ends.push_front(end);
    // The last EndsKept, and every one of the last hour, so both can be told.
    while (s.ends.size() > EndsKept && end.when - s.ends.back().when > std::chrono::hours(1))
        s.ends.pop_back();
}

void ServerModel::countQuickEnd(ServerState &s, TimePoint when)
{
    // Must come before the increment: the 0 marks the start of a new run of quick ends, from which
    // the span of the crash loop is measured.
    if (s.quickEnds == 0)
        s.firstQuickEnd = when;
    ++s.quickEnds;
}

void ServerModel::recordEnd(ServerState &s, const ServerEnd &end, SteadyTime due)
{
    // Compares the end with upSince of the run that has just ended, so this must happen before a
    // new start overwrites it. An end after a long enough run breaks the series.
    if (quickEndsAfter(s, end.when) == 0)
        s.quickEnds = 0;
    else
        countQuickEnd(s, end.when);
    s.state = RunState::RestartPending;
    // Stays at 32767 once there; one more would not fit the 16-bit count and could show as a
    // negative number.
    if (s.restarts < std::numeric_limits<std::int16_t>::max())
        ++s.restarts;
    s.restartDue = due;
    keepInHistory(s, end);
}

bool ServerModel::markEnded(int slot, const ServerEnd &end, SteadyTime due, qint64 backOffSeconds)
{
    ServerState &s = at(slot);
    if (!allowed(s.state == RunState::Running, "only a running server can end"))
        return false;
    recordEnd(s, end, due);
    // Marks the pending restart as one after an end by itself, not after a stop for not answering
    // or for memory.
    s.afterStop = AfterStop::StayStopped;
    // 0 stands for the plain Delay and leaves the stored back-off as it was; markUpFor is what
    // clears it.
    if (backOffSeconds != 0)
        s.backOffSeconds = backOffSeconds;
    // Chosen after recordEnd, which has already counted this end. A fifth quick end 3 min 20 s
    // after the first reads "crash loop: 5 ends in 4 min"; a fourth still reads like "exit 3 at
    // 14:02".
    s.comment = s.inCrashLoop() ? crashLoopComment(s.quickEnds, end.when - s.firstQuickEnd) : endComment(end);
    changed(slot);
    serverEvents.tell(s.id, Kind::Ended, statusText(end.how));
    tellRestartPending(s, end.when);
    return true;
}

bool ServerModel::markStartFailed(int slot, const QString &reason, TimePoint when, SteadyTime due,
                                  qint64 backOffSeconds)
{
    ServerState &s = at(slot);
    if (!allowed(!s.hasProcess(), "a server that runs has not failed to start"))
        return false;
    s.state = RunState::RestartPending;
    // Counted directly and not by quickEndsAfter, since no process came up and upSince still
    // belongs to an earlier run. For the same reason restarts and the end history are left alone.
    countQuickEnd(s, when);
    s.restartDue = due;
    if (backOffSeconds != 0)
        s.backOffSeconds = backOffSeconds;
    const QString failed = QStringLiteral("start failed: ") + reason;
    s.comment = s.inCrashLoop() ? crashLoopComment(s.quickEnds, when - s.firstQuickEnd) + QStringLiteral("; ") + failed
                                : failed;
    changed(slot);
    serverEvents.tell(s.id, Kind::StartFailed, reason);
    tellRestartPending(s, when);
    return true;
}

bool ServerModel::markPendingAdopted(int slot, SteadyTime due, AfterStop cause)
{
    ServerState &s = at(slot);
    if (!allowed(s.state == RunState::NotWatched, "only a server nobody watches takes a pending restart on"))
        return false;
    s.state = RunState::RestartPending;
    s.restartDue = due;
    // Keeps why the restart is due until markRestarted resets it. No end is recorded and no quick
    // end counted here, so the restart is told directly and not through tellRestartPending.
    s.afterStop = cause;
    // The end it follows came before this run: this run counts it.
    s.restarts = 1;
    changed(slot);
    serverEvents.tell(s.id, Kind::RestartPending, serverEvents.waitUntil(due));
    return true;
}

bool ServerModel::markHungEnded(int slot, const ServerEnd &end, SteadyTime due)
{
    ServerState &s = at(slot);
    if (!allowed(s.state == RunState::Stopping && restartsAsCrash(s.afterStop),
                 "only a server stopped for not answering or its memory is restarted so"))
        return false;
    // Unlike markEnded, this leaves afterStop and the comment as they are, so the pending restart
    // still carries the cause of the stop. The end counts as a quick one if it came within
    // FailingUptime of the start.
    recordEnd(s, end, due);
    changed(slot);
    serverEvents.tell(s.id, Kind::Ended, statusText(end.how));
    tellRestartPending(s, end.when);
    return true;
}

bool ServerModel::markProbed(int slot, const ProbeResult &result, TimePoint when)
{
    ServerState &s = at(slot);
    if (!allowed(s.state == RunState::Running, "only a running server is probed"))
        return false;
    // Read before lastProbe is overwritten. Each failure is told, but an answer only when it
    // follows a failure, so a healthy server does not fill the events with one line per probe.
    const bool failedBefore = s.lastProbe && !s.lastProbe->answered;
    s.lastProbe = result;
    s.lastProbeAt = when;
    // The probe shows in the tooltip of the ID cell, so no other cell needs a repaint.
    changed(slot, IdColumn, IdColumn);
    if (!result.answered)
        serverEvents.tell(s.id, Kind::ProbeFailed, result.detail);
    else if (failedBefore)
        serverEvents.tell(s.id, Kind::ProbeAnswered, QStringLiteral("in %1 ms").arg(result.roundTripMs));
    return true;
}

bool ServerModel::markPreparing(int slot, const ServerState::Preparation &preparation)
{
    ServerState &s = at(slot);
    // A server at rest, unwatched or with a pending restart can start preparing. Its restarts and
    // last process are kept for the start that follows.
    if (!allowed(!s.hasProcess() && s.state != RunState::Preparing,
                 "a before-start command runs only before a start, one at a time"))
        return false;
    s.state = RunState::Preparing;
    s.preparing = preparation;
    changed(slot);
    serverEvents.tell(s.id, Kind::Preparing, preparationText(s));
    return true;
}

bool ServerModel::updatePreparation(int slot, const ServerState::Preparation &preparation)
{
    ServerState &s = at(slot);
    if (!allowed(s.state == RunState::Preparing, "only a preparing server has a before-start command"))
        return false;
    // Compared before s.preparing is overwritten. Only the step to StayStopped is told; a later
    // update that is still StayStopped, such as one setting forced, stays quiet.
    const bool cancelled = preparation.then == AfterPrepare::StayStopped && s.preparing.then != AfterPrepare::StayStopped;
    s.preparing = preparation;
    changed(slot);
    if (cancelled)
        serverEvents.tell(s.id, Kind::Stopping, QStringLiteral("its start cancelled, its ") + preparationText(s));
    return true;
}

bool ServerModel::markRestarted(int slot, const platform::ProcessIdentity &process, TimePoint when,
                                SteadyTime steadyWhen, const QString &comment)
{
    ServerState &s = at(slot);
    if (!allowed(s.state == RunState::RestartPending || s.state == RunState::Preparing,
                 "only a pending or preparing server is restarted"))
        return false;
    // restarts is not raised here, because recordEnd counted it when the process ended. quickEnds
    // and the back-off stay too, so a crash loop lasts across its restarts until the server stays
    // up.
    s.state = RunState::Running;
    s.process = process;
    s.upSince = when;
    s.steadyUpSince = steadyWhen;
    s.upMinutes.reset();
    s.use.reset();
    s.afterStop = AfterStop::StayStopped;
    s.lastProbe.reset();
    if (!comment.isEmpty())
        s.comment = comment;
    changed(slot);
    serverEvents.tell(s.id, Kind::Restarted, processText(s));
    return true;
}

bool ServerModel::markStopping(int slot, SteadyTime deadline, AfterStop after)
{
    ServerState &s = at(slot);
    if (!allowed(s.state == RunState::Running, "only a running server is stopped"))
        return false;
    s.state = RunState::Stopping;
    s.stopDeadline = deadline;
    // Clears what an earlier stop left, so this one begins as a stop not yet forced. The process
    // is kept, as it still runs until its end is marked.
    s.forced = false;
    s.afterStop = after;
    changed(slot);
    serverEvents.tell(s.id, Kind::Stopping, stopPurpose(after));
    return true;
}

bool ServerModel::setAfterStop(int slot, AfterStop after)
{
    ServerState &s = at(slot);
    if (!allowed(s.state == RunState::Stopping, "only a stopping server has a stop to follow"))
        return false;
    // Neither repainted nor told: the row reads "stopping" whatever follows. The value decides
    // later whether markHungEnded accepts the end.
    s.afterStop = after;
    return true;
}

bool ServerModel::markAdoptedStopping(int slot, const platform::ProcessIdentity &process, SteadyTime steadyUpSince,
                                      SteadyTime deadline, AfterStop after)
{
    // The order matters: markStopping accepts Running alone, which markAdopted has just set. If
    // the adoption is refused, && skips the stop.
    return markAdopted(slot, process, steadyUpSince) && markStopping(slot, deadline, after);
}

bool ServerModel::markForced(int slot)
{
    ServerState &s = at(slot);
    if (!allowed(s.state == RunState::Stopping, "only a stopping server is ended by force"))
        return false;
    // The state stays Stopping, since the process still has to be seen to end before markStopped
    // or markHungEnded.
    s.forced = true;
    return true;
}

bool ServerModel::markStopped(int slot, const QString &comment, const std::optional<ServerEnd> &end)
{
    ServerState &s = at(slot);
    if (!allowed(s.state != RunState::Running, "a running server is stopped through Stopping"))
        return false;
    // Both flags are read before the state is overwritten, as the event names what was cancelled.
    const bool cancelled = s.state == RunState::RestartPending;
    const bool startCancelled = s.state == RunState::Preparing;
    s.state = RunState::Stopped;
    s.afterStop = AfterStop::StayStopped;
    if (end)
        keepInHistory(s, *end);
    if (!comment.isEmpty())
        s.comment = comment;
    changed(slot);
    QStringList how;
    if (end)
        how << statusText(end->how);
    if (cancelled)
        how << QStringLiteral("its restart cancelled");
    if (startCancelled)
        how << QStringLiteral("its start cancelled");
    // The word on what its stop left may come alone, after its separator.
    if (const QString word = comment.startsWith(QLatin1String("; ")) ? comment.mid(2) : comment; !word.isEmpty())
        how << word;
    // With an end of "exit 3" and the comment "; word", the event reads "exit 3; word", while the
    // Comments cell keeps the text as it was given. For a cancelled restart with no end and no
    // comment, it reads "its restart cancelled".
    serverEvents.tell(s.id, Kind::Stopped, how.join(QStringLiteral("; ")));
    return true;
}

bool ServerModel::markFinished(int slot, const ServerEnd &end, const QString &comment)
{
    ServerState &s = at(slot);
    if (!allowed(s.state == RunState::Running, "only a running server ends by itself"))
        return false;
    s.state = RunState::Stopped;
    s.afterStop = AfterStop::StayStopped;
    ServerEnd kept = end;
    // Set on a copy, whatever the caller passed: endHistory then leaves this end out of the
    // restarts of the last hour and lists it with "(stopped)".
    kept.stopped = true;
    keepInHistory(s, kept);
    s.comment = comment;
    changed(slot);
    serverEvents.tell(s.id, Kind::Stopped, statusText(end.how) + QStringLiteral("; not restarted"));
    return true;
}

void ServerModel::showUpTime(int slot, qint64 minutes)
{
    ServerState &s = at(slot);
    // An empty upMinutes equals no number, so the first poll of a run gets through even with 0
    // minutes and replaces the blank or "restarting" cell.
    if (s.upMinutes == minutes)
        return;  // most polls change nothing: no repaint for them
    s.upMinutes = minutes;
    changed(slot, UpTimeColumn, UpTimeColumn);
}

void ServerModel::showUse(const std::vector<std::pair<int, ServerUse>> &used)
{
    for (const auto &[slot, use] : used) {
        ServerState &s = at(slot);
        // A server that has left Running since it was measured is skipped with a warning and the
        // others still get theirs. A slot out of range throws from at() instead, before useShown
        // is emitted.
        if (allowed(s.state == RunState::Running, "only a running server's use is measured"))
            s.use = use;
    }
    Q_EMIT useShown();
}

void ServerModel::setWanted(int slot, bool wanted)
{
    at(slot).wanted = wanted;
    // Repaints the ID cell, whose tooltip says whether the server is wanted.
    changed(slot, IdColumn, IdColumn);
}

void ServerModel::setComment(int slot, const QString &comment)
{
    at(slot).comment = comment;
    changed(slot, CommentsColumn, CommentsColumn);
}

QString probeText(const ProbeResult &result, std::chrono::system_clock::time_point when)
{
    const QString at = localDateTime(when).toString(QStringLiteral("HH:mm:ss"));
    if (!result.answered)
        return QStringLiteral("Probe at %1: %2").arg(at, result.detail);
    const QString answer = QStringLiteral("Probe at %1: answered in %2 ms").arg(at).arg(result.roundTripMs);
    // The detail goes in by the last arg, so a "%1" inside it stays plain text and is not taken
    // for a placeholder.
    return result.detail.isEmpty() ? answer : answer + QStringLiteral(" (%1)").arg(result.detail);
}

}  // namespace wardix::supervision
