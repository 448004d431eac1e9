#include "window/server_notices.h"

#include "platform/clock.h"
#include "supervision/due_timer.h"
#include "supervision/local_time.h"
#include "window/desktop_notices.h"

#include <optional>

namespace wardix::window {

ServerNotices::Notice ServerNotices::noticeOf(const QString &id, int ends, bool crashLoop, const QString &comment,
                                              std::chrono::system_clock::time_point since)
{
    Notice notice;
    if (crashLoop)
        notice.summary = QStringLiteral("Server \"%1\" is in a crash loop").arg(id);
    else if (ends == 1)
        notice.summary = QStringLiteral("Server \"%1\" ended").arg(id);
    else
        notice.summary = QStringLiteral("Server \"%1\" ended %2 times").arg(id).arg(ends);
    notice.body = comment;
    if (ends > 1) {
        notice.body += QStringLiteral("\n%1 ends since %2").arg(ends).arg(supervision::localClockTime(since));
    }
    return notice;
}

ServerNotices::ServerNotices(DesktopNotices &desktop, const platform::Clock &clock, QObject *parent)
    : QObject(parent), desktop(desktop), clock(clock)
{
    teller.setSingleShot(true);
    connect(&teller, &QTimer::timeout, this, &ServerNotices::tellDue);
}

void ServerNotices::noteEnd(const QString &id, const QString &comment, bool crashLoopBegan)
{
    const auto [found, isNew] = servers.try_emplace(id);
    Untold &untold = found->second;
    if (untold.ends == 0)
        untold.since = clock.now();
    ++untold.ends;
    untold.crashLoop = untold.crashLoop || crashLoopBegan;
    untold.comment = comment;
    // A crash loop is news that cannot wait for the quiet time.
    if (isNew || crashLoopBegan || clock.steadyNow() - untold.lastTold >= QuietTime)
        tell(id, untold);
    armTimer();
}

void ServerNotices::tellDue()
{
    const SteadyTime now = clock.steadyNow();
    for (auto it = servers.begin(); it != servers.end();) {
        Untold &untold = it->second;
        if (now - untold.lastTold < QuietTime) {
            ++it;
        } else if (untold.ends > 0) {
            tell(it->first, untold);
            ++it;
        } else {
            it = servers.erase(it);  // quiet for long enough: its next end is told at once
        }
    }
    armTimer();
}

void ServerNotices::noteBeforeStartFailure(const QString &id, const QString &what)
{
    const auto now = clock.steadyNow();
    const auto told = beforeStartTold.find(id);
    if (told != beforeStartTold.end() && now - told->second < QuietTime)
        return;
    beforeStartTold[id] = now;
    desktop.show(QStringLiteral("Server \"%1\": its before-start command failed").arg(id), what);
}

void ServerNotices::tell(const QString &id, Untold &untold)
{
    const Notice notice = noticeOf(id, untold.ends, untold.crashLoop, untold.comment, untold.since);
    desktop.show(notice.summary, notice.body);
    untold = Untold();
    untold.lastTold = clock.steadyNow();
}

void ServerNotices::armTimer()
{
    // Wakes when the first quiet time ends, so that a quiet server is forgotten too.
    std::optional<SteadyTime> earliest;
    for (const auto &[id, untold] : servers) {
        if (!earliest || untold.lastTold + QuietTime < *earliest)
            earliest = untold.lastTold + QuietTime;
    }
    supervision::armFor(teller, clock, earliest);
}

}  // namespace wardix::window
