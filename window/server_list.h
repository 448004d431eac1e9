#pragma once

#include "supervision/server_model.h"

#include <QTreeView>

class QMenu;

namespace wardix::window {

// The server list "Mons": a view of the server model, one row per server in
// list order.
class ServerList : public QTreeView {
    Q_OBJECT
public:
    using Column = supervision::ServerModel::Column;
    static constexpr Column IdColumn = supervision::ServerModel::IdColumn;
    static constexpr Column ProcessColumn = supervision::ServerModel::ProcessColumn;
    static constexpr Column RestartsColumn = supervision::ServerModel::RestartsColumn;
    static constexpr Column UpTimeColumn = supervision::ServerModel::UpTimeColumn;
    static constexpr Column CommentsColumn = supervision::ServerModel::CommentsColumn;

    explicit ServerList(QMenu *popupMenu, QWidget *parent = nullptr);

    void setServers(supervision::ServerModel *servers);

    // 1-based position of the selected row; 0 when none is selected.
    int selectedRow() const;
    void selectRow(int row);
    int rowCount() const;
    // What row (1-based) shows, as drawn.
    QString rowId(int row) const;
    QString rowKey(int row) const;
    QString rowIconKey(int row) const;
    QString cellText(int row, Column column) const;
    QString cellToolTip(int row, Column column) const;

Q_SIGNALS:
    // A row was clicked (1-based).
    void rowClicked(int row);

protected:
    // The server pop-up menu opens where the platform opens context menus (on
    // X11 the right-button press, on Windows its release) at the pointer, and
    // by the Menu key or Shift+F10 at the selected row.
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // The menu's items answer the left button and the keyboard only, so a
    // right-click that lands on an open menu never runs a command.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showMenuAtSelectedRow();
    QVariant cellData(int row, Column column, int role) const;

    QMenu *popupMenu;
};

}  // namespace wardix::window
