#pragma once

#include "core/RecordTable.h"

#include <QAbstractTableModel>

#include <vector>

namespace pellaro {

// The rows the last due check listed. Each refers to its record, not to a
// copy or a position: it shows the record as it is now (a mark made in
// either list shows at once) under the record's current row number, and
// stays listed until the next check. A row whose record is gone (deleted,
// or dropped by a reload) says so, cannot be selected and takes no command.
class DueResults : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DueResults(const RecordTable &table, QObject *parent = nullptr);

    static QString goneText();

    qsizetype count() const { return qsizetype(m_ids.size()); }
    RecordId idAt(qsizetype row) const { return m_ids[size_t(row - 1)]; } // 1-based
    const std::vector<RecordId> &ids() const { return m_ids; }
    // The record's row in the table, or 0 when it is gone.
    qsizetype tablePosition(qsizetype row) const { return m_table.positionOf(idAt(row)); }

    void setRecords(std::vector<RecordId> ids);
    // After a reload: rows whose records came back under new ids follow them.
    void replaceIds(const std::vector<RecordId> &ids);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void tableChanged();

    const RecordTable &m_table;
    std::vector<RecordId> m_ids;
};

} // namespace pellaro
