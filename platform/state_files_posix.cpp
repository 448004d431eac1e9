/*
 * Reads, replaces, appends to and removes small files, and checks and locks the folder they live
 * in. Reading and appending open the path without following a link, then check the open
 * descriptor, so the file checked is the file used. Replacing never opens the old file:
 * createBeside makes a temporary one in the same folder, which takes over the old mode, is filled
 * and flushed, and is then renamed over the path. Errors travel through errno, so it is read
 * before any cleanup can change it.
 */
#include "platform/state_files.h"

#include "platform/file_descriptor_posix.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wardix::platform {

namespace {

constexpr mode_t NewFileMode = 0666;  // less the umask

// Non-blocking, or a named pipe planted there would hold us until someone
// wrote to it or read it.
int openPlain(const std::string &path, int flags)
{
    return ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, NewFileMode);
}

// Leaves st filled for the caller; appendToStateFile needs its size.
Result<void> checkPlainFile(int fd, struct stat &st)
{
    if (::fstat(fd, &st) != 0)
        return failed(errno);
    if (!S_ISREG(st.st_mode))
        return failed(EINVAL, "it is not a plain file");
    return {};
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".".
std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside path that nothing else uses, created empty; its descriptor
// or the reason there is none.
int createBeside(const std::string &path, std::string &temporary)
{
    static std::atomic<unsigned> counter{0};
    // For /var/s.json and pid 42 the first name is /var/.s.json.new-42-0. The pid keeps processes
    // apart, the counter threads and repeated calls.
    const std::string stem = folderOf(path) + "/." + path.substr(path.rfind('/') + 1) + ".new-" +
                             std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = stem + std::to_string(counter++);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NewFileMode);
        // Only a name already taken, perhaps left by an earlier run, is worth another try. After
        // 100 of them errno still holds EEXIST for the caller.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

class HeldFolder : public FolderClaim {
public:
    explicit HeldFolder(int fd) : folder(fd) {}

private:
    Descriptor folder;  // its lock goes with it
};

}  // namespace

Result<std::string> readStateFile(const std::string &path)
{
    const Descriptor file(openPlain(path, O_RDONLY));
    if (!file.valid())
        return openFailure(errno);
    struct stat st {};
    if (const Result<void> plain = checkPlainFile(file.get(), st); !plain.ok())
        return plain.failure();
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        // Reads until 0 rather than trusting the size: 100000 bytes may come as 65536, then 34464,
        // then the end.
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed(errno);
        if (n == 0)
            return content;
        content.append(buffer, std::size_t(n));
    }
}

Result<void> replaceStateFile(const std::string &path, const std::string &content)
{
    std::string temporary;
    const Descriptor file(createBeside(path, temporary));
    if (!file.valid()) {
        const int err = errno;
        return failed(err, "the folder " + folderOf(path) +
                               " does not allow creating the temporary file the new content is written to first (" +
                               std::system_category().message(err) + ")");
    }
    const auto discard = [&temporary](int err) {
        ::unlink(temporary.c_str());
        return failed(err);
    };
    struct stat old {};
    // Done before any content is written, so a file that was 0600 never has its new content under
    // a wider mode. With no plain file there, the umask decides.
    if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(file.get(), old.st_mode & 07777) != 0)
        return discard(errno);
    if (!writeAll(file.get(), content.data(), content.size()) || ::fsync(file.get()) != 0)
        return discard(errno);
    // Only after fsync: renamed earlier, a crash could leave path naming content that never
    // reached the disk.
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return discard(errno);
    return {};
}

Result<void> removeStateFile(const std::string &path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return failed(errno);
    return {};
}

Result<void> appendToStateFile(const std::string &path, const std::string &content)
{
    const Descriptor file(openPlain(path, O_WRONLY | O_APPEND | O_CREAT));
    if (!file.valid())
        return openFailure(errno);
    struct stat st {};
    if (const Result<void> plain = checkPlainFile(file.get(), st); !plain.ok())
        return plain;
    // st_size was taken before the write. If 30 of 50 bytes fit after 100, the file is cut back to
    // 100.
    if (!writeAll(file.get(), content.data(), content.size())) {
        const int err = errno;
        // The part that fitted would be a torn line.
        while (::ftruncate(file.get(), st.st_size) != 0 && errno == EINTR) {
        }
        return failed(err);
    }
    return {};
}

Result<void> checkPrivateFolder(const std::string &folder)
{
    struct stat st {};
    // Follows a link, so the folder it leads to is the one judged.
    if (::stat(folder.c_str(), &st) != 0)
        return failed(errno);
    if (!S_ISDIR(st.st_mode))
        return failed(ENOTDIR, "it is not a folder");
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return failed(EPERM, "it belongs to another user");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return failed(EPERM, "other users may write to it");
    return {};
}

Result<std::unique_ptr<FolderClaim>> claimFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failed(errno);
    // Owns the descriptor from here on, so the failure below closes it too.
    auto held = std::make_unique<HeldFolder>(fd);
    // The lock belongs to this opening of the folder, so a second claim fails even within the same
    // process. An interrupted call is retried.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            return failed(errno == EWOULDBLOCK ? EAGAIN : errno);
    }
    return std::unique_ptr<FolderClaim>(std::move(held));
}

}  // namespace wardix::platform
