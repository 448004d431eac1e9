#pragma once

#include "catalogue/server_table.h"

#include <QString>

#include <array>
#include <chrono>

class QTimer;

namespace wardix::platform {
class Clock;
class ProcessServices;
}  // namespace wardix::platform

namespace wardix::supervision {

class MonitorOptions;
class ServerRows;

// One liveness poll: shows each watched server's up time and hands every
// server whose process has ended to the restart timer.
class LivenessMonitor {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    static constexpr int DefaultDelaySeconds = 30;
    static constexpr int MaxDelaySeconds = 86400;

    LivenessMonitor(catalogue::ServerTable &table, ServerRows &rows, const MonitorOptions &options,
                    platform::ProcessServices &processes, const platform::Clock &clock, QTimer &restartTimer,
                    int msPerDelaySecond)
        : table(table), rows(rows), options(options), processes(processes), clock(clock), restartTimer(restartTimer),
          msPerDelaySecond(msPerDelaySecond)
    {
    }

    void poll();

    // The Delay text as whole seconds; anything but 1 to 86400 counts as 30.
    static int delaySeconds(const QString &text);
    // The restart count after one more exit, from the Restarts cell's text.
    static qint16 nextRestartCount(const QString &restartsCell);

private:
    void handleExit(int slot);
    qint64 startMinute(int slot);

    catalogue::ServerTable &table;
    ServerRows &rows;
    const MonitorOptions &options;
    platform::ProcessServices &processes;
    const platform::Clock &clock;
    QTimer &restartTimer;
    int msPerDelaySecond;

    // Each start's local minute, worked out once per start: every turn of a
    // time into local time makes the C library look at the zone file again,
    // which cost far more than the rest of a poll.
    struct StartMinute {
        TimePoint start{};
        qint64 minute = 0;
        bool known = false;
    };
    std::array<StartMinute, catalogue::ServerTable::MaxServers + 1> startMinutes{};
};

}  // namespace wardix::supervision
