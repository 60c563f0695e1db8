/*
 * Carries records between the order book and files or paper, starting from the menu actions wired
 * up here. Each flow settles on a path or a set of rows, hands the work to the core readers,
 * writers or the order book, and shows failures through the main window's report or a message box.
 * The export and import dialogs are held by QPointer, which turns null when a dialog is destroyed:
 * a living export dialog is reused, while an import preview is replaced by the next one. Excel
 * export and printing exist only in builds that define their macros.
 */
#include "gui/RecordTransfer.h"

#include "core/Clock.h"
#include "core/CsvFormat.h"
#include "core/DateText.h"
#include "core/OrderBook.h"
#include "core/RecordFile.h"
#include "core/ShownRows.h"
#ifdef PELLARO_HAVE_XLSX
#include "core/XlsxExport.h"
#endif
#include "gui/BookTexts.h"
#include "gui/BusyCursor.h"
#include "gui/ExportDialog.h"
#include "gui/ImportDialog.h"
#include "gui/MainWindow.h"
#include "gui/Prompt.h"
#include "gui/ResultsWindow.h"
#include "gui/WidgetHelpers.h"
#ifdef PELLARO_HAVE_PRINT
#include "gui/PrintList.h"
#endif

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>

namespace pellaro {

// The window is the QObject parent and deletes this object with itself. The book and the shown
// rows are plain references and have to outlive it.
RecordTransfer::RecordTransfer(OrderBook &book, ShownRows &shown, MainWindow &window)
    : QObject(&window), m_book(book), m_shown(shown), m_window(window)
{}

void RecordTransfer::addFileItems(QMenu *file)
{
    connect(addNamedAction(file, "importCsv", QStringLiteral("导入…(&I)")), &QAction::triggered, this,
            &RecordTransfer::chooseImportFile);
    connect(addNamedAction(file, "exportCsv", QStringLiteral("导出…(&E)")), &QAction::triggered, this,
            &RecordTransfer::showExport);
    // Team mode is looked at once, while the menu is being filled; a later change would not add or
    // remove these items.
    if (m_book.isTeam()) {
        // Between the shop's database and a file: a backup, or leaving team mode.
        file->addSeparator();
        connect(addNamedAction(file, "importRecordFile", QStringLiteral("导入 Data.txt…")), &QAction::triggered, this,
                &RecordTransfer::chooseRecordFileToImport);
        connect(addNamedAction(file, "exportRecordFile", QStringLiteral("导出为 Data.txt…")), &QAction::triggered,
                this, &RecordTransfer::chooseRecordFileToExport);
    }
#ifdef PELLARO_HAVE_PRINT
    file->addSeparator();
    QAction *print = addNamedAction(file, "printList", QStringLiteral("打印…(&P)"));
    print->setShortcut(QKeySequence::Print);
    connect(print, &QAction::triggered, this, &RecordTransfer::printShown);
#endif
}

ExportDialog *RecordTransfer::showExport()
{
    // A dialog that still exists is only brought to the front; the suggested path is worked out
    // just when a new one is created.
    if (!m_export) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
#ifdef PELLARO_HAVE_XLSX
        const QString suffix = QStringLiteral("xlsx");
#else
        const QString suffix = QStringLiteral("csv");
#endif
        // On 5 March 2026 this gives “Pellaro订单-2026-03-05.xlsx”, or .csv in a build without Excel
        // export.
        const QString name = QStringLiteral("Pellaro订单-%1.%2")
                                 .arg(Clock::instance().today().toString(QStringLiteral("yyyy-MM-dd")), suffix);
        m_export = new ExportDialog(m_shown.rowCount(), m_book.table().count(),
                                    QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(name), &m_window);
        connect(m_export, &ExportDialog::exportRequested, this, [this] { exportTo(m_export); });
    }
    m_export->show();
    m_export->raise();
    m_export->activateWindow();
    return m_export;
}

void RecordTransfer::exportTo(ExportDialog *dialog)
{
    // Table positions count from 1. If two rows are shown and they sit at positions 5 and 9, the
    // list is {5, 9}, in the order shown; exporting all of three records gives {1, 2, 3}. The
    // count is taken now, not when the dialog was opened.
    std::vector<qsizetype> positions;
    const qsizetype n = dialog->shownOnly() ? m_shown.rowCount() : m_book.table().count();
    positions.reserve(size_t(n));
    for (qsizetype r = 1; r <= n; ++r)
        positions.push_back(dialog->shownOnly() ? m_shown.positionAt(r) : r);
    Report error;
    Outcome out;
    {
        // The cursor object lives only in this block, so it is gone before an error box or the
        // report appears.
        BusyCursor busy;
#ifdef PELLARO_HAVE_XLSX
        // The else belongs to the Excel branch and disappears with it; the CSV assignment below
        // then runs unconditionally.
        if (dialog->xlsx())
            out.ok = writeXlsxFile(dialog->path(), m_book.table(), positions, &error);
        else
#endif
            out.ok =
                writeCsvFile(dialog->path(), recordsToCsv(m_book.table(), positions, dialog->encoding()), &error);
    }
    if (!out.ok) {
        // The dialog stays, so another place can be chosen.
        Prompt::error(dialog, reportText(error));
        return;
    }
    // The path is read from the dialog here, so this has to come before close().
    m_window.report(out,
                    {QStringLiteral("已导出 %1 条记录到“%2”。").arg(n).arg(QDir::toNativeSeparators(dialog->path()))});
    dialog->close();
}

