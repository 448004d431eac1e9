#pragma once

#include "supervision/monitor_options.h"
#include "window/tab_page.h"

#include <QPalette>

class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

namespace wardix::window {

class ServerList;

// The "Monitor" tab: the server list and the window-wide restart options.
class MonitorPage : public TabPage, public supervision::MonitorOptions {
public:
    MonitorPage(QWidget *tabControl, QMenu *serverMenu);

    ServerList *serverList;
    QGroupBox *serverSystemFrame;
    QRadioButton *windowsNtOption;  // "Windows NT"
    QRadioButton *windows9xOption;  // "Windows 95/98"
    QLineEdit *delayBox;
    QPushButton *startAllButton;
    QPushButton *stopAllButton;

    // Selects the "Server System" option by its number; any number but 1 selects "Windows NT".
    void selectServerSystem(int element);

    QString delayText(const QString &id) const override;
    bool dismissCrashDialog(const QString &id) const override;

private:
    // Marks the Delay box, and says in its tooltip, when its text is not the
    // number of seconds a restart waits.
    void showWhetherDelayIsUsed();

    QPalette delayPalette;
};

}  // namespace wardix::window
