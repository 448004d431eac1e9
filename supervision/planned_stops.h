#pragma once

#include "catalogue/result_text.h"
#include "supervision/countdown.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <map>
#include <optional>

namespace wardix::catalogue {
class ServerSettings;
}
namespace wardix::platform {
class Clock;
}

namespace wardix::supervision {

class ConsoleLines;
class ServerModel;
class Supervisor;

// A restart or a stop of a server planned some minutes ahead, at a moment of
// the wall clock.
struct PlannedStop {
    enum class Action { Restart, Stop };
    Action action = Action::Restart;
    std::chrono::system_clock::time_point at;

    // "restart" or "stop".
    QString actionName() const;
    // Its local time, "14:05", or "2026-12-19 14:05" when that is not the day of now.
    QString momentText(std::chrono::system_clock::time_point now) const;
};

// The restarts and stops planned ahead, one at most a server: each server that
// runs is warned on its console before, as before a scheduled restart, and at
// its moment restarted (as Restart does it) or stopped (as Stop does it). The
// operator's start or stop of the server cancels its plan. The plans are kept
// in the data folder, so that a plan made before Wardix was closed or killed
// still comes; warnings whose time passed while no Wardix ran are passed over.
//
// The file holds one line a plan, "v1 <restart|stop> <atMs> <id>", the
// moment in milliseconds since 1970 (UTC) and the ID written as the run
// records write it; a damaged line, or one of a later format, is passed over.
class PlannedStops : public QObject {
    Q_OBJECT
public:
    static constexpr auto FileName = "planned.dat";
    // A plan is made 1 minute to a day ahead.
    static constexpr int LongestMinutesAhead = 24 * 60;
    using Plans = std::map<QString, PlannedStop>;

    PlannedStops(ServerModel &servers, Supervisor &supervisor, const catalogue::ServerSettings &settings,
                 ConsoleLines &lines, const platform::Clock &clock, const QString &dataFolder,
                 QObject *parent = nullptr);

    // Start-up: the plans an earlier run left. listRead false: the list could
    // not be read, so the plans of servers it does not show are kept for a later run.
    void load(bool listRead);
    // Plans slot's restart or stop minutes from now, in place of what was
    // planned for it. The plan holds either way; a failure says that the next
    // run of Wardix will not know it.
    Result<> plan(int slot, PlannedStop::Action action, int minutes);
    std::optional<PlannedStop> planOf(const QString &id) const;
    // Gives the warnings that are due and carries out the plans that are; the timer calls it.
    void check();

    static Plans parse(const QByteArray &content);
    static QByteArray serialized(const Plans &plans);

private:
    struct Entry {
        PlannedStop plan;
        Countdown countdown;
    };

    // The operator started or stopped id's server: its plan, if any, is no more.
    void cancel(const QString &id);
    // The listed servers changed: the plans of those gone go with them.
    void followServers();
    // Says what became of slot's plan in its Comments cell, and keeps the
    // plans for the next run; why they could not be kept, or empty.
    QString changed(int slot, const QString &comment);
    Result<> save() const;
    void armTimer();

    ServerModel &servers;
    Supervisor &supervisor;
    const catalogue::ServerSettings &settings;
    ConsoleLines &lines;
    const platform::Clock &clock;
    QString filePath;
    std::map<QString, Entry> entries;
    QTimer dueTimer;
};

}  // namespace wardix::supervision
