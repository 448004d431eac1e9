/*
 * Carries out the requests sent to a keeper and hands the answer to the reply that came with each.
 * handle() picks the method; many answer on the spot, while a stop, a restart or a console line
 * may be answered later. Stops that wait are kept in a list that checkWaiting() goes through on
 * changes of the servers and once a second, until the servers have stopped or the time is up.
 * Starts, stops and removals save the run state before they are answered. Changes of the catalogue
 * go through the keeper's editor, whose sentence becomes the answer.
 */
#include "control/command_handler.h"

#include "control/metrics_report.h"
#include "control/status_report.h"
#include "catalogue/server_options.h"
#include "supervision/daily_restarts.h"
#include "supervision/health_probe.h"
#include "supervision/keeper.h"

#include "wardix_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>

namespace wardix::control {

namespace {

using supervision::RunState;

Answer refused(const QString &message)
{
    return {Outcome::Refused, message, {}};
}

// "stdin", "rcon", or null for none.
QJsonValue consoleKind(const catalogue::ConsoleSetting &console)
{
    switch (console.kind) {
    case catalogue::ConsoleSetting::Kind::Stdin:
        return QStringLiteral("stdin");
    case catalogue::ConsoleSetting::Kind::Rcon:
        return QStringLiteral("rcon");
    case catalogue::ConsoleSetting::Kind::None:
        break;
    }
    // A null value, so the field is still there in the JSON for a server without a console.
    return QJsonValue();
}

// A change of the catalogue, with the sentence the window would show.
Answer answerOf(const supervision::EditOutcome &outcome)
{
    return {outcome.done ? Outcome::Done : Outcome::Refused, outcome.message, {}};
}

}  // namespace

CommandHandler::CommandHandler(supervision::Keeper &keeper, const QString &mode, std::function<void()> showWindow,
                               QObject *parent)
    : QObject(parent), keeper(keeper), mode(mode), showWindow(std::move(showWindow)),
      metrics([this] { return metricsText(this->keeper.model(), std::chrono::milliseconds(running.elapsed())); })
{
    running.start();
    // Two things drive checkWaiting(): a change of the servers, which can end a wait early, and
    // the timer, which notices a deadline that passes while nothing changes. The timer is started
    // by checkWaiting() itself.
    connect(&keeper.supervisor(), &supervision::Supervisor::serversChanged, this, &CommandHandler::checkWaiting);
    waitTimer.setInterval(1000);
    connect(&waitTimer, &QTimer::timeout, this, &CommandHandler::checkWaiting);
}

// reply may be called after this returns, so code that keeps it takes a copy, as the lambda for
// stop() does. The request itself is not kept.
void CommandHandler::handle(const Request &request, const Reply &reply)
{
    using Command = Request::Command;
    supervision::CatalogueEditor &editor = keeper.editor();
    switch (request.command) {
    case Command::Hello:
        return reply(hello());
    case Command::Status:
        return reply(status(request));
    case Command::Start:
        return reply(withStateSaved(start(request)));
    case Command::Stop:
    case Command::Restart:
        if (request.inMinutes != 0)
            return reply(plan(request));
        return stop(request, request.command == Command::Restart,
                    [this, reply](const Answer &answer) { reply(withStateSaved(answer)); });
    case Command::Add:
    case Command::Update: {
        return reply(answerOf(request.command == Command::Add
                                  ? editor.add(request.id, request.program, request.commandLine)
                                  : editor.update(request.id, request.program, request.commandLine)));
    }
    case Command::Remove:
        return reply(withStateSaved(remove(request)));
    case Command::Log:
        return reply(logPath(request));
    case Command::Set:
        return reply(set(request));
    case Command::Send:
        return send(request, reply);
    case Command::Events:
        // A subscription lives on its connection: only the command server takes it.
        return reply({Outcome::UsageError, QStringLiteral("events are sent only on a connection of their own"), {}});
    case Command::Show:
        if (!showWindow)
            return reply(refused(QStringLiteral("This Wardix keeps the servers without a window.")));
        showWindow();
        return reply({Outcome::Done, QString(), {}});
    }
}

// Saves even after a refusal, since some of the servers may have been started or stopped, but
// tells a failed save only to a request that was done. An empty message then becomes the problem
// alone, "A" becomes "A", a line end and the problem, and the outcome turns to Refused.
Answer CommandHandler::withStateSaved(const Answer &answer)
{
    const QString problem = keeper.supervisor().saveState();
    if (problem.isEmpty() || answer.outcome != Outcome::Done)
        return answer;
    return refused(answer.message.isEmpty() ? problem : answer.message + u'\n' + problem);
}

Answer CommandHandler::hello() const
{
    return {Outcome::Done,
            QString(),
            {{QStringLiteral("mode"), mode},
             {QStringLiteral("pid"), QCoreApplication::applicationPid()},
             {QStringLiteral("version"), QLatin1String(Version)},
             {QStringLiteral("dataFolder"), QDir::toNativeSeparators(keeper.dataFolder())}}};
}

// One unknown ID fails the whole list, and callers resolve the list before they act, so a mistyped
// ID leaves the other servers alone. Slots count from 1; 0 means no server has the ID.
Result<std::vector<int>> CommandHandler::slotsOf(const QStringList &ids) const
{
    std::vector<int> slots;
    for (const QString &id : ids) {
        const int slot = keeper.model().slotOf(id);
        if (slot == 0)
            return failureWith(keeper.editor().unknownIdMessage(id));
        slots.push_back(slot);
    }
    return slots;
}

Result<std::vector<int>> CommandHandler::slotsNamed(const Request &request) const
{
    if (!request.all)
        return slotsOf(request.ids);
    std::vector<int> slots;
    for (int slot = 1; slot <= keeper.model().serverCount(); ++slot)
        slots.push_back(slot);
    return slots;
}

CommandHandler::Plans CommandHandler::plansOf(const std::vector<int> &slots) const
{
    Plans plans;
    for (const int slot : slots) {
        const QString &id = keeper.model().server(slot).id;
        if (const std::optional<supervision::PlannedStop> plan = keeper.plans().planOf(id))
            plans.emplace_back(id, *plan);
    }
    return plans;
}

QStringList CommandHandler::cancelled(const Plans &before) const
{
    QStringList sentences;
    // A plan counts as cancelled when it is gone or its moment has moved. Planned for 18:00 and
    // gone after a start, it gives a sentence; still at 18:00, it gives none.
    for (const auto &[id, plan] : before) {
        const std::optional<supervision::PlannedStop> now = keeper.plans().planOf(id);
        if (!now || now->at != plan.at)
            sentences << QStringLiteral("The planned %1 of server \"%2\" at %3 is cancelled.")
                             .arg(plan.actionName(), id, plan.momentText(std::chrono::system_clock::now()));
    }
    return sentences;
}

Answer CommandHandler::status(const Request &request) const
{
    Result<std::vector<int>> slots = slotsOf(request.ids);
    if (!slots.ok())
        return refused(messageText(slots));
    // No IDs made an empty list above, not a failure; here it grows to every slot from 1 to
    // serverCount().
    if (request.ids.isEmpty()) {
        for (int slot = 1; slot <= keeper.model().serverCount(); ++slot)
            slots.value().push_back(slot);
    }
    QStringList ids;
    for (const int slot : slots.value())
        ids << keeper.model().server(slot).id;
    // Each list must hold one value per ID in the order of ids, because index i below stands for
    // the same server in all of them and in slots.
    const QStringList schedules = keeper.settings().values(ids, catalogue::ServerSettings::ScheduleSuffix);
    const QStringList consoles = keeper.settings().values(ids, catalogue::ServerSettings::ConsoleSuffix);
    const QStringList envs = keeper.settings().values(ids, catalogue::ServerSettings::EnvSuffix);
    QJsonArray servers;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        QJsonObject fields = statusFields(keeper.model().server(slots.value()[std::size_t(i)]));
        fields.insert(QStringLiteral("schedule"), schedules[i]);
        fields.insert(QStringLiteral("env"), QJsonArray::fromStringList(catalogue::envNames(catalogue::envEntriesOf(envs[i]))));
        fields.insert(QStringLiteral("planned"), plannedFields(keeper.plans().planOf(ids[i])));
        fields.insert(QStringLiteral("console"), consoleKind(catalogue::consoleOrDefault(consoles[i])));
        servers.append(fields);
    }
    return {Outcome::Done, QString(), {{QStringLiteral("servers"), servers}}};
}

