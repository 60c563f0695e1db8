#pragma once

#include "core/CsvImport.h"
#include "core/OrderBook.h"
#include "core/RecordTable.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace pellaro {

// What a command run without a window did: the exit status, what it says
// on standard output and, when it failed, why (for standard error).
struct CommandResult
{
    int status = 0;
    QString output;
    QString error;
};

enum class ExportFormat { CsvGb18030, CsvUtf8, Xlsx };

// Writes these records to `file` in the format asked for.
CommandResult exportRecords(const RecordTable &table, const QString &file, ExportFormat format);

// Writes every record of the folder's record file to `file` (a CSV file or,
// where the build has it, an .xlsx spreadsheet); reads the record file only.
CommandResult exportCsvCommand(const QString &folder, const QString &file, ExportFormat format);

// Adds the records of `csvFile` as one change, with the columns its header
// names (the reminder 7 days after the order's date when it names none).
// Changes nothing when the file cannot be used or names no QQ or WangWang
// column. Prints one line per row left out and fails (status 1) when a row
// was refused (no account, a date it cannot read or with a two-digit
// year); the other rows are added. The caller holds the folder's lock.
CommandResult importCsvCommand(const QString &folder, const QString &csvFile);

// A CSV file read for an import, with the columns its header names.
struct CsvImportJob
{
    CsvTable csv;
    ImportColumns columns;
};
// Nothing, with `refused` saying why, when the file cannot be used or names
// no QQ or WangWang column.
std::optional<CsvImportJob> readCsvImport(const QString &csvFile, CommandResult *refused);
// The job's rows that are new to `existing` (and not deleted, by `removed`)
// given to `add` as one change; what it says, and the rows left out.
CommandResult importCsvRecords(const CsvImportJob &job, const RecordTable &existing, const RemovedRecordTest &removed,
                               const std::function<Outcome(const std::vector<RecordTable::Cells> &)> &add);

} // namespace pellaro
