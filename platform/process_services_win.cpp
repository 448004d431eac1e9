#include "platform/process_services.h"

#include "platform/owned_handle_win.h"
#include "platform/server_console_win.h"
#include "platform/utf16_win.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace wardix::platform {

namespace {

Failure failure(DWORD error, const std::string &programPath, const std::string &reason)
{
    return {"cannot start \"" + programPath + "\": " + reason,
            {static_cast<int>(error), std::system_category()}};
}

// One text of a start request in the wide form, or why it cannot be passed on.
struct WideText {
    std::wstring text;
    std::string problem;
};

WideText widen(const std::string &text, const std::string &what)
{
    if (text.find('\0') != std::string::npos)
        return {{}, what + " contains a NUL character"};
    std::optional<std::wstring> wide = toUtf16(text);
    if (!wide)
        return {{}, what + " is not valid UTF-8"};
    return {std::move(*wide), {}};
}

// The name of an environment entry; entries such as "=C:=C:\\dir" (the
// current folder of a drive) begin with their '='.
std::wstring_view nameOfEntry(std::wstring_view entry)
{
    return entry.substr(0, entry.find(L'=', 1));
}

// Windows sorts and compares names by their upper case, ordinal.
int compareNames(std::wstring_view a, std::wstring_view b)
{
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE)
           - CSTR_EQUAL;
}

// Our own environment with the server's changes, as CreateProcessW takes it:
// "NAME=VALUE" and a NUL each, sorted by name, and a NUL at the end.
WideText environmentBlock(const std::vector<EnvironmentChange> &changes)
{
    std::vector<std::wstring> entries;
    if (wchar_t *own = GetEnvironmentStringsW()) {
        for (const wchar_t *entry = own; *entry; entry += wcslen(entry) + 1)
            entries.emplace_back(entry);
        FreeEnvironmentStringsW(own);
    }
    for (const EnvironmentChange &change : changes) {
        const WideText name = widen(change.name, "the name of an environment variable");
        const WideText value = widen(change.value.value_or(std::string()), "the value of " + change.name);
        for (const WideText *text : {&name, &value}) {
            if (!text->problem.empty())
                return {{}, text->problem};
        }
        if (compareNames(name.text, L"WARDIX_SERVER") == 0)
            continue;
        std::erase_if(entries, [&](const std::wstring &entry) { return compareNames(nameOfEntry(entry), name.text) == 0; });
        if (change.value)
            entries.push_back(name.text + L"=" + value.text);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring &a, const std::wstring &b) {
        return compareNames(nameOfEntry(a), nameOfEntry(b)) < 0;
    });
    std::wstring block;
    for (const std::wstring &entry : entries) {
        block += entry;
        block += L'\0';
    }
    block += L'\0';
    return {std::move(block), {}};
}

// A relative program path is completed from our own folder, never from the
// server's working directory. Done here, so that the start and the account
// of a failure look at one file whatever the system makes of a partial name.
std::wstring fullPath(const std::wstring &path)
{
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length = size ? GetFullPathNameW(path.c_str(), size, full.data(), nullptr) : 0;
    if (length == 0 || length >= size)
        return path;
    full.resize(length);
    return full;
}

