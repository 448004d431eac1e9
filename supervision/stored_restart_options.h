#pragma once

#include "catalogue/server_settings.h"
#include "supervision/monitor_options.h"

namespace wardix::supervision {

// Each server's own restart options, as stored with its settings: what a
// keeper without a window goes by.
class StoredRestartOptions : public MonitorOptions {
public:
    QString delayText(const QString &id) const override { return settings.delay(id); }
    // As a row click reads it: any value but 1 is "Windows NT".
    bool dismissCrashDialog(const QString &id) const override { return settings.serverType(id).trimmed().toInt() != 1; }

private:
    catalogue::ServerSettings settings;
};

}  // namespace wardix::supervision
