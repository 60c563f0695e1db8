// Records out to a spreadsheet file and back in: the CSV written and read,
// the columns guessed from a header, what an import leaves out, and the
// import as one change of the order book.

#include "core/CsvFormat.h"
#include "core/CsvImport.h"
#include "core/OrderBook.h"
#include "support/FixedClock.h"
#include "support/ReportText.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace pellaro;
using namespace pellaro::testing;

namespace {

const QDate Today(2026, 12, 16);

QByteArray gb(const QString &s)
{
    QStringEncoder enc("GB18030");
    return enc.encode(s);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

RecordTable::Cells record(const QString &qq, const QString &ww, const QString &remark, const QString &status = {})
{
    return {QStringLiteral("2026/12/1"), qq, ww, QStringLiteral("2026/12/8"), status, remark};
}

// Remarks and accounts a spreadsheet round trip must keep as they are.
std::vector<RecordTable::Cells> awkwardRecords()
{
    return {
        record(QStringLiteral("10001"), QStringLiteral("张三,李四"), QStringLiteral("逗号,和\"引号\"")),
        record(QStringLiteral("10002"), QStringLiteral("王五"), QStringLiteral("𠀀𪚥 表情😀"), QStringLiteral("OK")),
        record(QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("+8613800000000"), QStringLiteral("-5 元")),
        record(QStringLiteral("@SUM(A1)"), QStringLiteral("'=1+1"), QStringLiteral("'普通的撇号")),
        record(QStringLiteral(""), QStringLiteral("只有旺旺"), QStringLiteral("  两头有空格  ")),
        record(QStringLiteral("10006"), QStringLiteral(""), QStringLiteral("\t制表符开头")),
    };
}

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

    QTemporaryDir dir;
    ScopedClock clock;
    std::unique_ptr<OrderBook> book;
};

} // namespace

