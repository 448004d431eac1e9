#pragma once

#include "platform/result.h"

#include <QString>

namespace wardix::supervision {

// Where each server's console on its standard input is: consoles/<ID> in the
// data folder, a folder of its owner's alone, so that a later run of Wardix
// finds the console of a server an earlier one started.
class ConsolePipes {
public:
    explicit ConsolePipes(const QString &dataDirectory);

    QString pathFor(const QString &id) const;
    // Makes the folder just before a start with this console: the path the
    // start makes the console at, or why there can be none
    // ("cannot make the consoles folder: it is a symbolic link").
    Result<QString> prepare(const QString &id) const;
    // Just before a start without this console: one of an earlier start goes.
    void discard(const QString &id) const;
    // Writes line at once to the console of id's server, running as pid, or
    // nothing (platform/server_console.h).
    Result<void> write(const QString &id, int pid, const QString &line) const;

private:
    QString folder;
};

}  // namespace wardix::supervision
