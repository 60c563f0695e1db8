// The 文件 menu: export of the shown or all records, the import preview
// and its one change, and the lists printed (to a PDF read back with
// pdftotext). PELLARO_SHOTS, when set, names a folder for a picture of the
// preview and the printed PDF.

#include "GuiTestSupport.h"

#include "core/ShownRows.h"
#include "gui/ExportDialog.h"
#include "gui/ImportDialog.h"
#include "gui/RecordTransfer.h"
#ifdef PELLARO_HAVE_PRINT
#include "gui/PrintList.h"
#include <QPrinter>
#endif

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>

using namespace pellaro;
using namespace pellaro::testing;

namespace {

// Offsets are days from the fixture's day, 2026/12/16: 11111 is due that day, 22222 in three days,
// 33333 is two days late. 44444 is a day late but marked OK, so it does not count as due. The due
// lists below therefore hold exactly 11111 and 33333. The remark of 22222 carries a comma and a
// quote to test CSV quoting.
QStringList fourRecords()
{
    return {line(QStringLiteral("11111"), 0, QString(), QStringLiteral("甲店"), QStringLiteral("今天到期")),
            line(QStringLiteral("22222"), 3, QString(), QStringLiteral("乙店"), QStringLiteral("逗号,引号\"")),
            line(QStringLiteral("33333"), -2, QString(), QStringLiteral("丙店")),
            line(QStringLiteral("44444"), -1, QStringLiteral("OK"), QStringLiteral("丁店"))};
}

// Empty when the variable is not set; callers then skip the picture or put the PDF in the
// fixture's own folder.
QString shotsFolder()
{
    const QString folder = qEnvironmentVariable("PELLARO_SHOTS");
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    return folder;
}

#ifdef PELLARO_HAVE_PRINT
// Prints through the program's own layout into a PDF instead of the preview.
class PdfPrinting
{
public:
    // Must be alive when the print action is triggered. The handler holds its own copy of the
    // path, so the caller's string need not outlive it.
    explicit PdfPrinting(const QString &path)
    {
        // setHandler hands back the handler it replaces, kept here for the destructor.
        m_previous = PrintList::setHandler([path](const PrintJob &job) {
            QPrinter printer(QPrinter::HighResolution);
            preparePrinter(printer);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            paintPrintJob(printer, job);
        });
    }
    // Puts the earlier handler back even when a failed QVERIFY returns from the test early, so the
    // next test does not print into this one's file.
    ~PdfPrinting() { PrintList::setHandler(std::move(m_previous)); }

private:
    PrintList::Handler m_previous;
};

// Runs the external pdftotext. "-layout" keeps the cells of a printed row on one text line, which
// lineWith relies on, and "-" sends the text to standard output. A failure comes back as text, so
// the caller's check for expected words fails and prints the reason.
QString pdfText(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // waitForFinished is also false when the program could not be started, not only after 30
    // seconds.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>").arg(QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The line of the text that holds `needle`.
QString lineWith(const QString &text, const QString &needle)
{
    for (const QString &l : text.split(u'\n'))
        if (l.contains(needle))
            return l;
    // No match gives a null string, so a caller's check for a date in the line fails.
    return {};
}
#endif

} // namespace

// Tests that need the main window build their own Fixture, so no records, prompts or files pass
// from one to the next. Dialogs are opened through transfer() and driven by the object names of
// their widgets. The outcome is read from the written file, the told messages and the bytes of the
// record file.
class TransferTest : public QObject
{
    Q_OBJECT

private slots:
    void fileMenuStandsFirst()
    {
        Fixture fx(fourRecords());
        const QList<QAction *> bar = fx.main->menuBar()->actions();
        QVERIFY(!bar.isEmpty());
        // Null when the first entry of the bar has no submenu, hence the check before it is used.
        QMenu *file = bar.first()->menu();
        QVERIFY(file);
        QCOMPARE(file->objectName(), QStringLiteral("file"));
        QCOMPARE(file->title(), QStringLiteral("文件(&F)"));
        // Object name and text are joined, so one comparison covers the names, the labels, the
        // access keys and the order.
        QStringList items;
        for (QAction *a : file->actions()) {
            if (!a->isSeparator())
                items << a->objectName() + u'=' + a->text();
        }
        // Built up in steps because the print entry exists only when printing is built in, and it
        // stands between export and settings.
        QStringList expected = {QStringLiteral("importCsv=导入…(&I)"), QStringLiteral("exportCsv=导出…(&E)")};
#ifdef PELLARO_HAVE_PRINT
        expected << QStringLiteral("printList=打印…(&P)");
#endif
        expected << QStringLiteral("settingsAction=设置…(&S)") << QStringLiteral("quit=退出(&X)");
        QCOMPARE(items, expected);
    }

