// Whole-process figures of wardix beside supervisord and the bench's floor
// supervising the same servers, measured in one run by the same code.
//
// Usage: whole_process --wardix EXE --server EXE --floor EXE --supervisord EXE
//                      --supervisorctl EXE --work DIR [--servers 50] [--idle 60] [--kills 5]
//                      [--startup-runs 10] [--status-runs 30]
// Needs an X display (DISPLAY). Every server writes a record file when it
// starts (FAKE_SERVER_RECORD_DIR), which is how "started" is seen alike for
// the three supervisors. The status command is timed last, against a headless
// wardix and the same supervisord.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
extern "C" {
#include <xdo.h>
}

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Declared ahead because fail() ends the run through it. In turn cleanUp() and what it calls must
// never reach fail(), or the two would call each other without end.
void cleanUp();

// Every fatal path comes through here, so that supervisors and servers already started are ended
// before the bench exits with status 1. Before the first spawn cleanUp() finds nothing to do.
[[noreturn]] void fail(const std::string &why)
{
    std::fprintf(stderr, "whole_process: %s\n", why.c_str());
    cleanUp();
    std::exit(1);
}

// Set by SIGINT or SIGTERM; every wait looks at it.
volatile std::sig_atomic_t stopRequested = 0;

// Sleeps in slices of at most 100 ms, so that an interrupt is noticed within about that time even
// in a long idle period. The last slice is what is left: 250 ms is slept as 100, 100 and 50.
void sleepFor(std::chrono::milliseconds duration)
{
    const auto end = SteadyClock::now() + duration;
    while (SteadyClock::now() < end) {
        if (stopRequested)
            fail("interrupted");
        std::this_thread::sleep_for(std::min<SteadyClock::duration>(100ms, end - SteadyClock::now()));
    }
}

double msBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Reads to the end of the file instead of asking for its size, which /proc files report as 0. A
// file that cannot be opened gives an empty string, so callers see a process that has gone as
// empty text and not as an error.
std::string readText(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The flush brings a failed open or a full disk to light here. Left to the destructor, the
    // error would be lost and a supervisor would start with a broken configuration.
    if (!out.flush())
        fail("cannot write " + path.string());
}

// --- what /proc tells about a process ---------------------------------------

