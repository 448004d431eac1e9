#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <map>

namespace wardix::platform {
class Clock;
}

namespace wardix::window {

class DesktopNotices;

// Tells the desktop when a server ends that nobody stopped, and when it
// enters a crash loop: an end at most once per server per quiet time, what
// comes within it counted and told in one notice when it is over; a crash
// loop at once, with the ends that waited.
class ServerNotices : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::minutes QuietTime{10};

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
    using SteadyTime = std::chrono::steady_clock::time_point;

    // One server's ends since its last notice.
    struct Untold {
        SteadyTime lastTold{};
        int ends = 0;
        bool crashLoop = false;
        QString comment;
        std::chrono::system_clock::time_point since{};
    };

    void tell(const QString &id, Untold &untold);
    void armTimer();

    DesktopNotices &desktop;
    const platform::Clock &clock;
    std::map<QString, Untold> servers;
    std::map<QString, SteadyTime> beforeStartTold;
    QTimer teller;
};

}  // namespace wardix::window
