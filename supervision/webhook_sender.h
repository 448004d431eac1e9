#pragma once

#include "supervision/webhook_setting.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslConfiguration>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QNetworkReply;

namespace wardix::supervision {

// How alerts are sent: the shipped program uses the defaults; tests shorten them.
struct WebhookPace {
    std::chrono::milliseconds timeout{10000};
    // Before the second try, the third, ...: one try more than there are waits.
    std::vector<std::chrono::milliseconds> backOff{std::chrono::seconds(5), std::chrono::seconds(30),
                                                  std::chrono::minutes(2)};
    // A 429 that asks to wait longer drops the alert.
    std::chrono::milliseconds longestRetryAfter{std::chrono::minutes(10)};
    std::size_t queueLimit = 50;
};

// Posts alerts to webhooks, one at a time and in order, without ever making
// the keeper wait: each try has a time-out, a failed one is tried again after
// a back-off (or after what a 429 answer asks, within the same tries), and an
// alert that cannot be sent is dropped and said. What is said never holds the
// URL: it is a secret.
class WebhookSender : public QObject {
    Q_OBJECT
public:
    // The environment variable that names a PEM file of certificate
    // authorities trusted beside the system's (a receiver's own).
    static constexpr auto CaFileVariable = "WARDIX_WEBHOOK_CA_FILE";

    explicit WebhookSender(WebhookPace pace = WebhookPace(), QObject *parent = nullptr);
    ~WebhookSender() override;

    void send(const Webhook &webhook, const QByteArray &body);

Q_SIGNALS:
    void delivered();
    // sentence: why an alert was not delivered.
    void dropped(const QString &sentence);

private:
    struct Pending {
        Webhook webhook;
        QByteArray body;
        int tries = 0;
    };
    // How a try ended: done, or why not, and whether to try again (after what wait).
    struct TryOutcome {
        bool done = false;
        QString failure;
        bool retry = false;
        std::optional<std::chrono::milliseconds> wait;
    };

    void sendNext();
    void finished();
    TryOutcome outcomeOf(QNetworkReply &reply) const;
    void drop(const Pending &pending, const QString &why);

    WebhookPace pace;
    // Made for the first alert: a keeper without a webhook pays nothing for it.
    std::unique_ptr<QNetworkAccessManager> network;
    // Null when the system's authorities alone are trusted; a failure when the extra file cannot be used.
    Result<std::optional<QSslConfiguration>> tls;
    std::deque<Pending> queue;
    QNetworkReply *inFlight = nullptr;
    bool timedOut = false;
    QTimer deadline;
    QTimer backOffTimer;
};

}  // namespace wardix::supervision
