#pragma once

#include "core/CsvFormat.h"
#include "core/RecordTable.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace pellaro {

// Which column of an imported table (0-based; -1 for none) goes into which
// cell of a record, and when a record without a reminder column falls due.
struct ImportColumns
{
    int qq = -1;
    int wangWang = -1;
    int recordDate = -1; // the order's date; today when none
    int remark = -1;
    int remindDate = -1; // none: `days` after the order's date
    int status = -1;     // handled or not
    int days = 7;        // 1 to 15
    // Import rows whose dates have a year of two digits, as they were read
    // (the user saw the reading and agreed); without it they are refused.
    bool acceptTwoDigitYears = false;

    bool hasAccount() const { return qq >= 0 || wangWang >= 0; }
};

// The columns a header names: "QQ", "旺旺", "买家会员名", "下单时间",
// "备注", "买家留言", "提醒时间", "是否操作" and the like, the list's own
// names included. Each column is given to one cell at most.
ImportColumns guessColumns(const QStringList &header);

// One row of the file, and what the import does with it.
struct ImportRow
{
    enum class Mark : quint8 {
        Added,
        Copy,         // the same record as one in the list, or as an earlier row
        NoAccount,    // neither QQ nor WangWang
        Unreadable,   // a date that cannot be read: refused
        TwoDigitYear, // a date whose year has two digits, not accepted: refused
        Removed,      // a record deleted from the list it is imported into (team mode)
    };
    qsizetype line = 0; // the file's line
    Mark mark = Mark::Added;
    qsizetype sameAsLine = 0; // Copy: the earlier line it repeats; 0 for a record in the list
    // A date with a two-digit year was read with its century added
    // (`cells` hold that reading).
    bool twoDigitYear = false;
    QString badDate;          // Unreadable: the date cell as the file has it
    RecordTable::Cells cells; // the record as it would be added; none for NoAccount or Unreadable

    // Left out though nothing stops the import: a copy, or a record the
    // user deleted. The others are refused.
    bool refused() const { return mark == Mark::NoAccount || mark == Mark::Unreadable || mark == Mark::TwoDigitYear; }
};

// The records an import would add, and what it leaves out and why.
struct ImportPlan
{
    std::vector<RecordTable::Cells> records; // in the file's order
    std::vector<ImportRow> rows;             // every row of the file
    qsizetype copies = 0;
    qsizetype noAccount = 0;
    qsizetype unreadableDates = 0;
    qsizetype twoDigitYears = 0;   // refused for their two-digit years
    qsizetype twoDigitsRead = 0;   // added with their two-digit years read
    qsizetype removed = 0;

    // The file's lines with this mark.
    std::vector<qsizetype> lines(ImportRow::Mark mark) const;
    qsizetype refusedCount() const { return noAccount + unreadableDates + twoDigitYears; }
};

// Whether a record with these cells was deleted from the list the import
// goes into: team mode knows; the record file keeps no deleted records.
using RemovedRecordTest = std::function<bool(const RecordTable::Cells &cells)>;

// The same record by value, as an import finds copies: equal keys for
// cells that differ only in how they are written.
QString sameRecordKey(const RecordTable::Cells &cells);

// A test for the records with these cells (deleted ones, from the team's
// database); empty when there are none.
RemovedRecordTest removedRecordTest(const std::vector<RecordTable::Cells> &removed);

// Dates are read by value (readSheetDate) and stored in the record file's
// form; a two-digit year whose reading lies outside the years the file
// writes in full (a year either side) cannot be read. A row is a copy when its QQ (digits without their leading zeros),
// WangWang (Latin letters in any case, as the search takes them), dates
// (by day) and remark are those of a record in the list or an earlier row.
ImportPlan planImport(const CsvTable &csv, const ImportColumns &columns, const RecordTable &existing, QDate today,
                      const RemovedRecordTest &removed = {});

} // namespace pellaro
