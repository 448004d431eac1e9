#include "supervision/restart_scheduler.h"

#include "catalogue/result_text.h"
#include "platform/clock.h"
#include "platform/window_automation.h"
#include "supervision/local_time.h"
#include "supervision/restart_log.h"
#include "supervision/monitor_options.h"

namespace wardix::supervision {

RestartAttempt RestartScheduler::restart(const QString &id, AfterStop after) const
{
    if (options.dismissCrashDialog(id))
        automation.dismissWithEscape(CrashDialogTitle);  // no such window is the usual case

    const QDateTime when = localDateTime(clock.now());
    // Started first, so the log tells what happened, not what was meant to.
    Result<Launched> started = launcher.launch(id);
    Result<> logged = !started.ok()                             ? log.appendFailed(id, when)
                      : after == AfterStop::RestartOverMemory ? log.appendOverMemory(id, when)
                                                              : log.append(id, when);
    return {std::move(started), std::move(logged)};
}

}  // namespace wardix::supervision
