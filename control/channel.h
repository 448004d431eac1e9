#pragma once

#include "catalogue/result_text.h"

#include <QString>

#ifndef Q_OS_WIN
#include "platform/socket_file_posix.h"
#endif

class QLocalServer;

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
    // Makes what the name needs and listens on it with server. Refused while
    // a keeper answers there; a socket that no one answers on (left by a
    // keeper that was killed) is replaced.
    Result<> listen(QLocalServer &server);
    // After server has closed: removes the socket file, unless another
    // keeper's has taken its place meanwhile.
    void release() const;

private:
    Result<> prepare() const;

    QString folder;
#ifndef Q_OS_WIN
    platform::SocketFile own;
#endif
};

}  // namespace wardix::control
