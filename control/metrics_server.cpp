/*
 * Serves the metrics page over HTTP. accept hands each waiting socket to a Connection, which looks
 * for the blank line that ends the request's head, has answerTo make the whole response from that
 * head, and finishes with it. The page is asked for anew at each good request, so its figures are
 * of that moment. serveAt moves the server to another address while it runs, and served holds the
 * address it listens on, or nothing.
 */
#include "control/metrics_server.h"

#include "control/one_request_connection.h"

#include <QTcpSocket>

namespace wardix::control {

namespace {

// Each of extraHeaders must bring its own line end. Without the body, Content-Length still gives
// the size the body would have, as HTTP allows in the answer to a HEAD.
QByteArray response(const QByteArray &status, const QByteArray &contentType, const QByteArray &body,
                    const QByteArray &extraHeaders = {}, bool withBody = true)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType + "\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "Connection: close\r\n\r\n"
           + (withBody ? body : QByteArray());
}

QByteArray problem(const QByteArray &status, const QByteArray &sentence, const QByteArray &extraHeaders = {})
{
    return response(status, "text/plain; charset=utf-8", sentence + '\n', extraHeaders);
}

// Where the head of a request ends, at its blank line; -1 before it has come.
qsizetype headEnd(const QByteArray &received)
{
    const qsizetype crlf = received.indexOf("\r\n\r\n");
    const qsizetype lf = received.indexOf("\n\n");
    // With one kind of blank line missing, its index is -1 and max picks the other; with both
    // missing the result is -1. When both are there, the earlier one ends the head.
    if (crlf < 0 || lf < 0)
        return std::max(crlf, lf);
    return std::min(crlf, lf);
}

// One client's connection: one request, one answer.
class Connection : public OneRequestConnection<QTcpSocket> {
public:
    Connection(QTcpSocket *socket, const MetricsServer::Page &page, int &open)
        : OneRequestConnection(socket, MetricsServer::MaxRequestBytes, MetricsServer::RequestTimeLimitMs, open),
          page(page)
    {
        // Called here and not left to the base's constructor, during which the overrides below are
        // not reached and page is not yet bound.
        read();
    }

private:
    qsizetype requestEnd(const QByteArray &received) const override { return headEnd(received); }
    void take(const QByteArray &head) override { finish(MetricsServer::answerTo(head, page)); }
    QByteArray tooLarge() const override
    {
        return problem("431 Request Header Fields Too Large", "The request is larger than 8 KiB.");
    }
    QByteArray tooSlow() const override
    {
        return problem("408 Request Timeout", "The request did not come whole in time.");
    }

    const MetricsServer::Page &page;
};

}  // namespace

MetricsServer::MetricsServer(Page page, QObject *parent) : QObject(parent), page(std::move(page))
{
    server.setMaxPendingConnections(MaxConnections);
    connect(&server, &QTcpServer::newConnection, this, &MetricsServer::accept);
}

Result<> MetricsServer::listen(const std::optional<MetricsAddress> &address)
{
    // The one QTcpServer has to stop listening before it can listen elsewhere. served is cleared
    // with it, so that it is empty after a failure as well as after "off".
    server.close();
    served.reset();
    if (!address)
        return {};
    if (!server.listen(address->host, address->port))
        return failureWith(
            QStringLiteral("Wardix cannot serve its metrics at %1: %2").arg(address->text(), server.errorString()));
    served = address;
    return {};
}

Result<> MetricsServer::serveAt(const std::optional<MetricsAddress> &address)
{
    // Asking for the address already served must not go through listen, which would close the port
    // for a moment.
    if (address == served)
        return {};
    const std::optional<MetricsAddress> before = served;
    const Result<> listening = listen(address);
    // Goes back to the address from before. The caller still gets the new address's failure, whose
    // text was made before this second listen.
    if (!listening.ok())
        static_cast<void>(listen(before));
    return listening;
}

void MetricsServer::accept()
{
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        if (open >= MaxConnections) {
            // Over the limit a client is cut off without an answer. The socket is a child of
            // server and would stay as long as that does, hence deleteLater.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new Connection(socket, page, open);
    }
}

QByteArray MetricsServer::answerTo(const QByteArray &head, const Page &page)
{
    // trimmed takes off the CR that the split leaves. "GET /metrics?x=1 HTTP/1.1" makes three
    // parts and the path /metrics; a doubled space would make a fourth part and so a 400.
    const QList<QByteArray> request = head.split('\n').first().trimmed().split(' ');
    if (request.size() != 3 || !request[2].startsWith("HTTP/1."))
        return problem("400 Bad Request", "That is no HTTP/1 request.");
    const QByteArray &method = request[0];
    const QByteArray path = request[1].split('?').first();
    if (path != "/metrics")
        return problem("404 Not Found", "Wardix serves its metrics at /metrics only.");
    if (method != "GET" && method != "HEAD")
        return problem("405 Method Not Allowed", "The metrics are read with GET or HEAD.", "Allow: GET, HEAD\r\n");
    // A HEAD builds the page too, since its length goes into the headers.
    return response("200 OK", "text/plain; version=0.0.4; charset=utf-8", page(), {}, method == "GET");
}

}  // namespace wardix::control