class CsvTest : public QObject
{
    Q_OBJECT

private slots:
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
        records.push_back(
            record(QStringLiteral("10007"), QStringLiteral("换行"), QStringLiteral("第一行\r\n第二行\n第三行")));
        for (const auto &r : records)
            table.appendRow(r);
        const QByteArray bytes = recordsToCsv(table, allPositions(table), CsvEncoding(encoding));
        const CsvTable csv = parseCsv(bytes);
        QVERIFY2(!csv.error, qPrintable(reportText(csv.error.value_or(Report()))));
        QCOMPARE(csv.header, csvHeader());
        QCOMPARE(csv.rows.size(), records.size());
        for (size_t i = 0; i < records.size(); ++i)
            QCOMPARE(csv.rows[i], cellsOf(records[i]));
        QCOMPARE(csv.encoding, encoding == int(CsvEncoding::Gb18030) ? TextEncoding::Gb18030 : TextEncoding::Utf8);
    }

    // What a spreadsheet program sees: the encoding's own bytes, quotes only
    // where needed, and no cell it would run as a formula.
    void writtenBytes()
    {
        RecordTable table;
        table.appendRow(record(QStringLiteral("=1+2"), QStringLiteral("𠀀"), QStringLiteral("a,\"b\"")));
        table.appendRow(record(QStringLiteral("123"), QStringLiteral("-x"), QStringLiteral("@y")));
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
        QStringList lines;
        for (const auto &r : awkwardRecords())
            lines << cellsOf(r).join(u'|');
        lines << QStringLiteral("2026-12-10 13:05:00|555|赵六|2026年12月17日|OK|改期");
        Book from(gb(lines.join(QStringLiteral("\r\n"))));
        QCOMPARE(from.book->table().count(), qsizetype(lines.size()));

        const QByteArray bytes =
            recordsToCsv(from.book->table(), allPositions(from.book->table()), CsvEncoding(encoding));
        Book to;
        const CsvTable csv = parseCsv(bytes);
        QVERIFY2(!csv.error, qPrintable(reportText(csv.error.value_or(Report()))));
        const ImportPlan plan = planImport(csv, guessColumns(csv.header), to.book->table(), Today);
        QCOMPARE(plan.copies, 0);
        QCOMPARE(plan.noAccount, 0);
        const Outcome out = to.book->addRecords(plan.records);
        QVERIFY2(out.ok, qPrintable(reportTexts(out.errors).join(u'\n')));
        QCOMPARE(to.book->table().count(), from.book->table().count());
        QCOMPARE(readAll(to.book->file().path()), readAll(from.path()));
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
        tab.replace(QStringLiteral("\"要发顺丰\t别发圆通\""), QStringLiteral("\"要发顺丰,别发圆通\""));
        QString lf = comma;
        lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const QByteArray bom("\xEF\xBB\xBF");
        QTest::newRow("GB18030, comma, CR LF") << gb(comma) << int(TextEncoding::Gb18030);
        QTest::newRow("GB18030, tab, CR LF") << gb(tab) << int(TextEncoding::Gb18030);
        QTest::newRow("GB18030, comma, LF") << gb(lf) << int(TextEncoding::Gb18030);
        QTest::newRow("UTF-8, comma") << comma.toUtf8() << int(TextEncoding::Utf8);
        QTest::newRow("UTF-8, tab, LF") << QString(tab).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8()
                                        << int(TextEncoding::Utf8);
        QTest::newRow("UTF-8 with BOM, comma") << bom + comma.toUtf8() << int(TextEncoding::Utf8);
        QTest::newRow("UTF-8 with BOM, tab") << bom + tab.toUtf8() << int(TextEncoding::Utf8);
        QByteArray utf16("\xFF\xFE");
        for (QChar c : tab)
            utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
        QTest::newRow("UTF-16 with BOM, tab (a spreadsheet's Unicode text)") << utf16 << int(TextEncoding::Utf16);
        QTest::newRow("no line break at the end") << gb(comma.chopped(2)) << int(TextEncoding::Gb18030);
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
        QCOMPARE(csv.rows[0],
                 (QStringList{QStringLiteral("小明"), QStringLiteral("12345"), QStringLiteral("2026-12-01 10:00:00"),
                              QStringLiteral("要发顺丰,别发圆通")}));
        QCOMPARE(csv.rows[1], (QStringList{QStringLiteral("丽丽"), QString(), QStringLiteral("2026/12/2"), QString()}));

        // Into records: the order's date kept, the reminder a week after it.
        const ImportPlan plan = planImport(csv, guessColumns(csv.header), RecordTable(), Today);
        QCOMPARE(plan.records.size(), size_t(2));
        QCOMPARE(cellsOf(plan.records[0]),
                 (QStringList{QStringLiteral("2026-12-01 10:00:00"), QStringLiteral("12345"), QStringLiteral("小明"),
                              QStringLiteral("2026/12/8"), QString(), QStringLiteral("要发顺丰,别发圆通")}));
        QCOMPARE(cellsOf(plan.records[1]), (QStringList{QStringLiteral("2026/12/2"), QString(), QStringLiteral("丽丽"),
                                                        QStringLiteral("2026/12/9"), QString(), QString()}));
    }

    void columnGuesses_data()
    {
        QTest::addColumn<QString>("header"); // cells joined by ','
        // qq, wangWang, recordDate, remark, remindDate, status
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("the list's own names")
            << QStringLiteral("记录日期,QQ,拍下旺旺,提醒时间,是否操作,备注") << QList<int>{1, 2, 0, 5, 3, 4};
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
        const ImportColumns c = guessColumns(header.split(u','));
        QCOMPARE((QList<int>{c.qq, c.wangWang, c.recordDate, c.remark, c.remindDate, c.status}), expected);
    }

    // Copies of records in the list, repeated rows and rows without an
    // account are counted and left out; the rest keep the file's order.
    void rowsLeftOut()
    {
        RecordTable existing;
        existing.appendRow(record(QStringLiteral("111"), QStringLiteral("甲"), QStringLiteral("已有")));
        const QByteArray bytes = gb(QStringLiteral("记录日期,QQ,拍下旺旺,提醒时间,是否操作,备注\r\n"
                                                   "2026/12/1,111,甲,2026/12/8,,已有\r\n"       // in the list
                                                   "2026/12/1, 111 ,甲,2026/12/8,,已有\r\n"     // the same, padded
                                                   "2026/12/1,111,甲,2026/12/8,,已有的改了\r\n" // differs
                                                   "2026/12/1,,,2026/12/8,,没有账号\r\n"
                                                   "2026/12/1,222,乙,2026/12/8,是,新的\r\n"
                                                   "2026/12/1,222,乙,2026/12/8,是,新的\r\n" // repeated
                                                   "2026/12/1,333,丙,下周五,,日期认不出\r\n"));
        const CsvTable csv = parseCsv(bytes);
        const ImportPlan plan = planImport(csv, guessColumns(csv.header), existing, Today);
        QCOMPARE(plan.copies, 3);
        QCOMPARE(plan.noAccount, 1);
        QCOMPARE(plan.records.size(), size_t(3));
        QCOMPARE(plan.unreadableDates, 1);
        QCOMPARE(plan.records[2][RecordTable::RemindDate - 1], QStringLiteral("下周五"));
        QCOMPARE(plan.records[0][RecordTable::Remark - 1], QStringLiteral("已有的改了"));
        QCOMPARE(plan.records[1][RecordTable::Status - 1], QStringLiteral("OK"));
        QCOMPARE(importSummaryText(plan, false),
                 QStringLiteral("将导入 3 条记录。3 条与列表中已有的记录（或文件中前面的行）完全相同，"
                                "不会导入。1 条没有QQ也没有旺旺，不会导入。1 条的提醒日期无法识别，它们不会到期"
                                "（可以修改记录，重新设定提醒）。"));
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
        QTest::newRow("a picture") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 21)
                                   << QStringLiteral(
                                          "这个文件不是文本表格（CSV 或制表符分隔的文件），没有导入任何记录。");
        QByteArray noise;
        for (int i = 0; i < 4000; ++i)
            noise += char((i * 7919) % 251 + 1);
        QTest::newRow("bytes without NUL")
            << noise << QStringLiteral("这个文件不是文本表格（CSV 或制表符分隔的文件），没有导入任何记录。");
    }

    void badFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const CsvTable csv = parseCsv(bytes);
        QVERIFY(csv.error);
        QCOMPARE(reportText(*csv.error), error);
        QVERIFY(csv.rows.empty());
    }

    // One change: one save, one step to undo and redo, the rows on top in
    // the file's order; an undo puts the file back byte for byte.
    void importIsOneChange()
    {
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
        QVERIFY(out.ok);
        QCOMPARE(b.book->table().count(), 4);
        QCOMPARE(b.book->table().subItem(1, RecordTable::QQ), QStringLiteral("31"));
        QCOMPARE(b.book->table().subItem(2, RecordTable::WangWang), QStringLiteral("新｜二"));
        QCOMPARE(b.book->table().subItem(2, RecordTable::Remark), QStringLiteral("a-b"));
        QCOMPARE(b.book->table().subItem(3, RecordTable::WangWang), QStringLiteral("旧一"));
        QCOMPARE(b.book->dueCount(), 1);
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
        QVERIFY(b.book->undo().ok);
        QVERIFY(b.book->undo().ok);
        QCOMPARE(b.book->table().count(), 2);
        QCOMPARE(b.book->dueCount(), 0);
        QVERIFY(!b.book->canUndo());
        QCOMPARE(readAll(b.path()), original);
        QVERIFY(b.book->redo().ok);
        QCOMPARE(readAll(b.path()), imported);
        // Undone again after the redo gave the rows new ids.
        QVERIFY(b.book->undo().ok);
        QCOMPARE(readAll(b.path()), original);
    }
};

QTEST_GUILESS_MAIN(CsvTest)
#include "csv_test.moc"