// The fields of /proc/<pid>/stat after the command name, numbered as in proc(5).
std::vector<std::string> statFields(int pid)
{
    const std::string text = readText("/proc/" + std::to_string(pid) + "/stat");
    // The command name may itself hold spaces and parentheses, so the split is at the last ')'.
    // From "42 (a) b) S 7" the fields after it are "S" and "7", which land at index 3 (state) and
    // 4 (parent).
    const auto paren = text.rfind(')');
    // Index 0 is a filler that makes the indexes agree with the numbering of the manual page.
    // Entry 2 is everything up to the parenthesis, the pid included, and serves only to keep the
    // place.
    std::vector<std::string> fields{"", std::to_string(pid), text.substr(0, paren == std::string::npos ? 0 : paren + 1)};
    // No parenthesis means that the text was empty, as for a process that has gone. The empty
    // result makes callers test size() before they index.
    if (paren == std::string::npos)
        return {};
    std::istringstream rest(text.substr(paren + 1));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

// The kernel ends the name with a newline, which has to go before a comparison. It also cuts names
// to 15 characters; "fake_server" has 11 and is compared whole.
std::string comm(int pid)
{
    std::string name = readText("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

// Gives -1 for a process that has gone, which equals no real parent, so cleanUp() passes over it.
int parentOf(int pid)
{
    const auto fields = statFields(pid);
    return fields.size() > 4 ? std::atoi(fields[4].c_str()) : -1;
}

// Figures in MB of 1024 kB. They stay 0 when the process cannot be read.
struct Memory {
    double rssMb = 0;
    double pssMb = 0;
    double privateDirtyMb = 0;
};

// smaps_rollup holds the sums over all mappings, one "Key: value kB" line each, so 2048 kB becomes
// 2 MB. Lines with other keys, the address line at the top among them, match nothing and are
// passed over.
Memory memoryOf(int pid)
{
    Memory memory;
    std::istringstream rollup(readText("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    for (std::string line; std::getline(rollup, line);) {
        std::istringstream fields(line);
        std::string key;
        double kb = 0;
        fields >> key >> kb;
        if (key == "Rss:")
            memory.rssMb = kb / 1024;
        else if (key == "Pss:")
            memory.pssMb = kb / 1024;
        else if (key == "Private_Dirty:")
            memory.privateDirtyMb = kb / 1024;
    }
    return memory;
}

// Leaves out "." and "..", and gives 0 when the directory cannot be opened. In /proc the other
// names are numbers, so the count is that of the descriptors or threads.
int countEntries(const std::string &path)
{
    int n = 0;
    if (DIR *dir = opendir(path.c_str())) {
        while (const dirent *entry = readdir(dir))
            n += entry->d_name[0] == '.' ? 0 : 1;
        closedir(dir);
    }
    return n;
}

// The pidfds among pid's descriptors: wardix holds one per server it watches.
int pidfds(int pid)
{
    int n = 0;
    std::error_code error;
    // The error code keeps the iterator's constructor from throwing when the process has gone. A
    // descriptor closed between listing and reading gives an empty target, which counts as no
    // pidfd.
    for (const auto &entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        // "pidfd:[...]" where the kernel has a file system for them (6.9 on).
        const std::string target = fs::read_symlink(entry.path(), error).string();
        n += target == "anon_inode:[pidfd]" || target.rfind("pidfd:", 0) == 0 ? 1 : 0;
    }
    return n;
}

// The descriptors but the pidfds. With WHOLE_PROCESS_VERBOSE set, what each
// descriptor is goes to stderr.
int openFds(int pid, const char *when = "")
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (getenv("WHOLE_PROCESS_VERBOSE")) {
        std::fprintf(stderr, "fds of %s (%d) %s:", comm(pid).c_str(), pid, when);
        for (const auto &entry : fs::directory_iterator(dir)) {
            std::error_code error;
            std::fprintf(stderr, " %s=%s", entry.path().filename().c_str(), fs::read_symlink(entry.path(), error).c_str());
        }
        std::fprintf(stderr, "\n");
    }
    // Two passes over the directory, one for all entries and one for the pidfds. The difference
    // holds for a process at rest, which is why main() sleeps before it asks.
    return countEntries(dir) - pidfds(pid);
}
int threads(int pid) { return countEntries("/proc/" + std::to_string(pid) + "/task"); }

struct Cpu {
    double runMs = 0;   // time on a CPU, all threads, from schedstat (ns resolution)
    double tickMs = 0;  // utime + stime of /proc/<pid>/stat, in clock ticks
};

// Takes the processor time so far in two ways. Both values are running totals, so a period is the
// difference of two calls, as main() does around the idle time.
Cpu cpuOf(int pid)
{
    Cpu cpu;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    if (DIR *dir = opendir(task.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::istringstream schedstat(readText(task + "/" + entry->d_name + "/schedstat"));
            double ns = 0;
            // The first number of schedstat is the time spent on a CPU in nanoseconds; the rest of
            // the line is not needed. Each thread has its own file, hence the sum over the task
            // directory.
            schedstat >> ns;
            cpu.runMs += ns / 1e6;
        }
        closedir(dir);
    }
    const auto fields = statFields(pid);
    // Fields 14 and 15 are utime and stime in clock ticks. With 100 ticks a second, 3 + 2 ticks
    // give 50 ms, and less than one tick can show as 0.
    if (fields.size() > 15)
        cpu.tickMs = (std::atof(fields[14].c_str()) + std::atof(fields[15].c_str())) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    return cpu;
}

// --- starting and ending processes ------------------------------------------

struct Spawned {
    int pid = -1;
    int stdinWriter = -1;  // when asked for
};

// What this run started and must end: the supervisors, then the servers
// recorded in these directories that have come to us.
struct Started {
    int pid;
    int stopSignal;
};
// Used as a stack: cleanUp() ends the last one started first. An entry goes as soon as its process
// is ended or collected, since the system may then give its pid to another process.
std::vector<Started> supervisors;
std::vector<fs::path> recordDirs;

// Starts argv[0] as a path, without a search through PATH, and enters it in the list for
// cleanUp(). The child gets just the environment given here, its output appended to a file, and
// standard input from /dev/null or from a pipe. Does not return on failure.
Spawned spawn(const std::vector<std::string> &argv, const std::vector<std::string> &environment, const fs::path &output,
              int stopSignal = SIGKILL, bool stdinPipe = false)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (stdinPipe) {
        // Both ends are close-on-exec, so no child holds a stray copy. The dup2 action below makes
        // a descriptor 0 without that flag, and so the read end alone lives on in the child.
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            fail("pipe");
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    // Output is appended, so the repeated start-up runs share one log. A caller who wants the
    // output of one run only must remove the file first, as runCommand() does.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The file actions run in the order they were added: standard output has to be open before
    // standard error is made a copy of it, and closing the rest comes last.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // Nothing of ours (nor of whatever started us) is counted as theirs.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // posix_spawn wants arrays of char pointers that end with a null. They point into argv and
    // environment, which outlive the call, and the strings are not changed by it.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char *> env;
    for (const std::string &e : environment)
        env.push_back(const_cast<char *>(e.c_str()));
    env.push_back(nullptr);

    Spawned spawned;
    // posix_spawn returns the error number itself instead of setting errno, which is why err goes
    // to strerror.
    const int err = posix_spawn(&spawned.pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0)
        fail("cannot start " + argv[0] + ": " + std::strerror(err));
    if (stdinPipe) {
        // With our copy of the read end closed, a write after the child has gone fails instead of
        // vanishing into a pipe that nobody reads.
        close(pipeFds[0]);
        spawned.stdinWriter = pipeFds[1];
    }
    supervisors.push_back({spawned.pid, stopSignal});
    return spawned;
}

// A process that has ended, or is about to, is no longer ours to end.
void forget(int pid)
{
    std::erase_if(supervisors, [pid](const Started &started) { return started.pid == pid; });
}

// Sends the signal and waits for the process to be collected, so the next start-up run begins with
// this one gone. After 15 s without an end it falls back to SIGKILL and a blocking wait.
void endProcess(int pid, int signal = SIGKILL)
{
    if (pid <= 0)
        return;
    // Taken off the list before the wait. The loop in cleanUp() relies on this to come to an end.
    forget(pid);
    ::kill(pid, signal);
    const auto deadline = SteadyClock::now() + 15s;
    // WNOHANG gives 0 only while the child still runs. The loop ends with the pid when it has been
    // collected, and also with -1 when there is no such child.
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (SteadyClock::now() > deadline) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
}

// Ends the supervisors first, because a supervisor still running would start killed servers again.
// Their orphaned servers then become children of the bench, through the subreaper setting in
// main(), and are found by their record files. May be called again, as the lists are then empty or
// name processes that have gone.
void cleanUp()
{
    while (!supervisors.empty())
        endProcess(supervisors.back().pid, supervisors.back().stopSignal);
    for (const fs::path &dir : recordDirs) {
        std::error_code error;
        for (const auto &entry : fs::directory_iterator(dir, error)) {
            // Record files are named after the pid of the server that wrote them, so "1234.txt"
            // gives 1234. Any other name gives 0 and is passed over.
            const int pid = std::atoi(entry.path().stem().c_str());
            // A record outlives its server, and the pid may belong to something else by now. Only
            // a process that is both our child and named as a server is killed.
            if (pid > 0 && parentOf(pid) == getpid() && comm(pid) == "fake_server")
                ::kill(pid, SIGKILL);
        }
    }
    // Collects every child that is left and stops when waitpid reports that there is none. It
    // blocks for as long as one still runs, so the kills have to come before it.
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
}

// Passes on a short list of variables, and of these only the ones that are set. The supervisors
// and their servers thus do not depend on the rest of the shell the bench was started from.
std::vector<std::string> baseEnvironment()
{
    std::vector<std::string> env;
    for (const char *keep : {"PATH", "LANG", "LC_ALL", "TZ", "DISPLAY", "XAUTHORITY"}) {
        if (const char *value = getenv(keep))
            env.push_back(std::string(keep) + "=" + value);
    }
    return env;
}

// --- seeing servers start ----------------------------------------------------

// Counts the record files that servers write into one directory as they start.
class RecordWatch {
public:
    // Create the watch before giving the command that starts servers: inotify reports only what
    // happens after the watch is added, and a record that came earlier would never be counted.
    explicit RecordWatch(const fs::path &dir) : dir(dir)
    {
        fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        // Counts files renamed into the directory, not files created in it. A server that wrote
        // its record straight to its final name would not be seen.
        if (fd < 0 || inotify_add_watch(fd, dir.c_str(), IN_MOVED_TO) < 0)
            fail("inotify on " + dir.string());
    }
    ~RecordWatch() { close(fd); }

    // Reads what has arrived within timeout; true once count servers have
    // started since the watch began, and then done() is the time the last one was seen.
    bool waitForSome(int count, std::chrono::milliseconds timeout)
    {
        // Once the count is reached nothing more is read, so the recorded time stays that of the
        // first moment the count was complete.
        if (seen < count) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, int(timeout.count())) > 0) {
                alignas(inotify_event) char buffer[64 * 1024];
                // One read may bring many events, and what does not fit waits for the next call.
                // The descriptor does not block; on an error n is negative and the loop below does
                // not run.
                const ssize_t n = read(fd, buffer, sizeof buffer);
                for (ssize_t at = 0; at < n;) {
                    const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                    const std::string name = event->len ? event->name : "";
                    if (name.size() > 4 && name.ends_with(".txt"))
                        ++seen;
                    // Events differ in length: len covers the name with its padding of zero bytes,
                    // so a step of the header size plus len reaches the next one.
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
                // The time is that of reading the batch that completed the count. The poll wakes
                // as soon as an event arrives, so it lies close behind the last rename, whatever
                // the timeout was.
                if (seen >= count)
                    last = SteadyClock::now();
            }
        }
        return seen >= count;
    }

    // Waits for count servers to have started; the time the last one was seen.
    std::optional<SteadyClock::time_point> waitFor(int count, std::chrono::milliseconds patience)
    {
        const auto deadline = SteadyClock::now() + patience;
        // Waits in steps of 20 ms only to look at the stop flag and the deadline in between. The
        // steps do not coarsen the time that is returned.
        while (!waitForSome(count, 20ms)) {
            if (stopRequested)
                fail("interrupted");
            if (SteadyClock::now() > deadline)
                return std::nullopt;
        }
        return last;
    }

    // The servers recorded so far that still run as children of parent.
    std::vector<int> runningChildrenOf(int parent) const
    {
        std::vector<int> pids;
        for (const auto &entry : fs::directory_iterator(dir)) {
            if (entry.path().extension() != ".txt")
                continue;
            const int pid = std::atoi(entry.path().stem().c_str());
            const auto fields = statFields(pid);
            if (fields.size() > 4 && fields[3] != "Z" && std::atoi(fields[4].c_str()) == parent &&
                comm(pid) == "fake_server")
                pids.push_back(pid);
        }
        return pids;
    }

private:
    fs::path dir;
    // Owned by this object and closed by its destructor. A copy would close the same descriptor a
    // second time, so a watch should stay where it was made.
    int fd = -1;
    int seen = 0;
    SteadyClock::time_point last;
};

// --- the X side: wardix's window ---------------------------------------------

bool hasName(Display *display, Window window, const char *title)
{
    char *name = nullptr;
    bool match = false;
    if (XFetchName(display, window, &name) && name) {
        match = std::strcmp(name, title) == 0;
        XFree(name);
    }
    return match;
}

// Waits for a top-level window with this title to be mapped. The root's
// substructure events must have been selected before the program started.
Window waitForMap(Display *display, const char *title, std::chrono::milliseconds patience,
                  SteadyClock::time_point *when)
{
    const auto deadline = SteadyClock::now() + patience;
    for (;;) {
        // Xlib may already have read events into its own queue, where poll on the connection
        // cannot see them. The queue is therefore emptied before each poll, or a map event could
        // lie there until the deadline.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && hasName(display, event.xmap.window, title)) {
                *when = SteadyClock::now();
                return event.xmap.window;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0)
            return 0;
        // The result of the poll is not needed: after an event, a timeout or a signal the loop
        // looks at the queue and works out the remaining time anew.
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        ::poll(&p, 1, int(left));
    }
}

