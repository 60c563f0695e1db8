#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <vector>

namespace pellaro {

// The lines and cells of the record file: one record a line, six cells joined
// by "|", CR LF between records and no line break after the last.

constexpr int RecordCellCount = 6;

// Where one record lies in a text: its cells start at `offset`, one after
// another with one "|" between them.
struct RecordSpan
{
    qint64 offset = 0;
    std::array<quint32, RecordCellCount> length{};
};

struct SplitRecords
{
    std::vector<RecordSpan> records;
    bool droppedCells = false; // some line had cells after the sixth, which are left out
    bool lfLineEnds = false;   // lines ended at LF, which a save turns into CR LF
};

// Splits decoded file text into records, one span each, in file order. A line
// ends at CR LF or a lone CR, and a lone LF belongs to the line; but in a text
// with no CR at all, every LF ends a line. A line holding
// nothing but spaces makes no record; cells after the sixth are left out of
// the span. A line with fewer than six cells is copied to the end of `text`
// with the missing separators added, so every span reads "c1|c2|...|c6".
// `lfMayEndLines` false keeps every LF inside its line even then: for the
// program's own saves, which always end lines with CR LF, so an LF there can
// only be part of a cell.
SplitRecords splitRecords(QString &text, bool lfMayEndLines = true);

// Hands the file text of `count` records to `sink`, in order and piece by
// piece: `recordAt(i)` is record i's cells joined by "|", CR LF goes between
// records and nothing after the last. Records lying one after another in
// memory with CR LF between them (as splitRecords laid them out) go as one
// piece, grown while it holds fewer than `runChars` characters; a record is
// never split between pieces. Stops as soon as `sink` returns false, and
// returns whether every piece went out.
bool joinRecords(qsizetype count, const std::function<QStringView(qsizetype)> &recordAt, qsizetype runChars,
                 const std::function<bool(QStringView)> &sink);

// Whether a save of these records would write the text exactly as it was
// read: `records` as splitRecords() left them over a text of `readChars`
// characters, every record in place, CR LF between them, nothing after the
// last (no padded, skipped or cut lines).
bool savedAsRead(const QString &text, qsizetype readChars, const std::vector<RecordSpan> &records);

} // namespace pellaro
