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

CommandResult exportCsvCommand(const QString &folder, const QString &csvFile, ExportFormat format)
{
#ifndef PELLARO_HAVE_XLSX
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
    std::vector<qsizetype> positions;
    positions.reserve(size_t(table.count()));
    for (qsizetype p = 1; p <= table.count(); ++p)
        positions.push_back(p);
    Report error;
    bool written = false;
#ifdef PELLARO_HAVE_XLSX
    if (format == ExportFormat::Xlsx)
        written = writeXlsxFile(csvFile, table, positions, &error);
    else
#endif
        written = writeCsvFile(csvFile,
                               recordsToCsv(table, positions,
                                            format == ExportFormat::CsvUtf8 ? CsvEncoding::Utf8WithBom
                                                                            : CsvEncoding::Gb18030),
                               &error);
    if (!written)
        return failed(reportText(error));
    CommandResult done;
    done.output =
        QStringLiteral("已导出 %1 条记录到“%2”。\n").arg(table.count()).arg(QDir::toNativeSeparators(csvFile));
    return done;
}

CommandResult importCsvCommand(const QString &folder, const QString &csvFile)
{
    const CsvTable csv = readCsvFile(csvFile);
    if (csv.error)
        return failed(reportText(*csv.error));
    const ImportColumns columns = guessColumns(csv.header);
    if (!columns.hasAccount())
        return failed(QStringLiteral("从标题行认不出QQ列或旺旺列（如“QQ”“旺旺”“买家会员名”），没有导入任何记录。"
                                     "可以改好标题行再导入，或在 Pellaro 的“文件 → 导入…”里自己选择各列。"));
    OrderBook book(folder);
    const Outcome started = book.startUp();
    if (!started.ok && book.file().savesBlocked())
        return failed(errorTexts(started).join(u'\n'));
    CommandResult done;
    for (const QString &notice : noticeTexts(started))
        done.output += notice + u'\n';
    const ImportPlan plan = planImport(csv, columns, book.table(), Clock::instance().today());
    const Outcome added = book.addRecords(plan.records);
    for (const QString &notice : noticeTexts(added))
        done.output += notice + u'\n';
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

} // namespace pellaro
