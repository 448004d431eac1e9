/*
 * Builds the widgets of the Monitor tab and gives the rest of the window two setters for them. The
 * constructor sets the starting states and connects no signals; ProgMon hands the list its servers
 * and wires the buttons. The Delay box's plain palette is copied once, while the box is new, and
 * markDelay works from that copy.
 */
#include "window/monitor_page.h"

#include "window/server_list.h"
#include "window/twips.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace wardix::window {

MonitorPage::MonitorPage(QWidget *tabControl, QMenu *serverMenu) : TabPage(tabControl, QStringLiteral("MonitorPage"))
{
    serverList = new ServerList(serverMenu);
    place(serverList, twipsRect(120, 480, 5415, 2175));

    serverSystemFrame = named(new QGroupBox(QStringLiteral("Server System")), "Frame1");
    place(serverSystemFrame, twipsRect(240, 2760, 2895, 855));
    // Both options are children of the frame, so checking one unchecks the other, and their places
    // count from the frame's corner, not the page's.
    windowsNtOption = named(new QRadioButton(QStringLiteral("Windows NT"), serverSystemFrame), "ServerSys0");
    windowsNtOption->setGeometry(twipsRect(480, 240, 1575, 255));
    windowsNtOption->setChecked(true);
    windows9xOption = named(new QRadioButton(QStringLiteral("Windows 95/98"), serverSystemFrame), "ServerSys1");
    windows9xOption->setGeometry(twipsRect(480, 480, 1575, 255));
    // The operator cannot pick this one, but selectServerSystem(1) can still check it.
    windows9xOption->setEnabled(false);

    place(named(new QLabel(QStringLiteral("Delay:")), "Label5"), twipsRect(3480, 2760, 615, 255));
    delayBox = named(new QLineEdit(QStringLiteral("30")), "DelayVal");
    place(delayBox, twipsRect(4080, 2760, 615, 285));
    delayPalette = delayBox->palette();
    place(named(new QLabel(QStringLiteral("secs.")), "Label6"), twipsRect(4800, 2760, 495, 255));

    startAllButton = named(new QPushButton(QStringLiteral("Start All")), "StartAllBTN");
    place(startAllButton, twipsRect(3360, 3240, 975, 375));
    stopAllButton = named(new QPushButton(QStringLiteral("Stop All")), "StopAllBTN");
    place(stopAllButton, twipsRect(4560, 3240, 975, 375));
    // Disabled until ProgMon::showWhetherAnyIsActive finds an active server.
    stopAllButton->setEnabled(false);
}

void MonitorPage::selectServerSystem(int element)
{
    (element == 1 ? windows9xOption : windowsNtOption)->setChecked(true);
}

void MonitorPage::markDelay(bool isDelay, const QString &toolTip)
{
    delayBox->setToolTip(toolTip);
    if (isDelay) {
        delayBox->setPalette(delayPalette);
        return;
    }
    // Starts from the saved palette, not the box's current one, so the plain look can be restored
    // however often the box was marked.
    QPalette warning = delayPalette;
    warning.setColor(QPalette::Base, QColor(255, 214, 214));
    warning.setColor(QPalette::Text, QColor(128, 0, 0));
    delayBox->setPalette(warning);
}

}  // namespace wardix::window
