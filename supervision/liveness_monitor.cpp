#include "supervision/liveness_monitor.h"

#include "platform/clock.h"
#include "platform/process_services.h"
#include "supervision/server_model.h"

#include <QDateTime>

#include <algorithm>

namespace wardix::supervision {

namespace {

// Minutes since the epoch on the local wall clock, so that a minute boundary
// is one the operator's clock shows.
qint64 localMinute(LivenessMonitor::TimePoint t)
{
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const qint64 localMs = ms + qint64(QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc()) * 1000;
    constexpr qint64 MsPerMinute = 60000;
    return localMs >= 0 ? localMs / MsPerMinute : -((-localMs + MsPerMinute - 1) / MsPerMinute);
}

}  // namespace

int LivenessMonitor::delaySeconds(const QString &text)
{
    bool ok = false;
    const int seconds = text.trimmed().toInt(&ok, 10);
    return ok && seconds >= 1 && seconds <= MaxDelaySeconds ? seconds : DefaultDelaySeconds;
}

qint64 LivenessMonitor::startMinute(TimePoint start)
{
    const auto known = std::find_if(startMinutes.begin(), startMinutes.end(),
                                    [start](const StartMinute &m) { return m.start == start; });
    if (known != startMinutes.end())
        return known->minute;
    // Bounded: at most one start per server is current.
    if (startMinutes.size() >= std::size_t(2 * ServerModel::MaxServers))
        startMinutes.clear();
    startMinutes.push_back({start, localMinute(start)});
    return startMinutes.back().minute;
}

std::vector<LivenessMonitor::Ended> LivenessMonitor::poll()
{
    std::vector<Ended> ended;
    const qint64 nowMinute = localMinute(clock.now());
    for (int slot = 1; slot <= model.serverCount(); ++slot) {
        const ServerState &server = model.server(slot);
        if (server.state != RunState::Running)
            continue;
        model.showUpTime(slot, nowMinute - startMinute(server.upSince));
        const platform::ProcessState process = processes.query(server.process.pid);
        if (process.status == platform::ProcessStatus::Ended)
            ended.push_back({slot, process.exit});
    }
    return ended;
}

}  // namespace wardix::supervision
