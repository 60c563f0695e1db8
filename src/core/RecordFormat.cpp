#include "core/RecordFormat.h"

#include "core/Platform.h"

#include <QtAlgorithms>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pellaro {

namespace {

// GB18030's byte structure: a lead byte 0x81..0xFE starts a code of two
// bytes (second 0x40..0xFE but 0x7F) or four (0x30..0x39, 0x81..0xFE,
// 0x30..0x39). Four-byte codes number the rest of the BMP (the first 39,420)
// and, from 0x90308130 on, U+10000..U+10FFFF; the others are unassigned.
constexpr qint64 FourByteBmpCodes = 39420;
constexpr qint64 SupplementaryStart = 189000;
constexpr qint64 SupplementaryEnd = SupplementaryStart + 0x100000;

inline bool isLead(unsigned b)
{
    return b >= 0x81 && b <= 0xFE;
}

inline bool isDigit(unsigned b)
{
    return b >= 0x30 && b <= 0x39;
}

// The length of the code at p (p[0] >= 0x80): 2 or 4 for a character, or 1
// for a broken or unassigned code, whose first byte is all it takes.
inline int codeLength(const unsigned char *p, const unsigned char *end, bool &bad)
{
    const unsigned b1 = p[0];
    if (isLead(b1) && end - p >= 2) {
        const unsigned b2 = p[1];
        if (b2 >= 0x40 && b2 <= 0xFE && b2 != 0x7F)
            return 2;
        if (isDigit(b2) && end - p >= 4 && isLead(p[2]) && isDigit(p[3])) {
            const qint64 linear = ((qint64(b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (p[2] - 0x81)) * 10 + (p[3] - 0x30);
            if (linear < FourByteBmpCodes || (linear >= SupplementaryStart && linear < SupplementaryEnd))
                return 4;
        }
    }
    bad = true;
    return 1;
}

// The position of the next "|" or line end at or after i, or n, stepping
// over whole codes.
inline qint64 nextStop(const unsigned char *p, qint64 i, qint64 n, unsigned char lineEnd, bool &bad)
{
    for (;;) {
#if defined(__SSE2__)
        // ASCII 16 bytes at a time: stop at a separator, a line end or the
        // first byte of a code.
        const __m128i bar = _mm_set1_epi8(char('|'));
        const __m128i end = _mm_set1_epi8(char(lineEnd));
        while (n - i >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const unsigned hits = unsigned(_mm_movemask_epi8(_mm_or_si128(
                                      _mm_or_si128(_mm_cmpeq_epi8(bytes, bar), _mm_cmpeq_epi8(bytes, end)), bytes)));
            if (hits != 0) {
                i += qCountTrailingZeroBits(hits);
                break;
            }
            i += 16;
        }
#endif
        if (i >= n)
            return n;
        const unsigned b = p[i];
        if (b < 0x80) {
            if (b == '|' || b == lineEnd)
                return i;
            ++i;
            continue;
        }
        // Codes usually come in runs of two-byte ones: step over those in a
        // tight loop, anything else one code at a time.
        do {
            while (n - i >= 2) {
                const unsigned b1 = p[i], b2 = p[i + 1];
                if (b1 < 0x81 || b1 == 0xFF || b2 < 0x40 || b2 == 0x7F || b2 == 0xFF)
                    break;
                i += 2;
            }
            if (i < n && p[i] >= 0x80)
                i += codeLength(p + i, p + n, bad);
        } while (i < n && p[i] >= 0x80);
    }
}

// Hands out the "|" and line ends of the bytes in order, at code boundaries.
// Most of a record file is ASCII and two-byte codes whose second byte is not
// ASCII: 64 bytes at a time, such stretches are checked with a few bit
// operations instead of code by code. Anything else (a second byte in the
// ASCII range, a four-byte code, a broken code) goes through nextStop.
class StopFinder
{
public:
    StopFinder(const unsigned char *p, qint64 n, unsigned char lineEnd) : m_p(p), m_n(n), m_lineEnd(lineEnd) {}

    // The next stop at or after i, or n; i is a code boundary.
    qint64 next(qint64 i, bool &bad)
    {
        for (;;) {
            while (m_stops != 0) {
                const qint64 s = m_base + qCountTrailingZeroBits(m_stops);
                m_stops &= m_stops - 1;
                if (s >= i)
                    return s;
            }
            const qint64 at = qMax(i, m_checked);
#if defined(__SSE2__)
            if (m_n - at >= 64 && scanBlock(at))
                continue;
#endif
            const qint64 s = nextStop(m_p, at, m_n, m_lineEnd, bad);
            m_checked = s + 1;
            return s;
        }
    }

private:
#if defined(__SSE2__)
    // Checks the block at `at` (a code boundary) and takes its stops, when
    // it holds nothing but ASCII and two-byte codes with a high second byte.
    // In a run of bytes >= 0x80 that starts at a boundary, codes then pair
    // the bytes from the run's start: the run must have an even length,
    // every first byte be 0x81..0xFE and every second 0x80..0xFE.
    bool scanBlock(qint64 at)
    {
        const __m128i bar = _mm_set1_epi8(char('|'));
        const __m128i end = _mm_set1_epi8(char(m_lineEnd));
        const __m128i xff = _mm_set1_epi8(char(0xFF));
        const __m128i x80 = _mm_set1_epi8(char(0x80));
        quint64 high = 0, stops = 0, ff = 0, low80 = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_p + at + 16 * k));
            const auto mask = [](__m128i v) { return quint64(unsigned(_mm_movemask_epi8(v))); };
            high |= mask(b) << (16 * k);
            stops |= mask(_mm_or_si128(_mm_cmpeq_epi8(b, bar), _mm_cmpeq_epi8(b, end))) << (16 * k);
            ff |= mask(_mm_cmpeq_epi8(b, xff)) << (16 * k);
            low80 |= mask(_mm_cmpeq_epi8(b, x80)) << (16 * k);
        }
        // A run still open at the block's end is taken up to its last whole
        // pair; the byte left over begins the next block.
        int usable = 64;
        if (high >> 63) {
            const quint64 ascii = ~high;
            const int runStart = ascii == 0 ? 0 : 64 - qCountLeadingZeroBits(ascii);
            if ((64 - runStart) % 2 != 0)
                usable = 63;
        }
        const quint64 keep = usable == 64 ? ~quint64(0) : (quint64(1) << usable) - 1;
        const quint64 h = high & keep;
        constexpr quint64 Even = 0x5555555555555555ull;
        constexpr quint64 Odd = ~Even;
        const quint64 starts = h & ~(h << 1);
        const quint64 evenStarts = starts & Even;
        const quint64 oddStarts = starts & Odd;
        // Adding a run's first bit carries through the run to the bit after it.
        const quint64 evenSum = h + evenStarts;
        const quint64 evenRuns = h & ~evenSum;
        const quint64 oddRuns = h & ~evenRuns;
        const quint64 evenEnds = evenSum & ~h;
        const quint64 oddEnds = (h + oddStarts) & ~h;
        const quint64 firstBytes = (evenRuns & Even) | (oddRuns & Odd);
        const quint64 oddLength = (evenEnds & Odd) | (oddEnds & Even);
        if ((oddLength | (ff & keep) | (low80 & firstBytes)) != 0)
            return false;
        m_base = at;
        m_stops = stops & keep;
        m_checked = at + usable;
        return true;
    }
#endif

