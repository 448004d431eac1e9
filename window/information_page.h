#pragma once

#include "window/tab_page.h"

class QLineEdit;
class QPushButton;

namespace wardix::window {

// The "Information" tab: the editor for one server.
class InformationPage : public TabPage {
public:
    explicit InformationPage(QWidget *tabControl);

    QLineEdit *programBox;   // the Program box
    QPushButton *browseButton;
    QLineEdit *commandLineBox;  // the Command Line box
    QLineEdit *idBox;        // the ID box
    QPushButton *clearButton;
    QPushButton *addButton;
    QPushButton *updateButton;  // "Update"

    // Puts an ID into the ID box. Typing stays within 12 characters, or within
    // this ID's length when it is longer: an ID from the list stays whole.
    void setIdText(const QString &id);

private:
    void keepIdWithinLimit();

    qsizetype idLimit = 0;
};

}  // namespace wardix::window
