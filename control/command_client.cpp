#include "control/command_client.h"

#include "catalogue/id_bytes.h"
#include "catalogue/keeper_options.h"
#include "catalogue/server_options.h"
#include "control/channel.h"
#include "control/command_handler.h"
#include "control/front_ends.h"
#include "control/status_report.h"
#include "platform/program_session.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <filesystem>

namespace wardix::control {

namespace {

using Command = Request::Command;

constexpr int ConnectTimeLimitMs = 2000;
constexpr int AnswerTimeLimitMs = 10000;

Result<ClientCommand> usage(const QString &problem)
{
    return failureWith(problem);
}

void say(std::FILE *stream, const QString &text)
{
    if (!text.isEmpty())
        printLine(stream, text);
}

// The program's full path: relative to the working directory, or, for a bare
// name that names no file there, found on the PATH as a shell would.
QString programPath(const QString &program, const QString &workingDirectory)
{
    if (program.isEmpty())
        return program;
    const QString here = QDir(workingDirectory).absoluteFilePath(program);
    const bool bare = !program.contains(u'/') && !program.contains(QDir::separator());
    std::error_code error;
    if (bare && !std::filesystem::exists(catalogue::toPlatformPath(here), error)) {
        if (const QString found = QStandardPaths::findExecutable(program); !found.isEmpty())
            return QDir::toNativeSeparators(found);
    }
    return QDir::toNativeSeparators(here);
}

// A command's arguments: its options (--name) wherever they stand before a
// "--", and the rest in order; all after "--" is taken as it is, so that an
// ID may begin with "-".
struct Arguments {
    QStringList options;
    QStringList operands;
};

Result<Arguments> splitOptions(const QString &name, const QStringList &arguments, const QStringList &known)
{
    Arguments split;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--")) {
            split.operands += arguments.mid(i + 1);
            break;
        }
        if (!argument.startsWith(QLatin1String("--"))) {
            split.operands << argument;
        } else if (known.contains(argument)) {
            split.options << argument;
        } else {
            return failureWith(
                QStringLiteral("%1 has no option %2; an ID that begins with \"-\" goes after \"--\".").arg(name, argument));
        }
    }
    return split;
}

// [--] ID PROGRAM [-- ARG...] | [--] ID PROGRAM --command-line TEXT
Result<ClientCommand> parseServerDefinition(ClientCommand command, QStringList arguments,
                                            const QString &workingDirectory)
{
    const QString name = command.request.command == Command::Add ? QStringLiteral("add") : QStringLiteral("update");
    if (!arguments.isEmpty() && arguments[0] == QLatin1String("--"))
        arguments.removeFirst();
    if (arguments.size() < 2 || arguments[1] == QLatin1String("--"))
        return usage(QStringLiteral("%1 needs an ID and a program.").arg(name));
    command.request.id = arguments[0];
    command.request.program = programPath(arguments[1], workingDirectory);
    const QStringList rest = arguments.mid(2);
    if (rest.isEmpty()) {
        command.request.commandLine = QStringLiteral("");
    } else if (rest[0] == QLatin1String("--command-line") && rest.size() == 2) {
        command.request.commandLine = rest[1];
    } else if (rest[0] == QLatin1String("--")) {
        std::vector<std::string> args;
        for (const QString &arg : rest.mid(1))
            args.push_back(catalogue::toPlatformText(arg));
        command.request.commandLine = catalogue::fromPlatformText(platform::joinCommandLine(args));
    } else {
        return usage(QStringLiteral("%1: the program's arguments follow \"--\", or come as --command-line TEXT.")
                         .arg(name));
    }
    return command;
}

// ID... and the command's own options.
Result<ClientCommand> parseServerList(ClientCommand command, const QString &name, const QStringList &arguments,
                                      const QStringList &options)
{
    const Result<Arguments> split = splitOptions(name, arguments, options);
    if (!split.ok())
        return split.failure();
    const QStringList &given = split.value().options;
    command.request.ids = split.value().operands;
    command.json = given.contains(QStringLiteral("--json"));
    command.request.all = given.contains(QStringLiteral("--all"));
    command.request.wait = !given.contains(QStringLiteral("--no-wait"));
    if (name == QLatin1String("status"))
        return command;
    if (command.request.all == !command.request.ids.isEmpty())
        return usage(QStringLiteral("%1 takes server IDs or --all.").arg(name));
    return command;
}

}  // namespace

