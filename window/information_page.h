#pragma once

#include "window/tab_page.h"

class QLineEdit;
class QPushButton;

namespace wardix::window {

// The "Information" tab: the editor for one server.
class InformationPage : public TabPage {
public:
    explicit InformationPage(QWidget *tabControl);

    QLineEdit *LaunchProg;   // the Program box
    QPushButton *LBrowse;
    QLineEdit *CmdLineVars;  // the Command Line box
    QLineEdit *IDVal;        // the ID box
    QPushButton *ClearBTN;
    QPushButton *AddBTN;
    QPushButton *LaunchBTN;  // "Update"

    static constexpr int MaxIdLength = 12;
};

}  // namespace wardix::window
