/*
 * Works out which warning before a restart or stop is due and sends it to the server's console.
 * take() moves givenUntil forward, and next() looks only beyond it, so a warning once passed is
 * not found again.
 */
#include "supervision/countdown.h"

#include "catalogue/server_options.h"
#include "supervision/console_lines.h"
#include "supervision/server_model.h"

#include <QPointer>

namespace wardix::supervision {

namespace {

Countdown::WallTime warningTime(Countdown::WallTime moment, int minutes)
{
    return moment - std::chrono::minutes(minutes);
}

}  // namespace

std::optional<int> Countdown::take(const catalogue::WarnSetting &warn, WallTime now)
{
    std::optional<int> latest;
    for (const int minutes : warn.minutes) {
        const WallTime due = warningTime(at, minutes);
        if (due > givenUntil && due <= now && (!latest || minutes < *latest))
            latest = minutes;
    }
    // With warnings 10 and 5 for 04:00, begun at 03:40, a first take at 03:55:20 finds both due
    // and returns 5. At 03:56:30 it returns nothing, as 5 is 90 seconds late, yet both are used
    // up.
    givenUntil = std::max(givenUntil, now);
    if (latest && now - warningTime(at, *latest) > std::chrono::minutes(1))
        return std::nullopt;
    return latest;
}

std::optional<Countdown::WallTime> Countdown::next(const catalogue::WarnSetting &warn) const
{
    std::optional<WallTime> earliest;
    for (const int minutes : warn.minutes) {
        const WallTime due = warningTime(at, minutes);
        if (due > givenUntil && (!earliest || due < *earliest))
            earliest = due;
    }
    return earliest;
}

void sendWarning(ConsoleLines &lines, ServerModel &servers, const QString &id, const catalogue::WarnSetting &warn,
                 int minutes)
{
    // The answer may come after the model is gone or its rows have moved, so the slot is looked up
    // again by ID.
    const QPointer<ServerModel> model(&servers);
    lines.send(id, warn.lineFor(minutes), [model, id, minutes](const Result<QString> &answer) {
        if (answer.ok() || !model)
            return;
        if (const int slot = model->slotOf(id); slot != 0)
            model->setComment(slot, QStringLiteral("warning of %1 min not sent: %2").arg(minutes).arg(messageText(answer)));
    });
}

}  // namespace wardix::supervision
