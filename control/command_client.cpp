#include "control/command_client.h"

#include "catalogue/keeper_options.h"
#include "control/channel.h"
#include "control/command_handler.h"
#include "control/status_report.h"
#include "platform/program_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>

namespace wardix::control {

namespace {

using Command = Request::Command;

constexpr int ConnectTimeLimitMs = 2000;
constexpr int AnswerTimeLimitMs = 10000;

Result<ClientCommand> usage(const QString &problem)
{
    return failureWith(problem);
}

void writeOut(std::FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

void say(std::FILE *stream, const QString &text)
{
    if (!text.isEmpty())
        writeOut(stream, text.toUtf8() + '\n');
}

// The program's full path: relative to the working directory, or, for a bare
// name that names no file there, found on the PATH as a shell would.
QString programPath(const QString &program, const QString &workingDirectory)
{
    if (program.isEmpty())
        return program;
    const QString here = QDir(workingDirectory).absoluteFilePath(program);
    const bool bare = !program.contains(u'/') && !program.contains(QDir::separator());
    if (bare && !QFileInfo::exists(here)) {
        if (const QString found = QStandardPaths::findExecutable(program); !found.isEmpty())
            return QDir::toNativeSeparators(found);
    }
    return QDir::toNativeSeparators(here);
}

// ID PROGRAM [-- ARG...] | ID PROGRAM --command-line TEXT
Result<ClientCommand> parseServerDefinition(ClientCommand command, const QStringList &arguments,
                                            const QString &workingDirectory)
{
    const QString name = command.request.command == Command::Add ? QStringLiteral("add") : QStringLiteral("update");
    if (arguments.size() < 2 || arguments[0] == QLatin1String("--") || arguments[1] == QLatin1String("--"))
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
            args.push_back(arg.toStdString());
        command.request.commandLine = QString::fromStdString(platform::joinCommandLine(args));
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
    for (const QString &argument : arguments) {
        if (!argument.startsWith(QLatin1String("--"))) {
            command.request.ids << argument;
            continue;
        }
        if (!options.contains(argument))
            return usage(QStringLiteral("%1 has no option %2.").arg(name, argument));
        command.json = command.json || argument == QLatin1String("--json");
        command.request.all = command.request.all || argument == QLatin1String("--all");
        command.request.wait = command.request.wait && argument != QLatin1String("--no-wait");
    }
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
        if (arguments.size() != 1)
            return usage(QStringLiteral("remove takes one server ID."));
        request.id = arguments[0];
        return command;
    }
    if (name == QLatin1String("log")) {
        request.command = Command::Log;
        command.follow = arguments.contains(QStringLiteral("--follow"));
        QStringList ids = arguments;
        ids.removeAll(QStringLiteral("--follow"));
        if (ids.size() != 1 || ids[0].startsWith(QLatin1String("--")))
            return usage(QStringLiteral("log takes one server ID and maybe --follow."));
        request.id = ids[0];
        return command;
    }
    if (name == QLatin1String("set")) {
        request.command = Command::Set;
        request.global = !arguments.isEmpty() && arguments[0] == QLatin1String("--global");
        if (arguments.size() != 3)
            return usage(QStringLiteral("set takes a server ID, a setting (delay, server-system, schedule, probe, probe-grace, probe-every, "
                                        "probe-timeout, probe-failures) and its value, or "
                                        "--global, an option (%1) and on or off.")
                             .arg(catalogue::KeeperOptions::names().join(QStringLiteral(", "))));
        if (!request.global)
            request.id = arguments[0];
        request.setting = arguments[1];
        request.value = arguments[2];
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

// Writes the log from where it was left; a log emptied by its rotation is
// read again from its start.
int showLog(const QString &path, bool follow)
{
    qint64 position = 0;
    for (bool first = true;; first = false) {
        QFile log(path);
        if (log.open(QIODevice::ReadOnly)) {
            if (log.size() < position)
                position = 0;
            log.seek(position);
            while (!log.atEnd()) {
                const QByteArray chunk = log.read(64 * 1024);
                if (chunk.isEmpty())
                    break;
                writeOut(stdout, chunk);
                position += chunk.size();
            }
        } else if (first && !follow) {
            say(stderr, QStringLiteral("The server has written no output yet."));
            return int(Outcome::Done);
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
                                      : statusTable(servers).toUtf8());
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
