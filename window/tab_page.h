#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace wardix::window {

// Gives a control the name the rest of the system (and the tests) know it by.
template <typename Widget>
Widget *named(Widget *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A page of the tab control whose controls are placed relative to the tab
// control's top-left corner, wherever the style puts the page itself.
class TabPage : public QWidget {
public:
    TabPage(QWidget *tabControl, const QString &name);

    // Makes widget a child of this page at rect (pixels, tab-control coordinates).
    void place(QWidget *widget, const QRect &rect);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void relayout();

    QPointer<QWidget> tabControl;
    QList<QPair<QPointer<QWidget>, QRect>> placed;
};

}  // namespace wardix::window
