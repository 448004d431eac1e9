#pragma once

#include "catalogue/result_text.h"
#include "control/channel.h"
#include "control/event_subscriptions.h"

#include <QLocalServer>
#include <QObject>

#include <optional>

namespace wardix::control {

class CommandHandler;

// The keeper's end of the channel: takes one request per connection, hands
// it to the handler and writes its answer, or, for "events", keeps the
// connection to send it the keeper's events. A client that sends too much,
// something that is no request, or nothing in time is answered with an error
// or dropped; none of them holds up the keeper.
class CommandServer : public QObject {
    Q_OBJECT
public:
    // More connections at once than any script makes are closed unanswered.
    static constexpr int MaxConnections = 200;

    CommandServer(CommandHandler &handler, supervision::ServerEvents &events, QObject *parent = nullptr);
    ~CommandServer() override;

    // Listens on the channel of dataFolder; a socket left by a keeper that
    // was killed is replaced, one a keeper answers on is not.
    Result<> listen(const QString &dataFolder);
    QString serverName() const { return server.fullServerName(); }

private:
    void accept();

    CommandHandler &handler;
    EventSubscriptions subscriptions;
    // Outlives the server, whose connections count themselves out when it deletes them.
    int open = 0;
    QLocalServer server;
    std::optional<Channel> channel;
};

}  // namespace wardix::control
