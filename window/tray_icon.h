#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>

class QAction;
class QMenu;

namespace wardix::supervision {
class ServerModel;
}

namespace wardix::window {

// The icon in the desktop's tray: its picture and tooltip sum up the servers,
// its menu reaches the window and the commands for all servers.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    enum class Level { NothingRuns, AllRunning, SomeDown, CrashLoop };
    struct Summary {
        Level level;
        QString toolTip;
    };
    // Measured against what the operator wants running.
    static Summary summarize(const supervision::ServerModel &servers);

    TrayIcon(const supervision::ServerModel &servers, const QIcon &programIcon, QObject *parent = nullptr);
    ~TrayIcon() override;

    QSystemTrayIcon &icon() { return tray; }
    Summary summary() const { return summarize(servers); }

    QAction *showAction;      // "Show Wardix"
    QAction *startAllAction;  // "Start All"
    QAction *stopAllAction;   // "Stop All"
    QAction *quitAction;      // "Quit"

Q_SIGNALS:
    // The icon itself was clicked.
    void clicked();

private:
    void showSummary();

    const supervision::ServerModel &servers;
    QIcon programIcon;
    std::unique_ptr<QMenu> menu;  // outlives the icon that shows it
    QSystemTrayIcon tray;
};

}  // namespace wardix::window
