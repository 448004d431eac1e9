#include "platform/secret_files.h"

#include "platform/file_descriptor_posix.h"
#include "platform/state_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wardix::platform {

namespace {

constexpr mode_t OwnerOnlyFile = 0600;

// The file there, made empty and owner-only when missing, checked to be a
// plain file of ours with no other name: what replaces it keeps its mode.
Result<void> makeOwnerOnlyFile(const std::string &path)
{
    const Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, OwnerOnlyFile));
    if (!file.valid())
        return openFailure(errno);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        return failed(errno);
    if (!S_ISREG(st.st_mode))
        return failed(EINVAL, "it is not a plain file");
    if (st.st_uid != ::geteuid())
        return failed(EPERM, "it belongs to another user");
    if ((st.st_mode & 07777) != OwnerOnlyFile && ::fchmod(file.get(), OwnerOnlyFile) != 0)
        return failed(errno);
    return {};
}

}  // namespace

Result<void> saveSecret(const std::string &path, const std::string &secret)
{
    if (const Result<void> made = makeOwnerOnlyFile(path); !made.ok())
        return made;
    return replaceStateFile(path, secret);
}

Result<std::string> loadSecret(const std::string &path)
{
    return readStateFile(path);
}

}  // namespace wardix::platform
