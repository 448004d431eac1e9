#include "catalogue/data_folder.h"
#include "catalogue/data_folder_lock.h"
#include "platform/clock.h"
#include "platform/process_services.h"
#include "platform/window_automation.h"
#include "window/dialogs.h"
#include "window/prog_mon.h"

#include "wardix_version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStandardPaths>

#include <cstdio>

namespace {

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

// Answers --help and --version and refuses anything else, without a display.
int answerCommandLine(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Keeps server programs running and starts them again when they end.\n"
                       "Wardix has no other options: everything is set in its window."));
    parser.addHelpOption();
    parser.addVersionOption();
    // Ends the program on --help, --version or an unknown option.
    parser.process(app);
    // No option is left, so an argument is; only a lone "--" leaves the parser none.
    const QStringList unexpected = parser.positionalArguments();
    std::fprintf(stderr, "%s: Unexpected argument '%s'.\n", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(unexpected.isEmpty() ? QStringLiteral("--") : unexpected.constFirst()));
    return 1;
}

int refuse(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    wardix::window::QtDialogs(nullptr).critical(QStringLiteral("Wardix"), text);
    return 1;
}

}  // namespace

int main(int argc, char *argv[])
{
    describeApplication();
    if (argc > 1)
        return answerCommandLine(argc, argv);

    QApplication app(argc, argv);

    using wardix::catalogue::DataFolder;
    const QString dataFolder = DataFolder::choose(QCoreApplication::applicationDirPath(),
                                                  QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (const wardix::Result<> created = DataFolder::create(dataFolder); !created.ok())
        return refuse(wardix::messageText(created));
    wardix::catalogue::DataFolderLock lock(dataFolder);
    if (const wardix::Result<> locked = lock.acquire(); !locked.ok())
        return refuse(wardix::messageText(locked));

    const auto processes = wardix::platform::createProcessServices();
    const auto automation = wardix::platform::createWindowAutomation();
    const wardix::platform::SystemClock clock;

    wardix::window::ProgMonServices services{dataFolder, *processes, *automation, clock, nullptr, {}};
    wardix::window::ProgMon window(services);
    window.show();
    return app.exec();
}
