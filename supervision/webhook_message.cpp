/*
 * Builds the body of a webhook request from an alert. Alert::of makes an alert from a paced
 * notice, and webhookBody then writes it as a Discord message or as a plain JSON object. Both
 * forms take their main sentence from summaryOf, which leaves it unescaped: the Discord form adds
 * escapes against markup, the JSON form relies on QJsonDocument alone. Nothing here keeps state,
 * so the same alert and host give the same body.
 */
#include "supervision/webhook_message.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <utility>

namespace wardix::supervision {

namespace {

using Kind = Alert::Kind;

// kindName looks the event names up here; a kind without a row would go out with an empty event.
constexpr std::array<std::pair<Kind, const char *>, 6> KindNames{{
    {Kind::Ended, "ended"},
    {Kind::CrashLoop, "crash-loop"},
    {Kind::NotAnswering, "not-answering"},
    {Kind::OverMemoryLimit, "over-memory-limit"},
    {Kind::StartFailed, "start-failed"},
    {Kind::WantedDown, "wanted-down"},
}};

Kind kindOf(DownCause cause)
{
    switch (cause) {
    case DownCause::StartFailed:
        return Kind::StartFailed;
    case DownCause::NotAnswering:
        return Kind::NotAnswering;
    case DownCause::OverMemoryLimit:
        return Kind::OverMemoryLimit;
    case DownCause::Ended:
        break;
    }
    return Kind::Ended;
}

QDateTime utcOf(std::chrono::system_clock::time_point time)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count(), Qt::UTC);
}

// "2026-12-18T07:50:02Z"
QString isoText(std::chrono::system_clock::time_point time)
{
    // The UTC time of utcOf is what puts the Z at the end; milliseconds are left out.
    return utcOf(time).toString(Qt::ISODate);
}

// Each reader's own local time, as Discord shows "<t:SECONDS:f>".
QString discordTime(std::chrono::system_clock::time_point time, char style)
{
    return QStringLiteral("<t:%1:%2>").arg(utcOf(time).toSecsSinceEpoch()).arg(QLatin1Char(style));
}

// "crash-loop": the kind's name in a JSON alert.
QString kindName(Kind kind)
{
    for (const auto &[k, name] : KindNames) {
        if (k == kind)
            return QLatin1String(name);
    }
    return QString();
}

QString quotedIds(const QStringList &ids)
{
    QStringList quoted;
    for (const QString &id : ids)
        quoted << u'"' + id + u'"';
    return quoted.join(QStringLiteral(", "));
}

// One line that says what happened: "Server \"srv1\" ended 3 times".
QString summaryOf(const Alert &alert)
{
    // Counts are filled into their own literals before they are joined to this, so an ID holding
    // "%1" is kept as it is.
    const QString server = QStringLiteral("Server \"%1\" ").arg(alert.id);
    const QString times = alert.count > 1 ? QStringLiteral(" (%1 times)").arg(alert.count) : QString();
    switch (alert.kind) {
    case Kind::Ended:
        return alert.count > 1 ? server + QStringLiteral("ended %1 times").arg(alert.count) : server + QStringLiteral("ended");
    case Kind::CrashLoop:
        return server + QStringLiteral("is in a crash loop");
    case Kind::NotAnswering:
        return server + QStringLiteral("did not answer and is restarted") + times;
    case Kind::OverMemoryLimit:
        return server + QStringLiteral("went over its memory limit and is restarted") + times;
    case Kind::StartFailed:
        return server + QStringLiteral("could not be started") + times;
    case Kind::WantedDown:
        break;
    }
    // The IDs are filled in last, so a "%1" inside one is not taken for a place to fill.
    return alert.ids.size() == 1
               ? QStringLiteral("Wardix started and found server %1 down").arg(quotedIds(alert.ids))
               : QStringLiteral("Wardix started and found %1 servers down: %2").arg(alert.ids.size()).arg(quotedIds(alert.ids));
}

// Text as it is, never as markup, a masked link or a timestamp: an ID may hold any character.
QString discordText(const QString &text)
{
    QString escaped;
    for (const QChar c : text) {
        // The backslash is escaped too: if it were not, the ID a\* would become a\\*, an escaped
        // backslash followed by a live star.
        if (QStringLiteral("\\*_~`|>#[]<").contains(c))
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

QByteArray discordBody(const Alert &alert, const QString &host)
{
    QStringList lines{u"**" + discordText(summaryOf(alert)) + u"**"};
    if (!alert.detail.isEmpty())
        lines << discordText(alert.detail);
    // For a crash loop this line alone gives the count. WantedDown is left out: its count is of
    // servers, which its summary gives already.
    if (alert.count > 1 && alert.kind != Kind::WantedDown)
        lines << QStringLiteral("%1 times since %2").arg(alert.count).arg(discordTime(alert.since, 't'));
    // Both values go in with one arg call, so a "%2" in the host name is not replaced by the time.
    lines << QStringLiteral("Wardix on %1, %2").arg(discordText(host), discordTime(alert.time, 'f'));
    // A Discord message holds 2000 characters at most.
    QString content = lines.join(u'\n');
    // 2001 characters become the first 1999 and an ellipsis, 2000 in all; exactly 2000 stay whole.
    // The cut takes the end, so the summary, which comes first, is the last to suffer.
    if (content.size() > 2000)
        content = content.left(1999) + QChar(0x2026);
    const QJsonObject body{{QStringLiteral("content"), content},
                           // An ID such as "@everyone" calls nobody.
                           {QStringLiteral("allowed_mentions"), QJsonObject{{QStringLiteral("parse"), QJsonArray()}}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray jsonBody(const Alert &alert, const QString &host)
{
    QJsonObject body{{QStringLiteral("event"), kindName(alert.kind)},
                     {QStringLiteral("summary"), summaryOf(alert)},
                     {QStringLiteral("detail"), alert.detail},
                     {QStringLiteral("count"), alert.count},
                     {QStringLiteral("since"), isoText(alert.since)},
                     {QStringLiteral("time"), isoText(alert.time)},
                     {QStringLiteral("host"), host}};
    // A body holds either ids or id, not both, so a reader has to look at event first.
    if (alert.kind == Kind::WantedDown)
        body.insert(QStringLiteral("ids"), QJsonArray::fromStringList(alert.ids));
    else
        body.insert(QStringLiteral("id"), alert.id);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

}  // namespace

Alert Alert::of(const PacedNotice &notice, std::chrono::system_clock::time_point now)
{
    Alert alert;
    // A crash loop takes precedence over the cause, whose own kind the alert then does not carry.
    alert.kind = notice.crashLoop ? Kind::CrashLoop : kindOf(notice.cause);
    alert.id = notice.id;
    alert.detail = notice.comment;
    alert.count = notice.ends;
    alert.since = notice.since;
    alert.time = now;
    return alert;
}

QByteArray webhookBody(catalogue::KeeperOptions::WebhookKind kind, const Alert &alert, const QString &host)
{
    return kind == catalogue::KeeperOptions::WebhookKind::Discord ? discordBody(alert, host) : jsonBody(alert, host);
}

}  // namespace wardix::supervision
