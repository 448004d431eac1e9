#include "supervision/daily_restarts.h"

#include "catalogue/server_settings.h"
#include "platform/clock.h"
#include "supervision/local_time.h"
#include "supervision/restart_log.h"
#include "supervision/server_model.h"
#include "supervision/supervisor.h"

#include <QRegularExpression>

namespace wardix::supervision {

Result<QList<QTime>> parseSchedule(const QString &text)
{
    QList<QTime> times;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("none"))
        return times;
    static const QRegularExpression timeOfDay(QStringLiteral("^([01][0-9]|2[0-3]):([0-5][0-9])$"));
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

DailyRestarts::DailyRestarts(ServerModel &servers, Supervisor &supervisor, const catalogue::ServerSettings &settings,
                             const RestartLog &log, const platform::Clock &clock, QObject *parent)
    : QObject(parent), servers(servers), supervisor(supervisor), settings(settings), log(log), clock(clock)
{
    ticker.setInterval(1000);
    connect(&ticker, &QTimer::timeout, this, &DailyRestarts::check);
    ticker.start();
}

void DailyRestarts::check()
{
    const QDateTime now = localDateTime(clock.now());
    // Times of day have minutes: once a minute is enough, and spares the
    // settings store.
    const QDateTime minute(now.date(), QTime(now.time().hour(), now.time().minute()));
    if (minute == lastMinute)
        return;
    const bool startingUp = !lastMinute.isValid();
    lastMinute = minute;

    std::vector<std::pair<int, QTime>> due;
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        const QString &id = servers.server(slot).id;
        const Result<QList<QTime>> times = parseSchedule(settings.schedule(id));
        if (!times.ok())
            continue;
        for (const QTime &time : times.value()) {
            const auto [came, first] = lastCame.try_emplace({id, time});
            // A time already past when first seen comes tomorrow, not now. One
            // set in the minute before its own comes now; at start-up, one of
            // this very minute has passed, or it would restart a server just started.
            if (first) {
                const bool past = startingUp ? now.time() >= time : minute.time() > time;
                if (past) {
                    came->second = now.date();
                    continue;
                }
            }
            if (came->second != now.date() && now.time() >= time) {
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
        if (const Result<> logged = log.appendScheduled(server.id, now); !logged.ok())
            qWarning("%s", logged.message().c_str());
        servers.setComment(slot, QStringLiteral("restarted on schedule at %1").arg(at));
        if (const QString failure = supervisor.restartServer(slot); !failure.isEmpty())
            servers.setComment(slot, failure);
    }
}

}  // namespace wardix::supervision
