#pragma once

#include "catalogue/result_text.h"
#include "supervision/countdown.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QTime>
#include <QTimer>

#include <chrono>
#include <map>
#include <optional>
#include <utility>

namespace wardix::catalogue {
class ServerSettings;
}
namespace wardix::platform {
class Clock;
}

namespace wardix::supervision {

class ConsoleLines;
class RestartLog;
class ServerModel;
class Supervisor;

// A daily schedule as the operator writes it: "04:00" or "04:00,16:30";
// "none" or nothing for none. Refuses anything else, saying why.
Result<QList<QTime>> parseSchedule(const QString &text);

// Restarts each server at the local times of day of its schedule: a stop as
// Stop Server does it, then a start, logged with a line of its own kind and
// not counted as a restart after a crash. A server not wanted running is left
// as it is, and its Comments cell says so. A time that a change to or from
// daylight-saving time skips comes right after the change, one it repeats
// comes once; several servers due at one time are all restarted.
// The schedules are read when the servers or a schedule change, and the keeper
// wakes for the next one due; without schedules, never. A server that runs is
// warned on its console before each restart, as its warn setting says.
class DailyRestarts : public QObject {
    Q_OBJECT
public:
    DailyRestarts(ServerModel &servers, Supervisor &supervisor, const catalogue::ServerSettings &settings,
                  const RestartLog &log, ConsoleLines &lines, const platform::Clock &clock, QObject *parent = nullptr);

    // Restarts the servers that are due and gives the warnings that are; the
    // timer calls it, and a change of a server's warnings.
    void check();
    // The stored schedule of id changed.
    void reload(const QString &id);
    // How long after it was last armed the keeper is woken for a schedule; none when it is not.
    std::optional<std::chrono::milliseconds> nextWake() const
    {
        return dueTimer.isActive() ? std::optional(dueTimer.intervalAsDuration()) : std::nullopt;
    }

private:
    // The listed servers changed: their schedules, and only theirs, are kept.
    void followServers();
    void forget(const QString &id);
    // Gives slot's warnings due now before its next restarts.
    void warn(int slot, std::chrono::system_clock::time_point now);
    void armTimer();

    ServerModel &servers;
    Supervisor &supervisor;
    const catalogue::ServerSettings &settings;
    const RestartLog &log;
    ConsoleLines &lines;
    const platform::Clock &clock;
    QTimer dueTimer;
    // The times of day of each listed server, read when it was listed or its schedule set.
    std::map<QString, QList<QTime>> schedules;
    // The day each server's time of day last came, by ID and time; absent until first seen.
    std::map<std::pair<QString, QTime>, QDate> lastCame;
    // The warnings before the next restart at each ID and time, from when that restart was first seen.
    std::map<std::pair<QString, QTime>, Countdown> countdowns;
};

}  // namespace wardix::supervision
