/*
 * Gives a Windows program its arguments, its quit signal and its console input and output. Quit
 * handling rests on one piece of shared state: watchQuitRequests stores a callback that
 * onConsoleEvent later takes out and runs, on a thread the system makes for the event. The console
 * functions work on the process's standard handles, and redirected decides for useParentConsole
 * and readHiddenLine whether a handle is usable as it is or the console must be opened by name. A
 * window program has to attach with useParentConsole before readHiddenLine can open a console.
 */
#include "platform/program_session.h"

#include "platform/owned_handle_win.h"
#include "platform/utf16_win.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>

namespace wardix::platform {

namespace {

std::function<void()> quitRequested;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Emptied before the call, so the callback runs once: a second Ctrl+C finds nothing to run
        // but is still reported as handled, which keeps the default handler from ending the
        // process.
        if (quitRequested) {
            const std::function<void()> requested = std::move(quitRequested);
            quitRequested = nullptr;
            requested();
        }
        return TRUE;
    default:
        return FALSE;
    }
}

// True for any handle of a known type, so a real console (FILE_TYPE_CHAR) counts as well as a file
// or pipe.
bool redirected(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// A line of a file or pipe without its line end; nothing when it ends first.
std::optional<std::string> readLine(HANDLE input)
{
    std::string line;
    bool any = false;
    char c = 0;
    DWORD got = 0;
    // One byte at a time, so nothing beyond the line end is taken from the handle. "ab\r\n" gives
    // "ab", a bare "\n" gives an empty line, and a last line without a line end still counts.
    while (ReadFile(input, &c, 1, &got, nullptr) && got == 1) {
        any = true;
        if (c == '\n')
            break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any ? std::optional<std::string>(line) : std::nullopt;
}

}  // namespace

std::vector<std::string> programArguments(int, char *[])
{
    // argv is in the ANSI code page; the wide command line holds every character.
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    // Starts at 1 to leave out the program's own name.
    for (int i = 1; i < count; ++i)
        arguments.push_back(toUtf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::string joinCommandLine(const std::vector<std::string> &arguments)
{
    // The quoting CommandLineToArgvW and the C runtime undo: backslashes are
    // literal unless a quote follows them.
    std::string line;
    for (const std::string &argument : arguments) {
        if (!line.empty())
            line += ' ';
        // An empty argument must be quoted too, or it would vanish from the line.
        if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += argument;
            continue;
        }
        line += '"';
        std::size_t backslashes = 0;
        for (const char c : argument) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Backslashes are held back until the next character shows what they mean. For a\"b
            // the one held becomes 2 * 1 + 1 = 3 before the quote; in C:\x y it stays single.
            line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, '\\');
        line += '"';
    }
    return line;
}

void watchQuitRequests(std::function<void()> requested)
{
    // Stored before the handler is registered, so the first event already finds it.
    quitRequested = std::move(requested);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool displayAvailable()
{
    return true;
}

void useParentConsole()
{
    // Output already going to a file or pipe stays there.
    const bool out = redirected(STD_OUTPUT_HANDLE);
    const bool err = redirected(STD_ERROR_HANDLE);
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!out)
        std::freopen("CONOUT$", "w", stdout);
    if (!err)
        std::freopen("CONOUT$", "w", stderr);
}

std::optional<std::string> readHiddenLine(const std::string &prompt)
{
    // A window program has no input of its own: the console it borrowed is read.
    OwnedHandle borrowed;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!redirected(STD_INPUT_HANDLE)) {
        borrowed = OwnedHandle(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
        input = borrowed.get();
    }
    DWORD mode = 0;
    // Only a console has a mode. A file or pipe fails here and is read as plain bytes, with no
    // prompt.
    if (!GetConsoleMode(input, &mode))
        return readLine(input);
    // Only the echo bit is cleared. The mode belongs to the console and not to this process, so
    // the old one is put back after the loop.
    SetConsoleMode(input, mode & ~DWORD(ENABLE_ECHO_INPUT));
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    std::wstring line;
    wchar_t c = 0;
    DWORD got = 0;
    bool ended = true;
    while (ReadConsoleW(input, &c, 1, &got, nullptr) && got == 1) {
        if (c == L'\n') {
            ended = false;
            break;
        }
        if (c != L'\r')
            line += c;
    }
    SetConsoleMode(input, mode);
    std::fputs("\n", stderr);
    // Enter alone gives an empty string; nothing comes back only when input ended before any
    // character was typed.
    return ended && line.empty() ? std::nullopt : std::optional<std::string>(toUtf8(line));
}

bool outputIsTerminal()
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // Also switches escape sequences on and leaves them on; a console that refuses them counts as
    // no terminal.
    return GetConsoleMode(out, &mode) && SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace wardix::platform
