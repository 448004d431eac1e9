#pragma once

#include "platform/result.h"
#include "supervision/launcher.h"

#include <QString>

namespace wardix::platform {
class Clock;
class WindowAutomation;
}  // namespace wardix::platform

namespace wardix::supervision {

class MonitorOptions;
class RestartLog;

// The restart of one server whose process has ended: close a crash-report
// window if asked to, log the restart, start the server again.
class RestartScheduler {
public:
    static constexpr auto CrashDialogTitle = "Dr. Watson";

    RestartScheduler(const MonitorOptions &options, const Launcher &launcher, const RestartLog &log,
                     platform::WindowAutomation &automation, const platform::Clock &clock)
        : options(options), launcher(launcher), log(log), automation(automation), clock(clock)
    {
    }

    // The new process, or why the restart could not be logged or performed.
    Result<Launched> restart(const QString &id) const;

private:
    const MonitorOptions &options;
    const Launcher &launcher;
    const RestartLog &log;
    platform::WindowAutomation &automation;
    const platform::Clock &clock;
};

}  // namespace wardix::supervision
