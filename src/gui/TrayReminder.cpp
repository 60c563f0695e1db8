/*
 * Shows the number of due records as a badge on the tray icon and tells the user about them in
 * notifications. TrayReminder holds the state and pushes it through a TrayHost, whose click
 * signals it passes on. Until showIcon() has found a tray, new state is just stored. The timed
 * notification in tick() reports the numbers last given to setDueCount(), so those have to be
 * current by then. SystemTray sends a message to the desktop's notifications when they are
 * available, otherwise to the icon's balloon.
 */
#include "gui/TrayReminder.h"

#include "core/OrderBook.h"
#include "gui/BookTexts.h"
#include "gui/DesktopNotifications.h"
#include "gui/WidgetHelpers.h"

#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>

namespace pellaro {

SystemTray::SystemTray(QObject *parent)
    : TrayHost(parent), m_icon(new QSystemTrayIcon(this)), m_desktop(new DesktopNotifications(this)),
      m_balloonWait(new QTimer(this))
{
    connect(m_desktop, &DesktopNotifications::viewRequested, this, &TrayHost::messageClicked);
    // The first look for the icon's place comes at once from showMessage(); the 41st, 40 times 250
    // ms = 10 s later, gives up.
    m_balloonWait->setInterval(250);
    connect(m_balloonWait, &QTimer::timeout, this, &SystemTray::showBalloonWhenPlaced);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit activated();
    });
    connect(m_icon, &QSystemTrayIcon::messageClicked, this, &TrayHost::messageClicked);
}

SystemTray::~SystemTray() = default;

bool SystemTray::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTray::show(const QIcon &icon, const QString &toolTip, QMenu *menu)
{
    m_icon->setIcon(icon);
    m_icon->setToolTip(toolTip);
    if (m_icon->contextMenu() != menu)
        m_icon->setContextMenu(menu);
    m_icon->show();
}

void SystemTray::hide()
{
    m_icon->hide();
}

void SystemTray::showMessage(const QString &title, const QString &text)
{
    // The desktop's notifications go where the desktop puts them, and
    // carry a 查看 button.
    if (DesktopNotifications::isAvailable()) {
        m_desktop->show(title, text);
        return;
    }
    // One balloon can wait at a time: a newer message takes the waiting one's place and starts the
    // count of tries afresh.
    m_balloonTitle = title;
    m_balloonText = text;
    m_balloonTries = 0;
    showBalloonWhenPlaced();
}

void SystemTray::showBalloonWhenPlaced()
{
    const QRect at = m_icon->geometry();
    if (at.isEmpty() || at.topLeft() == QPoint(0, 0)) {
        // No place after 10 s: a balloon pointing at nothing helps nobody;
        // the badge on the icon and 检查结果 still tell.
        if (++m_balloonTries > 40)
            m_balloonWait->stop();
        else if (!m_balloonWait->isActive())
            m_balloonWait->start();
        return;
    }
    // The timer repeats, so left running it would show the balloon again every 250 ms.
    m_balloonWait->stop();
    m_icon->showMessage(m_balloonTitle, m_balloonText, m_icon->icon(), 15000);
}

TrayReminder::TrayReminder(std::unique_ptr<TrayHost> host, QObject *parent)
    : QObject(parent), m_host(std::move(host)), m_menu(new QMenu(QStringLiteral("Pellaro")))
{
    // The unique_ptr is the sole owner; a QObject parent would delete the host as well.
    m_host->setParent(nullptr);
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    connect(addNamedAction(m_menu, "trayShow", QStringLiteral("显示主窗口")), &QAction::triggered, this,
            &TrayReminder::showMainRequested);
    connect(addNamedAction(m_menu, "trayResults", QStringLiteral("检查结果")), &QAction::triggered, this,
            &TrayReminder::showResultsRequested);
    connect(addNamedAction(m_menu, "traySettings", QStringLiteral("设置…")), &QAction::triggered, this,
            &TrayReminder::settingsRequested);
    m_menu->addSeparator();
    connect(addNamedAction(m_menu, "trayQuit", QStringLiteral("退出")), &QAction::triggered, this,
            &TrayReminder::quitRequested);
    connect(m_host.get(), &TrayHost::activated, this, &TrayReminder::showMainRequested);
    connect(m_host.get(), &TrayHost::messageClicked, this, &TrayReminder::showResultsRequested);
}

// The icon goes first, because the host was given a bare pointer to the menu and is itself
// destroyed only after this body. The menu has no parent widget, so it is deleted by hand.
TrayReminder::~TrayReminder()
{
    m_host->hide();
    delete m_menu;
}

