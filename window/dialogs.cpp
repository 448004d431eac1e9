#include "window/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace wardix::window {

void QtDialogs::information(const QString &text)
{
    QMessageBox::information(parent, QStringLiteral("Wardix"), text);
}

void QtDialogs::critical(const QString &title, const QString &text)
{
    QMessageBox::critical(parent, title, text);
}

QString QtDialogs::openFileName(const QString &title, const QString &directory, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, title, directory, filter);
}

}  // namespace wardix::window
