#pragma once

#include "platform/result.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wardix::platform {

enum class ProcessStatus { Running, Ended };

// How a process ended.
struct ExitStatus {
    enum class Kind { Exited, Signalled, Unknown };
    Kind kind = Kind::Unknown;
    int code = 0;  // the exit code, or the number of the signal that ended it
};

struct ProcessState {
    ProcessStatus status = ProcessStatus::Ended;
    ExitStatus exit;  // meaningful once Ended
};

// What tells a process apart from a later one that was given the same pid.
// Only what an exec leaves alone: a server started through a script that
// ends in `exec` of the real program is still the process that was started.
struct ProcessIdentity {
    int pid = -1;
    std::uint64_t startTicks = 0;  // its start time as the system counts it
    std::string bootId;            // the boot it runs in; empty where the system has none
    std::chrono::system_clock::time_point started;  // the same start on the wall clock
};

// Whether recorded and now are one process. With a recorded boot: the same
// boot and start ticks. A record without one (written before boots were
// recorded, or by a system without them) needs the same start ticks and a
// wall-clock start within 2 s, which a later boot all but never repeats.
bool sameProcess(const ProcessIdentity &recorded, const ProcessIdentity &now);

// A change to the environment a server gets from us.
struct EnvironmentChange {
    std::string name;
    std::optional<std::string> value;  // none: taken out
};

struct StartRequest {
    std::string programPath;
    std::string commandLine;
    std::string workingDirectory;  // empty: the caller's own
    std::string outputPath;        // standard output and error, appended; empty: discarded
    // Put into the server's environment as WARDIX_SERVER=<marker>, so that the
    // next run of ours can find the server even if it was killed before it
    // could record the start. Empty: none.
    std::string marker;
    // Standard input: a new console at this path (server_console.h); empty:
    // none, the input is empty.
    std::string consolePath;
    // Applied in order to our own environment; a change to the marker's
    // variable is passed over.
    std::vector<EnvironmentChange> environment = {};
    // The program is the command line's first word, programPath unused: as a
    // shell finds it, in the folders of PATH (the process's own) unless it
    // names a folder, which is then taken from the working directory.
    bool programInCommandLine = false;
};

// How a process is asked to end. On Linux the signal of that name; on Windows
// Term is the close message and the console break together, Close and Break
// each alone, and the others are Term.
enum class StopSignal { Term, Interrupt, HangUp, Quit, Close, Break };

// A running process that a start of ours marked.
struct MarkedProcess {
    std::string marker;
    ProcessIdentity process;
};

// What the processes of a server use, read at one moment.
struct ResourceUse {
    // CPU time they have used since they started, with that of the processes
    // they collected; it falls when one ends that none of them collects.
    std::chrono::nanoseconds cpuTime{0};
    std::uint64_t residentBytes = 0;  // memory they hold in RAM now
};

// A running server whose use is asked for: its process, and the marker its
// processes carry.
struct ServerProcesses {
    int pid = -1;
    std::string marker;
};

// What the system makes ready once a process has ended, for an event loop to
// wait on: a pidfd, readable from then on (Linux), or a handle of the process,
// signalled from then on (Windows). Closed with this.
class EndSignal {
public:
    explicit EndSignal(std::intptr_t native) : native_(native) {}
    ~EndSignal();
    EndSignal(const EndSignal &) = delete;
    EndSignal &operator=(const EndSignal &) = delete;

    std::intptr_t native() const { return native_; }

private:
    std::intptr_t native_;
};

// Starts server programs, tells whether they still run, and stops them on
// request. A started process outlives the caller.
class ProcessServices {
public:
    virtual ~ProcessServices() = default;

    // Starts the program with the command line as its arguments. Returns at
    // once with the new process id.
    virtual Result<int> start(const StartRequest &request) = 0;

    // Ended covers exited, killed, and any pid that is neither a child started
    // here nor an adopted process. The exit is reported once.
    virtual ProcessState query(int pid) = 0;

    // The caller stops watching pid: its exit is collected later without being reported.
    virtual void release(int pid) = 0;

    // Collects released processes that have ended since; cheap, call it often.
    virtual void collectReleased() = 0;

    // Who runs as pid now, or nothing when no process does.
    virtual std::optional<ProcessIdentity> identify(int pid) = 0;

    // Takes over watching a process that an earlier run started. False unless
    // the very same process still runs (same pid, and sameProcess()) as our own user.
    virtual bool adopt(const ProcessIdentity &recorded) = 0;

    // What signals the end of process, started or adopted here, the moment
    // it ends; nothing where the system cannot tell (Linux before 5.3), or
    // when another process holds its pid already. query() says what ended.
    virtual std::unique_ptr<EndSignal> endSignal(const ProcessIdentity &process) = 0;

    // Every running process of our own user that leads the session a start of
    // ours gave it and still carries the start's marker, oldest first. Where
    // the system cannot tell (Windows, for now), none.
    virtual std::vector<MarkedProcess> findMarked() = 0;

    // Every running process of our own user that carries a start's marker,
    // leader or not: the servers, what they left behind when they ended, and
    // what they forked off. Where the system cannot tell (Windows, where a
    // server's job holds them), none.
    virtual std::vector<MarkedProcess> processesMarked() = 0;
    // For each server, in order, what its processes use now: every running
    // process of our own user that carries its marker, and its own process
    // (on Windows, the processes of its job); nothing where none of them can
    // be read. Cheap enough for every poll: what each process carries is read
    // once, when it is first seen.
    virtual std::vector<std::optional<ResourceUse>> resourceUse(const std::vector<ServerProcesses> &servers) = 0;

    // Asks process alone to end, or ends it for good, while it is still that very process.
    virtual void stopProcess(const ProcessIdentity &process, bool force) = 0;

    // Asks the process and the processes of its group to end, by signal.
    virtual void requestStop(int pid, StopSignal signal) = 0;
    // Ends the process and its group for good.
    virtual void forceStop(int pid) = 0;
};

std::unique_ptr<ProcessServices> createProcessServices();

// Why commandLine cannot be given to a program (a quote left open, say), or nothing.
Result<> checkCommandLine(const std::string &commandLine);

// How a process ended, in a few words: "exit 3", "SIGSEGV", or "ended" when unknown.
std::string exitText(const ExitStatus &status);

}  // namespace wardix::platform
