// Records out to a spreadsheet file and back in: the CSV written and read,
// the columns guessed from a header, what an import leaves out, and the
// import as one change of the order book.

#include "core/CsvFormat.h"
#include "core/CsvImport.h"
#include "core/DateText.h"
#include "core/OrderBook.h"
#include "support/FixedClock.h"
#include "support/ReportText.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace pellaro;
using namespace pellaro::testing;

namespace {

// Takes order records to CSV bytes and back and checks each stage by exact values. Export goes
// through recordsToCsv and writeCsvFile. Import goes through parseCsv, guessColumns and
// planImport, in that order because the plan needs the parsed rows, their columns and the records
// already in the list; OrderBook::addRecords then takes the planned records. Tests of the book
// compare the bytes of its record file as well as its table. The date below is shared by the
// book's clock and the planner, so due counts and readings of short years don't depend on the day
// of the run.
const QDate Today(2026, 12, 16);

// Encodes expected text the way the record file is compared. GB18030 covers all of Unicode, so
// characters outside the BMP such as 𠀀 pass without loss.
QByteArray gb(const QString &s)
{
    QStringEncoder enc("GB18030");
    return enc.encode(s);
}

// A file that can't be opened gives a marker instead of empty bytes, so it can't pass for an empty
// file in a comparison.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// QVERIFY leaves by a plain return, so this helper has to be void. The QFile closes, and so
// flushes, when the function ends, before the caller reads the file again.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Status is the last parameter so that it can be left out, but the fifth cell of the record. The
// reminder is a week after the record date.
RecordTable::Cells record(const QString &qq, const QString &ww, const QString &remark, const QString &status = {})
{
    return {QStringLiteral("2026/12/1"), qq, ww, QStringLiteral("2026/12/8"), status, remark};
}

// Remarks and accounts a spreadsheet round trip must keep as they are.
std::vector<RecordTable::Cells> awkwardRecords()
{
    // No cell here may hold a | or a line break, because roundTripThroughTheOrderBook joins these
    // cells with | into the lines of a record file.
    return {
        record(QStringLiteral("10001"), QStringLiteral("张三,李四"), QStringLiteral("逗号,和\"引号\"")),
        record(QStringLiteral("10002"), QStringLiteral("王五"), QStringLiteral("𠀀𪚥 表情😀"), QStringLiteral("OK")),
        record(QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("+8613800000000"), QStringLiteral("-5 元")),
        record(QStringLiteral("@SUM(A1)"), QStringLiteral("'=1+1"), QStringLiteral("'普通的撇号")),
        record(QStringLiteral(""), QStringLiteral("只有旺旺"), QStringLiteral("  两头有空格  ")),
        record(QStringLiteral("10006"), QStringLiteral(""), QStringLiteral("\t制表符开头")),
    };
}

// Positions in a RecordTable start at 1, so the loop includes count() itself. An empty table gives
// an empty list.
std::vector<qsizetype> allPositions(const RecordTable &t)
{
    std::vector<qsizetype> out;
    for (qsizetype p = 1; p <= t.count(); ++p)
        out.push_back(p);
    return out;
}

QStringList cellsOf(const RecordTable::Cells &c)
{
    return QStringList(c.begin(), c.end());
}

// An OrderBook on a temporary folder of its own. Bytes passed in are written to Data.txt before
// the book is made and started, so that startUp() finds them; without bytes the folder starts
// empty.
struct Book
{
    explicit Book(const QByteArray &fileBytes = {}) : clock(Today)
    {
        if (!fileBytes.isEmpty())
            writeAll(path(), fileBytes);
        book = std::make_unique<OrderBook>(dir.path());
        book->startUp();
    }
    QString path() const { return dir.filePath(QStringLiteral("Data.txt")); }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // book goes while its folder and the clock still exist.
    QTemporaryDir dir;
    ScopedClock clock;
    std::unique_ptr<OrderBook> book;
};

} // namespace

class CsvTest : public QObject
{
    Q_OBJECT

private slots:
    // The enum is stored as an int, so QFETCH has to ask for an int as well; the test casts it
    // back.
    void cellsSurviveWriteAndRead_data()
    {
        QTest::addColumn<int>("encoding");
        QTest::newRow("GB18030") << int(CsvEncoding::Gb18030);
        QTest::newRow("UTF-8 with BOM") << int(CsvEncoding::Utf8WithBom);
    }

