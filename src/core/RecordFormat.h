#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <functional>
#include <vector>

namespace pellaro {

// The lines and cells of the record file: one record a line, six cells joined
// by "|", CR LF between records and no line break after the last.

constexpr int RecordCellCount = 6;

// Where the cells of a record too long for RecordSpan's own ends stop: five
// offsets from its start, one for each cell but the last.
using LongCellEnds = std::array<quint32, RecordCellCount - 1>;

// Where one record lies in the file's bytes: its cells start at offset(), one
// after another with one "|" between them, `size` bytes in all. A million of
// these are a start-up's largest allocation after the bytes themselves, so
// they are packed into 24 bytes: the offset and the id take 40 bits each (a
// terabyte of bytes; a trillion ids, a million reloads of a million rows),
// cells 1 to 5 end at `ends` (offsets from the record's start); a record of
// more than 65,535 bytes keeps its ends in a list of LongCellEnds beside the
// spans, `ends` holding their index.
struct RecordSpan
{
private:
    // Declared in this order, so that they fill three words.
    quint64 m_offsetAndIdLow = 0; // the offset, then the id's low 24 bits

public:
    quint32 size = 0;
    std::array<quint16, RecordCellCount - 1> ends{};

private:
    quint16 m_idHigh = 0; // the id's high 16 bits

public:
    static constexpr int FieldBits = 40;
    static constexpr quint64 FieldMask = (quint64(1) << FieldBits) - 1;

    qint64 offset() const { return qint64(m_offsetAndIdLow & FieldMask); }
    void setOffset(qint64 offset)
    {
        m_offsetAndIdLow = (m_offsetAndIdLow & ~FieldMask) | (quint64(offset) & FieldMask);
    }
    // The record's identity in the table that holds it; splitRecords leaves
    // it 0. Kept here so the split's list becomes the table's rows as it is.
    quint64 id() const { return (m_offsetAndIdLow >> FieldBits) | (quint64(m_idHigh) << (64 - FieldBits)); }
    void setId(quint64 id)
    {
        m_offsetAndIdLow = (m_offsetAndIdLow & FieldMask) | (id << FieldBits);
        m_idHigh = quint16(id >> (64 - FieldBits));
    }

    bool isLong() const { return size > 0xFFFF; }
};
static_assert(sizeof(RecordSpan) == 24, "a million rows: every byte is a megabyte");

// A record's span from its cells' lengths; a long record's ends go to `longEnds`.
// Inline: the split makes a million of them.
inline RecordSpan makeSpan(qint64 offset, const std::array<quint32, RecordCellCount> &lengths,
                    std::vector<LongCellEnds> &longEnds)
{
    RecordSpan s;
    s.setOffset(offset);
    qint64 at = 0;
    LongCellEnds ends{};
    for (int k = 0; k < RecordCellCount; ++k) {
        at += lengths[size_t(k)];
        if (k < RecordCellCount - 1) {
            ends[size_t(k)] = quint32(at);
            ++at; // the separator
        }
    }
    s.size = quint32(at);
    if (!s.isLong()) {
        for (int k = 0; k < RecordCellCount - 1; ++k)
            s.ends[size_t(k)] = quint16(ends[size_t(k)]);
    } else {
        const size_t index = longEnds.size();
        longEnds.push_back(ends);
        s.ends[0] = quint16(index & 0xFFFF);
        s.ends[1] = quint16(index >> 16);
    }
    return s;
}

// Where cell `k` (0 to 5) of a record lies: its first byte and its length.
struct CellRange
{
    qint64 start = 0;
    qint64 length = 0;
};
inline CellRange cellRange(const RecordSpan &s, int k, const std::vector<LongCellEnds> &longEnds)
{
    qint64 begin = 0, end = 0;
    if (!s.isLong()) {
        begin = k == 0 ? 0 : qint64(s.ends[size_t(k - 1)]) + 1;
        end = k == RecordCellCount - 1 ? qint64(s.size) : qint64(s.ends[size_t(k)]);
    } else {
        const LongCellEnds &e = longEnds[size_t(s.ends[0]) | (size_t(s.ends[1]) << 16)];
        begin = k == 0 ? 0 : qint64(e[size_t(k - 1)]) + 1;
        end = k == RecordCellCount - 1 ? qint64(s.size) : qint64(e[size_t(k)]);
    }
    return {s.offset() + begin, end - begin};
}

struct SplitRecords
{
    std::vector<RecordSpan> records;
    std::vector<LongCellEnds> longEnds; // of the records longer than 65,535 bytes
    bool droppedCells = false; // some line had cells after the sixth, which are left out
    bool fullLine = false;     // some line had all six cells: none at all, and it is no record file
    bool lfLineEnds = false;   // lines ended at LF, which a save turns into CR LF
    // Some bytes are no GB18030 character: invalid or unassigned codes, or a
    // code cut off by a line end or the end of the file.
    bool badCodes = false;
    // Every record lies where it was read, CR LF between them and nothing
    // after the last: a save of them would write the bytes as they are.
    bool asRead = true;

