#include "supervision/health_watch.h"

#include "catalogue/server_settings.h"
#include "platform/clock.h"
#include "supervision/due_timer.h"
#include "supervision/health_probe.h"
#include "supervision/local_time.h"
#include "supervision/server_model.h"
#include "supervision/supervisor.h"

#include <set>

namespace wardix::supervision {

namespace {

constexpr auto NotAnswering = "not answering since ";

}  // namespace

// One run of one server, with the probe stored for it when the run was first seen.
struct HealthWatch::Watch {
    int pid = -1;
    std::chrono::system_clock::time_point upSince{};
    std::optional<Probe> probe;
    ProbeTimes times;
    SteadyTime next{};  // the next probe, when there is a probe
    int failures = 0;
    std::unique_ptr<ProbeAttempt> inFlight;
};

HealthWatch::HealthWatch(ServerModel &servers, Supervisor &supervisor, const catalogue::ServerSettings &settings,
                         const platform::Clock &clock, QObject *parent)
    : QObject(parent), servers(servers), supervisor(supervisor), settings(settings), clock(clock)
{
    dueTimer.setSingleShot(true);
    connect(&dueTimer, &QTimer::timeout, this, &HealthWatch::check);
    connect(&supervisor, &Supervisor::serversChanged, this, &HealthWatch::check);
    // The servers adopted at start-up, once the event loop runs.
    QTimer::singleShot(0, this, &HealthWatch::check);
}

HealthWatch::~HealthWatch() = default;

std::unique_ptr<HealthWatch::Watch> HealthWatch::watchFor(int slot, SteadyTime now) const
{
    const ServerState &server = servers.server(slot);
    auto watch = std::make_unique<Watch>();
    watch->pid = server.process.pid;
    watch->upSince = server.upSince;
    watch->probe = storedProbe(settings, server.id);
    watch->times = storedProbeTimes(settings, server.id);
    // The grace counts from the start: a server found running long since is probed at once.
    watch->next = std::max(now, server.steadyUpSince + std::chrono::seconds(watch->times.graceSeconds));
    return watch;
}

void HealthWatch::check()
{
    const SteadyTime now = clock.steadyNow();
    std::set<QString> running;
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        const ServerState &server = servers.server(slot);
        if (server.state != RunState::Running)
            continue;
        running.insert(server.id);
        std::unique_ptr<Watch> &watch = watches[server.id];
        if (!watch || watch->pid != server.process.pid || watch->upSince != server.upSince)
            watch = watchFor(slot, now);
        if (!watch->probe || watch->inFlight || now < watch->next)
            continue;
        watch->next = now + std::chrono::seconds(watch->times.everySeconds);
        watch->inFlight = std::make_unique<ProbeAttempt>(*watch->probe, std::chrono::seconds(watch->times.timeoutSeconds));
        const QString id = server.id;
        connect(watch->inFlight.get(), &ProbeAttempt::finished, this,
                [this, id](const ProbeResult &result) { probed(id, result); });
        // Started from the event loop: an answer is never taken while this loop runs.
        QMetaObject::invokeMethod(watch->inFlight.get(), &ProbeAttempt::start, Qt::QueuedConnection);
    }
    // A server that no longer runs takes its probe with it.
    std::erase_if(watches, [&](const auto &entry) { return !running.contains(entry.first); });
    armTimer();
}

void HealthWatch::reload(const QString &id)
{
    watches.erase(id);
    check();
}

void HealthWatch::armTimer()
{
    std::optional<SteadyTime> earliest;
    for (const auto &[id, watch] : watches) {
        if (watch->probe && !watch->inFlight && (!earliest || watch->next < *earliest))
            earliest = watch->next;
    }
    armFor(dueTimer, clock, earliest);
}

void HealthWatch::probed(const QString &id, const ProbeResult &result)
{
    const auto found = watches.find(id);
    if (found == watches.end())
        return;
    Watch &watch = *found->second;
    // The attempt sent this from one of its sockets' slots: it goes once that is over.
    watch.inFlight.release()->deleteLater();
    armTimer();
    const int slot = servers.slotOf(id);
    if (slot == 0 || servers.server(slot).state != RunState::Running || servers.server(slot).process.pid != watch.pid)
        return;
    servers.markProbed(slot, result, clock.now());
    if (result.answered) {
        if (watch.failures > 0 && servers.server(slot).comment.startsWith(QLatin1String(NotAnswering)))
            servers.setComment(slot, QString());
        watch.failures = 0;
        return;
    }
    if (++watch.failures == 1)
        servers.setComment(slot, QLatin1String(NotAnswering) + localClockTime(clock.now()));
    if (watch.failures >= watch.times.failures) {
        watches.erase(found);
        supervisor.restartHung(slot);
    }
}

}  // namespace wardix::supervision