Answer CommandHandler::start(const Request &request)
{
    supervision::Supervisor &supervisor = keeper.supervisor();
    const Result<std::vector<int>> slots = slotsNamed(request);
    if (!slots.ok())
        return refused(messageText(slots));
    // Taken before anything starts, because starting may cancel a plan and cancelled() needs the
    // earlier state to see it.
    const Plans before = plansOf(slots.value());
    QStringList failures;
    QStringList started;
    if (request.all) {
        failures = supervisor.startAll();
    } else {
        for (const int slot : slots.value()) {
            const supervision::Supervisor::StartAnswer answer = supervisor.startServer(slot);
            if (!answer.failure.isEmpty())
                failures << answer.failure;
            else if (!answer.notice.isEmpty())
                started << answer.notice;
        }
    }
    const QStringList notices = cancelled(before) + started;
    // Partial success counts as refused. When one server starts with a notice and another fails,
    // the message is the notice, a line end and the failure.
    if (!failures.isEmpty())
        return refused((notices + failures).join(u'\n'));
    return {Outcome::Done, notices.join(u'\n'), {}};
}

void CommandHandler::stop(const Request &request, bool restart, const Reply &reply)
{
    supervision::Supervisor &supervisor = keeper.supervisor();
    const supervision::ServerModel &servers = keeper.model();
    const Result<std::vector<int>> slots = slotsNamed(request);
    if (!slots.ok())
        return reply(refused(messageText(slots)));
    const Plans before = plansOf(slots.value());
    // With all set, the supervisor is told once, and for a stop the loop below merely collects the
    // IDs and the longest grace. For a restart it also asks for the restart of each server.
    if (request.all)
        supervisor.stopAll();
    QStringList ids;
    QStringList failures;
    int longestGrace = 0;
    for (const int slot : slots.value()) {
        ids << servers.server(slot).id;
        // The longest grace sets the limit for the whole list, not the sum: graces of 10 and 30
        // seconds make 30 plus WaitBeyondGrace, not 40.
        longestGrace = std::max(longestGrace, catalogue::storedStopGraceSeconds(keeper.settings(), ids.last()));
        if (restart) {
            if (const QString failure = supervisor.restartServer(slot); !failure.isEmpty())
                failures << failure;
        } else if (!request.all) {
            supervisor.stopServer(slot);
        }
    }
    const QStringList notices = cancelled(before);
    // Only restartServer() reports failures here; one of them ends the request now, without
    // waiting for the servers that are restarting.
    if (!failures.isEmpty())
        return reply(refused((notices + failures).join(u'\n')));
    if (!request.wait && !restart)
        return reply({Outcome::Done, notices.join(u'\n'), {}});
    const auto waitLimit = std::chrono::seconds(longestGrace) + WaitBeyondGrace;
    waiting.push_back({ids, restart, reply, std::chrono::steady_clock::now() + waitLimit, notices});
    // Called at once: if the servers have stopped already, the answer goes out now; otherwise this
    // sees to it that the timer runs.
    checkWaiting();
}

