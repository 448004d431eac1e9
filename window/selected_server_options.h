#pragma once

#include <QObject>
#include <QString>

namespace wardix::supervision {
class Keeper;
}

namespace wardix::window {

class Dialogs;
class MonitorPage;

// The Monitor tab's Delay box and "Server System" options as the stored
// restart options of the selected server: they show them, follow every change
// of them, and store for that server what the operator changes there (a Delay
// when its editing is finished, and only a valid one). With no server
// selected they are disabled and show the defaults.
class SelectedServerOptions : public QObject {
    Q_OBJECT
public:
    SelectedServerOptions(supervision::Keeper &keeper, MonitorPage &monitor, Dialogs &dialogs);

    // Shows the selected server's stored options, over whatever was typed.
    void showSelected();

private:
    QString selectedId() const;
    // Shows the options of the selected server if they are not shown yet.
    void followSelection();
    void storeDelay();
    void storeServerSystem();
    void store(const QString &delay, const QString &serverType);
    void showWhetherDelayIsValid();

    supervision::Keeper &keeper;
    MonitorPage &monitor;
    Dialogs &dialogs;
    QString id;  // the server whose options are shown; empty when none is selected
};

}  // namespace wardix::window
