#pragma once

#include "supervision/keeper.h"
#include "supervision/stored_restart_options.h"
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

class AboutPage;
class ConsoleWindow;
class ConsoleWindows;
class DesktopNotices;
class Dialogs;
class InformationPage;
class MonitorPage;
class SelectedServerOptions;
class ServerNotices;
class ServerOptionsDialog;
class TrayIcon;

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
    // Shows no server until loadServers().
    explicit ProgMon(const ProgMonServices &services);
    ~ProgMon() override;

    // Start-up: the servers of the data folder, and a box for what the
    // operator must be told of them. The command channel is served before.
    void loadServers();

    static constexpr int ClientWidth = 391;   // 5865 twips
    static constexpr int ClientHeight = 254;  // 3810 twips

    supervision::Keeper &keeper() { return *serverKeeper; }
    const supervision::ServerModel &servers() const { return serverKeeper->model(); }
    supervision::Supervisor &supervisor() { return serverKeeper->supervisor(); }
    MonitorPage *monitorPage() const { return monitor; }
    InformationPage *informationPage() const { return information; }
    QMenu *serverMenu() const { return menu; }
    // Null on a desktop without a tray.
    TrayIcon *trayIcon() const { return tray.get(); }
    ServerNotices &serverNotices() { return *notices; }
    void showFromTray();
    // Ends Wardix, also when it would stay in the tray; the servers keep running.
    void quit();
    QTimer &pollTimer() { return supervisor().pollTimer(); }
    QTimer &restartTimer() { return supervisor().restartTimer(); }
    const supervision::OutputLogs &outputLogs() const { return serverKeeper->outputLogs(); }

    void startAll();
    void stopAll();
    void launchSelected();
    void stopSelected();
    void openSelectedLog();
    // Opens "Server Options" for the selected server and returns at once; null without a selection.
    ServerOptionsDialog *openServerOptions();
    // Shows the selected server's console, a window of its own; null without a selection.
    ConsoleWindow *openSelectedConsole();

    static constexpr auto ShutdownTitle = "No Logging";
    static constexpr auto ShutdownMessage = "Cannot log restart event.  Program shutdown!";

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QMenu *createServerMenu();
    void connectDesktop(AboutPage *about, const platform::Clock &clock);
    void connectHandlers();
    [[noreturn]] void shutDown(const QString &reason);
    void showWhetherAnyIsActive();
    // A box when what the operator changed could not be saved for the next run.
    void sayWhetherStateIsSaved();

    std::unique_ptr<Dialogs> ownDialogs;
    Dialogs &dialogs;

    QMenu *menu;
    QTabWidget *tabs;
    MonitorPage *monitor;
    InformationPage *information;

    supervision::StoredRestartOptions restartOptions;
    std::unique_ptr<supervision::Keeper> serverKeeper;
    std::unique_ptr<ServerEditor> editor;
    std::unique_ptr<SelectedServerOptions> selectedOptions;
    // After the keeper: the consoles close before it ends.
    std::unique_ptr<ConsoleWindows> consoles;
    std::unique_ptr<TrayIcon> tray;
    std::unique_ptr<DesktopNotices> desktop;
    std::unique_ptr<ServerNotices> notices;
    bool quitting = false;
};

}  // namespace wardix::window
