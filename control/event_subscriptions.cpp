/*
 * Passes the keeper's events on to clients on local sockets. Each happened signal reaches send,
 * which turns the event into one line of JSON and writes it to the sockets still connected. The
 * list holds weak pointers, so a socket deleted elsewhere turns null and is cleared at the next
 * subscribe or send.
 */
#include "control/event_subscriptions.h"

#include "control/channel.h"
#include "control/one_request_connection.h"
#include "control/request.h"
#include "supervision/server_events.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <algorithm>

namespace wardix::control {

namespace {

// Compact JSON escapes a line feed inside a text, so the one added here is the only one and a
// client can read line by line.
QByteArray eventLine(const supervision::ServerEvent &event)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(event.time.time_since_epoch()).count();
    const QJsonObject object{
        {QStringLiteral("time"), QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs)},
        {QStringLiteral("id"), event.id},
        {QStringLiteral("event"), supervision::kindName(event.kind)},
        {QStringLiteral("detail"), event.detail},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Ends a subscription, or the request for one, with an answer that says why.
void refuse(QLocalSocket &socket, const QString &why)
{
    closeWith(socket, Answer{Outcome::Refused, why, {}}.encode(), Channel::RequestTimeLimitMs);
}

}  // namespace

EventSubscriptions::EventSubscriptions(supervision::ServerEvents &events, QObject *parent) : QObject(parent)
{
    connect(&events, &supervision::ServerEvents::happened, this, &EventSubscriptions::send);
}

void EventSubscriptions::subscribe(QLocalSocket *socket)
{
    // Clears the clients that have gone before counting, since send does so only when an event
    // comes: with 50 entries of which 2 are gone, 48 remain and the new client gets in.
    std::erase_if(subscribers, [](const QPointer<QLocalSocket> &subscriber) {
        return !subscriber || subscriber->state() != QLocalSocket::ConnectedState;
    });
    if (std::ssize(subscribers) >= MaxSubscribers) {
        refuse(*socket, QStringLiteral("Wardix sends its events to %1 clients already, as many as it serves at once; "
                                       "end one of them first.")
                            .arg(MaxSubscribers));
        return;
    }
    // Written before the socket joins the list, so that the answer comes ahead of the first event
    // line.
    socket->write(Answer{}.encode());
    subscribers.emplace_back(socket);
}

void EventSubscriptions::send(const supervision::ServerEvent &event)
{
    const QByteArray line = eventLine(event);
    for (auto subscriber = subscribers.begin(); subscriber != subscribers.end();) {
        QLocalSocket *socket = *subscriber;
        if (!socket || socket->state() != QLocalSocket::ConnectedState) {
            subscriber = subscribers.erase(subscriber);
            continue;
        }
        // Checked before the write: with 65500 bytes waiting, a line of 100 would make 65600,
        // above the 65536 allowed, so the client goes and this line is not sent.
        if (socket->bytesToWrite() + line.size() > MaxUnreadBytes) {
            // The keeper's journal tells why a script stopped getting events.
            qWarning("Wardix dropped a client of its events: more than %lld KiB of them waited unread.",
                     MaxUnreadBytes / 1024);
            refuse(*socket, QStringLiteral("Wardix dropped these events: more than %1 KiB of them waited unread.")
                                .arg(MaxUnreadBytes / 1024));
            subscriber = subscribers.erase(subscriber);
            continue;
        }
        socket->write(line);
        ++subscriber;
    }
}

}  // namespace wardix::control
