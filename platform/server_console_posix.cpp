#include "platform/server_console.h"
#include "platform/server_console_posix.h"

#include "platform/file_descriptor_posix.h"
#include "platform/state_files.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wardix::platform {

static_assert(LongestConsoleLine + 1 <= PIPE_BUF);

namespace {

Failure noConsole()
{
    return failed(ENXIO, "the server holds no console there");
}

// A named pipe of ours: a file planted in its place (another kind, another
// user's) is never written to.
Result<void> checkConsolePipe(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return failed(errno);
    if (!S_ISFIFO(st.st_mode))
        return failed(EINVAL, "it is not a named pipe");
    if (st.st_uid != ::geteuid())
        return failed(EPERM, "it belongs to another user");
    return {};
}

}  // namespace

Result<int> openNewConsolePipe(const std::string &path)
{
    // Made anew at each start: a process of an earlier start that still holds
    // the old one gets none of the new server's lines.
    if (const Result<void> removed = removeStateFile(path); !removed.ok())
        return removed.failure();
    if (::mkfifo(path.c_str(), 0600) != 0)
        return failed(errno);
    // Reading and writing: opened at once, and the server never sees the end
    // of its input, even while no Wardix holds its pipe.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return openFailure(errno);
    Result<void> usable = checkConsolePipe(fd);
    if (usable.ok() && ::fchmod(fd, 0600) != 0)  // the umask may have taken more
        usable = failed(errno);
    if (!usable.ok()) {
        ::close(fd);
        return usable.failure();
    }
    return fd;
}

Result<void> writeConsoleLine(const std::string &path, int, const std::string &line)
{
    if (line.size() > LongestConsoleLine)
        return failed(EMSGSIZE, "the line is longer than " + std::to_string(LongestConsoleLine) + " bytes");
    // Write only and without waiting: with no reader the open fails at once
    // (ENXIO), where a blocking one would wait for one.
    const Descriptor console(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!console.valid())
        return errno == ENOENT || errno == ENXIO ? Result<void>(noConsole()) : Result<void>(openFailure(errno));
    if (const Result<void> ours = checkConsolePipe(console.get()); !ours.ok())
        return ours;
    const std::string written = line + '\n';
    for (;;) {
        // At most PIPE_BUF bytes: all of them or none, never part of the line.
        const ssize_t n = ::write(console.get(), written.data(), written.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed(errno);
        return {};
    }
}

}  // namespace wardix::platform