// CreateProcessW gives one error code for the directory and the program
// alike; look at both again to say which one is at fault.
Failure explainStartFailure(DWORD error, const std::string &programPath,
                                const std::wstring &application,
                                const std::string &workingDirectory,
                                const std::wstring &wideWorkingDirectory)
{
    if (!workingDirectory.empty()) {
        const std::string quoted = "working directory \"" + workingDirectory + "\"";
        const DWORD attributes = GetFileAttributesW(wideWorkingDirectory.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD lookupError = GetLastError();
            if (lookupError == ERROR_FILE_NOT_FOUND || lookupError == ERROR_PATH_NOT_FOUND)
                return failure(lookupError, programPath, quoted + " does not exist");
            return failure(lookupError, programPath,
                           quoted + " cannot be used: " + describeWin32Error(lookupError));
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return failure(ERROR_DIRECTORY, programPath, quoted + " is not a directory");
    }

    // Windows answers "access denied" for a directory, Wine "invalid handle".
    const DWORD attributes = GetFileAttributesW(application.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return failure(error, programPath, "the program path is a directory");
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return failure(error, programPath, "program file not found");
    case ERROR_ACCESS_DENIED:
        return failure(error, programPath, "access denied");
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_BAD_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
        return failure(error, programPath,
                       "bad executable format: the file is not a program Windows can run");
    default:
        return failure(error, programPath, describeWin32Error(error));
    }
}

// What the server gets: its console's pipe or the null device as input, and
// the log file (or the null device) as both outputs.
class ChildStdio {
public:
    // 0, or the error that stopped it; what failed goes to problem. console:
    // the read end of its console, or null for none.
    DWORD open(const std::wstring &outputPath, HANDLE console, std::string &problem)
    {
        nullInput_ = console ? OwnedHandle() : openFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
        input_ = console ? console : nullInput_.get();
        if (!console && !nullInput_.valid()) {
            problem = "cannot open the null device";
            return GetLastError();
        }
        // Appending only: the server's lines land after whatever the file
        // holds, also once Wardix has emptied it; others may read, write or
        // delete the file meanwhile. A link planted in its place is opened
        // itself, never written through.
        output_ = outputPath.empty() ? openFile(L"NUL", GENERIC_WRITE, OPEN_EXISTING)
                                     : openFile(outputPath, FILE_APPEND_DATA, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT);
        if (!output_.valid()) {
            problem = outputPath.empty() ? "cannot open the null device" : "cannot open the output file";
            return GetLastError();
        }
        return 0;
    }

    void fill(STARTUPINFOW &startup) const
    {
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdInput = input_;
        startup.hStdOutput = output_.get();
        startup.hStdError = output_.get();
    }

    std::vector<HANDLE> handles() const { return {input_, output_.get()}; }

private:
    static OwnedHandle openFile(const std::wstring &path, DWORD access, DWORD disposition, DWORD flags = 0)
    {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        return OwnedHandle(CreateFileW(path.c_str(), access,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       &inheritable, disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr));
    }

    OwnedHandle nullInput_;
    HANDLE input_ = nullptr;
    OwnedHandle output_;
};

// Limits inheritance to the listed handles: whatever else of ours is
// inheritable (files, pipes, other servers' handles) stays ours.
class InheritOnly {
public:
    explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
    ~InheritOnly()
    {
        if (ready_)
            DeleteProcThreadAttributeList(list());
    }
    InheritOnly(const InheritOnly &) = delete;
    InheritOnly &operator=(const InheritOnly &) = delete;

    // 0, or the error that stopped it.
    DWORD prepare()
    {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        buffer_.resize(size);
        if (!InitializeProcThreadAttributeList(list(), 1, 0, &size))
            return GetLastError();
        ready_ = true;
        if (!UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                       handles_.data(), handles_.size() * sizeof(HANDLE), nullptr,
                                       nullptr))
            return GetLastError();
        return 0;
    }

    LPPROC_THREAD_ATTRIBUTE_LIST list()
    {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    }

private:
    std::vector<HANDLE> handles_;
    std::vector<char> buffer_;
    bool ready_ = false;
};

// A FILETIME counts 100 ns steps since 1601; the system clock counts from 1970.
std::chrono::system_clock::time_point wallClock(std::uint64_t fileTime)
{
    constexpr std::uint64_t from1601To1970 = 116444736000000000ULL;
    const auto since1970 = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>(
        static_cast<std::int64_t>(fileTime - from1601To1970));
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since1970));
}

bool hasEnded(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

// A running process by pid, opened with the rights to watch and end it, and who it is.
struct OpenedProcess {
    OwnedHandle handle;
    ProcessIdentity identity;
};

std::optional<OpenedProcess> openRunning(int pid)
{
    if (pid <= 0)
        return std::nullopt;
    OwnedHandle handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE,
                                   FALSE, static_cast<DWORD>(pid)));
    if (!handle.valid())
        handle = OwnedHandle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                         static_cast<DWORD>(pid)));
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!handle.valid() || hasEnded(handle.get())
        || !GetProcessTimes(handle.get(), &created, &exited, &kernel, &user))
        return std::nullopt;
    const std::uint64_t ticks = (std::uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    ProcessIdentity identity{pid, ticks, {}, wallClock(ticks)};
    return OpenedProcess{std::move(handle), std::move(identity)};
}

// A server, and the job that holds it and every process it starts, so that
// ending the server for good ends them too. No job for a server adopted from
// an earlier run, or when the system refuses one: then the server alone.
struct Server {
    OwnedHandle process;
    OwnedHandle job;
};

