#pragma once

#include <QString>

namespace wardix::supervision {

// The window-wide values on the Monitor tab that supervision reads when it
// acts, whichever server it handles.
class MonitorOptions {
public:
    virtual ~MonitorOptions() = default;

    virtual QString delayText() const = 0;
    // "Windows NT" is selected: close a crash-report window before a restart.
    virtual bool dismissCrashDialog() const = 0;
};

}  // namespace wardix::supervision
