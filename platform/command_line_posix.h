#pragma once

#include <string>
#include <vector>

namespace wardix::platform {

struct SplitResult {
    std::vector<std::string> arguments;
    std::string error;  // why the line cannot be split; empty on success

    bool ok() const { return error.empty(); }
};

// Splits a command line into arguments with shell-like quoting but no
// expansion of any kind ($, globs, ~ stay as written):
//   - blanks (space, tab, newline) separate arguments;
//   - '...' keeps everything literally;
//   - "..." keeps everything, except that a backslash escapes ", \, $ and `;
//   - outside quotes a backslash escapes the next character, and a trailing
//     lone backslash stays a literal backslash;
//   - adjacent pieces join into one argument; '' or "" is an empty argument.
// An unterminated quote or a NUL byte (which no argument can hold) is an error.
SplitResult splitCommandLine(const std::string &commandLine);

}  // namespace wardix::platform
