#include "app/application.h"
#include "catalogue/data_folder.h"
#include "catalogue/data_folder_lock.h"
#include "catalogue/keeper_options.h"
#include "control/front_ends.h"
#include "control/outcome.h"
#include "platform/clock.h"
#include "platform/process_services.h"
#include "platform/window_automation.h"
#include "window/dialogs.h"
#include "window/prog_mon.h"

#include <QApplication>

// The window, a program of its own that wardix starts when it is given no
// command: wardix alone links neither the widgets nor X.

namespace {

using wardix::control::printLine;

int qtArgc = 1;

int refuse(const QString &text)
{
    printLine(stderr, text);
    wardix::window::QtDialogs(nullptr).critical(QStringLiteral("Wardix"), text);
    return 1;
}

}  // namespace

int main(int argc, char *argv[])
{
    wardix::app::describeApplication();
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.wardix.Wardix"));
    // wardix has chosen the data folder, and is the program the desktop starts at log-in.
    const QStringList arguments = wardix::app::programArguments(argc, argv);
    if (arguments.size() != 4 || arguments[0] != QLatin1String("--data-folder")
        || arguments[2] != QLatin1String("--program")) {
        printLine(stderr, QStringLiteral("This program is the window of Wardix, which \"wardix\" opens."));
        return int(wardix::control::Outcome::UsageError);
    }
    const QString &dataFolder = arguments[1];
    wardix::catalogue::KeeperOptions::setLoginProgram(arguments[3]);

    char *qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    // The window ends the program when it closes; kept in the tray, it only hides,
    // and a box closed meanwhile must not end it either.
    app.setQuitOnLastWindowClosed(false);

    using wardix::catalogue::DataFolder;
    if (const wardix::Result<> created = DataFolder::create(dataFolder); !created.ok())
        return refuse(wardix::messageText(created));
    wardix::catalogue::DataFolderLock lock(dataFolder);
    if (const wardix::Result<> locked = lock.acquire(); !locked.ok()) {
        // Started again while its window is open or hidden in the tray: that window comes forward.
        if (wardix::control::showRunningWindow(dataFolder))
            return 0;
        return refuse(wardix::control::folderTakenMessage(dataFolder, locked));
    }

    const auto processes = wardix::platform::createProcessServices();
    const auto automation = wardix::platform::createWindowAutomation();
    const wardix::platform::SystemClock clock;

    wardix::window::ProgMonServices services{dataFolder, *processes, *automation, clock, nullptr, {}};
    wardix::window::ProgMon window(services);
    // Before any start-up box: "wardix status" answers while one is open.
    const auto commands = wardix::control::serveCommands(window.keeper(), [&window] { window.showFromTray(); });
    window.show();
    window.loadServers();
    return app.exec();
}
