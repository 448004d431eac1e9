#pragma once

#include "platform/result.h"

#include <string>

namespace wardix::platform {

// Makes path a new named pipe of ours alone (whatever was there is removed,
// never followed) and opens it for reading and writing, as the standard input
// of the server about to start: the descriptor, closed on exec, or why not.
Result<int> openNewConsolePipe(const std::string &path);

}  // namespace wardix::platform
