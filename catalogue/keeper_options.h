#pragma once

#include "catalogue/result_text.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

namespace wardix::catalogue {

// The options that hold for Wardix as a whole, in the settings store's group
// "Options": each on or off, and where the metrics are served. Off when never set.
class KeeperOptions : public QObject {
    Q_OBJECT
public:
    static constexpr auto Section = "Options";

    enum Option {
        StartWanted,  // start the servers wanted running when Wardix starts
        BackOff,      // a server in a crash loop waits longer and longer for its restart
        LoginStart,   // the desktop starts this program at log-in
        Tray,         // closing the window leaves Wardix running in the tray
    };

    // dataFolder: the folder whose keeper these options serve; the desktop
    // starts Wardix at log-in on it.
    explicit KeeperOptions(QString dataFolder = QString()) : dataFolder(std::move(dataFolder)) {}

    bool isOn(Option option) const;
    // LoginStart also writes, or removes, the desktop's entry for this program.
    Result<> set(Option option, bool on) const;

    // The program the desktop starts at log-in: this one unless set. The
    // window's program, which wardix starts, names wardix here.
    static void setLoginProgram(const QString &program);

    // The option's name on the command line ("start-wanted"), and back.
    static QString nameOf(Option option);
    static std::optional<Option> named(const QString &name);
    static QStringList names();

    // The option that says where the metrics are served ("127.0.0.1:9464"),
    // by its name on the command line; empty: nowhere. The address is checked
    // before it is stored.
    static constexpr auto MetricsName = "metrics";
    QString metrics() const;
    Result<> setMetrics(const QString &address) const;

    // Where alerts go besides the desktop: a webhook of a kind, stored here
    // by its name on the command line ("webhook"). Its URL is a secret kept
    // apart (supervision/webhook_setting.h).
    enum class WebhookKind {
        Discord,  // a message in a Discord channel
        Json,     // a JSON object for any receiver (docs/webhook.md)
    };
    static constexpr auto WebhookName = "webhook";
    static QString nameOf(WebhookKind kind);
    static std::optional<WebhookKind> webhookKindNamed(const QString &name);
    std::optional<WebhookKind> webhookKind() const;
    Result<> setWebhookKind(std::optional<WebhookKind> kind) const;
    // url as a webhook may have it: https, or http to this machine only (a
    // receiver of its own). The refusal says why, never what url was: it is a secret.
    static Result<QUrl> checkWebhookUrl(const QString &url);

Q_SIGNALS:
    // An option was stored through this object.
    void changed(wardix::catalogue::KeeperOptions::Option option, bool on) const;
    void metricsChanged(const QString &address) const;

private:
    Result<> applyLoginStart(bool on) const;

    QString dataFolder;
};

}  // namespace wardix::catalogue
