#pragma once

#include "platform/process_services.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wardix::platform {
class Clock;
}

namespace wardix::supervision {

class Launcher;
class MonitorOptions;
class ServerModel;

// Measures what every running server uses (all of its processes together):
// the CPU time since it was measured before and the resident memory, shown
// in the model; and finds the servers above their memory limit at this poll
// and the one before. Reading /proc costs more than the rest of a poll, so a
// run is measured at its first poll, then every pollsPerMeasurement polls;
// one with a memory limit at every poll.
class ResourceMeter {
public:
    ResourceMeter(ServerModel &servers, platform::ProcessServices &processes, const Launcher &launcher,
                  const MonitorOptions &options, const platform::Clock &clock, int pollsPerMeasurement)
        : servers(servers), processes(processes), launcher(launcher), options(options), clock(clock),
          pollsPerMeasurement(pollsPerMeasurement)
    {
    }

    struct OverLimit {
        int slot;
        std::uint64_t memoryBytes;
        std::uint64_t limitBytes;
    };
    // At each poll.
    std::vector<OverLimit> measure();
    // id's memory limit is read again at the next poll.
    void reload(const QString &id);

private:
    using SteadyTime = std::chrono::steady_clock::time_point;

    // One run of one server, with what was read for it when it was first measured.
    struct Run {
        QString id;
        int pid = -1;
        std::chrono::system_clock::time_point upSince{};
        std::string marker;
        std::optional<std::uint64_t> limitBytes;
        std::optional<platform::ResourceUse> last;  // at the poll before
        SteadyTime lastAt{};
        int pollsOver = 0;  // in a row
        int pollsUnmeasured = 0;  // since it was measured last
    };

    Run runOf(int slot, std::optional<int> limitMb) const;

    ServerModel &servers;
    platform::ProcessServices &processes;
    const Launcher &launcher;
    const MonitorOptions &options;
    const platform::Clock &clock;
    const int pollsPerMeasurement;
    std::vector<Run> runs;  // by slot
};

}  // namespace wardix::supervision
