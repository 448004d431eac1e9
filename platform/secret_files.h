#pragma once

#include "platform/result.h"

#include <string>

namespace wardix::platform {

// Secrets (an RCON password, say) kept where only their owner can read them,
// never in the settings file: on Linux a file of mode 0600, in a folder of
// mode 0700 the caller makes (log_files.h); on Windows a file that holds the
// secret sealed by the data protection API for the user alone. Written whole
// or not at all, never through a link.

Result<void> saveSecret(const std::string &path, const std::string &secret);
// A missing one fails with std::errc::no_such_file_or_directory. One goes
// as any state file does (state_files.h).
Result<std::string> loadSecret(const std::string &path);

}  // namespace wardix::platform
