#pragma once

#include "core/RecordFormat.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <vector>

namespace pellaro {

// Identifies one record for as long as the program runs, whatever rows are
// inserted or removed around it; never reused, also across reloads.
using RecordId = quint64;

// The record table: one row per record, its number (shown in column 1, always
// the row's 1-based position) and six cells (columns 2 to 7). Positions in
// this interface are 1-based, as the row numbers the user sees; Qt's own
// model interface stays 0-based.
//
// Rows are real rows: an insert or a remove is announced as one, so Qt's
// selection, current row and persistent indexes follow their records. Each
// row also carries a RecordId, for holders that must find a record again
// after the rows moved (the due results).
//
// All records live in an append-only pool of GB18030 bytes, the file's own
// bytes as read and then what edits added; a row holds the offset of its six cells, stored one after
// another with one "|" between them. A million rows then cost one
// allocation instead of six million, and the text of a cell is decoded only
// when it is shown, copied or compared. A save writes the bytes of untouched
// rows as they lie.
class RecordTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int SubItemCount = RecordCellCount;
    static constexpr int ColumnTotal = 7;
    // Sub-item numbers of the record cells.
    enum SubItem { RecordDate = 1, QQ = 2, WangWang = 3, RemindDate = 4, Status = 5, Remark = 6 };

    using Cells = std::array<QString, SubItemCount>;

    // True on a RemindDate cell that cannot be read as a date (when marking is on).
    static constexpr int UnreadableDateRole = Qt::UserRole + 1;
    // A cell's whole text; the display and tooltips show at most
    // ShownCellChars characters of it, then "…".
    static constexpr int FullTextRole = Qt::UserRole + 2;
    static constexpr qsizetype ShownCellChars = 300;
    static QString shownText(QStringView cell);

    using CellSpan = RecordSpan;

    explicit RecordTable(QObject *parent = nullptr);

    static QStringList columnHeaders();

    // List operations.
    qsizetype count() const { return qsizetype(m_rows.size()); }
    RecordId appendRow(const Cells &cells);
    // Inserts a row that becomes row `position` (1 to count() + 1); the rows
    // from there on move down one and are renumbered.
    RecordId insertRow(qsizetype position, const Cells &cells);
    // Removes a row; the rows after it move up one and are renumbered.
    void removeRowAt(qsizetype position);
    // Many rows at once (an import): they become rows `position` on, in
    // their order, with consecutive ids from the one returned; the rows
    // below move once, not once per new row.
    RecordId insertRowsAt(qsizetype position, const std::vector<Cells> &rows);
    // Removes `n` rows from `position` on in one move.
    void removeRowsAt(qsizetype position, qsizetype n);
    // Takes over the rows of `other` (which is left empty), their ids included.
    void takeRowsFrom(RecordTable &other);
    // A row's number is its position; this is what column 1 shows.
    QString text(qsizetype position) const { return QString::number(position); }
    // Tells the views that rows from `from` on show new numbers.
    void renumberRows(qsizetype from = 1);

    RecordId idAt(qsizetype position) const { return m_rows[size_t(position - 1)].id(); }
    // The row that holds the record now, or 0 when it is gone.
    qsizetype positionOf(RecordId id) const;
    QString subItem(qsizetype position, int k) const;
    // The cell's GB18030 bytes; valid until the model changes.
    QByteArrayView cellBytes(qsizetype position, int k) const;
    // A short cell's text without allocating: ASCII cells of up to
    // CellText::SmallChars bytes are widened into `buffer`, others decoded
    // into it. Valid while `buffer` lives and the model does not change.
    struct CellText
    {
        static constexpr qsizetype SmallChars = 64;
        char16_t small[SmallChars];
        QString spill;
    };
    QStringView cellText(qsizetype position, int k, CellText &buffer) const;
    // Whether the record is handled: its Status is exactly "OK", read from
    // the bytes (the due rule asks this of a million rows).
    bool isHandled(qsizetype position) const
    {
        const QByteArrayView status = cellBytes(position, Status);
        return status.size() == 2 && status[0] == 'O' && status[1] == 'K';
    }
    void setSubItem(qsizetype position, int k, QStringView text);
    Cells cells(qsizetype position) const;

    // The one way parsed records come in: the GB18030 bytes and spans
    // splitRecords() made, each record laid out in `bytes` as "c1|c2|...|c6".
    // `bytes` is taken over and becomes the pool as it is when the table was
    // empty; nothing else outside this class knows the pool's layout.
    void appendParsed(QByteArray &&bytes, std::vector<RecordSpan> &&records, std::vector<LongCellEnds> &&longEnds);

    // Makes this empty table hold the rows of `other` at `positions`, in
    // that order, over the same bytes (shared, not copied): they outlive
    // `other`'s rows, as a reload needs the records it looks for again.
    void shareRows(const RecordTable &other, const std::vector<qsizetype> &positions);

    // The row's six cells joined by "|": its bytes as the record file stores
    // them, and their text.
    QByteArrayView recordBytes(qsizetype position) const;
    QString joinedCells(qsizetype position) const;

    // Whether some row holds a character that GB18030 cannot store (an
    // unpaired surrogate, shown as U+FFFD): such a table is never saved.
    bool hasUnsavableText() const { return !m_unsavable.isEmpty(); }

    // Changes made between beginBulkChange and endBulkChange are announced
    // with one dataChanged over the rows they touched, not one per cell.
    void beginBulkChange();
    void endBulkChange();

    // Bytes held in the pool, dead records included (for tests and measurements).
    qint64 poolBytes() const { return m_pool.size() + m_edits.size(); }

    // Marks RemindDate cells that cannot be read as dates (main list only).
    void setMarkUnreadableDates(bool on) { m_markUnreadableDates = on; }

    // QAbstractItemModel
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    static qint64 spanBytes(const CellSpan &s);
    CellSpan appendCellsToPool(const std::array<QByteArrayView, SubItemCount> &cells);
    CellSpan encodeCells(const Cells &cells, RecordId id);
    void replaceSpan(qsizetype position, const CellSpan &span);
    void touched(qsizetype position, int firstColumn, int lastColumn);
    void compactIfWasteful();
    static RecordId newIds(qsizetype n);
    void structureChanged() { m_indexValid = false; }

    // The bytes as read, then what edits and inserts added: appending to the
    // file's bytes would copy all of them into a larger buffer. A record's
    // offset counts on from the first into the second.
    QByteArray m_pool;
    QByteArray m_edits;
    const char *poolAt(qint64 offset) const
    {
        return offset < m_pool.size() ? m_pool.constData() + offset : m_edits.constData() + (offset - m_pool.size());
    }
    std::vector<LongCellEnds> m_longEnds; // of rows longer than 65,535 bytes
    qint64 m_liveBytes = 0;
    QSet<RecordId> m_unsavable;
    std::vector<RecordSpan> m_rows;
    int m_bulkDepth = 0;
    qsizetype m_bulkFirst = -1, m_bulkLast = -1;
    int m_bulkFirstColumn = ColumnTotal, m_bulkLastColumn = -1;
    bool m_markUnreadableDates = false;
    // positionOf's index: m_positionById[id - m_indexBase] is a 1-based row,
    // or 0; rebuilt on demand after rows were inserted or removed.
    mutable std::vector<quint32> m_positionById;
    mutable RecordId m_indexBase = 0;
    mutable bool m_indexValid = false;
};

} // namespace pellaro