    void exportShownOrAll_data()
    {
        QTest::addColumn<bool>("shownOnly");
        // The value stored with the format's entry, not its position in the box: 0 is GB18030, 1
        // is UTF-8.
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QStringList>("qqs");
        QTest::newRow("shown, GB18030") << true << 0 << QStringList{QStringLiteral("33333"), QStringLiteral("11111")};
        QTest::newRow("all, UTF-8") << false << 1
                                    << QStringList{QStringLiteral("11111"), QStringLiteral("22222"),
                                                   QStringLiteral("33333"), QStringLiteral("44444")};
    }

    // The view 今日及逾期, sorted by QQ descending: the shown rows go out
    // in the order they are shown; all of them in the file's order.
    void exportShownOrAll()
    {
        QFETCH(bool, shownOnly);
        QFETCH(int, encoding);
        QFETCH(QStringList, qqs);
        Fixture fx(fourRecords());
        fx.main->showView(TimeView::DueByToday);
        fx.main->sortByColumn(2);
        // A second call on the same column turns the order round to descending, so 33333 comes
        // before 11111, the reverse of the file.
        fx.main->sortByColumn(2);
        // 22222 is not due yet and 44444 is marked OK, which leaves two of the four.
        QCOMPARE(fx.main->shownRows().rowCount(), 2);
        // A QPointer turns null when the dialog is deleted; the wait for closing further down
        // depends on that.
        QPointer<ExportDialog> dialog = fx.main->transfer()->showExport();
        const QString out = fx.dir.filePath(QStringLiteral("导出.csv"));
        dialog->findChild<QLineEdit *>(QStringLiteral("path"))->setText(out);
        dialog->findChild<QRadioButton *>(shownOnly ? QStringLiteral("shownRecords") : QStringLiteral("allRecords"))
            ->setChecked(true);
        auto *format = dialog->findChild<QComboBox *>(QStringLiteral("format"));
        // Looked up by value because positions differ between builds: with xlsx support a
        // spreadsheet entry stands at position 0.
        format->setCurrentIndex(format->findData(encoding));
        const QByteArray before = fx.fileBytes();
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("exportButton")), Qt::LeftButton);

        const CsvTable csv = readCsvFile(out);
        // value_or gives the message a report to format even when there is no error.
        QVERIFY2(!csv.error, qPrintable(reportText(csv.error.value_or(Report()))));
        QCOMPARE(csv.encoding, encoding == 0 ? TextEncoding::Gb18030 : TextEncoding::Utf8);
        // The byte order mark belongs to the UTF-8 file only; the GB18030 one must start without
        // it.
        QCOMPARE(readAll(out).startsWith("\xEF\xBB\xBF"), encoding == 1);
        QStringList got;
        // The heading line is not among csv.rows; field 1 of each row is the QQ number.
        for (const QStringList &row : csv.rows)
            got << row[1];
        QCOMPARE(got, qqs);
        // Row 1 is 22222 and field 5 its remark, which must come back with its comma and quote
        // intact. The shown rows do not include that record, so only the full export can check it.
        // The comparison above has already made sure that the row exists.
        if (!shownOnly)
            QCOMPARE(csv.rows[1][5], QStringLiteral("逗号,引号\""));
        QVERIFY(fx.told().contains(
            QStringLiteral("已导出 %1 条记录到“%2”。").arg(qqs.size()).arg(QDir::toNativeSeparators(out))));
        QTRY_VERIFY(!dialog); // closed once written
        // An export only reads: the record file keeps the same bytes.
        QCOMPARE(fx.fileBytes(), before);
    }

