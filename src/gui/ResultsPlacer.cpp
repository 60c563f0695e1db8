#include "gui/ResultsPlacer.h"

#include "gui/MessageBar.h"
#include "gui/ResultsWindow.h"
#include "gui/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QScreen>
#include <QTableView>

namespace pellaro {

namespace {

// A window's frame; before the window manager has framed it, allowing for
// a title bar and borders of the usual size.
QRect frameOf(const QWidget *w)
{
    QRect frame = w->frameGeometry();
    if (frame == w->geometry())
        frame.adjust(-8, -32, 8, 8);
    return frame;
}

QSize frameExtra(const QWidget *w)
{
    return frameOf(w).size() - w->size();
}

} // namespace

ResultsPlacer::ResultsPlacer(QMainWindow *main, QWidget *list, MessageBar *bar)
    : QObject(main), m_main(main), m_list(list), m_bar(bar)
{
    m_later.setSingleShot(true);
    m_later.setInterval(60);
    connect(&m_later, &QTimer::timeout, this, &ResultsPlacer::placeNow);
    m_main->installEventFilter(this);
}

void ResultsPlacer::follow(ResultsWindow *results, bool place)
{
    m_results = results;
    m_placed = !place;
    results->installEventFilter(this);
    if (place)
        placeNow();
}

bool ResultsPlacer::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
    case QEvent::Show:
        // The main window's changes move 检查结果; its own show checks its
        // place once the frames are known. A move of 检查结果 by the user is
        // the user's to make.
        if (!m_applying && m_results && (watched == m_main || event->type() == QEvent::Show))
            m_later.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ResultsPlacer::placeNow()
{
    ResultsWindow *results = m_results;
    if (!results || results->isClosing())
        return;
    const QScreen *screen = m_main->screen() ? m_main->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Hidden in the tray or minimised, the main window hides nothing.
    if (m_placed && (!m_main->isVisible() || m_main->isMinimized()))
        return;
    PlacementCase c;
    c.free = screen->availableGeometry();
    // At a fractional scale the screen's last logical pixel is partly off
    // it: a frame that ends there would be cut.
    const qreal ratio = screen->devicePixelRatio();
    if (!qFuzzyCompare(ratio, qreal(qRound(ratio))))
        c.free.adjust(0, 0, -1, -1);
    c.main = frameOf(m_main);
    if (m_placed)
        c.current = frameOf(results);
    const QSize extra = frameExtra(results);
    c.wanted = results->wantedSize() + extra;
    c.least = results->leastSize() + extra;
    const bool fixed = m_main->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    const int bar = m_bar->isVisibleTo(m_main) ? m_bar->height() : 0;
    if (!fixed) {
        // The list keeps its header and two rows: on a small screen at a
        // large scale the seller still sees where the list is.
        auto *table = qobject_cast<QTableView *>(m_list);
        const int rows = table ? table->horizontalHeader()->height() + 2 * table->verticalHeader()->defaultSectionSize()
                               : 60;
        c.mainLeast = frameExtra(m_main).height() + m_main->height() - m_list->height() + rows;
    }
    c.barHeight = bar + (frameOf(m_main).bottom() - m_main->geometry().bottom());
    const Placement p = placeResultsWindow(c);
    m_placed = true;
    if (p.how == Placement::How::Kept)
        return;
    m_applying = true;
    if (p.main != c.main) {
        m_main->resize(p.main.size() - frameExtra(m_main));
        m_main->move(p.main.topLeft());
    }
    results->placeFrame(p.results.topLeft(), p.results.size() - extra);
    m_applying = false;
}

} // namespace pellaro
