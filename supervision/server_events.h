#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>

namespace wardix::platform {
class Clock;
}

namespace wardix::supervision {

// One change of a server, as front ends that follow the keeper see it.
struct ServerEvent {
    enum class Kind : std::uint8_t {
        Added,           // listed
        Removed,         // no longer listed (a running process runs on, unwatched)
        Started,         // by the operator; detail: "process 1234"
        Adopted,         // found running (an earlier run's, or listed again); detail: "process 1234"
        Ended,           // nobody stopped it; detail: how ("exit 3", "signal 9")
        RestartPending,  // detail: the wait ("in 30 s")
        Restarted,       // after an end; detail: "process 1234"
        Stopping,        // detail: what follows ("to start again"), or empty
        Stopped,         // detail: how it ended, or that its pending restart was cancelled
        StartFailed,     // detail: why
        CrashLoop,       // detail: "5 ends in 1 min"
        ProbeFailed,     // detail: why
        ProbeAnswered,   // answered after failing; detail: "in 3 ms"
        PlannedRestart,  // detail: why ("daily at 04:00")
        Preparing,       // its before-start command runs; detail: "before-start command as process 1234"
        BeforeStartFailed,  // detail: how, and what followed ("exit 3; started anyway")
    };

    std::chrono::system_clock::time_point time;
    QString id;
    Kind kind = Kind::Added;
    QString detail;
};

// "restart-pending": the kind's name as the channel writes it.
QString kindName(ServerEvent::Kind kind);

// Where every change of a server is told, stamped with the time it is told:
// the model tells its transitions, other parts of the keeper the changes that
// are no transition of a state. Front ends connect to happened.
class ServerEvents : public QObject {
    Q_OBJECT
public:
    explicit ServerEvents(const platform::Clock &clock, QObject *parent = nullptr);

    void tell(const QString &id, ServerEvent::Kind kind, const QString &detail = QString());
    // "in 30 s": the wait until due on the steady clock, in whole seconds up.
    QString waitUntil(std::chrono::steady_clock::time_point due) const;

Q_SIGNALS:
    void happened(const wardix::supervision::ServerEvent &event);

private:
    const platform::Clock &clock;
};

}  // namespace wardix::supervision
