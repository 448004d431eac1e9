#pragma once

#include <QString>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTime>

namespace wardix::catalogue {
struct ServerOption;
class IdListFile;
class ServerSettings;
}  // namespace wardix::catalogue

namespace wardix::supervision {

class DailyRestarts;
class HealthWatch;
class RconPasswords;
class ServerModel;
class Supervisor;

// The Delay's rule: whole seconds from 1 to a day, written plainly.
bool isDelayText(const QString &text);
// Why text is no Delay, as a sentence.
QString delayRefusal(const QString &text);

// What a change of the catalogue came to: done, or refused, with the
// sentence the operator is shown either way (empty when there is none).
struct EditOutcome {
    bool done = false;
    QString message;
};

// The commands that change which servers are registered and how each is
// started, with their rules and messages, whichever front end gives them.
class CatalogueEditor : public QObject {
    Q_OBJECT
public:
    CatalogueEditor(const ServerModel &servers, const catalogue::IdListFile &idList,
                    const catalogue::ServerSettings &settings, const RconPasswords &passwords,
                    Supervisor &supervisor, HealthWatch &probes, DailyRestarts &schedules)
        : servers(servers), idList(idList), settings(settings), passwords(passwords), supervisor(supervisor),
          probes(probes), schedules(schedules)
    {
    }

    EditOutcome add(const QString &id, const QString &program, const QString &commandLine);
    EditOutcome update(const QString &id, const QString &program, const QString &commandLine);
    // Removes slot's server from the list, with its settings and its RCON
    // password; its process, if any, keeps running, and one that is stopping
    // is stopped all the same.
    EditOutcome remove(int slot);
    // The restart options stored for a server: Delay in whole seconds, and
    // whether a crash-report window is closed first ("Windows NT").
    EditOutcome setRestartOptions(const QString &id, const QString &delay, const QString &serverType);
    // Its daily restart times, stored as "04:00,16:30"; none for an empty list.
    EditOutcome setSchedule(const QString &id, const QList<QTime> &times);
    // Its health probe ("tcp 127.0.0.1:27015", or none), and a number of its
    // probe by name ("probe-every"): a text that is no probe or no such number
    // is refused, and nothing is stored.
    EditOutcome setProbe(const QString &id, const QString &probe);
    EditOutcome setProbeNumber(const QString &id, const QString &name, const QString &value);
    // A setting of the table of server options (console, stop, stop-grace,
    // warn, env, restart-on, memory-limit) by its name: stored in its checked
    // form, or refused. A setting of several entries (env) takes value as
    // one change to what is stored, or with Replace as all its entries.
    enum class Entries { Change, Replace };
    EditOutcome setServerOption(const QString &id, const catalogue::ServerOption &option, const QString &value,
                                Entries entries = Entries::Change);
    // Its RCON password, kept apart from its settings; an empty one removes it.
    EditOutcome setRconPassword(const QString &id, const QString &password);

    // "No server has the ID ..." when id names no listed server; else empty.
    QString unknownIdMessage(const QString &id) const;

Q_SIGNALS:
    // Server id's stored Delay or server system changed.
    void restartOptionsChanged(const QString &id);
    // One of server id's settings of the table of server options changed.
    void serverOptionChanged(const QString &id, const QString &name);

private:
    // The IDs of the list and of IDVAL.DAT.
    QStringList registeredIds() const;

    const ServerModel &servers;
    const catalogue::IdListFile &idList;
    const catalogue::ServerSettings &settings;
    const RconPasswords &passwords;
    Supervisor &supervisor;
    HealthWatch &probes;
    DailyRestarts &schedules;
};

}  // namespace wardix::supervision
