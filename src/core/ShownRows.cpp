#include "core/ShownRows.h"

#include "core/Clock.h"
#include "core/DateText.h"
#include "core/TextDecoding.h"

#include <algorithm>
#include <cstring>

namespace pellaro {

namespace {

// Latin letters in either case are the same letter; nothing else changes.
// (Qt's case-insensitive search folds every script and costs most of a
// search over a million records.)
inline char16_t foldLatin(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

bool containsFolded(QStringView haystack, QStringView needle)
{
    const qsizetype n = needle.size();
    const char16_t first = foldLatin(needle[0].unicode());
    for (qsizetype i = 0; i + n <= haystack.size(); ++i) {
        if (foldLatin(haystack[i].unicode()) != first)
            continue;
        qsizetype j = 1;
        while (j < n && foldLatin(haystack[i + j].unicode()) == foldLatin(needle[j].unicode()))
            ++j;
        if (j == n)
            return true;
    }
    return false;
}

} // namespace

bool recordMatches(const RecordTable &table, qsizetype position, const QString &needle, bool remarks)
{
    return RecordSearch(needle, remarks).matches(table, position);
}

namespace {

// The length of the GB18030 code at p by its shape alone: 2 or 4 for a
// character, 1 for ASCII or a byte that starts no code. Unlike the record
// split, a four-byte code no character is assigned to still counts as 4: the
// needle is encoded text, so it holds none, and a match cannot start inside one.
inline int codeLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned b1 = p[0];
    if (b1 < 0x81 || b1 == 0xFF || end - p < 2)
        return 1;
    const unsigned b2 = p[1];
    if (b2 >= 0x40 && b2 <= 0xFE && b2 != 0x7F)
        return 2;
    if (b2 >= 0x30 && b2 <= 0x39 && end - p >= 4 && p[2] >= 0x81 && p[2] <= 0xFE && p[3] >= 0x30 && p[3] <= 0x39)
        return 4;
    return 1;
}

inline unsigned char foldByte(unsigned char b)
{
    return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

} // namespace

RecordSearch::RecordSearch(const QString &needle, bool remarks) : m_remarks(remarks)
{
    encodeGb18030(needle, m_bytes);
    m_foldHere = QByteArray(m_bytes.size(), '\0');
    auto *b = reinterpret_cast<unsigned char *>(m_bytes.data());
    const unsigned char *end = b + m_bytes.size();
    for (unsigned char *p = b; p < end;) {
        const int n = codeLength(p, end);
        if (n == 1 && *p < 0x80) {
            *p = foldByte(*p);
            m_foldHere[qsizetype(p - b)] = 1;
        }
        p += n;
    }
}

bool RecordSearch::inCell(QByteArrayView cell) const
{
    const qsizetype m = m_bytes.size();
    const auto *c = reinterpret_cast<const unsigned char *>(cell.data());
    const auto *needle = reinterpret_cast<const unsigned char *>(m_bytes.constData());
    const char *fold = m_foldHere.constData();
    const unsigned char *end = c + cell.size();
    // Starts at character boundaries only: a match from the middle of a
    // code would be other text.
    for (const unsigned char *p = c; end - p >= m; p += codeLength(p, end)) {
        qsizetype j = 0;
        while (j < m && (fold[j] ? foldByte(p[j]) : p[j]) == needle[j])
            ++j;
        if (j == m)
            return true;
    }
    return false;
}

bool RecordSearch::matches(const RecordTable &table, qsizetype position) const
{
    if (m_bytes.isEmpty())
        return true;
    return inCell(table.cellBytes(position, RecordTable::QQ)) || inCell(table.cellBytes(position, RecordTable::WangWang))
           || (m_remarks && inCell(table.cellBytes(position, RecordTable::Remark)));
}

namespace {

// One row's sort key, built once per sort: numbers and dates compare as
// numbers, before any text; empty cells come last. Text compares by its
// GB18030 bytes, the record's own: GB18030 lists the common Chinese
// characters in pinyin order, so names sort as a seller reads them, with
// nothing decoded. A text's first eight bytes are packed into `value`, so
// most comparisons of a million accounts never reach the text itself.
struct SortKey
{
    enum Kind : quint8 { Number, Text, Empty };
    quint64 value = 0; // the number (as qint64), or the text's packed start
    quint32 textOffset = 0;
    quint32 position = 0;
    quint16 textLength = 0;
    Kind kind = Empty;
};

constexpr int PackedBytes = 8;

int compareKeys(const SortKey &a, const SortKey &b, const char *pool)
{
    if (a.kind != b.kind)
        return a.kind < b.kind ? -1 : 1;
    if (a.kind == SortKey::Number) {
        const qint64 x = qint64(a.value), y = qint64(b.value);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.kind == SortKey::Empty)
        return 0;
    if (a.value != b.value)
        return a.value < b.value ? -1 : 1;
    // The same first eight bytes: the rest decides, then the length.
    const int n = std::min(a.textLength, b.textLength);
    if (n > PackedBytes) {
        const int c = memcmp(pool + a.textOffset + PackedBytes, pool + b.textOffset + PackedBytes, size_t(n - PackedBytes));
        if (c != 0)
            return c;
    }
    return a.textLength == b.textLength ? 0 : (a.textLength < b.textLength ? -1 : 1);
}

// A whole number of at most 18 digits (a QQ number, a row number).
bool readNumber(QByteArrayView text, qint64 *out)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    qint64 n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    *out = n;
    return true;
}

bool isDateColumn(int column)
{
    return column == RecordTable::RecordDate || column == RecordTable::RemindDate;
}

} // namespace

QVariant dataWithOverdue(const RecordTable &table, qsizetype position, int column, int role)
{
    if (role == OverdueDaysRole)
        return overdueDays(table, position, Clock::instance().today().toJulianDay());
    QVariant value = table.data(table.index(int(position - 1), column), role);
    if (role == Qt::ToolTipRole && column == RecordTable::RemindDate) {
        // How late it is, without counting the days by hand.
        const qint64 late = overdueDays(table, position, Clock::instance().today().toJulianDay());
        if (late > 0)
            return QStringLiteral("%1\n已逾期 %2 天").arg(value.toString()).arg(late);
    }
    return value;
}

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
    if (m_view != TimeView::All) {
        const qint64 today = m_viewDay.toJulianDay();
        const RecordSearch search(m_needle, m_remarks);
        for (qsizetype p = 1; p <= n; ++p) {
            if (inTimeView(m_table, p, m_view, today) && search.matches(m_table, p))
                out.push_back(quint32(p));
        }
        return out;
    }
    if (m_needle.isEmpty()) {
        out.resize(size_t(n));
        for (qsizetype p = 1; p <= n; ++p)
            out[size_t(p - 1)] = quint32(p);
        return out;
    }
    const RecordSearch search(m_needle, m_remarks);
    for (qsizetype p = 1; p <= n; ++p) {
        if (search.matches(m_table, p))
            out.push_back(quint32(p));
    }
    return out;
}

