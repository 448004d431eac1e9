#include "platform/log_files.h"

#include "platform/file_failure_win.h"
#include "platform/owned_handle_win.h"
#include "platform/utf16_win.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace wardix::platform {

namespace {

// Opened on a reparse point itself, never on what it points to; and sharing
// everything, so that Wardix can empty a log that its server holds open for
// appending (the server opened it sharing everything as well).
OwnedHandle openOwn(const std::wstring &path, DWORD access, DWORD disposition)
{
    return OwnedHandle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
}

Result<void> checkPlainFile(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return failed(GetLastError());
    // A hard link planted as the log is another file written through.
    if (info.nNumberOfLinks > 1)
        return failed(ERROR_CANT_ACCESS_FILE, "it has other names (hard links)");
    return checkAttributes(info.dwFileAttributes, false);
}

// Copies from where from stands to its end, as it grows meanwhile, but no
// further than limit bytes, so that a writer faster than the copy cannot hold
// it forever.
Result<void> copyAll(HANDLE from, HANDLE to, std::uint64_t limit)
{
    char buffer[64 * 1024];
    std::uint64_t copied = 0;
    while (copied < limit) {
        DWORD read = 0;
        if (!ReadFile(from, buffer, static_cast<DWORD>(std::min<std::uint64_t>(sizeof buffer, limit - copied)), &read,
                      nullptr))
            return failed(GetLastError());
        if (read == 0)
            break;
        DWORD written = 0;
        if (!WriteFile(to, buffer, read, &written, nullptr) || written != read)
            return failed(GetLastError());
        copied += read;
    }
    return {};
}

Result<void> copyAside(HANDLE from, const std::wstring &older, std::uint64_t limit)
{
    // Made anew, so that nothing planted under its name is written through.
    if (!DeleteFileW(older.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return failed(GetLastError());
    const OwnedHandle copy(CreateFileW(older.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!copy.valid())
        return failed(GetLastError());
    return copyAll(from, copy.get(), limit);
}

}  // namespace

// Owner-only here is what the data folder grants: the folder and the logs
// inherit its access rights (the per-user data folder is the user's alone).
Result<void> makeOwnerOnlyFolder(const std::string &folder)
{
    const std::optional<std::wstring> path = toUtf16(folder);
    if (!path)
        return notUtf8();
    if (!CreateDirectoryW(path->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return failed(GetLastError());
    const DWORD attributes = GetFileAttributesW(path->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return failed(GetLastError());
    return checkAttributes(attributes, true);
}

Result<void> makeOwnerOnlyLog(const std::string &log)
{
    const std::optional<std::wstring> path = toUtf16(log);
    if (!path)
        return notUtf8();
    const OwnedHandle opened = openOwn(*path, FILE_APPEND_DATA, OPEN_ALWAYS);
    if (!opened.valid())
        return failed(GetLastError());
    return checkPlainFile(opened.get());
}

bool logExceeds(const std::string &log, std::uint64_t limit)
{
    const std::optional<std::wstring> path = toUtf16(log);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!path || !GetFileAttributesExW(path->c_str(), GetFileExInfoStandard, &data))
        return false;
    const std::uint64_t size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && size > limit;
}

Result<void> rotateLog(const std::string &log, const std::string &older, std::uint64_t limit)
{
    const std::optional<std::wstring> path = toUtf16(log);
    const std::optional<std::wstring> olderPath = toUtf16(older);
    if (!path || !olderPath)
        return notUtf8();
    const OwnedHandle current = openOwn(*path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    if (!current.valid()) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? Result<void>() : failed(error);
    }
    if (const Result<void> plain = checkPlainFile(current.get()); !plain.ok())
        return plain;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(current.get(), &size))
        return failed(GetLastError());
    if (static_cast<std::uint64_t>(size.QuadPart) <= limit)
        return {};

    const Result<void> copied = copyAside(current.get(), *olderPath, static_cast<std::uint64_t>(size.QuadPart) + limit);
    // A server's handle that may only append writes at the end of the file,
    // wherever that now is.
    const LARGE_INTEGER start{};
    if (!SetFilePointerEx(current.get(), start, nullptr, FILE_BEGIN) || !SetEndOfFile(current.get()))
        return failed(GetLastError());
    return copied;
}

}  // namespace wardix::platform