// Jobs nest since Windows 8, so this works when Wardix itself runs in one. The
// job is not killed when closed: servers outlive Wardix. A process the server
// starts may still leave it on purpose (CREATE_BREAKAWAY_FROM_JOB). A process
// of the job that crashes ends at once with its exception code: no report
// window ("... has stopped working") keeps it alive until someone clicks, so
// the poll sees it ended and it is restarted.
OwnedHandle jobHolding(HANDLE process)
{
    OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job.valid())
        return {};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_BREAKAWAY_OK | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    if (!AssignProcessToJobObject(job.get(), process))
        return {};
    return job;
}

// A count of 100 ns steps, as Windows keeps times.
std::chrono::nanoseconds fromHundredNs(std::uint64_t steps)
{
    return std::chrono::nanoseconds(steps * 100);
}

std::uint64_t workingSetOf(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return K32GetProcessMemoryInfo(process, &counters, sizeof counters) ? counters.WorkingSetSize : 0;
}

// A server without a job: its own process alone.
std::optional<ResourceUse> useOfProcess(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return std::nullopt;
    const auto steps = [](const FILETIME &time) { return (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; };
    return ResourceUse{fromHundredNs(steps(kernel) + steps(user)), workingSetOf(process)};
}

// The CPU time of every process the job has held, ended ones too, and the
// working sets of those it holds now: its resident memory.
std::optional<ResourceUse> useOfJob(HANDLE job)
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, nullptr))
        return std::nullopt;
    ResourceUse use{fromHundredNs(std::uint64_t(accounting.TotalUserTime.QuadPart) +
                                  std::uint64_t(accounting.TotalKernelTime.QuadPart)),
                    0};
    // The list is followed by room for more ids; a longer one fills what fits.
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[255];
    } ids{};
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr) &&
        GetLastError() != ERROR_MORE_DATA)
        return use;
    const ULONG_PTR *id = ids.list.ProcessIdList;
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList && i <= std::size(ids.more); ++i) {
        const OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id[i])));
        if (process.valid())
            use.residentBytes += workingSetOf(process.get());
    }
    return use;
}

// While it lives, a process created gets this error mode: Windows hands a
// child the one in force at its creation (Wine hands it on to no child). No
// crash report window and no "insert a disk" box then keep a server from
// ending; ours is as it was afterwards.
class ErrorModeForServers {
public:
    ErrorModeForServers() : previous_(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX)) {}
    ~ErrorModeForServers() { SetErrorMode(previous_); }
    ErrorModeForServers(const ErrorModeForServers &) = delete;
    ErrorModeForServers &operator=(const ErrorModeForServers &) = delete;

private:
    UINT previous_;
};

ExitStatus exitStatusOf(HANDLE process)
{
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code))
        return {};
    return {ExitStatus::Kind::Exited, static_cast<int>(code)};
}

// Asks a process's windows to close, the way a user closing them would.
BOOL CALLBACK closeWindowOf(HWND window, LPARAM pid)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == static_cast<DWORD>(pid))
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

// Sends a console break to the group the server leads (started in a new
// group, its id is the server's pid). A break reaches only processes of the
// sender's console; a window program has none, so it borrows the server's.
void breakConsoleGroup(DWORD pid)
{
    const bool borrowed = GetConsoleWindow() == nullptr && AttachConsole(pid);
    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid);
    if (borrowed)
        FreeConsole();
}

