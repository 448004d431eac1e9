#pragma once

#include "window/tab_page.h"

class QLabel;
class QPlainTextEdit;

namespace wardix::window {

// The "About" tab: a banner and a fixed help text.
class AboutPage : public TabPage {
public:
    explicit AboutPage(QWidget *tabControl);

    QLabel *Label1;  // the banner
    QPlainTextEdit *Text1;

    static QString aboutText();
};

}  // namespace wardix::window
