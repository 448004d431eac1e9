#pragma once

#include <cstdint>

namespace wardix::supervision {

// Where a server stands with the supervisor.
enum class RunState : std::uint8_t {
    NotWatched,      // not started this run
    Running,         // its process runs and the poll watches it
    RestartPending,  // its process ended, or its start failed; the restart pass starts it when due
    Stopping,        // its process has been asked to end
    Stopped,         // the operator stopped it and its process has ended
    Preparing,       // its before-start command runs; its start follows once that has ended
};

// What follows once a stopping server's process has ended.
enum class AfterStop : std::uint8_t {
    StayStopped,     // the operator's stop
    Start,           // a restart on command or on schedule, or a start asked for meanwhile
    RestartAsCrash,  // it stopped answering: counted, and restarted after its Delay
    RestartOverMemory,  // it stayed over its memory limit: as RestartAsCrash, logged as such
};

// Why a server went down that nobody stopped.
enum class DownCause : std::uint8_t {
    Ended,            // its process ended
    StartFailed,      // its restart could not start it
    NotAnswering,     // it was stopped for not answering, to be restarted
    OverMemoryLimit,  // it was stopped over its memory limit, to be restarted
};

// What follows once a server's before-start command has ended.
enum class AfterPrepare : std::uint8_t {
    Start,              // the operator's start, or one that follows a stop
    Restart,            // the restart pass's, after an end or a failed start
    RestartAsCrash,     // the restart pass's, after a stop for not answering
    RestartOverMemory,  // the restart pass's, after a stop over its memory limit
    StayStopped,        // a stop came meanwhile: no start follows
    StartAnew,          // a stop, then a start came meanwhile: the command runs again before it
};

// After such a stop the server is counted and restarted after its Delay, as after a crash.
constexpr bool restartsAsCrash(AfterStop after)
{
    return after == AfterStop::RestartAsCrash || after == AfterStop::RestartOverMemory;
}

}  // namespace wardix::supervision
