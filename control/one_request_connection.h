#pragma once

#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <QTimer>

#include <type_traits>

namespace wardix::control {

// Writes a connection's last line and closes it once written; a client that
// never reads it is dropped after timeLimitMs all the same.
template <class Socket>
void closeWith(Socket &socket, const QByteArray &lastLine, int timeLimitMs)
{
    socket.write(lastLine);
    if constexpr (std::is_base_of_v<QLocalSocket, Socket>)
        socket.disconnectFromServer();
    else
        socket.disconnectFromHost();
    QTimer::singleShot(timeLimitMs, &socket, &Socket::abort);
}

// A client's connection that carries one request: what it sends is read until
// the request is whole, within a time limit and up to a size, then answered
// and closed (closeWith). What it sends after its request is dropped unread.
// A QLocalSocket's or a QTcpSocket's; the socket owns it.
template <class Socket>
class OneRequestConnection : public QObject {
public:
    ~OneRequestConnection() override { --open; }

protected:
    // open: the count of connections, which this one is part of while it lives.
    OneRequestConnection(Socket *socket, qsizetype maxBytes, int timeLimitMs, int &open)
        : QObject(socket), socket(socket), maxBytes(maxBytes), timeLimitMs(timeLimitMs), open(open)
    {
        ++open;
        connect(socket, &Socket::readyRead, this, &OneRequestConnection::read);
        connect(socket, &Socket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(timeLimitMs, this, [this] {
            if (!taken)
                finish(tooSlow());
        });
    }

    // Where the request ends in what has come; -1 while it is not whole.
    virtual qsizetype requestEnd(const QByteArray &received) const = 0;
    // The whole request, up to its end: answered with finish, at once or
    // later, or the connection is kept for more.
    virtual void take(const QByteArray &request) = 0;
    virtual QByteArray tooLarge() const = 0;
    virtual QByteArray tooSlow() const = 0;

    // Reads what has come; the connection calls it once it is made too, for
    // what came before.
    void read()
    {
        if (taken) {
            socket->skip(socket->bytesAvailable());
            return;
        }
        received += socket->read(maxBytes + 1 - received.size());
        if (const qsizetype end = requestEnd(received); end >= 0) {
            taken = true;
            const QByteArray request = received.left(end);
            received.clear();
            take(request);
        } else if (received.size() > maxBytes) {
            finish(tooLarge());
        }
    }

    void finish(const QByteArray &answer)
    {
        taken = true;
        closeWith(*socket, answer, timeLimitMs);
    }

    Socket *socket;

private:
    qsizetype maxBytes;
    int timeLimitMs;
    int &open;
    QByteArray received;
    bool taken = false;
};

}  // namespace wardix::control