#ifdef PELLARO_HAVE_XLSX
    // A spreadsheet of its own comes first, and the file's name follows the choice.
    void exportOffersXlsxFirst()
    {
        Fixture fx(fourRecords());
        QPointer<ExportDialog> dialog = fx.main->transfer()->showExport();
        auto *format = dialog->findChild<QComboBox *>(QStringLiteral("format"));
        QCOMPARE(format->itemText(0), QStringLiteral("表格（.xlsx）"));
        QVERIFY(dialog->xlsx());
        auto *path = dialog->findChild<QLineEdit *>(QStringLiteral("path"));
        // The suggested name carries the fixture's day and not the computer's, so the expected
        // text is fixed.
        QVERIFY2(path->text().endsWith(QStringLiteral("Pellaro订单-2026-12-16.xlsx")), qPrintable(path->text()));
        format->setCurrentIndex(1);
        QVERIFY(path->text().endsWith(QStringLiteral("Pellaro订单-2026-12-16.csv")));
        // Back to the spreadsheet, since the check on the first bytes below is for a zip.
        format->setCurrentIndex(0);
        const QString out = fx.dir.filePath(QStringLiteral("导出.xlsx"));
        path->setText(out);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("exportButton")), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        QVERIFY(readAll(out).startsWith("PK\x03\x04")); // a zip: the cells are the xlsx test's
        QVERIFY(fx.told().contains(
            QStringLiteral("已导出 4 条记录到“%1”。").arg(QDir::toNativeSeparators(out))));
    }
