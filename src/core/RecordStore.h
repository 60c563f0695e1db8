#pragma once

#include "core/RecordFormat.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringView>

#include <array>
#include <vector>

namespace pellaro {

// Identifies one record for as long as the program runs, whatever rows are
// inserted or removed around it; never reused, also across reloads.
using RecordId = quint64;

// The columns of the record lists: the row's number (column 0, the list's,
// not the record's) and the record's six cells, numbered as sub-items 1 to 6.
struct RecordColumns
{
    static constexpr int SubItemCount = RecordCellCount;
    static constexpr int ColumnTotal = 7;
    enum SubItem { RecordDate = 1, QQ = 2, WangWang = 3, RemindDate = 4, Status = 5, Remark = 6 };
};

// A record's cell by its column: the columns count from 1 (the list's row
// number is column 0), a record's cells from 0.
template <typename Cells> auto &cellAt(Cells &cells, RecordColumns::SubItem column)
{
    return cells[size_t(column - 1)];
}

// The records themselves, without Qt's model interface: one row per record,
// each with a RecordId and six cells. Positions are 1-based, as the row
// numbers the user sees.
//
// All records live in an append-only pool of GB18030 bytes, the file's own
// bytes as read and then what edits added; a row holds the offset of its six
// cells, stored one after another with one "|" between them. A million rows
// then cost one allocation instead of six million, and the text of a cell is
// decoded only when it is shown, copied or compared. A save writes the bytes
// of untouched rows as they lie.
class RecordStore : public RecordColumns
{
public:
    using Cells = std::array<QString, SubItemCount>;
    using CellSpan = RecordSpan;

    RecordStore() = default;
    RecordStore(const RecordStore &) = delete;
    RecordStore &operator=(const RecordStore &) = delete;

    qsizetype count() const { return qsizetype(m_rows.size()); }

    // Inserts a row that becomes row `position` (1 to count() + 1).
    RecordId insertRow(qsizetype position, const Cells &cells);
    // Many rows at once (an import): they become rows `position` on, in
    // their order, with consecutive ids from the one returned.
    RecordId insertRowsAt(qsizetype position, const std::vector<Cells> &rows);
    // Removes `n` rows from `position` on in one move.
    void removeRowsAt(qsizetype position, qsizetype n);
    // Takes over the rows of `other` (which is left empty), their ids included.
    void takeRowsFrom(RecordStore &other);

    RecordId idAt(qsizetype position) const { return m_rows[size_t(position - 1)].id(); }
    // The row that holds the record now, or 0 when it is gone.
    qsizetype positionOf(RecordId id) const;
    QString subItem(qsizetype position, int k) const;
    // The cell's GB18030 bytes; valid until the store changes.
    QByteArrayView cellBytes(qsizetype position, int k) const;
    // A short cell's text without allocating: ASCII cells of up to
    // CellText::SmallChars bytes are widened into `buffer`, others decoded
    // into it. Valid while `buffer` lives and the store does not change.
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
    // Sets a cell; false when it held that text already (nothing changed).
    bool setSubItem(qsizetype position, int k, QStringView text);
    Cells cells(qsizetype position) const;

    // The one way parsed records come in: the GB18030 bytes and spans
    // splitRecords() made, each record laid out in `bytes` as "c1|c2|...|c6".
    // `bytes` is taken over and becomes the pool as it is when the store was
    // empty; nothing else outside this class knows the pool's layout.
    void appendParsed(QByteArray &&bytes, std::vector<RecordSpan> &&records, std::vector<LongCellEnds> &&longEnds);

    // Makes this empty store hold the rows of `other` at `positions`, in
    // that order, over the same bytes (shared, not copied): they outlive
    // `other`'s rows, as a reload needs the records it looks for again.
    void shareRows(const RecordStore &other, const std::vector<qsizetype> &positions);

    // The row's six cells joined by "|": its bytes as the record file stores
    // them, and their text.
    QByteArrayView recordBytes(qsizetype position) const;
    QString joinedCells(qsizetype position) const;

    // Whether some row holds a character that GB18030 cannot store (an
    // unpaired surrogate, shown as U+FFFD): such a table is never saved.
    bool hasUnsavableText() const { return !m_unsavable.isEmpty(); }

    // Bytes held in the pool, dead records included (for tests and measurements).
    qint64 poolBytes() const { return m_pool.size() + m_edits.size(); }

private:
    static qint64 spanBytes(const CellSpan &s) { return s.size; }
    CellSpan appendCellsToPool(const std::array<QByteArrayView, SubItemCount> &cells);
    CellSpan encodeCells(const Cells &cells, RecordId id);
    void replaceSpan(qsizetype position, const CellSpan &span);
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
    // positionOf's index: m_positionById[id - m_indexBase] is a 1-based row,
    // or 0; rebuilt on demand after rows were inserted or removed.
    mutable std::vector<quint32> m_positionById;
    mutable RecordId m_indexBase = 0;
    mutable bool m_indexValid = false;
};

} // namespace pellaro