namespace {

// Windows cuts a tray tooltip at 127 characters: a long path gives up its
// middle, keeping the drive and the folder's own name.
QString trayHeading(const QString &folder)
{
    constexpr qsizetype Longest = 60;
    if (folder.isEmpty())
        return QStringLiteral("Pellaro");
    // A path of 100 characters keeps its first 29 and last 30, which with the ellipsis makes 60;
    // one of exactly 60 stays whole.
    const QString shown =
        folder.size() <= Longest ? folder : folder.first(Longest / 2 - 1) + u'…' + folder.last(Longest / 2);
    return QStringLiteral("Pellaro - ") + shown;
}

} // namespace

QString TrayReminder::toolTipText(qsizetype count, qsizetype overdue, const QString &folder)
{
    return QStringLiteral("%1\n%2").arg(trayHeading(folder), dueStatusText(count, overdue));
}

void TrayReminder::setFolder(const QString &shownFolder)
{
    m_folder = shownFolder;
    if (m_shown)
        showIcon();
}

QString TrayReminder::notificationText(qsizetype count, qsizetype overdue)
{
    return dueStatusText(count, overdue) + QStringLiteral("。");
}

QIcon TrayReminder::countIcon(qsizetype count)
{
    const QIcon base(QStringLiteral(":/icons/pellaro.png"));
    if (count <= 0)
        return base;
    // A red badge in the corner, as mail programs show unread mail.
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pm = base.pixmap(side, side);
        if (pm.isNull()) {
            pm = QPixmap(side, side);
            pm.fill(Qt::transparent);
        }
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
        QFont font = p.font();
        font.setBold(true);
        // At side 16, "5" gets 16 * 6 / 12 = 8 pixels; "99+" would get 6 and is held at 7.
        font.setPixelSize(qMax(7, side * (text.size() > 2 ? 5 : 6) / 12));
        p.setFont(font);
        // At side 32 the badge is 19 high and at least 19 wide, so a short number sits in a
        // circle; longer text widens it to the left, up to the icon's full width.
        const int w = qMin(side, qMax(side * 3 / 5, p.fontMetrics().horizontalAdvance(text) + side / 6));
        const QRect badge(side - w, side - side * 3 / 5, w, side * 3 / 5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 0, 0));
        p.drawRoundedRect(badge, badge.height() / 2.0, badge.height() / 2.0);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, text);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

void TrayReminder::showIcon()
{
    // Without a tray m_shown stays false, which is what makes tick() try again.
    if (!m_host->isAvailable())
        return;
    m_host->show(countIcon(m_dueCount),
                 m_unknown.isEmpty() ? toolTipText(m_dueCount, m_overdueCount, m_folder)
                                     : trayHeading(m_folder) + QStringLiteral("：") + m_unknown,
                 m_menu);
    m_shown = true;
}

void TrayReminder::setDueCount(qsizetype count, qsizetype overdue)
{
    m_dueCount = count;
    m_unknown.clear();
    m_overdueCount = overdue;
    if (m_shown)
        m_host->show(countIcon(m_dueCount), toolTipText(m_dueCount, m_overdueCount, m_folder), m_menu);
}

// `why` must not be empty: an empty m_unknown marks the count as known. The zero count takes the
// badge off the icon.
void TrayReminder::setUnknown(const QString &why)
{
    m_dueCount = 0;
    m_unknown = why;
    if (m_shown)
        m_host->show(countIcon(0), trayHeading(m_folder) + QStringLiteral("：") + why, m_menu);
}

// With `at` 09:00, a call at 10:30 marks today as done; a call at 08:00 marks yesterday, so tick()
// notifies at 09:00 today. Moving the time from 09:00 to 18:00 at 10:30 therefore gives a second
// notification that day.
void TrayReminder::setDailyReminder(bool enabled, QTime at, const QDateTime &now)
{
    m_daily = enabled;
    m_at = at;
    // A time already past today waits for tomorrow.
    m_lastTimed = now.time() >= at ? now.date() : now.date().addDays(-1);
}

// A reason set by setUnknown() wins over the numbers passed in, even over a count of zero.
void TrayReminder::notifyDue(qsizetype count, qsizetype overdue)
{
    if (!m_host->isAvailable())
        return;
    if (!m_unknown.isEmpty()) {
        // Never a quiet "nothing due" when the list could not be read.
        m_host->showMessage(QStringLiteral("Pellaro：无法检查"), m_unknown);
        return;
    }
    if (count <= 0)
        return;
    m_host->showMessage(QStringLiteral("Pellaro：到期提醒"), notificationText(count, overdue));
}

void TrayReminder::tick(const QDateTime &now)
{
    // A tray that came after the start (the panel started later) gets the icon.
    if (!m_shown)
        showIcon();
    if (!m_daily || now.date() == m_lastTimed || now.time() < m_at)
        return;
    // Set even when nothing is due: the first tick at or after m_at uses up the day, and later
    // ticks stay silent until the date changes or setDailyReminder() sets it anew.
    m_lastTimed = now.date();
    notifyDue(m_dueCount, m_overdueCount);
}

} // namespace pellaro
