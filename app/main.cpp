#include "catalogue/data_folder.h"
#include "catalogue/data_folder_lock.h"
#include "catalogue/id_bytes.h"
#include "control/front_ends.h"
#include "control/outcome.h"
#include "control/invocation.h"
#include "platform/clock.h"
#include "platform/process_services.h"
#include "platform/program_session.h"
#include "platform/window_automation.h"
#include "window/dialogs.h"
#include "window/prog_mon.h"

#include "wardix_version.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>

namespace {

using wardix::control::Invocation;
using wardix::control::printLine;

void describeApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Wardix"));
    // The organisation goes by its domain only: an organisation name would put a
    // second level into the per-user data folder (~/.local/share/Wardix/Wardix).
    // The settings store names itself, so none of this moves it.
    QCoreApplication::setOrganizationDomain(QStringLiteral("wardix.github.io"));
    QCoreApplication::setApplicationVersion(QLatin1String(wardix::Version));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.wardix.Wardix"));
}

// Qt is given no argument of the command line: all of them are ours.
int qtArgc = 1;

QString chooseDataFolder(const Invocation &invocation)
{
    if (!invocation.dataFolder.isEmpty())
        return QDir(invocation.dataFolder).absolutePath();
    return wardix::catalogue::DataFolder::choose(QCoreApplication::applicationDirPath(),
                                                 QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

int refuse(const QString &text)
{
    printLine(stderr, text);
    wardix::window::QtDialogs(nullptr).critical(QStringLiteral("Wardix"), text);
    return 1;
}

int runWindow(const Invocation &invocation, char *program)
{
    if (!wardix::platform::displayAvailable()) {
        printLine(stderr, QStringLiteral("Wardix needs a display for its window; without one, run \"wardix --headless\"."));
        return 1;
    }
    char *qtArgv[] = {program, nullptr};
    QApplication app(qtArgc, qtArgv);
    // The window ends the program when it closes; kept in the tray, it only hides,
    // and a box closed meanwhile must not end it either.
    app.setQuitOnLastWindowClosed(false);

    using wardix::catalogue::DataFolder;
    const QString dataFolder = chooseDataFolder(invocation);
    if (const wardix::Result<> created = DataFolder::create(dataFolder); !created.ok())
        return refuse(wardix::messageText(created));
    wardix::catalogue::DataFolderLock lock(dataFolder);
    if (const wardix::Result<> locked = lock.acquire(); !locked.ok())
        return refuse(wardix::control::folderTakenMessage(dataFolder, locked));

    const auto processes = wardix::platform::createProcessServices();
    const auto automation = wardix::platform::createWindowAutomation();
    const wardix::platform::SystemClock clock;

    wardix::window::ProgMonServices services{dataFolder, *processes, *automation, clock, nullptr, {}};
    wardix::window::ProgMon window(services);
    // Before any start-up box: "wardix status" answers while one is open.
    const auto commands = wardix::control::serveCommands(window.keeper());
    window.show();
    window.loadServers();
    return app.exec();
}

int runCommand(const Invocation &invocation, char *program)
{
    char *qtArgv[] = {program, nullptr};
    QCoreApplication app(qtArgc, qtArgv);
    return wardix::control::runCommandLine(invocation.command, invocation.arguments, chooseDataFolder(invocation));
}

int runHeadless(const Invocation &invocation, char *program)
{
    char *qtArgv[] = {program, nullptr};
    QCoreApplication app(qtArgc, qtArgv);
    return wardix::control::runHeadlessKeeper(chooseDataFolder(invocation));
}

}  // namespace

int main(int argc, char *argv[])
{
    describeApplication();
    // As typed: a byte that is no UTF-8 is kept, so an ID or path in an 8-bit encoding is found.
    QStringList arguments;
    for (const std::string &argument : wardix::platform::programArguments(argc, argv))
        arguments << wardix::catalogue::fromPlatformText(argument);
    const Invocation invocation = Invocation::parse(arguments);
    if (invocation.kind != Invocation::Kind::Window)
        wardix::platform::useParentConsole();
    switch (invocation.kind) {
    case Invocation::Kind::Help:
        std::fputs(qPrintable(Invocation::helpText()), stdout);
        return 0;
    case Invocation::Kind::Version:
        printLine(stdout, QStringLiteral("Wardix ") + QLatin1String(wardix::Version));
        return 0;
    case Invocation::Kind::UsageError:
        printLine(stderr, QStringLiteral("wardix: %1 See \"wardix --help\".").arg(invocation.problem));
        return int(wardix::control::Outcome::UsageError);
    case Invocation::Kind::Command:
        return runCommand(invocation, argv[0]);
    case Invocation::Kind::Headless:
        return runHeadless(invocation, argv[0]);
    case Invocation::Kind::Window:
        break;
    }
    return runWindow(invocation, argv[0]);
}