    // The split stopped at a line the table cannot hold; `records` is then
    // incomplete and must not be used.
    enum class Refusal { None, RecordTooLong, TooManyRecords };
    Refusal refusal = Refusal::None;
    qint64 refusedLine = 0; // 1-based, counting every line of the bytes
};

// What a table can hold. A record's size is 32 bits in its span, and rows
// are numbered with Qt's int: past either, a record would be cut or lost at
// the next save, so the split refuses the file instead. Smaller limits are
// for tests only.
struct SplitLimits
{
    qint64 maxRecordBytes = 0xFFFFFFFF; // a record's six cells and five "|"
    qint64 maxRecords = 0x7FFFFFFF;     // rows in one table
    // Whether bytes of `size` might break the limits: a record line takes at
    // least two bytes with its line end, a record padded to six cells at
    // most five more than its line.
    bool mightBreak(qint64 size) const
    {
        return size + RecordCellCount - 1 > maxRecordBytes || (size + 1) / 2 > maxRecords;
    }
};

// Splits GB18030 file bytes into records, one span each, in file order. The
// walk follows GB18030's byte structure: the second byte of a two-byte code
// may be "|", which is then part of a character, never a separator; CR and
// LF never are. Each code is checked as it goes (SplitRecords::badCodes); a
// broken code takes only its first byte, so separators and line ends after
// it stay what they are.
//
// A line ends at CR LF or a lone CR, and a lone LF belongs to the line; but in
// bytes with no CR at all, every LF ends a line. A line holding nothing but
// spaces makes no record; cells after the sixth are left out of the span. A
// line with fewer than six cells is copied to the end of `bytes` with the
// missing separators added, so every span reads "c1|c2|...|c6".
// `lfMayEndLines` false keeps every LF inside its line even then: for the
// program's own saves, which always end lines with CR LF, so an LF there can
// only be part of a cell.
//
// A record larger than `limits` allows, or one record too many, stops the
// split (SplitRecords::refusal).
SplitRecords splitRecords(QByteArray &bytes, bool lfMayEndLines = true, const SplitLimits &limits = {});

// Hands the file bytes of `count` records to `sink`, in order and piece by
// piece: `recordAt(i)` is record i's cells joined by "|", CR LF goes between
// records and nothing after the last. Records lying one after another in
// memory with CR LF between them (as splitRecords laid them out) go as one
// piece, grown while it holds fewer than `runBytes` bytes; a record is never
// split between pieces. Stops as soon as `sink` returns false, and returns
// whether every piece went out.
bool joinRecords(qsizetype count, const std::function<QByteArrayView(qsizetype)> &recordAt, qsizetype runBytes,
                 const std::function<bool(QByteArrayView)> &sink);

} // namespace pellaro
