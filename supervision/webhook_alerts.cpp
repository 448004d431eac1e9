/*
 * Turns what a Supervisor reports into webhook alerts. Its serverEnded signal feeds the pacing,
 * and each notice the pacing finds due becomes an alert; keeperStarted builds its own and skips
 * the pacing. Both ways meet in send, which asks the setting for the webhook anew per alert and
 * gives the finished body to the sender.
 */
#include "supervision/webhook_alerts.h"

#include "platform/clock.h"
#include "supervision/supervisor.h"
#include "supervision/webhook_message.h"
#include "supervision/webhook_setting.h"

#include <QSysInfo>

namespace wardix::supervision {

WebhookAlerts::WebhookAlerts(const WebhookSetting &setting, const Supervisor &supervisor, const platform::Clock &clock,
                             QObject *parent)
    : QObject(parent), setting(setting), clock(clock), paced(clock),
      host(QSysInfo::machineHostName())
{
    connect(&supervisor, &Supervisor::serverEnded, &paced, &NoticePacing::noteEnd);
    // The constructor's parameter clock hides the member and is not captured, hence this->clock.
    connect(&paced, &NoticePacing::due, this,
            [this](const PacedNotice &notice) { send(Alert::of(notice, this->clock.now())); });
    connect(&sender, &WebhookSender::dropped, this, &WebhookAlerts::dropped);
}

void WebhookAlerts::keeperStarted(const QStringList &ids, const QString &outcome)
{
    if (ids.isEmpty())
        return;
    Alert alert;
    alert.kind = Alert::Kind::WantedDown;
    alert.ids = ids;
    alert.detail = outcome;
    alert.count = int(ids.size());
    alert.since = alert.time = clock.now();
    send(alert);
}

void WebhookAlerts::send(const Alert &alert)
{
    const Result<std::optional<Webhook>> webhook = setting.stored();
    if (!webhook.ok()) {
        Q_EMIT dropped(QStringLiteral("An alert was dropped: Wardix %1.").arg(messageText(webhook)));
        return;
    }
    // Without a webhook set the alert ends here, and dropped is not sent.
    if (webhook.value())
        sender.send(*webhook.value(), webhookBody(webhook.value()->kind, alert, host));
}

}  // namespace wardix::supervision