class WinProcessServices final : public ProcessServices {
public:
    Result<int> start(const StartRequest &request) override
    {
        // A program named by the command line is found by the system, as a
        // command prompt finds it.
        const bool named = request.programInCommandLine;
        const std::string &programPath = named ? request.commandLine : request.programPath;
        if (programPath.empty())
            return failure(ERROR_INVALID_PARAMETER, programPath, "no program path given");
        const WideText program = widen(programPath, "the program path");
        const WideText arguments = widen(request.commandLine, "the command line");
        const WideText directory = widen(request.workingDirectory, "the working directory");
        const WideText output = widen(request.outputPath, "the output path");
        // Without changes the server gets ours as it is.
        const WideText environment = request.environment.empty() ? WideText{} : environmentBlock(request.environment);
        for (const WideText *text : {&program, &arguments, &directory, &output, &environment}) {
            if (!text->problem.empty())
                return failure(ERROR_INVALID_PARAMETER, programPath, text->problem);
        }

        // The command line is passed as stored, after the quoted program
        // path: the server parses it itself, and no shell ever sees it.
        const std::wstring application = named ? std::wstring() : fullPath(program.text);
        std::wstring line = named ? arguments.text : L"\"" + program.text + L"\" " + arguments.text;

        std::optional<NewConsolePipe> console;
        if (!request.consolePath.empty()) {
            Result<NewConsolePipe> made = createConsolePipe();
            if (!made.ok())
                return failure(made.code().value(), programPath, "cannot make its console: " + made.message());
            console = std::move(made.value());
        }
        ChildStdio stdio;
        std::string problem;
        if (const DWORD error = stdio.open(output.text, console ? console->readEnd.get() : nullptr, problem))
            return failure(error, programPath, problem + ": " + describeWin32Error(error));
        InheritOnly inherit(stdio.handles());
        if (const DWORD error = inherit.prepare())
            return failure(error, programPath, "cannot prepare the start: " + describeWin32Error(error));

        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        // Minimized without taking the focus from whatever the user is doing.
        startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
        startup.StartupInfo.wShowWindow = SW_SHOWMINNOACTIVE;
        stdio.fill(startup.StartupInfo);
        startup.lpAttributeList = inherit.list();

        // Its own process group, so that a console break can later reach the
        // server alone; suspended until it is in its job, so that nothing it
        // starts escapes the job.
        const DWORD flags =
            CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
        PROCESS_INFORMATION created{};
        DWORD startError = 0;
        {
            const ErrorModeForServers errorMode;
            if (!CreateProcessW(named ? nullptr : application.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                request.environment.empty() ? nullptr : const_cast<wchar_t *>(environment.text.data()),
                                request.workingDirectory.empty() ? nullptr : directory.text.c_str(),
                                &startup.StartupInfo, &created))
                startError = GetLastError();
        }
        if (startError != 0)
            return explainStartFailure(startError, programPath, application, request.workingDirectory, directory.text);
        Server server{OwnedHandle(created.hProcess), jobHolding(created.hProcess)};
        const OwnedHandle thread(created.hThread);
        if (console) {
            const Result<void> handed = handConsoleTo(*console, created.hProcess, created.dwProcessId, request.consolePath);
            if (!handed.ok()) {
                TerminateProcess(server.process.get(), 1);
                return failure(handed.code().value(), programPath,
                               "cannot make its console \"" + request.consolePath + "\": " + handed.message());
            }
        }
        if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
            const DWORD error = GetLastError();
            TerminateProcess(server.process.get(), 1);
            return failure(error, programPath, "cannot let it run: " + describeWin32Error(error));
        }

