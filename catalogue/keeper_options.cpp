/*
 * Reads and writes the program-wide options in one group of the settings store, and keeps the
 * desktop's log-in entry in step with one of them. A read opens the store anew, so nothing is
 * cached here. A write goes through a SettingsChange, and where it has a signal, that is emitted
 * only after save() succeeded. The Options table ties each enum value to its command-line name and
 * its store key.
 */
#include "catalogue/keeper_options.h"

#include "catalogue/id_bytes.h"
#include "catalogue/settings_store.h"
#include "platform/login_start.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>

#include <array>

namespace wardix::catalogue {

namespace {

struct Known {
    KeeperOptions::Option option;
    const char *name;  // on the command line
    const char *key;   // in the store
};

// known() uses the enum value as the index, so the rows must stand in the enum's order: Tray has
// the value 3 and must be the fourth row. A new option needs its row at the matching place and a
// larger array size.
constexpr std::array<Known, 4> Options{{
    {KeeperOptions::StartWanted, "start-wanted", "StartWanted"},
    {KeeperOptions::BackOff, "back-off", "BackOff"},
    {KeeperOptions::LoginStart, "login-start", "LoginStart"},
    {KeeperOptions::Tray, "tray", "Tray"},
}};

const Known &known(KeeperOptions::Option option)
{
    return Options[std::size_t(option)];
}

constexpr auto MetricsKey = "Metrics";
constexpr auto WebhookKey = "Webhook";

// One string shared by every KeeperOptions object, built at first use. While it is empty,
// applyLoginStart takes the running program.
QString &loginProgram()
{
    static QString program;
    return program;
}

}  // namespace

void KeeperOptions::setLoginProgram(const QString &program)
{
    loginProgram() = program;
}

// This program (or the one set), by its real path, as the desktop starts it at log-in, on
// this data folder.
Result<> KeeperOptions::applyLoginStart(bool on) const
{
    const platform::LoginStartEntry entry{"io.github.wardix.Wardix", "Wardix", "Keeps server programs running",
                                          "io.github.wardix.Wardix"};
    // canonicalFilePath follows symbolic links and gives an empty string when the file does not
    // exist, so a program that was set has to exist by the time the option is switched.
    const QString program =
        QFileInfo(loginProgram().isEmpty() ? QCoreApplication::applicationFilePath() : loginProgram()).canonicalFilePath();
    std::vector<std::string> arguments;
    // The folder is written as an absolute path, because a relative one would depend on the
    // working directory at log-in.
    if (!dataFolder.isEmpty())
        arguments = {"--data-folder", toPlatformText(QDir::toNativeSeparators(QDir(dataFolder).absolutePath()))};
    return platform::setLoginStart(entry, toPlatformText(QDir::toNativeSeparators(program)), arguments, on);
}

bool KeeperOptions::isOn(Option option) const
{
    return openSettingsStore(QLatin1String(Section))->value(QLatin1String(known(option).key), false).toBool();
}

Result<> KeeperOptions::set(Option option, bool on) const
{
    // The desktop's entry is changed before the store, so when the desktop refuses, the stored
    // option stays as it was and no signal goes out.
    if (option == LoginStart) {
        if (const Result<> applied = applyLoginStart(on); !applied.ok())
            return applied;
    }
    SettingsChange change{QLatin1String(Section)};
    change.store().setValue(QLatin1String(known(option).key), on);
    const Result<> saved = change.save();
    // The desktop's entry follows the stored option, not a change that was refused.
    if (!saved.ok() && option == LoginStart)
        static_cast<void>(applyLoginStart(!on));
    if (saved.ok())
        Q_EMIT changed(option, on);
    return saved;
}

QString KeeperOptions::metrics() const
{
    return openSettingsStore(QLatin1String(Section))->value(QLatin1String(MetricsKey)).toString();
}

Result<> KeeperOptions::setMetrics(const QString &address) const
{
    SettingsChange change{QLatin1String(Section)};
    // Removing the key makes metrics() read an empty string again, which stands for "served
    // nowhere". Any other address is stored as given; checking it is up to the caller.
    if (address.isEmpty())
        change.store().remove(QLatin1String(MetricsKey));
    else
        change.store().setValue(QLatin1String(MetricsKey), address);
    const Result<> saved = change.save();
    if (saved.ok())
        Q_EMIT metricsChanged(address);
    return saved;
}

QString KeeperOptions::nameOf(WebhookKind kind)
{
    return kind == WebhookKind::Discord ? QStringLiteral("discord") : QStringLiteral("json");
}

std::optional<KeeperOptions::WebhookKind> KeeperOptions::webhookKindNamed(const QString &name)
{
    // Names are compared through nameOf, so each is spelled in one place. A new kind must be added
    // to this list and to nameOf, or its stored name would read back as no kind.
    for (const WebhookKind kind : {WebhookKind::Discord, WebhookKind::Json}) {
        if (name == nameOf(kind))
            return kind;
    }
    return std::nullopt;
}

std::optional<KeeperOptions::WebhookKind> KeeperOptions::webhookKind() const
{
    return webhookKindNamed(openSettingsStore(QLatin1String(Section))->value(QLatin1String(WebhookKey)).toString());
}

Result<> KeeperOptions::setWebhookKind(std::optional<WebhookKind> kind) const
{
    SettingsChange change{QLatin1String(Section)};
    if (kind)
        change.store().setValue(QLatin1String(WebhookKey), nameOf(*kind));
    else
        change.store().remove(QLatin1String(WebhookKey));
    return change.save();
}

Result<QUrl> KeeperOptions::checkWebhookUrl(const QString &text)
{
    // Strict mode rejects malformed characters instead of repairing them, so blanks around a
    // pasted URL are trimmed first.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.isRelative() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return failureWith(QStringLiteral("That is not a webhook's URL: one begins with https:// and names the "
                                          "receiver's host."));
    if (url.host().isEmpty())
        return failureWith(QStringLiteral("The webhook's URL names no host."));
    // Plain http only where nobody between can read the secret or the alert.
    const bool loopback = url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
                          || QHostAddress(url.host()).isLoopback();
    // The host is judged as written, without a name lookup: http to localhost or to a literal
    // loopback address passes, while another name that merely resolves to this machine needs
    // https.
    if (scheme == QLatin1String("http") && !loopback)
        return failureWith(QStringLiteral("The webhook's URL must begin with https://: plain http:// is allowed only "
                                          "to a receiver on this machine (localhost, 127.0.0.1 or ::1)."));
    return url;
}

QString KeeperOptions::nameOf(Option option)
{
    return QLatin1String(known(option).name);
}

std::optional<KeeperOptions::Option> KeeperOptions::named(const QString &name)
{
    for (const Known &k : Options) {
        if (name == QLatin1String(k.name))
            return k.option;
    }
    return std::nullopt;
}

QStringList KeeperOptions::names()
{
    QStringList all;
    for (const Known &k : Options)
        all << QLatin1String(k.name);
    return all;
}

}  // namespace wardix::catalogue
