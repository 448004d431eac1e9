#pragma once

#include "platform/result.h"

#include <QString>

namespace wardix::catalogue {
class ServerSettings;
}
namespace wardix::platform {
class ProcessServices;
}

namespace wardix::supervision {

class OutputLogs;

struct Launched {
    int pid = -1;
    QString logProblem;  // why the output is discarded ("cannot write logs/x.log: it is a symbolic link"), or empty
};

// The one way a server is started: its program path and command line as
// stored now, run in the program's own directory, its output to its log.
class Launcher {
public:
    Launcher(const catalogue::ServerSettings &settings, platform::ProcessServices &processes, const OutputLogs &logs)
        : settings(settings), processes(processes), logs(logs)
    {
    }

    // The new process, or why the server could not be started. A log that
    // cannot be used does not keep the server from starting: its output is
    // then discarded, and the reason given.
    Result<Launched> launch(const QString &id) const;
    // Why a launch of id failed, without the program path ("program file not found").
    QString failureReason(const QString &id, const Failure &failure) const;

    // What each process of the server carries from its start, so that it is
    // found again after a crash of ours: its log's full path, which no other
    // server of any data folder shares.
    QString markerFor(const QString &id) const;

private:
    const catalogue::ServerSettings &settings;
    platform::ProcessServices &processes;
    const OutputLogs &logs;
};

}  // namespace wardix::supervision