        // The handle is the process itself: a pid alone may name another
        // process once this one is gone.
        const int pid = static_cast<int>(created.dwProcessId);
        std::lock_guard lock(mutex_);
        watched_[pid] = std::move(server);
        return pid;
    }

    ProcessState query(int pid) override
    {
        std::lock_guard lock(mutex_);
        collectReleasedLocked();
        const auto process = watched_.find(pid);
        if (process == watched_.end())
            return {};
        if (!hasEnded(process->second.process.get()))
            return {ProcessStatus::Running, {}};
        const ExitStatus exit = exitStatusOf(process->second.process.get());
        // What the server left running in its job ends with it, so a restart
        // never runs beside its remains.
        if (process->second.job.valid())
            TerminateJobObject(process->second.job.get(), 1);
        watched_.erase(process);
        return {ProcessStatus::Ended, exit};
    }

    void release(int pid) override
    {
        std::lock_guard lock(mutex_);
        collectReleasedLocked();
        const auto process = watched_.find(pid);
        if (process == watched_.end())
            return;
        if (!hasEnded(process->second.process.get()))
            released_[pid] = std::move(process->second);
        watched_.erase(process);
    }

    void collectReleased() override
    {
        std::lock_guard lock(mutex_);
        collectReleasedLocked();
    }

    std::optional<ProcessIdentity> identify(int pid) override
    {
        std::optional<OpenedProcess> opened = openRunning(pid);
        if (!opened)
            return std::nullopt;
        return std::move(opened->identity);
    }

    bool adopt(const ProcessIdentity &recorded) override
    {
        std::optional<OpenedProcess> opened = openRunning(recorded.pid);
        if (!opened || !sameProcess(recorded, opened->identity))
            return false;
        // Kept from now on: opening by pid again could reach a newer process.
        std::lock_guard lock(mutex_);
        watched_[recorded.pid] = Server{std::move(opened->handle), {}};
        return true;
    }

    std::unique_ptr<EndSignal> endSignal(const ProcessIdentity &process) override
    {
        // The handle kept since the start or the adoption: a pid opened anew could name a newer process.
        std::lock_guard lock(mutex_);
        const auto server = watched_.find(process.pid);
        HANDLE copy = nullptr;
        if (server == watched_.end()
            || !DuplicateHandle(GetCurrentProcess(), server->second.process.get(), GetCurrentProcess(), &copy,
                                SYNCHRONIZE, FALSE, 0))
            return nullptr;
        return std::make_unique<EndSignal>(reinterpret_cast<std::intptr_t>(copy));
    }

    // Another process's environment is out of plain reach here: the marker is not set, and none is found.
    std::vector<MarkedProcess> findMarked() override { return {}; }
    // What a server leaves is held by its job instead, and ends with it.
    std::vector<MarkedProcess> processesMarked() override { return {}; }

    std::vector<std::optional<ResourceUse>> resourceUse(const std::vector<ServerProcesses> &servers) override
    {
        std::lock_guard lock(mutex_);
        std::vector<std::optional<ResourceUse>> found;
        for (const ServerProcesses &asked : servers) {
            const auto server = watched_.find(asked.pid);
            if (server == watched_.end())
                found.emplace_back();
            else if (server->second.job.valid())
                found.push_back(useOfJob(server->second.job.get()));
            else
                found.push_back(useOfProcess(server->second.process.get()));
        }
        return found;
    }

    void stopProcess(const ProcessIdentity &process, bool force) override
    {
        const std::optional<OpenedProcess> opened = openRunning(process.pid);
        if (!opened || !sameProcess(process, opened->identity))
            return;
        if (force) {
            TerminateProcess(opened->handle.get(), 1);
            return;
        }
        EnumWindows(closeWindowOf, static_cast<LPARAM>(process.pid));
        breakConsoleGroup(static_cast<DWORD>(process.pid));
    }

    void requestStop(int pid, StopSignal signal) override
    {
        if (!stillOurs(pid))
            return;
        if (signal != StopSignal::Break)
            EnumWindows(closeWindowOf, static_cast<LPARAM>(pid));
        if (signal != StopSignal::Close)
            breakConsoleGroup(static_cast<DWORD>(pid));
    }

    void forceStop(int pid) override
    {
        std::lock_guard lock(mutex_);
        if (const Server *server = runningServer(pid)) {
            if (!server->job.valid() || !TerminateJobObject(server->job.get(), 1))
                TerminateProcess(server->process.get(), 1);
        }
    }

private:
    void collectReleasedLocked()
    {
        for (auto it = released_.begin(); it != released_.end();)
            it = hasEnded(it->second.process.get()) ? released_.erase(it) : std::next(it);
    }

    // A server watched or released here that still runs: a pid of one that
    // ended may already belong to another program.
    const Server *runningServer(int pid)
    {
        for (auto *servers : {&watched_, &released_}) {
            if (const auto server = servers->find(pid);
                server != servers->end() && !hasEnded(server->second.process.get()))
                return &server->second;
        }
        return nullptr;
    }

    bool stillOurs(int pid)
    {
        std::lock_guard lock(mutex_);
        return runningServer(pid) != nullptr;
    }

    // A mutex because tests and benchmarks query from more than one thread.
    std::mutex mutex_;
    std::map<int, Server> watched_;   // started or adopted here, not yet seen ended
    std::map<int, Server> released_;  // still running when released; closed once ended
};

}  // namespace

EndSignal::~EndSignal()
{
    CloseHandle(reinterpret_cast<HANDLE>(native_));
}

std::unique_ptr<ProcessServices> createProcessServices()
{
    return std::make_unique<WinProcessServices>();
}

Result<> checkCommandLine(const std::string &commandLine)
{
    // The program takes its command line as one text and splits it itself.
    if (commandLine.find('\0') != std::string::npos)
        return Failure{"the command line contains a NUL character", {}};
    return {};
}

std::string exitText(const ExitStatus &status)
{
    switch (status.kind) {
    case ExitStatus::Kind::Exited: {
        // Codes from 0xC0000000 on are NTSTATUS errors (0xC0000005: access
        // violation), read in hex.
        const auto code = static_cast<std::uint32_t>(status.code);
        if (code >= 0xC0000000u) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
            return std::string("exit ") + hex;
        }
        return "exit " + std::to_string(status.code);
    }
    case ExitStatus::Kind::Signalled:
        return "signal " + std::to_string(status.code);
    case ExitStatus::Kind::Unknown:
        break;
    }
    return "ended";
}

}  // namespace wardix::platform
