#include "supervision/health_watch.h"

#include "catalogue/server_settings.h"
#include "platform/clock.h"
#include "supervision/health_probe.h"
#include "supervision/local_time.h"
#include "supervision/server_model.h"
#include "supervision/supervisor.h"

#include <set>

namespace wardix::supervision {

namespace {

// How often a running server without a probe is looked at again, for one set meanwhile.
constexpr std::chrono::seconds LookAgain{10};

constexpr auto NotAnswering = "not answering since ";

}  // namespace

// One run of one server.
struct HealthWatch::Watch {
    int pid = -1;
    std::chrono::system_clock::time_point upSince{};
    SteadyTime seen{};  // when this run was first seen: its grace counts from there
    SteadyTime next{};
    bool graceOver = false;
    int failures = 0;
    std::unique_ptr<ProbeAttempt> inFlight;
};

HealthWatch::HealthWatch(ServerModel &servers, Supervisor &supervisor, const catalogue::ServerSettings &settings,
                         const platform::Clock &clock, QObject *parent)
    : QObject(parent), servers(servers), supervisor(supervisor), settings(settings), clock(clock)
{
    ticker.setInterval(TickMs);
    connect(&ticker, &QTimer::timeout, this, &HealthWatch::check);
    ticker.start();
}

HealthWatch::~HealthWatch() = default;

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
        if (!watch || watch->pid != server.process.pid || watch->upSince != server.upSince) {
            watch = std::make_unique<Watch>();
            watch->pid = server.process.pid;
            watch->upSince = server.upSince;
            watch->seen = now;
            watch->next = now;
        }
        if (watch->inFlight || now < watch->next)
            continue;
        const std::optional<ProbeSpec> probe = storedProbe(settings, server.id);
        if (!probe) {
            watch->next = now + LookAgain;
            continue;
        }
        const ProbeTimes times = storedProbeTimes(settings, server.id);
        if (!watch->graceOver) {
            watch->graceOver = now >= watch->seen + std::chrono::seconds(times.graceSeconds);
            if (!watch->graceOver) {
                watch->next = std::min(watch->seen + std::chrono::seconds(times.graceSeconds), now + LookAgain);
                continue;
            }
        }
        watch->next = now + std::chrono::seconds(times.everySeconds);
        watch->inFlight = std::make_unique<ProbeAttempt>(*probe, std::chrono::seconds(times.timeoutSeconds));
        const QString id = server.id;
        connect(watch->inFlight.get(), &ProbeAttempt::finished, this,
                [this, id](const ProbeResult &result) { probed(id, result); });
        watch->inFlight->start();
    }
    // A server that no longer runs takes its probe with it.
    std::erase_if(watches, [&](const auto &entry) { return !running.contains(entry.first); });
}

void HealthWatch::probed(const QString &id, const ProbeResult &result)
{
    const auto found = watches.find(id);
    if (found == watches.end())
        return;
    Watch &watch = *found->second;
    // The attempt sent this from one of its sockets' slots: it goes once that is over.
    watch.inFlight.release()->deleteLater();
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
        servers.setComment(slot, QLatin1String(NotAnswering)
                                     + localDateTime(clock.now()).toString(QStringLiteral("HH:mm")));
    if (watch.failures >= storedProbeTimes(settings, id).failures) {
        watches.erase(found);
        supervisor.restartHung(slot);
    }
}

}  // namespace wardix::supervision
