#pragma once

#include "platform/result.h"
#include "platform/utf16_win.h"

#include <windows.h>

#include <string>
#include <system_error>
#include <utility>

namespace wardix::platform {

inline Failure failed(DWORD error, std::string why = {})
{
    if (why.empty())
        why = describeWin32Error(error);
    return {std::move(why), {static_cast<int>(error), std::system_category()}};
}

inline Failure notUtf8() { return failed(ERROR_INVALID_NAME, "its name is not valid UTF-8"); }

// Refuses a reparse point (a link of any kind), and a folder where a file is
// expected or the other way round.
inline Result<void> checkAttributes(DWORD attributes, bool folder)
{
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return failed(ERROR_CANT_ACCESS_FILE, "it is a link");
    if (((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder)
        return failed(ERROR_DIRECTORY, folder ? "it is not a folder" : "it is a folder");
    return {};
}

}  // namespace wardix::platform
