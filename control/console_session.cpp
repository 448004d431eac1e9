/*
 * Runs a terminal session on two threads: the main one runs the event loop that prints the
 * server's log, the second blocks on standard input and sends its lines. Before that, two requests
 * to the keeper find out whether the server has a console and where its log lies, and a failure
 * there ends the session early. The end of the input makes the second thread quit the loop.
 */
#include "control/console_session.h"

#include "control/command_client.h"
#include "control/front_ends.h"
#include "supervision/log_follower.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <iostream>
#include <string>
#include <thread>

namespace wardix::control {

namespace {

// Enough of what came before to see where the server stands.
constexpr qint64 BacklogBytes = 8 * 1024;

// Sends each line of standard input to id's console, one request each, until
// the input ends; then the program's loop ends too.
void sendTypedLines(const QString &dataFolder, const QString &id)
{
    Request send;
    send.command = Request::Command::Send;
    send.id = id;
    for (std::string typed; std::getline(std::cin, typed);) {
        // getline drops only the newline, so "stop\r" from CRLF input becomes "stop" here.
        if (!typed.empty() && typed.back() == '\r')
            typed.pop_back();
        send.line = catalogue::fromPlatformText(typed);
        // A line that fails leaves the session's exit code alone, and the next one is still read.
        int unused = 0;
        if (const std::optional<Answer> answer = askOrSayWhyNot(dataFolder, send, unused))
            showConsoleAnswer(*answer);
    }
    // Queued, so quit runs on the main thread, and still takes effect when the input ends before
    // exec has begun.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace

int attachConsole(const QString &dataFolder, const QString &id)
{
    int exitCode = int(Outcome::Done);
    Request status;
    status.command = Request::Command::Status;
    status.ids = {id};
    const std::optional<Answer> described = askOrSayWhyNot(dataFolder, status, exitCode);
    if (!described)
        return exitCode;
    const QJsonObject server = described->fields.value(QStringLiteral("servers")).toArray().first().toObject();
    // Only an explicit null stops here; a missing key reads as undefined and passes.
    if (server.value(QStringLiteral("console")).isNull()) {
        printLine(stderr, QStringLiteral("Server \"%1\" has no console: give it one with \"wardix set %1 console stdin\" "
                                         "or \"wardix set %1 console rcon HOST:PORT\".")
                              .arg(id));
        return int(Outcome::Refused);
    }
    Request log;
    log.command = Request::Command::Log;
    log.id = id;
    const std::optional<Answer> where = askOrSayWhyNot(dataFolder, log, exitCode);
    if (!where)
        return exitCode;

    supervision::LogFollower output(where->fields.value(QStringLiteral("path")).toString(), BacklogBytes);
    QObject::connect(&output, &supervision::LogFollower::output, [](const QByteArray &bytes) { writeOut(stdout, bytes); });
    if (const Result<bool> there = output.readNew(); !there.ok())
        printLine(stderr, messageText(there));
    output.follow();
    std::thread typing(sendTypedLines, dataFolder, id);
    QCoreApplication::exec();
    // Destroying a thread that is still joinable would terminate the program.
    typing.join();
    return exitCode;
}

}  // namespace wardix::control
