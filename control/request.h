#pragma once

#include "catalogue/result_text.h"
#include "control/outcome.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace wardix::control {

// One request to the keeper: one line of JSON, an object such as
//   {"command":"stop","ids":["srv1"],"wait":true}
// Fields a command does not use are left out and ignored.
struct Request {
    enum class Command : std::uint8_t { Hello, Status, Start, Stop, Restart, Add, Update, Remove, Log, Set, Send, Events, Show };

    Command command = Command::Hello;
    QStringList ids;  // status, start, stop, restart; empty for status means every server
    bool all = false;   // start, stop: every server
    bool wait = true;   // stop: answer once the servers have ended
    int inMinutes = 0;  // restart, stop: planned this many minutes ahead; 0: now
    QString id;         // add, update, remove, log, set, send
    QString program;    // add, update
    QString commandLine;
    bool global = false;  // set: an option of Wardix as a whole, not of the server id
    QString setting;    // set: "delay", "server-system"; with global "start-wanted"
    QString value;
    QString secret;     // set with global "webhook": its URL, which is read, never an argument
    QString line;       // send: the line for the server's console

    QByteArray encode() const;
    // Reads one request line (without its line end); refuses anything that
    // is not one, with the reason.
    static Result<Request> decode(const QByteArray &line);
};

// The keeper's answer: one line of JSON, an object with "exit" (an Outcome),
// "message" (a sentence, maybe empty) and the command's own fields
// ("servers" for status, "path" for log, "mode" and "pid" for hello,
// "answer" for send).
struct Answer {
    Outcome outcome = Outcome::Done;
    QString message;
    QJsonObject fields;

    QByteArray encode() const;
    static Result<Answer> decode(const QByteArray &line);
};

}  // namespace wardix::control
