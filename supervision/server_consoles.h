#pragma once

#include "supervision/console_lines.h"

#include <QObject>

#include <chrono>

namespace wardix::catalogue {
struct ConsoleSetting;
class ServerSettings;
}  // namespace wardix::catalogue

namespace wardix::supervision {

class ConsolePipes;
class RconPasswords;
class ServerModel;

// The consoles of the servers, each as its console setting says: its standard
// input, as it was started with it, or its RCON as set now. A line goes out at once or
// not at all: nothing is queued, and a server that does not read holds up
// nothing.
class ServerConsoles : public QObject, public ConsoleLines {
    Q_OBJECT
public:
    // How long an RCON may take to answer a line, its connection and authentication included.
    static constexpr std::chrono::seconds RconTimeLimit{5};

    ServerConsoles(const ServerModel &servers, const catalogue::ServerSettings &settings, const ConsolePipes &pipes,
                   const RconPasswords &passwords, QObject *parent = nullptr);

    void send(const QString &id, const QString &line, Reply reply) override;

private:
    Result<QString> sendToInput(const QString &id, int pid, const QString &line) const;
    void sendToRcon(const QString &id, const catalogue::ConsoleSetting &console, const QString &line,
                    const Reply &reply);

    const ServerModel &servers;
    const catalogue::ServerSettings &settings;
    const ConsolePipes &pipes;
    const RconPasswords &passwords;
};

}  // namespace wardix::supervision
