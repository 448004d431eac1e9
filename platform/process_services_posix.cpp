#include "platform/process_services.h"

#include "platform/command_line_posix.h"
#include "platform/file_descriptor_posix.h"
#include "platform/log_files.h"
#include "platform/process_use_posix.h"
#include "platform/server_console_posix.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <spawn.h>
#include <limits>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace wardix::platform {

namespace {

std::error_code errnoCode(int err)
{
    return {err, std::system_category()};
}

Failure failure(int err, const std::string &programPath, const std::string &reason)
{
    return {"cannot start \"" + programPath + "\": " + reason, errnoCode(err)};
}

std::string describe(int err)
{
    return std::system_category().message(err);
}

// posix_spawn reports chdir and exec failures by one errno; look at the
// directory and the file (as started: executable) again to say which one is
// at fault.
Failure explainSpawnFailure(int err, const StartRequest &request, const std::string &programPath,
                            const std::string &executable)
{
    const std::string &workingDirectory = request.workingDirectory;
    if (!request.outputPath.empty()) {
        const Result<void> log = makeOwnerOnlyLog(request.outputPath);
        if (!log.ok())
            return failure(log.code().value(), programPath,
                           "cannot open the output log \"" + request.outputPath + "\": " + log.message());
    }
    if (!workingDirectory.empty()) {
        const std::string quoted = "working directory \"" + workingDirectory + "\"";
        struct stat st {};
        if (::stat(workingDirectory.c_str(), &st) != 0) {
            const int statErr = errno;
            if (statErr == ENOENT)
                return failure(statErr, programPath, quoted + " does not exist");
            return failure(statErr, programPath, quoted + " cannot be used: " + describe(statErr));
        }
        if (!S_ISDIR(st.st_mode))
            return failure(ENOTDIR, programPath, quoted + " is not a directory");
        if (::access(workingDirectory.c_str(), X_OK) != 0)
            return failure(EACCES, programPath, "permission denied to enter " + quoted);
    }

    struct stat st {};
    const bool exists = ::stat(executable.c_str(), &st) == 0;
    const int statErr = exists ? 0 : errno;

    switch (err) {
    case ENOENT:
        if (!exists && statErr == ENOTDIR)
            return failure(ENOTDIR, programPath, "a part of the program path is not a directory");
        if (!exists)
            return failure(err, programPath, "program file not found");
        return failure(err, programPath,
                       "the interpreter or loader the program needs was not found");
    case EACCES:
        if (exists && S_ISDIR(st.st_mode))
            return failure(err, programPath, "permission denied: the program path is a directory");
        if (exists && !S_ISREG(st.st_mode))
            return failure(err, programPath,
                           "permission denied: the program path is not a regular file");
        if (exists && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
            return failure(err, programPath,
                           "permission denied: the program file is not executable");
        return failure(err, programPath, "permission denied");
    case ENOEXEC:
        return failure(err, programPath,
                       "exec format error: the file is not a program this system can run");
    case ENOTDIR:
        return failure(err, programPath, "a part of the program path is not a directory");
    default:
        return failure(err, programPath, describe(err));
    }
}

// Owns the spawn attributes and file actions so every exit path frees them.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    bool attrReady = false;
    bool actionsReady = false;

    ~SpawnSetup()
    {
        if (actionsReady)
            posix_spawn_file_actions_destroy(&actions);
        if (attrReady)
            posix_spawnattr_destroy(&attr);
    }

    // console: the descriptor of the server's console, or -1 for none.
    int prepare(const StartRequest &request, int console)
    {
        if (int err = posix_spawnattr_init(&attr))
            return err;
        attrReady = true;
        if (int err = posix_spawn_file_actions_init(&actions))
            return err;
        actionsReady = true;

        // A new session so the server outlives us and our terminal, and so
        // that a stop reaches its whole group; a clean signal state so
        // nothing we block or ignore carries over.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        if (int err = posix_spawnattr_setflags(
                &attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF))
            return err;
        if (int err = posix_spawnattr_setsigmask(&attr, &none))
            return err;
        if (int err = posix_spawnattr_setsigdefault(&attr, &all))
            return err;

        if (int err = console >= 0 ? posix_spawn_file_actions_adddup2(&actions, console, STDIN_FILENO)
                                   : posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0))
            return err;
        // The child opens its own output, so it never depends on us to write;
        // never through a symbolic link planted in its place. Appending, so
        // that its writes follow the file's end when Wardix empties it.
        const char *output = request.outputPath.empty() ? "/dev/null" : request.outputPath.c_str();
        if (int err = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output,
                                                       O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600))
            return err;
        if (int err = posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO))
            return err;
        // Only the child changes directory: no process-wide chdir race.
        if (!request.workingDirectory.empty()) {
            if (int err = posix_spawn_file_actions_addchdir_np(&actions,
                                                               request.workingDirectory.c_str()))
                return err;
        }
        // Nothing of ours (sockets, files, X connection) leaks into the server.
        return posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    }
};

