#pragma once

#include "catalogue/id_list_file.h"
#include "catalogue/server_settings.h"
#include "supervision/launcher.h"
#include "supervision/output_logs.h"
#include "supervision/restart_log.h"
#include "supervision/restart_scheduler.h"
#include "supervision/run_records.h"
#include "supervision/server_model.h"
#include "supervision/supervisor.h"
#include "window/server_editor.h"

#include <QWidget>

#include <memory>

class QAction;
class QMenu;
class QTabWidget;

namespace wardix::platform {
class Clock;
class ProcessServices;
class WindowAutomation;
}  // namespace wardix::platform

namespace wardix::window {

class Dialogs;
class InformationPage;
class MonitorPage;

using Timing = supervision::Timing;

// What the window needs from outside: where its files are, the platform's
// services and the dialogs.
struct ProgMonServices {
    QString programDirectory;  // the data folder: IDVAL.DAT, restart.log
    platform::ProcessServices &processes;
    platform::WindowAutomation &automation;
    const platform::Clock &clock;
    Dialogs *dialogs = nullptr;  // null: real message boxes and file dialog
    Timing timing;
};

// The one window: three tabs over the server model; the supervisor keeps the servers.
class ProgMon : public QWidget {
    Q_OBJECT
public:
    explicit ProgMon(const ProgMonServices &services);
    ~ProgMon() override;

    static constexpr int ClientWidth = 391;   // 5865 twips
    static constexpr int ClientHeight = 254;  // 3810 twips

    const supervision::ServerModel &servers() const { return model; }
    supervision::Supervisor &supervisor() { return *keeper; }
    MonitorPage *monitorPage() const { return monitor; }
    InformationPage *informationPage() const { return information; }
    QMenu *serverMenu() const { return menu; }
    QTimer &pollTimer() { return keeper->pollTimer(); }
    QTimer &restartTimer() { return keeper->restartTimer(); }
    const supervision::OutputLogs &outputLogs() const { return logs; }

    void startAll();
    void stopAll();
    void launchSelected();
    void stopSelected();
    void openSelectedLog();

    static constexpr auto ShutdownTitle = "No Logging";
    static constexpr auto ShutdownMessage = "Cannot log restart event.  Program shutdown!";

private:
    QMenu *createServerMenu();
    void connectHandlers();
    // Start-up: the ID list, then the servers an earlier run left running.
    void loadServers();
    [[noreturn]] void shutDown(const QString &reason);
    void showWhetherAnyIsActive();

    std::unique_ptr<Dialogs> ownDialogs;
    Dialogs &dialogs;

    catalogue::IdListFile idList;
    catalogue::ServerSettings settings;

    QMenu *menu;
    QTabWidget *tabs;
    MonitorPage *monitor;
    InformationPage *information;

    supervision::ServerModel model;
    supervision::OutputLogs logs;
    supervision::RunRecords runRecords;
    supervision::Launcher launcher;
    supervision::RestartLog restartLog;
    std::unique_ptr<supervision::RestartScheduler> restartScheduler;
    std::unique_ptr<supervision::Supervisor> keeper;
    std::unique_ptr<ServerEditor> editor;
};

}  // namespace wardix::window
