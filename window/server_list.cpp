/*
 * Shows the server model as a flat table, with a state icon and a crash-loop colour for each row,
 * and opens the server menu by mouse or keyboard. Callers count rows from 1, with 0 for none, and
 * the methods here turn that into Qt's indexes, which count from 0. The list holds no server data
 * itself: the row and cell readers all go through cellData() to the model, which setServers() must
 * have set before a row can be selected.
 */
#include "window/server_list.h"

#include "window/row_icons.h"
#include "window/twips.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace wardix::window {

namespace {

using supervision::ServerModel;

// One width per model column, in column order. setServers() reads this by column number, so a new
// column needs an entry here.
constexpr int ColumnWidthsTwips[] = {945, 1080, 795, 945, 1440};

// Draws the row icon the model names by its key, and a row in a crash loop
// on a colour that reads at a glance.
class RowIconDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base class goes first because it fills the option from the model's standard roles
        // and would overwrite the colour and icon set below.
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(ServerModel::CrashLoopRole).toBool())
            option->backgroundBrush = QColor(255, 205, 205);
        const QString key = index.data(ServerModel::IconKeyRole).toString();
        if (key.isEmpty())
            return;
        option->icon = RowIcons::icon(key);
        // Without this flag the style leaves out the icon, as the base class sets it only when the
        // model itself supplies a decoration.
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = QSize(16, 16);
    }
};

}  // namespace

ServerList::ServerList(QMenu *popupMenu, QWidget *parent) : QTreeView(parent), popupMenu(popupMenu)
{
    setObjectName(QStringLiteral("Mons"));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setSortingEnabled(false);
    setUniformRowHeights(true);
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new RowIconDelegate(this));
    // Lets eventFilter() see the menu's mouse events before the menu acts on them.
    popupMenu->installEventFilter(this);
    header()->setSectionsClickable(false);
    header()->setStretchLastSection(false);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) { Q_EMIT rowClicked(index.row() + 1); });
}

void ServerList::setServers(ServerModel *servers)
{
    setModel(servers);
    for (int i = 0; i < ServerModel::ColumnCount; ++i)
        setColumnWidth(i, px(ColumnWidthsTwips[i]));
}

// popup() rather than exec(): the menu's commands then run from the main
// event loop, never inside a handler of the list.
void ServerList::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() == QContextMenuEvent::Mouse)
        popupMenu->popup(event->globalPos());
    else
        showMenuAtSelectedRow();
}

void ServerList::keyPressEvent(QKeyEvent *event)
{
    // The modifiers must be exactly Shift: Ctrl+Shift+F10 goes on to the tree view like any other
    // key.
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier))
        showMenuAtSelectedRow();
    else
        QTreeView::keyPressEvent(event);
}

void ServerList::showMenuAtSelectedRow()
{
    // On X11 the Menu key comes as a key press and as a context-menu event.
    if (popupMenu->isVisible())
        return;
    // visualRect() is in viewport coordinates, hence the mapping through viewport(). With row 2
    // selected the rectangle is that of index 1; with none selected the menu opens at the
    // viewport's top left corner.
    const int selected = selectedRow();
    const QRect rect = selected ? visualRect(model()->index(selected - 1, IdColumn)) : QRect();
    // Just below the row, so the menu does not hide the row it acts on.
    popupMenu->popup(viewport()->mapToGlobal(selected ? rect.bottomLeft() + QPoint(0, 1) : QPoint(0, 0)));
}

bool ServerList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == popupMenu) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            // A right press outside the menu still closes it.
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // Returning true swallows the event, so a right click on an item does nothing. The
            // position is relative to the menu, as is its rect(), so the two can be compared
            // directly.
            return mouse->button() == Qt::RightButton && popupMenu->rect().contains(mouse->position().toPoint());
        }
        default:
            break;
        }
    }
    return QTreeView::eventFilter(watched, event);
}

int ServerList::selectedRow() const
{
    // A view without a model has no selection model yet, which counts as nothing selected.
    if (!selectionModel())
        return 0;
    const QModelIndexList selected = selectionModel()->selectedRows();
    return selected.isEmpty() ? 0 : selected.first().row() + 1;
}

void ServerList::selectRow(int row)
{
    // Naming one cell is enough, since the selection behaviour extends it to the whole row. Unlike
    // rowCount(), this needs a model to be set.
    setCurrentIndex(model()->index(row - 1, IdColumn));
}

int ServerList::rowCount() const
{
    return model() ? model()->rowCount() : 0;
}

QVariant ServerList::cellData(int row, Column column, int role) const
{
    // With 3 rows, 0 and 4 both give an empty value, which the readers below turn into an empty
    // string. Without a model rowCount() is 0, so every row is refused before model() is used.
    if (row < 1 || row > rowCount())
        return {};
    return model()->index(row - 1, column).data(role);
}

QString ServerList::rowId(int row) const
{
    return cellData(row, IdColumn, ServerModel::IdRole).toString();
}

QString ServerList::rowKey(int row) const
{
    return cellData(row, IdColumn, ServerModel::RowKeyRole).toString();
}

QString ServerList::rowIconKey(int row) const
{
    return cellData(row, IdColumn, ServerModel::IconKeyRole).toString();
}

QString ServerList::cellText(int row, Column column) const
{
    return cellData(row, column, Qt::DisplayRole).toString();
}

QString ServerList::cellToolTip(int row, Column column) const
{
    return cellData(row, column, Qt::ToolTipRole).toString();
}

}  // namespace wardix::window
