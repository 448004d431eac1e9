#pragma once

#include "platform/process_services.h"
#include "platform/result.h"
#include "supervision/run_state.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

namespace wardix::supervision {

// A server that this program started and that still ran when last recorded,
// or whose restart was still to come.
struct RunRecord {
    enum class State { Running, Stopping, Pending, Preparing };
    QString id;
    // Pending: the process that ended last (pid 0 when none is known).
    platform::ProcessIdentity process;
    State state = State::Running;
    // Stopping: when the process is to be ended by force if it still runs.
    // Pending: when the restart is due. Preparing: the before-start command's
    // time-out, or once it is asked to end, when it is ended by force.
    std::chrono::system_clock::time_point deadline{};
    // Stopping: what follows once it has ended. Pending: RestartAsCrash after
    // a stop for not answering, RestartOverMemory after one over the memory limit.
    AfterStop after = AfterStop::StayStopped;
    // Preparing: what follows once the before-start command has ended.
    AfterPrepare then = AfterPrepare::Start;
};

// The servers that run or are being stopped, kept in the data folder so that
// the next run of the program finds them again and finishes what was begun.
// Written whole by a rename.
//
// One line a server, printable ASCII, fields divided by one blank:
//
//   v3 <state> <after> <pid> <ticks> <boot> <startedMs> <deadlineMs> <id>
//
// "v3" names the format: a later one gets another marker, and a line this
// version does not know is passed over like a damaged one. <state> is
// "running", "stopping", "pending" or "preparing" (the process is the server's
// before-start command); <after> is what follows a stop: "stay", "start",
// "crash" or "memory" (a restart over the memory limit), and what follows a
// before-start command: "start", "restart", "crash", "memory" (the restart
// pass's after such an end), "stay" (its start cancelled) or "anew" (its
// start cancelled, then asked for again: the command runs again first). <ticks> is the start time as the system counts it,
// <boot> the boot it runs in. <startedMs> and <deadlineMs> are milliseconds
// since 1970 (UTC), from 0 to the last one the system clock can hold (in
// 2262 with a nanosecond clock); the deadline is the stop's while stopping,
// the restart's while pending. <pid> is 0 only for a pending restart whose
// last process is not known.
//
// Lines of version 2, the same without <after> ("v2 <state> <pid> ..."),
// still load, with "stay".
// <boot> and <id> are texts: every character outside '!'..'~', and '%', is
// written as '%' and four hex digits of its UTF-16 unit (so lone surrogates
// survive), an empty text as "-" and the text "-" as "%002d".
//
// Lines of the earlier format, "<pid> <ticks> <startedMs> <id> <program>",
// still load, as running and without a boot (the program is no longer used).
// A damaged line is passed over; the others still load.
class RunRecords {
public:
    static constexpr auto FileName = "running.dat";

    explicit RunRecords(const QString &dataDirectory);
    const QString &path() const { return filePath; }

    // The records in the file; a missing or unreadable file holds none.
    QList<RunRecord> load() const;
    Result<> save(const QList<RunRecord> &records) const;

    // The file's content, both ways. Times are kept to the millisecond.
    static QList<RunRecord> parse(const QByteArray &content);
    static QByteArray serialized(const QList<RunRecord> &records);

private:
    QString filePath;
};

}  // namespace wardix::supervision
