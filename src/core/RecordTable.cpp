/*
 * Puts Qt's model signals around a store that knows nothing of them. Changes to the rows run
 * between a begin and an end call of Qt's, with the store changed in between, so that views see
 * the old rows until the end call. Cell edits go through touched(), which signals at once or,
 * during a bulk change, only widens a range that the outermost endBulkChange() announces. Callers
 * count positions from 1 and Qt counts rows from 0, so the conversion happens here. For reading,
 * data() decodes a cell's bytes on request and keeps no text.
 */
#include "core/RecordTable.h"

#include "core/DateText.h"
#include "core/TextDecoding.h"

namespace pellaro {

namespace {
// Enough bytes for ShownCellChars characters and one more.
constexpr qsizetype ShownCellBytes = RecordTable::ShownCellChars * 4 + 4;
}

RecordTable::RecordTable(QObject *parent) : QAbstractTableModel(parent) {}

// The order is the column numbering itself, since headerData() uses the section as the index into
// this list.
QStringList RecordTable::columnHeaders()
{
    return {QStringLiteral("编号"),     QStringLiteral("记录日期"), QStringLiteral("QQ"),  QStringLiteral("拍下旺旺"),
            QStringLiteral("提醒时间"), QStringLiteral("是否操作"), QStringLiteral("备注")};
}

void RecordTable::touched(qsizetype position, int firstColumn, int lastColumn)
{
    // The range is one rectangle around all touched cells: edits at row 3, column 2 and row 9,
    // column 5 are announced as rows 3 to 9, columns 2 to 5, untouched cells included.
    if (m_bulkDepth > 0) {
        if (m_bulkFirst < 0 || position < m_bulkFirst)
            m_bulkFirst = position;
        if (position > m_bulkLast)
            m_bulkLast = position;
        m_bulkFirstColumn = qMin(m_bulkFirstColumn, firstColumn);
        m_bulkLastColumn = qMax(m_bulkLastColumn, lastColumn);
        return;
    }
    emit dataChanged(index(int(position - 1), firstColumn), index(int(position - 1), lastColumn));
}

void RecordTable::beginBulkChange()
{
    // Only the outermost call resets the range. The column limits start inverted (7 and -1), so
    // the first touched cell sets both.
    if (m_bulkDepth++ == 0) {
        m_bulkFirst = m_bulkLast = -1;
        m_bulkFirstColumn = ColumnTotal;
        m_bulkLastColumn = -1;
    }
}

void RecordTable::endBulkChange()
{
    Q_ASSERT(m_bulkDepth > 0);
    if (--m_bulkDepth > 0)
        return;
    // When nothing was touched, m_bulkFirst is still -1 and no signal goes out.
    if (m_bulkFirst >= 1 && m_bulkLast <= count()) {
        emit dataChanged(index(int(m_bulkFirst - 1), m_bulkFirstColumn), index(int(m_bulkLast - 1), m_bulkLastColumn));
    }
}

RecordId RecordTable::appendRow(const Cells &cells)
{
    return insertRow(count() + 1, cells);
}

RecordId RecordTable::insertRow(qsizetype position, const Cells &cells)
{
    Q_ASSERT(position >= 1 && position <= count() + 1);
    beginInsertRows(QModelIndex(), int(position - 1), int(position - 1));
    const RecordId id = m_store.insertRow(position, cells);
    endInsertRows();
    return id;
}

RecordId RecordTable::insertRowsAt(qsizetype position, const std::vector<Cells> &rows)
{
    Q_ASSERT(position >= 1 && position <= count() + 1);
    // An empty range cannot be announced to Qt: its last row would lie before its first. The 0
    // returned here is no new record's id.
    if (rows.empty())
        return 0;
    const int row = int(position - 1);
    // Qt takes the first and last row, both included: three rows at position 5 are announced as 4
    // to 6.
    beginInsertRows(QModelIndex(), row, row + int(rows.size()) - 1);
    const RecordId first = m_store.insertRowsAt(position, rows);
    endInsertRows();
    return first;
}

void RecordTable::appendParsed(QByteArray &&bytes, std::vector<RecordSpan> &&rows, std::vector<LongCellEnds> &&longEnds)
{
    if (rows.empty()) {
        m_store.appendParsed(std::move(bytes), std::move(rows), std::move(longEnds));
        return;
    }
    // Into an empty table (the start, a reload) the rows come as a reset:
    // a view then sizes its rows once instead of inserting a million.
    if (count() == 0) {
        beginResetModel();
        m_store.appendParsed(std::move(bytes), std::move(rows), std::move(longEnds));
        endResetModel();
        return;
    }
    // Both numbers are taken before the store changes and `rows` is handed over: 3 records after
    // 10 existing ones become rows 10 to 12.
    const int first = int(count());
    beginInsertRows(QModelIndex(), first, first + int(rows.size()) - 1);
    m_store.appendParsed(std::move(bytes), std::move(rows), std::move(longEnds));
    endInsertRows();
}

void RecordTable::shareRows(const RecordTable &other, const std::vector<qsizetype> &positions)
{
    if (positions.empty()) {
        m_store.shareRows(other.m_store, positions);
        return;
    }
    // Starts at row 0 because the table must be empty beforehand.
    beginInsertRows(QModelIndex(), 0, int(positions.size()) - 1);
    m_store.shareRows(other.m_store, positions);
    endInsertRows();
}

void RecordTable::removeRowAt(qsizetype position)
{
    removeRowsAt(position, 1);
}

void RecordTable::removeRowsAt(qsizetype position, qsizetype n)
{
    Q_ASSERT(position >= 1 && n >= 0 && position + n - 1 <= count());
    if (n == 0)
        return;
    // Removing 2 rows from position 3 announces rows 2 to 3.
    beginRemoveRows(QModelIndex(), int(position - 1), int(position + n - 2));
    m_store.removeRowsAt(position, n);
    endRemoveRows();
}

void RecordTable::takeRowsFrom(RecordTable &other)
{
    // Both models lose or gain all their rows, so both are reset around the one move; views of
    // either drop their indexes.
    beginResetModel();
    other.beginResetModel();
    m_store.takeRowsFrom(other.m_store);
    other.endResetModel();
    endResetModel();
}

void RecordTable::setSubItem(qsizetype position, int k, QStringView text)
{
    // The store answers false when the cell already held the text, and then no view is told to
    // repaint.
    if (m_store.setSubItem(position, k, text))
        touched(position, k, k);
}

int RecordTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(count());
}

int RecordTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnTotal;
}

QVariant RecordTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const qsizetype position = index.row() + 1;
    // Must be settled before any cell is read, because the store's cells are numbered from 1.
    const int column = index.column();
    // The row's number is the showing models' to give (see the class comment).
    if (column == 0)
        return role == UnreadableDateRole ? QVariant(false) : QVariant();
    // The flag and the column are tested first, so other cells are not parsed. The buffer has to
    // outlive the parse, as the view returned by cellText() may point into it.
    const auto unreadableDate = [&] {
        CellText buffer;
        return m_markUnreadableDates && column == RemindDate
               && !parseDateText(cellText(position, column, buffer), nullptr);
    };
    const auto shown = [&] {
        // Only the start of a long cell is decoded: the list shows no more.
        const QByteArrayView bytes = cellBytes(position, column);
        // GB18030 uses at most 4 bytes for a character, so 1,204 bytes give more than 300 UTF-16
        // units of well-formed text. A character split at the end of those bytes lies beyond the
        // 300 and is cut off by shownText().
        if (bytes.size() <= ShownCellBytes)
            return shownText(decodeGb18030(bytes));
        const QString start = decodeGb18030(bytes.first(ShownCellBytes));
        // Bytes were left out in either case, so a start that decodes to 300 units or fewer still
        // gets the ellipsis.
        return start.size() > ShownCellChars ? shownText(start) : start + QChar(0x2026);
    };
    switch (role) {
    case Qt::DisplayRole:
        return shown();
    case FullTextRole:
        return subItem(position, column);
    case Qt::ToolTipRole:
        // The warning takes the place of the cell's text.
        if (unreadableDate())
            return QStringLiteral("无法识别的日期");
        // The text, for cells too narrow to show it.
        if (!cellBytes(position, column).isEmpty())
            return shown();
        return {};
    case UnreadableDateRole:
        return unreadableDate();
    default:
        return {};
    }
}

QString RecordTable::shownText(QStringView cell)
{
    // A cell of megabytes (a file that is not ours, read as one line) would
    // take the list's text layout seconds and gigabytes; nobody reads that
    // much in a cell. The file keeps the whole text, and copies take it all.
    if (cell.size() <= ShownCellChars)
        return cell.toString();
    // If the 300th unit is the first half of a surrogate pair, the cut moves back to 299, so that
    // no half character is shown.
    qsizetype cut = ShownCellChars;
    if (cell[cut - 1].isHighSurrogate())
        --cut;
    return cell.first(cut).toString() + QChar(0x2026);
}

QVariant RecordTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnTotal)
        return columnHeaders().at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags RecordTable::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without the editable flag, views offer no editing in place; cells change through
    // setSubItem().
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace pellaro
