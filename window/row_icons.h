#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

namespace wardix::window {

// The list's small images, each named by a key.
class RowIcons {
public:
    static QStringList keys();
    static QIcon icon(const QString &key);
};

}  // namespace wardix::window