void drainEvents(Display *display)
{
    // The round trip to the server brings in every event caused so far. Without it a map event of
    // the previous wardix, whose title is the same, could arrive late and be taken for the next
    // one.
    XSync(display, False);
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

// --- supervisord's control socket --------------------------------------------

int rpcSend(const fs::path &socketPath, const std::string &method, const std::string &params = "")
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure was zeroed and the last byte is left alone, so the path stays terminated. A
    // path too long for the field is cut and does not name the socket.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    const std::string body = "<?xml version='1.0'?><methodCall><methodName>" + method + "</methodName><params>" +
                             params + "</params></methodCall>";
    // HTTP/1.0 without keep-alive lets the server close the connection after its reply, and that
    // close is how rpcReceive() knows the end.
    const std::string request = "POST /RPC2 HTTP/1.0\r\nHost: localhost\r\nContent-Type: text/xml\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    if (write(fd, request.data(), request.size()) != ssize_t(request.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

// Returns all that came, the HTTP headers included, so callers search the text for a word. It
// gives up after 30 s without data and returns what it has. The socket is closed in every case.
std::string rpcReceive(int fd)
{
    std::string response;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0)
            break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        response.append(buffer, std::size_t(n));
    }
    close(fd);
    return response;
}

// A failed connection gives an empty string, in which no search succeeds, so a polling caller
// simply tries again.
std::string rpc(const fs::path &socketPath, const std::string &method, const std::string &params = "")
{
    const int fd = rpcSend(socketPath, method, params);
    return fd < 0 ? std::string() : rpcReceive(fd);
}

// --- the set-up ----------------------------------------------------------------

struct Options {
    fs::path wardix, server, floor, supervisord, supervisorctl, work;
    int servers = 50;
    int idleSeconds = 60;
    int kills = 5;
    int startupRuns = 10;
    int statusRuns = 30;
};

