#pragma once

#include "core/RecordStore.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace pellaro {

// The record table as Qt's model: it owns the records (a RecordStore) and
// announces every change to them. Positions in this interface are 1-based,
// as the row numbers the user sees; Qt's own model interface stays 0-based.
//
// Rows are real rows: an insert or a remove is announced as one, so Qt's
// selection, current row and persistent indexes follow their records. Each
// row also carries a RecordId, for holders that must find a record again
// after the rows moved (the due results).
//
// Column 0 is the list's row number, which belongs to where a row is shown,
// not to the record: this model leaves it empty, so no row's data changes
// when rows are inserted or removed above it, and the models that show rows
// (ShownRows, DueResults) fill it in.
class RecordTable : public QAbstractTableModel, public RecordColumns
{
    Q_OBJECT

public:
    using Cells = RecordStore::Cells;
    using CellSpan = RecordStore::CellSpan;
    using CellText = RecordStore::CellText;

    // True on a RemindDate cell that cannot be read as a date (when marking is on).
    static constexpr int UnreadableDateRole = Qt::UserRole + 1;
    // A cell's whole text; the display and tooltips show at most
    // ShownCellChars characters of it, then "…".
    static constexpr int FullTextRole = Qt::UserRole + 2;
    static constexpr qsizetype ShownCellChars = 300;
    static QString shownText(QStringView cell);

    explicit RecordTable(QObject *parent = nullptr);

    static QStringList columnHeaders();

    // The records alone, for readers that want only their bytes.
    const RecordStore &store() const { return m_store; }

    // List operations.
    qsizetype count() const { return m_store.count(); }
    RecordId appendRow(const Cells &cells);
    // Inserts a row that becomes row `position` (1 to count() + 1); the rows
    // from there on move down one.
    RecordId insertRow(qsizetype position, const Cells &cells);
    // Removes a row; the rows after it move up one.
    void removeRowAt(qsizetype position);
    // Many rows at once (an import): they become rows `position` on, in
    // their order, with consecutive ids from the one returned; the rows
    // below move once, not once per new row.
    RecordId insertRowsAt(qsizetype position, const std::vector<Cells> &rows);
    // Removes `n` rows from `position` on in one move.
    void removeRowsAt(qsizetype position, qsizetype n);
    // Takes over the rows of `other` (which is left empty), their ids included.
    void takeRowsFrom(RecordTable &other);
    // The number the lists show in column 0 for the row at `position`.
    QString text(qsizetype position) const { return QString::number(position); }

    RecordId idAt(qsizetype position) const { return m_store.idAt(position); }
    // The row that holds the record now, or 0 when it is gone.
    qsizetype positionOf(RecordId id) const { return m_store.positionOf(id); }
    QString subItem(qsizetype position, int k) const { return m_store.subItem(position, k); }
    // The cell's GB18030 bytes; valid until the model changes.
    QByteArrayView cellBytes(qsizetype position, int k) const { return m_store.cellBytes(position, k); }
    QStringView cellText(qsizetype position, int k, CellText &buffer) const
    {
        return m_store.cellText(position, k, buffer);
    }
    bool isHandled(qsizetype position) const { return m_store.isHandled(position); }
    void setSubItem(qsizetype position, int k, QStringView text);
    Cells cells(qsizetype position) const { return m_store.cells(position); }

    // Parsed records come in (see RecordStore::appendParsed).
    void appendParsed(QByteArray &&bytes, std::vector<RecordSpan> &&records, std::vector<LongCellEnds> &&longEnds);

    // Makes this empty table hold the rows of `other` at `positions`, in
    // that order, over the same bytes (shared, not copied): they outlive
    // `other`'s rows, as a reload needs the records it looks for again.
    void shareRows(const RecordTable &other, const std::vector<qsizetype> &positions);

    QByteArrayView recordBytes(qsizetype position) const { return m_store.recordBytes(position); }
    QString joinedCells(qsizetype position) const { return m_store.joinedCells(position); }
    bool hasUnsavableText() const { return m_store.hasUnsavableText(); }

    // Changes made between beginBulkChange and endBulkChange are announced
    // with one dataChanged over the rows they touched, not one per cell.
    void beginBulkChange();
    void endBulkChange();

    // Bytes held in the pool, dead records included (for tests and measurements).
    qint64 poolBytes() const { return m_store.poolBytes(); }

    // Marks RemindDate cells that cannot be read as dates (main list only).
    void setMarkUnreadableDates(bool on) { m_markUnreadableDates = on; }

    // QAbstractItemModel
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void touched(qsizetype position, int firstColumn, int lastColumn);

    RecordStore m_store;
    int m_bulkDepth = 0;
    qsizetype m_bulkFirst = -1, m_bulkLast = -1;
    int m_bulkFirstColumn = ColumnTotal, m_bulkLastColumn = -1;
    bool m_markUnreadableDates = false;
};

} // namespace pellaro
