#include "platform/server_console.h"
#include "platform/server_console_win.h"

#include "platform/file_failure_win.h"
#include "platform/state_files.h"

#include <cstdint>
#include <optional>
#include <sstream>
#include <system_error>

namespace wardix::platform {

namespace {

// What the pipe holds before a write would have to wait.
constexpr DWORD PipeBytes = 64 * 1024;

Failure noConsole()
{
    return {"the server holds no console there", std::make_error_code(std::errc::no_such_device_or_address)};
}

// Where a server's console is: its pid, and the values of the pipe's read end
// (its standard input) and write end in it.
struct ConsoleRecord {
    DWORD pid = 0;
    std::uint64_t readEnd = 0;
    std::uint64_t writeEnd = 0;
};

std::string recordText(const ConsoleRecord &record)
{
    return std::to_string(record.pid) + ' ' + std::to_string(record.readEnd) + ' ' + std::to_string(record.writeEnd) + '\n';
}

std::optional<ConsoleRecord> parseRecord(const std::string &text)
{
    std::istringstream fields(text);
    ConsoleRecord record;
    if (!(fields >> record.pid >> record.readEnd >> record.writeEnd))
        return std::nullopt;
    return record;
}

// One of the server's handles as ours, when it still is a pipe.
OwnedHandle pipeEndOf(HANDLE server, std::uint64_t value)
{
    HANDLE ours = nullptr;
    if (!DuplicateHandle(server, reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)), GetCurrentProcess(),
                         &ours, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return {};
    OwnedHandle end(ours);
    // A server may have closed its input; the value may name something else since.
    return GetFileType(end.get()) == FILE_TYPE_PIPE ? std::move(end) : OwnedHandle();
}

}  // namespace

Result<NewConsolePipe> createConsolePipe()
{
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, PipeBytes))
        return failed(GetLastError());
    NewConsolePipe pipe{OwnedHandle(readEnd), OwnedHandle(writeEnd)};
    if (!SetHandleInformation(pipe.writeEnd.get(), HANDLE_FLAG_INHERIT, 0))
        return failed(GetLastError());
    return pipe;
}

Result<void> handConsoleTo(const NewConsolePipe &pipe, HANDLE process, DWORD pid, const std::string &path)
{
    HANDLE writeEndInServer = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), pipe.writeEnd.get(), process, &writeEndInServer, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return failed(GetLastError());
    // An inherited handle keeps its value in the server.
    const ConsoleRecord record{pid, reinterpret_cast<std::uintptr_t>(pipe.readEnd.get()),
                               reinterpret_cast<std::uintptr_t>(writeEndInServer)};
    return replaceStateFile(path, recordText(record));
}

Result<void> writeConsoleLine(const std::string &path, int pid, const std::string &line)
{
    if (line.size() > LongestConsoleLine)
        return failed(ERROR_INVALID_PARAMETER, "the line is longer than " + std::to_string(LongestConsoleLine) + " bytes");
    const Result<std::string> stored = readStateFile(path);
    if (!stored.ok())
        return stored.code() == std::errc::no_such_file_or_directory ? Result<void>(noConsole())
                                                                       : Result<void>(stored.failure());
    const std::optional<ConsoleRecord> record = parseRecord(stored.value());
    if (!record || record->pid != static_cast<DWORD>(pid))
        return noConsole();
    const OwnedHandle server(OpenProcess(PROCESS_DUP_HANDLE, FALSE, record->pid));
    if (!server.valid())
        return failed(GetLastError());
    const OwnedHandle writeEnd = pipeEndOf(server.get(), record->writeEnd);
    const OwnedHandle readEnd = pipeEndOf(server.get(), record->readEnd);
    if (!writeEnd.valid() || !readEnd.valid())
        return noConsole();

    // A pipe in byte mode may take part of a write that does not fit: only
    // a line there is room for goes, so that none is ever cut.
    const std::string written = line + "\r\n";
    DWORD waiting = 0;
    if (!PeekNamedPipe(readEnd.get(), nullptr, 0, nullptr, &waiting, nullptr))
        return failed(GetLastError());
    if (waiting + written.size() > PipeBytes)
        return Failure{"the pipe is full", std::make_error_code(std::errc::resource_unavailable_try_again)};
    DWORD noWait = PIPE_NOWAIT;
    if (!SetNamedPipeHandleState(writeEnd.get(), &noWait, nullptr, nullptr))
        return failed(GetLastError());
    DWORD took = 0;
    if (!WriteFile(writeEnd.get(), written.data(), static_cast<DWORD>(written.size()), &took, nullptr))
        return failed(GetLastError());
    if (took < written.size())
        return Failure{took == 0 ? "the pipe is full" : "the pipe took only part of the line",
                       std::make_error_code(std::errc::resource_unavailable_try_again)};
    return {};
}

}  // namespace wardix::platform