Options parse(int argc, char **argv)
{
    Options o;
    // Arguments are taken in pairs of name and value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--wardix")
            o.wardix = value;
        else if (key == "--server")
            o.server = value;
        else if (key == "--floor")
            o.floor = value;
        else if (key == "--supervisord")
            o.supervisord = value;
        else if (key == "--supervisorctl")
            o.supervisorctl = value;
        else if (key == "--work")
            o.work = value;
        else if (key == "--servers")
            o.servers = std::atoi(value.c_str());
        else if (key == "--idle")
            o.idleSeconds = std::atoi(value.c_str());
        else if (key == "--kills")
            o.kills = std::atoi(value.c_str());
        else if (key == "--startup-runs")
            o.startupRuns = std::atoi(value.c_str());
        else if (key == "--status-runs")
            o.statusRuns = std::atoi(value.c_str());
        else
            fail("unknown option " + key);
    }
    // The check for missing paths comes before they are made absolute, while an option that was
    // not given can still be told by its empty path.
    if (o.wardix.empty() || o.server.empty() || o.floor.empty() || o.supervisord.empty() || o.supervisorctl.empty() ||
        o.work.empty())
        fail("usage: whole_process --wardix EXE --server EXE --floor EXE --supervisord EXE --supervisorctl EXE "
             "--work DIR [--servers N] [--idle S] [--kills N] [--startup-runs N] [--status-runs N]");
    // The servers are registered by these paths, and started from other directories.
    for (fs::path *path : {&o.wardix, &o.server, &o.floor, &o.supervisord, &o.supervisorctl, &o.work})
        *path = fs::absolute(*path);
    // The restart step needs as many running servers as it kills, hence the upper bound on kills.
    // A count that is not a number is read as 0 and refused here for the servers.
    if (o.servers < 1 || o.servers > 50 || o.kills < 0 || o.kills > o.servers)
        fail("--servers must be 1..50 and --kills 0..servers");
    // With no runs the median would be 0 ms, and the goals for the status command would count as
    // met without a measurement.
    if (o.statusRuns < 1)
        fail("--status-runs must be 1 or more");
    return o;
}

// Number 7 becomes "s07". The same ID goes into the ID list, the settings, the supervisord
// sections and the check of the listings, so the form must be the same everywhere.
std::string serverId(int i)
{
    char id[16];
    std::snprintf(id, sizeof id, "s%02d", i);
    return id;
}

// An ID list in the folder, and a home whose settings register the servers.
void registerServers(const Options &o, const fs::path &folder, const fs::path &home)
{
    fs::create_directories(folder);
    fs::create_directories(home / ".config/Wardix");
    // The home also serves as XDG_RUNTIME_DIR, which by its specification must be open to its
    // owner alone. This sets the mode to exactly 0700.
    fs::permissions(home, fs::perms::owner_all);
    std::string ids;
    std::string settings = "[Variables]\n";
    for (int i = 1; i <= o.servers; ++i) {
        ids += serverId(i) + "\r\n";
        // The shortest Delay, so that the restart figure shows how soon an end is seen.
        settings += serverId(i) + "_Program=" + o.server.string() + "\n" + serverId(i) + "_CommandLine=\n" +
                    serverId(i) + "_Delay=1\n";
    }
    writeText(folder / "IDVAL.DAT", ids);
    writeText(home / ".config/Wardix/Wardix.conf", settings);
}

// wardix beside its ID list, and a home whose settings register the servers.
void prepareWardix(const Options &o, const fs::path &programDir, const fs::path &home)
{
    registerServers(o, programDir, home);
    fs::copy_file(o.wardix, programDir / "wardix", fs::copy_options::overwrite_existing);
}

// supervisord with its own files only, a unix control socket and no TCP listener.
void prepareSupervisord(const Options &o, const fs::path &dir)
{
    fs::create_directories(dir);
    // The rpcinterface section is what provides the supervisor.* methods; without it neither the
    // bench's calls nor supervisorctl would get an answer. nodaemon keeps supervisord in the
    // process that was spawned, so the pid measured is its own.
    std::string conf = "[unix_http_server]\nfile=" + (dir / "supervisor.sock").string() +
                       "\n\n[supervisord]\nnodaemon=true\nlogfile=" + (dir / "supervisord.log").string() +
                       "\npidfile=" + (dir / "supervisord.pid").string() + "\nchildlogdir=" + dir.string() +
                       "\n\n[rpcinterface:supervisor]\n"
                       "supervisor.rpcinterface_factory = supervisor.rpcinterface:make_main_rpcinterface\n\n"
                       "[supervisorctl]\nserverurl=unix://" +
                       (dir / "supervisor.sock").string() + "\n";
    for (int i = 1; i <= o.servers; ++i) {
        // Started by the bench's command, like wardix's Start All; output
        // discarded, as wardix's servers write to its own (discarded) output.
        conf += "\n[program:" + serverId(i) + "]\ncommand=" + o.server.string() +
                "\nautostart=false\nautorestart=true\nstartsecs=0\nredirect_stderr=true\nstdout_logfile=NONE\n";
    }
    writeText(dir / "supervisord.conf", conf);
}

// The supervisors pass this variable on to their servers. Each supervisor gets its own directory,
// so the bench can tell whose server has started.
std::vector<std::string> withRecords(std::vector<std::string> env, const fs::path &records)
{
    env.push_back("FAKE_SERVER_RECORD_DIR=" + records.string());
    return env;
}

// All paths lead into the prepared home, so neither the user's own settings nor their runtime
// directory is touched. The xcb platform makes Qt open an X window, the only kind that
// waitForMap() and the click can reach.
std::vector<std::string> wardixEnvironment(const fs::path &home, const fs::path &records)
{
    auto env = withRecords(baseEnvironment(), records);
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    env.push_back("XDG_RUNTIME_DIR=" + home.string());
    env.push_back("QT_QPA_PLATFORM=xcb");
    return env;
}

// Takes the values by copy, as sorting must not disturb the caller's order. An even count gives
// the mean of the middle two: 1, 3, 5, 9 gives 4. No values give 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The smallest value that at least share of the values do not exceed.
double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The rank counts from 1: for 30 values and a share of 0.9 it is 27, which is index 26. The
    // lower limit of 1 below keeps a share of 0 from running past the front of the list.
    const auto rank = std::size_t(std::ceil(share * double(values.size())));
    return values[std::max<std::size_t>(rank, 1) - 1];
}

// --- a command as a whole process ----------------------------------------------

