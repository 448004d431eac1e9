/*
 * Restarts servers at their daily times and warns their consoles beforehand, all from one
 * single-shot timer. check() marks the times that have come, restarts those servers, gives the
 * warnings and arms the timer again; armTimer() picks the shortest wait among restarts and
 * warnings. followServers() keeps the schedules in step with the list, while lastCame and
 * countdowns, both keyed by ID and time, remember what has already happened.
 */
#include "supervision/daily_restarts.h"

#include "catalogue/server_options.h"
#include "catalogue/server_settings.h"
#include "platform/clock.h"
#include "supervision/local_time.h"
#include "supervision/restart_log.h"
#include "supervision/server_model.h"
#include "supervision/supervisor.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <vector>

namespace wardix::supervision {

Result<QList<QTime>> parseSchedule(const QString &text)
{
    QList<QTime> times;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("none"))
        return times;
    static const QRegularExpression timeOfDay(QStringLiteral("^([01][0-9]|2[0-3]):([0-5][0-9])$"));
    // "04:00, 16:30,04:00" gives two times, as spaces around a part and repeats are dropped.
    // "4:00" is refused, and so is a comma at the end, which leaves an empty part.
    for (const QString &part : trimmed.split(u',')) {
        const QRegularExpressionMatch match = timeOfDay.match(part.trimmed());
        if (!match.hasMatch())
            return failureWith(QStringLiteral("\"%1\" is no time of day: give HH:MM from 00:00 to 23:59, divided by "
                                              "commas, or none.")
                                   .arg(part.trimmed()));
        const QTime time(match.captured(1).toInt(), match.captured(2).toInt());
        if (!times.contains(time))
            times << time;
    }
    return times;
}

namespace {

// The longest sleep while a schedule exists: a wall clock set forward or back
// is noticed within it.
constexpr qint64 LongestWaitMs = 60 * 1000;

// Whether a time of day that last came on cameOn is due now.
bool isDue(const QDate &cameOn, const QDateTime &now, const QTime &time)
{
    // The dates are compared for being different, not for being earlier, so a clock set back by
    // some days does not hold up restarts until the old date is reached again.
    return cameOn != now.date() && now.time() >= time;
}

// When a time of day that last came on cameOn comes next: today, unless it came today.
QDateTime nextComing(const QDate &cameOn, const QDateTime &now, const QTime &time)
{
    // For 04:00 that last came on the 5th, this gives the 6th at 04:00 both later on the 5th and
    // early on the 6th.
    return QDateTime(cameOn == now.date() ? now.date().addDays(1) : now.date(), time);
}

}  // namespace

DailyRestarts::DailyRestarts(ServerModel &servers, Supervisor &supervisor, const catalogue::ServerSettings &settings,
                             const RestartLog &log, ConsoleLines &lines, const platform::Clock &clock, QObject *parent)
    : QObject(parent), servers(servers), supervisor(supervisor), settings(settings), log(log), lines(lines),
      clock(clock)
{
    dueTimer.setSingleShot(true);
    connect(&dueTimer, &QTimer::timeout, this, &DailyRestarts::check);
    connect(&servers, &QAbstractItemModel::rowsInserted, this, &DailyRestarts::followServers);
    connect(&servers, &QAbstractItemModel::rowsRemoved, this, &DailyRestarts::followServers);
}

void DailyRestarts::reload(const QString &id)
{
    // followServers() reads only schedules it does not hold, so the old one has to go first. With
    // lastCame cleared too, 04:00 set at 09:00 counts as past and waits for tomorrow.
    forget(id);
    followServers();
}

void DailyRestarts::forget(const QString &id)
{
    schedules.erase(id);
    std::erase_if(lastCame, [&](const auto &entry) { return entry.first.first == id; });
    std::erase_if(countdowns, [&](const auto &entry) { return entry.first.first == id; });
}

void DailyRestarts::followServers()
{
    const QStringList ids = servers.ids();
    // Collected first, because forget() erases from the map this loop walks through.
    std::vector<QString> gone;
    for (const auto &[id, times] : schedules) {
        if (!ids.contains(id))
            gone.push_back(id);
    }
    for (const QString &id : gone)
        forget(id);
    for (const QString &id : ids) {
        if (schedules.contains(id))
            continue;
        const Result<QList<QTime>> times = parseSchedule(settings.schedule(id));
        // A stored text that is no schedule counts as no times. The entry is made all the same, so
        // the settings are not read again until reload().
        schedules[id] = times.ok() ? times.value() : QList<QTime>();
    }
    armTimer();
}

