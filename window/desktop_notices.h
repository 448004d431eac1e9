#pragma once

#include <QString>

#include <memory>

class QSystemTrayIcon;

namespace wardix::window {

// The desktop's own notifications: its notification service on Linux, the
// tray's balloons on Windows.
class DesktopNotices {
public:
    virtual ~DesktopNotices() = default;
    // Whether this desktop shows them at all.
    virtual bool available() const = 0;
    // Shown without waiting for the desktop; nothing when not available.
    virtual void show(const QString &summary, const QString &body) = 0;
};

// tray: the window's tray icon, or null on a desktop without a tray.
std::unique_ptr<DesktopNotices> createDesktopNotices(QSystemTrayIcon *tray);

}  // namespace wardix::window
