#pragma once

#include "manual_clock.h"
#include "scripted_dialogs.h"

#include "platform/process_services.h"
#include "platform/window_automation.h"
#include "window/monitor_page.h"
#include "window/prog_mon.h"
#include "window/server_list.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

namespace wardix::test {

// Where the controls of a real wardix window stand, found by their object
// names: the same window, built in this process from the same code on the
// same display and never shown on screen, answers. Points are in the
// window's own coordinates.
class WindowTwin {
public:
    // idList: what the real window loads, so its rows stand where the twin's do.
    explicit WindowTwin(const QByteArray &idList)
    {
        QFile ids(programDir.filePath("IDVAL.DAT"));
        if (ids.open(QIODevice::WriteOnly))
            ids.write(idList);
        ids.close();
        window = std::make_unique<window::ProgMon>(
            window::ProgMonServices{programDir.path(), *processes, *automation, clock, &dialogs, {}});
        window->loadServers();
        window->setWindowTitle(QStringLiteral("layout twin"));
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->show();
    }

    // The control's page must be the open tab in the real window too.
    QPoint centreOf(const char *objectName) const
    {
        const QWidget *control = window->findChild<QWidget *>(QLatin1String(objectName));
        if (!control)
            return {-1, -1};
        // A page places its controls when it is shown.
        for (QWidget *page = control->parentWidget(); page; page = page->parentWidget()) {
            if (tabs()->indexOf(page) >= 0)
                tabs()->setCurrentWidget(page);
        }
        return centreIn(control, control->rect());
    }

    QPoint centreOfTab(const QString &caption) const
    {
        const QTabBar *bar = tabs()->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->tabText(i) == caption)
                return centreIn(bar, bar->tabRect(i));
        }
        return {-1, -1};
    }

    // Row 1 is the first; the rectangle spans the whole row.
    QRect rowRect(int row) const
    {
        const window::ServerList *list = window->monitorPage()->serverList;
        const QAbstractItemModel *model = list->model();
        const QRect rect = list->visualRect(model->index(row - 1, 0))
                               .united(list->visualRect(model->index(row - 1, model->columnCount() - 1)));
        return rect.translated(list->viewport()->mapTo(window.get(), QPoint(0, 0)));
    }

    // Relative to the menu's top-left corner.
    QRect menuItemRect(const char *actionName) const
    {
        QMenu *menu = window->serverMenu();
        menu->ensurePolished();
        return menu->actionGeometry(menu->findChild<QAction *>(QLatin1String(actionName)));
    }

private:
    QTabWidget *tabs() const { return window->findChild<QTabWidget *>(QStringLiteral("MolTab")); }

    QPoint centreIn(const QWidget *widget, const QRect &rect) const
    {
        return widget->mapTo(window.get(), rect.center());
    }

    QTemporaryDir programDir;
    std::unique_ptr<platform::ProcessServices> processes = platform::createProcessServices();
    std::unique_ptr<platform::WindowAutomation> automation = platform::createWindowAutomation();
    ManualClock clock;
    ScriptedDialogs dialogs;
    std::unique_ptr<window::ProgMon> window;
};

}  // namespace wardix::test
