#pragma once

#include "platform/result.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace wardix::platform {

// Owns one file descriptor and closes it once.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

inline Failure failed(int err, std::string why = {})
{
    if (why.empty())
        why = std::system_category().message(err);
    return {std::move(why), {err, std::system_category()}};
}

// Why an open with O_NOFOLLOW failed, in a few words.
inline Failure openFailure(int err)
{
    switch (err) {
    case ELOOP:
        return failed(err, "it is a symbolic link");
    case EISDIR:
        return failed(err, "it is a folder");
    case ENXIO:  // a named pipe nobody reads
        return failed(err, "it is not a plain file");
    default:
        return failed(err);
    }
}

// Writes all of data; false with errno set when the file takes less.
inline bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

}  // namespace wardix::platform
