#pragma once

#include "supervision/console_lines.h"

#include <QObject>

namespace wardix::catalogue {
class ServerSettings;
}

namespace wardix::supervision {

class ConsolePipes;
class ServerModel;

// The consoles of the servers, each as its console setting says: its standard
// input, as it was started with it, or its RCON. A line goes out at once or
// not at all: nothing is queued, and a server that does not read holds up
// nothing.
class ServerConsoles : public QObject, public ConsoleLines {
    Q_OBJECT
public:
    ServerConsoles(const ServerModel &servers, const catalogue::ServerSettings &settings, const ConsolePipes &pipes,
                   QObject *parent = nullptr);

    void send(const QString &id, const QString &line, Reply reply) override;

private:
    Result<QString> sendToInput(const QString &id, int pid, const QString &line) const;

    const ServerModel &servers;
    const catalogue::ServerSettings &settings;
    const ConsolePipes &pipes;
};

}  // namespace wardix::supervision
