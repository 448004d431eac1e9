#include "window/server_options_dialog.h"

#include "catalogue/id_bytes.h"
#include "catalogue/server_settings.h"
#include "supervision/daily_restarts.h"
#include "supervision/keeper.h"
#include "window/dialogs.h"
#include "window/tab_page.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace wardix::window {

ServerOptionsDialog::ServerOptionsDialog(QWidget *parent, supervision::Keeper &keeper, Dialogs &dialogs,
                                         const QString &id)
    : QDialog(parent), keeper(keeper), dialogs(dialogs), id(id)
{
    setObjectName(QStringLiteral("ServerOptions"));
    setWindowTitle(QStringLiteral("Server Options: %1").arg(catalogue::idForDisplay(id)));
    const catalogue::ServerSettings &settings = keeper.settings();

    delayBox = named(new QLineEdit(settings.delay(id)), "OptDelayVal");
    windowsNtOption = named(new QRadioButton(QStringLiteral("Windows &NT")), "OptServerSys0");
    windows9xOption = named(new QRadioButton(QStringLiteral("Windows &95/98")), "OptServerSys1");
    (settings.isWindows9x(id) ? windows9xOption : windowsNtOption)->setChecked(true);
    scheduleBox = named(new QLineEdit(settings.schedule(id)), "OptScheduleVal");
    scheduleBox->setPlaceholderText(QStringLiteral("none, or HH:MM,HH:MM"));

    auto *system = new QGroupBox(QStringLiteral("Server System"));
    auto *systemLayout = new QVBoxLayout(system);
    systemLayout->addWidget(windowsNtOption);
    systemLayout->addWidget(windows9xOption);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Restart &delay (secs.):"), delayBox);
    form->addRow(system);
    form->addRow(QStringLiteral("Daily &restarts at:"), scheduleBox);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &ServerOptionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ServerOptionsDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void ServerOptionsDialog::accept()
{
    const QString delay = delayBox->text().trimmed();
    if (!supervision::isDelayText(delay)) {
        dialogs.critical(QStringLiteral("Wardix"), supervision::delayRefusal(delay));
        return;
    }
    const Result<QList<QTime>> times = supervision::parseSchedule(scheduleBox->text());
    if (!times.ok()) {
        dialogs.critical(QStringLiteral("Wardix"), messageText(times));
        return;
    }
    supervision::CatalogueEditor &editor = keeper.editor();
    supervision::EditOutcome outcome =
        editor.setRestartOptions(id, delay, windows9xOption->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    if (outcome.done)
        outcome = editor.setSchedule(id, times.value());
    if (!outcome.done) {
        dialogs.critical(QStringLiteral("Wardix"), outcome.message);
        return;
    }
    Q_EMIT saved(id);
    QDialog::accept();
}

}  // namespace wardix::window
