#include "window/row_icons.h"

#include <QHash>

namespace wardix::window {

QStringList RowIcons::keys()
{
    return {QStringLiteral("running"), QStringLiteral("stopped"), QStringLiteral("unknown"),
            QStringLiteral("green"),   QStringLiteral("red"),     QStringLiteral("yellow")};
}

QIcon RowIcons::icon(const QString &key)
{
    // Decoded once: every launch, exit and restart sets a row's icon.
    static QHash<QString, QIcon> loaded;
    auto it = loaded.find(key);
    if (it == loaded.end())
        it = loaded.insert(key, QIcon(QStringLiteral(":/icons/%1.png").arg(key)));
    return *it;
}

}  // namespace wardix::window
