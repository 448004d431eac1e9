#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wardix::platform {

// What this program's own process needs from the system to be started from
// a terminal, run without a window and be asked to end.

// The arguments the program was given, its own name left out, in UTF-8 (on
// POSIX the bytes as given).
std::vector<std::string> programArguments(int argc, char *argv[]);

// One command line that this platform's start of a server splits back into
// exactly these arguments.
std::string joinCommandLine(const std::vector<std::string> &arguments);

// Calls requested, once, on a thread of its own, when the program is asked
// from outside to end: SIGTERM or SIGINT; on Windows Ctrl+C, Ctrl+Break or
// the close of its console. SIGHUP (its terminal closed) no longer ends it.
void watchQuitRequests(std::function<void()> requested);

// Whether a window can be shown: a display answers. Always true on Windows.
bool displayAvailable();

// A program without a console of its own (Windows) writes to the console of
// the command prompt that started it, unless its output goes elsewhere.
void useParentConsole();

// One line of standard input without its line end, for a secret: typed at
// the terminal after prompt (written to standard error) and not shown, or
// read as it comes when the input is no terminal. Nothing when the input
// ends before any of it.
std::optional<std::string> readHiddenLine(const std::string &prompt);

// Whether standard output is a terminal that takes ANSI escapes (on Windows
// a console, which this switches to take them).
bool outputIsTerminal();

}  // namespace wardix::platform
