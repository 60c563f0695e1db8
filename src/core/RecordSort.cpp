#include "core/RecordSort.h"

#include "core/DateText.h"
#include "core/Gb18030Shape.h"

#include <algorithm>
#include <cstring>

namespace pellaro {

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
        const int c =
            memcmp(pool + a.textOffset + PackedBytes, pool + b.textOffset + PackedBytes, size_t(n - PackedBytes));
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

void sortTablePositions(const RecordTable &table, std::vector<quint32> &positions, int column, SortOrder order)
{
    using Order = SortOrder;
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
            const int n = gb18030CodeLength(c, end);
            if (n == 1)
                *c = foldAsciiByte(*c);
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

} // namespace pellaro
