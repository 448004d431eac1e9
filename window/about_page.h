#pragma once

#include "window/tab_page.h"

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
};

}  // namespace wardix::window
