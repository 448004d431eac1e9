#pragma once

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

class ServerModel;
class Supervisor;

// Probes each running server that has a probe: the first after its start-up
// grace, then one every interval, never two at once; the given failures in a
// row make it not answering, and the supervisor restarts it. It wakes only
// when a probe is due or the servers change: without probes, never.
class HealthWatch : public QObject {
    Q_OBJECT
public:
    HealthWatch(ServerModel &servers, Supervisor &supervisor, const catalogue::ServerSettings &settings,
                const platform::Clock &clock, QObject *parent = nullptr);
    ~HealthWatch() override;

    // Starts the probes that are due; the servers' changes and the timer call it.
    void check();
    // The stored probe of id changed: its running server is probed by it from now on.
    void reload(const QString &id);

private:
    using SteadyTime = std::chrono::steady_clock::time_point;
    struct Watch;

    std::unique_ptr<Watch> watchFor(int slot, SteadyTime now) const;
    void probed(const QString &id, const ProbeResult &result);
    void armTimer();

    ServerModel &servers;
    Supervisor &supervisor;
    const catalogue::ServerSettings &settings;
    const platform::Clock &clock;
    std::map<QString, std::unique_ptr<Watch>> watches;
    QTimer dueTimer;
};

}  // namespace wardix::supervision
