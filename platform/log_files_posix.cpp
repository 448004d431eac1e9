#include "platform/log_files.h"

#include "platform/file_descriptor_posix.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace wardix::platform {

namespace {

constexpr mode_t OwnerOnlyFolder = 0700;
constexpr mode_t OwnerOnlyFile = 0600;

// Checks that fd is a folder or a plain file of ours, and takes away what
// one of an earlier version grants others.
Result<void> keepOwnerOnly(int fd, mode_t type, mode_t mode)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return failed(errno);
    if ((st.st_mode & S_IFMT) != type)
        return failed(EINVAL, type == S_IFDIR ? "it is not a folder" : "it is not a plain file");
    // Someone else's may be read or changed by them whatever its mode.
    if (st.st_uid != ::geteuid())
        return failed(EPERM, "it belongs to another user");
    // A hard link planted as the log is another file written through.
    if (type == S_IFREG && st.st_nlink != 1)
        return failed(EMLINK, "it has other names (hard links)");
    if ((st.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0)
        return failed(errno);
    return {};
}

// Copies from the start of from to its end, as it grows meanwhile, but no
// further than limit bytes, so that a writer faster than the copy cannot hold
// it forever.
Result<void> copyAll(int from, int to, std::uint64_t limit)
{
    char buffer[64 * 1024];
    std::uint64_t copied = 0;
    while (copied < limit) {
        const ssize_t n = ::pread(from, buffer, std::min<std::uint64_t>(sizeof buffer, limit - copied), off_t(copied));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed(errno);
        if (n == 0)
            break;
        if (!writeAll(to, buffer, std::size_t(n)))
            return failed(errno);
        copied += std::uint64_t(n);
    }
    return {};
}

Result<void> copyAside(int from, const std::string &older, std::uint64_t limit)
{
    // Made anew, so that nothing planted under its name is written through.
    if (::unlink(older.c_str()) != 0 && errno != ENOENT)
        return failed(errno);
    const Descriptor copy(::open(older.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, OwnerOnlyFile));
    if (!copy.valid())
        return openFailure(errno);
    return copyAll(from, copy.get(), limit);
}

}  // namespace

Result<void> makeOwnerOnlyFolder(const std::string &folder)
{
    if (::mkdir(folder.c_str(), OwnerOnlyFolder) != 0 && errno != EEXIST)
        return failed(errno);
    const Descriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.valid()) {
        const int err = errno;
        struct stat st {};
        if (err == ENOTDIR && ::lstat(folder.c_str(), &st) == 0)
            return S_ISLNK(st.st_mode) ? openFailure(ELOOP) : failed(err, "it is not a folder");
        return failed(err);
    }
    return keepOwnerOnly(opened.get(), S_IFDIR, OwnerOnlyFolder);
}

Result<void> makeOwnerOnlyLog(const std::string &log)
{
    // Non-blocking, or a named pipe planted there would hold us until someone read it.
    const Descriptor opened(
        ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, OwnerOnlyFile));
    if (!opened.valid())
        return openFailure(errno);
    return keepOwnerOnly(opened.get(), S_IFREG, OwnerOnlyFile);
}

bool logExceeds(const std::string &log, std::uint64_t limit)
{
    struct stat st {};
    return ::lstat(log.c_str(), &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > limit;
}

Result<void> rotateLog(const std::string &log, const std::string &older, std::uint64_t limit)
{
    const Descriptor current(::open(log.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!current.valid())
        return errno == ENOENT ? Result<void>() : openFailure(errno);
    if (const Result<void> own = keepOwnerOnly(current.get(), S_IFREG, OwnerOnlyFile); !own.ok())
        return own;
    struct stat st {};
    if (::fstat(current.get(), &st) != 0)
        return failed(errno);
    if (std::uint64_t(st.st_size) <= limit)
        return {};

    const Result<void> copied = copyAside(current.get(), older, std::uint64_t(st.st_size) + limit);
    // Right after the copy: whatever the server appends in between is lost.
    if (::ftruncate(current.get(), 0) != 0)
        return failed(errno);
    return copied;
}

}  // namespace wardix::platform
