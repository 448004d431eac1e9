#include "window/desktop_notices.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include <QVariantMap>

namespace wardix::window {

namespace {

constexpr auto Service = "org.freedesktop.Notifications";

// The notification service of the session bus (org.freedesktop.Notifications).
class FreedesktopNotices final : public DesktopNotices {
public:
    FreedesktopNotices() : bus(QDBusConnection::sessionBus()), found(serviceFound(bus)) {}

    bool available() const override { return found; }

    void show(const QString &summary, const QString &body) override
    {
        if (!found)
            return;
        QDBusMessage notify = QDBusMessage::createMethodCall(QLatin1String(Service),
                                                             QStringLiteral("/org/freedesktop/Notifications"),
                                                             QLatin1String(Service), QStringLiteral("Notify"));
        const QString desktopEntry = QGuiApplication::desktopFileName();
        // The body may be read as markup: IDs and comments are the operator's text, never markup.
        notify << QCoreApplication::applicationName() << quint32(0) << desktopEntry << summary
               << body.toHtmlEscaped() << QStringList()
               << QVariantMap{{QStringLiteral("desktop-entry"), desktopEntry}} << qint32(-1);
        // Not waited for: a slow service never holds up the window.
        bus.asyncCall(notify);
    }

private:
    // Running, or started by the bus on the first notification.
    static bool serviceFound(const QDBusConnection &bus)
    {
        if (!bus.isConnected())
            return false;
        QDBusConnectionInterface *daemon = bus.interface();
        if (daemon->isServiceRegistered(QLatin1String(Service)))
            return true;
        const QDBusReply<QStringList> activatable = daemon->call(QStringLiteral("ListActivatableNames"));
        return activatable.isValid() && activatable.value().contains(QLatin1String(Service));
    }

    QDBusConnection bus;
    bool found;
};

}  // namespace

std::unique_ptr<DesktopNotices> createDesktopNotices(QSystemTrayIcon *)
{
    return std::make_unique<FreedesktopNotices>();
}

}  // namespace wardix::window
