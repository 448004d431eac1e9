#pragma once

#include "catalogue/server_options.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace wardix::supervision {

// The restart options supervision reads when it acts on the server id: each
// server's own, as stored with its settings (StoredRestartOptions).
class MonitorOptions {
public:
    virtual ~MonitorOptions() = default;

    virtual QString delayText(const QString &id) const = 0;
    // "Windows NT": close a crash-report window before a restart.
    virtual bool dismissCrashDialog(const QString &id) const = 0;
    // Whether an exit with status 0 is restarted too.
    virtual catalogue::RestartOn restartOn(const QString &id) const = 0;
    // For each of ids, the resident memory in MB above which it is restarted;
    // none: no limit. Asked for many at once: the store is read once.
    virtual std::vector<std::optional<int>> memoryLimitsMb(const QStringList &ids) const = 0;
    // The command run to its end before each of its starts; none when its command line is empty.
    virtual catalogue::BeforeStartSetting beforeStart(const QString &id) const = 0;
};

}  // namespace wardix::supervision
