#include "platform/process_use_posix.h"

#include "platform/file_descriptor_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <limits>

namespace wardix::platform {

namespace {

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

// Nothing once the process is gone.
std::optional<StatUse> statOf(int pid)
{
    const Descriptor stat(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (!stat.valid())
        return std::nullopt;
    char text[2048];
    const ssize_t size = ::read(stat.get(), text, sizeof text);
    return size > 0 ? useInStat(std::string_view(text, std::size_t(size))) : std::nullopt;
}

// Now as /proc/PID/stat tells a process's start: clock ticks since boot.
std::uint64_t ticksSinceBoot()
{
    static const std::uint64_t nanosecondsPerTick = 1'000'000'000ULL / std::uint64_t(::sysconf(_SC_CLK_TCK));
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return (std::uint64_t(now.tv_sec) * 1'000'000'000ULL + std::uint64_t(now.tv_nsec)) / nanosecondsPerTick;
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

// Whether the pids given out since the first of pids, up to lastGiven, are
// theirs alone, one after another: then none has started a process yet.
bool onlyTheseSince(std::vector<int> pids, std::optional<long> lastGiven)
{
    if (pids.empty() || !lastGiven)
        return false;
    std::sort(pids.begin(), pids.end());
    for (std::size_t i = 1; i < pids.size(); ++i) {
        if (pids[i] != pids[i - 1] + 1)
            return false;
    }
    return pids.back() == *lastGiven;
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

void ProcessUseScan::take(const std::vector<ListedProcess> &listed)
{
    lastStarted = lastPidGiven();
    lastListing = std::chrono::steady_clock::now();
    takeListing(listed, std::numeric_limits<std::uint64_t>::max(), false);
}

std::vector<std::optional<ResourceUse>> ProcessUseScan::use(const std::vector<ServerProcesses> &servers)
{
    std::vector<std::optional<ResourceUse>> found(servers.size());
    ++round;
    // False once the process is gone.
    const auto count = [&](int pid, Process &process, std::size_t server) {
        process.usedIn = round;
        const std::optional<ResourceUse> one = useOf(pid, process);
        if (!one) {
            // Gone: forgotten now, so that its pid, given to another, is not read for it.
            processes.erase(pid);
            return false;
        }
        std::optional<ResourceUse> &sum = found[server];
        if (!sum)
            sum = ResourceUse{};
        sum->cpuTime += one->cpuTime;
        sum->residentBytes += one->residentBytes;
        return true;
    };
    // Its own process first, even if it no longer carries the marker; its
    // start bounds when the others can have started.
    std::optional<std::uint64_t> earliest;
    std::vector<int> newServers;
    std::unordered_map<std::string_view, std::size_t> byMarker;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const auto [entry, added] = processes.try_emplace(servers[i].pid);
        Process &process = entry->second;
        if (process.usedIn == round)
            continue;
        // Never counted: a server not asked about before.
        if (process.usedIn == 0)
            newServers.push_back(servers[i].pid);
        if (added) {
            process.examined = true;
            process.marker = servers[i].marker;
        }
        if (count(servers[i].pid, process, i))
            earliest = std::min(earliest.value_or(process.startTicks), process.startTicks);
        if (!servers[i].marker.empty())
            byMarker.emplace(servers[i].marker, i);
    }
    follow(newServers, earliest.value_or(0));
    for (const int pid : marked) {
        const auto process = processes.find(pid);
        if (process == processes.end() || process->second.usedIn == round)
            continue;
        if (const auto server = byMarker.find(*process->second.marker); server != byMarker.end())
            count(pid, process->second, server->second);
    }
    return found;
}

void ProcessUseScan::follow(const std::vector<int> &newServers, std::uint64_t earliestStart)
{
    const auto now = std::chrono::steady_clock::now();
    std::optional<long> started;
    bool lookNow = false;
    if (!newServers.empty()) {
        started = lastPidGiven();
        lookNow = !onlyTheseSince(newServers, started);
    }
    if (listing != 0 && !lookNow) {
        if (now - lastListing < listingInterval)
            return;
        if (!started)
            started = lastPidGiven();
        // Unless one seen before waits to be looked at, a listing finds
        // nothing new while no process has started.
        const bool waiting = lastUnexamined != 0 && lastUnexamined >= earliestStart;
        if (started && started == lastStarted && !waiting)
            return;
    }
    lastStarted = started ? started : lastPidGiven();
    lastListing = now;
    takeListing(listedProcesses(), earliestStart, lookNow);
}

void ProcessUseScan::takeListing(const std::vector<ListedProcess> &listed, std::uint64_t earliestStart,
                                 bool atOnce)
{
    const bool first = listing == 0;
    ++listing;
    const std::uint64_t nowTicks = ticksSinceBoot();
    const int self = ::getpid();
    lastUnexamined = 0;
    for (const ListedProcess &shown : listed) {
        if (shown.pid == self)
            continue;
        auto [entry, added] = processes.try_emplace(shown.pid);
        Process &process = entry->second;
        // A server's own process, counted by its pid before any listing showed it.
        if (!added && process.inode == 0 && process.usedIn != 0)
            process.inode = shown.inode;
        if (added || process.inode != shown.inode) {
            process = Process{};
            process.inode = shown.inode;
            process.seenFrom = nowTicks;
        }
        if (!process.examined && process.seenFrom >= earliestStart) {
            if (process.listed != 0 || first || atOnce) {
                process.marker = isOwn(shown.pid) ? markerOf(shown.pid) : std::nullopt;
                process.examined = true;
            }
        }
        if (!process.examined)
            lastUnexamined = std::max(lastUnexamined, process.seenFrom);
        process.listed = listing;
    }
    marked.clear();
    for (auto entry = processes.begin(); entry != processes.end();) {
        const Process &process = entry->second;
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
    const std::optional<StatUse> read = statOf(pid);
    // Another process given the pid since is not this one.
    if (!read || (process.startTicks != 0 && read->startTicks != process.startTicks))
        return std::nullopt;
    process.startTicks = read->startTicks;
    return read->use;
}

}  // namespace wardix::platform
