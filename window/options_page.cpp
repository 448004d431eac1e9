/*
 * Builds the Options tab and keeps its widgets in step with the stored settings. A click on a box
 * is stored through KeeperOptions::set, and the options' changed signal comes back to set the box
 * with its signals blocked, so that showing a value does not store it again. The webhook controls
 * write through WebhookSetting, whose changed signal leads to showWebhook, which reads the stored
 * setting afresh. A failed write is reported through Dialogs.
 */
#include "window/options_page.h"

#include "supervision/webhook_setting.h"
#include "window/dialogs.h"
#include "window/twips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace wardix::window {

OptionsPage::OptionsPage(QWidget *tabControl, const catalogue::KeeperOptions &options,
                         const supervision::WebhookSetting &webhook, Dialogs &dialogs)
    : TabPage(tabControl, QStringLiteral("OptionsPage")), options(options), webhook(webhook), dialogs(dialogs)
{
    using catalogue::KeeperOptions;
    // The rows are 360 twips apart: the boxes at 720, 1080, 1440 and 1800, then the metrics line
    // at 2160.
    startWantedBox = addBox(KeeperOptions::StartWanted, "StartWantedBox",
                            QStringLiteral("&Start wanted servers when Wardix starts"),
                            QStringLiteral("A server is wanted from when you start it until you stop it. With this, "
                                           "Wardix starts the wanted servers that do not run, after a reboot too."),
                            720);
    backOffBox = addBox(KeeperOptions::BackOff, "BackOffBox", QStringLiteral("&Back off when a server keeps failing"),
                        QStringLiteral("A server that ended 5 times in a row within a minute of its start is in a "
                                       "crash loop. With this, each of its restarts waits twice as long as the one "
                                       "before, up to 15 minutes, until it stays up for 10 minutes."),
                        1080);
    loginStartBox = addBox(KeeperOptions::LoginStart, "LoginStartBox", QStringLiteral("Start Wardix when I &log in"),
                           QStringLiteral("The desktop starts this Wardix, with its window, each time you log in."),
                           1440);
    trayBox = addBox(KeeperOptions::Tray, "TrayBox", QStringLiteral("Keep Wardix in the &tray when its window is closed"),
                     QStringLiteral("Closing the window leaves Wardix keeping the servers, with its icon in the tray; "
                                    "\"Quit\" in the icon's menu ends it."),
                     1800);
    metricsLabel = named(new QLabel, "MetricsLabel");
    metricsLabel->setToolTip(QStringLiteral("Prometheus reads them there. Set in a terminal: "
                                            "wardix set --global metrics 127.0.0.1:9464, or off."));
    metricsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    place(metricsLabel, twipsRect(360, 2160, 5055, 285));
    const auto showMetrics = [this](const QString &address) {
        metricsLabel->setText(address.isEmpty() ? QStringLiteral("Metrics: off")
                                                : QStringLiteral("Metrics: http://%1/metrics").arg(address));
    };
    showMetrics(options.metrics());
    connect(&options, &KeeperOptions::metricsChanged, metricsLabel, showMetrics);
    addWebhook();
}

void OptionsPage::addWebhook()
{
    using Kind = catalogue::KeeperOptions::WebhookKind;
    webhookLabel = named(new QLabel, "WebhookLabel");
    webhookLabel->setToolTip(QStringLiteral("Servers that end with nobody asking, crash loops, hung servers "
                                            "restarted, failed starts and memory limits are posted there too. In a "
                                            "terminal: wardix set --global webhook discord (or json, or off)."));
    place(webhookLabel, twipsRect(360, 2475, 5055, 285));
    webhookKindBox = named(new QComboBox, "WebhookKindBox");
    // The item carries the kind's number as its data, so showWebhook and setWebhook find the kind
    // by that number and depend neither on the order of the items nor on their captions.
    webhookKindBox->addItem(QStringLiteral("Discord"), int(Kind::Discord));
    webhookKindBox->addItem(QStringLiteral("JSON"), int(Kind::Json));
    place(webhookKindBox, twipsRect(360, 2790, 1020, 315));
    webhookUrlBox = named(new QLineEdit, "WebhookUrlBox");
    // Typed, never shown: it lets anyone who reads it post.
    webhookUrlBox->setEchoMode(QLineEdit::Password);
    place(webhookUrlBox, twipsRect(1440, 2790, 2475, 315));
    webhookSetButton = named(new QPushButton(QStringLiteral("S&et")), "WebhookSetButton");
    place(webhookSetButton, twipsRect(3975, 2790, 675, 315));
    webhookRemoveButton = named(new QPushButton(QStringLiteral("Re&move")), "WebhookRemoveButton");
    place(webhookRemoveButton, twipsRect(4710, 2790, 705, 315));
    connect(webhookSetButton, &QPushButton::clicked, this, &OptionsPage::setWebhook);
    connect(webhookUrlBox, &QLineEdit::returnPressed, this, &OptionsPage::setWebhook);
    // Only a failure is handled here. After a success the label and the Remove button wait for the
    // changed signal.
    connect(webhookRemoveButton, &QPushButton::clicked, this, [this] {
        if (const Result<> removed = webhook.remove(); !removed.ok())
            dialogs.critical(QStringLiteral("Wardix"), messageText(removed));
    });
    // Set elsewhere too: by a command given in a terminal.
    connect(&webhook, &supervision::WebhookSetting::changed, this, &OptionsPage::showWebhook);
    // The changed signal tells of later changes only, so the first state is shown by hand.
    showWebhook();
}

