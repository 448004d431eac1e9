#pragma once

#include "catalogue/id_list_file.h"
#include "catalogue/keeper_options.h"
#include "catalogue/server_settings.h"
#include "supervision/catalogue_editor.h"
#include "supervision/console_pipes.h"
#include "supervision/daily_restarts.h"
#include "supervision/end_watch.h"
#include "supervision/health_watch.h"
#include "supervision/launcher.h"
#include "supervision/output_logs.h"
#include "supervision/planned_stops.h"
#include "supervision/rcon_passwords.h"
#include "supervision/restart_log.h"
#include "supervision/restart_scheduler.h"
#include "supervision/run_records.h"
#include "supervision/server_consoles.h"
#include "supervision/server_events.h"
#include "supervision/server_model.h"
#include "supervision/stop_requests.h"
#include "supervision/supervisor.h"
#include "supervision/wanted_states.h"
#include "supervision/webhook_alerts.h"
#include "supervision/webhook_setting.h"

#include <QString>

namespace wardix::platform {
class Clock;
class ProcessServices;
class WindowAutomation;
}  // namespace wardix::platform

namespace wardix::supervision {

class MonitorOptions;

// What a keeper needs from outside: where its files are and the platform's services.
struct KeeperServices {
    QString dataFolder;  // IDVAL.DAT, restart.log, logs, consoles, run records
    platform::ProcessServices &processes;
    platform::WindowAutomation &automation;
    const platform::Clock &clock;
    Timing timing;
};

// Everything that keeps the servers of one data folder, whichever front end
// shows it: the catalogue's files, the one model of the servers and the
// supervisor that alone changes it.
class Keeper {
public:
    Keeper(const KeeperServices &services, const MonitorOptions &options);

    // What the operator must be told at start-up; empty text when nothing.
    struct Notice {
        QString text;
        QString details;
    };
    // Start-up: the ID list, then the servers an earlier run left running;
    // with the option, the servers wanted running that do not run are started.
    // The webhook is told of those.
    Notice load();

    const QString &dataFolder() const { return folder; }
    const ServerModel &model() const { return servers; }
    ServerModel &model() { return servers; }
    // Every change of a server, as it happens.
    ServerEvents &events() { return serverEvents; }
    Supervisor &supervisor() { return keeper; }
    CatalogueEditor &editor() { return catalogue; }
    DailyRestarts &schedules() { return dailyRestarts; }
    PlannedStops &plans() { return plannedStops; }
    const PlannedStops &plans() const { return plannedStops; }
    const catalogue::IdListFile &idList() const { return ids; }
    const catalogue::ServerSettings &settings() const { return serverSettings; }
    const catalogue::KeeperOptions &options() const { return keeperOptions; }
    const OutputLogs &outputLogs() const { return logs; }
    // The servers' consoles, as each one's console setting says.
    ConsoleLines &consoles() { return serverConsoles; }
    const WebhookSetting &webhook() const { return webhookSetting; }
    WebhookAlerts &alerts() { return webhookAlerts; }

private:
    QString folder;
    catalogue::IdListFile ids;
    catalogue::ServerSettings serverSettings;
    catalogue::KeeperOptions keeperOptions;
    ServerEvents serverEvents;
    ServerModel servers;
    OutputLogs logs;
    ConsolePipes consolePipes;
    RconPasswords rconPasswords;
    ServerConsoles serverConsoles;
    RunRecords runRecords;
    WantedStates wanted;
    Launcher launcher;
    RestartLog restartLog;
    RestartScheduler restartScheduler;
    StopRequests stopRequests;
    Supervisor keeper;
    EndWatch endWatch;
    HealthWatch healthWatch;
    DailyRestarts dailyRestarts;
    PlannedStops plannedStops;
    CatalogueEditor catalogue;
    WebhookSetting webhookSetting;
    WebhookAlerts webhookAlerts;
};

}  // namespace wardix::supervision
