/*
 * Seals a secret with the data protection API before it goes to a state file, and unseals it after
 * reading it back. Both ways the input is only borrowed from a string, while the output is a block
 * the API allocates, which LocalBlob owns and bytes copies out before it is freed.
 */
#include "platform/secret_files.h"

#include "platform/file_failure_win.h"
#include "platform/state_files.h"
#include "platform/utf16_win.h"

#include <windows.h>

#include <dpapi.h>

namespace wardix::platform {

namespace {

// Frees what the data protection API hands back.
struct LocalBlob {
    DATA_BLOB blob{};
    ~LocalBlob()
    {
        if (blob.pbData)
            LocalFree(blob.pbData);
    }
    std::string bytes() const { return std::string(reinterpret_cast<const char *>(blob.pbData), blob.cbData); }
};

// Points into bytes without copying, so the string must outlive the blob. The cast only satisfies
// the struct's type: the API reads its input.
DATA_BLOB blobOf(const std::string &bytes)
{
    return {static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE *>(const_cast<char *>(bytes.data()))};
}

}  // namespace

Result<void> saveSecret(const std::string &path, const std::string &secret)
{
    DATA_BLOB plain = blobOf(secret);
    LocalBlob sealed;
    // For this user alone, and without a prompt: the keeper may run unattended.
    if (!CryptProtectData(&plain, L"Wardix", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed.blob))
        return failed(GetLastError());
    return replaceStateFile(path, sealed.bytes());
}

Result<std::string> loadSecret(const std::string &path)
{
    const Result<std::string> stored = readStateFile(path);
    // Passed on with its code, so callers can still tell a missing file from one that cannot be
    // unsealed.
    if (!stored.ok())
        return stored;
    DATA_BLOB sealed = blobOf(stored.value());
    LocalBlob plain;
    if (!CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain.blob)) {
        // Kept at once, since later calls may overwrite the thread's last error.
        const DWORD error = GetLastError();
        return failed(error, "it cannot be unsealed by this user: " + describeWin32Error(error));
    }
    return plain.bytes();
}

}  // namespace wardix::platform