    // Every cell comes back as it went out, line breaks in a remark too.
    void cellsSurviveWriteAndRead()
    {
        QFETCH(int, encoding);
        RecordTable table;
        std::vector<RecordTable::Cells> records = awkwardRecords();
        // Added here and not in awkwardRecords(), since that list also becomes a record file,
        // where a line break would split the record.
        records.push_back(
            record(QStringLiteral("10007"), QStringLiteral("换行"), QStringLiteral("第一行\r\n第二行\n第三行")));
        for (const auto &r : records)
            table.appendRow(r);
        const QByteArray bytes = recordsToCsv(table, allPositions(table), CsvEncoding(encoding));
        const CsvTable csv = parseCsv(bytes);
        // value_or supplies an empty Report for the message, so that building it is valid when
        // there is no error.
        QVERIFY2(!csv.error, qPrintable(reportText(csv.error.value_or(Report()))));
        // With the UTF-8 row this also shows that the BOM isn't left stuck to the first header
        // cell.
        QCOMPARE(csv.header, csvHeader());
        QCOMPARE(csv.rows.size(), records.size());
        for (size_t i = 0; i < records.size(); ++i)
            QCOMPARE(csv.rows[i], cellsOf(records[i]));
        // The reader's enum has its own values: UTF-8 is reported as Utf8 whether or not the file
        // began with a BOM.
        QCOMPARE(csv.encoding, encoding == int(CsvEncoding::Gb18030) ? TextEncoding::Gb18030 : TextEncoding::Utf8);
    }

    // What a spreadsheet program sees: the encoding's own bytes, quotes only
    // where needed, and no cell it would run as a formula.
    void writtenBytes()
    {
        RecordTable table;
        table.appendRow(record(QStringLiteral("=1+2"), QStringLiteral("𠀀"), QStringLiteral("a,\"b\"")));
        table.appendRow(record(QStringLiteral("123"), QStringLiteral("-x"), QStringLiteral("@y")));
        // The cells starting with =, - and @ get an apostrophe in front. The cell a,"b" is quoted
        // for its comma and its quotes, and each inner quote is doubled. The last record ends in
        // CR LF too.
        const QString expected = QStringLiteral("记录日期,QQ,拍下旺旺,提醒时间,是否操作,备注\r\n"
                                                "2026/12/1,'=1+2,𠀀,2026/12/8,,\"a,\"\"b\"\"\"\r\n"
                                                "2026/12/1,123,'-x,2026/12/8,,'@y\r\n");
        QCOMPARE(recordsToCsv(table, {1, 2}, CsvEncoding::Gb18030), gb(expected));
        QCOMPARE(recordsToCsv(table, {1, 2}, CsvEncoding::Utf8WithBom), QByteArray("\xEF\xBB\xBF") + expected.toUtf8());
        // Only the records asked for, in the order asked.
        QCOMPARE(
            recordsToCsv(table, {2}, CsvEncoding::Gb18030),
            gb(QStringLiteral("记录日期,QQ,拍下旺旺,提醒时间,是否操作,备注\r\n2026/12/1,123,'-x,2026/12/8,,'@y\r\n")));
    }