struct CommandRun {
    double ms = 0;
    int exitCode = -1;  // -1 when it ended by a signal
    std::string output;
};

// Runs a command to its end; the time is from the spawn to its collection.
CommandRun runCommand(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                      const fs::path &output)
{
    if (stopRequested)
        fail("interrupted");
    // spawn() appends, so what an earlier command left would otherwise be read as part of this
    // one's output.
    fs::remove(output);
    const auto start = SteadyClock::now();
    const Spawned command = spawn(argv, environment, output);
    int status = 0;
    // A blocking wait, so the end is seen when it happens and not at the next step of a polling
    // loop, which would show in times of a few milliseconds.
    while (waitpid(command.pid, &status, 0) < 0 && errno == EINTR) {
    }
    const auto end = SteadyClock::now();
    // The child has been collected and its pid is free again, so it must not stay on the list that
    // cleanUp() kills from.
    forget(command.pid);
    return {msBetween(start, end), WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(output)};
}

// Whether a status listing has one line for every server, each in the given
// state, which is the word after the ID.
bool listsEveryServerOnce(const std::string &listing, int servers, const std::string &state)
{
    std::map<std::string, int> lines, inState;
    std::istringstream text(listing);
    for (std::string line; std::getline(text, line);) {
        std::istringstream fields(line);
        std::string id, word;
        fields >> id >> word;
        // Lines are counted by their first word, so "s07 running" adds one to s07. Lines that
        // begin with anything else are counted too but never asked for.
        ++lines[id];
        if (word == state)
            ++inState[id];
    }
    for (int i = 1; i <= servers; ++i) {
        // Looking up an ID that was never seen yields 0, so a missing server fails just as a
        // doubled one does. The state is compared with its case: wardix writes "running",
        // supervisorctl "RUNNING".
        if (lines[serverId(i)] != 1 || inState[serverId(i)] != 1)
            return false;
    }
    return true;
}

// --- the report -------------------------------------------------------------

struct Figures {
    std::optional<double> readyMs;
    std::optional<double> startAllMs;
    Memory memory;
    int threads = 0;
    Cpu idleCpu;
    int fdsStarted = 0, fdsIdle = 0, fdsRestarted = 0;  // pidfds aside
    int pidfdsRestarted = 0;
    std::optional<double> restartSeconds;
    std::optional<double> statusMs, statusP90Ms;  // the status command, a whole process
    std::optional<double> versionMs;
};

std::string number(std::optional<double> value, int decimals)
{
    if (!value)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, *value);
    return text;
}

