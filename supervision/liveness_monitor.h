#pragma once

#include "platform/process_services.h"

#include <QString>

#include <chrono>
#include <vector>

namespace wardix::platform {
class Clock;
}  // namespace wardix::platform

namespace wardix::supervision {

class ServerModel;
struct ServerState;

// One liveness poll: shows each running server's up time and finds every
// server whose process has ended.
class LivenessMonitor {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using SteadyTime = std::chrono::steady_clock::time_point;
    static constexpr int DefaultDelaySeconds = 30;
    static constexpr int MaxDelaySeconds = 86400;

    struct Ended {
        int slot;
        platform::ExitStatus how;
    };

    LivenessMonitor(ServerModel &model, platform::ProcessServices &processes, const platform::Clock &clock)
        : model(model), processes(processes), clock(clock)
    {
    }

    std::vector<Ended> poll();

    // The Delay text as whole seconds; anything but 1 to 86400 counts as 30.
    static int delaySeconds(const QString &text);

private:
    // The whole minutes on the operator's clock that server has run until now.
    qint64 upMinutes(const ServerState &server, SteadyTime now);

    ServerModel &model;
    platform::ProcessServices &processes;
    const platform::Clock &clock;

    // The starts' local times: every turn of a time into local time makes the
    // C library look at the zone file again, which cost far more than the
    // rest of a poll. Starts repeat across polls, so a small cache of them serves.
    struct StartTime {
        TimePoint start{};
        qint64 localMs = 0;
    };
    std::vector<StartTime> startTimes;
};

}  // namespace wardix::supervision