void ShownRows::sortPositions(std::vector<quint32> &positions) const
{
    sortTablePositions(m_table, positions, m_sortColumn, m_order);
}

ShownRows::Order ShownRows::nextOrder(int sortedColumn, Order current, int clicked)
{
    if (clicked != sortedColumn || current == Order::File)
        return Order::Ascending;
    return current == Order::Ascending ? Order::Descending : Order::File;
}

void sortTablePositions(const RecordTable &table, std::vector<quint32> &positions, int column, ShownRows::Order order)
{
    using Order = ShownRows::Order;
    // From the file's order, so that records that compare equal keep it.
    std::sort(positions.begin(), positions.end());
    if (order == Order::File || column < 0 || column >= RecordTable::ColumnTotal)
        return;
    // The cells' bytes go into one pool: a million separate strings would
    // cost a million allocations and scatter the comparisons over memory.
    QByteArray pool;
    std::vector<SortKey> keys(positions.size());
    RecordTable::CellText buffer;
    for (size_t i = 0; i < positions.size(); ++i) {
        SortKey &k = keys[i];
        k.position = positions[i];
        if (column == 0) {
            k.kind = SortKey::Number;
            k.value = k.position;
            continue;
        }
        const QByteArrayView bytes = table.cellBytes(k.position, column);
        if (bytes.isEmpty())
            continue;
        DateValue date;
        qint64 number = 0;
        if (isDateColumn(column) && parseDateText(table.cellText(k.position, column, buffer), &date)) {
            k.kind = SortKey::Number;
            k.value = quint64(date.julianDay * 86400 + date.secondsOfDay);
            continue;
        }
        if (!isDateColumn(column) && readNumber(bytes, &number)) {
            k.kind = SortKey::Number;
            k.value = quint64(number);
            continue;
        }
        // Latin letters in either case sort together. A cell longer than a
        // sort key holds is compared by its start; such text is no account.
        k.kind = SortKey::Text;
        k.textOffset = quint32(pool.size());
        k.textLength = quint16(std::min<qsizetype>(bytes.size(), 0xFFFF));
        pool.append(bytes.first(k.textLength));
        auto *t = reinterpret_cast<unsigned char *>(pool.data() + k.textOffset);
        const unsigned char *end = t + k.textLength;
        // Only ASCII characters fold: a two-byte code's second byte may be a letter.
        for (unsigned char *c = t; c < end;) {
            const int n = codeLength(c, end);
            if (n == 1)
                *c = foldByte(*c);
            c += n;
        }
        for (int b = 0; b < PackedBytes; ++b)
            k.value = (k.value << 8) | (b < k.textLength ? t[b] : 0);
    }
    const char *text = pool.constData();
    // Records that compare equal keep the file's order, either way; empty
    // cells stay last either way too, where they are out of the way.
    if (order == Order::Ascending) {
        std::sort(keys.begin(), keys.end(), [text](const SortKey &a, const SortKey &b) {
            const int c = compareKeys(a, b, text);
            return c < 0 || (c == 0 && a.position < b.position);
        });
    } else {
        std::sort(keys.begin(), keys.end(), [text](const SortKey &a, const SortKey &b) {
            if ((a.kind == SortKey::Empty) != (b.kind == SortKey::Empty))
                return b.kind == SortKey::Empty;
            const int c = compareKeys(a, b, text);
            return c > 0 || (c == 0 && a.position < b.position);
        });
    }
    for (size_t i = 0; i < keys.size(); ++i)
        positions[i] = keys[i].position;
}

