// Plays a server in the Windows tests.
//
// If FAKE_SERVER_RECORD_DIR is set, it first writes <dir>\<pid>.txt (UTF-8)
// with how it was started, one "key=value" line each:
//   cwd=, image= (its own program file), cmdline= (the command line exactly as
//   received), arg= per argument as the C runtime splits it (argv[0]
//   included), stdin= (nul, console, pipe, file or none), show= (the show
//   command it was given, or none), errormode= (the error mode it started
//   with, in decimal), env= per entry of its environment.
// Values are escaped as fake_server_record.h says, so any argument fits on one line.
//
// Then, in the order given: "--say TEXT" writes TEXT and a line end (UTF-8) to
// standard output and to standard error, "--ignore-term" ignores console
// breaks, "--spawn" starts a copy of itself that sleeps (and records itself
// too), "--exit N" exits at once with code N, "--sleep S" sleeps S seconds
// and exits 0, "--crash" writes through a null pointer (an access violation
// nothing handles), "--echo-input" writes "heard: LINE" to standard output
// for each line of its standard input until that ends, then "input ended",
// and exits 0, "--allocate MB" takes MB megabytes of memory and writes to
// each page of it. Without an ending option it sleeps until killed. Other
// arguments are ignored.

#include "fake_server_record.h"
#include "platform/utf16_win.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using wardix::platform::toUtf8;

std::string escaped(const std::wstring &value)
{
    return wardix::test::escape(toUtf8(value));
}

std::wstring currentDirectory()
{
    std::wstring buffer(32768, L'\0');
    buffer.resize(GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data()));
    return buffer;
}

std::wstring ownImage()
{
    std::wstring buffer(32768, L'\0');
    buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
    return buffer;
}

std::string standardInput()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE)
        return "none";
    DWORD mode = 0;
    switch (GetFileType(input)) {
    case FILE_TYPE_CHAR:
        // The null device is a character device that is no console.
        return GetConsoleMode(input, &mode) ? "console" : "nul";
    case FILE_TYPE_PIPE:
        return "pipe";
    case FILE_TYPE_DISK:
        return "file";
    default:
        return "unknown";
    }
}

std::string showCommand()
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    if ((startup.dwFlags & STARTF_USESHOWWINDOW) == 0)
        return "none";
    return std::to_string(startup.wShowWindow);
}

void record(const std::wstring &dir, int argc, wchar_t **argv)
{
    std::ostringstream text;
    text << "cwd=" << escaped(currentDirectory()) << '\n';
    text << "image=" << escaped(ownImage()) << '\n';
    text << "cmdline=" << escaped(GetCommandLineW()) << '\n';
    for (int i = 0; i < argc; ++i)
        text << "arg=" << escaped(argv[i]) << '\n';
    text << "stdin=" << standardInput() << '\n';
    text << "show=" << showCommand() << '\n';
    text << "errormode=" << GetErrorMode() << '\n';
    if (wchar_t *environment = GetEnvironmentStringsW()) {
        for (const wchar_t *entry = environment; *entry; entry += wcslen(entry) + 1)
            text << "env=" << escaped(entry) << '\n';
        FreeEnvironmentStringsW(environment);
    }

    // Written aside and renamed, so a reader never sees half a file.
    const std::wstring base = dir + L"\\" + std::to_wstring(GetCurrentProcessId());
    const std::wstring temporary = base + L".tmp";
    {
        std::ofstream out(temporary.c_str(), std::ios::binary | std::ios::trunc);
        out << text.str();
        if (!out.flush())
            std::exit(120);
    }
    if (!MoveFileExW(temporary.c_str(), (base + L".txt").c_str(), MOVEFILE_REPLACE_EXISTING))
        std::exit(121);
}

void say(const std::wstring &text)
{
    const std::string line = toUtf8(text) + "\n";
    for (DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        DWORD written = 0;
        WriteFile(GetStdHandle(stream), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
}

void writeOut(const std::string &text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void echoInput()
{
    std::string line;
    char c = 0;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got == 1) {
        if (c == '\r')
            continue;
        if (c != '\n') {
            line += c;
            continue;
        }
        writeOut("heard: " + line + "\n");
        line.clear();
    }
    writeOut("input ended\n");
}

BOOL WINAPI ignoreBreak(DWORD) { return TRUE; }

void crash()
{
    // Read through a volatile pointer, so the compiler cannot see it is null.
    int *volatile nowhere = nullptr;
    *nowhere = 1;
}

void spawnSleeper()
{
    const std::wstring image = ownImage();
    std::wstring line = L"\"" + image + L"\" --sleep 600";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(image.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
        std::exit(122);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
}

}  // namespace

int wmain(int argc, wchar_t **argv)
{
    if (const wchar_t *dir = _wgetenv(L"FAKE_SERVER_RECORD_DIR"); dir && *dir)
        record(dir, argc, argv);

    for (int i = 1; i < argc; ++i) {
        const std::wstring option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == L"--ignore-term")
            SetConsoleCtrlHandler(ignoreBreak, TRUE);
        else if (option == L"--spawn")
            spawnSleeper();
        else if (option == L"--crash")
            crash();
        else if (option == L"--echo-input") {
            echoInput();
            return 0;
        }
        else if (option == L"--say" && hasValue)
            say(argv[++i]);
        else if (option == L"--allocate" && hasValue) {
            const std::size_t bytes = std::size_t(_wtoi(argv[++i])) * 1024 * 1024;
            char *memory = static_cast<char *>(std::malloc(bytes));
            if (!memory)
                return 123;
            for (std::size_t at = 0; at < bytes; at += 4096)
                memory[at] = 1;
        } else if (option == L"--exit" && hasValue)
            return _wtoi(argv[i + 1]);
        else if (option == L"--sleep" && hasValue) {
            Sleep(static_cast<DWORD>(_wtoi(argv[i + 1])) * 1000);
            return 0;
        }
    }
    Sleep(INFINITE);
    return 0;
}
