#pragma once

#include "catalogue/keeper_options.h"
#include "window/tab_page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace wardix::supervision {
class WebhookSetting;
}

namespace wardix::window {

class Dialogs;

// The "Options" tab: what holds for Wardix as a whole. Each box stores its
// option when it is clicked, and shows it when it is stored by a command;
// where the metrics are served is set by a command only, and shown here.
// The webhook's URL is written here, never shown: only its kind and host.
class OptionsPage : public TabPage {
public:
    OptionsPage(QWidget *tabControl, const catalogue::KeeperOptions &options, const supervision::WebhookSetting &webhook,
                Dialogs &dialogs);

    QCheckBox *startWantedBox;  // "Start wanted servers when Wardix starts"
    QCheckBox *backOffBox;      // "Back off when a server keeps failing"
    QCheckBox *loginStartBox;   // "Start Wardix when I log in"
    QCheckBox *trayBox;         // "Keep Wardix in the tray when its window is closed"
    QLabel *metricsLabel;       // "Metrics: off"
    QLabel *webhookLabel;       // "Webhook: discord, to discord.com"
    QComboBox *webhookKindBox;  // "Discord", "JSON"
    QLineEdit *webhookUrlBox;   // write-only
    QPushButton *webhookSetButton;
    QPushButton *webhookRemoveButton;

private:
    QCheckBox *addBox(catalogue::KeeperOptions::Option option, const char *name, const QString &caption,
                      const QString &tip, int topTwips);
    void addWebhook();
    void showWebhook();
    void setWebhook();

    const catalogue::KeeperOptions &options;
    const supervision::WebhookSetting &webhook;
    Dialogs &dialogs;
};

}  // namespace wardix::window
