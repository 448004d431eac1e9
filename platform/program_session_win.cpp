#include "platform/program_session.h"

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

bool redirected(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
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

bool outputIsTerminal()
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode(out, &mode) && SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace wardix::platform