ExitStatus decode(int status)
{
    if (WIFEXITED(status))
        return {ExitStatus::Kind::Exited, WEXITSTATUS(status)};
    if (WIFSIGNALED(status))
        return {ExitStatus::Kind::Signalled, WTERMSIG(status)};
    return {};
}

// Collects pid if it has ended. Returns how it ended, or nothing while it
// runs; a pid that is not (any longer) our child has ended unknown.
std::optional<ExitStatus> reapIfEnded(pid_t pid)
{
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == 0)
            return std::nullopt;
        if (got == pid)
            return decode(status);
        if (errno != EINTR)
            return ExitStatus{};  // ECHILD: not our child
    }
}

// The start time of /proc/PID/stat in clock ticks since boot; zombies count
// as gone, since nobody may be left to collect them.
std::optional<std::uint64_t> startTicksOf(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return std::nullopt;
    // The command name may hold blanks and parentheses: fields follow the last ')'.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string state;
    fields >> state;
    if (state == "Z" || state == "X")
        return std::nullopt;
    std::string skipped;
    for (int field = 4; field < 22; ++field)
        fields >> skipped;
    std::uint64_t ticks = 0;
    if (!(fields >> ticks))
        return std::nullopt;
    return ticks;
}

// Tells this boot from any other, so that a pid and start ticks recorded in an
// earlier boot never name a process of this one.
const std::string &bootId()
{
    static const std::string id = [] {
        std::ifstream file("/proc/sys/kernel/random/boot_id");
        std::string text;
        std::getline(file, text);
        return text;
    }();
    return id;
}

std::chrono::system_clock::time_point bootTime()
{
    static const auto boot = [] {
        std::ifstream stat("/proc/stat");
        std::string key;
        long long seconds = 0;
        while (stat >> key) {
            if (key == "btime" && stat >> seconds)
                break;
            stat.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
        return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
    }();
    return boot;
}

// Ours, less any marker we were started with ourselves, with the server's
// own changes, plus the server's marker.
std::vector<std::string> serverEnvironment(const StartRequest &request)
{
    std::vector<std::string> entries;
    for (char **entry = environ; *entry; ++entry) {
        if (!isMarkerEntry(*entry))
            entries.emplace_back(*entry);
    }
    for (const EnvironmentChange &change : request.environment) {
        const std::string entryStart = change.name + '=';
        if (isMarkerEntry(entryStart))
            continue;
        std::erase_if(entries, [&](const std::string &entry) { return entry.starts_with(entryStart); });
        if (change.value)
            entries.push_back(entryStart + *change.value);
    }
    if (!request.marker.empty())
        entries.push_back(std::string(MarkerEntry) + request.marker);
    return entries;
}

std::optional<int> sessionOf(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text) || text.rfind(')') == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(text.rfind(')') + 1));
    std::string state;
    int parent = 0;
    int group = 0;
    int session = 0;
    if (!(fields >> state >> parent >> group >> session))
        return std::nullopt;
    return session;
}

int signalNumber(StopSignal stopSignal)
{
    switch (stopSignal) {
    case StopSignal::Interrupt:
        return SIGINT;
    case StopSignal::HangUp:
        return SIGHUP;
    case StopSignal::Quit:
        return SIGQUIT;
    case StopSignal::Term:
    case StopSignal::Close:
    case StopSignal::Break:
        break;
    }
    return SIGTERM;
}

