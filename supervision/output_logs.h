#pragma once

#include "platform/result.h"

#include <QString>

#include <map>
#include <string>

namespace wardix::supervision {

// Where each server's standard output and error go: logs/<ID>.log in the
// data folder, one older part kept as <ID>.log.1. The folder and the logs are
// their owner's alone, and a symbolic link planted in their place is never
// written through.
class OutputLogs {
public:
    static constexpr qint64 RotateAtBytes = 10 * 1024 * 1024;

    explicit OutputLogs(const QString &dataDirectory, qint64 rotateAtBytes = RotateAtBytes);

    QString pathFor(const QString &id) const;
    // Makes the folder and the log, and moves the log's content aside when it
    // is over the size, just before a start. The path to write to, or why the
    // log cannot be used ("cannot write logs/x.log: it is a symbolic link"):
    // the server then starts with its output discarded rather than not at all.
    Result<QString> prepare(const QString &id) const;
    // Called on every poll while the server runs: a log over the size has its
    // content copied to <ID>.log.1 and is emptied in place, the server goes on
    // appending to it. What the server writes between the copy and the
    // emptying is lost. A log that cannot be rotated now is tried again at the
    // next call.
    void keepBounded(const QString &id) const;
    // Appends a line of Wardix's own to id's log, between what its processes
    // write ("Wardix: running the before-start command: ..."); nothing where
    // the log cannot be used.
    void note(const QString &id, const QString &line) const;

    // The ID as a file name (serverFileStem) with ".log".
    static QString fileNameFor(const QString &id);

private:
    void rotate(const QString &id) const;
    // pathFor as the platform takes it: built once per ID, since every poll
    // asks for every running server's.
    const std::string &nativePathFor(const QString &id) const;

    QString folder;
    qint64 rotateAtBytes;
    mutable std::map<QString, std::string> nativePaths;
};

}  // namespace wardix::supervision
