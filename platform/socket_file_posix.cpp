/*
 * Creates a listening Unix socket under a temporary name and renames it into place, then
 * identifies its file by device and inode so that it can be removed later without touching a
 * successor's.
 */
#include "platform/socket_file_posix.h"

#include "platform/file_descriptor_posix.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace wardix::platform {

namespace {

bool fits(const std::string &path, sockaddr_un &address)
{
    address.sun_family = AF_UNIX;
    // The terminating zero needs a byte too: with Linux's 108-byte sun_path the longest path is
    // 107.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

// For /run/w/sock and pid 42 the temporary name is /run/w/.42, in the same folder because rename
// cannot cross file systems.
Result<SocketFile> listenOnSocketFile(const std::string &path, int backlog)
{
    // Bound under a name of its own first: the file appears only once it listens.
    const std::string fresh = path.substr(0, path.rfind('/') + 1) + "." + std::to_string(::getpid());
    sockaddr_un address{};
    if (!fits(fresh, address))
        return failed(ENAMETOOLONG);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failed(errno);
    ::unlink(fresh.c_str());
    SocketFile socket{fd};
    struct stat st {};
    // The order matters: permissions are narrowed before listen lets anyone connect, and rename
    // comes last. The inode read before it stays true, as renaming keeps it.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::chmod(fresh.c_str(), 0600) != 0 || ::listen(fd, backlog) != 0 || ::lstat(fresh.c_str(), &st) != 0 ||
        ::rename(fresh.c_str(), path.c_str()) != 0) {
        // unlink and close may change errno.
        const int err = errno;
        ::unlink(fresh.c_str());
        ::close(fd);
        return failed(err);
    }
    socket.device = st.st_dev;
    socket.inode = st.st_ino;
    return socket;
}

void removeSocketFile(const std::string &path, const SocketFile &own)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && st.st_dev == own.device && st.st_ino == own.inode)
        ::unlink(path.c_str());
}

}  // namespace wardix::platform
