#include "window/row_icons.h"

namespace wardix::window {

QStringList RowIcons::keys()
{
    return {QStringLiteral("running"), QStringLiteral("stopped"), QStringLiteral("unknown"),
            QStringLiteral("green"),   QStringLiteral("red"),     QStringLiteral("yellow")};
}

QString RowIcons::key(supervision::RowIcon icon)
{
    return icon == supervision::RowIcon::Running ? QStringLiteral("running") : QStringLiteral("stopped");
}

QIcon RowIcons::icon(const QString &key)
{
    return QIcon(QStringLiteral(":/icons/%1.png").arg(key));
}

}  // namespace wardix::window
