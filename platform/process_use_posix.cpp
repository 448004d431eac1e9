#include "platform/process_use_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>

namespace wardix::platform {

namespace {

// Beyond this many open stat files, the others are opened for each read.
constexpr std::size_t MostStatsKeptOpen = 256;

struct StatUse {
    ResourceUse use;
    std::uint64_t startTicks;
};

// The use a stat file of /proc tells: utime, stime, cutime and cstime (fields
// 14 to 17, in clock ticks) and rss (field 24, in pages); and the start time
// (field 22), which tells the process from a later one with its pid.
std::optional<StatUse> useInStat(std::string_view text)
{
    // The command name may hold blanks and parentheses: fields follow the last ')'.
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::uint64_t ticks = 0;
    std::uint64_t pages = 0;
    std::uint64_t startTicks = 0;
    int field = 2;
    for (std::size_t at = close + 1; at < text.size() && field < 24;) {
        at = text.find_first_not_of(' ', at);
        if (at == std::string_view::npos)
            break;
        const std::size_t end = std::min(text.find(' ', at), text.size());
        ++field;
        if ((field >= 14 && field <= 17) || field == 22 || field == 24) {
            std::uint64_t value = 0;
            if (std::from_chars(text.data() + at, text.data() + end, value).ec != std::errc())
                return std::nullopt;
            (field == 24 ? pages : field == 22 ? startTicks : ticks) += value;
        }
        at = end;
    }
    if (field < 24)
        return std::nullopt;
    static const std::uint64_t nanosecondsPerTick = 1'000'000'000ULL / std::uint64_t(::sysconf(_SC_CLK_TCK));
    static const std::uint64_t pageSize = std::uint64_t(::sysconf(_SC_PAGESIZE));
    return StatUse{{std::chrono::nanoseconds(ticks * nanosecondsPerTick), pages * pageSize}, startTicks};
}

// The pid the system gave out last (the last field of /proc/loadavg): while
// it stays, no process has started.
std::optional<long> lastPidGiven()
{
    const Descriptor loadavg(::open("/proc/loadavg", O_RDONLY | O_CLOEXEC));
    char text[128];
    const ssize_t size = loadavg.valid() ? ::read(loadavg.get(), text, sizeof text) : -1;
    if (size <= 0)
        return std::nullopt;
    std::string_view fields(text, std::size_t(size));
    while (!fields.empty() && (fields.back() == '\n' || fields.back() == ' '))
        fields.remove_suffix(1);
    const std::string_view last = fields.substr(fields.rfind(' ') + 1);
    long pid = 0;
    if (std::from_chars(last.data(), last.data() + last.size(), pid).ec != std::errc())
        return std::nullopt;
    return pid;
}

}  // namespace

std::optional<std::string> markerOf(int pid)
{
    const Descriptor file(::open(("/proc/" + std::to_string(pid) + "/environ").c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return std::nullopt;
    std::string environment;
    char chunk[8192];
    for (ssize_t size; (size = ::read(file.get(), chunk, sizeof chunk)) > 0;)
        environment.append(chunk, std::size_t(size));
    for (std::size_t at = 0; at < environment.size();) {
        const std::size_t end = std::min(environment.find('\0', at), environment.size());
        const std::string_view entry(environment.data() + at, end - at);
        if (isMarkerEntry(entry))
            return std::string(entry.substr(MarkerEntry.size()));
        at = end + 1;
    }
    return std::nullopt;
}

bool isOwn(int pid)
{
    struct stat st {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

std::vector<ListedProcess> listedProcesses()
{
    std::vector<ListedProcess> listed;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return listed;
    while (const dirent *entry = ::readdir(proc)) {
        const std::string_view name = entry->d_name;
        int pid = 0;
        if (!name.empty() && name.size() < 10 && name.find_first_not_of("0123456789") == std::string_view::npos &&
            std::from_chars(name.data(), name.data() + name.size(), pid).ec == std::errc())
            listed.push_back({pid, entry->d_ino});
    }
    ::closedir(proc);
    return listed;
}

std::vector<std::optional<ResourceUse>> ProcessUseScan::use(const std::vector<ServerProcesses> &servers)
{
    std::vector<std::optional<ResourceUse>> found(servers.size());
    if (servers.empty()) {
        // Nothing runs: no stat file is kept open for nobody.
        processes.clear();
        marked.clear();
        listedBefore = false;
        statsOpen = 0;
        lastStarted.reset();
        waiting = false;
        return found;
    }
    // A server not asked about before has its processes looked for at once.
    follow(std::any_of(servers.begin(), servers.end(), [this](const ServerProcesses &server) {
        const auto process = processes.find(server.pid);
        return process == processes.end() || process->second.usedIn != round;
    }));
    ++round;
    const auto count = [&](int pid, std::size_t server) {
        const auto process = processes.find(pid);
        if (process == processes.end() || process->second.usedIn == round)
            return;
        process->second.usedIn = round;
        const std::optional<ResourceUse> one = useOf(pid, process->second);
        if (!one) {
            // Gone: forgotten now, so that its pid, given to another, is not read for it.
            closeStat(process->second);
            processes.erase(process);
            return;
        }
        std::optional<ResourceUse> &sum = found[server];
        if (!sum)
            sum = ResourceUse{};
        sum->cpuTime += one->cpuTime;
        sum->residentBytes += one->residentBytes;
    };
    // Its own process, even if it no longer carries the marker, then every one that does.
    std::unordered_map<std::string_view, std::size_t> byMarker;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        count(servers[i].pid, i);
        if (!servers[i].marker.empty())
            byMarker.emplace(servers[i].marker, i);
    }
    for (const int pid : marked) {
        const auto process = processes.find(pid);
        if (process == processes.end() || process->second.usedIn == round)
            continue;
        if (const auto server = byMarker.find(*process->second.marker); server != byMarker.end())
            count(pid, server->second);
    }
    return found;
}

void ProcessUseScan::follow(bool newServer)
{
    const auto now = std::chrono::steady_clock::now();
    if (listedBefore && !newServer && now - lastListing < listingInterval)
        return;
    const std::optional<long> started = lastPidGiven();
    // Unless one seen last time waits to be looked at, a listing finds
    // nothing new while no process has started.
    if (listedBefore && started && started == lastStarted && !waiting)
        return;
    lastStarted = started;
    lastListing = now;
    ++listing;
    const int self = ::getpid();
    bool waitingNow = false;
    for (const ListedProcess &listed : listedProcesses()) {
        if (listed.pid == self)
            continue;
        auto [entry, added] = processes.try_emplace(listed.pid);
        Process &process = entry->second;
        if (added || process.inode != listed.inode) {
            closeStat(process);
            process = Process{};
            process.inode = listed.inode;
        }
        // One started since the listing before is looked at from the next
        // one on, so that the many that live for a moment cost nothing (a
        // server's own process is counted by its pid meanwhile); for a new
        // server, at once.
        if (!process.examined && (newServer || process.listed != 0 || !listedBefore)) {
            process.marker = isOwn(listed.pid) ? markerOf(listed.pid) : std::nullopt;
            process.examined = true;
        }
        waitingNow = waitingNow || !process.examined;
        process.listed = listing;
    }
    listedBefore = true;
    waiting = waitingNow;
    marked.clear();
    for (auto entry = processes.begin(); entry != processes.end();) {
        Process &process = entry->second;
        // Gone, or of no server asked about last time: its stat file is closed.
        if (process.usedIn != round)
            closeStat(process);
        if (process.listed != listing) {
            entry = processes.erase(entry);
            continue;
        }
        if (process.marker)
            marked.push_back(entry->first);
        ++entry;
    }
}

std::optional<ResourceUse> ProcessUseScan::useOf(int pid, Process &process)
{
    // Kept open, the file is read without looking the process up again; it
    // stays bound to this very process, and reads nothing once it is gone.
    std::unique_ptr<Descriptor> opened;
    Descriptor *stat = process.stat.get();
    if (!stat) {
        opened = std::make_unique<Descriptor>(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
        if (!opened->valid())
            return std::nullopt;
        stat = opened.get();
    }
    char text[2048];
    const ssize_t size = ::pread(stat->get(), text, sizeof text, 0);
    const std::optional<StatUse> read = size > 0 ? useInStat(std::string_view(text, std::size_t(size))) : std::nullopt;
    if (!read || (process.startTicks != 0 && read->startTicks != process.startTicks))
        return std::nullopt;
    process.startTicks = read->startTicks;
    if (opened && statsOpen < MostStatsKeptOpen) {
        process.stat = std::move(opened);
        ++statsOpen;
    }
    return read->use;
}

void ProcessUseScan::closeStat(Process &process)
{
    if (process.stat) {
        process.stat.reset();
        --statsOpen;
    }
}

}  // namespace wardix::platform
