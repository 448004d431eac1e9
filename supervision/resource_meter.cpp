/*
 * Samples the running servers poll by poll and turns the difference between two samples of a run
 * into a CPU percentage. measure first renews the runs whose process changed, then picks those
 * due, asks for their use in one call, and hands the figures to the model and the servers over
 * their limit to the caller. The earlier sample and the counters live in runs between calls, so
 * measure has to be called once a poll for its counts to hold.
 */
#include "supervision/resource_meter.h"

#include "platform/clock.h"
#include "supervision/launcher.h"
#include "supervision/monitor_options.h"
#include "supervision/server_model.h"

#include <algorithm>

namespace wardix::supervision {

ResourceMeter::Run ResourceMeter::runOf(int slot, std::optional<int> limitMb) const
{
    const ServerState &server = servers.server(slot);
    Run run;
    run.id = server.id;
    run.pid = server.process.pid;
    run.upSince = server.upSince;
    run.marker = launcher.markerFor(server.id).toStdString();
    // Widened before multiplying: 4096 MB is 4294967296 bytes, more than 32 bits hold.
    if (limitMb)
        run.limitBytes = std::uint64_t(*limitMb) * 1024 * 1024;
    return run;
}

void ResourceMeter::reload(const QString &id)
{
    for (Run &run : runs) {
        // An empty Run no longer matches the server, so the next measure takes it for a new run
        // and reads its limit. The earlier sample goes too, so that measurement has no CPU
        // percentage.
        if (run.id == id)
            run = Run{};
    }
}

std::vector<ResourceMeter::OverLimit> ResourceMeter::measure()
{
    if (pollsPerMeasurement <= 0)
        return {};
    // Read once a run, not at every poll: a server's place in the list, its
    // process and start, say whether this is the run measured before.
    runs.resize(std::size_t(servers.serverCount()));
    std::vector<int> fresh;
    QStringList freshIds;
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        const ServerState &server = servers.server(slot);
        const Run &run = runs[std::size_t(slot - 1)];
        // The start is compared as well because the system can give a later process the same
        // number; the ID catches a slot that now holds another server.
        if (server.state == RunState::Running &&
            (run.pid != server.process.pid || run.upSince != server.upSince || run.id != server.id)) {
            fresh.push_back(slot);
            freshIds << server.id;
        }
    }
    // New runs' limits from one look at the stored settings.
    const std::vector<std::optional<int>> limits =
        freshIds.isEmpty() ? std::vector<std::optional<int>>() : options.memoryLimitsMb(freshIds);
    for (std::size_t i = 0; i < fresh.size() && i < limits.size(); ++i)
        runs[std::size_t(fresh[i] - 1)] = runOf(fresh[i], limits[i]);
    std::vector<int> slots;
    std::vector<platform::ServerProcesses> asked;
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        const ServerState &server = servers.server(slot);
        Run &run = runs[std::size_t(slot - 1)];
        if (server.state != RunState::Running) {
            run = Run{};
            continue;
        }
        // The count goes up only when the first two conditions fail. With pollsPerMeasurement at
        // 3, a run without a limit measured at poll 1 is passed over at polls 2 and 3 and measured
        // again at poll 4.
        const bool due = !run.last || run.limitBytes || ++run.pollsUnmeasured >= pollsPerMeasurement;
        if (!due)
            continue;
        run.pollsUnmeasured = 0;
        slots.push_back(slot);
        asked.push_back({run.pid, run.marker});
    }

    if (slots.empty())
        return {};
    const std::vector<std::optional<platform::ResourceUse>> used = processes.resourceUse(asked);
    const SteadyTime now = clock.steadyNow();
    std::vector<std::pair<int, ServerUse>> shown;
    std::vector<OverLimit> over;
    for (std::size_t i = 0; i < slots.size() && i < used.size(); ++i) {
        // The old sample stays: a run that has none is tried again at the next poll, and for
        // another the next percentage covers the longer span.
        if (!used[i])
            continue;
        const ServerState &server = servers.server(slots[i]);
        Run &run = runs[std::size_t(slots[i] - 1)];
        ServerUse use;
        use.memoryBytes = used[i]->residentBytes;
        use.peakMemoryBytes = std::max(use.memoryBytes, server.use ? server.use->peakMemoryBytes : 0);
        if (run.last && now > run.lastAt) {
            // A process that ended uncollected takes its time with it: never below nothing.
            const auto spent = std::max(used[i]->cpuTime - run.last->cpuTime, std::chrono::nanoseconds(0));
            // One core kept fully busy is 100, so 3 s of CPU time within 2 s gives 150.
            use.cpuPercent = 100.0 * std::chrono::duration<double>(spent).count() /
                             std::chrono::duration<double>(now - run.lastAt).count();
        }
        run.last = used[i];
        run.lastAt = now;
        run.pollsOver = run.limitBytes && use.memoryBytes > *run.limitBytes ? run.pollsOver + 1 : 0;
        // The count is not reset here, so a server that stays above its limit is returned again at
        // each further poll; one measurement at or below the limit starts it over.
        if (run.pollsOver >= 2)
            over.push_back({slots[i], use.memoryBytes, *run.limitBytes});
        shown.emplace_back(slots[i], use);
    }
    servers.showUse(shown);
    return over;
}

}  // namespace wardix::supervision