Result<ClientCommand> ClientCommand::parse(const QString &name, const QStringList &arguments,
                                           const QString &workingDirectory)
{
    ClientCommand command;
    Request &request = command.request;
    if (name == QLatin1String("status")) {
        request.command = Command::Status;
        return parseServerList(command, name, arguments, {QStringLiteral("--json")});
    }
    if (name == QLatin1String("start") || name == QLatin1String("restart")) {
        request.command = name == QLatin1String("start") ? Command::Start : Command::Restart;
        return parseServerList(command, name, arguments, {QStringLiteral("--all")});
    }
    if (name == QLatin1String("stop")) {
        request.command = Command::Stop;
        return parseServerList(command, name, arguments, {QStringLiteral("--all"), QStringLiteral("--no-wait")});
    }
    if (name == QLatin1String("add") || name == QLatin1String("update")) {
        request.command = name == QLatin1String("add") ? Command::Add : Command::Update;
        return parseServerDefinition(command, arguments, workingDirectory);
    }
    if (name == QLatin1String("remove")) {
        request.command = Command::Remove;
        const Result<Arguments> split = splitOptions(name, arguments, {});
        if (!split.ok())
            return split.failure();
        if (split.value().operands.size() != 1)
            return usage(QStringLiteral("remove takes one server ID."));
        request.id = split.value().operands[0];
        return command;
    }
    if (name == QLatin1String("log")) {
        request.command = Command::Log;
        const Result<Arguments> split = splitOptions(name, arguments, {QStringLiteral("--follow")});
        if (!split.ok())
            return split.failure();
        if (split.value().operands.size() != 1)
            return usage(QStringLiteral("log takes one server ID and maybe --follow."));
        command.follow = !split.value().options.isEmpty();
        request.id = split.value().operands[0];
        return command;
    }
    if (name == QLatin1String("set")) {
        request.command = Command::Set;
        const Result<Arguments> split = splitOptions(name, arguments, {QStringLiteral("--global")});
        if (!split.ok())
            return split.failure();
        request.global = !split.value().options.isEmpty();
        // set [--] ID SETTING VALUE, or set --global OPTION VALUE
        QStringList operands = split.value().operands;
        // A server's value may come as several words ("warn 5,1 say Restart in {minutes} min").
        if (request.global ? operands.size() != 2 : operands.size() < 3) {
            QStringList settings{QStringLiteral("delay, server-system, schedule, probe, probe-grace, probe-every, "
                                                "probe-timeout, probe-failures")};
            for (const catalogue::ServerOption &option : catalogue::serverOptions())
                settings << QLatin1String(option.name);
            return usage(QStringLiteral("set takes a server ID, a setting (%1) and its value, or "
                                        "--global, an option (%2) and on or off.")
                             .arg(settings.join(QStringLiteral(", ")),
                                  catalogue::KeeperOptions::names().join(QStringLiteral(", "))));
        }
        if (!request.global)
            request.id = operands.takeFirst();
        request.setting = operands.takeFirst();
        request.value = operands.join(u' ');
        return command;
    }
    return usage(QStringLiteral("Unexpected argument '%1'.").arg(name));
}

Result<Answer> ask(const QString &dataFolder, const Request &request)
{
    const QString shown = QDir::toNativeSeparators(QDir(dataFolder).absolutePath());
    const Result<QString> name = Channel(dataFolder).name();
    if (!name.ok())
        return failureWith(QStringLiteral("No Wardix runs on the data folder %1: %2").arg(shown, messageText(name)));
    QLocalSocket socket;
    socket.connectToServer(name.value());
    if (!socket.waitForConnected(ConnectTimeLimitMs))
        return failureWith(QStringLiteral("No Wardix runs on the data folder %1.").arg(shown));
    socket.write(request.encode());
    const bool waits = request.command == Command::Restart || (request.command == Command::Stop && request.wait);
    const int limit = waits ? int(std::chrono::milliseconds(CommandHandler::WaitLimit).count()) + AnswerTimeLimitMs
                            : AnswerTimeLimitMs;
    QByteArray received;
    QDeadlineTimer deadline(limit);
    while (!received.contains('\n') && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(deadline.remainingTime()));
        received += socket.readAll();
    }
    received += socket.readAll();
    const Result<Answer> answer = Answer::decode(received.left(received.indexOf('\n')));
    if (!answer.ok())
        return failureWith(QStringLiteral("The Wardix of the data folder %1 gave no answer.").arg(shown));
    return answer;
}

