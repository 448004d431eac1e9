/*
 * Turns the words of a command line into a request, sends it to the keeper that answers on the
 * data folder's channel, and shows what comes back. Parsing refuses a wrong use before anything is
 * sent, and it sets the flags that tell runCommand() which path to take. The console, event and
 * watch modes leave for functions of their own; the other commands make one exchange, a request
 * out and one line back. The password and the webhook's URL are read between parsing and asking,
 * so they do not pass through the arguments. The outcome of the exchange decides the exit code.
 */
#include "control/command_client.h"

#include "catalogue/id_bytes.h"
#include "catalogue/keeper_options.h"
#include "catalogue/server_options.h"
#include "control/channel.h"
#include "control/command_handler.h"
#include "control/console_session.h"
#include "control/event_client.h"
#include "control/front_ends.h"
#include "control/status_report.h"
#include "platform/program_session.h"
#include "supervision/planned_stops.h"
#include "supervision/log_follower.h"

#include <QDir>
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
// For an answer the keeper gives at once; ask() adds it to the keeper's own longest wait for stops
// and restarts.
constexpr int AnswerTimeLimitMs = 10000;

Result<ClientCommand> usage(const QString &problem)
{
    return failureWith(problem);
}

// An empty text prints nothing, not an empty line, so callers can pass on a message without
// looking whether there is one.
void say(std::FILE *stream, const QString &text)
{
    if (!text.isEmpty())
        printLine(stream, text);
}

