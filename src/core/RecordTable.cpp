#include "core/RecordTable.h"

#include "core/DateText.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace pellaro {

namespace {
constexpr char16_t Separator = u'|';
}

RecordTable::RecordTable(QObject *parent) : QAbstractTableModel(parent) {}

QStringList RecordTable::columnHeaders()
{
    return {QStringLiteral("编号"),     QStringLiteral("记录日期"), QStringLiteral("QQ"),  QStringLiteral("拍下旺旺"),
            QStringLiteral("提醒时间"), QStringLiteral("是否操作"), QStringLiteral("备注")};
}

qint64 RecordTable::spanChars(const CellSpan &s)
{
    qint64 n = SubItemCount - 1;
    for (quint32 l : s.length)
        n += l;
    return n;
}

qint64 RecordTable::cellStart(const CellSpan &s, int k) const
{
    qint64 start = s.offset;
    for (int j = 0; j < k - 1; ++j)
        start += qint64(s.length[size_t(j)]) + 1;
    return start;
}

QStringView RecordTable::subItemView(qsizetype position, int k) const
{
    Q_ASSERT(k >= 1 && k <= SubItemCount);
    const CellSpan &s = m_rows[size_t(position - 1)].span;
    const quint32 len = s.length[size_t(k - 1)];
    if (len == 0)
        return {};
    return QStringView(m_pool.constData() + cellStart(s, k), qsizetype(len));
}

QStringView RecordTable::joinedCells(qsizetype position) const
{
    const CellSpan &s = m_rows[size_t(position - 1)].span;
    return QStringView(m_pool.constData() + s.offset, qsizetype(spanChars(s)));
}

RecordTable::Cells RecordTable::cells(qsizetype position) const
{
    Cells c;
    for (int k = 1; k <= SubItemCount; ++k)
        c[size_t(k - 1)] = subItem(position, k);
    return c;
}

RecordTable::CellSpan RecordTable::appendCellsToPool(const std::array<QStringView, SubItemCount> &cells)
{
    // The views may point into the pool itself: join them first, then append.
    qsizetype total = SubItemCount - 1;
    for (const QStringView &c : cells)
        total += c.size();
    QString joined;
    joined.reserve(total);
    CellSpan span;
    for (int k = 0; k < SubItemCount; ++k) {
        if (k > 0)
            joined.append(QChar(Separator));
        joined.append(cells[size_t(k)]);
        span.length[size_t(k)] = quint32(cells[size_t(k)].size());
    }
    span.offset = m_pool.size();
    m_pool.append(joined);
    return span;
}

void RecordTable::touched(qsizetype position, int firstColumn, int lastColumn)
{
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
    if (m_bulkFirst >= 1 && m_bulkLast <= count()) {
        emit dataChanged(index(int(m_bulkFirst - 1), m_bulkFirstColumn), index(int(m_bulkLast - 1), m_bulkLastColumn));
    }
}

RecordId RecordTable::newIds(qsizetype n)
{
    // One sequence for the whole program: a record read again by a reload
    // gets a new id, so nothing that held the old one can mistake it.
    static std::atomic<RecordId> next{1};
    return next.fetch_add(RecordId(n));
}

RecordId RecordTable::appendRow(const Cells &cells)
{
    return insertRow(count() + 1, cells);
}

RecordId RecordTable::insertRow(qsizetype position, const Cells &cells)
{
    Q_ASSERT(position >= 1 && position <= count() + 1);
    std::array<QStringView, SubItemCount> views;
    for (size_t k = 0; k < views.size(); ++k)
        views[k] = cells[k];
    const int row = int(position - 1);
    beginInsertRows(QModelIndex(), row, row);
    Row r;
    r.span = appendCellsToPool(views);
    r.id = newIds(1);
    m_liveChars += spanChars(r.span);
    m_rows.insert(m_rows.begin() + row, r);
    structureChanged();
    endInsertRows();
    renumberRows(position + 1);
    return r.id;
}

