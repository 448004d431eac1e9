/*
 * Joins the parts that keep the servers into one object and runs their start-up. The constructor
 * hands them references to each other and makes the connections between them: option changes go
 * from the catalogue to the supervisor and the schedules, and process ends go from the watch to
 * the supervisor. load() then reads the ID list, passes it to the supervisor, loads the planned
 * stops and works out which wanted servers are down, starting them if the option says so. Failures
 * come back as a Notice.
 */
#include "supervision/keeper.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace wardix::supervision {

// The members are built in the order the header declares them, which matters because many take
// references to earlier ones, as servers does to serverEvents. They are destroyed in reverse, so
// healthWatch is gone before the supervisor it calls.
Keeper::Keeper(const KeeperServices &services, const MonitorOptions &options)
    : folder(services.dataFolder), ids(folder), keeperOptions(folder), serverEvents(services.clock),
      servers(serverEvents), logs(folder), consolePipes(folder), rconPasswords(folder),
      serverConsoles(servers, serverSettings, consolePipes, rconPasswords), runRecords(folder), wanted(folder),
      launcher(serverSettings, services.processes, logs, consolePipes),
      restartLog(folder, LogSymbols::fromLocale(QLocale::system())),
      restartScheduler(options, launcher, restartLog, services.automation, services.clock),
      stopRequests(servers, serverSettings, services.processes, serverConsoles, services.timing.msPerStopGraceSecond),
      keeper(servers, options, keeperOptions, launcher, restartScheduler, runRecords, wanted, logs, services.processes,
             stopRequests, services.clock, services.timing),
      endWatch(servers, services.processes),
      healthWatch(servers, keeper, serverSettings, services.clock),
      dailyRestarts(servers, keeper, serverSettings, restartLog, serverConsoles, services.clock),
      plannedStops(servers, keeper, serverSettings, serverConsoles, services.clock, folder),
      catalogue(servers, ids, serverSettings, rconPasswords, keeper, healthWatch, dailyRestarts),
      webhookSetting(keeperOptions, folder), webhookAlerts(webhookSetting, keeper, services.clock)
{
    QObject::connect(&catalogue, &CatalogueEditor::serverOptionChanged, &keeper, &Supervisor::serverOptionChanged);
    // A warning's new minutes or text counts from now on.
    QObject::connect(&catalogue, &CatalogueEditor::serverOptionChanged, &catalogue,
                     [this](const QString &, const QString &name) {
                         if (name == QLatin1String("warn")) {
                             dailyRestarts.check();
                             plannedStops.check();
                         }
                     });
    // The two work as a loop: each change of the servers renews the watches, and a watched end has
    // the supervisor look at once.
    QObject::connect(&keeper, &Supervisor::serversChanged, &endWatch, &EndWatch::follow);
    QObject::connect(&endWatch, &EndWatch::ended, &keeper, &Supervisor::checkEnds);
}

Keeper::Notice Keeper::load()
{
    const Result<QStringList> listed = ids.loadIds();
    // A first run has no list yet; a list that is there but cannot be read is
    // said, and the record of running servers is kept until it can be.
    const bool unreadable = !listed.ok() && QFileInfo::exists(ids.path());
    keeper.load(listed.ok() ? listed.value() : QStringList(), !unreadable);
    plannedStops.load(!unreadable);
    if (unreadable)
        return {QStringLiteral("The server list %1 cannot be read, so Wardix shows no servers. The servers that run "
                           "keep running and are found again once the list can be read.")
                .arg(QDir::toNativeSeparators(ids.path())),
            messageText(listed)};
    // Gathered before startWanted() can change any state, so the webhook hears which servers were
    // found down even if they start at once.
    QStringList down;
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        const ServerState &server = servers.server(slot);
        if (server.wanted && (server.state == RunState::NotWatched || server.state == RunState::Stopped))
            down << server.id;
    }
    if (!keeperOptions.isOn(catalogue::KeeperOptions::StartWanted)) {
        webhookAlerts.keeperStarted(down, QStringLiteral("They stay down: the option start-wanted is off."));
        return {};
    }
    const QStringList failures = keeper.startWanted();
    webhookAlerts.keeperStarted(down, failures.isEmpty() ? QStringLiteral("Wardix started them.") : failures.join(u'\n'));
    if (!failures.isEmpty())
        return {failures.join(u'\n'), QString()};
    return {};
}

}  // namespace wardix::supervision
