// The desktop's notifications over D-Bus: a stand-in for the notification
// service on the test's own session bus (dbus-run-session) takes what the
// tray sends, and presses 查看 as the user would.
#include "gui/DesktopNotifications.h"
#include "gui/TrayReminder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

using namespace pellaro;

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");

// What a notification service does that the program relies on.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown
    {
        uint id;
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<Shown> shown;

public slots:
    uint Notify(const QString &, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        const uint id = replaces != 0 ? replaces : ++m_last;
        shown.append({id, replaces, summary, body, actions});
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    void CloseNotification(uint) {}

signals:
    void ActionInvoked(uint id, const QString &action);

private:
    uint m_last = 100;
};

} // namespace

class NotificationsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (run under dbus-run-session)");
    }

    // Without a service the tray's own balloon is used; with one, the
    // notification goes there with 查看, and 查看 or a click asks for 检查结果.
    void sentToTheServiceWithAViewButton()
    {
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(Service).value());
        QVERIFY(!DesktopNotifications::isAvailable());

        FakeNotificationService service;
        QDBusConnection serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake"));
        QVERIFY(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(serverBus.registerService(Service));
        QTRY_VERIFY(DesktopNotifications::isAvailable());

        SystemTray tray;
        QSignalSpy clicked(&tray, &TrayHost::messageClicked);
        tray.showMessage(QStringLiteral("Pellaro：到期提醒"), QStringLiteral("今日到期 9 单，已逾期 16 单。"));
        QTRY_COMPARE(service.shown.size(), 1);
        QCOMPARE(service.shown[0].summary, QStringLiteral("Pellaro：到期提醒"));
        QCOMPARE(service.shown[0].body, QStringLiteral("今日到期 9 单，已逾期 16 单。"));
        QVERIFY(service.shown[0].actions.contains(QStringLiteral("查看")));

        // Another program's notification is not ours.
        emit service.ActionInvoked(7, QStringLiteral("view"));
        emit service.ActionInvoked(service.shown[0].id, QStringLiteral("view"));
        QTRY_COMPARE(clicked.count(), 1);

        // The next one takes the place of the last, and a click on it counts too.
        tray.showMessage(QStringLiteral("Pellaro：到期提醒"), QStringLiteral("今日：有1单需要确认。"));
        QTRY_COMPARE(service.shown.size(), 2);
        QCOMPARE(service.shown[1].replaces, service.shown[0].id);
        emit service.ActionInvoked(service.shown[1].id, QStringLiteral("default"));
        QTRY_COMPARE(clicked.count(), 2);

        serverBus.unregisterService(Service);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
    }
};

QTEST_MAIN(NotificationsTest)
#include "notifications_test.moc"
