#pragma once

#include "platform/result.h"

#include <cstddef>
#include <string>

namespace wardix::platform {

// A server's standard input as a console that Wardix writes lines to, and that
// outlives every run of Wardix: the server itself holds it open for reading and
// for writing, so it never reads an end of input, and a later run finds it
// again by its path. On Linux path is a named pipe that each start makes anew;
// on Windows the server's input is an anonymous pipe whose write end is copied
// into the server too, and path is a file that says where.

// The longest line, its line end not counted: a pipe takes a write of at most
// 4096 bytes whole or not at all.
constexpr std::size_t LongestConsoleLine = 4095;

// Writes line and a line end at once to the console at path of the server that
// runs as pid, or nothing; never waits for the server. Fails with
// std::errc::no_such_device_or_address when that server holds no console there
// (it was started without one), and with
// std::errc::resource_unavailable_try_again when there is no room for the line
// (the server does not read its console).
Result<void> writeConsoleLine(const std::string &path, int pid, const std::string &line);

}  // namespace wardix::platform
