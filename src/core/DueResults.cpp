#include "core/DueResults.h"

#include <algorithm>

namespace pellaro {

DueResults::DueResults(const RecordTable &table, QObject *parent) : QAbstractTableModel(parent), m_table(table)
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
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<RecordId> idsBefore;
    idsBefore.reserve(size_t(before.size()));
    for (const QModelIndex &i : before)
        idsBefore.push_back(m_ids[size_t(i.row())]);
    m_sortColumn = order == ShownRows::Order::File ? -1 : column;
    m_order = order;
    sortIds(m_ids);
    QModelIndexList after;
    if (!before.isEmpty()) {
        // Ids are unique within the list: find each one's new row.
        std::vector<std::pair<RecordId, int>> rowById;
        rowById.reserve(m_ids.size());
        for (size_t r = 0; r < m_ids.size(); ++r)
            rowById.emplace_back(m_ids[r], int(r));
        std::sort(rowById.begin(), rowById.end());
        for (qsizetype i = 0; i < before.size(); ++i) {
            const auto it = std::lower_bound(rowById.begin(), rowById.end(), std::pair{idsBefore[size_t(i)], -1});
            after << index(it->second, before[i].column());
        }
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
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
    for (int p = first + 1; p <= last + 1; ++p) {
        const auto it = std::find(m_ids.begin(), m_ids.end(), m_table.idAt(p));
        if (it == m_ids.end())
            continue;
        const int row = int(it - m_ids.begin());
        beginRemoveRows(QModelIndex(), row, row);
        m_ids.erase(it);
        endRemoveRows();
    }
}

void DueResults::tableChanged()
{
    if (!m_ids.empty())
        emit dataChanged(index(0, 0), index(int(m_ids.size()) - 1, RecordTable::ColumnTotal - 1));
}

int DueResults::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

int DueResults::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : RecordTable::ColumnTotal;
}

QVariant DueResults::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const qsizetype position = m_table.positionOf(m_ids[size_t(index.row())]);
    // Only while a reload hands the rows their new ids.
    if (position == 0)
        return {};
    return dataWithOverdue(m_table, position, index.column(), role);
}

QVariant DueResults::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_table.headerData(section, orientation, role);
}

Qt::ItemFlags DueResults::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= rowCount() || m_table.positionOf(m_ids[size_t(index.row())]) == 0)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace pellaro
