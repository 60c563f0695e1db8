#pragma once

#include "core/RecordTable.h"
#include "core/ShownRows.h"
#include "core/TableRows.h"

#include <QAbstractTableModel>

#include <vector>

namespace pellaro {

// The rows the last due check listed. Each refers to its record, not to a
// copy or a position: it shows the record as it is now (a mark made in
// either list shows at once) under the record's current row number, and
// stays listed until the next check. A row whose record is gone (deleted,
// or dropped by a reload) leaves the list.
class DueResults : public TableRows
{
    Q_OBJECT

public:
    explicit DueResults(const RecordTable &table, QObject *parent = nullptr);

    qsizetype count() const { return qsizetype(m_ids.size()); }
    RecordId idAt(qsizetype row) const { return m_ids[size_t(row - 1)]; } // 1-based
    const std::vector<RecordId> &ids() const { return m_ids; }
    // The record's row in the table (0 only while a reload is under way).
    qsizetype tablePosition(qsizetype row) const { return m_table.positionOf(idAt(row)); }

    // The records of a check, listed in the file's order, or in the sort's
    // when one is chosen.
    void setRecords(std::vector<RecordId> ids);
    // Orders the rows by a column, as the main list does; Order::File lists
    // them as their records stand in the table. Selections follow their rows.
    void sortBy(int column, ShownRows::Order order);
    int sortColumn() const { return m_sortColumn; }
    ShownRows::Order order() const { return m_order; }
    // After a reload: rows whose records came back under new ids follow
    // them; those whose record the file no longer has (id 0) leave.
    void replaceIds(const std::vector<RecordId> &ids);

    // The row's table position (0 only while a reload is under way).
    qsizetype positionAt(qsizetype row) const override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;

private:
    void tableChanged();
    void tableRowsGoing(const QModelIndex &parent, int first, int last);
    void eraseRows(int row, int count) override;

    const RecordTable &m_table;
    void sortIds(std::vector<RecordId> &ids) const;

    std::vector<RecordId> m_ids;
    int m_sortColumn = -1;
    ShownRows::Order m_order = ShownRows::Order::File;
};

} // namespace pellaro