// The program's full path: relative to the working directory, or, for a bare
// name that names no file there, found on the PATH as a shell would.
QString programPath(const QString &program, const QString &workingDirectory)
{
    // An empty program stays empty; absoluteFilePath() would turn it into the working directory
    // itself.
    if (program.isEmpty())
        return program;
    const QString here = QDir(workingDirectory).absoluteFilePath(program);
    const bool bare = !program.contains(u'/') && !program.contains(QDir::separator());
    std::error_code error;
    // The working directory wins over the PATH: in /srv/game, "server" becomes /srv/game/server
    // when that file exists and is looked up on the PATH when it does not. A name with a separator
    // in it is not looked up. A failing existence check counts as no file; the error is held, not
    // thrown.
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

// Walks the words once. "srv1 --all -- --odd" gives the option --all and the operands srv1 and
// --odd, if --all is in known; an option that is not is refused. Options carry no value here, so
// one that does must be taken out beforehand, as takeMinutesAhead() does.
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
    // The leading "--" is dropped by hand, not by splitOptions(), since the program's own
    // arguments may hold options and a second "--".
    if (!arguments.isEmpty() && arguments[0] == QLatin1String("--"))
        arguments.removeFirst();
    // The second word must be a program: in "add srv1 -- x" it is "--", which shows that the
    // program is missing.
    if (arguments.size() < 2 || arguments[1] == QLatin1String("--"))
        return usage(QStringLiteral("%1 needs an ID and a program.").arg(name));
    command.request.id = arguments[0];
    command.request.program = programPath(arguments[1], workingDirectory);
    const QStringList rest = arguments.mid(2);
    if (rest.isEmpty()) {
        command.request.commandLine = QStringLiteral("");
    } else if (rest[0] == QLatin1String("--command-line") && rest.size() == 2) {
        // The text goes through as one word, unsplit; the size check refuses both a missing text
        // and words after it.
        command.request.commandLine = rest[1];
    } else if (rest[0] == QLatin1String("--")) {
        // The request carries one string, so the words are joined here. The "--" itself is left
        // out: "-- -p 1 2" joins -p, 1 and 2.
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

// "--in MINUTES" before any "--", taken out of arguments; 0 when not there.
Result<int> takeMinutesAhead(const QString &name, QStringList &arguments)
{
    // An --in counts only before the "--"; after it, it may be an ID. For "srv1 --in 10", at is 1,
    // the number is read from position 2, and both words leave the list, so that splitOptions()
    // later sees srv1 alone.
    const qsizetype end = arguments.indexOf(QStringLiteral("--"));
    const qsizetype at = arguments.indexOf(QStringLiteral("--in"));
    if (at < 0 || (end >= 0 && at > end))
        return 0;
    bool number = false;
    // value() gives an empty string past the end, so an "--in" that is the last word fails as a
    // number and is not read out of bounds.
    const int minutes = arguments.value(at + 1).toInt(&number);
    if (!number || minutes < 1 || minutes > supervision::PlannedStops::LongestMinutesAhead || at + 1 == end)
        return failureWith(QStringLiteral("--in takes whole minutes from 1 to %1, as in \"%2 srv1 --in 10\".")
                               .arg(supervision::PlannedStops::LongestMinutesAhead)
                               .arg(name));
    // Only the first pair goes: a second --in before the "--" stays in the list and is refused by
    // splitOptions() as unknown.
    arguments.remove(at, 2);
    return minutes;
}

// ID... and the command's own options.
// name ID, with no options but those allowed: the ID goes into the request,
// and the options given come back; one ID and no more, or usageText.
Result<QStringList> takeOneId(Request &request, const QString &name, const QStringList &arguments,
                              const QStringList &allowed, const QString &usageText)
{
    const Result<Arguments> split = splitOptions(name, arguments, allowed);
    if (!split.ok())
        return split.failure();
    if (split.value().operands.size() != 1)
        return failureWith(usageText);
    request.id = split.value().operands[0];
    return split.value().options;
}

Result<ClientCommand> parseServerList(ClientCommand command, const QString &name, QStringList arguments,
                                      const QStringList &options)
{
    // Must come before splitOptions(), which knows no options with values and would refuse --in.
    // start skips this step, so --in is refused for it.
    if (command.request.command == Command::Restart || command.request.command == Command::Stop) {
        const Result<int> minutes = takeMinutesAhead(name, arguments);
        if (!minutes.ok())
            return minutes.failure();
        command.request.inMinutes = minutes.value();
    }
    const Result<Arguments> split = splitOptions(name, arguments, options);
    if (!split.ok())
        return split.failure();
    const QStringList &given = split.value().options;
    command.request.ids = split.value().operands;
    command.json = given.contains(QStringLiteral("--json"));
    command.watch = given.contains(QStringLiteral("--watch"));
    command.request.all = given.contains(QStringLiteral("--all"));
    // Waiting is the default; of the commands parsed here only stop accepts --no-wait, so the
    // others keep it true.
    command.request.wait = !given.contains(QStringLiteral("--no-wait"));
    if (name == QLatin1String("status") && command.json && command.watch)
        return usage(QStringLiteral("status --watch shows the table; \"wardix events --json\" gives each change as JSON."));
    // status may go without IDs, which asks for every server, so the check below does not apply to
    // it.
    if (name == QLatin1String("status"))
        return command;
    // Exactly one of the two must be given. With --all and srv1 both sides are true, with neither
    // both are false; either way the sides are equal and the use is refused.
    if (command.request.all == !command.request.ids.isEmpty())
        return usage(QStringLiteral("%1 takes server IDs or --all.").arg(name));
    return command;
}

}  // namespace

// The name picks the branch and with it the options allowed; a name that no branch knows falls
// through to the last line. Each branch sets request.command before it parses further, because
// parseServerList() and parseServerDefinition() choose their checks or sentences by it.
Result<ClientCommand> ClientCommand::parse(const QString &name, const QStringList &arguments,
                                           const QString &workingDirectory)
{
    ClientCommand command;
    Request &request = command.request;
    if (name == QLatin1String("status")) {
        request.command = Command::Status;
        return parseServerList(command, name, arguments, {QStringLiteral("--json"), QStringLiteral("--watch")});
    }
    if (name == QLatin1String("events")) {
        request.command = Command::Events;
        const Result<Arguments> split = splitOptions(name, arguments, {QStringLiteral("--json")});
        if (!split.ok())
            return split.failure();
        if (!split.value().operands.isEmpty())
            return usage(QStringLiteral("events takes no server IDs: it tells the changes of every server."));
        command.json = !split.value().options.isEmpty();
        return command;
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
        const Result<QStringList> given = takeOneId(request, name, arguments, {}, QStringLiteral("remove takes one server ID."));
        if (!given.ok())
            return given.failure();
        return command;
    }
    if (name == QLatin1String("log")) {
        request.command = Command::Log;
        const Result<QStringList> given = takeOneId(request, name, arguments, {QStringLiteral("--follow")},
                                                    QStringLiteral("log takes one server ID and maybe --follow."));
        if (!given.ok())
            return given.failure();
        command.follow = !given.value().isEmpty();
        return command;
    }
    if (name == QLatin1String("send")) {
        // send [--] ID TEXT...: every word after the ID is the line's, whatever it looks like.
        request.command = Command::Send;
        // Not through splitOptions(), which would refuse words such as --force inside the line.
        // "send srv1 say --force now" gives the ID srv1 and the line "say --force now".
        QStringList words = arguments;
        if (!words.isEmpty() && words[0] == QLatin1String("--"))
            words.removeFirst();
        else if (!words.isEmpty() && words[0].startsWith(u'-'))
            return usage(QStringLiteral("send has no option %1; an ID that begins with \"-\" goes after \"--\".")
                             .arg(words[0]));
        if (words.size() < 2)
            return usage(QStringLiteral("send takes a server ID and the line to send."));
        request.id = words.takeFirst();
        request.line = words.join(u' ');
        return command;
    }
    if (name == QLatin1String("console")) {
        // The console borrows the log's command, but attach makes runCommand() leave before that
        // request is asked; what it uses is the ID.
        request.command = Command::Log;
        const Result<QStringList> given = takeOneId(request, name, arguments, {}, QStringLiteral("console takes one server ID."));
        if (!given.ok())
            return given.failure();
        command.attach = true;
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
        // The password is read, never taken from the command line, where every user sees it (ps).
        if (!request.global && operands.size() >= 2 && operands[1] == QLatin1String("rcon-password")) {
            if (operands.size() > 2)
                return usage(QStringLiteral("set ID rcon-password takes no value: any user of this machine can "
                                            "read a command line, so the password is read from standard input or "
                                            "typed at a prompt."));
            request.id = operands[0];
            request.setting = operands[1];
            // The request leaves here without a value; runCommand() fills it in after reading.
            command.readsPassword = true;
            return command;
        }
        // As the password: the URL lets anyone who reads it post.
        if (request.global && !operands.isEmpty() && operands[0] == QLatin1String(catalogue::KeeperOptions::WebhookName)) {
            // value(1) is empty when no kind was given, so the size check below is what refuses a
            // bare "webhook".
            const QString kind = operands.value(1);
            if (operands.size() != 2 || (kind != QLatin1String("off") && !catalogue::KeeperOptions::webhookKindNamed(kind)))
                return usage(QStringLiteral("set --global webhook takes its kind, discord or json (or off, which "
                                            "removes it), and no URL: any user of this machine can read a command "
                                            "line, so the URL is read from standard input or typed at a prompt."));
            request.setting = operands[0];
            request.value = kind;
            command.readsWebhookUrl = kind != QLatin1String("off");
            return command;
        }
        // A server's value may come as several words ("warn 5,1 say Restart in {minutes} min").
        if (request.global ? operands.size() != 2 : operands.size() < 3) {
            QStringList settings{QStringLiteral("delay, server-system, schedule, probe, probe-grace, probe-every, "
                                                "probe-timeout, probe-failures")};
            for (const catalogue::ServerOption &option : catalogue::serverOptions())
                settings << QLatin1String(option.name);
            return usage(QStringLiteral("set takes a server ID, a setting (%1) and its value (none for "
                                        "rcon-password, which is read), or --global, an option (%2) and on or off, "
                                        "metrics and HOST:PORT or off, or webhook and discord, json or off.")
                             .arg(settings.join(QStringLiteral(", ")),
                                  catalogue::KeeperOptions::names().join(QStringLiteral(", "))));
        }
        // Taken from the front in turn: "srv1 warn 5,1 say Restart" leaves the ID srv1, the
        // setting warn and the value "5,1 say Restart".
        if (!request.global)
            request.id = operands.takeFirst();
        request.setting = operands.takeFirst();
        request.value = operands.join(u' ');
        return command;
    }
    return usage(QStringLiteral("Unexpected argument '%1'.").arg(name));
}

QString shownFolder(const QString &dataFolder)
{
    return QDir::toNativeSeparators(QDir(dataFolder).absolutePath());
}

Result<> connectToKeeper(QLocalSocket &socket, const QString &dataFolder)
{
    const QString shown = shownFolder(dataFolder);
    const Result<QString> name = Channel(dataFolder).name();
    if (!name.ok())
        return failureWith(QStringLiteral("No Wardix runs on the data folder %1: %2").arg(shown, messageText(name)));
    socket.connectToServer(name.value());
    if (!socket.waitForConnected(ConnectTimeLimitMs))
        return failureWith(QStringLiteral("No Wardix runs on the data folder %1.").arg(shown));
    return {};
}

Result<Answer> ask(const QString &dataFolder, const Request &request)
{
    QLocalSocket socket;
    if (const Result<> connected = connectToKeeper(socket, dataFolder); !connected.ok())
        return connected.failure();
    socket.write(request.encode());
    // A restart, or a stop that waits, is answered when the servers have stopped or the keeper's
    // time is up, so the client must outlast the keeper's longest wait. A planned one and a stop
    // with --no-wait get the plain 10 seconds, as do the other commands.
    const bool waits = request.inMinutes == 0
                       && (request.command == Command::Restart || (request.command == Command::Stop && request.wait));
    const int limit = waits ? int(std::chrono::milliseconds(CommandHandler::LongestWait).count()) + AnswerTimeLimitMs
                            : AnswerTimeLimitMs;
    QByteArray received;
    // One deadline for the whole answer: the remaining time shrinks with each round, so an answer
    // that trickles in does not extend the wait.
    QDeadlineTimer deadline(limit);
    while (!received.contains('\n') && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(deadline.remainingTime()));
        received += socket.readAll();
    }
    received += socket.readAll();
    // The answer is one line. Without a line end indexOf() is -1 and left() returns an empty
    // array, so no part of a cut-off answer is taken for the whole.
    const Result<Answer> answer = Answer::decode(received.left(received.indexOf('\n')));
    if (!answer.ok())
        return failureWith(QStringLiteral("The Wardix of the data folder %1 gave no answer.").arg(shownFolder(dataFolder)));
    return answer;
}

