#pragma once

#include "platform/result.h"
#include "supervision/launcher.h"
#include "supervision/run_state.h"

#include <QString>

namespace wardix::platform {
class Clock;
class WindowAutomation;
}  // namespace wardix::platform

namespace wardix::supervision {

class MonitorOptions;
class RestartLog;

// One restart: the server's own outcome (its new process, or why it could not
// be started) and whether restart.log took the line that tells it.
struct RestartAttempt {
    Result<Launched> started;
    Result<> logged;
};

// The restart of one server whose process has ended: close a crash-report
// window if asked to, start the server again, log the restart (or that it
// failed).
class RestartScheduler {
public:
    static constexpr auto CrashDialogTitle = "Dr. Watson";

    RestartScheduler(const MonitorOptions &options, const Launcher &launcher, const RestartLog &log,
                     platform::WindowAutomation &automation, const platform::Clock &clock)
        : options(options), launcher(launcher), log(log), automation(automation), clock(clock)
    {
    }

    // after: the server's stop it follows (RestartAsCrash, RestartOverMemory,
    // whose line is of its own kind), or StayStopped after an end of its own.
    RestartAttempt restart(const QString &id, AfterStop after = AfterStop::StayStopped) const;

private:
    const MonitorOptions &options;
    const Launcher &launcher;
    const RestartLog &log;
    platform::WindowAutomation &automation;
    const platform::Clock &clock;
};

}  // namespace wardix::supervision
