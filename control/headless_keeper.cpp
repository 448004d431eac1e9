/*
 * Runs a keeper as a process with no window, and explains a data folder that is already taken.
 * runHeadlessKeeper locks the folder, builds the keeper, connects its signals to standard error,
 * opens the command channel, loads, and then stays in the event loop. The caller must have made
 * the QCoreApplication whose loop this is.
 */
#include "control/front_ends.h"

#include "catalogue/data_folder.h"
#include "catalogue/data_folder_lock.h"
#include "control/command_client.h"
#include "control/command_handler.h"
#include "control/command_server.h"
#include "platform/clock.h"
#include "platform/process_services.h"
#include "platform/program_session.h"
#include "platform/window_automation.h"
#include "supervision/keeper.h"
#include "supervision/stored_restart_options.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>

namespace wardix::control {

namespace {

void report(const QString &text)
{
    printLine(stderr, text);
}

}  // namespace

QString folderTakenMessage(const QString &dataFolder, const Result<> &lockFailure)
{
    // The holder of the lock is asked over its command channel what it is. The mode is the word
    // its CommandHandler was made with, "headless" below and "window" in serveCommands; an answer
    // with any other mode, or none, counts as a window.
    Request hello;
    hello.command = Request::Command::Hello;
    const Result<Answer> answer = ask(dataFolder, hello);
    if (!answer.ok())
        return messageText(lockFailure);
    if (answer.value().fields.value(QStringLiteral("mode")).toString() == QLatin1String("headless"))
        return messageText(lockFailure)
               + QStringLiteral("\nThat Wardix keeps the servers without a window: see them with \"wardix status\", "
                                "and stop it before you open the window here.");
    return messageText(lockFailure)
           + QStringLiteral("\nThat Wardix has its window open; \"wardix status\" shows its servers in a terminal.");
}

int runHeadlessKeeper(const QString &dataFolder)
{
    if (const Result<> created = catalogue::DataFolder::create(dataFolder); !created.ok()) {
        report(messageText(created));
        return 1;
    }
    // Declared before the keeper and so destroyed after it: the folder stays locked until the
    // keeper is gone.
    catalogue::DataFolderLock lock(dataFolder);
    if (const Result<> locked = lock.acquire(); !locked.ok()) {
        report(folderTakenMessage(dataFolder, locked));
        return 1;
    }

    const auto processes = platform::createProcessServices();
    const auto automation = platform::createWindowAutomation();
    const platform::SystemClock clock;
    const supervision::StoredRestartOptions options;
    supervision::Keeper keeper({dataFolder, *processes, *automation, clock, {}}, options);
    // This and the next two connections come before load(), so that what loading sets off is
    // reported too. _Exit runs no destructors, neither the keeper's nor the lock's.
    QObject::connect(&keeper.supervisor(), &supervision::Supervisor::restartFailed, [](const QString &reason) {
        report(QStringLiteral("Cannot log restart event.  Program shutdown! ") + reason);
        // As the window does: at once, and the servers keep running.
        std::_Exit(1);
    });
    // One line for each event, so that the journal tells what the servers did.
    QObject::connect(&keeper.supervisor(), &supervision::Supervisor::told, [](const QString &line) { report(line); });
    QObject::connect(&keeper.alerts(), &supervision::WebhookAlerts::dropped, [](const QString &sentence) { report(sentence); });
    CommandHandler handler(keeper, QStringLiteral("headless"));
    CommandServer server(handler, keeper.events());
    // Fatal here, while serveCommands lets the window go on without a channel. It comes before
    // load(), so a keeper that stops here has loaded nothing.
    if (const Result<> listening = server.listen(dataFolder); !listening.ok()) {
        report(messageText(listening));
        return 1;
    }
    // Not fatal: the servers are kept all the same.
    if (const Result<> serving = handler.serveMetrics(); !serving.ok())
        report(messageText(serving));
    if (const supervision::Keeper::Notice notice = keeper.load(); !notice.text.isEmpty())
        report(notice.text + u' ' + notice.details);

    // Queued, so that quit() runs from the event loop on the application's thread, wherever the
    // callback is called from. A request that comes before exec() waits for the loop instead of
    // being lost.
    platform::watchQuitRequests([] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    });
    report(QStringLiteral("Wardix %1 keeps the servers of %2 without a window; process %3.")
               .arg(QCoreApplication::applicationVersion(), QDir::toNativeSeparators(dataFolder))
               .arg(QCoreApplication::applicationPid()));
    return QCoreApplication::exec();
}

}  // namespace wardix::control