#endif

    // A place that cannot be written: the reason in a box, the dialog stays.
    void exportRefused()
    {
        Fixture fx(fourRecords());
        QPointer<ExportDialog> dialog = fx.main->transfer()->showExport();
        // The path is the fixture's folder itself, and a folder cannot be opened as a file to
        // write.
        dialog->findChild<QLineEdit *>(QStringLiteral("path"))->setText(fx.dir.path());
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("exportButton")), Qt::LeftButton);
        QCOMPARE(fx.prompts.shown().size(), 1);
        QVERIFY2(fx.prompts.shown().first().contains(QStringLiteral("无法写入")),
                 qPrintable(fx.prompts.shown().first()));
        // The pointer is tested first, as it would be null had the dialog closed.
        QVERIFY(dialog && dialog->isVisible());
    }

    // The preview guesses the columns, counts what it leaves out, writes
    // nothing until 导入, then adds the rows as one change that one undo
    // takes back.
    void importThroughThePreview()
    {
        Fixture fx(fourRecords());
        const QString csvPath = fx.dir.filePath(QStringLiteral("店铺订单.csv"));
        writeAll(csvPath, gb18030(QStringLiteral("订单编号,买家会员名,联系QQ,订单创建时间,买家留言,提醒时间\r\n"
                                                 "T1,新买家,55555,2026-12-10 09:30:00,\"要发顺丰,谢谢\",\r\n"
                                                 "T2,无名,,2026-12-11,,\r\n"
                                                 "T3,甲店,11111,2026/12/1,今天到期,2026/12/16\r\n"
                                                 "T4,,,2026-12-12,没有账号,\r\n")));
        const QByteArray before = fx.fileBytes();
        QPointer<ImportDialog> dialog = fx.main->transfer()->openImport(csvPath);
        QVERIFY(dialog);
        // The data of each box is a column of the file counted from 0: 联系QQ is the third heading,
        // so 2.
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("qqColumn"))->currentData().toInt(), 2);
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("wangWangColumn"))->currentData().toInt(), 1);
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("dateColumn"))->currentData().toInt(), 3);
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("remarkColumn"))->currentData().toInt(), 4);
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("remindColumn"))->currentData().toInt(), 5);
        auto *summary = dialog->findChild<QLabel *>(QStringLiteral("summary"));
        // T3 is the list's first record: a copy.
        QCOMPARE(summary->text(), QStringLiteral("将导入 2 条记录。1 行与列表中已有的记录（或文件中前面的行）相同，"
                                                 "不会导入：第 4 行。1 行没有QQ也没有旺旺，不会导入：第 5 行。"));
        // Each row under its line of the file, and what happens to it first.
        auto *preview = dialog->findChild<QTableView *>(QStringLiteral("preview"))->model();
        // Each string joins the line number in the file, the outcome from column 0 and the file's
        // own first cell from column 1.
        QStringList rows;
        for (int r = 0; r < preview->rowCount(); ++r)
            rows << preview->headerData(r, Qt::Vertical).toString() + u' ' + preview->index(r, 0).data().toString()
                        + u' ' + preview->index(r, 1).data().toString();
        QCOMPARE(rows, (QStringList{QStringLiteral("2 导入 T1"), QStringLiteral("3 导入 T2"),
                                    QStringLiteral("4 重复（列表中已有） T3"), QStringLiteral("5 没有QQ也没有旺旺 T4")}));
        if (const QString shots = shotsFolder(); !shots.isEmpty()) {
            QVERIFY(dialog->grab().save(QDir(shots).filePath(QStringLiteral("import-preview.png"))));
        }
        // The days count for rows without a reminder of their own: T1 is dated 2026/12/10, and
        // three days later is 2026/12/13.
        dialog->findChild<QSpinBox *>(QStringLiteral("remindDays"))->setValue(3);
        // Fields of a planned record count from 0 while the table's columns count from 1, hence
        // the minus one.
        QCOMPARE(dialog->plan().records.front()[RecordTable::RemindDate - 1], QStringLiteral("2026/12/13"));
        auto *remind = dialog->findChild<QComboBox *>(QStringLiteral("remindColumn"));
        // The data -1 stands for no column. T3's reminder then comes from its date, 2026/12/1 plus
        // 3 days, which is 2026/12/4 and no longer the 2026/12/16 of the list's first record. The
        // count goes from 2 to 3.
        remind->setCurrentIndex(remind->findData(-1)); // T3 falls due on another day now: no copy
        // The first sentence is exactly ten characters long; the notes on rows left out follow it.
        QCOMPARE(summary->text().left(10), QStringLiteral("将导入 3 条记录。"));
        QCOMPARE(fx.fileBytes(), before); // nothing written yet

        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("importButton")), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        // Imported rows go ahead of the old ones, in the order of the file. 11111 appears twice:
        // T3 and the record that was there before. The empty string is T2, which has only a
        // WangWang name.
        QCOMPARE(fx.qqColumn(),
                 (QStringList{QStringLiteral("55555"), QString(), QStringLiteral("11111"), QStringLiteral("11111"),
                              QStringLiteral("22222"), QStringLiteral("33333"), QStringLiteral("44444")}));
        // Rows of the table count from 1, so row 3 is T3, with the reminder worked out from its
        // date.
        QCOMPARE(fx.table().subItem(3, RecordTable::RemindDate), QStringLiteral("2026/12/4"));
        // Dates are rewritten in the list's own form: 2026-12-10 09:30:00 becomes 2026/12/10
        // 9:30:00. The comma in the remark needs no quotes here, as fields are parted by bars.
        QVERIFY(fx.fileText().startsWith(QStringLiteral("2026/12/10 9:30:00|55555|新买家|2026/12/13||要发顺丰,谢谢\r\n"
                                                        "2026/12/11||无名|2026/12/14||\r\n")));
        QVERIFY(fx.told().contains(QStringLiteral("已导入 3 条记录。1 行没有QQ也没有旺旺，没有导入：第 5 行。")));
        QCOMPARE(fx.main->undoAction()->text(), QStringLiteral("撤销 导入记录（3 条）"));
        fx.main->undoAction()->trigger();
        QCOMPARE(fx.table().count(), 4);
        // Undo restores the file byte for byte, not only the number of records.
        QCOMPARE(fx.fileBytes(), before);
    }

    // 取消 and a file that cannot be used change nothing.
    void importRefusedOrCancelled_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("says"); // empty: the preview opens
        // The length is given because the bytes contain nulls; without it the array would end at
        // the first one, after eight bytes.
        QTest::newRow("a picture") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 17)
                                   << QStringLiteral(
                                          "这个文件不是文本表格（CSV 或制表符分隔的文件），没有导入任何记录。");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("这个文件是空的，没有导入任何记录。");
        // A file that could be imported, so it is the cancel button alone that keeps the record
        // out.
        QTest::newRow("cancelled") << gb18030(QStringLiteral("QQ,旺旺\r\n99999,某店\r\n")) << QString();
    }

    void importRefusedOrCancelled()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        Fixture fx(fourRecords());
        const QString csvPath = fx.dir.filePath(QStringLiteral("in.csv"));
        writeAll(csvPath, bytes);
        const QByteArray before = fx.fileBytes();
        QPointer<ImportDialog> dialog = fx.main->transfer()->openImport(csvPath);
        if (says.isEmpty()) {
            QVERIFY(dialog);
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
            QTRY_VERIFY(!dialog);
            QVERIFY(fx.prompts.shown().isEmpty());
        } else {
            QVERIFY(!dialog);
            // Exactly one prompt with exactly this text; a second box would fail the comparison.
            QCOMPARE(fx.prompts.shown(), QStringList{says});
        }
        QCOMPARE(fx.table().count(), 4);
        // Not even an empty step may be left on the undo list.
        QVERIFY(!fx.book->canUndo());
        QCOMPARE(fx.fileBytes(), before);
    }

    // A two-digit year is shown as read and comes in only once the user
    // accepts that reading; rows past the first ones are shown when left out.
    void importTwoDigitYears()
    {
        Fixture fx(fourRecords());
        const QString csvPath = fx.dir.filePath(QStringLiteral("另存.csv"));
        QString text = QStringLiteral("QQ,旺旺,日期\r\n");
        for (int i = 0; i < ImportDialog::PreviewRows + 5; ++i)
            text += QStringLiteral("%1,店%1,2026/12/1\r\n").arg(60000 + i);
        text += QStringLiteral("70000,新店,26年12月1日\r\n70001,坏店,昨天\r\n");
        writeAll(csvPath, text.toUtf8());
        QPointer<ImportDialog> dialog = fx.main->transfer()->openImport(csvPath);
        QVERIFY(dialog);
        auto *accept = dialog->findChild<QCheckBox *>(QStringLiteral("acceptTwoDigitYears"));
        // isHidden looks at the box's own state, so the answer does not depend on whether the
        // dialog is already on the screen.
        QVERIFY(!accept->isHidden());
        auto *preview = dialog->findChild<QTableView *>(QStringLiteral("preview"))->model();
        QCOMPARE(preview->rowCount(), ImportDialog::PreviewRows + 2);
        const int last = preview->rowCount() - 1;
        QCOMPARE(preview->headerData(last - 1, Qt::Vertical).toString(), QStringLiteral("27"));
        QCOMPARE(preview->index(last - 1, 0).data().toString(), QStringLiteral("年份只有两位，读作 2026/12/1，需确认"));
        QCOMPARE(preview->index(last, 0).data().toString(), QStringLiteral("日期读不懂：昨天"));
        QCOMPARE(dialog->plan().records.size(), size_t(25));

        accept->setChecked(true);
        QCOMPARE(dialog->plan().records.size(), size_t(26));
        QCOMPARE(preview->rowCount(), ImportDialog::PreviewRows + 1); // the accepted row is no longer left out
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("importButton")), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        QCOMPARE(fx.table().count(), 4 + 26);
        // Row 26 is the last imported one, just ahead of the four old records, and its year is
        // stored with four digits.
        QCOMPARE(fx.table().subItem(26, RecordTable::RecordDate), QStringLiteral("2026/12/1"));
        QCOMPARE(fx.table().subItem(26, RecordTable::QQ), QStringLiteral("70000"));
        QVERIFY(fx.told().contains(QStringLiteral("已导入 26 条记录。1 行的日期读不懂，没有导入：第 28 行。"
                                                  "1 条记录的两位数年份按显示的读法导入。")));
    }

    // Headers it cannot name: nothing to import until a QQ or WangWang column is chosen.
    void importNeedsAnAccountColumn()
    {
        Fixture fx(fourRecords());
        const QString csvPath = fx.dir.filePath(QStringLiteral("in.tsv"));
        writeAll(csvPath, QStringLiteral("A\tB\r\n66666\tx\r\n").toUtf8());
        ImportDialog *dialog = fx.main->transfer()->openImport(csvPath);
        QVERIFY(dialog);
        auto *button = dialog->findChild<QPushButton *>(QStringLiteral("importButton"));
        QVERIFY(!button->isEnabled());
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("summary"))->text(),
                 QStringLiteral("请选择QQ列或旺旺列（至少一个）。"));
        auto *qq = dialog->findChild<QComboBox *>(QStringLiteral("qqColumn"));
        // 0 is the file's first column, the one headed A.
        qq->setCurrentIndex(qq->findData(0));
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        // Read straight after the click, so the import must be finished by the time the click
        // returns.
        QCOMPARE(fx.table().subItem(1, RecordTable::QQ), QStringLiteral("66666"));
        // No date column was found, so the reminder counts from the fixture's day: 2026/12/16 plus
        // the default 7 days.
        QCOMPARE(fx.table().subItem(1, RecordTable::RemindDate), QStringLiteral("2026/12/23"));
    }

