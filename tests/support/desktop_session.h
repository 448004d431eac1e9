#pragma once

// A desktop's tray and notification service for the tests: trayer docks tray
// icons on the X display, dunst takes notifications on the session bus
// (the test runs under dbus-run-session) and writes down each it is given.

#include "support/event_wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace wardix::test {

class DesktopSession {
    // A connection to the test's X display for the length of one question.
    struct XConnection {
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        ~XConnection() { xcb_disconnect(c); }
        bool ok() const { return xcb_connection_has_error(c) == 0; }
        xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }
        xcb_atom_t atom(const char *name) const
        {
            xcb_intern_atom_reply_t *reply =
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
            const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(reply);
            return atom;
        }
    };

public:
    // One line per notification: its summary, a tab, its body with line ends as "|".
    QStringList notices() const
    {
        QFile file(dir.filePath(QStringLiteral("notices.txt")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    bool startNotificationService()
    {
        const QString script = dir.filePath(QStringLiteral("record.sh"));
        const QString record = QStringLiteral("#!/bin/sh\nprintf '%s\\t%s\\n' \"$DUNST_SUMMARY\" "
                                              "\"$(printf '%s' \"$DUNST_BODY\" | tr '\\n' '|')\" >> '%1'\n")
                                   .arg(dir.filePath(QStringLiteral("notices.txt")));
        const QString config = QStringLiteral("[global]\n    notification_limit = 0\n    icon_position = off\n"
                                              "[record]\n    summary = \"*\"\n    script = %1\n")
                                   .arg(script);
        if (!write(script, record, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            || !write(dir.filePath(QStringLiteral("dunstrc")), config, QFile::ReadOwner | QFile::WriteOwner))
            return false;
        start(QStringLiteral("dunst"), {QStringLiteral("-config"), dir.filePath(QStringLiteral("dunstrc"))});
        return waitProcessingEvents([] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                QStringLiteral("org.freedesktop.Notifications"));
        });
    }

    // Waits until the notification service has taken every notification sent
    // before, and has had the time to write them down.
    void settleNotices() const
    {
        const QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation"));
        QDBusConnection::sessionBus().call(ask);
        waitProcessingEvents([] { return false; }, std::chrono::milliseconds(500));
    }

    bool startTray()
    {
        start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                         QStringLiteral("right"), QStringLiteral("--widthtype"),
                                         QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24")});
        return waitProcessingEvents([] { return trayOwner() != XCB_NONE; });
    }

    // The window that holds the tray's icons, or none.
    static xcb_window_t trayOwner()
    {
        XConnection x;
        if (!x.ok())
            return XCB_NONE;
        xcb_get_selection_owner_reply_t *reply =
            xcb_get_selection_owner_reply(x.c, xcb_get_selection_owner(x.c, x.atom("_NET_SYSTEM_TRAY_S0")), nullptr);
        const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
        free(reply);
        return owner;
    }

    // The windows of process pid inside another window than the root: without
    // a window manager, only an icon the tray has taken in is.
    static std::vector<xcb_window_t> embeddedWindowsOf(qint64 pid)
    {
        std::vector<xcb_window_t> found;
        XConnection x;
        if (!x.ok())
            return found;
        const xcb_atom_t wmPid = x.atom("_NET_WM_PID");
        std::function<void(xcb_window_t, int)> walk = [&](xcb_window_t window, int depth) {
            xcb_query_tree_reply_t *tree = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, window), nullptr);
            if (!tree)
                return;
            const xcb_window_t *children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                xcb_get_property_reply_t *property = xcb_get_property_reply(
                    x.c, xcb_get_property(x.c, 0, children[i], wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
                if (depth > 0 && property && xcb_get_property_value_length(property) == 4
                    && *static_cast<const uint32_t *>(xcb_get_property_value(property)) == pid)
                    found.push_back(children[i]);
                free(property);
                walk(children[i], depth + 1);
            }
            free(tree);
        };
        walk(x.root(), 0);
        return found;
    }

    // How many pixels of window are plainly red, as the X server shows them.
    static int redPixelsOf(xcb_window_t window)
    {
        XConnection x;
        if (!x.ok())
            return 0;
        xcb_get_geometry_reply_t *size = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, window), nullptr);
        if (!size)
            return 0;
        xcb_get_image_reply_t *image = xcb_get_image_reply(
            x.c, xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, size->width, size->height, ~0u), nullptr);
        free(size);
        int red = 0;
        // 24-bit colour in 32-bit pixels, blue first.
        if (image && image->depth >= 24) {
            const uint8_t *pixel = xcb_get_image_data(image);
            for (int i = 0; i + 3 < xcb_get_image_data_length(image); i += 4) {
                if (pixel[i + 2] > 128 && pixel[i + 1] < pixel[i + 2] / 2 && pixel[i] < pixel[i + 2] / 2)
                    ++red;
            }
        }
        free(image);
        return red;
    }

    ~DesktopSession()
    {
        for (const auto &process : processes) {
            process->terminate();
            process->waitForFinished(3000);
        }
    }

private:
    static bool write(const QString &path, const QString &text, QFile::Permissions permissions)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.setPermissions(permissions);
    }

    void start(const QString &program, const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(program, arguments);
        processes.push_back(std::move(process));
    }

    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> processes;
};

}  // namespace wardix::test
