#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class QLocalSocket;

namespace wardix::supervision {
class ServerEvents;
struct ServerEvent;
}  // namespace wardix::supervision

namespace wardix::control {

// The clients that follow the keeper's events. Each is answered once, then
// sent one line per event, a JSON object such as
//   {"detail":"exit 3","event":"ended","id":"srv1","time":"2026-12-17T14:02:03.120Z"}
// A client that leaves more than MaxUnreadBytes unread is dropped with a last
// answer line that says so: no client holds up the keeper or fills its memory.
class EventSubscriptions : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxSubscribers = 50;
    static constexpr qint64 MaxUnreadBytes = 64 * 1024;

    explicit EventSubscriptions(supervision::ServerEvents &events, QObject *parent = nullptr);

    // Answers the client on socket and sends it every event from now on; or
    // refuses it, and closes, when MaxSubscribers are subscribed already.
    void subscribe(QLocalSocket *socket);

private:
    void send(const supervision::ServerEvent &event);

    std::vector<QPointer<QLocalSocket>> subscribers;
};

}  // namespace wardix::control
