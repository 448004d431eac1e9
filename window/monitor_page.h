#pragma once

#include "window/tab_page.h"

#include <QPalette>

class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

namespace wardix::window {

class ServerList;

// The "Monitor" tab: the server list and the restart options of the selected server.
class MonitorPage : public TabPage {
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
    // Shows the Delay box plain, or marked as holding no Delay; toolTip says why, or whose it is.
    void markDelay(bool isDelay, const QString &toolTip);

private:
    QPalette delayPalette;
};

}  // namespace wardix::window