Answer CommandHandler::plan(const Request &request)
{
    using supervision::PlannedStop;
    using supervision::PlannedStops;
    // The minutes come with the request, so the range is checked here as well as in the client. 0
    // does not arrive, since handle() then stops or restarts without a plan; a negative number
    // does and is refused.
    if (request.inMinutes < 1 || request.inMinutes > PlannedStops::LongestMinutesAhead)
        return {Outcome::UsageError,
                QStringLiteral("A restart or stop is planned 1 to %1 minutes ahead, not %2.")
                    .arg(PlannedStops::LongestMinutesAhead)
                    .arg(request.inMinutes),
                {}};
    const Result<std::vector<int>> slots = slotsNamed(request);
    if (!slots.ok())
        return refused(messageText(slots));
    const bool restart = request.command == Request::Command::Restart;
    QStringList said;
    QString problem;
    for (const int slot : slots.value()) {
        const QString &id = keeper.model().server(slot).id;
        // A plan that cannot be saved does not end the loop: its sentence is added all the same,
        // and the last reason is told at the end. The sentence below relies on planOf() finding
        // the plan even then.
        const Result<> saved =
            keeper.plans().plan(slot, restart ? PlannedStop::Action::Restart : PlannedStop::Action::Stop, request.inMinutes);
        if (!saved.ok())
            problem = messageText(saved);
        said << QStringLiteral("Server \"%1\" %2 at %3.")
                    .arg(id, restart ? QStringLiteral("restarts") : QStringLiteral("stops"),
                         keeper.plans().planOf(id)->momentText(std::chrono::system_clock::now()));
    }
    if (!problem.isEmpty())
        return refused(said.join(u'\n') + QStringLiteral("\nDone, but the next run of Wardix will not know it: ") + problem);
    return {Outcome::Done, said.join(u'\n'), {}};
}