namespace {

// Writes the log; following it, what is added to it as it comes.
int showLog(const QString &path, bool follow)
{
    supervision::LogFollower log(path);
    // Connected before the first read, or the output already in the log would be lost.
    QObject::connect(&log, &supervision::LogFollower::output, [](const QByteArray &bytes) { writeOut(stdout, bytes); });
    const Result<bool> there = log.readNew();
    if (!there.ok()) {
        say(stderr, messageText(there));
        return int(Outcome::Refused);
    }
    if (!follow) {
        if (!there.value())
            say(stderr, QStringLiteral("The server has written no output yet."));
        return int(Outcome::Done);
    }
    // Does not return: following ends with the process. A read that fails is passed over and tried
    // again after the next interval.
    for (;;) {
        QThread::msleep(supervision::LogFollower::Interval.count());
        static_cast<void>(log.readNew());
    }
}

// A secret from standard input, or typed at prompt in a terminal that does
// not show it; nothing, once noneGiven is said, when the input ended first.
std::optional<QString> readSecret(const QString &prompt, const QString &noneGiven)
{
    // No line and an empty line differ: the first cancels the command, the second goes on as an
    // empty string, which asks for removal.
    const std::optional<std::string> typed = platform::readHiddenLine(catalogue::toPlatformText(prompt));
    if (!typed) {
        say(stderr, noneGiven);
        return std::nullopt;
    }
    return catalogue::fromPlatformText(*typed);
}

}  // namespace

