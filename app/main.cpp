/*
 * Turns the command line into one of six kinds of run and returns its exit code. Help, version and
 * usage errors are answered in main before any Qt application object exists. A command, the
 * headless keeper and the window each build their own QCoreApplication first, because finding the
 * data folder and the window's program asks Qt where this executable lies. The folder chosen here
 * is handed on to whichever part does the work.
 */
#include "app/application.h"
#include "catalogue/data_folder.h"
#include "catalogue/id_bytes.h"
#include "control/front_ends.h"
#include "control/invocation.h"
#include "control/outcome.h"
#include "platform/program_session.h"

#include "wardix_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

namespace {

using wardix::control::Invocation;
using wardix::control::printLine;

// Qt is given no argument of the command line: all of them are ours.
int qtArgc = 1;

QString chooseDataFolder(const Invocation &invocation)
{
    // A folder given by the user wins outright. A relative one is resolved against the current
    // directory, so "data" given in /srv becomes /srv/data.
    if (!invocation.dataFolder.isEmpty())
        return QDir(invocation.dataFolder).absolutePath();
    return wardix::catalogue::DataFolder::choose(QCoreApplication::applicationDirPath(),
                                                 QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

// The window's program: beside this one (a build tree, a portable folder,
// Windows), or where an installation puts it.
QString windowProgram()
{
    const QDir here(QCoreApplication::applicationDirPath());
    // The order matters: a window program beside this one is taken before an installed one. A
    // relative folder is resolved from this program's own, and a candidate that cannot be executed
    // is passed over.
    for (const char *place : {WARDIX_WINDOW_PROGRAM, WARDIX_WINDOW_FOLDER "/" WARDIX_WINDOW_PROGRAM}) {
        const QString program = QDir::cleanPath(here.filePath(QLatin1String(place)));
        if (QFileInfo(program).isExecutable())
            return program;
    }
    return QString();
}

int cannotOpenWindow(const QString &why)
{
    // main leaves the console alone for a window run, so it has to be taken up here before the
    // message is printed.
    wardix::platform::useParentConsole();
    printLine(stderr, why);
    return 1;
}

// The window is a program of its own, so that this one needs neither the
// widgets nor a display: it takes this process's place (Linux) or is waited
// for (Windows), told the data folder and which program to start at log-in.
int runWindow(const Invocation &invocation, char *program)
{
    if (!wardix::platform::displayAvailable())
        return cannotOpenWindow(QStringLiteral("Wardix needs a display for its window; without one, run \"wardix --headless\"."));
    // Qt keeps referring to argc and argv, so both must outlive app: qtArgc is a global, and this
    // array is declared before it.
    char *qtArgv[] = {program, nullptr};
    QCoreApplication app(qtArgc, qtArgv);
    const QString window = windowProgram();
    if (window.isEmpty()) {
        return cannotOpenWindow(QStringLiteral("Wardix cannot open its window: %1 is not installed (on Debian, the "
                                               "package wardix-window). Without it, run \"wardix --headless\".")
                                    .arg(QLatin1String(WARDIX_WINDOW_PROGRAM)));
    }
    using wardix::catalogue::toPlatformText;
    // The window's main accepts exactly these four arguments in this order and refuses to start
    // otherwise, so the two must change together.
    const wardix::Result<int> ended =
        wardix::platform::runInstead(toPlatformText(QDir::toNativeSeparators(window)),
                                     {"--data-folder", toPlatformText(chooseDataFolder(invocation)), "--program",
                                      toPlatformText(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()))});
    if (!ended.ok())
        return cannotOpenWindow(QStringLiteral("Wardix cannot open its window: ") + wardix::messageText(ended));
    // Reached when the window's program was waited for: its exit code becomes this one's.
    return ended.value();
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
    // Must precede every data folder lookup, as AppDataLocation is built from the application
    // name.
    wardix::app::describeApplication();
    const Invocation invocation = Invocation::parse(wardix::app::programArguments(argc, argv));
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
