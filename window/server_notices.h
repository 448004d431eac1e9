#pragma once

#include "supervision/notice_pacing.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <map>

namespace wardix::platform {
class Clock;
}

namespace wardix::window {

class DesktopNotices;

// Tells the desktop when a server ends that nobody stopped, and when it
// enters a crash loop, at the pace of supervision::NoticePacing.
class ServerNotices : public QObject {
    Q_OBJECT
public:
    struct Notice {
        QString summary;
        QString body;
    };
    // What a notice says of ends ends (1 or more) of server id, the last of
    // them as its Comments cell says it; since: when the first of them came.
    static Notice noticeOf(const QString &id, int ends, bool crashLoop, const QString &comment,
                           std::chrono::system_clock::time_point since);

    ServerNotices(DesktopNotices &desktop, const platform::Clock &clock, QObject *parent = nullptr);

    void noteEnd(const QString &id, const QString &comment, bool crashLoopBegan);
    // Its before-start command failed: told at most once per server per quiet
    // time, as each one is said in its Comments cell.
    void noteBeforeStartFailure(const QString &id, const QString &what);
    // Tells what waited for its server's quiet time to end; the timer calls it.
    void tellDue();

private:
    DesktopNotices &desktop;
    const platform::Clock &clock;
    supervision::NoticePacing pacing;
    std::map<QString, std::chrono::steady_clock::time_point> beforeStartTold;
};

}  // namespace wardix::window
