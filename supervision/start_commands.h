#pragma once

#include <QStringList>

namespace wardix::catalogue {
class ServerTable;
}
namespace wardix::platform {
class Clock;
class ProcessServices;
}  // namespace wardix::platform

namespace wardix::supervision {

class Launcher;
class ServerRows;

// The operator's start commands: one row, or every row in order.
class StartCommands {
public:
    StartCommands(catalogue::ServerTable &table, ServerRows &rows, const Launcher &launcher,
                  platform::ProcessServices &processes, const platform::Clock &clock)
        : table(table), rows(rows), launcher(launcher), processes(processes), clock(clock)
    {
    }

    // Starts the server of row (1-based). Returns why it failed, or empty.
    QString launchRow(int row);
    // Starts every row in order, going on past failures; returns them all.
    QStringList startAll();

private:
    catalogue::ServerTable &table;
    ServerRows &rows;
    const Launcher &launcher;
    platform::ProcessServices &processes;
    const platform::Clock &clock;
};

}  // namespace wardix::supervision
