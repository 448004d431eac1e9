#pragma once

#include "supervision/notice_pacing.h"
#include "supervision/webhook_sender.h"

#include <QObject>
#include <QStringList>

namespace wardix::platform {
class Clock;
}

namespace wardix::supervision {

class Supervisor;
class WebhookSetting;
struct Alert;

// Tells the webhook, when one is set, what the desktop is told of servers
// that went down with nobody asking, at the same pace, and what the keeper
// found at start-up.
class WebhookAlerts : public QObject {
    Q_OBJECT
public:
    WebhookAlerts(const WebhookSetting &setting, const Supervisor &supervisor, const platform::Clock &clock,
                  QObject *parent = nullptr);

    // Start-up found the servers ids, wanted running, down; outcome: what became of them.
    void keeperStarted(const QStringList &ids, const QString &outcome);
    NoticePacing &pacing() { return paced; }

Q_SIGNALS:
    // An alert could not be sent, or there is a webhook whose URL cannot be read.
    void dropped(const QString &sentence);

private:
    void send(const Alert &alert);

    const WebhookSetting &setting;
    const platform::Clock &clock;
    NoticePacing paced;
    WebhookSender sender;
    QString host;
};

}  // namespace wardix::supervision
