#pragma once

#include "catalogue/result_text.h"

#include <QString>

namespace wardix::control {

// Where the keeper of a data folder takes commands: a local socket of the
// current user only. On POSIX a socket file in an owner-only folder inside
// the data folder; on Windows a named pipe named after the folder.
class Channel {
public:
    // A request and its answer are small; anything larger is no request.
    static constexpr qsizetype MaxRequestBytes = 64 * 1024;
    // How long a client may take to send its request.
    static constexpr int RequestTimeLimitMs = 5000;

    explicit Channel(const QString &dataFolder);

    // The name QLocalServer and QLocalSocket take, or why the folder cannot have one.
    Result<QString> name() const;
    // Makes what the name needs before a keeper listens on it.
    Result<> prepare() const;

private:
    QString folder;
};

}  // namespace wardix::control
