#pragma once

#include <QDate>
#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QTime>

#include <memory>

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace pellaro {

class DesktopNotifications;

// What the reminder needs of the desktop's tray: an icon with a tip and a
// menu, and notifications. The program uses the system's tray; tests put a
// fake in its place.
class TrayHost : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // Whether the desktop has a tray at all (it may come later, after login).
    virtual bool isAvailable() const = 0;
    virtual void show(const QIcon &icon, const QString &toolTip, QMenu *menu) = 0;
    virtual void hide() = 0;
    virtual void showMessage(const QString &title, const QString &text) = 0;

signals:
    // The icon was clicked (not its menu).
    void activated();
    // The last notification was clicked, or its 查看 pressed.
    void messageClicked();
};

// The desktop's own tray, through QSystemTrayIcon.
class SystemTray : public TrayHost
{
    Q_OBJECT

public:
    explicit SystemTray(QObject *parent = nullptr);
    ~SystemTray() override;
    bool isAvailable() const override;
    void show(const QIcon &icon, const QString &toolTip, QMenu *menu) override;
    void hide() override;
    void showMessage(const QString &title, const QString &text) override;

private:
    void showBalloonWhenPlaced();

    QSystemTrayIcon *m_icon = nullptr;
    DesktopNotifications *m_desktop = nullptr;
    // The tray's own balloon points at the icon: it waits until the panel
    // has given the icon its place (at the start it has none yet, and the
    // balloon would stand in the screen's corner).
    QTimer *m_balloonWait = nullptr;
    QString m_balloonTitle;
    QString m_balloonText;
    int m_balloonTries = 0;
};

// The tray icon with today's count, its menu, and the notifications when
// records fall due: at the start, when the day turns, and at a time of day
// the user picks. Without a tray it does nothing, and the program works as
// it does without one.
class TrayReminder : public QObject
{
    Q_OBJECT

public:
    // Takes the host.
    explicit TrayReminder(std::unique_ptr<TrayHost> host, QObject *parent = nullptr);
    ~TrayReminder() override;

    TrayHost &host() { return *m_host; }
    bool isAvailable() const { return m_host->isAvailable(); }
    QMenu *menu() const { return m_menu; }
    qsizetype dueCount() const { return m_dueCount; }

    // Shows the icon when a tray exists; call again to notice a tray that came later.
    void showIcon();
    // Due today in all (`count`), of them overdue (`overdue`): the status line's two numbers.
    void setDueCount(qsizetype count, qsizetype overdue = 0);
    // The count cannot be known (team mode, before the records arrived):
    // the tooltip and any notification say `why` instead of a number.
    void setUnknown(const QString &why);
    // The daily notification's time; `now` decides whether today's is still ahead.
    void setDailyReminder(bool enabled, QTime at, const QDateTime &now);
    // Records fell due (the start's check, the turned day's): tells the user
    // when there are any.
    void notifyDue(qsizetype count, qsizetype overdue = 0);
    // Called every little while: gives today's timed notification once its time has come.
    void tick(const QDateTime &now);

    // The data folder the tooltip names, for a copy that does not use the
    // default one (empty: none named); copies on two folders then differ.
    void setFolder(const QString &shownFolder);

    // Worded as the main window's status line says it, after the name of
    // the data folder when one is given.
    static QString toolTipText(qsizetype count, qsizetype overdue = 0, const QString &folder = QString());
    static QString notificationText(qsizetype count, qsizetype overdue = 0);
    // The program's icon with the count on it (none when nothing is due).
    static QIcon countIcon(qsizetype count);

signals:
    void showMainRequested();
    void showResultsRequested();
    void settingsRequested();
    void quitRequested();

private:
    std::unique_ptr<TrayHost> m_host;
    QMenu *m_menu = nullptr;
    qsizetype m_dueCount = 0;
    QString m_unknown; // why the count is not known; empty when it is
    QString m_folder;  // named in the tooltip; empty for the default folder
    qsizetype m_overdueCount = 0;
    bool m_shown = false;
    bool m_daily = true;
    QTime m_at = QTime(9, 0);
    QDate m_lastTimed; // the day whose timed notification was given (or passed before the start)
};

} // namespace pellaro
