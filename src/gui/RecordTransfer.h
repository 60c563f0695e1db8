#pragma once

#include <QObject>
#include <QByteArray>
#include <QPointer>

class QMenu;

namespace pellaro {

class ExportDialog;
class ImportDialog;
struct CsvTable;
class MainWindow;
class OrderBook;
class ShownRows;

// The main window's 文件 menu: records out to a CSV file, in from one
// through the import preview, and the lists to paper. It asks the order
// book for the one change an import is and reports in the main window.
class RecordTransfer : public QObject
{
    Q_OBJECT

public:
    RecordTransfer(OrderBook &book, ShownRows &shown, MainWindow &window);

    // The 文件 menu's 导入…, 导出… and, where Qt can print, 打印….
    void addFileItems(QMenu *file);

    ExportDialog *showExport();
    // Writes the dialog's choice; the dialog closes once it is written.
    void exportTo(ExportDialog *dialog);
    // Asks for a file, then opens the preview.
    void chooseImportFile();
    // The preview of `path`; null when the file cannot be imported, which
    // a message says.
    ImportDialog *openImport(const QString &path);
    // The preview of a table's bytes that come from elsewhere (a paste),
    // named `name` in the preview.
    ImportDialog *openImportText(const QString &name, const QByteArray &bytes);

    // Team mode: a file in Data.txt's format into the shop's database, after
    // a question with its count, and the database out into such a file.
    void chooseRecordFileToImport();
    void chooseRecordFileToExport();
    // Asks, then imports; false when the file cannot be read or the user said no.
    bool importRecordFile(const QString &path);
    static QString importRecordFileQuestion(qsizetype records, const QString &path);

    // The main list's shown rows, and the results window's rows.
    void printShown();
    void printResults();

private:
    ImportDialog *openImportTable(const QString &name, CsvTable csv);

    OrderBook &m_book;
    ShownRows &m_shown;
    MainWindow &m_window;
    QPointer<ExportDialog> m_export;
    QPointer<ImportDialog> m_import;
};

} // namespace pellaro
