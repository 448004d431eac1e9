#pragma once

#include "platform/process_services.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <map>

namespace wardix::catalogue {
class ServerSettings;
}

namespace wardix::supervision {

class ConsoleLines;
class ServerModel;

// Asks a stopping server to end its own way, as its stop setting says: by its
// stop signal, or by lines on its console, each sent once the one before has
// gone. A line that cannot be sent (no console, refused, an RCON that does not
// answer) is followed at once by the signal TERM, and the server's Comments
// cell says why. Either way its end is forced after its stop grace.
class StopRequests : public QObject {
    Q_OBJECT
public:
    // msPerGraceSecond: 1000, or less where tests shorten the grace.
    StopRequests(ServerModel &servers, const catalogue::ServerSettings &settings, platform::ProcessServices &processes,
                 ConsoleLines &lines, int msPerGraceSecond, QObject *parent = nullptr);

    // Asks slot's stopping server to end.
    void request(int slot);
    // How long id's server is given to end before it is forced.
    std::chrono::milliseconds grace(const QString &id) const;
    // Why id's last stop went on to TERM ("stop line not sent, ..."), or empty.
    QString fallBackOf(const QString &id) const;

Q_SIGNALS:
    // A stop line of id's could not be sent, for why, so TERM was.
    void fellBack(const QString &id, const QString &why);

private:
    struct Attempt {
        int pid = 0;
        quint64 number = 0;
        QString fallBack;
    };

    void sendLine(const QString &id, const QStringList &lines, qsizetype index, quint64 number);
    // The attempt number still stopping id's process; false once it ended or another stop followed.
    bool isCurrent(const QString &id, quint64 number) const;
    void fallBack(const QString &id, const QString &why);

    ServerModel &servers;
    const catalogue::ServerSettings &settings;
    platform::ProcessServices &processes;
    ConsoleLines &lines;
    int msPerGraceSecond;
    quint64 attempts = 0;
    std::map<QString, Attempt> current;
};

}  // namespace wardix::supervision