// Judged when the wait is over, by the state the servers have then. One still stopping has
// outlasted the deadline. For a restart, one that is neither running nor preparing has failed to
// come back, and its comment says why.
Answer CommandHandler::outcomeOf(const Waiting &wait) const
{
    QStringList problems;
    for (const QString &id : wait.ids) {
        const int slot = keeper.model().slotOf(id);
        if (slot == 0)
            continue;  // removed meanwhile: nothing left to wait for
        const supervision::ServerState &server = keeper.model().server(slot);
        // While a server is preparing, the process to wait for is that of the preparation, so its
        // pid is the one to name.
        if (server.isStopping())
            problems << QStringLiteral("Server \"%1\" is still stopping as process %2.")
                            .arg(id)
                            .arg(server.state == RunState::Preparing ? server.preparing.process.pid : server.process.pid);
        else if (wait.restart && server.state != RunState::Running && server.state != RunState::Preparing)
            problems << QStringLiteral("Server \"%1\" was stopped but could not be started: %2")
                            .arg(id, server.comment);
    }
    if (!problems.isEmpty())
        return refused((wait.notices + problems).join(u'\n'));
    return {Outcome::Done, wait.notices.join(u'\n'), {}};
}

void CommandHandler::checkWaiting()
{
    const auto now = std::chrono::steady_clock::now();
    for (auto wait = waiting.begin(); wait != waiting.end();) {
        // One server is enough to hold the entry: of three, two down and one stopping, it waits on
        // until the deadline.
        const bool stopping = std::any_of(wait->ids.begin(), wait->ids.end(), [this](const QString &id) {
            const int slot = keeper.model().slotOf(id);
            return slot != 0 && keeper.model().server(slot).isStopping();
        });
        if (stopping && now < wait->deadline) {
            ++wait;
            continue;
        }
        // Copied out and erased before the reply is called, so that a check started from within
        // the reply does not answer the same request a second time.
        const Reply reply = wait->reply;
        const Answer answer = outcomeOf(*wait);
        wait = waiting.erase(wait);
        reply(answer);
    }
    // The timer runs only while something waits. Starting a running timer would begin its second
    // anew, and frequent changes of the servers could then put off its tick again and again; hence
    // the test for isActive().
    if (waiting.empty())
        waitTimer.stop();
    else if (!waitTimer.isActive())
        waitTimer.start();
}

