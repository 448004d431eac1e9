#pragma once

#include "platform/process_services.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace wardix::platform {

// The environment entry that marks a process as a server's: WARDIX_SERVER=<marker>.
inline constexpr std::string_view MarkerEntry = "WARDIX_SERVER=";

inline bool isMarkerEntry(std::string_view entry)
{
    return entry.substr(0, MarkerEntry.size()) == MarkerEntry;
}

// The marker in pid's environment as it was started; nothing when there is
// none or the environment is not ours to read.
std::optional<std::string> markerOf(int pid);

// Ours: run by our own user. Another user's process is never adopted or ended
// on the word of a file, however it is marked.
bool isOwn(int pid);

// A process as /proc lists it.
struct ListedProcess {
    int pid;
    ino_t inode;  // of its /proc entry: a later process with the same pid gets another
};
// Every process /proc lists.
std::vector<ListedProcess> listedProcesses();

// What the processes of servers use, from /proc: the stat file of each
// server process, read when asked. /proc is listed when a server is new and
// may have started a process, or else at most every 30 s and only when a
// process was started since or one that may be a server's waits to be
// looked at. A process is looked at (its owner and marker) at the second
// listing that shows it (for a new server at once), so that the many that
// live for a moment cost nothing, and only when a listing made after the
// earliest server's start showed it first: one seen before is no server's.
class ProcessUseScan {
public:
    // A listing of /proc costs more than reading fifty stat files: processes
    // a running server starts are looked for this often.
    explicit ProcessUseScan(std::chrono::steady_clock::duration listingInterval = std::chrono::seconds(30))
        : listingInterval(listingInterval)
    {
    }

    // A listing made for another purpose (the look for servers left
    // running, before any is started) taken as this one's own.
    void take(const std::vector<ListedProcess> &listed);
    std::vector<std::optional<ResourceUse>> use(const std::vector<ServerProcesses> &servers);

private:
    struct Process {
        ino_t inode = 0;
        std::uint64_t seenFrom = 0;  // when a listing first showed it, in clock ticks since boot
        bool examined = false;  // its owner and marker were read
        std::optional<std::string> marker;
        std::uint64_t startTicks = 0;  // once read
        unsigned listed = 0;  // the listing that last showed it
        unsigned usedIn = 0;  // the last round that counted it for a server; 0: none
    };

    // Lists /proc when due or for a new server.
    void follow(const std::vector<int> &newServers, std::uint64_t earliestStart);
    // New processes are noted, those that may be a server's (seen first no
    // earlier than earliestStart) looked at from their second listing on, or
    // at once; ended ones forgotten.
    void takeListing(const std::vector<ListedProcess> &listed, std::uint64_t earliestStart, bool atOnce);
    // The use of one process from its stat file, or nothing once it is gone.
    std::optional<ResourceUse> useOf(int pid, Process &process);

    std::chrono::steady_clock::duration listingInterval;
    std::unordered_map<int, Process> processes;
    std::vector<int> marked;  // those that carry a marker, at the last listing
    unsigned listing = 0;
    // When the last listing's latest process not looked at was seen first (0: none).
    std::uint64_t lastUnexamined = 0;
    std::chrono::steady_clock::time_point lastListing;
    unsigned round = 0;
    std::optional<long> lastStarted;  // the last pid given out, at the last listing
};

}  // namespace wardix::platform
