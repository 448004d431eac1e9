#pragma once

#include "catalogue/keeper_options.h"
#include "supervision/secret_folder.h"

#include <QObject>
#include <QUrl>

#include <optional>

namespace wardix::supervision {

// Where alerts go besides the desktop.
struct Webhook {
    catalogue::KeeperOptions::WebhookKind kind;
    QUrl url;
};

// The webhook: its kind among the options, its URL a secret (it lets anyone
// who has it post), in secrets/webhook.url. Set when both are there.
class WebhookSetting : public QObject {
    Q_OBJECT
public:
    using Kind = catalogue::KeeperOptions::WebhookKind;

    WebhookSetting(const catalogue::KeeperOptions &options, const QString &dataFolder);

    // Checks url and stores it with kind; an empty url removes the webhook.
    Result<> set(Kind kind, const QString &url) const;
    Result<> remove() const;
    // The webhook set, or none; a failure when its URL cannot be read.
    Result<std::optional<Webhook>> stored() const;
    // What may be shown of it: "discord, to discord.com", or "off".
    QString shownText() const;
    // The sentence that answers a change: where alerts go now.
    QString changeSentence() const;

Q_SIGNALS:
    void changed() const;

private:
    const catalogue::KeeperOptions &options;
    SecretFolder secrets;
};

}  // namespace wardix::supervision
