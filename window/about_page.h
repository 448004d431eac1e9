#pragma once

#include "window/tab_page.h"

#include <QStringList>

#include <chrono>

class QLabel;
class QPlainTextEdit;

namespace wardix::window {

// The "About" tab: a banner and the help text, which names the data folder in use.
class AboutPage : public TabPage {
public:
    AboutPage(QWidget *tabControl, const QString &dataFolder);

    QLabel *Label1;  // the banner
    QPlainTextEdit *aboutBox;

    static QString aboutText(const QString &dataFolder);
    // Says, at the end of the text, what this desktop lacks of the tray and its notifications.
    void noteDesktop(bool hasTray, bool hasNotices);
    // Says, at the end of the text, that an alert for the webhook was dropped, and why; the last few are kept.
    void noteDroppedAlert(const QString &sentence, std::chrono::system_clock::time_point when);

    static constexpr int DropsShown = 5;

private:
    void showText();

    QString usage;
    QString desktopLacks;
    QStringList drops;
};

}  // namespace wardix::window
