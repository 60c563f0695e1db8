/*
 * Runs exports and CSV imports without a window, and hands back a status and texts instead of
 * printing them. An export loads the folder's record file into a table and writes all its rows in
 * the chosen format. An import first reads the CSV and guesses its columns, then plans which rows
 * are new to the existing records and passes those to a callback in one call. That callback is
 * what stores them, so the planning does not depend on where the records are kept.
 */
#include "app/CsvCommand.h"

#include "core/Clock.h"
#include "core/CsvFormat.h"
#include "core/CsvImport.h"
#include "core/OrderBook.h"
#include "core/RecordFile.h"
#ifdef PELLARO_HAVE_XLSX
#include "core/XlsxExport.h"
#endif
#include "gui/BookTexts.h"

#include <QDir>
#include <QFileInfo>

namespace pellaro {

namespace {

CommandResult failed(const QString &why)
{
    return {1, QString(), why};
}

} // namespace

CommandResult exportRecords(const RecordTable &table, const QString &file, ExportFormat format)
{
#ifndef PELLARO_HAVE_XLSX
    // Without this check a request for .xlsx would fall through to the CSV branch below and be
    // written as GB18030 text under the name asked for.
    if (format == ExportFormat::Xlsx)
        return failed(QStringLiteral("这个版本的 Pellaro 不能导出 .xlsx 表格，没有导出。请用 --export-csv。"));
#endif
    std::vector<qsizetype> positions;
    positions.reserve(size_t(table.count()));
    for (qsizetype p = 1; p <= table.count(); ++p)
        positions.push_back(p);
    Report error;
    bool written = false;
#ifdef PELLARO_HAVE_XLSX
    // The else reaches past the #endif: with .xlsx support the CSV assignment is its branch, and
    // without it that assignment stands alone and always runs.
    if (format == ExportFormat::Xlsx)
        written = writeXlsxFile(file, table, positions, &error);
    else
#endif
        written = writeCsvFile(file,
                               recordsToCsv(table, positions,
                                            format == ExportFormat::CsvUtf8 ? CsvEncoding::Utf8WithBom
                                                                            : CsvEncoding::Gb18030),
                               &error);
    if (!written)
        return failed(reportText(error));
    CommandResult done;
    done.output = QStringLiteral("已导出 %1 条记录到“%2”。\n").arg(table.count()).arg(QDir::toNativeSeparators(file));
    return done;
}

CommandResult exportCsvCommand(const QString &folder, const QString &csvFile, ExportFormat format)
{
#ifndef PELLARO_HAVE_XLSX
    // Checked here as well as in exportRecords(), so the refusal comes before the record file is
    // looked for or loaded.
    if (format == ExportFormat::Xlsx)
        return failed(QStringLiteral("这个版本的 Pellaro 不能导出 .xlsx 表格，没有导出。请用 --export-csv。"));
#endif
    RecordFile file(folder);
    if (!file.exists())
        return failed(
            QStringLiteral("文件夹“%1”里没有数据文件 Data.txt，没有导出。").arg(QDir::toNativeSeparators(folder)));
    RecordTable table;
    const StoreResult loaded = file.loadData(table);
    if (!loaded.ok)
        return failed(reportText(loaded.error));
    return exportRecords(table, csvFile, format);
}

// Writes to refused only when it returns nothing, so the pointer must be valid and its content
// means something only then.
std::optional<CsvImportJob> readCsvImport(const QString &csvFile, CommandResult *refused)
{
    CsvImportJob job;
    job.csv = readCsvFile(csvFile);
    if (job.csv.error) {
        *refused = failed(reportText(*job.csv.error));
        return std::nullopt;
    }
    job.columns = guessColumns(job.csv.header);
    if (!job.columns.hasAccount()) {
        *refused = failed(QStringLiteral("从标题行认不出QQ列或旺旺列（如“QQ”“旺旺”“买家会员名”），没有导入任何记录。"
                                         "可以改好标题行再导入，或在 Pellaro 的“文件 → 导入…”里自己选择各列。"));
        return std::nullopt;
    }
    return job;
}

// The plan is made against existing, so that must be the table add() stores into, or rows already
// there would count as new. add() is called once, even when the plan has no records.
CommandResult importCsvRecords(const CsvImportJob &job, const RecordTable &existing, const RemovedRecordTest &removed,
                               const std::function<Outcome(const std::vector<RecordTable::Cells> &)> &add)
{
    const ImportPlan plan = planImport(job.csv, job.columns, existing, Clock::instance().today(), removed);
    CommandResult done;
    const Outcome added = add(plan.records);
    for (const QString &notice : noticeTexts(added))
        done.output += notice + u'\n';
    // When storing fails, the output keeps only the notices: the skipped rows and the summary
    // would speak of an import that did not happen.
    if (!added.ok) {
        done.status = 1;
        done.error = errorTexts(added).join(u'\n');
        return done;
    }
    for (const QString &line : importSkippedLines(plan))
        done.output += line + u'\n';
    done.output += importSummaryText(plan, true) + u'\n';
    if (plan.refusedCount() > 0) {
        // The rows that came in stay; the refused ones are for the user to mend.
        done.status = 1;
        done.error = QStringLiteral("有 %1 行没有导入（见上面列出的行），请在文件中改正后再导入；"
                                    "已导入的记录不会重复添加。")
                         .arg(plan.refusedCount());
    }
    return done;
}

CommandResult importCsvCommand(const QString &folder, const QString &csvFile)
{
    CommandResult refused;
    // Read before the folder's book is opened, so a CSV that cannot be used ends the command with
    // the folder untouched.
    const std::optional<CsvImportJob> job = readCsvImport(csvFile, &refused);
    if (!job)
        return refused;
    OrderBook book(folder);
    const Outcome started = book.startUp();
    // A start that is not ok ends the import only when saving is blocked too.
    if (!started.ok && book.file().savesBlocked())
        return failed(errorTexts(started).join(u'\n'));
    QString notices;
    for (const QString &notice : noticeTexts(started))
        notices += notice + u'\n';
    CommandResult done = importCsvRecords(*job, book.table(), {}, [&book](const std::vector<RecordTable::Cells> &records) {
        return book.addRecords(records);
    });
    // The start's notices go in front, in the order things happened, whether the import succeeded
    // or not.
    done.output.prepend(notices);
    return done;
}

} // namespace pellaro
