/*
 * Keeps the delay box and the two server system buttons in step with the stored restart options of
 * the row selected in the list. Signals from the selection, the model and the editor lead to
 * showSelected(), which records the server in id and refills the widgets. Signals from the widgets
 * lead to storeDelay() and storeServerSystem(), which write for that recorded id through store().
 * Stored values are not copied here but read from the keeper's settings when needed.
 */
#include "window/selected_server_options.h"

#include "catalogue/id_bytes.h"
#include "catalogue/server_settings.h"
#include "supervision/keeper.h"
#include "supervision/liveness_monitor.h"
#include "window/dialogs.h"
#include "window/monitor_page.h"
#include "window/server_list.h"

#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QRadioButton>

namespace wardix::window {

SelectedServerOptions::SelectedServerOptions(supervision::Keeper &keeper, MonitorPage &monitor, Dialogs &dialogs)
    : keeper(keeper), monitor(monitor), dialogs(dialogs)
{
    ServerList *list = monitor.serverList;
    // The list must have its model by now: a view has no selection model before that, and a later
    // setModel() would replace the one connected here.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SelectedServerOptions::followSelection);
    // A row click shows the stored options again, as a row click always has.
    connect(list, &ServerList::rowClicked, this, &SelectedServerOptions::showSelected);
    const supervision::ServerModel *servers = &keeper.model();
    // A model reset clears the selection without a selectionChanged signal, so the model's own
    // signals are followed as well.
    connect(servers, &QAbstractItemModel::modelReset, this, &SelectedServerOptions::followSelection);
    connect(servers, &QAbstractItemModel::rowsRemoved, this, &SelectedServerOptions::followSelection);
    connect(servers, &QAbstractItemModel::rowsInserted, this, &SelectedServerOptions::followSelection);
    // A change to another server's options is passed over, so it does not wipe what is being typed
    // for this one.
    connect(&keeper.editor(), &supervision::CatalogueEditor::restartOptionsChanged, this, [this](const QString &changed) {
        if (changed == id)
            showSelected();
    });
    connect(monitor.delayBox, &QLineEdit::textChanged, this, &SelectedServerOptions::showWhetherDelayIsValid);
    connect(monitor.delayBox, &QLineEdit::editingFinished, this, &SelectedServerOptions::storeDelay);
    // clicked, unlike toggled, is not emitted by setChecked(), so checking a button from code
    // stores nothing.
    connect(monitor.windowsNtOption, &QRadioButton::clicked, this, &SelectedServerOptions::storeServerSystem);
    connect(monitor.windows9xOption, &QRadioButton::clicked, this, &SelectedServerOptions::storeServerSystem);
    showSelected();
}

QString SelectedServerOptions::selectedId() const
{
    // Rows count from 1, so 0 can mean no selection and never reaches server().
    const int row = monitor.serverList->selectedRow();
    return row != 0 ? keeper.model().server(row).id : QString();
}

void SelectedServerOptions::showSelected()
{
    // Set before the box is filled: setText() emits textChanged at once, and
    // showWhetherDelayIsValid() judges the text for the server in id.
    id = selectedId();
    const bool shown = !id.isEmpty();
    const catalogue::ServerSettings &settings = keeper.settings();
    monitor.delayBox->setText(shown ? settings.delay(id) : catalogue::ServerSettings::defaultDelay());
    monitor.selectServerSystem(shown && settings.isWindows9x(id) ? 1 : 0);
    monitor.delayBox->setEnabled(shown);
    monitor.serverSystemFrame->setEnabled(shown);
    monitor.serverSystemFrame->setToolTip(
        shown ? QStringLiteral("The server system of \"%1\", the selected server.").arg(catalogue::idForDisplay(id))
              : QStringLiteral("Select a server to see and change its server system."));
    // Called even though textChanged leads there too: two servers with the same Delay give no
    // textChanged, and the tool tip would still name the former one.
    showWhetherDelayIsValid();
}

void SelectedServerOptions::followSelection()
{
    // Compares ids, not rows: a server inserted above the selected one moves its row from 2 to 3,
    // but the id is the same and half-typed text stays.
    if (selectedId() != id)
        showSelected();
}

void SelectedServerOptions::showWhetherDelayIsValid()
{
    if (id.isEmpty()) {
        monitor.markDelay(true, QStringLiteral("Select a server to see and change its Delay."));
        return;
    }
    const QString shownId = catalogue::idForDisplay(id);
    // Trimmed as in storeDelay(), so that the mark and the storing judge the same text.
    if (supervision::isDelayText(monitor.delayBox->text().trimmed())) {
        monitor.markDelay(true, QStringLiteral("The Delay of \"%1\", the selected server: how many seconds its "
                                               "restart waits. Stored when you press Enter or leave the box.")
                                    .arg(shownId));
        return;
    }
    // What was typed is not stored, so the restart waits what is.
    using supervision::LivenessMonitor;
    monitor.markDelay(false, QStringLiteral("Not a whole number of seconds from 1 to %1: a restart of \"%2\" waits %3 s.")
                                 .arg(LivenessMonitor::MaxDelaySeconds)
                                 .arg(shownId)
                                 .arg(LivenessMonitor::delaySeconds(keeper.settings().delay(id))));
}

void SelectedServerOptions::storeDelay()
{
    // editingFinished can come for Enter and again when the box loses focus. The second time the
    // text equals the stored Delay, so nothing is stored twice.
    const QString delay = monitor.delayBox->text().trimmed();
    if (id.isEmpty() || !supervision::isDelayText(delay) || delay == keeper.settings().delay(id))
        return;
    // The editor takes both options in one call, so the one not being changed is passed on as
    // stored.
    store(delay, keeper.settings().serverType(id));
}

void SelectedServerOptions::storeServerSystem()
{
    // Both buttons lead here, and the new choice is read from one of them. A click on the button
    // already checked matches what is stored and ends at the next test.
    const bool windows9x = monitor.windows9xOption->isChecked();
    if (id.isEmpty() || windows9x == keeper.settings().isWindows9x(id))
        return;
    store(keeper.settings().delay(id), windows9x ? QStringLiteral("1") : QStringLiteral("0"));
}

void SelectedServerOptions::store(const QString &delay, const QString &serverType)
{
    // Stored, the options come back through the editor's notice of the change.
    if (const supervision::EditOutcome outcome = keeper.editor().setRestartOptions(id, delay, serverType); !outcome.done) {
        // What is stored shows before the box takes the focus, so that leaving the box stores nothing again.
        showSelected();
        dialogs.critical(QStringLiteral("Wardix"), outcome.message);
    }
}

}  // namespace wardix::window
