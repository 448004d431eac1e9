/*
 * Carries the texts of the editor boxes to the keeper's catalogue editor and shows the outcome
 * that comes back. Adding and updating send the texts as typed, with no check here, while deleting
 * goes by the row selected in the list. Loading a row fills the boxes from the stored settings and
 * enables the Update button, and clearing them disables it again.
 */
#include "window/server_editor.h"

#include "catalogue/server_settings.h"
#include "supervision/keeper.h"
#include "window/dialogs.h"
#include "window/information_page.h"
#include "window/monitor_page.h"
#include "window/server_list.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

namespace wardix::window {

QString ServerEditor::browseFilter()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Program Files (*.exe);;All Files (*.*)");
#else
    return QStringLiteral("All Files (*)");
#endif
}

// A failure always brings up a message box. A success does so only when it has something to say,
// and is otherwise silent.
void ServerEditor::show(const supervision::EditOutcome &outcome)
{
    if (!outcome.done)
        dialogs.critical(QStringLiteral("Wardix"), outcome.message);
    else if (!outcome.message.isEmpty())
        dialogs.information(outcome.message);
}

void ServerEditor::add()
{
    show(keeper.editor().add(editor.idBox->text(), editor.programBox->text(), editor.commandLineBox->text()));
}

void ServerEditor::update()
{
    show(keeper.editor().update(editor.idBox->text(), editor.programBox->text(), editor.commandLineBox->text()));
}

void ServerEditor::clear()
{
    editor.programBox->clear();
    editor.commandLineBox->clear();
    editor.setIdText(QString());
    editor.updateButton->setEnabled(false);
}

// The chosen path goes into the program box only; the catalogue does not change before add() or
// update().
void ServerEditor::browse()
{
    // Qt's dialog gives '/' on Windows too; the box shows the system's own form.
    dialogs.openFileDialog(QLatin1String(BrowseTitle), catalogue::ServerSettings::defaultProgram(), browseFilter(),
                           [this](const QString &chosen) { editor.programBox->setText(QDir::toNativeSeparators(chosen)); });
}

void ServerEditor::load(int row)
{
    // row must be a real row, not the 0 that stands for no selection.
    const QString id = keeper.model().server(row).id;
    const catalogue::ServerSettings &settings = keeper.settings();
    editor.updateButton->setEnabled(true);
    editor.programBox->setText(settings.program(id));
    editor.commandLineBox->setText(settings.commandLine(id));
    editor.setIdText(id);
}

void ServerEditor::deleteSelected()
{
    if (const int row = monitor.serverList->selectedRow(); row != 0)
        show(keeper.editor().remove(row));
}

}  // namespace wardix::window
