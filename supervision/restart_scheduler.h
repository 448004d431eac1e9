#pragma once

#include <QString>

class QTimer;

namespace wardix::catalogue {
class ServerTable;
}
namespace wardix::platform {
class Clock;
class WindowAutomation;
}  // namespace wardix::platform

namespace wardix::supervision {

class Launcher;
class MonitorOptions;
class RestartLog;
class ServerRows;

// One restart pass: relaunches, in slot order, every server whose process the
// liveness poll found ended.
class RestartScheduler {
public:
    static constexpr auto CrashDialogTitle = "Dr. Watson";

    RestartScheduler(catalogue::ServerTable &table, ServerRows &rows, const MonitorOptions &options,
                     const Launcher &launcher, const RestartLog &log, platform::WindowAutomation &automation,
                     const platform::Clock &clock, QTimer &restartTimer)
        : table(table), rows(rows), options(options), launcher(launcher), log(log), automation(automation),
          clock(clock), restartTimer(restartTimer)
    {
    }

    // False when a restart could not be logged or performed; failure() then
    // says why, and the caller must end the program.
    bool runPass();
    const QString &failure() const { return lastFailure; }

private:
    bool restart(int slot);

    catalogue::ServerTable &table;
    ServerRows &rows;
    const MonitorOptions &options;
    const Launcher &launcher;
    const RestartLog &log;
    platform::WindowAutomation &automation;
    const platform::Clock &clock;
    QTimer &restartTimer;
    bool passRunning = false;
    QString lastFailure;
};

}  // namespace wardix::supervision
