#include "window/options_page.h"

#include "window/dialogs.h"
#include "window/twips.h"

#include <QCheckBox>
#include <QLabel>

namespace wardix::window {

OptionsPage::OptionsPage(QWidget *tabControl, const catalogue::KeeperOptions &options, Dialogs &dialogs)
    : TabPage(tabControl, QStringLiteral("OptionsPage")), options(options), dialogs(dialogs)
{
    using catalogue::KeeperOptions;
    startWantedBox = addBox(KeeperOptions::StartWanted, "StartWantedBox",
                            QStringLiteral("&Start wanted servers when Wardix starts"),
                            QStringLiteral("A server is wanted from when you start it until you stop it. With this, "
                                           "Wardix starts the wanted servers that do not run, after a reboot too."),
                            720);
    backOffBox = addBox(KeeperOptions::BackOff, "BackOffBox", QStringLiteral("&Back off when a server keeps failing"),
                        QStringLiteral("A server that ended 5 times in a row within a minute of its start is in a "
                                       "crash loop. With this, each of its restarts waits twice as long as the one "
                                       "before, up to 15 minutes, until it stays up for 10 minutes."),
                        1080);
    loginStartBox = addBox(KeeperOptions::LoginStart, "LoginStartBox", QStringLiteral("Start Wardix when I &log in"),
                           QStringLiteral("The desktop starts this Wardix, with its window, each time you log in."),
                           1440);
    trayBox = addBox(KeeperOptions::Tray, "TrayBox", QStringLiteral("Keep Wardix in the &tray when its window is closed"),
                     QStringLiteral("Closing the window leaves Wardix keeping the servers, with its icon in the tray; "
                                    "\"Quit\" in the icon's menu ends it."),
                     1800);
    metricsLabel = named(new QLabel, "MetricsLabel");
    metricsLabel->setToolTip(QStringLiteral("Prometheus reads them there. Set in a terminal: "
                                            "wardix set --global metrics 127.0.0.1:9464, or off."));
    metricsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    place(metricsLabel, twipsRect(360, 2160, 5055, 285));
    const auto showMetrics = [this](const QString &address) {
        metricsLabel->setText(address.isEmpty() ? QStringLiteral("Metrics: off")
                                                : QStringLiteral("Metrics: http://%1/metrics").arg(address));
    };
    showMetrics(options.metrics());
    connect(&options, &KeeperOptions::metricsChanged, metricsLabel, showMetrics);
}

QCheckBox *OptionsPage::addBox(catalogue::KeeperOptions::Option option, const char *name, const QString &caption,
                               const QString &tip, int topTwips)
{
    using catalogue::KeeperOptions;
    auto *box = named(new QCheckBox(caption), name);
    box->setToolTip(tip);
    box->setChecked(options.isOn(option));
    place(box, twipsRect(360, topTwips, 5055, 285));
    connect(box, &QCheckBox::toggled, this, [this, box, option](bool on) {
        if (const Result<> saved = options.set(option, on); !saved.ok()) {
            dialogs.critical(QStringLiteral("Wardix"), messageText(saved));
            const QSignalBlocker quiet(box);
            box->setChecked(!on);
        }
    });
    // Set elsewhere too: by a command given in a terminal.
    connect(&options, &KeeperOptions::changed, box, [box, option](KeeperOptions::Option changed, bool on) {
        if (changed != option)
            return;
        const QSignalBlocker quiet(box);
        box->setChecked(on);
    });
    return box;
}

}  // namespace wardix::window
