/*
 * Turns each local socket connection into one decoded request and passes it to the handler, or to
 * the subscriptions when it asks for events. The accept loop makes a Connection per socket, and
 * these share the server's handler, subscriptions and open count by reference. Answers return
 * through a callback that can run long after the request was read. Clients can connect only once
 * listen has succeeded.
 */
#include "control/command_server.h"

#include "control/channel.h"
#include "control/command_handler.h"
#include "control/one_request_connection.h"

#include <QLocalSocket>
#include <QPointer>

namespace wardix::control {

namespace {

// One client's connection: one request line, or a subscription to the events.
class Connection : public OneRequestConnection<QLocalSocket> {
public:
    Connection(QLocalSocket *socket, CommandHandler &handler, EventSubscriptions &subscriptions, int &open)
        : OneRequestConnection(socket, Channel::MaxRequestBytes, Channel::RequestTimeLimitMs, open), handler(handler),
          subscriptions(subscriptions)
    {
        read();
    }

private:
    // Gives the newline's index, 2 for "ab\ncd", or -1 while none has come.
    qsizetype requestEnd(const QByteArray &received) const override { return received.indexOf('\n'); }

    void take(const QByteArray &line) override
    {
        const Result<Request> request = Request::decode(line);
        if (!request.ok()) {
            answer({Outcome::UsageError, QStringLiteral("malformed request: ") + messageText(request), {}});
            return;
        }
        if (request.value().command == Request::Command::Events) {
            subscriptions.subscribe(socket);
            return;
        }
        // A waiting stop or a restart is answered later, when the client may be gone. The pointer
        // turns null once the socket is deleted, and the callback then leaves the captured this
        // untouched.
        QPointer<QLocalSocket> alive(socket);
        handler.handle(request.value(), [this, alive](const Answer &answer) {
            if (alive)
                this->answer(answer);
        });
    }

    QByteArray tooLarge() const override
    {
        return Answer{Outcome::UsageError, QStringLiteral("the request is larger than 64 KiB"), {}}.encode();
    }
    QByteArray tooSlow() const override
    {
        return Answer{Outcome::UsageError, QStringLiteral("no whole request in time"), {}}.encode();
    }
    void answer(const Answer &answer) { finish(answer.encode()); }

    CommandHandler &handler;
    EventSubscriptions &subscriptions;
};

}  // namespace

CommandServer::CommandServer(CommandHandler &handler, supervision::ServerEvents &events, QObject *parent)
    : QObject(parent), handler(handler), subscriptions(events)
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
    // Set before listening, so the destructor releases the channel even when listening failed.
    channel.emplace(dataFolder);
    return channel->listen(server);
}

void CommandServer::accept()
{
    while (QLocalSocket *socket = server.nextPendingConnection()) {
        // With 200 open, the next socket is aborted, and the loop goes on to the others pending.
        if (open >= MaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new Connection(socket, handler, subscriptions, open);
    }
}

}  // namespace wardix::control