void RecordTable::appendParsed(QString &&text, const std::vector<RecordSpan> &rows)
{
    qint64 base = 0;
    if (m_rows.empty() && m_pool.isEmpty()) {
        m_pool = std::move(text); // the common case at start-up: no copy at all
    } else {
        base = m_pool.size();
        m_pool.append(text);
        text.clear();
    }
    if (rows.empty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows(QModelIndex(), first, first + int(rows.size()) - 1);
    m_rows.reserve(m_rows.size() + rows.size());
    RecordId id = newIds(qsizetype(rows.size()));
    for (const RecordSpan &p : rows) {
        Row r;
        r.span.offset = base + p.offset;
        r.span.length = p.length;
        r.id = id++;
        m_liveChars += spanChars(r.span);
        m_rows.push_back(r);
    }
    structureChanged();
    endInsertRows();
}

void RecordTable::removeRowAt(qsizetype position)
{
    Q_ASSERT(position >= 1 && position <= count());
    beginRemoveRows(QModelIndex(), int(position - 1), int(position - 1));
    m_liveChars -= spanChars(m_rows[size_t(position - 1)].span);
    m_rows.erase(m_rows.begin() + (position - 1));
    structureChanged();
    endRemoveRows();
    renumberRows(position);
}

void RecordTable::renumberRows(qsizetype from)
{
    if (from < 1)
        from = 1;
    if (from <= count())
        emit dataChanged(index(int(from - 1), 0), index(int(count() - 1), 0), {Qt::DisplayRole, Qt::ToolTipRole});
}

qsizetype RecordTable::positionOf(RecordId id) const
{
    if (!m_indexValid) {
        // Ids are handed out in blocks, so one vector over their range is
        // small and needs no hashing: 4 bytes a row.
        RecordId lo = std::numeric_limits<RecordId>::max(), hi = 0;
        for (const Row &r : m_rows) {
            lo = std::min(lo, r.id);
            hi = std::max(hi, r.id);
        }
        m_positionById.assign(m_rows.empty() ? 0 : size_t(hi - lo + 1), 0);
        m_indexBase = lo;
        for (size_t i = 0; i < m_rows.size(); ++i)
            m_positionById[size_t(m_rows[i].id - lo)] = quint32(i + 1);
        m_indexValid = true;
    }
    if (id < m_indexBase || id - m_indexBase >= m_positionById.size())
        return 0;
    return m_positionById[size_t(id - m_indexBase)];
}

void RecordTable::removeAll()
{
    beginResetModel();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_pool = QString();
    m_liveChars = 0;
    structureChanged();
    endResetModel();
}

void RecordTable::takeRowsFrom(RecordTable &other)
{
    beginResetModel();
    other.beginResetModel();
    m_rows = std::move(other.m_rows);
    m_pool = std::move(other.m_pool);
    m_liveChars = other.m_liveChars;
    other.m_rows.clear();
    other.m_pool = QString();
    other.m_liveChars = 0;
    structureChanged();
    other.structureChanged();
    other.endResetModel();
    endResetModel();
}

void RecordTable::replaceSpan(qsizetype position, const CellSpan &span)
{
    Row &r = m_rows[size_t(position - 1)];
    m_liveChars += spanChars(span) - spanChars(r.span);
    r.span = span;
}

void RecordTable::setSubItem(qsizetype position, int k, QStringView text)
{
    Q_ASSERT(k >= 1 && k <= SubItemCount);
    if (subItemView(position, k) == text)
        return;
    // Compaction frees the pool: a text that lies in it is copied first.
    const bool inPool = text.data() >= m_pool.constData() && text.data() < m_pool.constData() + m_pool.size();
    const QString copy = inPool ? text.toString() : QString();
    if (inPool)
        text = copy;
    compactIfWasteful();
    std::array<QStringView, SubItemCount> views;
    for (int j = 1; j <= SubItemCount; ++j)
        views[size_t(j - 1)] = j == k ? text : subItemView(position, j);
    replaceSpan(position, appendCellsToPool(views));
    touched(position, k, k);
}

void RecordTable::compactIfWasteful()
{
    // Edits append; once more than half the pool is dead text, copy the
    // live rows into a fresh pool. Amortised over the edits that made the waste.
    if (m_pool.size() <= 2 * m_liveChars + (1 << 20))
        return;
    QString fresh;
    fresh.reserve(qsizetype(m_liveChars));
    for (Row &r : m_rows) {
        const qint64 n = spanChars(r.span);
        const qint64 at = fresh.size();
        fresh.append(QStringView(m_pool.constData() + r.span.offset, qsizetype(n)));
        r.span.offset = at;
    }
    m_pool = std::move(fresh);
}

int RecordTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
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
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (column == 0)
            return text(position);
        return shownText(subItemView(position, column));
    case FullTextRole:
        return column == 0 ? text(position) : subItem(position, column);
    case Qt::ToolTipRole:
        if (m_markUnreadableDates && column == RemindDate && !parseDateText(subItemView(position, column), nullptr))
            return QStringLiteral("无法识别的日期");
        // The text, for cells too narrow to show it.
        if (column == 0)
            return text(position);
        if (!subItemView(position, column).isEmpty())
            return shownText(subItemView(position, column));
        return {};
    case UnreadableDateRole:
        return m_markUnreadableDates && column == RemindDate && !parseDateText(subItemView(position, column), nullptr);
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
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace pellaro
