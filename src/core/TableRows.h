#pragma once

#include "core/RecordTable.h"

#include <QAbstractTableModel>

#include <functional>

namespace pellaro {

// A list of the table's records in an order of its own, each row mapped to
// a table position: the main list (ShownRows) and the due results
// (DueResults). A row shows its record's cells as the table gives them, the
// record's own row number in column 0 (which the table leaves to the lists:
// it depends on where the record stands, not on what it holds) and how late
// the record is.
class TableRows : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The table position of a row (1-based both), or 0 for none.
    virtual qsizetype positionAt(qsizetype row) const = 0;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    explicit TableRows(const RecordTable &table, QObject *parent = nullptr);

    // Runs `change`, which puts the same rows in another order, as one
    // layout change: the selection and the current row follow their records.
    void relayout(const std::function<void()> &change);
    // Before the table removes records: the rows for which `going` (given a
    // 0-based row) says so leave, each run of neighbouring rows in one
    // remove, through eraseRows.
    void dropRows(const std::function<bool(int)> &going);
    // Drops `count` rows from `row` (0-based) from the subclass's list.
    virtual void eraseRows(int row, int count) = 0;
    // Rows `first` to `last` (0-based) show new numbers, after rows were
    // inserted or removed above them.
    void numbersChanged(int first, int last);
    // Columns `left` to `right` of any row may show something new: one
    // signal over all rows, as the changed records may lie anywhere among
    // them; the view repaints only the rows it shows.
    void allRowsChanged(int left, int right, const QList<int> &roles = {});

private:
    const RecordTable &m_source;
};

} // namespace pellaro
