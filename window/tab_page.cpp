/*
 * Keeps each placed control at a fixed spot measured from the tab control's corner, recomputing
 * its geometry whenever the page is resized or shown.
 */
#include "window/tab_page.h"

namespace wardix::window {

TabPage::TabPage(QWidget *tabControl, const QString &name) : tabControl(tabControl)
{
    setObjectName(name);
}

void TabPage::place(QWidget *widget, const QRect &rect)
{
    widget->setParent(this);
    placed.append({widget, rect});
    relayout();
}

void TabPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void TabPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    relayout();
}

void TabPage::relayout()
{
    // With the page at (2, 24) inside the tab control, a rect at (10, 30) lands at (8, 6).
    const QPoint origin = tabControl && tabControl->isAncestorOf(this) ? mapTo(tabControl, QPoint(0, 0)) : QPoint(0, 0);
    for (const auto &[widget, rect] : placed) {
        if (widget)
            widget->setGeometry(rect.translated(-origin));
    }
}

}  // namespace wardix::window
