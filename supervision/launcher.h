#pragma once

#include "platform/process_services.h"
#include "platform/result.h"

#include <QString>

namespace wardix::catalogue {
class ServerSettings;
}

namespace wardix::supervision {

class ConsolePipes;
class OutputLogs;

struct Launched {
    int pid = -1;
    QString logProblem;  // why the output is discarded ("cannot write logs/x.log: it is a symbolic link"), or empty
    QString consoleProblem;  // why it has no console on its standard input though it is set to, or empty
};

// The one way a server is started: its program path and command line as
// stored now, run in the program's own directory, its output to its log, its
// standard input its console when its console is set to "stdin".
class Launcher {
public:
    Launcher(const catalogue::ServerSettings &settings, platform::ProcessServices &processes, const OutputLogs &logs,
             const ConsolePipes &consoles)
        : settings(settings), processes(processes), logs(logs), consoles(consoles)
    {
    }

    // The new process, or why the server could not be started. A log or a
    // console folder that cannot be used does not keep the server from
    // starting: its output is then discarded, or its input empty, and the
    // reason given.
    Result<Launched> launch(const QString &id) const;
    // Starts id's before-start command, commandLine (program first), as the
    // server would be started: in its folder, with its environment, its
    // output to its log after a line that says so; its standard input empty.
    Result<Launched> launchBeforeStart(const QString &id, const QString &commandLine) const;
    // Why a launch of id failed, without the program path ("program file not found").
    QString failureReason(const QString &id, const Failure &failure) const;

    // What each process of the server carries from its start, so that it is
    // found again after a crash of ours: its log's full path, which no other
    // server of any data folder shares.
    QString markerFor(const QString &id) const;
    // What the processes of its before-start command carry instead: no
    // process of a server's own ever does.
    QString beforeStartMarkerFor(const QString &id) const;

private:
    std::vector<platform::EnvironmentChange> environmentOf(const QString &id) const;

    const catalogue::ServerSettings &settings;
    platform::ProcessServices &processes;
    const OutputLogs &logs;
    const ConsolePipes &consoles;
};

}  // namespace wardix::supervision
