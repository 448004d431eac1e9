#include "supervision/notice_pacing.h"

#include "platform/clock.h"
#include "supervision/due_timer.h"

#include <optional>

namespace wardix::supervision {

NoticePacing::NoticePacing(const platform::Clock &clock, QObject *parent) : QObject(parent), clock(clock)
{
    teller.setSingleShot(true);
    connect(&teller, &QTimer::timeout, this, &NoticePacing::tellDue);
}

void NoticePacing::noteEnd(const QString &id, const QString &comment, bool crashLoopBegan, DownCause cause)
{
    const auto [found, isNew] = servers.try_emplace(id);
    PacedNotice &notice = found->second.notice;
    if (notice.ends == 0) {
        notice.id = id;
        notice.since = clock.now();
    }
    ++notice.ends;
    notice.crashLoop = notice.crashLoop || crashLoopBegan;
    notice.cause = cause;
    notice.comment = comment;
    // A crash loop is news that cannot wait for the quiet time.
    if (isNew || crashLoopBegan || clock.steadyNow() - found->second.lastTold >= QuietTime)
        tell(found->second);
    armTimer();
}

void NoticePacing::tellDue()
{
    const SteadyTime now = clock.steadyNow();
    for (auto it = servers.begin(); it != servers.end();) {
        Untold &untold = it->second;
        if (now - untold.lastTold < QuietTime) {
            ++it;
        } else if (untold.notice.ends > 0) {
            tell(untold);
            ++it;
        } else {
            it = servers.erase(it);  // quiet for long enough: its next end is told at once
        }
    }
    armTimer();
}

void NoticePacing::tell(Untold &untold)
{
    const PacedNotice notice = untold.notice;
    untold = Untold();
    untold.lastTold = clock.steadyNow();
    Q_EMIT due(notice);
}

void NoticePacing::armTimer()
{
    // Wakes when the first quiet time ends, so that a quiet server is forgotten too.
    std::optional<SteadyTime> earliest;
    for (const auto &[id, untold] : servers) {
        if (!earliest || untold.lastTold + QuietTime < *earliest)
            earliest = untold.lastTold + QuietTime;
    }
    armFor(teller, clock, earliest);
}

}  // namespace wardix::supervision