void ShownRows::rebuild()
{
    m_shownStillMatch = true;
    m_strays.clear();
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
    // Typing on narrows the search: only the rows shown can still match,
    // in the order they are shown. Not after an account was edited: a
    // record that came to match is not among them.
    const bool narrows = !m_needle.isEmpty() && m_shownStillMatch && containsFolded(needle, m_needle);
    m_needle = needle;
    if (narrows) {
        std::vector<quint32> kept;
        const RecordSearch search(m_needle, m_remarks);
        for (quint32 p : m_positions) {
            if (search.matches(m_table, p))
                kept.push_back(p);
        }
        m_positions = std::move(kept);
        m_strays.clear();
    } else {
        rebuild();
    }
    m_shownStillMatch = true;
    endResetModel();
}

void ShownRows::setSearchRemarks(bool on)
{
    if (on == m_remarks)
        return;
    m_remarks = on;
    if (m_needle.isEmpty())
        return;
    beginResetModel();
    rebuild();
    endResetModel();
}

void ShownRows::setView(TimeView view)
{
    const QDate today = Clock::instance().today();
    // Chosen again, a view looks again: records marked or edited since
    // stayed in sight until now.
    if (view == TimeView::All && m_view == TimeView::All)
        return;
    beginResetModel();
    m_view = view;
    m_viewDay = today;
    rebuild();
    endResetModel();
}

bool ShownRows::shows(qsizetype position) const
{
    return (m_view == TimeView::All || inTimeView(m_table, position, m_view, m_viewDay.toJulianDay()))
           && recordMatches(m_table, position, m_needle, m_remarks);
}

void ShownRows::recheckStrays(qsizetype firstPosition, qsizetype lastPosition)
{
    const RecordSearch search(m_needle, m_remarks);
    const qint64 day = m_viewDay.toJulianDay();
    for (quint32 p : m_positions) {
        if (p < firstPosition || p > lastPosition)
            continue;
        const bool belongs = (m_view == TimeView::All || inTimeView(m_table, p, m_view, day)) && search.matches(m_table, p);
        if (belongs)
            m_strays.remove(m_table.idAt(p));
        else
            m_strays.insert(m_table.idAt(p));
    }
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
    int left = topLeft.column(), right = bottomRight.column();
    const bool searched = (left <= RecordTable::WangWang && right >= RecordTable::QQ)
                          || (m_remarks && right >= RecordTable::Remark);
    if (searched)
        m_shownStillMatch = false;
    const bool timed = left <= RecordTable::Status && right >= RecordTable::RemindDate;
    if (timed) {
        if (m_view != TimeView::All)
            m_shownStillMatch = false;
        // A record's due state colours its whole row.
        left = 0;
        right = RecordTable::ColumnTotal - 1;
    }
    if (!isIdentity() && ((searched && !m_needle.isEmpty()) || (timed && m_view != TimeView::All)))
        recheckStrays(topLeft.row() + 1, bottomRight.row() + 1);
    if (isIdentity()) {
        emit dataChanged(index(topLeft.row(), left), index(bottomRight.row(), right), roles);
        return;
    }
    // The changed records lie anywhere among the shown rows; the view
    // repaints only the rows it shows.
    if (!m_positions.empty())
        emit dataChanged(index(0, left), index(int(m_positions.size()) - 1, right), roles);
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
    if (!shows(from))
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
        m_strays.remove(m_table.idAt(p));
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
    return dataWithOverdue(m_table, p, index.column(), role);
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
