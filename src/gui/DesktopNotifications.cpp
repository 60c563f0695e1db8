/*
 * Shows desktop notifications over the D-Bus session bus and turns clicks on them into
 * viewRequested(). The constructor subscribes to the service's ActionInvoked signal, show() sends
 * a notification without waiting, and the id that comes back in m_id is what actionInvoked()
 * compares incoming clicks with. Built without D-Bus, isAvailable() returns false and show() does
 * nothing.
 */
#include "gui/DesktopNotifications.h"

#ifdef PELLARO_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QVariantMap>
#endif

namespace pellaro {

namespace {
#ifdef PELLARO_HAVE_DBUS
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
#endif
} // namespace

DesktopNotifications::DesktopNotifications(QObject *parent) : QObject(parent)
{
#ifdef PELLARO_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
#endif
}

bool DesktopNotifications::isAvailable()
{
#ifdef PELLARO_HAVE_DBUS
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Asked of the bus itself, which always answers at once; a service that
    // is only started on demand counts too.
    if (bus.interface()->isServiceRegistered(Service).value())
        return true;
    // Not running yet: the service still counts if the bus can start it on demand. A failed call
    // counts as unavailable.
    const QDBusReply<QStringList> startable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return startable.isValid() && startable.value().contains(Service);
#else
    return false;
#endif
}

void DesktopNotifications::show(const QString &title, const QString &text)
{
#ifdef PELLARO_HAVE_DBUS
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // "default" is a click on the notification itself; "view" the button.
    const QStringList actions = {QStringLiteral("default"), viewText(), QStringLiteral("view"), viewText()};
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("pellaro"));
    // The urgency hint must travel as a D-Bus byte, hence uchar; 1 is normal.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    // Passing the last id makes the service replace that notification instead of stacking another;
    // 0 asks for a new one. The final -1 leaves the display time to the service.
    call << QStringLiteral("Pellaro") << m_id << QStringLiteral("pellaro") << title << text << actions << hints
         << int(-1);
    // Sent asynchronously so a slow service cannot freeze the windows. As a child of this object,
    // the watcher goes with it if no reply has come.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        // An error reply leaves the earlier id in place.
        if (reply.isValid())
            m_id = reply.value();
        w->deleteLater();
    });
#else
    Q_UNUSED(title);
    Q_UNUSED(text);
#endif
}

// The id 0 is excluded because the service never assigns it, so no click matches before a
// notification has been acknowledged.
void DesktopNotifications::actionInvoked(uint id, const QString &action)
{
    // Every program's notifications come by: only this one's last counts.
    if (id != 0 && id == m_id && (action == QLatin1String("view") || action == QLatin1String("default")))
        emit viewRequested();
}

} // namespace pellaro
