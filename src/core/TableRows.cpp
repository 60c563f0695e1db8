/*
 * Serves a list of records as a Qt model by turning each row into a table position through the
 * subclass's positionAt() and asking the table for the cell. It also carries the signalling that
 * subclasses need when their order or rows change: relayout() for a new order, dropRows() for
 * removals, and two helpers for changed cells. Subclasses alter their own lists inside these
 * calls, so that selections and persistent indexes stay with their records.
 */
#include "core/TableRows.h"

#include "core/Clock.h"
#include "core/DueRule.h"

#include <algorithm>

namespace pellaro {

TableRows::TableRows(const RecordTable &table, QObject *parent) : QAbstractTableModel(parent), m_source(table) {}

int TableRows::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : RecordTable::ColumnTotal;
}

QVariant TableRows::data(const QModelIndex &index, int role) const
{
    // Position 0 stands for no record, whether the index is invalid or the row is out of range.
    const qsizetype p = index.isValid() ? positionAt(index.row() + 1) : 0;
    if (p == 0)
        return {};
    const int column = index.column();
    if (role == OverdueDaysRole)
        return overdueDays(m_source, p, Clock::instance().today().toJulianDay());
    if (column == 0 && (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == RecordTable::FullTextRole))
        return m_source.text(p);
    // The table's model rows count from 0, hence p - 1.
    QVariant value = m_source.data(m_source.index(int(p - 1), column), role);
    if (role == Qt::ToolTipRole && column == RecordTable::RemindDate) {
        // How late it is, without counting the days by hand.
        const qint64 late = overdueDays(m_source, p, Clock::instance().today().toJulianDay());
        if (late > 0)
            return QStringLiteral("%1\n已逾期 %2 天").arg(value.toString()).arg(late);
    }
    return value;
}

QVariant TableRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_source.headerData(section, orientation, role);
}

Qt::ItemFlags TableRows::flags(const QModelIndex &index) const
{
    const qsizetype p = index.isValid() ? positionAt(index.row() + 1) : 0;
    if (p == 0)
        return Qt::NoItemFlags;
    return m_source.flags(m_source.index(int(p - 1), index.column()));
}

void TableRows::relayout(const std::function<void()> &change)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken after the signal, because selection models turn their selection into persistent
    // indexes in answer to it.
    const QModelIndexList before = persistentIndexList();
    std::vector<qsizetype> positionsBefore;
    positionsBefore.reserve(size_t(before.size()));
    // Rows are noted as positions before the change runs, since positionAt() answers by the new
    // order afterwards.
    for (const QModelIndex &i : before)
        positionsBefore.push_back(positionAt(i.row() + 1));

    change();

    QModelIndexList after;
    after.reserve(before.size());
    if (!before.isEmpty()) {
        // Each position's new row: a vector over the table's positions when
        // the rows are many (4 bytes a record, no sort), else the rows'
        // positions sorted.
        const qsizetype rows = rowCount();
        // The vector costs memory by the size of the table, the sorted pairs by the rows shown.
        // With 100,000 records, 6,250 rows or more take the vector.
        const bool dense = rows * 16 >= m_source.count();
        std::vector<quint32> rowByPosition;
        std::vector<std::pair<qsizetype, int>> sorted;
        if (dense) {
            // One slot more than there are records, so that 1-based positions index it directly; 0
            // marks a position that is not shown.
            rowByPosition.assign(size_t(m_source.count()) + 1, 0);
            for (qsizetype r = 1; r <= rows; ++r)
                rowByPosition[size_t(positionAt(r))] = quint32(r);
        } else {
            sorted.reserve(size_t(rows));
            for (qsizetype r = 1; r <= rows; ++r)
                sorted.emplace_back(positionAt(r), int(r));
            std::sort(sorted.begin(), sorted.end());
        }
        const auto rowOf = [&](qsizetype p) -> qsizetype {
            if (p == 0)
                return 0;
            if (dense)
                return rowByPosition[size_t(p)];
            // Rows start at 1, so {p, 0} sorts just before the entry for p and the search lands on
            // it.
            const auto it = std::lower_bound(sorted.begin(), sorted.end(), std::pair<qsizetype, int>{p, 0});
            return it != sorted.end() && it->first == p ? it->second : 0;
        };
        for (qsizetype i = 0; i < before.size(); ++i) {
            const qsizetype row = rowOf(positionsBefore[size_t(i)]);
            // A record no longer listed gets an invalid index, which drops it from the selection.
            after << (row > 0 ? index(int(row - 1), before[i].column()) : QModelIndex());
        }
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TableRows::dropRows(const std::function<bool(int)> &going)
{
    // Working from the bottom up keeps the rows still to be tested in place. If rows 2, 3 and 5
    // go, row 5 leaves first, then 2 and 3 together.
    for (int row = rowCount() - 1; row >= 0; --row) {
        if (!going(row))
            continue;
        int top = row;
        while (top > 0 && going(top - 1))
            --top;
        beginRemoveRows(QModelIndex(), top, row);
        eraseRows(top, row - top + 1);
        endRemoveRows();
        row = top;
    }
}

void TableRows::numbersChanged(int first, int last)
{
    // An empty range is normal: after the last row is removed, no row below it has a new number.
    if (first <= last)
        emit dataChanged(index(first, 0), index(last, 0), {Qt::DisplayRole, Qt::ToolTipRole});
}

void TableRows::allRowsChanged(int left, int right, const QList<int> &roles)
{
    if (rowCount() > 0)
        emit dataChanged(index(0, left), index(rowCount() - 1, right), roles);
}

} // namespace pellaro
