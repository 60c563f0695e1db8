#include "gui/WindowPlacement.h"

#include <QtGlobal>

#include <array>
#include <cstdlib>

namespace pellaro {

namespace {

constexpr int Gap = 4; // between the two frames, so their borders do not merge

// The screen's free area on one side of the main window.
struct Side
{
    QRect region;
    QPoint anchor; // where a first placement would put the top-left corner on this side
};

std::array<Side, 4> sidesOf(const PlacementCase &c, QSize size)
{
    const QRect &f = c.free;
    const QRect &m = c.main;
    // In the order a first placement tries them: beside, where the list's
    // rows stay level with their reader, before above and below.
    return {Side{QRect(QPoint(m.right() + 1 + Gap, f.top()), f.bottomRight()), QPoint(m.right() + 1 + Gap, m.top())},
            Side{QRect(f.topLeft(), QPoint(m.left() - 1 - Gap, f.bottom())), QPoint(m.left() - Gap - size.width(), m.top())},
            Side{QRect(QPoint(f.left(), m.bottom() + 1 + Gap), f.bottomRight()), QPoint(m.left(), m.bottom() + 1 + Gap)},
            Side{QRect(f.topLeft(), QPoint(f.right(), m.top() - 1 - Gap)), QPoint(m.left(), m.top() - Gap - size.height())}};
}

// `size` at the point of `region` nearest to `at`.
QRect nearestIn(const QRect &region, QSize size, QPoint at)
{
    const int x = qBound(region.left(), at.x(), region.right() - size.width() + 1);
    const int y = qBound(region.top(), at.y(), region.bottom() - size.height() + 1);
    return QRect(QPoint(x, y), size);
}

int distance(QPoint a, QPoint b)
{
    return std::abs(a.x() - b.x()) + std::abs(a.y() - b.y());
}

bool fitsIn(QSize size, QSize room)
{
    return size.width() <= room.width() && size.height() <= room.height();
}

} // namespace

Placement placeResultsWindow(const PlacementCase &c)
{
    Placement p;
    p.main = c.main;
    const bool placed = !c.current.isNull();
    if (placed && c.free.contains(c.current) && !c.current.intersects(c.main)) {
        p.results = c.current;
        return p;
    }
    const QSize wanted = c.wanted.boundedTo(c.free.size());

    // A side with room for the whole window: the one nearest to where it is
    // (the least the eye has to follow), or the first in order.
    int best = -1;
    for (const Side &side : sidesOf(c, wanted)) {
        if (!fitsIn(wanted, side.region.size()))
            continue;
        const QRect r = nearestIn(side.region, wanted, placed ? c.current.topLeft() : side.anchor);
        const int d = placed ? distance(r.topLeft(), c.current.topLeft()) : 0;
        if (best < 0 || d < best) {
            best = d;
            p.results = r;
            p.how = Placement::How::Beside;
            if (!placed)
                return p;
        }
    }
    if (best >= 0)
        return p;

    // Smaller, on the side with the most room, while it stays a usable list.
    qint64 bestArea = 0;
    for (const Side &side : sidesOf(c, wanted)) {
        const QSize fits = wanted.boundedTo(side.region.size());
        if (!fitsIn(c.least, fits))
            continue;
        const qint64 area = qint64(fits.width()) * fits.height();
        if (area <= bestArea)
            continue;
        bestArea = area;
        p.results = nearestIn(side.region, fits, placed ? c.current.topLeft() : side.anchor);
        p.how = Placement::How::Smaller;
    }
    if (bestArea > 0)
        return p;

    // No free place on this screen: the main window gives up rows of its
    // list and 检查结果 docks below its message bar, as wide as it wants.
    const int resultsHeight = qMin(wanted.height(), c.free.height() - Gap - c.mainLeast);
    if (c.mainLeast > 0 && resultsHeight >= c.least.height()) {
        const int mainHeight = qMin(c.main.height(), c.free.height() - Gap - resultsHeight);
        const int top = qMax(c.free.top(), qMin(c.main.top(), c.free.bottom() + 1 - mainHeight - Gap - resultsHeight));
        p.main = QRect(c.main.left(), top, c.main.width(), mainHeight);
        const int left = qBound(c.free.left(), c.main.left(), c.free.right() - wanted.width() + 1);
        p.results = QRect(left, p.main.bottom() + 1 + Gap, wanted.width(), resultsHeight);
        p.how = Placement::How::Docked;
        return p;
    }

    // A main window that fills the screen and stays so (maximised): over
    // its list, at the right, the bar below it in sight.
    const QRect room = c.main.intersected(c.free).adjusted(0, 0, 0, -c.barHeight - Gap);
    const QSize fits = wanted.boundedTo(room.size()).expandedTo(c.least).boundedTo(c.free.size());
    p.results = QRect(QPoint(room.right() - fits.width() + 1, room.bottom() - fits.height() + 1), fits);
    p.results = nearestIn(c.free, fits, p.results.topLeft());
    p.how = Placement::How::Over;
    return p;
}

} // namespace pellaro
