// What an add from the dialog does to the list and the record file.

#include "AddDialogTestSupport.h"

#include "core/ShownRows.h"

#include <QSignalSpy>

using namespace pellaro;
using namespace pellaro::testing;

// Each test builds its own Fixture on a file of three records, drives the dialog with typed text,
// pastes or clicks, and then compares the list with the file. A slot whose name ends in _data
// supplies the rows that the slot of the same name fetches.
class AddRecordTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test and before each data row. The clipboard outlives a
    // Fixture, so text left by one paste could otherwise turn up in the next case.
    void init() { QGuiApplication::clipboard()->clear(); }

    // An add fills every cell and goes to the top of the list and the file.
    void adds_data()
    {
        // Values are matched to columns by position when a row is filled, and by name and type
        // when adds() fetches them, so a new column needs a value at the same place in every row.
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("days"); // empty: leave the choice as it opens
        QTest::addColumn<QString>("qq");
        QTest::addColumn<QString>("ww");
        QTest::addColumn<QString>("remark"); // "\n" is the Enter key
        QTest::addColumn<QString>("record");

        // Near enough to the end of the month for both spans to cross it: 28 + 7 gives January 4
        // and 28 + 15 gives January 12. The expected dates also show that month and day carry no
        // leading zero.
        const QDate yearEnd(2026, 12, 28);
        // A record is six fields split by |: the day of the add, QQ, WangWang, the reminder day,
        // status and remark. With the day count untouched the reminder falls 7 days later, 16 + 7
        // = 23. A new record has an empty status.
        QTest::newRow("defaults") << Today << QString() << "10001" << QStringLiteral("买家小王") << QString()
                                  << QStringLiteral("2026/12/16|10001|买家小王|2026/12/23||");
        QTest::newRow("1 day") << Today << "1"
                               << "10001"
                               << "buyer" << QString() << QStringLiteral("2026/12/16|10001|buyer|2026/12/17||");
        QTest::newRow("15 days") << Today << "15"
                                 << "10001"
                                 << "buyer" << QString() << QStringLiteral("2026/12/16|10001|buyer|2026/12/31||");
        QTest::newRow("7 days over the year end")
            << yearEnd << QString() << "10001"
            << "buyer" << QString() << QStringLiteral("2026/12/28|10001|buyer|2027/1/4||");
        QTest::newRow("1 day over the year end")
            << QDate(2026, 12, 31) << "1"
            << "10001"
            << "buyer" << QString() << QStringLiteral("2026/12/31|10001|buyer|2027/1/1||");
        QTest::newRow("15 days over the year end")
            << yearEnd << "15"
            << "10001"
            << "buyer" << QString() << QStringLiteral("2026/12/28|10001|buyer|2027/1/12||");
        QTest::newRow("QQ only") << Today << QString() << "10001" << QString() << QString()
                                 << QStringLiteral("2026/12/16|10001||2026/12/23||");
        QTest::newRow("WangWang only") << Today << QString() << QString() << QStringLiteral("旺旺号") << QString()
                                       << QStringLiteral("2026/12/16||旺旺号|2026/12/23||");
        // A record takes one line of the file, so each Enter in the remark is stored as a hyphen.
        QTest::newRow("remark on three lines")
            << Today << QString() << "10001"
            << "buyer"
            << "ab\ncd\nef" << QStringLiteral("2026/12/16|10001|buyer|2026/12/23||ab-cd-ef");
        // A break at the very end is not trimmed; it leaves its hyphen behind.
        QTest::newRow("remark ends with a line break") << Today << QString() << "10001"
                                                       << "buyer"
                                                       << "ab\n"
                                                       << QStringLiteral("2026/12/16|10001|buyer|2026/12/23||ab-");
        QTest::newRow("Chinese remark") << Today << QString() << "10001"
                                        << "buyer" << QStringLiteral("已付款，周五发货")
                                        << QStringLiteral("2026/12/16|10001|buyer|2026/12/23||已付款，周五发货");
        // A typed | is stored as the full-width ｜, which keeps the record at six fields while the
        // text still reads the same.
        QTest::newRow("separator in every entry") << Today << QString() << "1|2"
                                                  << "a|b"
                                                  << "x|y" << QStringLiteral("2026/12/16|1｜2|a｜b|2026/12/23||x｜y");
    }
    void adds()
    {
        QFETCH(QDate, today);
        QFETCH(QString, days);
        QFETCH(QString, qq);
        QFETCH(QString, ww);
        QFETCH(QString, remark);
        QFETCH(QString, record);
        Fixture f(threeRecords());
        // Set before the dialog opens, so that the day of the add and the reminder day both count
        // from the date of this data row.
        f.clock.setToday(today);
        const QStringList before = fileLines(f);
        Dialog d = open(f);
        typeText(d.qq(), qq);
        typeText(d.ww(), ww);
        typeText(d.remark(), remark);
        if (!days.isEmpty())
            d.days()->setCurrentIndex(d.days()->findData(days.toInt()));

        QTest::mouseClick(d.add(), Qt::LeftButton);
        QTRY_VERIFY(d.w.isNull()); // the add closes the dialog
        QVERIFY(f.prompts.shown().isEmpty());

        // The new record is first and numbered 1; the others moved down.
        QCOMPARE(f.table().count(), 4);
        QCOMPARE(f.table().joinedCells(1), record);
        // mid(1) drops the cell of the new record and leaves the three the fixture started with,
        // in their old order.
        QCOMPARE(f.qqColumn().mid(1), (QStringList{"A1", "B2", "C3"}));
        for (qsizetype r = 1; r <= 4; ++r)
            QCOMPARE(f.table().text(r), QString::number(r));
        QCOMPARE(fileLines(f), QStringList{record} + before);
    }

    // Line breaks and separators pasted into any box never split a record.
    void pastedBreaksStayInOneRecord()
    {
        Fixture f(threeRecords());
        const Dialog d = open(f);
        // Holds CR LF, CR alone and LF alone as well as the field separator, so one paste tries
        // both ways of splitting a record: into lines and into extra fields.
        const QString nasty = QStringLiteral("a\r\nb\rc\nd|e");
        paste(d.qq(), nasty);
        paste(d.ww(), nasty);
        paste(d.remark(), nasty);
        QTest::mouseClick(d.add(), Qt::LeftButton);
        QTRY_VERIFY(d.w.isNull());

        const QStringList lines = fileLines(f);
        // Three old records and the new one; a break that got through would raise the count.
        QCOMPARE(lines.size(), 4);
        const QString first = lines.first();
        QCOMPARE(first.count(u'|'), 5);
        QVERIFY2(!first.contains(u'\r') && !first.contains(u'\n'), qPrintable(first));
        const QStringList cells = first.split(u'|');
        // Fields 1, 2 and 5 are QQ, WangWang and remark. For all three only the ends of the text
        // are checked; how the breaks inside are written is pinned down for the remark alone,
        // below.
        for (int k : {1, 2, 5}) {
            QVERIFY2(cells[k].startsWith(u'a') && cells[k].endsWith(QStringLiteral("d｜e")), qPrintable(cells[k]));
            // U+2029 is the paragraph separator that Qt's text classes use internally for a line
            // break. It must not reach the file either.
            QVERIFY2(!cells[k].contains(QChar(0x2029)), qPrintable(cells[k]));
        }
        // CR LF counts as one break and gives one hyphen, not two.
        QCOMPARE(cells[5], QStringLiteral("a-b-c-d｜e"));
    }

    // A record needs a QQ or a WangWang; a remark alone is not enough. A refusal costs the user
    // nothing: the dialog keeps its entries, and the list and the file stay as they were.
    void bothEmptyIsRefused()
    {
        Fixture f(threeRecords());
        const QByteArray before = f.fileBytes();
        const Dialog d = open(f);
        typeText(d.remark(), QStringLiteral("备注"));
        d.days()->setCurrentIndex(2);

        QTest::mouseClick(d.add(), Qt::LeftButton);
        // Lets the event loop run, so that a dialog wrongly about to close would be gone before
        // the checks below.
        QTest::qWait(20);

        QCOMPARE(f.prompts.shown().size(), 1);
        const QString message = f.prompts.shown().first();
        QVERIFY2(message.contains(QStringLiteral("QQ")) && message.contains(QStringLiteral("旺旺")),
                 qPrintable(message));
        QVERIFY(d.w);
        QVERIFY(d.w->isVisible());
        QCOMPARE(d.remark()->toPlainText(), QStringLiteral("备注"));
        // Index 2, chosen above, stands for 3 days, which is why the later add is due on 16 + 3 =
        // 19.
        QCOMPARE(d.days()->currentData().toInt(), 3);
        QCOMPARE(f.table().count(), 3);
        QCOMPARE(f.fileBytes(), before);

        // Filling one of them then adds.
        typeText(d.ww(), QStringLiteral("buyer"));
        QTest::mouseClick(d.add(), Qt::LeftButton);
        QTRY_VERIFY(d.w.isNull());
        QCOMPARE(fileLines(f).first(), QStringLiteral("2026/12/16||buyer|2026/12/19||备注"));
    }

    // After an add on top the records below show their new numbers, in any
    // order and search of the list, and the view is told: the old first
    // record reads 2.
    void numbersFollowAnAddOnTop_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<int>("sortColumn");
        QTest::addColumn<int>("order");
        // Column -1 goes with file order: no column is sorted by.
        QTest::newRow("the table") << QString() << -1 << int(ShownRows::Order::File);
        QTest::newRow("searched, the new record not shown") << "A1" << -1 << int(ShownRows::Order::File);
        QTest::newRow("by number, highest first") << QString() << 0 << int(ShownRows::Order::Descending);
    }

    void numbersFollowAnAddOnTop()
    {
        QFETCH(QString, needle);
        QFETCH(int, sortColumn);
        QFETCH(int, order);
        Fixture f(threeRecords());
        auto *shown = qobject_cast<ShownRows *>(f.list()->model());
        QVERIFY(shown);
        shown->setNeedle(needle);
        shown->sortBy(sortColumn, ShownRows::Order(order));
        // The spies are attached after the search and the sort are set, so the signals of those
        // two calls cannot pass for news of the add.
        QSignalSpy changed(shown, &QAbstractItemModel::dataChanged);
        QSignalSpy relaid(shown, &QAbstractItemModel::layoutChanged);

        Dialog d = open(f);
        typeText(d.qq(), QStringLiteral("10001"));
        typeText(d.ww(), QStringLiteral("buyer"));
        QTest::mouseClick(d.add(), Qt::LeftButton);
        QTRY_VERIFY(d.w.isNull());
        QCOMPARE(f.table().subItem(2, RecordTable::QQ), QStringLiteral("A1"));

        int row = -1;
        for (int r = 0; r < shown->rowCount(); ++r) {
            if (shown->index(r, RecordTable::QQ).data().toString() == QStringLiteral("A1"))
                row = r;
            // Model rows count from 0, positions from 1. Sorted highest first, the four rows read
            // 4, 3, 2, 1 and A1 is in row 2; searched for A1, the single row 0 reads 2.
            QCOMPARE(shown->index(r, 0).data().toString(), QString::number(shown->positionAt(r + 1)));
        }
        QVERIFY(row >= 0);
        QCOMPARE(shown->index(row, 0).data().toString(), QStringLiteral("2"));
        QCOMPARE(shown->index(row, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("2"));
        // Repainted: its number was said to change, or the rows were laid out anew.
        bool told = !relaid.isEmpty();
        for (const QList<QVariant> &args : changed) {
            const QModelIndex from = args.at(0).toModelIndex(), to = args.at(1).toModelIndex();
            // dataChanged carries an inclusive block of cells. It covers the number of A1 when it
            // starts in column 0 and the row of A1 lies between its top and bottom.
            told = told || (from.column() == 0 && from.row() <= row && row <= to.row());
        }
        QVERIFY(told);
    }

    // Closing drops typed entries without a question. The file is compared byte for byte, so even
    // a rewrite of the same records in another form would show.
    void closingAddsNothing()
    {
        Fixture f(threeRecords());
        const QByteArray before = f.fileBytes();
        Dialog d = open(f);
        typeText(d.qq(), QStringLiteral("77777"));
        typeText(d.ww(), QStringLiteral("buyer"));
        QVERIFY(d.w->close());
        QTRY_VERIFY(d.w.isNull());
        QCOMPARE(f.table().count(), 3);
        QCOMPARE(f.fileBytes(), before);
        QVERIFY(f.prompts.shown().isEmpty());

        // The next one starts empty.
        const Dialog again = open(f);
        QVERIFY(again.qq()->text().isEmpty());
        QVERIFY(again.ww()->text().isEmpty());
    }
};

// QTEST_MAIN creates the application object that the widgets and the clipboard need. The moc
// output is included because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(AddRecordTest)
#include "addrecord_test.moc"
