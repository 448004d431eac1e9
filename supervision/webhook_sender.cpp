/*
 * Posts alerts one at a time from a queue. send appends an alert and, unless a request is out or a
 * wait is running, calls sendNext, which posts the front one; finished then judges the reply
 * through outcomeOf. The front alert stays in the queue through its retries, so later ones wait
 * behind it and order is kept. It leaves with delivered or dropped, and the next is taken at once.
 */
#include "supervision/webhook_sender.h"

#include "wardix_version.h"

#include <QNetworkReply>
#include <QSslCertificate>

namespace wardix::supervision {

namespace {

using std::chrono::milliseconds;

// Read once, when the sender is made. No value means Qt's defaults apply; a failure makes sendNext
// drop each alert with this reason. A file that cannot be read and one without a PEM certificate
// both give an empty list.
Result<std::optional<QSslConfiguration>> tlsConfiguration()
{
    const QString caFile = qEnvironmentVariable(WebhookSender::CaFileVariable);
    if (caFile.isEmpty())
        return std::optional<QSslConfiguration>();
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (extra.isEmpty())
        return failureWith(QStringLiteral("the file %1 names holds no certificate").arg(QLatin1String(WebhookSender::CaFileVariable)));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(extra);
    return std::optional<QSslConfiguration>(tls);
}

// What a reply's failure to arrive says, without its URL.
QString networkFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("the connection was refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("the receiver closed the connection");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("its host was not found");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("the TLS handshake failed, or the receiver's certificate is not trusted");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("the network is down");
    default:
        return QStringLiteral("network error %1").arg(int(error));
    }
}

// Retry-After in seconds (Discord's may have a fraction); none when it is not a number.
std::optional<milliseconds> retryAfter(const QNetworkReply &reply)
{
    bool number = false;
    const double seconds = reply.rawHeader("Retry-After").trimmed().toDouble(&number);
    // A date in the header is no number, so the pace's own wait applies; "1.5" gives 1500 ms.
    if (!number || seconds < 0)
        return std::nullopt;
    return milliseconds(qint64(seconds * 1000));
}

}  // namespace

WebhookSender::WebhookSender(WebhookPace pace, QObject *parent)
    : QObject(parent), pace(std::move(pace)), tls(tlsConfiguration())
{
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this] {
        // Set before abort, which makes the reply finish: outcomeOf tells a time-out from other
        // network errors by this flag.
        timedOut = true;
        inFlight->abort();
    });
    backOffTimer.setSingleShot(true);
    connect(&backOffTimer, &QTimer::timeout, this, &WebhookSender::sendNext);
}

WebhookSender::~WebhookSender()
{
    if (inFlight) {
        // Disconnected first, or abort would call finished, which would go on to post the next
        // alert from an object being destroyed.
        inFlight->disconnect(this);
        inFlight->abort();
    }
}

void WebhookSender::send(const Webhook &webhook, const QByteArray &body)
{
    // The queue counts the alert being sent or waiting for its retry as well.
    if (queue.size() >= pace.queueLimit) {
        drop({webhook, body, 0}, QStringLiteral("%1 alerts wait already").arg(queue.size()));
        return;
    }
    queue.push_back({webhook, body, 0});
    if (!inFlight && !backOffTimer.isActive())
        sendNext();
}

void WebhookSender::sendNext()
{
    if (queue.empty() || inFlight)
        return;
    Pending &next = queue.front();
    if (!tls.ok()) {
        // Copied because pop_front ends the entry that next refers to.
        const Pending failed = next;
        queue.pop_front();
        drop(failed, messageText(tls));
        return sendNext();
    }
    QNetworkRequest request(next.webhook.url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(QByteArray("Wardix/") + Version));
    // A webhook that moved is set again, not followed with the alert.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (tls.value())
        request.setSslConfiguration(*tls.value());
    ++next.tries;
    timedOut = false;
    if (!network)
        network = std::make_unique<QNetworkAccessManager>();
    inFlight = network->post(request, next.body);
    connect(inFlight, &QNetworkReply::finished, this, &WebhookSender::finished);
    deadline.start(pace.timeout);
}

WebhookSender::TryOutcome WebhookSender::outcomeOf(QNetworkReply &reply) const
{
    if (timedOut)
        return {false, QStringLiteral("no answer within %1 s").arg(pace.timeout.count() / 1000.0), true, {}};
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A certificate that is not trusted stays so: only a changed setting helps.
    if (!status.isValid())
        return {false, networkFailure(reply.error()), reply.error() != QNetworkReply::SslHandshakeFailedError, {}};
    const int code = status.toInt();
    if (code >= 200 && code < 300)
        return {true, QString(), false, {}};
    const QString answered = QStringLiteral("it answered %1").arg(code);
    if (code == 429)
        return {false, answered, true, retryAfter(reply)};
    // These may pass, so they are tried again after the pace's own wait; a 301 or a 404 is not.
    if (code >= 500 || code == 408)
        return {false, answered, true, {}};
    // The URL or the alert is wrong: no later try is answered otherwise.
    return {false, answered, false, {}};
}

void WebhookSender::finished()
{
    deadline.stop();
    QNetworkReply *reply = std::exchange(inFlight, nullptr);
    // This runs from the reply's own signal, so the reply must not be deleted directly; it stays
    // usable below until the event loop runs again.
    reply->deleteLater();
    const TryOutcome outcome = outcomeOf(*reply);
    Pending &pending = queue.front();
    if (outcome.done) {
        queue.pop_front();
        Q_EMIT delivered();
        return sendNext();
    }
    // With two waits in backOff, the first failure has retries 0 and waits backOff[0], the second
    // waits backOff[1], and the third finds retries 2 and is dropped after 3 tries.
    const std::size_t retries = std::size_t(pending.tries) - 1;
    if (!outcome.retry || retries >= pace.backOff.size()) {
        const Pending failed = pending;
        queue.pop_front();
        drop(failed, outcome.retry ? QStringLiteral("%1 tries failed, the last: %2").arg(failed.tries).arg(outcome.failure)
                                   : outcome.failure);
        return sendNext();
    }
    const milliseconds wait = outcome.wait.value_or(pace.backOff[retries]);
    // A wait beyond the limit would hold up every alert behind this one, so the alert is dropped
    // instead.
    if (wait > pace.longestRetryAfter) {
        const Pending failed = pending;
        queue.pop_front();
        drop(failed, outcome.failure + QStringLiteral(" and asked to wait %1 s").arg(wait.count() / 1000));
        return sendNext();
    }
    backOffTimer.start(wait);
}

void WebhookSender::drop(const Pending &pending, const QString &why)
{
    // Only the host is named, since the path of a webhook URL can hold its token.
    Q_EMIT dropped(QStringLiteral("An alert for the %1 webhook at %2 was dropped: %3.")
                       .arg(catalogue::KeeperOptions::nameOf(pending.webhook.kind), pending.webhook.url.host(), why));
}

}  // namespace wardix::supervision
