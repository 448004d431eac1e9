#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace wardix::catalogue {
struct WarnSetting;
}

namespace wardix::supervision {

class ConsoleLines;
class ServerModel;

// The warnings before one restart or stop at a moment of the wall clock, each
// due its minutes before that moment and given once. Those due before the
// countdown began (a keeper started, or a schedule set, after their time) are
// passed over, and so is one more than a minute late (the machine slept): it
// would tell the players too long a time.
class Countdown {
public:
    using WallTime = std::chrono::system_clock::time_point;

    Countdown(WallTime moment, WallTime begun) : at(moment), givenUntil(begun - WallTime::duration(1)) {}

    WallTime moment() const { return at; }
    // The minutes ahead of the warning to give at now, or nothing; the
    // warnings due by now are all done with.
    std::optional<int> take(const catalogue::WarnSetting &warn, WallTime now);
    // When the next warning is due, or nothing when none is left.
    std::optional<WallTime> next(const catalogue::WarnSetting &warn) const;

private:
    WallTime at;
    WallTime givenUntil;
};

// Sends id's warning for minutes ahead to its console; a line that cannot be
// sent is said in its Comments cell.
void sendWarning(ConsoleLines &lines, ServerModel &servers, const QString &id, const catalogue::WarnSetting &warn,
                 int minutes);

}  // namespace wardix::supervision