Answer CommandHandler::remove(const Request &request)
{
    const int slot = keeper.model().slotOf(request.id);
    if (slot == 0)
        return refused(keeper.editor().unknownIdMessage(request.id));
    return answerOf(keeper.editor().remove(slot));
}

void CommandHandler::send(const Request &request, const Reply &reply)
{
    if (const QString unknown = keeper.editor().unknownIdMessage(request.id); !unknown.isEmpty())
        return reply(refused(unknown));
    // The console may answer after send() has returned, so the callback holds its own copy of
    // reply.
    keeper.consoles().send(request.id, request.line, [reply](const Result<QString> &answer) {
        if (!answer.ok())
            return reply(refused(messageText(answer)));
        reply({Outcome::Done, QString(), {{QStringLiteral("answer"), answer.value()}}});
    });
}

Answer CommandHandler::logPath(const Request &request) const
{
    if (const QString unknown = keeper.editor().unknownIdMessage(request.id); !unknown.isEmpty())
        return refused(unknown);
    return {Outcome::Done, QString(), {{QStringLiteral("path"), keeper.outputLogs().pathFor(request.id)}}};
}

Result<> CommandHandler::serveMetrics()
{
    // Nothing stored means no metrics, which is a success. A stored text is parsed again, so one
    // that is no address fails here before anything is served.
    const QString stored = keeper.options().metrics();
    if (stored.isEmpty())
        return {};
    const Result<MetricsAddress> address = MetricsAddress::parse(stored);
    if (!address.ok())
        return address.failure();
    return metrics.serveAt(address.value());
}

Answer CommandHandler::setMetrics(const QString &value)
{
    std::optional<MetricsAddress> address;
    if (value != QLatin1String("off")) {
        const Result<MetricsAddress> parsed = MetricsAddress::parse(value);
        if (!parsed.ok())
            return {Outcome::UsageError, messageText(parsed), {}};
        address = parsed.value();
    }
    // Serve first, store second: an address that cannot be served is refused before it is stored.
    // If storing fails, the address from before is asked for again, to match what is stored.
    const std::optional<MetricsAddress> before = metrics.address();
    if (const Result<> serving = metrics.serveAt(address); !serving.ok())
        return refused(messageText(serving));
    if (const Result<> saved = keeper.options().setMetrics(address ? address->text() : QString()); !saved.ok()) {
        static_cast<void>(metrics.serveAt(before));
        return refused(messageText(saved));
    }
    if (!address)
        return {};
    return {Outcome::Done, QStringLiteral("Wardix serves its metrics at http://%1/metrics.").arg(address->text()), {}};
}

Answer CommandHandler::setWebhook(const Request &request)
{
    using catalogue::KeeperOptions;
    const supervision::WebhookSetting &webhook = keeper.webhook();
    Result<> saved;
    if (request.value == QLatin1String("off")) {
        saved = webhook.remove();
    } else if (const std::optional<KeeperOptions::WebhookKind> kind = KeeperOptions::webhookKindNamed(request.value)) {
        // Refused as a wrong value, before anything is stored; an empty line removes it.
        if (const Result<QUrl> url = KeeperOptions::checkWebhookUrl(request.secret);
            !url.ok() && !request.secret.trimmed().isEmpty())
            return {Outcome::UsageError, messageText(url), {}};
        saved = webhook.set(*kind, request.secret);
    } else {
        return {Outcome::UsageError,
                QStringLiteral("The webhook's kind is \"discord\" or \"json\", or \"off\" to remove it."), {}};
    }
    if (!saved.ok())
        return refused(messageText(saved));
    return {Outcome::Done, webhook.changeSentence(), {}};
}