void RecordTransfer::chooseImportFile()
{
    const QString path = QFileDialog::getOpenFileName(
        &m_window, QStringLiteral("导入记录"), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        QStringLiteral("表格文件 (*.csv *.tsv *.txt);;所有文件 (*)"));
    if (!path.isEmpty())
        openImport(path);
}

ImportDialog *RecordTransfer::openImport(const QString &path)
{
    CsvTable csv;
    {
        BusyCursor busy;
        // A failed read is not handled here: it travels in the table's error field to
        // openImportTable, which shows it.
        csv = readCsvFile(path);
    }
    return openImportTable(QFileInfo(path).fileName(), std::move(csv));
}

ImportDialog *RecordTransfer::openImportText(const QString &name, const QByteArray &bytes)
{
    return openImportTable(name, parseCsv(bytes));
}

ImportDialog *RecordTransfer::openImportTable(const QString &name, CsvTable csv)
{
    // The earlier preview goes first, even when the new table turns out to be unusable. Deleting
    // null is harmless, and the QPointer is null afterwards, so the error return leaves no stale
    // dialog behind.
    delete m_import.data();
    if (csv.error) {
        Prompt::error(&m_window, reportText(*csv.error));
        return nullptr;
    }
    m_import = new ImportDialog(name, std::move(csv), m_book.table(), Clock::instance().today(), &m_window,
                                m_book.removedRecordTest());
    // All the records go to the book in one call. The text comes by reference from the dialog's
    // signal, so it is reported before the dialog is closed, which happens whatever the outcome.
    connect(m_import, &ImportDialog::importRequested, this,
            [this](const std::vector<RecordTable::Cells> &records, const QString &doneText) {
                Outcome out;
                {
                    BusyCursor busy;
                    out = m_book.addRecords(records);
                }
                m_window.report(out, {doneText});
                m_import->close();
            });
    m_import->show();
    return m_import;
}

// Without PELLARO_HAVE_PRINT this does nothing, and the menu has no item for it either.
void RecordTransfer::printShown()
{
#ifdef PELLARO_HAVE_PRINT
    PrintList::print(
        &m_window,
        printJobFromModel(m_shown, QStringLiteral("订单记录　%1").arg(dateToText(Clock::instance().today()))));
#endif
}

void RecordTransfer::printResults()
{
#ifdef PELLARO_HAVE_PRINT
    // The rows come from the book, so printing works without a results window; the main window is
    // then the parent. The cast gives both branches of the conditional a common pointer type.
    ResultsWindow *results = m_window.resultsWindow(false);
    PrintList::print(results ? static_cast<QWidget *>(results) : &m_window,
                     printJobFromModel(m_book.results(),
                                       QStringLiteral("今日确认订单　%1").arg(dateToText(Clock::instance().today()))));
#endif
}

void RecordTransfer::chooseRecordFileToImport()
{
    const QString path = QFileDialog::getOpenFileName(&m_window, QStringLiteral("导入 Data.txt"), QDir::homePath(),
                                                      QStringLiteral("数据文件 (*.txt);;所有文件 (*)"));
    if (!path.isEmpty())
        importRecordFile(path);
}

QString RecordTransfer::importRecordFileQuestion(qsizetype records, const QString &path)
{
    // Both values go into one arg() call, which replaces them in a single pass: a path that itself
    // contains “%2” stays as it is. Chained calls would put the count into it.
    return QStringLiteral("%1 里有 %2 条记录。\n把它们加进团队数据库吗？以前导入过的记录不会重复添加。")
        .arg(QDir::toNativeSeparators(path), QString::number(records));
}

bool RecordTransfer::importRecordFile(const QString &path)
{
    // Read here first for the count the question gives; the import reads it again.
    const QFileInfo info(path);
    RecordFile source(info.absolutePath(), info.fileName());
    RecordTable records;
    StoreResult read;
    // A path that is missing or names a folder never reaches loadData; it gets a FileMissing error
    // filled in by hand, so both failures take the same way out below.
    if (info.isFile()) {
        read = source.loadData(records);
    } else {
        read.ok = false;
        read.error.kind = Report::Kind::FileMissing;
        read.error.path = info.absoluteFilePath();
    }
    if (!read.ok) {
        Outcome out;
        out.ok = false;
        Report failed;
        failed.kind = Report::Kind::ImportFailed;
        // The reading error becomes a part of an ImportFailed report, which keeps the cause
        // together with what was being attempted.
        failed.parts.push_back(read.error);
        out.errors.push_back(std::move(failed));
        m_window.report(out);
        return false;
    }
    if (Prompt::askYesNo(&m_window, QStringLiteral("导入 Data.txt"), importRecordFileQuestion(records.count(), path))
        != QMessageBox::Yes)
        return false;
    // The table read above served only for the count. Returning true means the user agreed and the
    // book was asked to import, not how that went.
    m_book.importRecordFile(path);
    return true;
}

void RecordTransfer::chooseRecordFileToExport()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString name =
        QStringLiteral("Data-%1.txt").arg(Clock::instance().today().toString(QStringLiteral("yyyy-MM-dd")));
    const QString path =
        QFileDialog::getSaveFileName(&m_window, QStringLiteral("导出为 Data.txt"),
                                     QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(name),
                                     QStringLiteral("数据文件 (*.txt)"));
    // An empty path means the file dialog was cancelled.
    if (!path.isEmpty())
        m_book.exportRecordFile(path);
}

} // namespace pellaro
