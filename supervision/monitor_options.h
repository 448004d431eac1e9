#pragma once

#include <QString>

namespace wardix::supervision {

// The restart options supervision reads when it acts on the server id: each
// server's own, as stored with its settings (StoredRestartOptions).
class MonitorOptions {
public:
    virtual ~MonitorOptions() = default;

    virtual QString delayText(const QString &id) const = 0;
    // "Windows NT": close a crash-report window before a restart.
    virtual bool dismissCrashDialog(const QString &id) const = 0;
};

}  // namespace wardix::supervision