// exitCode is set only on failure: NoKeeper when no answer came, the keeper's own outcome when it
// was not Done.
std::optional<Answer> askOrSayWhyNot(const QString &dataFolder, const Request &request, int &exitCode)
{
    const Result<Answer> asked = ask(dataFolder, request);
    if (!asked.ok()) {
        say(stderr, messageText(asked));
        exitCode = int(Outcome::NoKeeper);
        return std::nullopt;
    }
    if (asked.value().outcome != Outcome::Done) {
        say(stderr, asked.value().message);
        exitCode = int(asked.value().outcome);
        return std::nullopt;
    }
    return asked.value();
}

void showConsoleAnswer(const Answer &answer)
{
    // A text that already ends in a line end gets no second one, and an empty or missing one
    // writes nothing.
    const QString text = answer.fields.value(QStringLiteral("answer")).toString();
    if (!text.isEmpty())
        writeOut(stdout, QByteArray::fromStdString(catalogue::toPlatformText(text.endsWith(u'\n') ? text : text + u'\n')));
}

int runCommand(const ClientCommand &command, const QString &dataFolder)
{
    // A copy, because a secret read below is added to it; command itself stays as parsed.
    Request request = command.request;
    // Tested first, since a console command carries the Log command and would otherwise show the
    // log once and end.
    if (command.attach)
        return attachConsole(dataFolder, request.id);
    if (command.request.command == Command::Events)
        return followEvents(dataFolder, command.json);
    if (command.watch)
        return watchStatus(dataFolder, command.request.ids);
    if (command.readsPassword) {
        const std::optional<QString> typed = readSecret(
            QStringLiteral("RCON password of server \"%1\": ").arg(request.id),
            QStringLiteral("No password was given: the input ended first. An empty line removes the stored one."));
        if (!typed)
            return int(Outcome::UsageError);
        request.value = *typed;
    }
    if (command.readsWebhookUrl) {
        const std::optional<QString> typed =
            readSecret(QStringLiteral("URL of the %1 webhook: ").arg(request.value),
                       QStringLiteral("No URL was given: the input ended first. An empty line removes the webhook."));
        if (!typed)
            return int(Outcome::UsageError);
        request.secret = *typed;
    }
    int refusal = 0;
    const std::optional<Answer> asked = askOrSayWhyNot(dataFolder, request, refusal);
    if (!asked)
        return refusal;
    const Answer &answer = *asked;
    say(stdout, answer.message);
    // Reached only when the keeper did what was asked; commands without a case of their own have
    // been told in full by the message.
    switch (command.request.command) {
    case Command::Status: {
        const QJsonArray servers = answer.fields.value(QStringLiteral("servers")).toArray();
        writeOut(stdout, command.json ? QJsonDocument(servers).toJson(QJsonDocument::Indented)
                                      : QByteArray::fromStdString(catalogue::toPlatformText(statusTable(servers))));
        break;
    }
    case Command::Log:
        return showLog(answer.fields.value(QStringLiteral("path")).toString(), command.follow);
    case Command::Send:
        showConsoleAnswer(answer);
        break;
    default:
        break;
    }
    return int(Outcome::Done);
}

}  // namespace wardix::control
