#pragma once

#include <windows.h>

#include <cwchar>

namespace wardix::test {

// A shown top-level window of the process, titled exactly so when a title is
// given; null when there is none yet. Shown only: under Wine a process's
// first top-level window can be a hidden helper that exists before the
// program's own.
inline HWND shownWindowOf(DWORD pid, const wchar_t *title = nullptr)
{
    struct Lookup {
        DWORD pid;
        const wchar_t *title;
        HWND found;
    } lookup{pid, title, nullptr};
    EnumWindows(
        [](HWND window, LPARAM address) -> BOOL {
            auto &lookup = *reinterpret_cast<Lookup *>(address);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != lookup.pid || !IsWindowVisible(window))
                return TRUE;
            if (lookup.title) {
                wchar_t text[256]{};
                GetWindowTextW(window, text, 256);
                if (std::wcscmp(text, lookup.title) != 0)
                    return TRUE;
            }
            lookup.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&lookup));
    return lookup.found;
}

}  // namespace wardix::test
