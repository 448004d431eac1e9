#include "control/command_server.h"

#include "control/channel.h"
#include "control/command_handler.h"

#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

namespace wardix::control {

namespace {

// One client's connection: reads its request line within the time limit.
class Connection : public QObject {
public:
    Connection(QLocalSocket *socket, CommandHandler &handler, int &open)
        : QObject(socket), socket(socket), handler(handler), open(open)
    {
        ++open;
        connect(socket, &QLocalSocket::readyRead, this, &Connection::read);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(Channel::RequestTimeLimitMs, this, [this] {
            if (!answered)
                finish({Outcome::UsageError, QStringLiteral("no whole request in time"), {}});
        });
        read();
    }
    ~Connection() override { --open; }

private:
    void read()
    {
        if (answered)
            return;
        buffer += socket->read(Channel::MaxRequestBytes + 1 - buffer.size());
        const qsizetype end = buffer.indexOf('\n');
        if (end < 0) {
            if (buffer.size() > Channel::MaxRequestBytes)
                finish({Outcome::UsageError, QStringLiteral("the request is larger than 64 KiB"), {}});
            return;
        }
        const Result<Request> request = Request::decode(buffer.left(end));
        buffer.clear();
        answered = true;
        if (!request.ok()) {
            finish({Outcome::UsageError, QStringLiteral("malformed request: ") + messageText(request), {}});
            return;
        }
        QPointer<QLocalSocket> alive(socket);
        handler.handle(request.value(), [this, alive](const Answer &answer) {
            if (alive)
                finish(answer);
        });
    }

    void finish(const Answer &answer)
    {
        answered = true;
        socket->write(answer.encode());
        // Closes once the answer is written; a client that never reads it
        // is dropped with the rest of its connection.
        socket->disconnectFromServer();
        QTimer::singleShot(Channel::RequestTimeLimitMs, socket, &QLocalSocket::abort);
    }

    QLocalSocket *socket;
    CommandHandler &handler;
    int &open;
    QByteArray buffer;
    bool answered = false;
};

}  // namespace

CommandServer::CommandServer(CommandHandler &handler, QObject *parent) : QObject(parent), handler(handler)
{
    server.setSocketOptions(QLocalServer::UserAccessOption);
    server.setMaxPendingConnections(MaxConnections);
    connect(&server, &QLocalServer::newConnection, this, &CommandServer::accept);
}

CommandServer::~CommandServer()
{
    server.close();
    if (channel)
        channel->release();
}

Result<> CommandServer::listen(const QString &dataFolder)
{
    channel.emplace(dataFolder);
    return channel->listen(server);
}

void CommandServer::accept()
{
    while (QLocalSocket *socket = server.nextPendingConnection()) {
        if (open >= MaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new Connection(socket, handler, open);
    }
}

}  // namespace wardix::control
