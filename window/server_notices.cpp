/*
 * Turns the ends of servers and the failures of before-start commands into desktop notices. Ends
 * are handed to pacing, whose due signal comes back with what to tell, and noticeOf() words it.
 * Before-start failures do not pass through pacing: they are shown at once or dropped, by the
 * times kept in beforeStartTold.
 */
#include "window/server_notices.h"

#include "platform/clock.h"
#include "supervision/local_time.h"
#include "window/desktop_notices.h"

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
    // Three ends give the summary "ended 3 times" and a second body line with the count and the
    // first one's time. In a crash loop the summary has no count, so this line alone tells it.
    if (ends > 1) {
        notice.body += QStringLiteral("\n%1 ends since %2").arg(ends).arg(supervision::localClockTime(since));
    }
    return notice;
}

ServerNotices::ServerNotices(DesktopNotices &desktop, const platform::Clock &clock, QObject *parent)
    : QObject(parent), desktop(desktop), clock(clock), pacing(clock)
{
    connect(&pacing, &supervision::NoticePacing::due, this, [&desktop](const supervision::PacedNotice &paced) {
        const Notice notice = noticeOf(paced.id, paced.ends, paced.crashLoop, paced.comment, paced.since);
        desktop.show(notice.summary, notice.body);
    });
}

void ServerNotices::noteEnd(const QString &id, const QString &comment, bool crashLoopBegan)
{
    pacing.noteEnd(id, comment, crashLoopBegan);
}

void ServerNotices::noteBeforeStartFailure(const QString &id, const QString &what)
{
    // The steady clock, so that setting the system time neither shortens nor stretches the quiet
    // time.
    const auto now = clock.steadyNow();
    const auto told = beforeStartTold.find(id);
    if (told != beforeStartTold.end() && now - told->second < supervision::NoticePacing::QuietTime)
        return;
    // Noted only for a failure that is shown: a dropped one does not prolong the quiet time, and
    // it is not told later.
    beforeStartTold[id] = now;
    desktop.show(QStringLiteral("Server \"%1\": its before-start command failed").arg(id), what);
}

void ServerNotices::tellDue()
{
    pacing.tellDue();
}

}  // namespace wardix::window
