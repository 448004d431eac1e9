#include "window/server_editor.h"

#include "catalogue/id_bytes.h"
#include "catalogue/id_list_file.h"
#include "catalogue/id_rules.h"
#include "catalogue/server_settings.h"
#include "supervision/server_model.h"
#include "supervision/supervisor.h"
#include "window/dialogs.h"
#include "window/information_page.h"
#include "window/monitor_page.h"
#include "window/server_list.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace wardix::window {

namespace {

// Why the server could not start from this program path, as a sentence;
// empty when nothing is wrong with it.
QString programProblem(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("No program is given, so this server cannot start until one is.");
    const QFileInfo program(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (!program.exists())
        return QStringLiteral("The program %1 does not exist, so this server cannot start until it does.").arg(shown);
    if (program.isDir())
        return QStringLiteral("%1 is a folder, not a program, so this server cannot start.").arg(shown);
    if (!program.isExecutable())
        return QStringLiteral("The program %1 cannot be run (it is not executable), so this server cannot start.")
            .arg(shown);
    return {};
}

}  // namespace

QString ServerEditor::browseFilter()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Program Files (*.exe);;All Files (*.*)");
#else
    return QStringLiteral("All Files (*)");
#endif
}

void ServerEditor::reportFailure(const QString &message)
{
    dialogs.critical(QStringLiteral("Wardix"), message);
}

void ServerEditor::add()
{
    if (servers.isFull()) {
        reportFailure(QStringLiteral("All %1 server places are taken. Delete a server before you add another.")
                          .arg(catalogue::MaxServers));
        return;
    }
    const QString id = editor.idBox->text();
    if (const Result<> allowed = catalogue::checkNewId(id, registeredIds()); !allowed.ok()) {
        reportFailure(messageText(allowed));
        return;
    }
    const Result<> appended = idList.append(id);
    if (!appended.ok()) {
        reportFailure(messageText(appended));
        return;
    }
    const Result<> saved =
        settings.saveProgramAndCommandLine(id, editor.programBox->text(), editor.commandLineBox->text());
    supervisor.addServer(id);
    if (!saved.ok()) {
        reportFailure(QStringLiteral("The server was added, but its settings could not be saved: %1").arg(messageText(saved)));
        return;
    }
    QString message = QStringLiteral("New entry added!");
    if (const QString problem = programProblem(editor.programBox->text()); !problem.isEmpty())
        message += u'\n' + problem;
    dialogs.information(message);
}

void ServerEditor::update()
{
    const QString id = editor.idBox->text();
    if (!catalogue::isRegistered(id, registeredIds())) {
        reportFailure(QStringLiteral("No server has the ID \"%1\", so nothing was saved. Add it as a new server first.")
                          .arg(catalogue::idForDisplay(id)));
        return;
    }
    // The list shows nothing of the settings, so it stays as it is.
    const Result<> saved = settings.saveProgramAndCommandLine(id, editor.programBox->text(), editor.commandLineBox->text());
    if (!saved.ok()) {
        reportFailure(messageText(saved));
        return;
    }
    dialogs.information(QStringLiteral("Entry updated!"));
}

void ServerEditor::clear()
{
    editor.programBox->clear();
    editor.commandLineBox->clear();
    editor.setIdText(QString());
    editor.updateButton->setEnabled(false);
}

void ServerEditor::browse()
{
    // Qt's dialog gives '/' on Windows too; the box shows the system's own form.
    dialogs.openFileDialog(QLatin1String(BrowseTitle), catalogue::ServerSettings::defaultProgram(), browseFilter(),
                           [this](const QString &chosen) { editor.programBox->setText(QDir::toNativeSeparators(chosen)); });
}

void ServerEditor::load(int row)
{
    const QString id = servers.server(row).id;
    editor.updateButton->setEnabled(true);
    editor.programBox->setText(settings.program(id));
    editor.commandLineBox->setText(settings.commandLine(id));
    monitor.delayBox->setText(settings.delay(id));
    monitor.selectServerSystem(settings.serverType(id).trimmed().toInt());
    editor.setIdText(id);
}

QStringList ServerEditor::registeredIds() const
{
    QStringList ids = servers.ids();
    // Lines there is no room for name servers too.
    QStringList lines;
    if (idList.readLines(lines).ok())
        ids += lines;
    return ids;
}

void ServerEditor::deleteSelected()
{
    const int row = monitor.serverList->selectedRow();
    if (row == 0)
        return;
    const QString id = servers.server(row).id;
    const QStringList listed = servers.ids();

    const Result<> rewritten = idList.rewriteWithout(listed, id);
    if (!rewritten.ok()) {
        reportFailure(messageText(rewritten));
        return;
    }
    const Result<> removed = settings.deleteProgramAndCommandLine(id);

    // The list follows the file; lines there was no room for move up into it.
    const Result<QStringList> reloaded = idList.loadIds();
    QStringList remaining = listed;
    remaining.removeAll(id);
    supervisor.replaceIds(reloaded.ok() ? reloaded.value() : remaining);

    if (!reloaded.ok())
        reportFailure(messageText(reloaded));
    else if (!removed.ok())
        reportFailure(messageText(removed));
}

}  // namespace wardix::window
