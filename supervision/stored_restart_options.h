#pragma once

#include "catalogue/server_settings.h"
#include "supervision/monitor_options.h"

namespace wardix::supervision {

// Each server's own restart options, as stored with its settings: what every
// keeper goes by, with its window or without.
class StoredRestartOptions : public MonitorOptions {
public:
    QString delayText(const QString &id) const override { return settings.delay(id); }
    bool dismissCrashDialog(const QString &id) const override { return !settings.isWindows9x(id); }
    catalogue::RestartOn restartOn(const QString &id) const override { return catalogue::storedRestartOn(settings, id); }
    std::vector<std::optional<int>> memoryLimitsMb(const QStringList &ids) const override
    {
        return catalogue::storedMemoryLimitsMb(settings, ids);
    }
    catalogue::BeforeStartSetting beforeStart(const QString &id) const override
    {
        return catalogue::storedBeforeStart(settings, id);
    }

private:
    catalogue::ServerSettings settings;
};

}  // namespace wardix::supervision
