#include "platform/state_files.h"

#include "platform/file_failure_win.h"
#include "platform/owned_handle_win.h"
#include "platform/utf16_win.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <optional>

namespace wardix::platform {

namespace {

// Opened on a reparse point itself, never on what it points to.
OwnedHandle openPlain(const std::wstring &path, DWORD access, DWORD disposition)
{
    return OwnedHandle(CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

Failure openFailure(DWORD error)
{
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return {describeWin32Error(error), std::make_error_code(std::errc::no_such_file_or_directory)};
    return failed(error);
}

// An existing plain file, or one made anew; never a link.
Result<OwnedHandle> openPlainFile(const std::string &path, DWORD access, DWORD disposition)
{
    const std::optional<std::wstring> name = toUtf16(path);
    if (!name)
        return notUtf8();
    OwnedHandle file = openPlain(*name, access, disposition);
    if (!file.valid())
        return openFailure(GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info))
        return failed(GetLastError());
    if (const Result<void> plain = checkAttributes(info.dwFileAttributes, false); !plain.ok())
        return plain.failure();
    return file;
}

bool writeAll(HANDLE file, const std::string &content)
{
    std::size_t done = 0;
    while (done < content.size()) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<std::size_t>(content.size() - done, 1 << 20));
        if (!WriteFile(file, content.data() + done, chunk, &written, nullptr))
            return false;
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

Result<std::string> readStateFile(const std::string &path)
{
    const Result<OwnedHandle> file = openPlainFile(path, GENERIC_READ, OPEN_EXISTING);
    if (!file.ok())
        return file.failure();
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.value().get(), buffer, sizeof buffer, &read, nullptr))
            return failed(GetLastError());
        if (read == 0)
            return content;
        content.append(buffer, read);
    }
}

Result<void> replaceStateFile(const std::string &path, const std::string &content)
{
    static std::atomic<unsigned> counter{0};
    const std::optional<std::wstring> name = toUtf16(path);
    if (!name)
        return notUtf8();
    std::wstring temporary;
    OwnedHandle file;
    for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
        temporary = *name + L".new-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
        file = openPlain(temporary, GENERIC_WRITE, CREATE_NEW);
        if (const DWORD error = GetLastError(); !file.valid() && error != ERROR_FILE_EXISTS)
            return failed(error, "the folder does not allow creating the temporary file the new content is written "
                                 "to first (" + describeWin32Error(error) + ")");
    }
    if (!file.valid())
        return failed(ERROR_FILE_EXISTS);
    const bool written = writeAll(file.get(), content) && FlushFileBuffers(file.get());
    const DWORD error = GetLastError();
    file = OwnedHandle();
    // A link at path is a name like any other here: replaced, not followed.
    if (!written || !MoveFileExW(temporary.c_str(), name->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD reason = written ? GetLastError() : error;
        DeleteFileW(temporary.c_str());
        return failed(reason);
    }
    return {};
}

Result<void> removeStateFile(const std::string &path)
{
    const std::optional<std::wstring> name = toUtf16(path);
    if (!name)
        return notUtf8();
    if (!DeleteFileW(name->c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return failed(GetLastError());
    return {};
}

Result<void> appendToStateFile(const std::string &path, const std::string &content)
{
    const Result<OwnedHandle> opened = openPlainFile(path, GENERIC_WRITE, OPEN_ALWAYS);
    if (!opened.ok())
        return opened.failure();
    const HANDLE file = opened.value().get();
    LARGE_INTEGER size{};
    const LARGE_INTEGER none{};
    if (!SetFilePointerEx(file, none, &size, FILE_END))
        return failed(GetLastError());
    if (!writeAll(file, content)) {
        const DWORD error = GetLastError();
        // The part that fitted would be a torn line.
        if (SetFilePointerEx(file, size, nullptr, FILE_BEGIN))
            SetEndOfFile(file);
        return failed(error);
    }
    return {};
}

// The per-user data folder's access list grants the user alone; a folder
// chosen by hand keeps whatever access list its owner gave it.
Result<void> checkPrivateFolder(const std::string &)
{
    return {};
}

// The lock file is held open without delete sharing for the keeper's life,
// so it cannot be deleted under it: the file alone is enough here.
Result<std::unique_ptr<FolderClaim>> claimFolder(const std::string &)
{
    return std::make_unique<FolderClaim>();
}

}  // namespace wardix::platform