void DailyRestarts::armTimer()
{
    const auto wallNow = clock.now();
    const QDateTime now = localDateTime(wallNow);
    // Stays empty when there is neither a time nor a warning to wait for, and the timer is then
    // stopped.
    std::optional<qint64> waitMs;
    for (const auto &[id, times] : schedules) {
        for (const QTime &time : times) {
            const auto came = lastCame.find({id, time});
            // A time not seen yet is judged at once, and one due is restarted at once, as check() decides.
            if (came == lastCame.end() || isDue(came->second, now, time)) {
                waitMs = 0;
                continue;
            }
            const QDateTime due = nextComing(came->second, now, time);
            // A time of day a clock change skips has no moment of its own; the longest wait finds it.
            const qint64 untilDue = due.isValid() && due > now ? now.msecsTo(due) : LongestWaitMs;
            // At 03:59:30 a restart at 04:00 gives 30000 ms, and at 02:00 the limit of 60000 ms
            // holds. A 0 set by an earlier time survives, being the smallest.
            waitMs = std::min({waitMs.value_or(LongestWaitMs), untilDue, LongestWaitMs});
        }
    }
    for (const auto &[key, countdown] : countdowns) {
        const std::optional<catalogue::WarnSetting> warning = catalogue::storedWarn(settings, key.first);
        if (const auto due = warning ? countdown.next(*warning) : std::nullopt) {
            // Rounded up, because a timer that fires a fraction of a millisecond early would find
            // the warning not yet due.
            const auto untilDue = std::chrono::ceil<std::chrono::milliseconds>(*due - wallNow).count();
            waitMs = std::min(waitMs.value_or(LongestWaitMs), std::max<qint64>(untilDue, 0));
        }
    }
    if (waitMs)
        dueTimer.start(int(*waitMs));
    else
        dueTimer.stop();
}

void DailyRestarts::check()
{
    const auto wallNow = clock.now();
    const QDateTime now = localDateTime(wallNow);
    // The due times are gathered over all servers before the first restart, so several due at one
    // moment are all marked as come before a restart changes anything.
    std::vector<std::pair<int, QTime>> due;
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        const QString &id = servers.server(slot).id;
        const auto schedule = schedules.find(id);
        if (schedule == schedules.end())
            continue;
        for (const QTime &time : schedule->second) {
            // A new entry holds a null date, which differs from today. So a time still ahead when
            // first seen keeps it and becomes due later the same day.
            const auto [came, first] = lastCame.try_emplace({id, time});
            // A time already past when first seen (at start-up, or when it was
            // set) comes tomorrow, not now; one set in the minute before its own comes then.
            if (first && now.time() >= time) {
                came->second = now.date();
                continue;
            }
            if (isDue(came->second, now, time)) {
                // Marked before the restart is tried, so one that is skipped or fails is not tried
                // again until the next day.
                came->second = now.date();
                due.emplace_back(slot, time);
            }
        }
    }
    for (const auto &[slot, time] : due) {
        const ServerState &server = servers.server(slot);
        const QString at = time.toString(QStringLiteral("HH:mm"));
        if (!server.wanted) {
            servers.setComment(slot, QStringLiteral("scheduled restart at %1 skipped: not wanted running").arg(at));
            continue;
        }
        // A log that cannot be written does not hold up the restart.
        if (const Result<> logged = log.appendScheduled(server.id, now); !logged.ok())
            qWarning("%s", logged.message().c_str());
        servers.setComment(slot, QStringLiteral("restarted on schedule at %1").arg(at));
        servers.events().tell(server.id, ServerEvent::Kind::PlannedRestart, QStringLiteral("daily at %1").arg(at));
        // The comment above is set beforehand, so a failure replaces it and is what the operator
        // sees.
        if (const QString failure = supervisor.restartServer(slot); !failure.isEmpty())
            servers.setComment(slot, failure);
    }
    // Warnings come after the marks are set, so a time that has just come is counted down to
    // tomorrow's restart and not to the one just made.
    for (int slot = 1; slot <= servers.serverCount(); ++slot)
        warn(slot, wallNow);
    armTimer();
}

void DailyRestarts::warn(int slot, std::chrono::system_clock::time_point now)
{
    const ServerState &server = servers.server(slot);
    const auto schedule = schedules.find(server.id);
    const std::optional<catalogue::WarnSetting> warning =
        schedule == schedules.end() || schedule->second.isEmpty() ? std::nullopt : catalogue::storedWarn(settings, server.id);
    if (!warning)
        return;
    const QDateTime local = localDateTime(now);
    for (const QTime &time : schedule->second) {
        const auto came = lastCame.find({server.id, time});
        const QDateTime coming = came == lastCame.end() ? QDateTime() : nextComing(came->second, local, time);
        if (!coming.isValid())
            continue;
        const Countdown::WallTime moment(std::chrono::milliseconds(coming.toMSecsSinceEpoch()));
        auto countdown = countdowns.find({server.id, time});
        // The next restart's countdown begins when it is first seen: at start-up, when set, or when the last one came.
        if (countdown == countdowns.end() || countdown->second.moment() != moment)
            countdown = countdowns.insert_or_assign({server.id, time}, Countdown(moment, now)).first;
        // Taken even when the server is not running, so that its warning is used up and not sent
        // late once the server is back.
        const std::optional<int> minutes = countdown->second.take(*warning, now);
        if (minutes && server.state == RunState::Running && server.wanted)
            sendWarning(lines, servers, server.id, *warning, *minutes);
    }
}

}  // namespace wardix::supervision
