#pragma once

#include "supervision/run_state.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <map>

namespace wardix::platform {
class Clock;
}

namespace wardix::supervision {

// What is told of one server at once: its ends since it was last told of.
struct PacedNotice {
    QString id;
    int ends = 0;            // 1 or more
    bool crashLoop = false;  // one of them put it in a crash loop
    DownCause cause = DownCause::Ended;  // of the last of them
    QString comment;         // the last of them, as its Comments cell said it
    std::chrono::system_clock::time_point since;  // when the first of them came
};

// Paces what is told of servers that went down with nobody asking: an end at
// most once per server per quiet time, what comes within it counted and told
// in one notice when it is over; a crash loop at once, with the ends that waited.
class NoticePacing : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::minutes QuietTime{10};

    explicit NoticePacing(const platform::Clock &clock, QObject *parent = nullptr);

    void noteEnd(const QString &id, const QString &comment, bool crashLoopBegan, DownCause cause = DownCause::Ended);
    // Tells what waited for its server's quiet time to end; the timer calls it.
    void tellDue();

Q_SIGNALS:
    void due(const wardix::supervision::PacedNotice &notice);

private:
    using SteadyTime = std::chrono::steady_clock::time_point;

    // One server's ends since its last notice.
    struct Untold {
        SteadyTime lastTold{};
        PacedNotice notice;
    };

    void tell(Untold &untold);
    void armTimer();

    const platform::Clock &clock;
    std::map<QString, Untold> servers;
    QTimer teller;
};

}  // namespace wardix::supervision
