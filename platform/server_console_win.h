#pragma once

#include "platform/owned_handle_win.h"
#include "platform/result.h"

#include <windows.h>

#include <string>

namespace wardix::platform {

// The console of a server about to start: an anonymous pipe, its read end to
// be the server's standard input (inheritable), its write end ours alone.
struct NewConsolePipe {
    OwnedHandle readEnd;
    OwnedHandle writeEnd;
};
Result<NewConsolePipe> createConsolePipe();

// Once the server is created and before it runs: a copy of the write end goes
// into the server, so that it never reads an end of input, and path records
// the server and where both ends are in it, for this run and the next.
Result<void> handConsoleTo(const NewConsolePipe &pipe, HANDLE process, DWORD pid, const std::string &path);

}  // namespace wardix::platform
