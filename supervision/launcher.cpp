/*
 * Turns a server's stored settings into a running process, and does the same for its before-start
 * command. Both launches prepare the log first and then pass everything to the process services in
 * one request. Only a failed start fails the launch: trouble with the log or the console travels
 * beside the pid as text. The markers come from the log path alone, with no state kept here.
 */
#include "supervision/launcher.h"

#include "catalogue/id_bytes.h"
#include "catalogue/result_text.h"
#include "catalogue/server_options.h"
#include "catalogue/server_settings.h"
#include "platform/process_services.h"
#include "supervision/console_pipes.h"
#include "supervision/directory_of.h"
#include "supervision/output_logs.h"

#include <QFileInfo>

namespace wardix::supervision {

Result<Launched> Launcher::launch(const QString &id) const
{
    const QString program = settings.program(id);
    const Result<QString> log = logs.prepare(id);
    // Taken as it is set now: a server keeps the console it was started with.
    const bool stdinConsole = catalogue::storedConsole(settings, id).kind == catalogue::ConsoleSetting::Kind::Stdin;
    if (!stdinConsole)
        consoles.discard(id);
    // A console of another kind counts as a success with an empty path, so no problem is reported
    // for it. A failed prepare also passes on an empty path, but its message ends up in
    // consoleProblem.
    const Result<QString> console = stdinConsole ? consoles.prepare(id) : Result<QString>(QString());
    using catalogue::toPlatformText;
    const Result<int> started = processes.start({toPlatformText(program), toPlatformText(settings.commandLine(id)),
                                                 toPlatformText(directoryOf(program)),
                                                 log.ok() ? toPlatformText(log.value()) : std::string(),
                                                 markerFor(id).toStdString(),
                                                 console.ok() ? toPlatformText(console.value()) : std::string(),
                                                 environmentOf(id)});
    if (!started.ok())
        return started.failure();
    return Launched{started.value(), log.ok() ? QString() : messageText(log),
                    console.ok() ? QString() : messageText(console)};
}

Result<Launched> Launcher::launchBeforeStart(const QString &id, const QString &commandLine) const
{
    const Result<QString> log = logs.prepare(id);
    // Written after prepare, which may rotate the log and would move the line into the older part,
    // and before the start, so that the command's output follows it.
    logs.note(id, QStringLiteral("Wardix: running the before-start command: ") + commandLine);
    using catalogue::toPlatformText;
    const Result<int> started = processes.start({std::string(), toPlatformText(commandLine),
                                                 toPlatformText(directoryOf(settings.program(id))),
                                                 log.ok() ? toPlatformText(log.value()) : std::string(),
                                                 beforeStartMarkerFor(id).toStdString(), std::string(),
                                                 environmentOf(id), true});
    if (!started.ok())
        return started.failure();
    return Launched{started.value(), log.ok() ? QString() : messageText(log), QString()};
}

std::vector<platform::EnvironmentChange> Launcher::environmentOf(const QString &id) const
{
    using catalogue::toPlatformText;
    std::vector<platform::EnvironmentChange> environment;
    // An entry without a value is passed on as nullopt, which stays distinct from one whose value
    // is empty text.
    for (const catalogue::EnvEntry &entry : catalogue::storedEnv(settings, id))
        environment.push_back({toPlatformText(entry.name),
                               entry.value ? std::optional(toPlatformText(*entry.value)) : std::nullopt});
    return environment;
}

QString Launcher::failureReason(const QString &id, const Failure &failure) const
{
    // With the program /opt/a/srv, the message 'cannot start "/opt/a/srv": program file not found'
    // becomes "program file not found". The path is read again here, so if it was changed since
    // the launch the prefix no longer matches and the whole message is returned.
    const QString message = QString::fromStdString(failure.message);
    const QString aboutProgram = QStringLiteral("cannot start \"%1\": ").arg(settings.program(id));
    return message.startsWith(aboutProgram) ? message.mid(aboutProgram.size()) : message;
}

QString Launcher::markerFor(const QString &id) const
{
    return QFileInfo(logs.pathFor(id)).absoluteFilePath();
}

QString Launcher::beforeStartMarkerFor(const QString &id) const
{
    // No log path ends so: it names no server's processes.
    return markerFor(id) + QStringLiteral(" before-start");
}

}  // namespace wardix::supervision
