#include "window/options_page.h"

#include "catalogue/keeper_options.h"
#include "window/dialogs.h"
#include "window/twips.h"

#include <QCheckBox>

namespace wardix::window {

OptionsPage::OptionsPage(QWidget *tabControl, const catalogue::KeeperOptions &options, Dialogs &dialogs)
    : TabPage(tabControl, QStringLiteral("OptionsPage"))
{
    using catalogue::KeeperOptions;
    startWantedBox = named(new QCheckBox(QStringLiteral("&Start wanted servers when Wardix starts")), "StartWantedBox");
    startWantedBox->setToolTip(QStringLiteral("A server is wanted from when you start it until you stop it. With "
                                              "this, Wardix starts the wanted servers that do not run, after a "
                                              "reboot too."));
    startWantedBox->setChecked(options.isOn(KeeperOptions::StartWanted));
    place(startWantedBox, twipsRect(360, 720, 5055, 285));
    connect(startWantedBox, &QCheckBox::toggled, this, [&options, &dialogs, this](bool on) {
        if (const Result<> saved = options.set(KeeperOptions::StartWanted, on); !saved.ok()) {
            dialogs.critical(QStringLiteral("Wardix"), messageText(saved));
            const QSignalBlocker quiet(startWantedBox);
            startWantedBox->setChecked(!on);
        }
    });
}

}  // namespace wardix::window