namespace {

// The last bytes read of a log, to tell it from one emptied and refilled.
constexpr qsizetype TailBytes = 64;

// Writes file from position to its end; returns where that end was, and
// keeps the bytes just before it in tail.
qint64 writeFrom(QFile &file, qint64 position, QByteArray &tail)
{
    file.seek(position);
    for (QByteArray chunk; !(chunk = file.read(64 * 1024)).isEmpty(); position += chunk.size()) {
        writeOut(stdout, chunk);
        tail = QByteArray(tail + chunk).right(TailBytes);
    }
    return position;
}

// Whether the log was emptied since it was read up to position: it is
// shorter, or holds other bytes just before position than those read there.
bool emptiedSince(QFile &log, qint64 position, const QByteArray &tail)
{
    if (log.size() < position)
        return true;
    return log.seek(position - tail.size()) && log.read(tail.size()) != tail;
}

// Why the log cannot be read; empty when it only is not there yet.
QString openProblem(const QFile &log)
{
    std::error_code error;
    static_cast<void>(std::filesystem::status(catalogue::toPlatformPath(log.fileName()), error));
    if (error == std::errc::no_such_file_or_directory)
        return QString();
    return QStringLiteral("Cannot open the log %1: %2")
        .arg(QDir::toNativeSeparators(log.fileName()),
             error ? catalogue::fromPlatformText(error.message()) : log.errorString());
}

// Writes the log from where it was left. A rotation copies the log to
// <log>.1 and empties it in place: once the log has been emptied, the rest of
// what followed the place left is in that copy, and the log itself is read
// again from its start.
int showLog(const QString &path, bool follow)
{
    qint64 position = 0;
    QByteArray tail;
    for (bool first = true;; first = false) {
        QFile log(path);
        if (log.open(QIODevice::ReadOnly)) {
            if (emptiedSince(log, position, tail)) {
                QFile older(path + QStringLiteral(".1"));
                if (older.open(QIODevice::ReadOnly) && older.size() > position)
                    writeFrom(older, position, tail);
                position = 0;
                tail.clear();
            }
            position = writeFrom(log, position, tail);
        } else if (first) {
            if (const QString problem = openProblem(log); !problem.isEmpty()) {
                say(stderr, problem);
                return int(Outcome::Refused);
            }
            if (!follow) {
                say(stderr, QStringLiteral("The server has written no output yet."));
                return int(Outcome::Done);
            }
        }
        if (!follow)
            return int(Outcome::Done);
        QThread::msleep(250);
    }
}

}  // namespace

int runCommand(const ClientCommand &command, const QString &dataFolder)
{
    const Result<Answer> asked = ask(dataFolder, command.request);
    if (!asked.ok()) {
        say(stderr, messageText(asked));
        return int(Outcome::NoKeeper);
    }
    const Answer &answer = asked.value();
    if (answer.outcome != Outcome::Done) {
        say(stderr, answer.message);
        return int(answer.outcome);
    }
    say(stdout, answer.message);
    switch (command.request.command) {
    case Command::Status: {
        const QJsonArray servers = answer.fields.value(QStringLiteral("servers")).toArray();
        writeOut(stdout, command.json ? QJsonDocument(servers).toJson(QJsonDocument::Indented)
                                      : QByteArray::fromStdString(catalogue::toPlatformText(statusTable(servers))));
        break;
    }
    case Command::Log:
        return showLog(answer.fields.value(QStringLiteral("path")).toString(), command.follow);
    default:
        break;
    }
    return int(Outcome::Done);
}

}  // namespace wardix::control
