#include "supervision/liveness_monitor.h"

#include "platform/clock.h"
#include "platform/process_services.h"
#include "supervision/server_model.h"

#include <QDateTime>

#include <algorithm>

namespace wardix::supervision {

namespace {

// Milliseconds since the epoch on the local wall clock, so that a minute
// boundary is one the operator's clock shows.
qint64 localMs(LivenessMonitor::TimePoint t)
{
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return ms + qint64(QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc()) * 1000;
}

qint64 minuteOf(qint64 ms)
{
    constexpr qint64 MsPerMinute = 60000;
    return ms >= 0 ? ms / MsPerMinute : -((-ms + MsPerMinute - 1) / MsPerMinute);
}

}  // namespace

int LivenessMonitor::delaySeconds(const QString &text)
{
    bool ok = false;
    const int seconds = text.trimmed().toInt(&ok, 10);
    return ok && seconds >= 1 && seconds <= MaxDelaySeconds ? seconds : DefaultDelaySeconds;
}

qint64 LivenessMonitor::upMinutes(const ServerState &server, SteadyTime now)
{
    auto known = std::find_if(startTimes.begin(), startTimes.end(),
                              [&](const StartTime &s) { return s.start == server.upSince; });
    if (known == startTimes.end()) {
        // Bounded: at most one start per server is current.
        if (startTimes.size() >= std::size_t(2 * ServerModel::MaxServers))
            startTimes.clear();
        startTimes.push_back({server.upSince, localMs(server.upSince)});
        known = startTimes.end() - 1;
    }
    // Counted on the steady clock from the start's local time: a wall clock
    // set back or forward since changes nothing.
    const auto up = std::max(now - server.steadyUpSince, std::chrono::steady_clock::duration::zero());
    const qint64 upMs = std::chrono::duration_cast<std::chrono::milliseconds>(up).count();
    return minuteOf(known->localMs + upMs) - minuteOf(known->localMs);
}

std::vector<LivenessMonitor::Ended> LivenessMonitor::poll()
{
    std::vector<Ended> ended;
    const SteadyTime now = clock.steadyNow();
    for (int slot = 1; slot <= model.serverCount(); ++slot) {
        const ServerState &server = model.server(slot);
        if (server.state != RunState::Running)
            continue;
        model.showUpTime(slot, upMinutes(server, now));
        const platform::ProcessState process = processes.query(server.process.pid);
        if (process.status == platform::ProcessStatus::Ended)
            ended.push_back({slot, process.exit});
    }
    return ended;
}

}  // namespace wardix::supervision