Answer CommandHandler::setOption(const Request &request)
{
    using catalogue::KeeperOptions;
    // metrics and webhook take values of their own, so they are handled before the options that
    // are on or off.
    if (request.setting == QLatin1String(KeeperOptions::MetricsName))
        return setMetrics(request.value);
    if (request.setting == QLatin1String(KeeperOptions::WebhookName))
        return setWebhook(request);
    const std::optional<KeeperOptions::Option> option = KeeperOptions::named(request.setting);
    if (!option)
        return {Outcome::UsageError,
                QStringLiteral("There is no option \"%1\"; there are %2, %3 and %4.")
                    .arg(request.setting, KeeperOptions::names().join(QStringLiteral(", ")),
                         QLatin1String(KeeperOptions::MetricsName), QLatin1String(KeeperOptions::WebhookName)),
                {}};
    if (request.value != QLatin1String("on") && request.value != QLatin1String("off"))
        return {Outcome::UsageError, QStringLiteral("An option is \"on\" or \"off\", not \"%1\".").arg(request.value), {}};
    if (const Result<> saved = keeper.options().set(*option, request.value == QLatin1String("on")); !saved.ok())
        return refused(messageText(saved));
    return {};
}

Answer CommandHandler::set(const Request &request)
{
    if (request.global)
        return setOption(request);
    const catalogue::ServerSettings &settings = keeper.settings();
    // setRestartOptions() takes both values at once, so the stored ones are read first and the
    // request replaces one of them. For "server-system 9x" the type becomes "1" and the delay goes
    // back as it was.
    QString delay = settings.delay(request.id);
    QString serverType = settings.serverType(request.id);
    if (request.setting == QLatin1String("delay")) {
        // Checked before the editor sees it, as in other branches below, so a bad value is a
        // UsageError while a change the editor turns down is Refused.
        if (!supervision::isDelayText(request.value))
            return {Outcome::UsageError,
                    supervision::delayRefusal(request.value),
                    {}};
        delay = request.value;
    } else if (request.setting == QLatin1String("schedule")) {
        const Result<QList<QTime>> times = supervision::parseSchedule(request.value);
        if (!times.ok())
            return {Outcome::UsageError, messageText(times), {}};
        return answerOf(keeper.editor().setSchedule(request.id, times.value()));
    } else if (request.setting == QLatin1String("probe")) {
        // The parsed probe serves as a test; setProbe() gets the text as it came, unlike
        // setSchedule() above, which gets the parsed times.
        if (const auto probe = supervision::parseProbe(request.value); !probe.ok())
            return {Outcome::UsageError, messageText(probe), {}};
        return answerOf(keeper.editor().setProbe(request.id, request.value));
    } else if (const supervision::ProbeNumber *number = supervision::probeNumberNamed(request.setting)) {
        if (const Result<int> value = supervision::probeNumberValue(*number, request.value); !value.ok())
            return {Outcome::UsageError, messageText(value), {}};
        return answerOf(keeper.editor().setProbeNumber(request.id, request.setting, request.value));
    } else if (request.setting == QLatin1String("rcon-password")) {
        return answerOf(keeper.editor().setRconPassword(request.id, request.value));
    } else if (const catalogue::ServerOption *option = catalogue::serverOptionNamed(request.setting)) {
        if (const Result<QString> storable = option->storable(request.value); !storable.ok())
            return {Outcome::UsageError, messageText(storable), {}};
        return answerOf(keeper.editor().setServerOption(request.id, *option, request.value));
    } else if (request.setting == QLatin1String("server-system")) {
        if (request.value != QLatin1String("nt") && request.value != QLatin1String("9x"))
            return {Outcome::UsageError,
                    QStringLiteral("The server system is \"nt\" or \"9x\", not \"%1\".").arg(request.value), {}};
        serverType = request.value == QLatin1String("nt") ? QStringLiteral("0") : QStringLiteral("1");
    } else {
        return {Outcome::UsageError, QStringLiteral("There is no setting \"%1\".").arg(request.setting), {}};
    }
    // Reached for delay and server-system alone; the other branches have returned.
    return answerOf(keeper.editor().setRestartOptions(request.id, delay, serverType));
}

}  // namespace wardix::control
