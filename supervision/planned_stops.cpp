/*
 * Keeps at most one planned stop or restart per server, warns ahead of it and carries it out when
 * its moment comes. Plans enter through plan() or from the state file in load(), and a single-shot
 * timer leads back to check(), which sends warnings, acts on what is due and arms the timer again.
 * The entries in memory are what counts: each change to them is followed by writing the whole file
 * anew. A command given to the supervisor cancels the server's plan, and a server leaving the list
 * takes its plan along.
 */
#include "supervision/planned_stops.h"

#include "catalogue/server_options.h"
#include "platform/clock.h"
#include "supervision/local_time.h"
#include "supervision/record_text.h"
#include "supervision/server_model.h"
#include "supervision/supervisor.h"

#include <QDir>

#include <vector>

namespace wardix::supervision {

namespace {

using WallTime = std::chrono::system_clock::time_point;

constexpr auto VersionMarker = "v1";
// The longest sleep while a plan waits: a wall clock set forward or back is noticed within it.
constexpr qint64 LongestWaitMs = 60 * 1000;

}  // namespace

// These words are also written to the state file, and parse() compares against them, so changing
// one here makes stored plans unreadable.
QString PlannedStop::actionName() const
{
    return action == Action::Stop ? QStringLiteral("stop") : QStringLiteral("restart");
}

// The date is added only when the plan falls on another local day: at 23:50, a plan for 23:55
// reads "23:55", while one for 00:10 carries its date.
QString PlannedStop::momentText(WallTime now) const
{
    const QDateTime local = localDateTime(at);
    return local.date() == localDateTime(now).date() ? localClockTime(at)
                                                     : local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

PlannedStops::PlannedStops(ServerModel &servers, Supervisor &supervisor, const catalogue::ServerSettings &settings,
                           ConsoleLines &lines, const platform::Clock &clock, const QString &dataFolder,
                           QObject *parent)
    : QObject(parent), servers(servers), supervisor(supervisor), settings(settings), lines(lines), clock(clock),
      filePath(QDir(dataFolder).filePath(QString::fromLatin1(FileName)))
{
    dueTimer.setSingleShot(true);
    dueTimer.setTimerType(Qt::PreciseTimer);  // a coarse timer may come early, before the warning is due
    connect(&dueTimer, &QTimer::timeout, this, &PlannedStops::check);
    connect(&supervisor, &Supervisor::commanded, this, &PlannedStops::cancel);
    connect(&servers, &QAbstractItemModel::rowsRemoved, this, &PlannedStops::followServers);
}

void PlannedStops::load(bool listRead)
{
    const WallTime now = clock.now();
    for (const auto &[id, plan] : parse(readStateFile(filePath)))
        entries.insert_or_assign(id, Entry{plan, Countdown(plan.at, now)});
    // Without a list that was read, followServers() would take each server for removed, drop its
    // plan and save that loss to the file.
    if (listRead)
        followServers();
    // A plan whose moment passed before this run is carried out here at once if its server is
    // listed.
    check();
}

// Replaces an earlier plan of the same server. A failure means only that the plan could not be
// saved: it still stands for this run. With 90 minutes at 13:00, the comment reads "stop planned
// for 14:30".
Result<> PlannedStops::plan(int slot, PlannedStop::Action action, int minutes)
{
    const QString id = servers.server(slot).id;
    const WallTime now = clock.now();
    const PlannedStop planned{action, now + std::chrono::minutes(minutes)};
    entries.insert_or_assign(id, Entry{planned, Countdown(planned.at, now)});
    const QString problem =
        changed(slot, QStringLiteral("%1 planned for %2").arg(planned.actionName(), planned.momentText(now)));
    check();
    if (!problem.isEmpty())
        return failureWith(problem);
    return {};
}

std::optional<PlannedStop> PlannedStops::planOf(const QString &id) const
{
    const auto entry = entries.find(id);
    return entry == entries.end() ? std::nullopt : std::optional(entry->second.plan);
}

void PlannedStops::cancel(const QString &id)
{
    const auto entry = entries.find(id);
    if (entry == entries.end())
        return;
    // Copied because erasing the entry ends the life of the original, and the comment still needs
    // it.
    const PlannedStop plan = entry->second.plan;
    entries.erase(entry);
    changed(servers.slotOf(id),
            QStringLiteral("planned %1 at %2 cancelled").arg(plan.actionName(), plan.momentText(clock.now())));
    armTimer();
}

void PlannedStops::check()
{
    const WallTime now = clock.now();
    // Due plans are gathered first and carried out after the loop, since carrying them out erases
    // from entries, which must not happen while it is being walked.
    std::vector<std::pair<QString, PlannedStop>> due;
    for (auto &[id, entry] : entries) {
        const int slot = servers.slotOf(id);
        if (slot == 0)
            continue;  // kept until the list can be read
        if (entry.plan.at <= now) {
            due.emplace_back(id, entry.plan);
            continue;
        }
        const std::optional<catalogue::WarnSetting> warning = catalogue::storedWarn(settings, id);
        // The countdown is asked whether or not the server runs; only the sending depends on its
        // state.
        const std::optional<int> minutes = warning ? entry.countdown.take(*warning, now) : std::nullopt;
        if (minutes && servers.server(slot).state == RunState::Running)
            sendWarning(lines, servers, id, *warning, *minutes);
    }
    for (const auto &[id, plan] : due) {
        // Gone before it is carried out: the operator's start or stop that follows cancels nothing.
        entries.erase(id);
        const int slot = servers.slotOf(id);
        const QString at = localClockTime(plan.at);
        if (plan.action == PlannedStop::Action::Stop) {
            // Saves the file without this plan before the supervisor acts, so that a run cut short
            // during the stop does not find the plan again.
            changed(slot, QStringLiteral("stopped as planned at %1").arg(at));
            supervisor.stopServer(slot);
        } else {
            changed(slot, QStringLiteral("restarted as planned at %1").arg(at));
            servers.events().tell(id, ServerEvent::Kind::PlannedRestart, QStringLiteral("planned for %1").arg(at));
            // Comes after changed(), so a failure text replaces the comment that says the restart
            // took place.
            if (const QString failure = supervisor.restartServer(slot); !failure.isEmpty())
                servers.setComment(slot, failure);
        }
    }
    armTimer();
}

void PlannedStops::followServers()
{
    const QStringList ids = servers.ids();
    // When nothing was erased, the file is left unwritten and the timer as it is.
    if (std::erase_if(entries, [&ids](const auto &entry) { return !ids.contains(entry.first); }) == 0)
        return;
    // The server's row is gone, so there is no comment to carry the problem and it goes to the
    // program's own messages.
    if (const Result<> saved = save(); !saved.ok())
        qWarning("%s", saved.message().c_str());
    armTimer();
}

// Callers alter entries first, since this saves them as they are now. Returns why the save failed,
// or an empty text.
QString PlannedStops::changed(int slot, const QString &comment)
{
    const Result<> saved = save();
    const QString problem = saved.ok() ? QString() : messageText(saved);
    servers.setComment(slot, problem.isEmpty()
                                 ? comment
                                 : comment + QStringLiteral(", but the next run of Wardix will not know it: ") + problem);
    return problem;
}

Result<> PlannedStops::save() const
{
    Plans plans;
    for (const auto &[id, entry] : entries)
        plans.emplace(id, entry.plan);
    return writeStateFile(filePath, serialized(plans));
}

void PlannedStops::armTimer()
{
    const WallTime now = clock.now();
    std::optional<WallTime> earliest;
    const auto consider = [&earliest](std::optional<WallTime> t) {
        if (t && (!earliest || *t < *earliest))
            earliest = t;
    };
    for (const auto &[id, entry] : entries) {
        // check() passes over such a plan, so if it were overdue and counted here, the timer would
        // fire again and again with no wait.
        if (servers.slotOf(id) == 0)
            continue;
        consider(entry.plan.at);
        if (const std::optional<catalogue::WarnSetting> warning = catalogue::storedWarn(settings, id))
            consider(entry.countdown.next(*warning));
    }
    if (!earliest) {
        dueTimer.stop();
        return;
    }
    // Rounded up, because waking a fraction of a millisecond early would find nothing due yet. A
    // moment already past gives 0. With 150 seconds left the waits are 60, 60 and 30 seconds.
    const qint64 wait = std::chrono::ceil<std::chrono::milliseconds>(*earliest - now).count();
    dueTimer.start(int(std::clamp<qint64>(wait, 0, LongestWaitMs)));
}

PlannedStops::Plans PlannedStops::parse(const QByteArray &content)
{
    Plans plans;
    // A line is the marker, the action, the time and the ID, parted by single spaces, so the
    // encoded ID must hold none. Lines that do not fit, such as the empty one after the last
    // newline, are skipped and vanish at the next save; of two for one ID, the later wins.
    for (const QByteArray &line : content.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() != 4 || fields[0] != VersionMarker)
            continue;
        const std::optional<WallTime> at = timeOfRecord(fields[2]);
        const std::optional<QString> id = textOfRecord(fields[3]);
        const bool stop = fields[1] == "stop";
        if (!at || !id || (!stop && fields[1] != "restart"))
            continue;
        plans.insert_or_assign(*id, PlannedStop{stop ? PlannedStop::Action::Stop : PlannedStop::Action::Restart, *at});
    }
    return plans;
}

QByteArray PlannedStops::serialized(const Plans &plans)
{
    QByteArray content;
    for (const auto &[id, plan] : plans) {
        content += QByteArray(VersionMarker) + ' ' + plan.actionName().toLatin1() + ' ' + recordTime(plan.at) + ' '
                   + recordText(id) + '\n';
    }
    return content;
}

}  // namespace wardix::supervision