#ifdef PELLARO_HAVE_PRINT
    // 打印… in the results window: the due records' QQ numbers on the page,
    // with the title, the counts and the page number; no other record.
    void resultsPrintedToPdf()
    {
        Fixture fx(fourRecords());
        const QString shots = shotsFolder();
        // With a shots folder the PDF outlives the test; otherwise it goes with the fixture's
        // temporary folder.
        const QString pdf = QDir(shots.isEmpty() ? fx.dir.path() : shots).filePath(QStringLiteral("results.pdf"));
        PdfPrinting printing(pdf);
        // The results window is there without being asked for, because the fixture starts with due
        // records.
        QVERIFY(fx.results());
        auto *print = fx.results()->popupMenu()->findChild<QAction *>(QStringLiteral("printList"));
        QVERIFY(print);
        print->trigger();
        const QString text = pdfText(pdf);
        // The gap is matched as one or more spaces, since pdftotext pads it to imitate the layout.
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("今日确认订单 +2026/12/16"))), qPrintable(text));
        QVERIFY2(text.contains((QStringLiteral("共 2 条：未操作 2 条，已操作 0 条"))), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("11111")) && text.contains(QStringLiteral("33333")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("22222")) && !text.contains(QStringLiteral("44444")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("拍下旺旺")) && text.contains(QStringLiteral("丙店")), qPrintable(text));
        QVERIFY2(text.contains((QStringLiteral("第 1 页，共 1 页"))), qPrintable(text));
    }

    // The printed text is the list's, character for character, as copying
    // from the PDF or a search in it gets it: 日 and 页 themselves, not
    // their radical look-alikes, and every digit. Overdue rows are marked,
    // and the remark has the room the other columns leave.
    void printedTextIsTheListsOwn()
    {
        const QString remark = QStringLiteral("买家要求改地址，已联系快递，等回复后再发货，周五前确认");
        // Only the first two are due. The third, due in two days, keeps the list from being wholly
        // due.
        Fixture fx({line(QStringLiteral("12345678901"), 0, QString(), QStringLiteral("甲店"), remark),
                    line(QStringLiteral("98765"), -12, QString(), QStringLiteral("乙店")),
                    line(QStringLiteral("55555"), 2)});
        const QString pdf = QDir(fx.dir.path()).filePath(QStringLiteral("results.pdf"));
        PdfPrinting printing(pdf);
        QVERIFY(fx.results());
        fx.results()->popupMenu()->findChild<QAction *>(QStringLiteral("printList"))->trigger();
        const QString text = pdfText(pdf);
        // U+2E80 to U+2FDF are the two Unicode blocks of CJK and Kangxi radicals. Their characters
        // look like ordinary ones on the page, but a search for the ordinary one would not find
        // them.
        for (const QChar c : text)
            QVERIFY2(c.unicode() < 0x2E80 || c.unicode() > 0x2FDF, qPrintable(QStringLiteral("look-alike U+%1 in: %2")
                                                                                .arg(c.unicode(), 4, 16)
                                                                                .arg(text)));
        QVERIFY2(text.contains(QStringLiteral("今日确认订单")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("第 1 页，共 1 页")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("其中已逾期 1 条")), qPrintable(text));
        const QString late = lineWith(text, QStringLiteral("98765"));
        const QString today = lineWith(text, QStringLiteral("12345678901"));
        // Trimmed first, because the text layout may indent the row.
        QVERIFY2(late.trimmed().startsWith(overdueMark()), qPrintable(late));
        QVERIFY2(!today.contains(overdueMark()), qPrintable(today));
        // Dates whole: the record's day and the reminder's, late by 12 days.
        QVERIFY2(late.contains(QStringLiteral("2026/12/4")), qPrintable(late));
        QVERIFY2(today.contains(QStringLiteral("2026/12/16")), qPrintable(today));
        // Found whole on the row's own line, so the remark was neither cut nor wrapped.
        QVERIFY2(today.contains(remark), qPrintable(today));
    }

    // The character maps are mended in place: a look-alike becomes what it
    // stands for, a run of codes is left whole, and nothing moves.
    void lookAlikesMendedInPlace()
    {
        // A small character map with each form of entry: a range with a list of targets, a range
        // of two codes with one starting target, a range of a single code, and a single character.
        // Only the parts that mendPdfText has to read are here; it is no complete PDF.
        const QByteArray before = "%PDF-1.4\nstream\nbegincmap\n3 beginbfrange\n"
                                  "<0001> <0003> [<0009> <2F47> <0041>]\n"
                                  "<0004> <0005> <2F00>\n"
                                  "<0007> <0007> <2F08>\n"
                                  "endbfrange\n1 beginbfchar\n<0006> <2EDA>\nendbfchar\nendcmap\nendstream\n";
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
        // Closed so that the bytes are on disk before mendPdfText opens the path itself.
        file.close();
        QVERIFY(mendPdfText(path, QStringLiteral("第 1 页，共 1 页　今日")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        // Each target is replaced by another of four hex digits. A PDF finds its objects by byte
        // offset, so a change in length would break those references.
        QCOMPARE(after.size(), before.size());
        QVERIFY2(after.contains("<0001> <0003> [<0020> <65E5> <0041>]"), after.constData());
        // The target is only a start: 0004 gives 2F00 and 0005 the next, 2F01. Changing it to 4E00
        // would turn the second into 4E01, a different character.
        QVERIFY2(after.contains("<0004> <0005> <2F00>"), after.constData()); // a run: left whole
        QVERIFY2(after.contains("<0007> <0007> <4EBA>"), after.constData()); // ⼈ is 人
        QVERIFY2(after.contains("<0006> <9875>"), after.constData());        // ⻚ drawn as 页
    }

    // The main list's shown rows over several pages: every one printed,
    // once, in the shown order, with the header on each page.
    void mainListPrintedOverPages()
    {
        QStringList lines;
        // Zero-padded to 90000 up to 90149: all of one length, so no number is part of another and
        // each can be counted in the text.
        for (int i = 0; i < 150; ++i)
            lines << line(QStringLiteral("9%1").arg(i, 4, 10, QLatin1Char('0')), 5);
        // Has no 9 in it, so the search below leaves it out and the print must too.
        lines << line(QStringLiteral("80000"), 5);
        Fixture fx(lines);
        fx.main->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(QStringLiteral("9"));
        fx.main->runSearch();
        QCOMPARE(fx.main->shownRows().rowCount(), 150);
        const QString shots = shotsFolder();
        const QString pdf = QDir(shots.isEmpty() ? fx.dir.path() : shots).filePath(QStringLiteral("list.pdf"));
        PdfPrinting printing(pdf);
        fx.main->findChild<QAction *>(QStringLiteral("printList"))->trigger();
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("共 150 条")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("80000")));
        qsizetype at = 0;
        for (int i = 0; i < 150; ++i) {
            const QString qq = QStringLiteral("9%1").arg(i, 4, 10, QLatin1Char('0'));
            // Exactly once: a row lost at a page break gives 0, and one repeated on the next page
            // gives 2.
            QCOMPARE(text.count(qq), 1);
            const qsizetype next = text.indexOf(qq);
            // Each number must stand after the one before it, across page breaks as well.
            QVERIFY2(next > at, qPrintable(qq + " out of order"));
            at = next;
        }
        // This heading is printed once on each page, so counting it gives the number of pages.
        const int pages = int(text.count(QStringLiteral("提醒时间")));
        // Fewer than three pages would leave no middle page, with a break both before and after
        // it.
        QVERIFY2(pages >= 3, qPrintable(text));
        // Both places take the same number, so this is the footer of the last page, and it must
        // agree with the headings counted.
        QVERIFY2(text.contains((QStringLiteral("第 %1 页，共 %1 页").arg(pages))), qPrintable(text.right(300)));
    }
#endif
};

// The class with Q_OBJECT is declared in this source file and not in a header, so its moc output
// has to be included after it.
QTEST_MAIN(TransferTest)
#include "transfer_test.moc"
