#include "core/RecordFormat.h"

#include <QtAlgorithms>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pellaro {

namespace {

// The position of the next "|" or line end at or after i, or n.
inline qint64 nextStop(const char16_t *p, qint64 i, qint64 n, char16_t lineEnd)
{
#if defined(__SSE2__)
    const __m128i bar = _mm_set1_epi16(short(u'|'));
    const __m128i end = _mm_set1_epi16(short(lineEnd));
    for (; n - i >= 8; i += 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const unsigned hits =
            unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(chars, bar), _mm_cmpeq_epi16(chars, end))));
        if (hits != 0)
            return i + qCountTrailingZeroBits(hits) / 2;
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == u'|' || p[i] == lineEnd)
            return i;
    }
    return n;
}

} // namespace

SplitRecords splitRecords(QString &text, bool lfMayEndLines)
{
    SplitRecords out;
    std::vector<RecordSpan> &rows = out.records;
    struct ShortLine
    {
        size_t row;
        qint64 start;
        qint64 length;
        int fields;
    };
    std::vector<ShortLine> shortLines;
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const qint64 n = text.size();
    // A text without a single CR was written with LF line ends; in any other
    // a lone LF is part of its line.
    const char16_t lineEnd = !lfMayEndLines || QStringView(text).contains(u'\r') ? u'\r' : u'\n';
    qint64 i = 0;
    while (i < n) {
        const qint64 start = i;
        RecordSpan row{start, {}};
        int field = 0;
        qint64 fieldStart = start;
        qint64 end = n;
        for (;;) {
            i = nextStop(p, i, n, lineEnd);
            if (i == n)
                break;
            if (p[i] == lineEnd) {
                end = i;
                out.lfLineEnds = lineEnd == u'\n';
                break;
            }
            if (field < RecordCellCount)
                row.length[size_t(field)] = quint32(i - fieldStart);
            ++field;
            fieldStart = ++i;
        }
        if (field < RecordCellCount)
            row.length[size_t(field)] = quint32(end - fieldStart);
        // step over the terminator
        if (i < n) {
            ++i;
            if (lineEnd == u'\r' && i < n && p[i] == u'\n')
                ++i;
        }
        // A line with a separator is never blank; one without is when it
        // holds spaces only.
        if (field == 0 && std::all_of(p + start, p + end, [](char16_t c) { return c == u' '; }))
            continue;
        const int fields = field + 1;
        out.droppedCells = out.droppedCells || fields > RecordCellCount;
        if (fields < RecordCellCount)
            shortLines.push_back({rows.size(), start, end - start, fields});
        rows.push_back(row);
        // Size the list once from the first records rather than doubling it
        // (and copying it) twenty times on the way to a million.
        if (rows.size() == 1024 && i < n)
            rows.reserve(size_t(double(n) / double(i) * 1024 * 1.05));
    }
    // Lines with missing cells get a full copy with the missing separators
    // added, so every record has the same shape.
    for (const ShortLine &s : shortLines) {
        QString padded = text.mid(s.start, s.length);
        padded.append(QString(RecordCellCount - s.fields, QChar(u'|')));
        rows[s.row].offset = text.size();
        text.append(padded);
    }
    return out;
}

bool joinRecords(qsizetype count, const std::function<QStringView(qsizetype)> &recordAt, qsizetype runChars,
                 const std::function<bool(QStringView)> &sink)
{
    for (qsizetype r = 0; r < count;) {
        const QStringView first = recordAt(r);
        const QChar *begin = first.data();
        qsizetype length = first.size();
        qsizetype last = r;
        while (last + 1 < count && length < runChars) {
            const QStringView next = recordAt(last + 1);
            if (next.data() != begin + length + 2 || begin[length] != u'\r' || begin[length + 1] != u'\n')
                break;
            length += 2 + next.size();
            ++last;
        }
        if (!sink(QStringView(begin, length)) || (last + 1 < count && !sink(u"\r\n")))
            return false;
        r = last + 1;
    }
    return true;
}

// Whether a save of these records would write the text exactly as it was
// read: every record in place, one after another, CR LF between them and
// nothing after the last (no padded, skipped or cut lines).
bool savedAsRead(const QString &text, qsizetype readChars, const std::vector<RecordSpan> &records)
{
    if (text.size() != readChars)
        return false; // short lines were padded in a copy
    qint64 at = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const RecordSpan &r = records[i];
        if (r.offset != at)
            return false;
        qint64 end = r.offset + RecordCellCount - 1;
        for (quint32 l : r.length)
            end += l;
        if (i + 1 == records.size())
            return end == readChars;
        if (end + 2 > readChars || text[end] != u'\r' || text[end + 1] != u'\n')
            return false;
        at = end + 2;
    }
    return readChars == 0;
}

} // namespace pellaro
