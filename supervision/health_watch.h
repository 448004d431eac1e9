#pragma once

#include "platform/process_services.h"
#include "supervision/probe_result.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>

namespace wardix::catalogue {
class ServerSettings;
}
namespace wardix::platform {
class Clock;
}

namespace wardix::supervision {

class ProbeAttempt;
class ServerModel;
class Supervisor;

// Probes each running server that has a probe: the first after its start-up
// grace, then one every interval, never two at once; the given failures in a
// row make it not answering, and the supervisor restarts it.
class HealthWatch : public QObject {
    Q_OBJECT
public:
    HealthWatch(ServerModel &servers, Supervisor &supervisor, const catalogue::ServerSettings &settings,
                const platform::Clock &clock, QObject *parent = nullptr);
    ~HealthWatch() override;

    // Starts the probes that are due; the timer calls it.
    void check();

    static constexpr int TickMs = 250;

private:
    using SteadyTime = std::chrono::steady_clock::time_point;
    struct Watch;

    void probed(const QString &id, const ProbeResult &result);

    ServerModel &servers;
    Supervisor &supervisor;
    const catalogue::ServerSettings &settings;
    const platform::Clock &clock;
    std::map<QString, std::unique_ptr<Watch>> watches;
    QTimer ticker;
};

}  // namespace wardix::supervision