// Gives two significant digits, so 12 against 250 is 0.048. A divisor of 0, such as CPU time too
// small to show, gives "-" instead of a division by zero.
std::string ratio(std::optional<double> a, std::optional<double> b)
{
    if (!a || !b || *b <= 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2g", *a / *b);
    return text;
}

// One table line: the label, the three figures, then wardix against supervisord and against the
// floor. The ratios come from the full values, not from the rounded ones beside them.
void row(const char *label, std::optional<double> w, std::optional<double> s, std::optional<double> f, int decimals)
{
    std::printf("| %s | %s | %s | %s | %s | %s |\n", label, number(w, decimals).c_str(), number(s, decimals).c_str(),
                number(f, decimals).c_str(), ratio(w, s).c_str(), ratio(w, f).c_str());
}

void goal(const char *label, const std::string &measured, const char *target, bool met)
{
    std::printf("| %s | %s | %s | %s |\n", label, measured.c_str(), target, met ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char **argv)
{
    const Options o = parse(argc, argv);
    // Writing to a supervisor that has gone then returns an error, which leads to fail() and a
    // tidy end. With the default action the signal would kill the bench and leave its servers
    // running.
    std::signal(SIGPIPE, SIG_IGN);
    // Servers that outlive their supervisor come to us and are collected.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The handlers only set the flag, since ending processes and printing are not allowed inside a
    // signal handler. The waits that look at the flag do the rest through fail().
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    std::signal(SIGTERM, [](int) { stopRequested = 1; });

    Display *display = XOpenDisplay(nullptr);
    if (!display)
        fail("no X display");
    const Window root = DefaultRootWindow(display);
    // Selected once before the first spawn, so that no window can be mapped before the bench
    // listens.
    XSelectInput(display, root, SubstructureNotifyMask);

    const fs::path work = fs::absolute(o.work);
    const fs::path wardixDir = work / "wardix";
    const fs::path wardixHome = work / "wardix-home";
    const fs::path supervisordDir = work / "supervisord";
    const fs::path records = work / "records";
    prepareWardix(o, wardixDir, wardixHome);
    prepareSupervisord(o, supervisordDir);
    // The directories must exist before a RecordWatch is put on them and before a server writes
    // into them.
    for (const char *who : {"wardix", "supervisord", "floor", "startup", "headless"})
        fs::create_directories(records / who);
    for (const char *who : {"wardix", "supervisord", "floor", "startup", "headless"})
        recordDirs.push_back(records / who);
    const fs::path socketPath = supervisordDir / "supervisor.sock";
    const std::vector<std::string> wardixArgv{(wardixDir / "wardix").string()};
    const std::vector<std::string> supervisordArgv{o.supervisord.string(), "-n", "-c",
                                                   (supervisordDir / "supervisord.conf").string()};
    const std::vector<std::string> floorArgv{o.floor.string(), o.server.string(), std::to_string(o.servers)};

    Figures wardix, supervisord, floor;

    // Start-up to ready, each start alone on the machine.
    std::printf("start-up runs: %d each\n", o.startupRuns);
    std::fflush(stdout);
    std::vector<double> wardixStarts, supervisordStarts;
    // wardix and supervisord take turns, and each is ended and collected before the next starts.
    // Both clocks begin before the spawn, so the cost of starting the process is part of the
    // figure.
    for (int run = 0; run < o.startupRuns; ++run) {
        drainEvents(display);
        SteadyClock::time_point shown;
        const auto start = SteadyClock::now();
        const Spawned w = spawn(wardixArgv, wardixEnvironment(wardixHome, records / "startup"), work / "wardix.log");
        if (!waitForMap(display, "Wardix2", 20s, &shown))
            fail("wardix showed no window");
        wardixStarts.push_back(msBetween(start, shown));
        endProcess(w.pid);

        const auto sStart = SteadyClock::now();
        const Spawned s = spawn(supervisordArgv, baseEnvironment(), supervisordDir / "stdout.log", SIGTERM);
        std::optional<double> ready;
        // Asks every 2 ms, so the figure can be late by that step and the length of one call.
        // Until the socket is there the call gives an empty answer.
        while (!ready && msBetween(sStart, SteadyClock::now()) < 20000) {
            if (rpc(socketPath, "supervisor.getState").find("RUNNING") != std::string::npos)
                ready = msBetween(sStart, SteadyClock::now());
            else
                std::this_thread::sleep_for(2ms);
        }
        if (!ready)
            fail("supervisord did not answer on its socket");
        supervisordStarts.push_back(*ready);
        // On SIGTERM supervisord shuts down in order, so the next run does not meet what a killed
        // one would leave behind.
        endProcess(s.pid, SIGTERM);
    }
    wardix.readyMs = median(wardixStarts);
    supervisord.readyMs = median(supervisordStarts);

    // The three supervisors for the rest of the run.
    drainEvents(display);
    // From here on the three run side by side until the end, each with its own record directory.
    // wardix is started first and its window awaited, as the click below needs the window's
    // handle.
    const Spawned w = spawn(wardixArgv, wardixEnvironment(wardixHome, records / "wardix"), work / "wardix.log");
    SteadyClock::time_point shown;
    const Window window = waitForMap(display, "Wardix2", 20s, &shown);
    if (!window)
        fail("wardix showed no window");
    const Spawned s = spawn(supervisordArgv, withRecords(baseEnvironment(), records / "supervisord"),
                            supervisordDir / "stdout.log", SIGTERM);
    const auto sStart = SteadyClock::now();
    while (rpc(socketPath, "supervisor.getState").find("RUNNING") == std::string::npos) {
        if (msBetween(sStart, SteadyClock::now()) > 20000)
            fail("supervisord did not answer on its socket");
        std::this_thread::sleep_for(10ms);
    }
    // The floor gets a pipe as standard input, through which it is told to start its servers.
    const Spawned f = spawn(floorArgv, withRecords(baseEnvironment(), records / "floor"), work / "floor.log", SIGKILL, true);
    sleepFor(1s);  // let the window settle and paint

    // Start All, each alone: from the command to the last server started.
    {
        RecordWatch watch(records / "wardix");
        // The False keeps the display ours: xdo uses the same connection but does not close it.
        xdo_t *xdo = xdo_new_with_opened_display(display, nullptr, False);
        int x = 0, y = 0;
        Window child;
        // Turns the window's upper left corner into screen coordinates, which xdo_move_mouse()
        // works with. The window manager may have put the window anywhere.
        XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
        if (getenv("WHOLE_PROCESS_VERBOSE"))
            std::fprintf(stderr, "wardix window at %d,%d\n", x, y);
        // The middle of the Start All button, 224..289 x 216..241 in the window.
        xdo_move_mouse(xdo, x + 256, y + 228, 0);
        XSync(display, False);
        // The pointer is put in place and left there for a moment before the clock starts, so that
        // only the click itself is timed.
        sleepFor(300ms);
        const auto start = SteadyClock::now();
        // The click goes to whatever lies under the pointer, as a real one would. Another window
        // on top of the button would take it, and the wait below would run out.
        xdo_click_window(xdo, CURRENTWINDOW, 1);
        XFlush(display);
        if (const auto done = watch.waitFor(o.servers, 20s))
            wardix.startAllMs = msBetween(start, *done);
        else
            std::fprintf(stderr, "whole_process: wardix did not start all servers\n");
    }
    {
        RecordWatch watch(records / "supervisord");
        const auto start = SteadyClock::now();
        // The 0 is the method's wait argument: supervisord need not wait for each program before
        // it answers. The reply is read only after the servers have been timed, so that reading it
        // is no part of the figure.
        const int call = rpcSend(socketPath, "supervisor.startAllProcesses",
                                 "<param><value><boolean>0</boolean></value></param>");
        if (call < 0)
            fail("cannot reach supervisord");
        if (const auto done = watch.waitFor(o.servers, 20s))
            supervisord.startAllMs = msBetween(start, *done);
        else
            std::fprintf(stderr, "whole_process: supervisord did not start all servers\n");
        if (rpcReceive(call).find("<fault>") != std::string::npos)
            std::fprintf(stderr, "whole_process: supervisord refused startAllProcesses\n");
    }
    {
        RecordWatch watch(records / "floor");
        const auto start = SteadyClock::now();
        if (write(f.stdinWriter, "s", 1) != 1)
            fail("cannot reach the floor");
        if (const auto done = watch.waitFor(o.servers, 20s))
            floor.startAllMs = msBetween(start, *done);
        else
            std::fprintf(stderr, "whole_process: the floor did not start all servers\n");
        close(f.stdinWriter);
    }

    // figures refers to one of the three results above, so the loops below fill those directly.
    struct Supervisor {
        const char *name;
        int pid;
        Figures &figures;
        fs::path records;
    };
    Supervisor all[] = {{"wardix", w.pid, wardix, records / "wardix"},
                        {"supervisord", s.pid, supervisord, records / "supervisord"},
                        {"floor", f.pid, floor, records / "floor"}};

    sleepFor(2s);
    std::map<int, Cpu> before;
    for (Supervisor &sup : all) {
        sup.figures.fdsStarted = openFds(sup.pid, "after Start All");
        // The first CPU reading is taken last for each supervisor, right before the idle period.
        // The servers had 2 s to settle, so their start does not count as idle work.
        before[sup.pid] = cpuOf(sup.pid);
    }
    std::printf("idle for %d s, all three at once\n", o.idleSeconds);
    std::fflush(stdout);
    sleepFor(std::chrono::seconds(o.idleSeconds));
    for (Supervisor &sup : all) {
        // Read before the descriptors and the memory, so that the time the bench spends on those
        // does not lengthen this supervisor's period.
        const Cpu after = cpuOf(sup.pid);
        sup.figures.idleCpu = {after.runMs - before[sup.pid].runMs, after.tickMs - before[sup.pid].tickMs};
        sup.figures.fdsIdle = openFds(sup.pid, "after idle");
        sup.figures.memory = memoryOf(sup.pid);
        sup.figures.threads = threads(sup.pid);
    }

    // Restarts: kill some servers of each and wait until each supervisor has
    // started them again (wardix: once it has seen them end, then its Delay of 1 s).
    if (o.kills > 0) {
        std::printf("killing %d servers of each and waiting for the restarts\n", o.kills);
        std::fflush(stdout);
        // All watches stand before the first kill, or a quick restart could be missed. They are
        // held by pointer because a RecordWatch must not be copied: its destructor closes the
        // descriptor.
        std::vector<std::unique_ptr<RecordWatch>> watches;
        for (Supervisor &sup : all)
            watches.push_back(std::make_unique<RecordWatch>(sup.records));
        // One start time for all three, taken before the first listing, so the short time for
        // finding and killing the servers is part of each figure.
        const auto killed = SteadyClock::now();
        for (Supervisor &sup : all) {
            // This watch is a temporary one, made only to list the directory; the restarts are
            // counted by the watches made above.
            std::vector<int> pids = RecordWatch(sup.records).runningChildrenOf(sup.pid);
            // Keeps the loop below within the list, and stops a run whose restart figure would
            // rest on too few kills.
            if (int(pids.size()) < o.kills)
                fail(std::string(sup.name) + " runs fewer servers than it should");
            for (int i = 0; i < o.kills; ++i)
                ::kill(pids[std::size_t(i)], SIGKILL);
        }
        // All three watched at once, so each one's time is its own.
        std::set<std::size_t> waiting{0, 1, 2};
        while (!waiting.empty() && msBetween(killed, SteadyClock::now()) < 90000 && !stopRequested) {
            for (auto i = waiting.begin(); i != waiting.end();) {
                // With all three still waiting, an event may lie unread for up to 10 ms while the
                // other two are polled. That is 0.01 s, the last decimal that the table prints.
                if (watches[*i]->waitForSome(o.kills, 5ms)) {
                    // The count has been reached already, so waitFor() returns the stored time at
                    // once, without waiting and never empty.
                    all[*i].figures.restartSeconds = msBetween(killed, *watches[*i]->waitFor(o.kills, 0ms)) / 1000;
                    i = waiting.erase(i);
                } else {
                    ++i;
                }
            }
        }
        if (stopRequested)
            fail("interrupted");
        for (std::size_t i : waiting)
            std::fprintf(stderr, "whole_process: %s did not restart the killed servers\n", all[i].name);
        // Gives the supervisors time to drop what belonged to the ended servers before descriptors
        // are counted.
        sleepFor(1s);
        for (Supervisor &sup : all) {
            sup.figures.fdsRestarted = openFds(sup.pid, "after restarts");
            sup.figures.pidfdsRestarted = pidfds(sup.pid);
        }
    }

    // The status command as a whole process: wardix's against a headless
    // wardix that runs its own copies of the servers, supervisorctl's against
    // the supervisord above. They take turns, so that the load of the machine
    // falls on both alike.
    {
        const fs::path headlessDir = work / "headless";
        const fs::path headlessHome = work / "headless-home";
        // A second set of servers with its own ID list and home, so the headless wardix does not
        // share settings with the one that shows a window.
        registerServers(o, headlessDir, headlessHome);
        const auto headlessEnvironment = wardixEnvironment(headlessHome, records / "headless");
        const auto wardixCommand = [&](std::initializer_list<std::string> arguments) {
            std::vector<std::string> argv{o.wardix.string(), "--data-folder", headlessDir.string()};
            argv.insert(argv.end(), arguments);
            return argv;
        };
        // The result is not kept: spawn() has entered the process in the list, and cleanUp() ends
        // it.
        spawn(wardixCommand({"--headless"}), headlessEnvironment, work / "headless.log");
        const auto wardixStatus = wardixCommand({"status"});
        const fs::path output = work / "command.txt";
        const auto asked = SteadyClock::now();
        // The status command itself serves as the test of readiness: it is repeated until it ends
        // with 0. Each run looks at the stop flag, and so does the sleep.
        while (runCommand(wardixStatus, headlessEnvironment, output).exitCode != 0) {
            if (msBetween(asked, SteadyClock::now()) > 20000)
                fail("the headless wardix does not answer:\n" + readText(work / "headless.log"));
            sleepFor(10ms);
        }
        // Set up before the start command, since servers may write their records while that
        // command still runs.
        RecordWatch watch(records / "headless");
        const CommandRun started = runCommand(wardixCommand({"start", "--all"}), headlessEnvironment, output);
        if (started.exitCode != 0)
            fail("wardix start --all failed:\n" + started.output);
        if (!watch.waitFor(o.servers, 20s))
            fail("the headless wardix did not start all servers");

        const std::vector<std::string> supervisorctlStatus{o.supervisorctl.string(), "-c",
                                                           (supervisordDir / "supervisord.conf").string(), "status"};
        const std::vector<std::string> wardixVersion{o.wardix.string(), "--version"};
        std::printf("status runs: %d each\n", o.statusRuns);
        std::fflush(stdout);
        std::vector<double> wardixTimes, supervisorctlTimes, versionTimes;
        for (int run = 0; run < o.statusRuns; ++run) {
            // Each listing is checked, so that no figure is of an error.
            const CommandRun byWardix = runCommand(wardixStatus, headlessEnvironment, output);
            if (byWardix.exitCode != 0 || !listsEveryServerOnce(byWardix.output, o.servers, "running"))
                fail("wardix status did not list every server once as running:\n" + byWardix.output);
            const CommandRun bySupervisorctl = runCommand(supervisorctlStatus, baseEnvironment(), output);
            if (bySupervisorctl.exitCode != 0 || !listsEveryServerOnce(bySupervisorctl.output, o.servers, "RUNNING"))
                fail("supervisorctl status did not list every program once as running:\n" + bySupervisorctl.output);
            const CommandRun version = runCommand(wardixVersion, headlessEnvironment, output);
            if (version.exitCode != 0)
                fail("wardix --version failed:\n" + version.output);
            wardixTimes.push_back(byWardix.ms);
            supervisorctlTimes.push_back(bySupervisorctl.ms);
            versionTimes.push_back(version.ms);
        }
        // Times are stored only after all three commands of a round have passed their checks, so
        // each list holds exactly statusRuns values here.
        wardix.statusMs = median(wardixTimes);
        wardix.statusP90Ms = percentile(wardixTimes, 0.9);
        supervisord.statusMs = median(supervisorctlTimes);
        supervisord.statusP90Ms = percentile(supervisorctlTimes, 0.9);
        wardix.versionMs = median(versionTimes);
    }

    // Everything started here ends here.
    cleanUp();
    XCloseDisplay(display);

    const int n = o.servers;
    std::printf("\n%d servers; wardix / supervisord / floor measured in the same run.\n", n);
    std::printf("The status rows time a whole process, spawn to waitpid: wardix status against a headless wardix\n"
                "keeping its own %d servers, and supervisorctl status against the supervisord.\n\n", n);
    std::printf("| figure | wardix | supervisord | floor | wardix/supervisord | wardix/floor |\n");
    std::printf("|---|---|---|---|---|---|\n");
    // The floor has no start-up figure, so its column and the ratio against it show "-".
    row("start-up to ready, median of runs (ms)", wardix.readyMs, supervisord.readyMs, std::nullopt, 0);
    row("Start All: command to last server running (ms)", wardix.startAllMs, supervisord.startAllMs, floor.startAllMs, 1);
    row("RSS after idle (MB)", wardix.memory.rssMb, supervisord.memory.rssMb, floor.memory.rssMb, 1);
    row("PSS after idle (MB)", wardix.memory.pssMb, supervisord.memory.pssMb, floor.memory.pssMb, 1);
    row("Private_Dirty after idle (MB)", wardix.memory.privateDirtyMb, supervisord.memory.privateDirtyMb,
        floor.memory.privateDirtyMb, 2);
    row("threads", wardix.threads, supervisord.threads, floor.threads, 0);
    // Reused for every label with a number in it. That works because row() and goal() print at
    // once and keep no pointer to it.
    char label[96];
    std::snprintf(label, sizeof label, "CPU while idle %d s, schedstat (ms)", o.idleSeconds);
    row(label, wardix.idleCpu.runMs, supervisord.idleCpu.runMs, floor.idleCpu.runMs, 2);
    std::snprintf(label, sizeof label, "CPU while idle %d s, utime+stime (ms, 10 ms ticks)", o.idleSeconds);
    row(label, wardix.idleCpu.tickMs, supervisord.idleCpu.tickMs, floor.idleCpu.tickMs, 0);
    row("open fds after Start All, pidfds aside", wardix.fdsStarted, supervisord.fdsStarted, floor.fdsStarted, 0);
    row("open fds after idle, pidfds aside", wardix.fdsIdle, supervisord.fdsIdle, floor.fdsIdle, 0);
    std::snprintf(label, sizeof label, "open fds after %d restarts, pidfds aside", o.kills);
    row(label, wardix.fdsRestarted, supervisord.fdsRestarted, floor.fdsRestarted, 0);
    std::snprintf(label, sizeof label, "pidfds after %d restarts", o.kills);
    row(label, wardix.pidfdsRestarted, supervisord.pidfdsRestarted, floor.pidfdsRestarted, 0);
    std::snprintf(label, sizeof label, "kill of %d servers to all restarted, Delay 1 (s)", o.kills);
    row(label, wardix.restartSeconds, supervisord.restartSeconds, floor.restartSeconds, 2);
    std::snprintf(label, sizeof label, "status of %d: wardix status / supervisorctl status, median of %d (ms)", n,
                  o.statusRuns);
    row(label, wardix.statusMs, supervisord.statusMs, std::nullopt, 1);
    std::snprintf(label, sizeof label, "status of %d, p90 of %d (ms)", n, o.statusRuns);
    row(label, wardix.statusP90Ms, supervisord.statusP90Ms, std::nullopt, 1);
    std::snprintf(label, sizeof label, "wardix --version, median of %d (ms)", o.statusRuns);
    row(label, wardix.versionMs, std::nullopt, std::nullopt, 1);

    std::printf("\n| wardix goal | measured | goal | |\n|---|---|---|---|\n");
    // A figure that was not taken stands in as 1e9 and so counts as missed, not as met.
    goal("start-up to shown window", number(wardix.readyMs, 0) + " ms", "< 300 ms", wardix.readyMs.value_or(1e9) < 300);
    goal("Private_Dirty", number(wardix.memory.privateDirtyMb, 2) + " MB", "< 5 MB", wardix.memory.privateDirtyMb < 5);
    // Scaled to a period of 60 s, so the goal holds for other idle times too: 4 ms in 30 s count
    // as 8 ms.
    goal("CPU while idle", number(wardix.idleCpu.runMs * 60.0 / o.idleSeconds, 2) + " ms per 60 s", "< 10 ms per 60 s",
         wardix.idleCpu.runMs * 60.0 / o.idleSeconds < 10);
    // Qt's painter starts pooled threads (an eventfd each) for the first
    // paints, which end after 30 s idle: compare after idle with after restarts.
    goal("open fds, pidfds aside (after Start All / idle / restarts)",
         std::to_string(wardix.fdsStarted) + " / " + std::to_string(wardix.fdsIdle) + " / " +
             std::to_string(wardix.fdsRestarted),
         "< 30, unchanged by restarts",
         wardix.fdsStarted < 30 && wardix.fdsIdle < 30 && (o.kills == 0 || wardix.fdsRestarted == wardix.fdsIdle));
    // Each server watched for its end, and no pidfd left of the killed ones.
    goal("pidfds after restarts", std::to_string(wardix.pidfdsRestarted), "one per server",
         wardix.pidfdsRestarted == n);
    std::snprintf(label, sizeof label, "status of %d, whole process", n);
    goal(label, number(wardix.statusMs, 1) + " ms", "< 50 ms", wardix.statusMs.value_or(1e9) < 50);
    // A missing figure on either side counts as missed: without wardix's the left side is 1e9,
    // without supervisorctl's the limit is 0. With 250 ms for supervisorctl the limit is 50 ms.
    goal("status against supervisorctl status", ratio(wardix.statusMs, supervisord.statusMs), "< 0.2",
         wardix.statusMs.value_or(1e9) < 0.2 * supervisord.statusMs.value_or(0));
    // The exit status says that the run was completed. A missed goal shows only in the table and
    // does not change it.
    return 0;
}
