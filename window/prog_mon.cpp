/*
 * Builds the main window and joins the tabs, the keeper, the server editor, the consoles, the tray
 * icon and the desktop notices. Buttons and menu actions arrive here and go on to the supervisor
 * or the editor, many of them for the row selected in the server list, where row 0 means no
 * selection. Problems come back as text, empty when there is none, and are shown through Dialogs.
 * The supervisor's signals run the other way: they enable the stop commands, feed the notices, or
 * end the program when a restart fails. The constructor's order matters, since later parts are
 * built from earlier ones.
 */
#include "window/prog_mon.h"

#include "window/about_page.h"
#include "window/console_window.h"
#include "window/console_windows.h"
#include "window/desktop_notices.h"
#include "window/dialogs.h"
#include "window/information_page.h"
#include "window/monitor_page.h"
#include "window/options_page.h"
#include "window/selected_server_options.h"
#include "window/server_options_dialog.h"
#include "window/server_list.h"
#include "window/server_notices.h"
#include "window/tray_icon.h"
#include "window/twips.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>

#include <cstdlib>

namespace wardix::window {

namespace {

// Runs while the members are being initialised and may fill own, so ownDialogs must stay declared
// before dialogs in the class; otherwise own would not exist yet when it is assigned. Dialogs that
// were given stay the caller's, and own stays null.
Dialogs &chooseDialogs(Dialogs *given, std::unique_ptr<Dialogs> &own, QWidget *parent)
{
    if (given)
        return *given;
    own = std::make_unique<QtDialogs>(parent);
    return *own;
}

}  // namespace

ProgMon::ProgMon(const ProgMonServices &services)
    : dialogs(chooseDialogs(services.dialogs, ownDialogs, this))
{
    setObjectName(QStringLiteral("ProgMon"));
    setWindowTitle(QStringLiteral("Wardix2"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(ClientWidth, ClientHeight);
    // The layout's places are sized for a small dialog font.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/wardix32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/icons/wardix16.png"), QSize(16, 16));
    setWindowIcon(icon);

    // Made before the pages, because MonitorPage takes the menu for its server list.
    menu = createServerMenu();

    tabs = named(new QTabWidget(this), "MolTab");
    tabs->setGeometry(twipsRect(0, 0, 5775, 3735));
    monitor = new MonitorPage(tabs, menu);
    information = new InformationPage(tabs);
    tabs->addTab(monitor, QStringLiteral("Monitor"));
    tabs->addTab(information, QStringLiteral("Information"));
    auto *about = new AboutPage(tabs, services.programDirectory);
    tabs->addTab(about, QStringLiteral("About"));
    tabs->setCurrentWidget(monitor);

    // restartOptions is declared before serverKeeper in the class, so it is ready here and is
    // destroyed after the keeper.
    serverKeeper = std::make_unique<supervision::Keeper>(
        supervision::KeeperServices{services.programDirectory, services.processes, services.automation,
                                    services.clock, services.timing},
        restartOptions);
    monitor->serverList->setServers(&serverKeeper->model());
    // Added after the other tabs because it needs the keeper's options and webhook setting, which
    // exist only from here on.
    tabs->addTab(new OptionsPage(tabs, serverKeeper->options(), serverKeeper->webhook(), dialogs),
                 QStringLiteral("Options"));
    editor = std::make_unique<ServerEditor>(*serverKeeper, *information, *monitor, dialogs);
    selectedOptions = std::make_unique<SelectedServerOptions>(*serverKeeper, *monitor, dialogs);
    consoles = std::make_unique<ConsoleWindows>(serverKeeper->model(), serverKeeper->consoles(),
                                                serverKeeper->outputLogs());
    connectDesktop(about, services.clock);
    connectHandlers();
}

void ProgMon::loadServers()
{
    if (const supervision::Keeper::Notice notice = serverKeeper->load(); !notice.text.isEmpty())
        dialogs.critical(QStringLiteral("Wardix"), notice.text, notice.details);
    // Sets the stop commands once from what was loaded, without counting on a signal from the
    // supervisor.
    showWhetherAnyIsActive();
}

// Defined here, where the classes held by the unique_ptr members are complete; the header only
// declares several of them.
ProgMon::~ProgMon() = default;

// The object names are keys: connectHandlers and showWhetherAnyIsActive find the actions by them,
// and a name changed only here would make findChild return null. "Close" gets no handler, since
// choosing any entry closes the menu.
QMenu *ProgMon::createServerMenu()
{
    auto *popup = named(new QMenu(QStringLiteral("CtlMenu"), this), "CtlMNU");
    auto add = [popup](const char *name, const QString &caption, bool enabled) {
        QAction *action = popup->addAction(caption);
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
        return action;
    };
    add("CT_LaunchServer", QStringLiteral("&Launch Server"), true);
    add("CT_StopServer", QStringLiteral("&Stop Server"), false);
    add("CT_OpenLog", QStringLiteral("&Open Log"), true);
    // Its own letter: "C" is "&Close"'s.
    add("CT_Console", QStringLiteral("Co&nsole…"), true);
    add("CT_ServerOptions", QStringLiteral("Server O&ptions..."), true);
    popup->addSeparator()->setObjectName(QStringLiteral("CT_sep1"));
    add("CT_DeleteServer", QStringLiteral("&Delete Server"), true);
    popup->addSeparator()->setObjectName(QStringLiteral("CT_sep2"));
    add("CT_CloseMenu", QStringLiteral("&Close"), true);
    return popup;
}

void ProgMon::connectDesktop(AboutPage *about, const platform::Clock &clock)
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray = std::make_unique<TrayIcon>(servers(), windowIcon());
        connect(tray.get(), &TrayIcon::clicked, this, &ProgMon::showFromTray);
        connect(tray->showAction, &QAction::triggered, this, &ProgMon::showFromTray);
        connect(tray->startAllAction, &QAction::triggered, this, &ProgMon::startAll);
        connect(tray->stopAllAction, &QAction::triggered, this, &ProgMon::stopAll);
        connect(tray->quitAction, &QAction::triggered, this, &ProgMon::quit);
    }
    // Comes after the tray, whose icon it is given, or null on a desktop without one. The members
    // are declared in the order tray, desktop, notices, so each is destroyed before the one it was
    // built from.
    desktop = createDesktopNotices(tray ? &tray->icon() : nullptr);
    notices = std::make_unique<ServerNotices>(*desktop, clock);
    connect(&supervisor(), &supervision::Supervisor::serverEnded, notices.get(), &ServerNotices::noteEnd);
    connect(&supervisor(), &supervision::Supervisor::beforeStartFailed, notices.get(),
            &ServerNotices::noteBeforeStartFailure);
    about->noteDesktop(tray != nullptr, desktop->available());
    // The lambda holds the clock by reference and reads it when an alert is dropped, so the clock
    // from the services must live as long as this connection.
    connect(&serverKeeper->alerts(), &supervision::WebhookAlerts::dropped, about,
            [about, &clock](const QString &sentence) { about->noteDroppedAlert(sentence, clock.now()); });
}

void ProgMon::connectHandlers()
{
    connect(&supervisor(), &supervision::Supervisor::serversChanged, this, &ProgMon::showWhetherAnyIsActive);
    // shutDown does not return, so the process ends inside this signal.
    connect(&supervisor(), &supervision::Supervisor::restartFailed, this, &ProgMon::shutDown);
    connect(monitor->startAllButton, &QPushButton::clicked, this, &ProgMon::startAll);
    connect(monitor->stopAllButton, &QPushButton::clicked, this, &ProgMon::stopAll);
    auto action = [this](const char *name) { return menu->findChild<QAction *>(QLatin1String(name)); };
    connect(action("CT_LaunchServer"), &QAction::triggered, this, &ProgMon::launchSelected);
    connect(action("CT_StopServer"), &QAction::triggered, this, &ProgMon::stopSelected);
    connect(action("CT_OpenLog"), &QAction::triggered, this, &ProgMon::openSelectedLog);
    connect(action("CT_Console"), &QAction::triggered, this, &ProgMon::openSelectedConsole);
    connect(action("CT_ServerOptions"), &QAction::triggered, this, &ProgMon::openServerOptions);
    connect(action("CT_DeleteServer"), &QAction::triggered, this, [this] { editor->deleteSelected(); });
    connect(information->addButton, &QPushButton::clicked, this, [this] { editor->add(); });
    connect(information->updateButton, &QPushButton::clicked, this, [this] { editor->update(); });
    connect(information->clearButton, &QPushButton::clicked, this, [this] { editor->clear(); });
    connect(information->browseButton, &QPushButton::clicked, this, [this] { editor->browse(); });
    connect(monitor->serverList, &ServerList::rowClicked, this, [this](int row) { editor->load(row); });
}

void ProgMon::showFromTray()
{
    // Covers both a hidden and a minimised window; the next two calls bring it in front of the
    // others and ask for the keyboard.
    showNormal();
    raise();
    activateWindow();
}

void ProgMon::closeEvent(QCloseEvent *event)
{
    // Kept in the tray, Wardix runs on with its window hidden; "Quit" ends it.
    if (!quitting && tray && serverKeeper->options().isOn(catalogue::KeeperOptions::Tray)) {
        // Ignoring the event keeps the window from being closed; hiding then only takes it off the
        // screen, for showFromTray to bring back.
        event->ignore();
        hide();
        return;
    }
    event->accept();
    // When quitting is set, quit() has already asked the application to end.
    if (!quitting)
        QCoreApplication::quit();
}

void ProgMon::quit()
{
    // Quitting closes every window first, this one too, which must not only hide then.
    quitting = true;
    QCoreApplication::quit();
    // Another window may refuse to close, and then Wardix runs on. The flag must be down again by
    // then, or the next close of this window would skip the tray.
    quitting = false;
}

void ProgMon::shutDown(const QString &reason)
{
    // Written before the box opens, so the reason is on record while the box waits for an answer.
    qWarning("%s", qPrintable(reason));
    dialogs.critical(QLatin1String(ShutdownTitle), QLatin1String(ShutdownMessage), reason);
    // Leave at once: no clean-up, and the started servers keep running.
    std::_Exit(1);
}

void ProgMon::showWhetherAnyIsActive()
{
    // Both stop commands follow whether any server is active, not the selected one, so
    // stopSelected can be reached for a server that is not.
    const bool any = supervisor().anyActive();
    monitor->stopAllButton->setEnabled(any);
    menu->findChild<QAction *>(QStringLiteral("CT_StopServer"))->setEnabled(any);
}

void ProgMon::startAll()
{
    // One failure does not undo the other starts, so all the failures share one box, a line each,
    // and the state is saved in either case.
    const QStringList failures = supervisor().startAll();
    if (!failures.isEmpty())
        dialogs.critical(QStringLiteral("Wardix"), failures.join(u'\n'));
    sayWhetherStateIsSaved();
}

void ProgMon::stopAll()
{
    supervisor().stopAll();
    sayWhetherStateIsSaved();
}

void ProgMon::launchSelected()
{
    const int row = monitor->serverList->selectedRow();
    if (row == 0)
        return;
    const supervision::Supervisor::StartAnswer answer = supervisor().startServer(row);
    // At most one of the two boxes appears: a failure hides a notice.
    if (!answer.failure.isEmpty())
        dialogs.critical(QStringLiteral("Wardix"), answer.failure);
    else if (!answer.notice.isEmpty())
        dialogs.information(answer.notice);
    sayWhetherStateIsSaved();
}

void ProgMon::stopSelected()
{
    if (const int row = monitor->serverList->selectedRow(); row != 0) {
        supervisor().stopServer(row);
        sayWhetherStateIsSaved();
    }
}

// Called last by each of the start and stop commands, so a box about saving follows any box about
// the command itself.
void ProgMon::sayWhetherStateIsSaved()
{
    if (const QString problem = supervisor().saveState(); !problem.isEmpty())
        dialogs.critical(QStringLiteral("Wardix"), problem);
}

ServerOptionsDialog *ProgMon::openServerOptions()
{
    const int row = monitor->serverList->selectedRow();
    if (row == 0)
        return nullptr;
    // The dialog is given the server's ID, not its row.
    auto *options = new ServerOptionsDialog(this, *serverKeeper, dialogs, servers().server(row).id);
    // The dialog deletes itself when it is closed, so a caller may use the returned pointer only
    // until then.
    options->setAttribute(Qt::WA_DeleteOnClose);
    options->open();
    return options;
}

ConsoleWindow *ProgMon::openSelectedConsole()
{
    const int row = monitor->serverList->selectedRow();
    if (row == 0)
        return nullptr;
    ConsoleWindow *console = consoles->open(servers().server(row).id);
    console->setWindowIcon(windowIcon());
    return console;
}

void ProgMon::openSelectedLog()
{
    const int row = monitor->serverList->selectedRow();
    if (row == 0)
        return;
    const QString id = servers().server(row).id;
    const QString path = outputLogs().pathFor(id);
    // Checked first, so that a server without a log yet gets a plain message instead of the error
    // about a missing viewer.
    if (!QFileInfo::exists(path)) {
        dialogs.information(QStringLiteral("Server \"%1\" has written no output yet.").arg(id));
        return;
    }
    // The path is turned to the platform's separators only for the message; openFile gets it
    // unchanged.
    if (!dialogs.openFile(path))
        dialogs.critical(QStringLiteral("Wardix"), QStringLiteral("No viewer could open %1").arg(QDir::toNativeSeparators(path)));
}

}  // namespace wardix::window
