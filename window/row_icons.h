#pragma once

#include "supervision/server_rows.h"

#include <QIcon>
#include <QString>
#include <QStringList>

namespace wardix::window {

// The list's small images, each named by a key.
class RowIcons {
public:
    static QStringList keys();
    static QString key(supervision::RowIcon icon);
    static QIcon icon(const QString &key);
};

}  // namespace wardix::window
