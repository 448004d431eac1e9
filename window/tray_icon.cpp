/*
 * Turns the state of the servers into one tray colour and one tooltip. A model signal leads to
 * showSummary(), which has summarize() recount every server and then sets picture and text
 * together, so no count is carried over between updates. Menu actions are only created here, while
 * a click on the icon is passed on as a signal.
 */
#include "window/tray_icon.h"

#include "catalogue/id_bytes.h"
#include "supervision/server_model.h"
#include "window/row_icons.h"

#include <QAction>
#include <QMenu>

namespace wardix::window {

namespace {

using supervision::RunState;
using supervision::ServerModel;
using supervision::ServerState;

// "a, b, c and 2 more": a tooltip stays short.
QString someOf(const QStringList &ids)
{
    constexpr int Shown = 3;
    if (ids.size() <= Shown)
        return ids.join(QStringLiteral(", "));
    return ids.first(Shown).join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(ids.size() - Shown);
}

}  // namespace

TrayIcon::Summary TrayIcon::summarize(const ServerModel &servers)
{
    QStringList looping;
    QStringList down;
    QStringList preparing;
    int running = 0;
    const ServerState *largest = nullptr;
    // Slots count from 1. The chain below puts a server in at most one list, the first that fits:
    // a wanted server waiting for its restart is down unless it is in a crash loop. A looping
    // server that is up at the moment still adds to the running count.
    for (int slot = 1; slot <= servers.serverCount(); ++slot) {
        const ServerState &server = servers.server(slot);
        if (server.state == RunState::Running)
            ++running;
        // Only running servers with a usage reading compete; on a tie the earlier slot stays.
        if (server.state == RunState::Running && server.use &&
            (!largest || server.use->memoryBytes > largest->use->memoryBytes))
            largest = &server;
        // A stopped server is out of its loop, however it ended before.
        if (server.inCrashLoop() && (server.state == RunState::Running || server.state == RunState::RestartPending))
            looping << server.id;
        else if (server.state == RunState::Preparing && !server.isStopping())
            preparing << server.id;
        else if (server.wanted && server.state != RunState::Running)
            down << server.id;
    }
    QString runningText = QStringLiteral("%1 running").arg(running);
    if (!preparing.isEmpty())
        runningText += QStringLiteral("; preparing: %1").arg(someOf(preparing));
    if (largest)
        runningText += QStringLiteral("; most memory: %1 (%2)")
                           .arg(catalogue::idForDisplay(largest->id), supervision::memoryText(largest->use->memoryBytes));
    // The worst condition decides, and the first match returns. With "a" looping while it waits to
    // restart, "b" down and "c" running, the text begins "Wardix: in a crash loop: a; 1 running"
    // and "b" goes unmentioned.
    if (!looping.isEmpty())
        return {Level::CrashLoop, QStringLiteral("Wardix: in a crash loop: %1; %2").arg(someOf(looping), runningText)};
    if (!down.isEmpty())
        return {Level::SomeDown, QStringLiteral("Wardix: down: %1; %2").arg(someOf(down), runningText)};
    if (!preparing.isEmpty())
        return {Level::SomeDown, QStringLiteral("Wardix: %1").arg(runningText)};
    // Reached only with all three lists empty, so zero here means that no server is wanted.
    if (running == 0)
        return {Level::NothingRuns, QStringLiteral("Wardix: no server running")};
    // "All" leaves out stopped servers that nobody wants running.
    return {Level::AllRunning, QStringLiteral("Wardix: all %1").arg(runningText)};
}

TrayIcon::TrayIcon(const ServerModel &servers, const QIcon &programIcon, QObject *parent)
    : QObject(parent), servers(servers), programIcon(programIcon), menu(std::make_unique<QMenu>())
{
    menu->setObjectName(QStringLiteral("TrayMenu"));
    auto add = [this](const char *name, const QString &caption) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    showAction = add("TR_Show", QStringLiteral("&Show Wardix"));
    menu->addSeparator();
    startAllAction = add("TR_StartAll", QStringLiteral("Start &All"));
    stopAllAction = add("TR_StopAll", QStringLiteral("St&op All"));
    menu->addSeparator();
    quitAction = add("TR_Quit", QStringLiteral("&Quit"));
    // The tray icon does not take ownership of the menu.
    tray.setContextMenu(menu.get());

    connect(&tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT clicked();
    });
    connect(&servers, &QAbstractItemModel::dataChanged, this, &TrayIcon::showSummary);
    connect(&servers, &QAbstractItemModel::rowsInserted, this, &TrayIcon::showSummary);
    connect(&servers, &QAbstractItemModel::rowsRemoved, this, &TrayIcon::showSummary);
    connect(&servers, &QAbstractItemModel::modelReset, this, &TrayIcon::showSummary);
    connect(&servers, &supervision::ServerModel::useShown, this, &TrayIcon::showSummary);
    // The signals report only later changes, so the first picture must be set before the icon is
    // shown.
    showSummary();
    tray.show();
}

// Defined here because unique_ptr needs the complete QMenu to delete it, and the header only
// declares that class.
TrayIcon::~TrayIcon() = default;

void TrayIcon::showSummary()
{
    const Summary now = summary();
    // There is no default: a new Level without a case would leave the previous picture standing.
    switch (now.level) {
    case Level::NothingRuns:
        tray.setIcon(programIcon);
        break;
    case Level::AllRunning:
        tray.setIcon(RowIcons::icon(QStringLiteral("green")));
        break;
    case Level::SomeDown:
        tray.setIcon(RowIcons::icon(QStringLiteral("yellow")));
        break;
    case Level::CrashLoop:
        tray.setIcon(RowIcons::icon(QStringLiteral("red")));
        break;
    }
    tray.setToolTip(now.toolTip);
}

}  // namespace wardix::window
