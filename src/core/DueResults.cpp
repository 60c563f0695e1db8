#include "core/DueResults.h"

namespace pellaro {

DueResults::DueResults(const RecordTable &table, QObject *parent) : QAbstractTableModel(parent), m_table(table)
{
    // Any change of the table may change what a row shows (its cells, its
    // number, or that its record is gone). The list is short next to the
    // table, and the view repaints only what it shows.
    connect(&table, &QAbstractItemModel::dataChanged, this, &DueResults::tableChanged);
    connect(&table, &QAbstractItemModel::rowsInserted, this, &DueResults::tableChanged);
    connect(&table, &QAbstractItemModel::rowsRemoved, this, &DueResults::tableChanged);
    connect(&table, &QAbstractItemModel::modelReset, this, &DueResults::tableChanged);
}

QString DueResults::goneText()
{
    return QStringLiteral("（此记录已删除）");
}

void DueResults::setRecords(std::vector<RecordId> ids)
{
    beginResetModel();
    m_ids = std::move(ids);
    endResetModel();
}

void DueResults::replaceIds(const std::vector<RecordId> &ids)
{
    Q_ASSERT(ids.size() == m_ids.size());
    m_ids = ids;
    tableChanged();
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
    if (position == 0) {
        const bool says = index.column() == RecordTable::Remark;
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return says ? QVariant(goneText()) : QVariant();
        return {};
    }
    return m_table.data(m_table.index(int(position - 1), index.column()), role);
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