    // Every character a spreadsheet may take as the start of a formula,
    // a tab or CR in front included, gets the guard; the import takes it off.
    void formulaGuard_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("field");
        QTest::newRow("=") << QStringLiteral("=1+2") << QStringLiteral("'=1+2");
        QTest::newRow("+") << QStringLiteral("+86") << QStringLiteral("'+86");
        QTest::newRow("-") << QStringLiteral("-5") << QStringLiteral("'-5");
        QTest::newRow("@") << QStringLiteral("@x") << QStringLiteral("'@x");
        // The guard goes inside the quotes, so it is the first character of the cell once the
        // field is read. The tab is enough to have the field quoted: it holds no comma, double
        // quote or line break.
        QTest::newRow("tab then =") << QStringLiteral("\t=cmd|' /C calc'!A0")
                                    << QStringLiteral("\"'\t=cmd|' /C calc'!A0\"");
        QTest::newRow("CR then =") << QStringLiteral("\r=1") << QStringLiteral("\"'\r=1\"");
        // An apostrophe already in front of a formula sign gets a second one. The import takes one
        // off, which leaves '=1; without the second, the cell would come back as =1.
        QTest::newRow("apostrophe kept") << QStringLiteral("'=1") << QStringLiteral("''=1");
        QTest::newRow("plain") << QStringLiteral("a=1") << QStringLiteral("a=1");
    }

    void formulaGuard()
    {
        QFETCH(QString, cell);
        QFETCH(QString, field);
        QCOMPARE(csvField(cell), field);
        RecordTable table;
        table.appendRow(record(QStringLiteral("1"), QStringLiteral("w"), cell));
        for (CsvEncoding encoding : {CsvEncoding::Gb18030, CsvEncoding::Utf8WithBom}) {
            const CsvTable csv = parseCsv(recordsToCsv(table, {1}, encoding));
            QVERIFY(!csv.error);
            QCOMPARE(csv.rows.at(0).at(5), cell);
        }
        // The remark is the last column, so its field and a CR LF must end the file. This ties the
        // output of recordsToCsv to that of csvField.
        QVERIFY(recordsToCsv(table, {1}, CsvEncoding::Gb18030).endsWith(gb(field) + "\r\n"));
    }

    // A full disk during the write: the reason in Chinese, the old file kept.
    void writeFailures()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("导出.csv"));
        writeAll(path, "old");
        Report error;
        // The last argument takes the place of the real write, so a full disk can be played
        // through without filling one.
        const bool written =
            writeCsvFile(path, QByteArray(100000, 'x'), &error, [](QFileDevice &, const char *, qint64) -> qint64 {
                // The function has only -1 to return, so the reason in the message below has to
                // come from errno, which must be set before the return.
                errno = ENOSPC;
                return -1;
            });
        QVERIFY(!written);
        QCOMPARE(reportText(error), QStringLiteral("写入“%1”失败：磁盘空间不足。原来的文件没有改动。")
                                        .arg(QDir::toNativeSeparators(path)));
        QCOMPARE(readAll(path), QByteArray("old"));
        // The old file must be the only one listed: the failed write may not leave a partial or
        // temporary file beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("导出.csv")});
        // Without the last argument the real write runs. It replaces the same file, so the failure
        // before it left nothing in the way.
        QVERIFY(writeCsvFile(path, "new", &error));
        QCOMPARE(readAll(path), QByteArray("new"));
        QVERIFY(!writeCsvFile(dir.path(), "x", &error));
        QCOMPARE(reportText(error), QStringLiteral("无法写入“%1”：这是一个文件夹，不是文件")
                                        .arg(QDir::toNativeSeparators(dir.path())));
    }

    // Export then import into an empty folder: the same records, and the
    // same bytes in the record file.
    void roundTripThroughTheOrderBook_data()
    {
        QTest::addColumn<int>("encoding");
        QTest::newRow("GB18030") << int(CsvEncoding::Gb18030);
        QTest::newRow("UTF-8 with BOM") << int(CsvEncoding::Utf8WithBom);
    }

    void roundTripThroughTheOrderBook()
    {
        QFETCH(int, encoding);
        // The record file is built by hand: cells joined by |, lines by CR LF, and no break after
        // the last line.
        QStringList lines;
        for (const auto &r : awkwardRecords())
            lines << cellsOf(r).join(u'|');
        // The one line whose dates are not in the file's own form, with dashes in one and Chinese
        // characters in the other. It is therefore the one line expected to read differently at
        // the end.
        lines << QStringLiteral("2026-12-10 13:05:00|555|赵六|2026年12月17日|OK|改期");
        Book from(gb(lines.join(QStringLiteral("\r\n"))));
        // Guards the rest of the test: if loading dropped an awkward line, the round trip would
        // compare too few records and could still pass.
        QCOMPARE(from.book->table().count(), qsizetype(lines.size()));

        const QByteArray bytes =
            recordsToCsv(from.book->table(), allPositions(from.book->table()), CsvEncoding(encoding));
        Book to;
        const CsvTable csv = parseCsv(bytes);
        QVERIFY2(!csv.error, qPrintable(reportText(csv.error.value_or(Report()))));
        const ImportPlan plan = planImport(csv, guessColumns(csv.header), to.book->table(), Today);
        QCOMPARE(plan.copies, 0);
        // Some rows have only a QQ and one has only a WangWang. Either is enough to count as an
        // account.
        QCOMPARE(plan.noAccount, 0);
        const Outcome out = to.book->addRecords(plan.records);
        QVERIFY2(out.ok, qPrintable(reportTexts(out.errors).join(u'\n')));
        QCOMPARE(to.book->table().count(), from.book->table().count());
        // Dates come back in the record file's own form, by value.
        lines.last() = QStringLiteral("2026/12/10 13:05:00|555|赵六|2026/12/17|OK|改期");
        // Comparing whole files also fixes the order: the imported rows must stand in the order
        // they were exported.
        QCOMPARE(readAll(to.book->file().path()), gb(lines.join(QStringLiteral("\r\n"))));

        // Into the list it came from: nothing is new.
        const ImportPlan again = planImport(csv, guessColumns(csv.header), from.book->table(), Today);
        QVERIFY(again.records.empty());
        // All seven rows count as copies, the one whose dates were first written in other forms
        // included.
        QCOMPARE(again.copies, qsizetype(lines.size()));
    }

    // The same table in every encoding and separator a seller's files come in.
    void importFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("encoding");
        const QString comma = QStringLiteral("买家会员名,联系QQ,下单时间,买家留言\r\n"
                                             "小明,12345,2026-12-01 10:00:00,\"要发顺丰,别发圆通\"\r\n"
                                             "丽丽,,2026/12/2,\r\n");
        QString tab = comma;
        tab.replace(u',', u'\t');
        // The replacement above also turned the comma inside the quoted remark into a tab. This
        // puts it back, so that both separators lead to the same expected rows.
        tab.replace(QStringLiteral("\"要发顺丰\t别发圆通\""), QStringLiteral("\"要发顺丰,别发圆通\""));
        QString lf = comma;
        lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const QByteArray bom("\xEF\xBB\xBF");
        QTest::newRow("GB18030, comma, CR LF") << gb(comma) << int(TextEncoding::Gb18030);
        QTest::newRow("GB18030, tab, CR LF") << gb(tab) << int(TextEncoding::Gb18030);
        QTest::newRow("GB18030, comma, LF") << gb(lf) << int(TextEncoding::Gb18030);
        QTest::newRow("UTF-8, comma") << comma.toUtf8() << int(TextEncoding::Utf8);
        // ASCII but for the header: few long characters, still all valid UTF-8.
        const QString fewChinese = QStringLiteral("买家会员名,联系QQ,下单时间,买家留言\r\n"
                                                  "xiaoming,12345,2026-12-01 10:00:00,\"a,b\"\r\n"
                                                  "lili,,2026/12/2,\r\n");
        QTest::newRow("UTF-8 without BOM, one Chinese header") << fewChinese.toUtf8() << int(TextEncoding::Utf8);
        QTest::newRow("UTF-8, tab, LF") << QString(tab).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8()
                                        << int(TextEncoding::Utf8);
        QTest::newRow("UTF-8 with BOM, comma") << bom + comma.toUtf8() << int(TextEncoding::Utf8);
        QTest::newRow("UTF-8 with BOM, tab") << bom + tab.toUtf8() << int(TextEncoding::Utf8);
        QByteArray utf16("\xFF\xFE");
        // Writes each code unit low byte first, to match the FF FE mark: 小, U+5C0F, goes out as 0F
        // 5C. The comma operator keeps both appends in a loop body without braces.
        for (QChar c : tab)
            utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
        QTest::newRow("UTF-16 with BOM, tab (a spreadsheet's Unicode text)") << utf16 << int(TextEncoding::Utf16);
        // chopped(2) removes the final CR LF, so the file ends right after a separator. The last
        // row must still get its fourth, empty cell.
        QTest::newRow("no line break at the end") << gb(comma.chopped(2)) << int(TextEncoding::Gb18030);
        // A line of nothing but commas is dropped like an empty one, so the count stays at two
        // rows.
        QTest::newRow("blank lines between")
            << gb(comma + QStringLiteral("\r\n,,,\r\n\r\n")) << int(TextEncoding::Gb18030);
    }

    void importFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, encoding);
        const CsvTable csv = parseCsv(bytes);
        QVERIFY2(!csv.error, qPrintable(reportText(csv.error.value_or(Report()))));
        QCOMPARE(int(csv.encoding), encoding);
        QCOMPARE(csv.header, (QStringList{QStringLiteral("买家会员名"), QStringLiteral("联系QQ"),
                                          QStringLiteral("下单时间"), QStringLiteral("买家留言")}));
        QCOMPARE(csv.rows.size(), size_t(2));
        if (csv.rows[0][0] == QStringLiteral("xiaoming"))
            return; // the header was the point
        QCOMPARE(csv.rows[0],
                 (QStringList{QStringLiteral("小明"), QStringLiteral("12345"), QStringLiteral("2026-12-01 10:00:00"),
                              QStringLiteral("要发顺丰,别发圆通")}));
        QCOMPARE(csv.rows[1], (QStringList{QStringLiteral("丽丽"), QString(), QStringLiteral("2026/12/2"), QString()}));

        // Into records: the order's date kept, the reminder a week after it.
        const ImportPlan plan = planImport(csv, guessColumns(csv.header), RecordTable(), Today);
        QCOMPARE(plan.records.size(), size_t(2));
        // The cells move from the file's order into the table's: 小明 goes from first to third. The
        // order's time stays with the record date, but the reminder worked out from it is a date
        // without a time.
        QCOMPARE(cellsOf(plan.records[0]),
                 (QStringList{QStringLiteral("2026/12/1 10:00:00"), QStringLiteral("12345"), QStringLiteral("小明"),
                              QStringLiteral("2026/12/8"), QString(), QStringLiteral("要发顺丰,别发圆通")}));
        QCOMPARE(cellsOf(plan.records[1]), (QStringList{QStringLiteral("2026/12/2"), QString(), QStringLiteral("丽丽"),
                                                        QStringLiteral("2026/12/9"), QString(), QString()}));
    }

    void columnGuesses_data()
    {
        QTest::addColumn<QString>("header"); // cells joined by ','
        // qq, wangWang, recordDate, remark, remindDate, status
        QTest::addColumn<QList<int>>("expected");
        // Each list gives the column index per field, in the order noted above, and -1 for a field
        // without a column. Here the record date is column 0 and stands third in the list.
        QTest::newRow("the list's own names")
            << QStringLiteral("记录日期,QQ,拍下旺旺,提醒时间,是否操作,备注") << QList<int>{1, 2, 0, 5, 3, 4};
        // Near misses are the point. The account is column 1 and not the payment account in column
        // 2, and the record date is the creation time in column 3, not the payment time in column
        // 4.
        QTest::newRow("a shop's order export")
            << QStringLiteral("订单编号,买家会员名,买家支付宝账号,订单创建时间,订单付款时间,买家留言,联系QQ")
            << QList<int>{6, 1, 3, 5, -1, -1};
        QTest::newRow("English, any case and spacing")
            << QStringLiteral("Date, WangWang ,qq number,Remark,Due") << QList<int>{2, 1, 0, 3, 4, -1};
        QTest::newRow("ww and a note") << QStringLiteral("ww,日期,说明") << QList<int>{-1, 0, 1, 2, -1, -1};
        QTest::newRow("nothing it can name") << QStringLiteral("A,B,C") << QList<int>{-1, -1, -1, -1, -1, -1};
        QTest::newRow("a second QQ column is left") << QStringLiteral("QQ,QQ,旺旺") << QList<int>{0, 2, -1, -1, -1, -1};
    }

    void columnGuesses()
    {
        QFETCH(QString, header);
        QFETCH(QList<int>, expected);
        // A plain split is enough here, as no header in the data holds a quoted comma. It keeps
        // the spaces around WangWang, so guessColumns has to deal with them.
        const ImportColumns c = guessColumns(header.split(u','));
        QCOMPARE((QList<int>{c.qq, c.wangWang, c.recordDate, c.remark, c.remindDate, c.status}), expected);
    }

    // Each row with its file line and what happens to it: copies by value
    // (dates in any form, a QQ without its leading zero, WangWang in
    // another case), rows without an account, dates that cannot be read
    // and two-digit years are left out; the rest keep the file's order.
    void rowsLeftOut()
    {
        // The leading zero of the QQ and the capitals of the account are what the copies below
        // change.
        RecordTable existing;
        existing.appendRow({QStringLiteral("2026/12/1"), QStringLiteral("0123456789"), QStringLiteral("Shop_A"),
                            QStringLiteral("2026/12/8"), QString(), QStringLiteral("已有")});
        const QByteArray bytes = gb(QStringLiteral("记录日期,QQ,拍下旺旺,提醒时间,是否操作,备注\r\n"
                                                   "2026/12/1,0123456789,Shop_A,2026/12/8,,已有\r\n"   // 2: in the list
                                                   "2026-12-01, 123456789 ,shop_a,2026.12.08,OK,已有\r\n" // 3: the same by value
                                                   "2026年12月1日,123456789,SHOP_A,46364,,已有\r\n"        // 4: serial 46364 = 12/8
                                                   "2026/12/1,123456789,Shop_A,2026/12/8,,已有的改了\r\n"  // 5: differs
                                                   "2026/12/1,,,2026/12/8,,没有账号\r\n"                  // 6
                                                   "2026/12/1,222,乙,2026/12/8,是,\"两行\r\n备注\"\r\n"    // 7-8
                                                   "\r\n"                                                  // 9
                                                   "12/1/2026,222,乙,12/8/2026,是,\"两行\r\n备注\"\r\n"    // 10: repeats 7
                                                   "昨天,333,丙,,,日期认不出\r\n"                           // 12
                                                   "2026/12/1,444,丁,2026-12-1…,,被截断的日期\r\n"          // 13
                                                   "26年12月1日,555,戊,26年12月8日,,两位年份\r\n"           // 14
                                                   "12/1/26,0123456789,Shop_A,12/8/26,,已有\r\n"))          // 15: a copy all the same
                                  ;
        const CsvTable csv = parseCsv(bytes);
        QVERIFY2(!csv.error, qPrintable(reportText(csv.error.value_or(Report()))));
        // A row carries the line it starts on. The rows at 7 and 10 each run over two lines
        // because of the break in their remark, and 9 is blank, so 8, 9 and 11 don't appear.
        QCOMPARE(csv.lines, (std::vector<qsizetype>{2, 3, 4, 5, 6, 7, 10, 12, 13, 14, 15}));
        ImportPlan plan = planImport(csv, guessColumns(csv.header), existing, Today);
        QStringList marks;
        for (const ImportRow &row : plan.rows)
            marks << QString::number(row.line) + u' ' + importRowText(row);
        QCOMPARE(marks, (QStringList{
                            QStringLiteral("2 重复（列表中已有）"), QStringLiteral("3 重复（与第 2 行相同）"),
                            QStringLiteral("4 重复（与第 2 行相同）"), QStringLiteral("5 "),
                            QStringLiteral("6 没有QQ也没有旺旺"), QStringLiteral("7 "),
                            QStringLiteral("10 重复（与第 7 行相同）"), QStringLiteral("12 日期读不懂：昨天"),
                            QStringLiteral("13 日期读不懂：2026-12-1…"),
                            QStringLiteral("14 年份只有两位，读作 2026/12/1，需确认"),
                            QStringLiteral("15 重复（与第 2 行相同）")}));
        QCOMPARE(plan.records.size(), size_t(2));
        QCOMPARE(cellsOf(plan.records[1]), (QStringList{QStringLiteral("2026/12/1"), QStringLiteral("222"),
                                                        QStringLiteral("乙"), QStringLiteral("2026/12/8"),
                                                        QStringLiteral("OK"), QStringLiteral("两行-备注")}));
        QCOMPARE(plan.refusedCount(), 4);
        // The groups add up to the file: 2 imported, 5 copies, 1 without an account, 2 unreadable
        // and 1 to confirm make 11 rows.
        QCOMPARE(importSummaryText(plan, false),
                 QStringLiteral("将导入 2 条记录。5 行与列表中已有的记录（或文件中前面的行）相同，不会导入：第 2、3、4、10、15 行。"
                                "1 行没有QQ也没有旺旺，不会导入：第 6 行。2 行的日期读不懂，不会导入：第 12、13 行。"
                                "1 行的日期年份只有两位，不会导入（确认读法后才导入）：第 14 行。"));
        QCOMPARE(importSkippedLines(plan).first(), QStringLiteral("第 2 行：重复（列表中已有）"));

        // Accepted, the two-digit years come in as read.
        ImportColumns accepted = guessColumns(csv.header);
        accepted.acceptTwoDigitYears = true;
        plan = planImport(csv, accepted, existing, Today);
        QCOMPARE(plan.records.size(), size_t(3));
        QCOMPARE(cellsOf(plan.records[2]), (QStringList{QStringLiteral("2026/12/1"), QStringLiteral("555"),
                                                        QStringLiteral("戊"), QStringLiteral("2026/12/8"), QString(),
                                                        QStringLiteral("两位年份")}));
        QVERIFY(importSummaryText(plan, true).endsWith(QStringLiteral("1 条记录的两位数年份按显示的读法导入。")));

        // A two-digit year far from the file's full years is no reading at all.
        CsvTable far = csv;
        far.rows[9][0] = QStringLiteral("12/1/75");
        plan = planImport(far, accepted, existing, Today);
        QCOMPARE(importRowText(plan.rows[9]), QStringLiteral("日期读不懂：12/1/75"));

        // A record deleted from the list (team mode says which) is not brought back.
        plan = planImport(csv, guessColumns(csv.header), existing, Today, [](const RecordTable::Cells &cells) {
            // Columns are numbered from 1 but the cells are indexed from 0, hence the - 1.
            return cells[RecordTable::QQ - 1] == QStringLiteral("222");
        });
        QCOMPARE(plan.records.size(), size_t(1));
        QCOMPARE(plan.lines(ImportRow::Mark::Removed), std::vector<qsizetype>{7});
        QCOMPARE(importRowText(plan.rows[5]), QStringLiteral("已被删除"));
    }

    void sheetDates_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("read"); // the record file's form
        // Short names to keep the rows below narrow. Here read is a kind, while the column of that
        // name holds the expected text.
        const int read = int(SheetDate::Kind::Read), two = int(SheetDate::Kind::TwoDigitYear),
                  bad = int(SheetDate::Kind::Unreadable);
        QTest::newRow("own form") << QStringLiteral("2026/12/11") << read << QStringLiteral("2026/12/11");
        QTest::newRow("dashes, zeros") << QStringLiteral(" 2026-01-05 ") << read << QStringLiteral("2026/1/5");
        QTest::newRow("dots") << QStringLiteral("2026.12.11") << read << QStringLiteral("2026/12/11");
        QTest::newRow("Chinese") << QStringLiteral("2026年12月11日") << read << QStringLiteral("2026/12/11");
        QTest::newRow("month first") << QStringLiteral("12/11/2026") << read << QStringLiteral("2026/12/11");
        QTest::newRow("with time") << QStringLiteral("2026-12-10 09:30") << read << QStringLiteral("2026/12/10 9:30:00");
        QTest::newRow("ISO with T") << QStringLiteral("2026-12-10T13:05:07") << read
                                    << QStringLiteral("2026/12/10 13:05:07");
        // A spreadsheet's day number. In the next row the fraction is the part of the day: .5 of
        // 24 hours gives 12:00:00.
        QTest::newRow("serial") << QStringLiteral("46367") << read << QStringLiteral("2026/12/11");
        QTest::newRow("serial with noon") << QStringLiteral("46367.5") << read << QStringLiteral("2026/12/11 12:00:00");
        QTest::newRow("26年") << QStringLiteral("26年12月11日") << two << QStringLiteral("2026/12/11");
        QTest::newRow("12/11/26") << QStringLiteral("12/11/26") << two << QStringLiteral("2026/12/11");
        // Slashes with a short year are read month first, as in the row above. 26 can't be a
        // month, so the year is taken from the front instead.
        QTest::newRow("26/12/11: no month 26") << QStringLiteral("26/12/11") << two << QStringLiteral("2026/12/11");
        // Seen from 2026, 1999 is 27 years away and 2099 is 73, so 1999 is taken.
        QTest::newRow("99-1-2: nearest century") << QStringLiteral("99-1-2") << two << QStringLiteral("1999/1/2");
        QTest::newRow("yesterday") << QStringLiteral("昨天") << bad << QString();
        // The day may have lost a digit, as 2026-12-1 could be the start of the 10th to the 19th,
        // so it is refused and not read as the 1st.
        QTest::newRow("cut off") << QStringLiteral("2026-12-1…") << bad << QString();
        QTest::newRow("no such day") << QStringLiteral("2026/2/30") << bad << QString();
        // Month first would need a month 13. The reader doesn't swap the two, since a date like
        // 12/11/2026 would give no sign of which order was meant.
        QTest::newRow("day first is not guessed") << QStringLiteral("13/11/2026") << bad << QString();
        QTest::newRow("three-digit year") << QStringLiteral("226/1/2") << bad << QString();
        QTest::newRow("mixed separators") << QStringLiteral("2026/12-11") << bad << QString();
        QTest::newRow("a number, not a date") << QStringLiteral("123") << bad << QString();
        QTest::newRow("bad time") << QStringLiteral("2026/12/11 25:00") << bad << QString();
    }

    void sheetDates()
    {
        QFETCH(QString, cell);
        QFETCH(int, kind);
        QFETCH(QString, read);
        const SheetDate date = readSheetDate(cell, Today);
        QCOMPARE(int(date.kind), kind);
        // Rows with an unreadable date have no expected text, so for them the kind alone is
        // compared.
        if (!read.isEmpty())
            QCOMPARE(dateValueText(date.date, date.secondsOfDay), read);
    }

    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("这个文件是空的，没有导入任何记录。");
        QTest::newRow("blank lines") << QByteArray("\r\n \r\n,,\r\n")
                                     << QStringLiteral("这个文件是空的，没有导入任何记录。");
        QTest::newRow("a header alone") << gb(QStringLiteral("QQ,旺旺\r\n"))
                                        << QStringLiteral("这个文件只有标题行，没有记录可以导入。");
        // The length must be given because the data holds NUL bytes: from the pointer alone the
        // array would stop after the first 8.
        QTest::newRow("a picture") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 21)
                                   << QStringLiteral(
                                          "这个文件不是文本表格（CSV 或制表符分隔的文件），没有导入任何记录。");
        QByteArray noise;
        // The remainder is 0 to 250, so the + 1 rules out NUL. As 251 is prime and doesn't divide
        // 7919, all 251 values come up before the sequence repeats, nearly 16 times in 4000 bytes.
        for (int i = 0; i < 4000; ++i)
            noise += char((i * 7919) % 251 + 1);
        QTest::newRow("bytes without NUL")
            << noise << QStringLiteral("这个文件不是文本表格（CSV 或制表符分隔的文件），没有导入任何记录。");
        QTest::newRow("a quote never closed")
            << gb(QStringLiteral("QQ,旺旺,备注\r\n1,甲,ok\r\n2,乙,\"要发顺丰\r\n3,丙,后面的行\r\n4,丁,\r\n"))
            << QStringLiteral("第 3 行的引号没有配对（缺少结尾的 \"），后面的内容都会被当成一个单元格。"
                              "没有导入任何记录，请在表格程序里检查这一行。");
        QTest::newRow("a NUL byte") << QByteArray("QQ,WW\r\n1,a\r\n\"2\r\nx\",b\r\n3,c\0\r\n", 28)
                                    << QStringLiteral("第 5 行含有空字符（NUL），文件可能已损坏。没有导入任何记录。");
        QTest::newRow("more cells than the header")
            << gb(QStringLiteral("QQ,旺旺,备注\r\n1,甲,,,\r\n2,乙,要发顺丰,加急\r\n"))
            << QStringLiteral("第 3 行有 4 个单元格，比标题行多（标题行 3 个），各列会错位。没有导入任何记录，"
                              "请检查这一行的逗号和引号。");
    }

    void badFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const CsvTable csv = parseCsv(bytes);
        QVERIFY(csv.error);
        QCOMPARE(reportText(*csv.error), error);
        // An error leaves no rows at all, not even the good ones before the bad line, so half a
        // file can't be imported.
        QVERIFY(csv.rows.empty());
    }

    // One change: one save, one step to undo and redo, the rows on top in
    // the file's order; an undo puts the file back byte for byte.
    void importIsOneChange()
    {
        // Both reminders lie after Today, so nothing is due before the import or after it is
        // undone.
        const QByteArray original =
            gb(QStringLiteral("2026/12/1|1|旧一|2026/12/20||\r\n2026/12/1|2|旧二|2026/12/20||"));
        Book b(original);
        std::vector<RecordTable::Cells> rows = {
            record(QStringLiteral("31"), QStringLiteral("新一"), QString()),
            record(QStringLiteral(""), QStringLiteral(""), QStringLiteral("无账号")),
            record(QStringLiteral("32"), QStringLiteral("新|二"), QStringLiteral("a\nb"))};
        rows[0][RecordTable::RemindDate - 1] = QStringLiteral("2026/12/16"); // due today
        rows[2][RecordTable::RemindDate - 1] = QStringLiteral("2026/12/17");
        const Outcome out = b.book->addRecords(rows);
        // A row without an account is left out and does not make the whole call fail.
        QVERIFY(out.ok);
        QCOMPARE(b.book->table().count(), 4);
        QCOMPARE(b.book->table().subItem(1, RecordTable::QQ), QStringLiteral("31"));
        // The | separates cells in the record file, so inside a cell it is stored as the
        // full-width ｜. A line break would end the record and becomes a dash.
        QCOMPARE(b.book->table().subItem(2, RecordTable::WangWang), QStringLiteral("新｜二"));
        QCOMPARE(b.book->table().subItem(2, RecordTable::Remark), QStringLiteral("a-b"));
        QCOMPARE(b.book->table().subItem(3, RecordTable::WangWang), QStringLiteral("旧一"));
        // Only the record set to 2026/12/16 is due; the other new one is a day later.
        QCOMPARE(b.book->dueCount(), 1);
        // Kept from before the mark below, so that the redo can be compared with the import alone.
        const QByteArray imported = readAll(b.path());
        QVERIFY(imported.startsWith(gb(
            QStringLiteral("2026/12/1|31|新一|2026/12/16||\r\n2026/12/1|32|新｜二|2026/12/17||a-b\r\n2026/12/1|1|"))));
        // One step of the two records kept, the one without an account left out.
        const ChangeStep *step = b.book->nextUndo();
        QVERIFY(step);
        QCOMPARE(step->action, ChangeStep::Action::Import);
        QCOMPARE(step->records, 2);

        // A later change undone first, then the import in one step.
        QVERIFY(b.book->mark({b.book->table().idAt(4)}, true, OrderBook::MarkFrom::MainList).ok);
        // Steps come back last first: this call undoes the mark on the old record at position 4,
        // the next one the whole import.
        QVERIFY(b.book->undo().ok);
        QVERIFY(b.book->undo().ok);
        QCOMPARE(b.book->table().count(), 2);
        QCOMPARE(b.book->dueCount(), 0);
        // Loading the file at the start is no step, so nothing is left to undo after these two.
        QVERIFY(!b.book->canUndo());
        QCOMPARE(readAll(b.path()), original);
        QVERIFY(b.book->redo().ok);
        // One redo brings back the import but not the later mark, so the file must equal the bytes
        // taken before that mark.
        QCOMPARE(readAll(b.path()), imported);
        // Undone again after the redo gave the rows new ids.
        QVERIFY(b.book->undo().ok);
        QCOMPARE(readAll(b.path()), original);
    }
};

QTEST_GUILESS_MAIN(CsvTest)
#include "csv_test.moc"
