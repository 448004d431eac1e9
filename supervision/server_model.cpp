#include "supervision/server_model.h"

#include "catalogue/id_bytes.h"
#include "supervision/local_time.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace wardix::supervision {

namespace {

constexpr const char *ColumnCaptions[] = {"Server ID", "Process", "Restarts", "Up Time", "Comments"};

QString statusText(const platform::ExitStatus &how)
{
    return QString::fromStdString(platform::exitText(how));
}

}  // namespace

QString endComment(const ServerEnd &end)
{
    return statusText(end.how) + QStringLiteral(" at ") + localClockTime(end.when);
}

QString crashLoopComment(int ends, std::chrono::steady_clock::duration span)
{
    const auto minutes = std::max<qint64>(1, std::chrono::ceil<std::chrono::minutes>(span).count());
    return QStringLiteral("crash loop: %1 ends in %2 min").arg(ends).arg(minutes);
}

QString endHistory(const std::deque<ServerEnd> &ends)
{
    QStringList lines;
    int lastHour = 0;
    for (const ServerEnd &end : ends) {
        if (std::size_t(lines.size()) < ServerModel::EndsKept)
            lines << localDateTime(end.when).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss  ")) + statusText(end.how);
        if (ends.front().when - end.when < std::chrono::hours(1))
            ++lastHour;
    }
    lines << QStringLiteral("Restarts in the last hour: %1").arg(lastHour);
    return lines.join(u'\n');
}

ServerModel::ServerModel(QObject *parent) : QAbstractTableModel(parent) {}

int ServerModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : serverCount();
}

int ServerModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ServerModel::iconKey(const ServerState &server)
{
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
    if (!index.isValid() || index.row() >= serverCount() || index.column() >= ColumnCount)
        return {};
    const ServerState &s = servers[std::size_t(index.row())];
    const auto column = Column(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(s, column);
    case Qt::ToolTipRole:
        if (column == CommentsColumn && !s.ends.empty())
            return endHistory(s.ends);
        if (column == IdColumn) {
            const QString wanted = s.wanted ? QStringLiteral("Wanted running: started by you, not stopped since")
                                            : QStringLiteral("Wanted stopped");
            return s.lastProbe ? wanted + u'\n' + probeText(*s.lastProbe, s.lastProbeAt) : wanted;
        }
        return {};
    case CrashLoopRole:
        return s.inCrashLoop();
    case IdRole:
        return s.id;
    case RowKeyRole:
        return QStringLiteral("mn%1").arg(index.row() + 1);
    case IconKeyRole:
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
    if (slot < 1 || slot > serverCount())
        throw std::out_of_range("server slot out of range");
    return servers[std::size_t(slot - 1)];
}

ServerState &ServerModel::at(int slot)
{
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
    for (int slot = 1; slot <= serverCount(); ++slot) {
        if (catalogue::sameId(servers[std::size_t(slot - 1)].id, id))
            return slot;
    }
    return 0;
}

void ServerModel::require(bool allowed, const char *refusal)
{
    if (!allowed)
        throw std::logic_error(refusal);
}

void ServerModel::changed(int slot, Column first, Column last)
{
    Q_EMIT dataChanged(index(slot - 1, first), index(slot - 1, last));
}

std::vector<ServerState> ServerModel::syncIds(const QStringList &wanted)
{
    std::vector<ServerState> removed;
    // Walk both lists in order: a row whose ID is not the next wanted one is gone.
    qsizetype next = 0;
    for (int row = 0; row < serverCount();) {
        if (next < wanted.size() && servers[std::size_t(row)].id == wanted[next]) {
            ++row;
            ++next;
            continue;
        }
        beginRemoveRows({}, row, row);
        removed.push_back(std::move(servers[std::size_t(row)]));
        servers.erase(servers.begin() + row);
        endRemoveRows();
    }
    const qsizetype end = std::min<qsizetype>(wanted.size(), MaxServers);
    if (next < end) {
        beginInsertRows({}, serverCount(), int(end) - 1);
        for (; next < end; ++next) {
            ServerState s;
            s.id = wanted[next];
            servers.push_back(std::move(s));
        }
        endInsertRows();
    }
    return removed;
}

void ServerModel::markStarted(int slot, const platform::ProcessIdentity &process, TimePoint when, SteadyTime steadyWhen,
                              const QString &comment)
{
    ServerState &s = at(slot);
    require(!s.hasProcess(), "a server that runs is not started again");
    s.state = RunState::Running;
    s.process = process;
    s.upSince = when;
    s.steadyUpSince = steadyWhen;
    s.upMinutes.reset();
    s.restarts = 0;
    s.forced = false;
    s.startWhenStopped = false;
    s.hung = false;
    s.lastProbe.reset();
    if (!comment.isEmpty())
        s.comment = comment;
    changed(slot);
}

void ServerModel::markAdopted(int slot, const platform::ProcessIdentity &process, SteadyTime steadyUpSince)
{
    ServerState &s = at(slot);
    require(s.state == RunState::NotWatched || s.state == RunState::Stopped,
            "only a server nobody watches can be adopted");
    s.state = RunState::Running;
    s.process = process;
    s.upSince = process.started;
    s.steadyUpSince = steadyUpSince;
    changed(slot);
}

int ServerModel::quickEndsAfter(const ServerState &server, SteadyTime when)
{
    return when - server.steadyUpSince < crash_loop::FailingUptime ? server.quickEnds + 1 : 0;
}

void ServerModel::markUpFor(int slot, std::chrono::steady_clock::duration up)
{
    ServerState &s = at(slot);
    if (up >= crash_loop::SettlingTime)
        s.backOffSeconds = 0;
    // Only leaving the loop shows in the list.
    if (up >= crash_loop::FailingUptime && s.quickEnds != 0) {
        s.quickEnds = 0;
        changed(slot);
    }
}

void ServerModel::recordEnd(ServerState &s, const ServerEnd &end, SteadyTime due)
{
    const int quickEnds = quickEndsAfter(s, end.steadyWhen);
    if (quickEnds == 1)
        s.firstQuickEnd = end.steadyWhen;
    s.quickEnds = quickEnds;
    s.state = RunState::RestartPending;
    if (s.restarts < std::numeric_limits<std::int16_t>::max())
        ++s.restarts;
    s.restartDue = due;
    s.ends.push_front(end);
    // The last EndsKept, and every one of the last hour, so both can be told.
    while (s.ends.size() > EndsKept && end.when - s.ends.back().when > std::chrono::hours(1))
        s.ends.pop_back();
}

void ServerModel::markEnded(int slot, const ServerEnd &end, SteadyTime due, qint64 backOffSeconds)
{
    ServerState &s = at(slot);
    require(s.state == RunState::Running, "only a running server can end");
    recordEnd(s, end, due);
    if (backOffSeconds != 0)
        s.backOffSeconds = backOffSeconds;
    s.comment = s.inCrashLoop() ? crashLoopComment(s.quickEnds, end.steadyWhen - s.firstQuickEnd) : endComment(end);
    changed(slot);
}

void ServerModel::markHung(int slot, SteadyTime deadline)
{
    markStopping(slot, deadline);
    at(slot).hung = true;
}

void ServerModel::markHungEnded(int slot, const ServerEnd &end, SteadyTime due)
{
    ServerState &s = at(slot);
    require(s.state == RunState::Stopping && s.hung, "only a server stopped for not answering is restarted so");
    recordEnd(s, end, due);
    changed(slot);
}

void ServerModel::markProbed(int slot, const ProbeResult &result, TimePoint when)
{
    ServerState &s = at(slot);
    require(s.state == RunState::Running, "only a running server is probed");
    s.lastProbe = result;
    s.lastProbeAt = when;
    changed(slot, IdColumn, IdColumn);
}

void ServerModel::markRestarted(int slot, const platform::ProcessIdentity &process, TimePoint when,
                                SteadyTime steadyWhen, const QString &comment)
{
    ServerState &s = at(slot);
    require(s.state == RunState::RestartPending, "only a pending server is restarted");
    s.state = RunState::Running;
    s.process = process;
    s.upSince = when;
    s.steadyUpSince = steadyWhen;
    s.upMinutes.reset();
    s.hung = false;
    s.lastProbe.reset();
    if (!comment.isEmpty())
        s.comment = comment;
    changed(slot);
}

void ServerModel::markStopping(int slot, SteadyTime deadline)
{
    ServerState &s = at(slot);
    require(s.state == RunState::Running, "only a running server is stopped");
    s.state = RunState::Stopping;
    s.stopDeadline = deadline;
    s.forced = false;
    s.startWhenStopped = false;
    s.hung = false;
    changed(slot);
}

void ServerModel::markStartWhenStopped(int slot)
{
    ServerState &s = at(slot);
    require(s.state == RunState::Stopping, "only a stopping server is started once it has ended");
    s.startWhenStopped = true;
}

void ServerModel::markAdoptedStopping(int slot, const platform::ProcessIdentity &process, SteadyTime steadyUpSince,
                                      SteadyTime deadline)
{
    markAdopted(slot, process, steadyUpSince);
    markStopping(slot, deadline);
}

void ServerModel::markForced(int slot)
{
    ServerState &s = at(slot);
    require(s.state == RunState::Stopping, "only a stopping server is ended by force");
    s.forced = true;
}

void ServerModel::markStayStopped(int slot)
{
    ServerState &s = at(slot);
    require(s.state == RunState::Stopping, "only a stopping server is kept stopped");
    s.hung = false;
    s.startWhenStopped = false;
}

void ServerModel::markStopped(int slot, const QString &comment)
{
    ServerState &s = at(slot);
    require(s.state != RunState::Running, "a running server is stopped through Stopping");
    s.state = RunState::Stopped;
    s.startWhenStopped = false;
    s.hung = false;
    if (!comment.isEmpty())
        s.comment = comment;
    changed(slot);
}

void ServerModel::showUpTime(int slot, qint64 minutes)
{
    ServerState &s = at(slot);
    if (s.upMinutes == minutes)
        return;  // most polls change nothing: no repaint for them
    s.upMinutes = minutes;
    changed(slot, UpTimeColumn, UpTimeColumn);
}

void ServerModel::setWanted(int slot, bool wanted)
{
    at(slot).wanted = wanted;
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
    return result.detail.isEmpty() ? answer : answer + QStringLiteral(" (%1)").arg(result.detail);
}

}  // namespace wardix::supervision