    const unsigned char *m_p;
    qint64 m_n;
    unsigned char m_lineEnd;
    qint64 m_base = 0;
    quint64 m_stops = 0;  // stops at m_base + bit, checked, not yet handed out
    qint64 m_checked = 0; // the bytes before this are checked
};

} // namespace

SplitRecords splitRecords(QByteArray &bytes, bool lfMayEndLines, const SplitLimits &limits)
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
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qint64 n = bytes.size();
    // Bytes without a single CR were written with LF line ends; in any others
    // a lone LF is part of its line.
    const unsigned char lineEnd = !lfMayEndLines || bytes.contains('\r') ? '\r' : '\n';
    bool bad = false;
    qint64 i = 0;
    qint64 nextAsRead = 0; // where the next record starts in bytes a save would write
    bool lastEnded = false;
    qint64 line = 0;
    StopFinder stops(p, n, lineEnd);
    while (i < n) {
        const qint64 start = i;
        ++line;
        // 64 bits until the limits are checked: a cell of 4 GiB would wrap.
        std::array<qint64, RecordCellCount> length{};
        int field = 0;
        qint64 fieldStart = start;
        qint64 end = n;
        for (;;) {
            i = stops.next(i, bad);
            if (i >= n) {
                i = n;
                break;
            }
            if (p[i] == lineEnd) {
                end = i;
                out.lfLineEnds = lineEnd == '\n';
                break;
            }
            if (field < RecordCellCount)
                length[size_t(field)] = i - fieldStart;
            ++field;
            fieldStart = ++i;
        }
        if (field < RecordCellCount)
            length[size_t(field)] = end - fieldStart;
        // step over the terminator
        bool crLf = false;
        if (i < n) {
            ++i;
            if (lineEnd == '\r' && i < n && p[i] == '\n') {
                ++i;
                crLf = true;
            }
        }
        // A line with a separator is never blank; one without is when it
        // holds spaces only.
        if (field == 0 && std::all_of(p + start, p + end, [](unsigned char c) { return c == ' '; })) {
            out.asRead = false;
            continue;
        }
        qint64 recordBytes = RecordCellCount - 1;
        for (const qint64 l : length)
            recordBytes += l;
        const auto refuse = [&](SplitRecords::Refusal why) {
            out.refusal = why;
            out.refusedLine = line;
            out.records.clear();
            out.longEnds.clear();
            return out;
        };
        if (recordBytes > limits.maxRecordBytes)
            return refuse(SplitRecords::Refusal::RecordTooLong);
        if (qint64(rows.size()) >= limits.maxRecords)
            return refuse(SplitRecords::Refusal::TooManyRecords);
        const int fields = field + 1;
        out.asRead = out.asRead && start == nextAsRead && fields == RecordCellCount && (end == n || crLf);
        nextAsRead = end + 2;
        lastEnded = end < n;
        out.droppedCells = out.droppedCells || fields > RecordCellCount;
        out.fullLine = out.fullLine || fields >= RecordCellCount;
        if (fields < RecordCellCount)
            shortLines.push_back({rows.size(), start, end - start, fields});
        std::array<quint32, RecordCellCount> lengths{};
        for (int k = 0; k < RecordCellCount; ++k)
            lengths[size_t(k)] = quint32(length[size_t(k)]);
        rows.push_back(makeSpan(start, lengths, out.longEnds));
        // Size the list once from the first records rather than doubling it
        // (and copying it) twenty times on the way to a million, and back
        // the rows expected with memory in one go before they are written;
        // the margin stays untouched unless needed.
        if (rows.size() == 1024 && i < n) {
            const double expected = double(n) / double(i) * 1024;
            rows.reserve(size_t(expected * 1.05));
            prepareFreshMemory(rows.data() + rows.size(),
                               qsizetype((size_t(expected) - rows.size()) * sizeof(RecordSpan)));
        }
    }
    out.badCodes = bad;
    // Nothing after the last record, not even a line break.
    out.asRead = out.asRead && !lastEnded;
    // Lines with missing cells get a full copy with the missing separators
    // added, so every record has the same shape.
    for (const ShortLine &s : shortLines) {
        QByteArray padded = bytes.mid(s.start, s.length);
        padded.append(QByteArray(RecordCellCount - s.fields, '|'));
        rows[s.row].setOffset(bytes.size());
        bytes.append(padded);
    }
    return out;
}

bool joinRecords(qsizetype count, const std::function<QByteArrayView(qsizetype)> &recordAt, qsizetype runBytes,
                 const std::function<bool(QByteArrayView)> &sink)
{
    for (qsizetype r = 0; r < count;) {
        const QByteArrayView first = recordAt(r);
        const char *begin = first.data();
        qsizetype length = first.size();
        qsizetype last = r;
        while (last + 1 < count && length < runBytes) {
            const QByteArrayView next = recordAt(last + 1);
            if (next.data() != begin + length + 2 || begin[length] != '\r' || begin[length + 1] != '\n')
                break;
            length += 2 + next.size();
            ++last;
        }
        if (!sink(QByteArrayView(begin, length)) || (last + 1 < count && !sink("\r\n")))
            return false;
        r = last + 1;
    }
    return true;
}

} // namespace pellaro
