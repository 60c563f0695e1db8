#include "core/ShownRows.h"

#include "core/DateText.h"

#include <algorithm>

namespace pellaro {

bool recordMatches(const RecordTable &table, qsizetype position, const QString &needle)
{
    if (needle.isEmpty())
        return true;
    return table.subItem(position, RecordTable::QQ).contains(needle, Qt::CaseInsensitive)
        || table.subItem(position, RecordTable::WangWang).contains(needle, Qt::CaseInsensitive);
}

namespace {

// One row's sort key, built once per sort: numbers and dates compare as
// numbers, before any text; empty cells come last.
struct SortKey
{
    enum Kind : quint8 { Number, Text, Empty };
    qint64 number = 0;
    quint32 textOffset = 0;
    quint32 textLength = 0;
    quint32 position = 0;
    Kind kind = Empty;
};

// A whole number of at most 18 digits (a QQ number, a row number).
bool readNumber(QStringView text, qint64 *out)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    qint64 n = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        n = n * 10 + (c.unicode() - u'0');
    }
    *out = n;
    return true;
}

bool isDateColumn(int column)
{
    return column == RecordTable::RecordDate || column == RecordTable::RemindDate;
}

} // namespace

ShownRows::ShownRows(RecordTable &table, QObject *parent) : QAbstractTableModel(parent), m_table(table)
{
    connect(&table, &QAbstractItemModel::dataChanged, this, &ShownRows::sourceDataChanged);
    connect(&table, &QAbstractItemModel::rowsAboutToBeInserted, this, &ShownRows::sourceRowsAboutToBeInserted);
    connect(&table, &QAbstractItemModel::rowsInserted, this, &ShownRows::sourceRowsInserted);
    connect(&table, &QAbstractItemModel::rowsAboutToBeRemoved, this, &ShownRows::sourceRowsAboutToBeRemoved);
    connect(&table, &QAbstractItemModel::rowsRemoved, this, &ShownRows::sourceRowsRemoved);
    connect(&table, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(&table, &QAbstractItemModel::modelReset, this, [this] {
        rebuild();
        endResetModel();
    });
}

std::vector<quint32> ShownRows::matchingPositions() const
{
    std::vector<quint32> out;
    const qsizetype n = m_table.count();
    if (m_needle.isEmpty()) {
        out.resize(size_t(n));
        for (qsizetype p = 1; p <= n; ++p)
            out[size_t(p - 1)] = quint32(p);
        return out;
    }
    for (qsizetype p = 1; p <= n; ++p) {
        if (recordMatches(m_table, p, m_needle))
            out.push_back(quint32(p));
    }
    return out;
}

void ShownRows::sortPositions(std::vector<quint32> &positions) const
{
    // From the file's order, so that records that compare equal keep it.
    std::sort(positions.begin(), positions.end());
    if (m_order == Order::File)
        return;
    const int column = m_sortColumn;
    // The cells' text goes into one pool: a million separate strings would
    // cost a million allocations and scatter the comparisons over memory.
    QString pool;
    std::vector<SortKey> keys(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        SortKey &k = keys[i];
        k.position = positions[i];
        if (column == 0) {
            k.kind = SortKey::Number;
            k.number = k.position;
            continue;
        }
        const QString cell = m_table.subItem(k.position, column);
        if (cell.isEmpty())
            continue;
        DateValue date;
        if (isDateColumn(column) && parseDateText(cell, &date)) {
            k.kind = SortKey::Number;
            k.number = date.julianDay * 86400 + date.secondsOfDay;
            continue;
        }
        if (!isDateColumn(column) && readNumber(cell, &k.number)) {
            k.kind = SortKey::Number;
            continue;
        }
        k.kind = SortKey::Text;
        k.textOffset = quint32(pool.size());
        k.textLength = quint32(cell.size());
        pool.append(cell);
    }
    auto text = [&pool](const SortKey &k) { return QStringView(pool).mid(k.textOffset, k.textLength); };
    auto less = [&text](const SortKey &a, const SortKey &b) {
        if (a.kind != b.kind)
            return a.kind < b.kind;
        if (a.kind == SortKey::Number)
            return a.number < b.number;
        if (a.kind == SortKey::Text)
            return text(a).compare(text(b), Qt::CaseInsensitive) < 0;
        return false;
    };
    // Stable: records that compare equal keep the file's order either way.
    if (m_order == Order::Ascending)
        std::stable_sort(keys.begin(), keys.end(), less);
    else
        std::stable_sort(keys.begin(), keys.end(), [&less](const SortKey &a, const SortKey &b) { return less(b, a); });
    for (size_t i = 0; i < keys.size(); ++i)
        positions[i] = keys[i].position;
}

void ShownRows::rebuild()
{
    m_positions.clear();
    if (isIdentity())
        return;
    m_positions = matchingPositions();
    sortPositions(m_positions);
}

void ShownRows::setNeedle(const QString &needle)
{
    if (needle == m_needle)
        return;
    beginResetModel();
    m_needle = needle;
    rebuild();
    endResetModel();
}

void ShownRows::sortBy(int column, Order order)
{
    if (column < 0 || column >= RecordTable::ColumnTotal)
        order = Order::File;
    if (order == m_order && (order == Order::File || column == m_sortColumn))
        return;
    relayout([this, column, order] {
        const bool wasIdentity = isIdentity();
        m_sortColumn = order == Order::File ? -1 : column;
        m_order = order;
        if (isIdentity()) {
            m_positions.clear();
        } else {
            if (wasIdentity)
                m_positions = matchingPositions();
            sortPositions(m_positions);
        }
    });
}

void ShownRows::relayout(const std::function<void()> &change)
{
    // The same rows in another order: the selection and the current row
    // follow their records.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<qsizetype> positionsBefore;
    positionsBefore.reserve(size_t(before.size()));
    for (const QModelIndex &i : before)
        positionsBefore.push_back(positionAt(i.row() + 1));

    change();

    QModelIndexList after;
    after.reserve(before.size());
    if (!before.isEmpty()) {
        std::vector<quint32> rowByPosition;
        if (!isIdentity()) {
            rowByPosition.assign(size_t(m_table.count()) + 1, 0);
            for (size_t r = 0; r < m_positions.size(); ++r)
                rowByPosition[m_positions[r]] = quint32(r + 1);
        }
        for (qsizetype i = 0; i < before.size(); ++i) {
            const qsizetype p = positionsBefore[size_t(i)];
            const qsizetype row = isIdentity() ? p : (p > 0 ? rowByPosition[size_t(p)] : 0);
            after << (row > 0 ? index(int(row - 1), before[i].column()) : QModelIndex());
        }
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

qsizetype ShownRows::positionAt(qsizetype row) const
{
    if (isIdentity())
        return row >= 1 && row <= m_table.count() ? row : 0;
    return row >= 1 && row <= qsizetype(m_positions.size()) ? m_positions[size_t(row - 1)] : 0;
}

qsizetype ShownRows::rowOf(qsizetype position) const
{
    if (isIdentity())
        return position >= 1 && position <= m_table.count() ? position : 0;
    const auto it = std::find(m_positions.begin(), m_positions.end(), quint32(position));
    return it == m_positions.end() ? 0 : qsizetype(it - m_positions.begin()) + 1;
}

void ShownRows::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    if (isIdentity()) {
        emit dataChanged(index(topLeft.row(), topLeft.column()), index(bottomRight.row(), bottomRight.column()), roles);
        return;
    }
    // The changed records lie anywhere among the shown rows; the view
    // repaints only the rows it shows.
    if (!m_positions.empty())
        emit dataChanged(index(0, topLeft.column()), index(int(m_positions.size()) - 1, bottomRight.column()), roles);
}

void ShownRows::sourceRowsAboutToBeInserted(const QModelIndex &, int first, int last)
{
    if (isIdentity())
        beginInsertRows(QModelIndex(), first, last);
}

void ShownRows::sourceRowsInserted(const QModelIndex &, int first, int last)
{
    if (isIdentity()) {
        endInsertRows();
        return;
    }
    const quint32 from = quint32(first + 1);
    const quint32 n = quint32(last - first + 1);
    for (quint32 &p : m_positions) {
        if (p >= from)
            p += n;
    }
    if (n > 1) {
        // Many rows at once: only a load does that; show it afresh.
        beginResetModel();
        rebuild();
        endResetModel();
        return;
    }
    if (!recordMatches(m_table, from, m_needle))
        return;
    // A new record that matches shows at its place in the file's order; in
    // a sorted list the sort then puts it where it belongs.
    int row = int(m_positions.size());
    if (m_order == Order::File)
        row = int(std::lower_bound(m_positions.begin(), m_positions.end(), from) - m_positions.begin());
    beginInsertRows(QModelIndex(), row, row);
    m_positions.insert(m_positions.begin() + row, from);
    endInsertRows();
    if (m_order != Order::File)
        relayout([this] { sortPositions(m_positions); });
}

void ShownRows::sourceRowsAboutToBeRemoved(const QModelIndex &, int first, int last)
{
    if (isIdentity()) {
        beginRemoveRows(QModelIndex(), first, last);
        return;
    }
    const quint32 lo = quint32(first + 1), hi = quint32(last + 1);
    for (int row = int(m_positions.size()) - 1; row >= 0; --row) {
        const quint32 p = m_positions[size_t(row)];
        if (p < lo || p > hi)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_positions.erase(m_positions.begin() + row);
        endRemoveRows();
    }
}

void ShownRows::sourceRowsRemoved(const QModelIndex &, int first, int last)
{
    if (isIdentity()) {
        endRemoveRows();
        return;
    }
    const quint32 n = quint32(last - first + 1);
    for (quint32 &p : m_positions) {
        if (p > quint32(last + 1))
            p -= n;
    }
}

int ShownRows::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return isIdentity() ? int(m_table.count()) : int(m_positions.size());
}

int ShownRows::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : RecordTable::ColumnTotal;
}

QVariant ShownRows::data(const QModelIndex &index, int role) const
{
    const qsizetype p = index.isValid() ? positionAt(index.row() + 1) : 0;
    if (p == 0)
        return {};
    return m_table.data(m_table.index(int(p - 1), index.column()), role);
}

QVariant ShownRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_table.headerData(section, orientation, role);
}

Qt::ItemFlags ShownRows::flags(const QModelIndex &index) const
{
    const qsizetype p = index.isValid() ? positionAt(index.row() + 1) : 0;
    if (p == 0)
        return Qt::NoItemFlags;
    return m_table.flags(m_table.index(int(p - 1), index.column()));
}

} // namespace pellaro
