#pragma once

#include "window/tab_page.h"

class QCheckBox;

namespace wardix::catalogue {
class KeeperOptions;
}

namespace wardix::window {

class Dialogs;

// The "Options" tab: what holds for Wardix as a whole. Each box stores its
// option when it is clicked.
class OptionsPage : public TabPage {
public:
    OptionsPage(QWidget *tabControl, const catalogue::KeeperOptions &options, Dialogs &dialogs);

    QCheckBox *startWantedBox;  // "Start wanted servers when Wardix starts"
};

}  // namespace wardix::window
