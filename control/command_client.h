#pragma once

#include "control/request.h"

#include <QString>
#include <QStringList>

#include <optional>
class QLocalSocket;

namespace wardix::control {

// A command from the command line: the request, and how its answer is shown.
struct ClientCommand {
    Request request;
    bool json = false;    // status --json, events --json
    bool follow = false;  // log --follow
    bool attach = false;  // console: the terminal follows the log and sends each line typed
    bool readsPassword = false;  // set ID rcon-password: the value comes from standard input
    bool readsWebhookUrl = false;  // set --global webhook KIND: its URL comes from standard input
    bool watch = false;   // status --watch

    // name and what followed it; a relative program path is taken from
    // workingDirectory. Refuses a wrong use with the sentence to show.
    static Result<ClientCommand> parse(const QString &name, const QStringList &arguments,
                                       const QString &workingDirectory);
};

// The data folder as the sentences name it.
QString shownFolder(const QString &dataFolder);
// Connects socket to the keeper of a data folder; the sentence to show when none answers there.
Result<> connectToKeeper(QLocalSocket &socket, const QString &dataFolder);
// Asks the keeper of a data folder; nothing when none answers there.
Result<Answer> ask(const QString &dataFolder, const Request &request);
// The keeper's answer when it did what was asked; otherwise nothing, once
// why not is written to standard error and exitCode is the command's.
std::optional<Answer> askOrSayWhyNot(const QString &dataFolder, const Request &request, int &exitCode);
// What a console's RCON answered, to standard output, ended by a line end.
void showConsoleAnswer(const Answer &answer);

// Runs a command against the keeper of dataFolder, writes what it says to
// standard output and error, and returns the exit code (an Outcome).
int runCommand(const ClientCommand &command, const QString &dataFolder);

}  // namespace wardix::control
