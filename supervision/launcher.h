#pragma once

#include <QString>

namespace wardix::catalogue {
class ServerSettings;
}
namespace wardix::platform {
class ProcessServices;
}

namespace wardix::supervision {

struct LaunchOutcome {
    int pid = -1;
    QString error;  // why the server could not be started; empty on success

    bool ok() const { return error.isEmpty(); }
};

// The one way a server is started: its program path and command line as
// stored now, run in the program's own directory.
class Launcher {
public:
    Launcher(const catalogue::ServerSettings &settings, platform::ProcessServices &processes)
        : settings(settings), processes(processes)
    {
    }

    LaunchOutcome launch(const QString &id) const;

private:
    const catalogue::ServerSettings &settings;
    platform::ProcessServices &processes;
};

}  // namespace wardix::supervision