void OptionsPage::showWebhook()
{
    // A setting that cannot be read and one that was never made are treated alike: set is false,
    // and Remove is disabled. The label takes its text from shownText() in both cases.
    const Result<std::optional<supervision::Webhook>> stored = webhook.stored();
    const bool set = stored.ok() && stored.value();
    webhookLabel->setText(QStringLiteral("Webhook: ") + webhook.shownText());
    // Without a stored webhook the kind box is left alone, so a kind the operator has just picked
    // stays picked.
    if (set)
        webhookKindBox->setCurrentIndex(webhookKindBox->findData(int(stored.value()->kind)));
    webhookUrlBox->setPlaceholderText(set ? QStringLiteral("paste a new URL here")
                                          : QStringLiteral("paste its URL here"));
    webhookRemoveButton->setEnabled(set);
}

void OptionsPage::setWebhook()
{
    // Trimming serves this test only: a text of nothing but blanks counts as empty, while any
    // other goes to webhook.set() as it was typed.
    if (webhookUrlBox->text().trimmed().isEmpty()) {
        dialogs.critical(QStringLiteral("Wardix"), QStringLiteral("Paste the webhook's URL first, as the receiver "
                                                                  "gives it (in Discord: the channel's Integrations, "
                                                                  "Webhooks, Copy Webhook URL)."));
        return;
    }
    const auto kind = catalogue::KeeperOptions::WebhookKind(webhookKindBox->currentData().toInt());
    // On a failure the typed URL stays in the box, so that it can be corrected and sent again; it
    // is cleared only once it is stored.
    if (const Result<> saved = webhook.set(kind, webhookUrlBox->text()); !saved.ok()) {
        dialogs.critical(QStringLiteral("Wardix"), messageText(saved));
        return;
    }
    webhookUrlBox->clear();
}

QCheckBox *OptionsPage::addBox(catalogue::KeeperOptions::Option option, const char *name, const QString &caption,
                               const QString &tip, int topTwips)
{
    using catalogue::KeeperOptions;
    auto *box = named(new QCheckBox(caption), name);
    box->setToolTip(tip);
    // Set before toggled is connected, so that showing the stored value at start-up does not write
    // it back.
    box->setChecked(options.isOn(option));
    place(box, twipsRect(360, topTwips, 5055, 285));
    connect(box, &QCheckBox::toggled, this, [this, box, option](bool on) {
        // The box has already changed when this runs, so a failed save must turn it back: ticking
        // it gives on = true, and if set() fails the box is unticked again. The blocker keeps that
        // step from calling this handler a second time and storing the opposite value.
        if (const Result<> saved = options.set(option, on); !saved.ok()) {
            dialogs.critical(QStringLiteral("Wardix"), messageText(saved));
            const QSignalBlocker quiet(box);
            box->setChecked(!on);
        }
    });
    // Set elsewhere too: by a command given in a terminal.
    connect(&options, &KeeperOptions::changed, box, [box, option](KeeperOptions::Option changed, bool on) {
        // The signal is shared by all the options, so each box picks out its own.
        if (changed != option)
            return;
        // Without the blocker, a change made by a command would emit toggled here and be stored
        // once more.
        const QSignalBlocker quiet(box);
        box->setChecked(on);
    });
    return box;
}

}  // namespace wardix::window
