#include "supervision/keeper.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace wardix::supervision {

Keeper::Keeper(const KeeperServices &services, const MonitorOptions &options)
    : folder(services.dataFolder), ids(folder), keeperOptions(folder), logs(folder), runRecords(folder), wanted(folder),
      launcher(serverSettings, services.processes, logs),
      restartLog(folder, LogSymbols::fromLocale(QLocale::system())),
      restartScheduler(options, launcher, restartLog, services.automation, services.clock),
      keeper(servers, options, keeperOptions, launcher, restartScheduler, runRecords, wanted, logs, services.processes,
             services.clock, services.timing),
      healthWatch(servers, keeper, serverSettings, services.clock),
      dailyRestarts(servers, keeper, serverSettings, restartLog, services.clock),
      catalogue(servers, ids, serverSettings, keeper, healthWatch, dailyRestarts)
{
    QObject::connect(&catalogue, &CatalogueEditor::serverOptionChanged, &keeper, &Supervisor::serverOptionChanged);
}

Keeper::Notice Keeper::load()
{
    const Result<QStringList> listed = ids.loadIds();
    // A first run has no list yet; a list that is there but cannot be read is
    // said, and the record of running servers is kept until it can be.
    const bool unreadable = !listed.ok() && QFileInfo::exists(ids.path());
    keeper.load(listed.ok() ? listed.value() : QStringList(), !unreadable);
    if (unreadable)
        return {QStringLiteral("The server list %1 cannot be read, so Wardix shows no servers. The servers that run "
                           "keep running and are found again once the list can be read.")
                .arg(QDir::toNativeSeparators(ids.path())),
            messageText(listed)};
    if (keeperOptions.isOn(catalogue::KeeperOptions::StartWanted)) {
        if (const QStringList failures = keeper.startWanted(); !failures.isEmpty())
            return {failures.join(u'\n'), QString()};
    }
    return {};
}

}  // namespace wardix::supervision
