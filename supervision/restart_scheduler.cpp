#include "supervision/restart_scheduler.h"

#include "catalogue/result_text.h"
#include "platform/clock.h"
#include "platform/window_automation.h"
#include "supervision/local_time.h"
#include "supervision/restart_log.h"
#include "supervision/monitor_options.h"

namespace wardix::supervision {

Result<Launched> RestartScheduler::restart(const QString &id) const
{
    if (options.dismissCrashDialog(id))
        automation.dismissWithEscape(CrashDialogTitle);  // no such window is the usual case

    const Result<> logged = log.append(id, localDateTime(clock.now()));
    if (!logged.ok())
        return logged.failure();
    const Result<Launched> started = launcher.launch(id);
    if (!started.ok())
        return failureWith(QStringLiteral("Server \"%1\" could not be restarted: %2").arg(id, messageText(started)));
    return started;
}

}  // namespace wardix::supervision
