#include "control/event_client.h"

#include "catalogue/id_bytes.h"
#include "control/command_client.h"
#include "control/front_ends.h"
#include "control/status_report.h"
#include "platform/program_session.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <functional>
#include <optional>

namespace wardix::control {

namespace {

// What a step of a subscription's client says: go on, or end with this exit code.
using Step = std::optional<int>;

// A line sent on a subscription longer than this is none the keeper sent.
constexpr qsizetype MaxLineBytes = 64 * 1024;

Step refusedWith(const Result<Answer> &answer)
{
    if (!answer.ok()) {
        printLine(stderr, messageText(answer));
        return int(Outcome::NoKeeper);
    }
    if (answer.value().outcome == Outcome::Done)
        return std::nullopt;
    printLine(stderr, answer.value().message);
    return int(answer.value().outcome);
}

// Subscribes to the events of dataFolder's keeper: calls subscribed once it
// has taken the subscription, then changed with each run of events that came
// together, until a step ends it, or the keeper ends or drops it.
int follow(const QString &dataFolder, const std::function<Step()> &subscribed,
           const std::function<Step(const QList<QJsonObject> &)> &changed)
{
    QLocalSocket socket;
    if (const Result<> connected = connectToKeeper(socket, dataFolder); !connected.ok()) {
        printLine(stderr, messageText(connected));
        return int(Outcome::NoKeeper);
    }
    Request request;
    request.command = Request::Command::Events;
    socket.write(request.encode());
    QByteArray received;
    bool answered = false;
    while (received.size() <= MaxLineBytes) {
        QList<QJsonObject> events;
        for (qsizetype end; (end = received.indexOf('\n')) >= 0; received.remove(0, end + 1)) {
            const QByteArray line = received.left(end);
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (answered && object.contains(QStringLiteral("event"))) {
                events << object;
                continue;
            }
            // The subscription's first line, or the last one of a keeper that drops it.
            if (const Step refused = refusedWith(Answer::decode(line)))
                return *refused;
            answered = true;
            if (const Step ended = subscribed())
                return *ended;
        }
        if (!events.isEmpty()) {
            if (const Step ended = changed(events))
                return *ended;
        }
        if (!socket.waitForReadyRead(-1) && socket.bytesAvailable() == 0)
            break;
        received += socket.readAll();
    }
    printLine(stderr, answered ? QStringLiteral("The Wardix of the data folder %1 has ended.").arg(shownFolder(dataFolder))
                               : QStringLiteral("The Wardix of the data folder %1 gave no answer.").arg(shownFolder(dataFolder)));
    return int(Outcome::NoKeeper);
}

QString eventText(const QJsonObject &event)
{
    const QDateTime at = QDateTime::fromString(event.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    QString text = at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
                   event.value(QStringLiteral("id")).toString() + u' ' + event.value(QStringLiteral("event")).toString();
    if (const QString detail = event.value(QStringLiteral("detail")).toString(); !detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    return text;
}

}  // namespace

int followEvents(const QString &dataFolder, bool json)
{
    return follow(dataFolder, [] { return Step(); },
                  [json](const QList<QJsonObject> &events) {
                      for (const QJsonObject &event : events) {
                          if (json)
                              writeOut(stdout, QByteArray(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n'));
                          else
                              printLine(stdout, eventText(event));
                      }
                      return Step();
                  });
}

int watchStatus(const QString &dataFolder, const QStringList &ids)
{
    const bool terminal = platform::outputIsTerminal();
    Request status;
    status.command = Request::Command::Status;
    status.ids = ids;
    QString lastChange;
    const auto draw = [&]() -> Step {
        const Result<Answer> asked = ask(dataFolder, status);
        if (const Step refused = refusedWith(asked))
            return refused;
        // In a terminal each table takes the place of the one before.
        QString screen = terminal ? QStringLiteral("\x1b[H\x1b[2J") : QString();
        screen += statusTable(asked.value().fields.value(QStringLiteral("servers")).toArray());
        if (!lastChange.isEmpty())
            screen += QStringLiteral("\nLast change: ") + lastChange + u'\n';
        if (!terminal)
            screen += u'\n';
        writeOut(stdout, QByteArray::fromStdString(catalogue::toPlatformText(screen)));
        return std::nullopt;
    };
    return follow(dataFolder, draw, [&](const QList<QJsonObject> &events) {
        lastChange = eventText(events.last());
        return draw();
    });
}

}  // namespace wardix::control
