#include "core/DueResults.h"

#include <algorithm>

namespace pellaro {

DueResults::DueResults(const RecordTable &table, QObject *parent) : TableRows(table, parent), m_table(table)
{
    // Any change of the table may change what a row shows (its cells, its
    // number, or that its record is gone). The list is short next to the
    // table, and the view repaints only what it shows.
    connect(&table, &QAbstractItemModel::dataChanged, this, &DueResults::tableChanged);
    connect(&table, &QAbstractItemModel::rowsAboutToBeRemoved, this, &DueResults::tableRowsGoing);
    connect(&table, &QAbstractItemModel::rowsInserted, this, &DueResults::tableChanged);
    connect(&table, &QAbstractItemModel::rowsRemoved, this, &DueResults::tableChanged);
    connect(&table, &QAbstractItemModel::modelReset, this, &DueResults::tableChanged);
}

void DueResults::setRecords(std::vector<RecordId> ids)
{
    beginResetModel();
    m_ids = std::move(ids);
    if (m_order != ShownRows::Order::File)
        sortIds(m_ids);
    endResetModel();
}

void DueResults::sortIds(std::vector<RecordId> &ids) const
{
    // Through the records' positions; rows whose record is gone go last.
    std::vector<quint32> positions;
    std::vector<RecordId> gone;
    positions.reserve(ids.size());
    for (RecordId id : ids) {
        const qsizetype p = m_table.positionOf(id);
        if (p == 0)
            gone.push_back(id);
        else
            positions.push_back(quint32(p));
    }
    sortTablePositions(m_table, positions, m_sortColumn, m_order);
    ids.clear();
    for (quint32 p : positions)
        ids.push_back(m_table.idAt(p));
    ids.insert(ids.end(), gone.begin(), gone.end());
}

void DueResults::sortBy(int column, ShownRows::Order order)
{
    if (column < 0 || column >= RecordTable::ColumnTotal)
        order = ShownRows::Order::File;
    relayout([this, column, order] {
        m_sortColumn = order == ShownRows::Order::File ? -1 : column;
        m_order = order;
        sortIds(m_ids);
    });
}

void DueResults::replaceIds(const std::vector<RecordId> &ids)
{
    Q_ASSERT(ids.size() == m_ids.size());
    beginResetModel();
    m_ids.clear();
    for (RecordId id : ids) {
        if (id != 0)
            m_ids.push_back(id);
    }
    endResetModel();
}

void DueResults::tableRowsGoing(const QModelIndex &, int first, int last)
{
    // A record that is gone has nothing left to confirm: its row goes too.
    // Found by id, not by position: positions are looked up through an index
    // that each removed row makes stale.
    if (m_ids.empty())
        return;
    std::vector<RecordId> going;
    going.reserve(size_t(last - first + 1));
    for (int p = first + 1; p <= last + 1; ++p)
        going.push_back(m_table.idAt(p));
    std::sort(going.begin(), going.end());
    dropRows([&](int row) { return std::binary_search(going.begin(), going.end(), m_ids[size_t(row)]); });
}

void DueResults::eraseRows(int row, int count)
{
    m_ids.erase(m_ids.begin() + row, m_ids.begin() + row + count);
}

void DueResults::tableChanged()
{
    allRowsChanged(0, RecordTable::ColumnTotal - 1);
}

qsizetype DueResults::positionAt(qsizetype row) const
{
    return row >= 1 && row <= count() ? m_table.positionOf(idAt(row)) : 0;
}

int DueResults::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

} // namespace pellaro
