/*
 * Maps the rows of the main list to 1-based positions in the record table and keeps that map true
 * while the table changes. Searches, views and sorts rewrite m_positions inside a model reset or a
 * relayout, so that attached views follow. The table's own signals arrive in the source slots,
 * which shift, insert or drop positions and signal the change in terms of shown rows. While
 * isIdentity() holds, m_positions stays empty and rows map straight to positions, so an empty
 * vector does not by itself mean an empty list.
 */
#include "core/ShownRows.h"

#include "core/Clock.h"
#include "core/DateText.h"
#include "core/RecordSort.h"

namespace pellaro {

ShownRows::ShownRows(const RecordTable &table, QObject *parent) : TableRows(table, parent), m_table(table)
{
    // The "about to" slots run while the table still holds its old rows, the others once it has
    // changed; each slot reads positions on that footing.
    connect(&table, &QAbstractItemModel::dataChanged, this, &ShownRows::sourceDataChanged);
    connect(&table, &QAbstractItemModel::rowsAboutToBeInserted, this, &ShownRows::sourceRowsAboutToBeInserted);
    connect(&table, &QAbstractItemModel::rowsInserted, this, &ShownRows::sourceRowsInserted);
    connect(&table, &QAbstractItemModel::rowsAboutToBeRemoved, this, &ShownRows::sourceRowsAboutToBeRemoved);
    connect(&table, &QAbstractItemModel::rowsRemoved, this, &ShownRows::sourceRowsRemoved);
    connect(&table, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(&table, &QAbstractItemModel::modelReset, this, [this] {
        rebuild();
        endResetModel();
    });
}

std::vector<quint32> ShownRows::matchingPositions() const
{
    std::vector<quint32> out;
    const qsizetype n = m_table.count();
    if (m_view != TimeView::All) {
        const qint64 today = m_viewDay.toJulianDay();
        const RecordSearch search(m_needle, m_remarks);
        for (qsizetype p = 1; p <= n; ++p) {
            if (inView(p, today) && search.matches(m_table, p))
                out.push_back(quint32(p));
        }
        return out;
    }
    if (m_needle.isEmpty()) {
        // Reached when only a column sort is on: the sort needs a full list to reorder, for three
        // records 1, 2, 3.
        out.resize(size_t(n));
        for (qsizetype p = 1; p <= n; ++p)
            out[size_t(p - 1)] = quint32(p);
        return out;
    }
    const RecordSearch search(m_needle, m_remarks);
    for (qsizetype p = 1; p <= n; ++p) {
        if (search.matches(m_table, p))
            out.push_back(quint32(p));
    }
    return out;
}

void ShownRows::sortPositions(std::vector<quint32> &positions) const
{
    sortTablePositions(m_table, positions, m_sortColumn, m_order);
}

ShownRows::Order ShownRows::nextOrder(int sortedColumn, Order current, int clicked)
{
    // Repeated clicks on column 3 give Ascending, Descending, File, then Ascending again; a click
    // on column 5 in between starts that one at Ascending.
    if (clicked != sortedColumn || current == Order::File)
        return Order::Ascending;
    return current == Order::Ascending ? Order::Descending : Order::File;
}

void ShownRows::rebuild()
{
    // Callers hold a model reset open around this, as the number of rows and their order may both
    // change. What it lists has just been tested, so no strays remain and a longer needle may
    // narrow again.
    m_shownStillMatch = true;
    m_strays.clear();
    m_positions.clear();
    if (isIdentity())
        return;
    m_positions = matchingPositions();
    sortPositions(m_positions);
}

void ShownRows::setNeedle(const QString &needle)
{
    if (needle == m_needle)
        return;
    beginResetModel();
    // Typing on narrows the search: only the rows shown can still match,
    // in the order they are shown. Not after an account was edited: a
    // record that came to match is not among them.
    const bool narrows = !m_needle.isEmpty() && m_shownStillMatch && containsFolded(needle, m_needle);
    m_needle = needle;
    // Going from "12" to "123" tests just the rows on show; going back to "12" rebuilds, since
    // records dropped on the way must return.
    if (narrows) {
        std::vector<quint32> kept;
        const RecordSearch search(m_needle, m_remarks);
        for (quint32 p : m_positions) {
            if (search.matches(m_table, p))
                kept.push_back(p);
        }
        m_positions = std::move(kept);
        // The view needs no second test here: an edit of dates or status under a view, or a new
        // set of marked records, clears m_shownStillMatch and so rules out narrowing.
        m_strays.clear();
    } else {
        rebuild();
    }
    m_shownStillMatch = true;
    endResetModel();
}

void ShownRows::setSearchRemarks(bool on)
{
    if (on == m_remarks)
        return;
    m_remarks = on;
    // The setting is kept for the next search; without a needle it changes no row.
    if (m_needle.isEmpty())
        return;
    beginResetModel();
    rebuild();
    endResetModel();
}

void ShownRows::setView(TimeView view)
{
    const QDate today = Clock::instance().today();
    // Chosen again, a view looks again: records marked or edited since
    // stayed in sight until now.
    if (view == TimeView::All && m_view == TimeView::All)
        return;
    beginResetModel();
    m_view = view;
    // The day is held until the view is chosen again, so edits after midnight are still judged by
    // the day the rows were laid out for.
    m_viewDay = today;
    rebuild();
    endResetModel();
}

bool ShownRows::inView(qsizetype position, qint64 todayJd) const
{
    // This view goes by record ids handed in from outside, not by the day.
    if (m_view == TimeView::MarkedByMe)
        return m_markedByMe.contains(m_table.idAt(position));
    return inTimeView(m_table, position, m_view, todayJd);
}

void ShownRows::setMarkedByMe(QSet<RecordId> ids, bool reshow)
{
    // Stored even when another view is on, so that a later setView() finds the ids in place.
    m_markedByMe = std::move(ids);
    if (m_view != TimeView::MarkedByMe)
        return;
    if (reshow) {
        beginResetModel();
        rebuild();
        endResetModel();
        return;
    }
    // Rows stay where they are; those no longer among them count as strays,
    // and a longer search looks at every record again.
    m_shownStillMatch = false;
    recheckStrays(1, m_table.count());
}

bool ShownRows::shows(qsizetype position) const
{
    return (m_view == TimeView::All || inView(position, m_viewDay.toJulianDay()))
           && recordMatches(m_table, position, m_needle, m_remarks);
}

void ShownRows::recheckStrays(qsizetype firstPosition, qsizetype lastPosition)
{
    const RecordSearch search(m_needle, m_remarks);
    const qint64 day = m_viewDay.toJulianDay();
    // A sort scatters positions, so the whole list is walked; the costlier tests run just for
    // those in range.
    for (quint32 p : m_positions) {
        if (p < firstPosition || p > lastPosition)
            continue;
        const bool belongs = (m_view == TimeView::All || inView(p, day)) && search.matches(m_table, p);
        // Strays are kept by record id, so they stay right when positions shift. A record edited
        // back into the search or view counts again.
        if (belongs)
            m_strays.remove(m_table.idAt(p));
        else
            m_strays.insert(m_table.idAt(p));
    }
}

void ShownRows::sortBy(int column, Order order)
{
    // A column that does not exist means the file's order.
    if (column < 0 || column >= RecordTable::ColumnTotal)
        order = Order::File;
    if (order == m_order && (order == Order::File || column == m_sortColumn))
        return;
    relayout([this, column, order] {
        // Read before m_order changes, because isIdentity() depends on it. Coming from the
        // identity, m_positions is empty and has to be filled before it can be sorted; otherwise
        // the rows on show are sorted as they are, strays included.
        const bool wasIdentity = isIdentity();
        m_sortColumn = order == Order::File ? -1 : column;
        m_order = order;
        if (isIdentity()) {
            m_positions.clear();
        } else {
            if (wasIdentity)
                m_positions = matchingPositions();
            sortPositions(m_positions);
        }
    });
}

qsizetype ShownRows::positionAt(qsizetype row) const
{
    if (isIdentity())
        return row >= 1 && row <= m_table.count() ? row : 0;
    return row >= 1 && row <= qsizetype(m_positions.size()) ? m_positions[size_t(row - 1)] : 0;
}

qsizetype ShownRows::rowOf(qsizetype position) const
{
    if (isIdentity())
        return position >= 1 && position <= m_table.count() ? position : 0;
    // A linear search, as a sorted list has its positions in no numeric order.
    const auto it = std::find(m_positions.begin(), m_positions.end(), quint32(position));
    return it == m_positions.end() ? 0 : qsizetype(it - m_positions.begin()) + 1;
}

void ShownRows::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    int left = topLeft.column(), right = bottomRight.column();
    // Two column ranges overlap when each starts no later than the other ends; an edit spanning
    // several columns can count as both searched and timed.
    const bool searched =
        (left <= RecordTable::WangWang && right >= RecordTable::QQ) || (m_remarks && right >= RecordTable::Remark);
    if (searched)
        m_shownStillMatch = false;
    const bool timed = left <= RecordTable::Status && right >= RecordTable::RemindDate;
    if (timed) {
        if (m_view != TimeView::All)
            m_shownStillMatch = false;
        // A record's due state colours its whole row.
        left = 0;
        right = RecordTable::ColumnTotal - 1;
    }
    // Model rows count from 0 and positions from 1: table row 4 is position 5.
    if (!isIdentity() && ((searched && !m_needle.isEmpty()) || (timed && m_view != TimeView::All)))
        recheckStrays(topLeft.row() + 1, bottomRight.row() + 1);
    if (isIdentity())
        emit dataChanged(index(topLeft.row(), left), index(bottomRight.row(), right), roles);
    else
        allRowsChanged(left, right, roles);
}

void ShownRows::sourceRowsAboutToBeInserted(const QModelIndex &, int first, int last)
{
    // Otherwise nothing is announced yet: whether and where the new record shows can be told only
    // once the table holds it.
    if (isIdentity())
        beginInsertRows(QModelIndex(), first, last);
}

void ShownRows::sourceRowsInserted(const QModelIndex &, int first, int last)
{
    if (isIdentity()) {
        endInsertRows();
        // The rows below moved down: they show their new numbers.
        numbersChanged(last + 1, rowCount() - 1);
        return;
    }
    // Positions at or below the insertion move down first, or the new record would share its
    // position with an old one. One record inserted at table row 2 has position 3 and turns 5, 3,
    // 1 into 6, 4, 1.
    const quint32 from = quint32(first + 1);
    const quint32 n = quint32(last - first + 1);
    bool moved = false;
    for (quint32 &p : m_positions) {
        if (p >= from) {
            p += n;
            moved = true;
        }
    }
    if (n > 1) {
        // Many rows at once: only a load does that; show it afresh.
        beginResetModel();
        rebuild();
        endResetModel();
        return;
    }
    // Records below the new one lie anywhere among the shown rows.
    if (moved)
        numbersChanged(0, rowCount() - 1);
    if (!shows(from))
        return;
    // A new record that matches shows at its place in the file's order; in
    // a sorted list the sort then puts it where it belongs.
    int row = int(m_positions.size());
    // The binary search needs ascending positions, which file order gives: with 2, 5, 9 on show,
    // position 6 goes in at row 2, before the 9.
    if (m_order == Order::File)
        row = int(std::lower_bound(m_positions.begin(), m_positions.end(), from) - m_positions.begin());
    beginInsertRows(QModelIndex(), row, row);
    m_positions.insert(m_positions.begin() + row, from);
    endInsertRows();
    // Insertion and sorting are signalled apart: first one row appears at the end, then the
    // relayout moves it while the selection follows its records.
    if (m_order != Order::File)
        relayout([this] { sortPositions(m_positions); });
}

void ShownRows::sourceRowsAboutToBeRemoved(const QModelIndex &, int first, int last)
{
    if (isIdentity())
        beginRemoveRows(QModelIndex(), first, last);
    else
        dropRows([this, first, last](int row) {
            // Dropped now, while the positions still name the records about to go; after a sort
            // they may lie in several separate runs.
            const quint32 p = m_positions[size_t(row)];
            return p >= quint32(first + 1) && p <= quint32(last + 1);
        });
}

void ShownRows::eraseRows(int row, int count)
{
    const auto from = m_positions.begin() + row;
    // The ids are looked up by position, so this has to run before the table removes the records
    // and before the positions are erased.
    for (auto it = from; it != from + count; ++it)
        m_strays.remove(m_table.idAt(*it));
    m_positions.erase(from, from + count);
}

void ShownRows::sourceRowsRemoved(const QModelIndex &, int first, int last)
{
    if (isIdentity()) {
        endRemoveRows();
        numbersChanged(first, rowCount() - 1);
        return;
    }
    // The removed positions have already left the list, so just the later ones close the gap: with
    // table rows 2 and 3 gone (positions 3 and 4), position 7 becomes 5.
    const quint32 n = quint32(last - first + 1);
    bool moved = false;
    for (quint32 &p : m_positions) {
        if (p > quint32(last + 1)) {
            p -= n;
            moved = true;
        }
    }
    if (moved)
        numbersChanged(0, rowCount() - 1);
}

int ShownRows::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return isIdentity() ? int(m_table.count()) : int(m_positions.size());
}

} // namespace pellaro