// Where a shell would find program, named by the first word of a command run
// in workingDirectory with environment: the word itself when it names a
// folder, else the first executable file of that name in PATH's folders.
// Nothing when there is none.
std::optional<std::string> programFound(const std::string &program, const std::string &workingDirectory,
                                        const std::vector<std::string> &environment)
{
    namespace fs = std::filesystem;
    std::error_code cwdError;
    const fs::path base = workingDirectory.empty() ? fs::current_path(cwdError) : fs::path(workingDirectory);
    if (program.find('/') != std::string::npos)
        return (base / program).string();
    std::string path = "/usr/local/bin:/usr/bin:/bin";
    for (const std::string &entry : environment) {
        if (entry.starts_with("PATH="))
            path = entry.substr(5);
    }
    std::istringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (base / (folder.empty() ? "." : folder) / program).string();
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

class PosixProcessServices final : public ProcessServices {
public:
    Result<int> start(const StartRequest &request) override
    {
        Result<std::vector<std::string>> split = splitCommandLine(request.commandLine);
        std::string programPath = request.programPath;
        if (request.programInCommandLine && split.ok() && !split.value().empty()) {
            programPath = split.value().front();
            split.value().erase(split.value().begin());
        }
        if (programPath.empty())
            return failure(EINVAL, programPath, "no program path given");
        for (const std::string *text : {static_cast<const std::string *>(&programPath), &request.workingDirectory, &request.outputPath,
                                        &request.consolePath, &request.marker}) {
            if (text->find('\0') != std::string::npos)
                return failure(EINVAL, programPath, "a path contains a NUL character");
        }
        for (const EnvironmentChange &change : request.environment) {
            if (change.name.find('\0') != std::string::npos || change.value.value_or("").find('\0') != std::string::npos)
                return failure(EINVAL, programPath, "the environment variable " + change.name + " contains a NUL character");
        }
        if (!split.ok())
            return failure(EINVAL, programPath, "cannot split the command line: " + split.message());

        std::vector<char *> argv;
        argv.reserve(split.value().size() + 2);
        argv.push_back(const_cast<char *>(programPath.c_str()));
        for (std::string &argument : split.value())
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        const Result<int> console = request.consolePath.empty() ? Result<int>(-1) : openNewConsolePipe(request.consolePath);
        if (!console.ok())
            return failure(console.code().value(), programPath,
                           "cannot make its console \"" + request.consolePath + "\": " + console.message());
        const Descriptor consoleHeld(console.value());  // ours closes once the server has its own

        SpawnSetup setup;
        if (int err = setup.prepare(request, console.value()))
            return failure(err, programPath, "cannot prepare the start: " + describe(err));

        std::vector<std::string> environment = serverEnvironment(request);
        // The child changes folder before its exec, which would look a
        // relative path up from there: look it up from ours, as given.
        std::error_code cwdError;
        std::string executable = std::filesystem::absolute(programPath, cwdError).string();
        if (cwdError)
            return failure(cwdError.value(), programPath,
                           "cannot find the current folder to look the program up from: " + describe(cwdError.value()));
        if (request.programInCommandLine) {
            const std::optional<std::string> found = programFound(programPath, request.workingDirectory, environment);
            if (!found)
                return failure(ENOENT, programPath, "program not found in PATH");
            executable = *found;
        }
        std::vector<char *> envp;
        envp.reserve(environment.size() + 1);
        for (std::string &entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        pid_t pid = -1;
        const int err = ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attr,
                                      argv.data(), envp.data());
        if (err != 0)
            return explainSpawnFailure(err, request, programPath, executable);
        return int(pid);
    }

    ProcessState query(int pid) override
    {
        std::lock_guard lock(mutex_);
        reapReleased();
        // waitpid would take -1 as "any child" and 0 as "our group".
        if (pid <= 0)
            return {};
        if (const auto adopted = adopted_.find(pid); adopted != adopted_.end()) {
            if (startTicksOf(pid) == adopted->second)
                return {ProcessStatus::Running, {}};
            adopted_.erase(adopted);
            return {};
        }
        const std::optional<ExitStatus> ended = reapIfEnded(pid);
        if (!ended)
            return {ProcessStatus::Running, {}};
        released_.erase(pid);
        return {ProcessStatus::Ended, *ended};
    }

    void release(int pid) override
    {
        std::lock_guard lock(mutex_);
        reapReleased();
        if (adopted_.erase(pid) == 0 && pid > 0 && !reapIfEnded(pid))
            released_.insert(pid);
    }

    void collectReleased() override
    {
        std::lock_guard lock(mutex_);
        reapReleased();
    }

    std::optional<ProcessIdentity> identify(int pid) override
    {
        if (pid <= 0)
            return std::nullopt;
        const std::optional<std::uint64_t> ticks = startTicksOf(pid);
        if (!ticks)
            return std::nullopt;
        static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
        const auto sinceBoot = std::chrono::milliseconds(*ticks * 1000 / std::uint64_t(ticksPerSecond));
        return ProcessIdentity{pid, *ticks, bootId(),
                               bootTime() + std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceBoot)};
    }

    bool adopt(const ProcessIdentity &recorded) override
    {
        const std::optional<ProcessIdentity> now = identify(recorded.pid);
        if (!now || !sameProcess(recorded, *now) || !isOwn(recorded.pid))
            return false;
        std::lock_guard lock(mutex_);
        adopted_[recorded.pid] = recorded.startTicks;
        return true;
    }

    std::unique_ptr<EndSignal> endSignal(const ProcessIdentity &process) override
    {
        if (process.pid <= 0)
            return nullptr;
        // By number: Debian 12's C library declares the call without C linkage.
        const int pidfd = int(::syscall(SYS_pidfd_open, process.pid, 0));
        if (pidfd < 0)
            return nullptr;
        auto signal = std::make_unique<EndSignal>(pidfd);
        // A child of ours keeps its pid until query() has collected it; an
        // adopted process is checked after the open, so that the pidfd is of
        // the process checked. One ended since (a zombie, or gone) leaves it readable at once.
        std::lock_guard lock(mutex_);
        if (adopted_.count(process.pid) == 0)
            return signal;
        const std::optional<std::uint64_t> ticks = startTicksOf(process.pid);
        return !ticks || *ticks == process.startTicks ? std::move(signal) : nullptr;
    }

    std::vector<MarkedProcess> findMarked() override
    {
        // A process the server forked inherits the marker, but not the lead of the session.
        const std::vector<ListedProcess> listed = listedProcesses();
        {
            std::lock_guard lock(mutex_);
            useScan.take(listed);
        }
        std::vector<MarkedProcess> found = marked(listed, [](int pid) { return sessionOf(pid) == pid; });
        std::sort(found.begin(), found.end(), [](const MarkedProcess &a, const MarkedProcess &b) {
            return a.process.startTicks < b.process.startTicks;
        });
        return found;
    }

    std::vector<MarkedProcess> processesMarked() override
    {
        return marked(listedProcesses(), [](int pid) { return pid != ::getpid(); });
    }

    std::vector<std::optional<ResourceUse>> resourceUse(const std::vector<ServerProcesses> &servers) override
    {
        std::lock_guard lock(mutex_);
        return useScan.use(servers);
    }

    void stopProcess(const ProcessIdentity &process, bool force) override
    {
        const std::optional<ProcessIdentity> now = identify(process.pid);
        if (now && now->startTicks == process.startTicks)
            ::kill(process.pid, force ? SIGKILL : SIGTERM);
    }

    void requestStop(int pid, StopSignal stopSignal) override { signal(pid, signalNumber(stopSignal)); }
    void forceStop(int pid) override { signal(pid, SIGKILL); }

private:
    // The running processes of our own user that carry a marker and that wanted takes.
    std::vector<MarkedProcess> marked(const std::vector<ListedProcess> &listed, const std::function<bool(int)> &wanted)
    {
        std::vector<MarkedProcess> found;
        for (const auto [pid, inode] : listed) {
            if (!wanted(pid) || !isOwn(pid))
                continue;
            const std::optional<std::string> marker = markerOf(pid);
            if (!marker)
                continue;
            if (const std::optional<ProcessIdentity> identity = identify(pid))
                found.push_back({*marker, *identity});
        }
        return found;
    }

    void reapReleased()
    {
        for (auto it = released_.begin(); it != released_.end();)
            it = reapIfEnded(*it) ? released_.erase(it) : std::next(it);
    }

    void signal(int pid, int signalNumber)
    {
        if (pid <= 0)
            return;
        {
            // An adopted pid is signalled only while it is still the same process.
            std::lock_guard lock(mutex_);
            if (const auto adopted = adopted_.find(pid); adopted != adopted_.end() && startTicksOf(pid) != adopted->second)
                return;
        }
        // The server's own group first (it leads its session), then the server
        // itself in case it moved to another group.
        ::kill(-pid, signalNumber);
        ::kill(pid, signalNumber);
    }

    // A mutex because tests and benchmarks query from more than one thread.
    std::mutex mutex_;
    std::set<pid_t> released_;              // still running when released; reaped once ended
    std::map<int, std::uint64_t> adopted_;  // not our children: known by pid and start time
    ProcessUseScan useScan;
};

}  // namespace

EndSignal::~EndSignal()
{
    ::close(int(native_));
}

std::unique_ptr<ProcessServices> createProcessServices()
{
    return std::make_unique<PosixProcessServices>();
}

Result<> checkCommandLine(const std::string &commandLine)
{
    if (const auto split = splitCommandLine(commandLine); !split.ok())
        return split.failure();
    return {};
}

std::string exitText(const ExitStatus &status)
{
    switch (status.kind) {
    case ExitStatus::Kind::Exited:
        return "exit " + std::to_string(status.code);
    case ExitStatus::Kind::Signalled:
        if (const char *abbreviation = ::sigabbrev_np(status.code))
            return std::string("SIG") + abbreviation;
        return "signal " + std::to_string(status.code);
    case ExitStatus::Kind::Unknown:
        break;
    }
    return "ended";
}

}  // namespace wardix::platform
