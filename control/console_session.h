#pragma once

#include <QString>

namespace wardix::control {

// wardix console ID: the terminal attached to a server's console. It shows
// the server's output as it comes (its last lines first), and sends each line
// typed to the console through the keeper of dataFolder, with what an RCON
// answers or why a line was refused, until the input ends (Ctrl+D) or the
// program is interrupted (Ctrl+C); the server runs on either way. Returns
// the exit code.
int attachConsole(const QString &dataFolder, const QString &id);

}  // namespace wardix::control
