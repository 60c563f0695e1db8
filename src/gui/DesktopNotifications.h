#pragma once

#include <QObject>
#include <QString>

namespace pellaro {

// The desktop's own notifications (org.freedesktop.Notifications over the
// session's D-Bus): shown where the desktop puts them, with a 查看 button.
// Where Qt has no D-Bus (the Windows build) it is never available, and the
// tray's own balloon is used.
class DesktopNotifications : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotifications(QObject *parent = nullptr);

    // Whether the session has a notification service now (one may start
    // after the program, or go away).
    static bool isAvailable();
    // Shows a notification in place of this program's last one; never waits
    // for the service to answer.
    void show(const QString &title, const QString &text);
    static QString viewText() { return QStringLiteral("查看"); }

signals:
    // 查看 was pressed, or the notification itself clicked.
    void viewRequested();

private slots:
    void actionInvoked(uint id, const QString &action);

private:
    uint m_id = 0; // the service's id of the last notification shown
};

} // namespace pellaro
