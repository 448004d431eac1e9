#pragma once

#include <QPointer>
#include <QString>

#include <vector>

namespace wardix::supervision {
class ConsoleLines;
class OutputLogs;
class ServerModel;
}  // namespace wardix::supervision

namespace wardix::window {

class ConsoleWindow;

// The open consoles, at most one per server; they close with their owner.
class ConsoleWindows {
public:
    ConsoleWindows(const supervision::ServerModel &servers, supervision::ConsoleLines &consoles,
                   const supervision::OutputLogs &logs);
    ~ConsoleWindows();

    // Shows id's console, the one open already, raised, or a new one.
    ConsoleWindow *open(const QString &id);

private:
    const supervision::ServerModel &servers;
    supervision::ConsoleLines &consoles;
    const supervision::OutputLogs &logs;
    std::vector<QPointer<ConsoleWindow>> windows;  // a closed one is null
};

}  // namespace wardix::window
