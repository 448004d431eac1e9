#pragma once

#include "platform/result.h"

#include <string>
#include <sys/types.h>

namespace wardix::platform {

// A listening local socket and the file that names it.
struct SocketFile {
    int descriptor = -1;
    dev_t device = 0;
    ino_t inode = 0;
};

// Listens on a new socket for the owner only and puts it at path in one step,
// replacing whatever was there, so that no client finds path missing meanwhile.
Result<SocketFile> listenOnSocketFile(const std::string &path, int backlog);

// Removes path when it is still the file of own, never one a later listener
// put there.
void removeSocketFile(const std::string &path, const SocketFile &own);

}  // namespace wardix::platform
