#pragma once

#include "platform/process_services.h"
#include "platform/result.h"

#include <QList>
#include <QString>

namespace wardix::supervision {

// A server that this program started and that was running when last recorded.
struct RunRecord {
    enum class State { Running, Stopping };
    QString id;
    platform::ProcessIdentity process;
    State state = State::Running;
    // Stopping: when the process is to be ended by force if it still runs.
    std::chrono::system_clock::time_point stopDeadline{};
};

// The servers that run, kept in the data folder so that the next run of the
// program finds them again. One line a server, written whole by a rename.
class RunRecords {
public:
    static constexpr auto FileName = "running.dat";

    explicit RunRecords(const QString &dataDirectory);
    const QString &path() const { return filePath; }

    // The records in the file; a missing or unreadable file, or a damaged
    // line, holds none.
    QList<RunRecord> load() const;
    Result<> save(const QList<RunRecord> &records) const;

private:
    QString filePath;
};

}  // namespace wardix::supervision
