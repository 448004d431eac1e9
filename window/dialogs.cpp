#include "window/dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace wardix::window {

void QtDialogs::information(const QString &text)
{
    QMessageBox::information(parent, QStringLiteral("Wardix"), text);
}

void QtDialogs::critical(const QString &title, const QString &text, const QString &details)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.setDetailedText(details);
    box.exec();
}

void QtDialogs::openFileDialog(const QString &title, const QString &directory, const QString &filter,
                               const std::function<void(const QString &)> &chosen)
{
    // Not QFileDialog::getOpenFileName: on Windows its native dialog runs a
    // modal loop that dispatches no timers, so polls and restarts would wait
    // for the operator. Opened without exec(), the native dialog runs on a
    // thread of its own.
    auto *dialog = new QFileDialog(parent, title, directory, filter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, chosen);
    dialog->open();
}

bool QtDialogs::openFile(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace wardix::window
