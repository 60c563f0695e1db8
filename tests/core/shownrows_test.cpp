// The rows the main list shows: the search's test, the sort's order, and the
// mapping from shown rows to records while records come and go. Also the
// order book's edit and postpone, which the list's commands call.

#include "core/OrderBook.h"
#include "core/ShownRows.h"
#include "support/FixedClock.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace pellaro;
using namespace pellaro::testing;

namespace {

const QDate Today(2026, 12, 16);

// Records given as "RecordDate|QQ|WangWang|RemindDate|Status|Remark".
void fill(RecordTable &t, const QStringList &lines)
{
    for (const QString &l : lines) {
        const QStringList c = l.split(u'|');
        t.appendRow({c.value(0), c.value(1), c.value(2), c.value(3), c.value(4), c.value(5)});
    }
}

// The QQ cells of the shown rows, top to bottom.
QStringList shownQQ(const ShownRows &m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, RecordTable::QQ).data().toString();
    return out;
}

QStringList shownNumbers(const ShownRows &m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, 0).data().toString();
    return out;
}

const QStringList Records = {
    "2026/12/9|1001|Alice旺旺|2026/12/16||a", // 1
    "2026/12/10|20|bob|2026/12/2||zzz",       // 2
    "2026/12/1|300|张三alice|2026/12/28|OK|", // 3
    "2026/12/1||李四|下周三||",               // 4: no QQ, an unreadable date
    "2026/12/11|abc|王五|2026/12/9||",        // 5
};

} // namespace

class ShownRowsTest : public QObject
{
    Q_OBJECT

private slots:
    void recordMatches_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QStringList>("qq"); // of the records that match, in file order
        QTest::newRow("empty shows all") << "" << QStringList{"1001", "20", "300", "", "abc"};
        QTest::newRow("QQ part") << "00" << QStringList{"1001", "300"};
        QTest::newRow("Latin letters in any case") << "ALICE" << QStringList{"1001", "300"};
        QTest::newRow("Chinese in WangWang") << "李四" << QStringList{""};
        QTest::newRow("QQ or WangWang") << "b" << QStringList{"20", "abc"};
        QTest::newRow("one letter") << "a" << QStringList{"1001", "300", "abc"};
        QTest::newRow("the remark is not searched") << "zzz" << QStringList{};
    }

    void recordMatches()
    {
        QFETCH(QString, needle);
        QFETCH(QStringList, qq);
        RecordTable t;
        fill(t, Records);
        QStringList found;
        for (qsizetype p = 1; p <= t.count(); ++p) {
            if (pellaro::recordMatches(t, p, needle))
                found << t.subItem(p, RecordTable::QQ);
        }
        QCOMPARE(found, qq);

        ShownRows shown(t);
        QAbstractItemModelTester tester(&shown, QAbstractItemModelTester::FailureReportingMode::QtTest);
        shown.setNeedle(needle);
        QCOMPARE(shownQQ(shown), qq);
        // Row numbers stay the records' own.
        for (int r = 0; r < shown.rowCount(); ++r)
            QCOMPARE(shown.index(r, 0).data().toLongLong(), shown.positionAt(r + 1));
    }

    void searchMatchesCharactersNotBytes_data()
    {
        // The search reads the cells' GB18030 bytes: a match must start at a
        // character, and a second byte that looks like a Latin letter is none.
        QTest::addColumn<QString>("wangWang");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("matches");
        QTest::newRow("the bytes of 蚣 lie inside 买家") << "买家" << "蚣" << false; // C2 F2 BC D2 / F2 BC
        QTest::newRow("买家 itself") << "x买家y" << "买家" << true;
        QTest::newRow("the second byte of 丄 is A") << "丄" << "a" << false; // 81 41
        QTest::newRow("a letter after 丄") << "丄A" << "a" << true;
        QTest::newRow("four-byte characters") << "😀\u00A5b" << "\u00A5B" << true;
    }

    void searchMatchesCharactersNotBytes()
    {
        QFETCH(QString, wangWang);
        QFETCH(QString, needle);
        QFETCH(bool, matches);
        RecordTable t;
        t.appendRow({"", "", wangWang, "", "", ""});
        QCOMPARE(pellaro::recordMatches(t, 1, needle), matches);
    }

    void typingOnNarrowsTheSearch()
    {
        RecordTable t;
        fill(t, Records);
        ShownRows shown(t);
        shown.sortBy(2, ShownRows::Order::Descending);
        shown.setNeedle("a");
        QCOMPARE(shownQQ(shown), (QStringList{"abc", "1001", "300"}));
        shown.setNeedle("al"); // narrows the rows shown, in their order
        QCOMPARE(shownQQ(shown), (QStringList{"1001", "300"}));
        // An account edited to match: a longer needle finds it too.
        t.setSubItem(2, RecordTable::WangWang, u"alix");
        shown.setNeedle("ali");
        QCOMPARE(shownQQ(shown), (QStringList{"1001", "300", "20"}));
        shown.setNeedle("b"); // not a narrowing: all records again
        QCOMPARE(shownQQ(shown), (QStringList{"abc"}));
    }

    void sort_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("numbers");
        using O = ShownRows::Order;
        // Dates as dates (2026/12/9 before 2026/12/10), the unreadable one after them.
        QTest::newRow("RecordDate up") << 1 << int(O::Ascending) << QStringList{"3", "4", "1", "2", "5"};
        QTest::newRow("RemindDate up") << 4 << int(O::Ascending) << QStringList{"2", "5", "1", "3", "4"};
        QTest::newRow("RemindDate down") << 4 << int(O::Descending) << QStringList{"4", "3", "1", "5", "2"};
        // Numbers as numbers (20 before 300 before 1001), then text, then empty.
        QTest::newRow("QQ up") << 2 << int(O::Ascending) << QStringList{"2", "3", "1", "5", "4"};
        // Reversed, but the empty cell stays last, out of the way.
        QTest::newRow("QQ down") << 2 << int(O::Descending) << QStringList{"5", "1", "3", "2", "4"};
        QTest::newRow("Remark down") << 6 << int(O::Descending) << QStringList{"2", "1", "3", "4", "5"};
        QTest::newRow("row number down") << 0 << int(O::Descending) << QStringList{"5", "4", "3", "2", "1"};
        // Equal keys keep the file's order.
        QTest::newRow("Status up") << 5 << int(O::Ascending) << QStringList{"3", "1", "2", "4", "5"};
        QTest::newRow("back to the file") << 2 << int(O::File) << QStringList{"1", "2", "3", "4", "5"};
    }

    void sort()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, numbers);
        RecordTable t;
        fill(t, Records);
        ShownRows shown(t);
        QAbstractItemModelTester tester(&shown, QAbstractItemModelTester::FailureReportingMode::QtTest);
        shown.sortBy(3, ShownRows::Order::Descending); // some other order first
        shown.sortBy(column, ShownRows::Order(order));
        QCOMPARE(shownNumbers(shown), numbers);
        // The table keeps the file's order.
        QCOMPARE(t.subItem(1, RecordTable::QQ), QStringLiteral("1001"));
    }

    void textsSharingTheirStartSortByTheRest()
    {
        RecordTable t;
        fill(t, {"|1|tb1234567|||", "|2|TB1234560|||", "|3|tb123|||", "|4|tb12|||", "|5|买家乙|||", "|6|买家甲|||"});
        ShownRows shown(t);
        shown.sortBy(RecordTable::WangWang, ShownRows::Order::Ascending);
        QCOMPARE(shownNumbers(shown), (QStringList{"4", "3", "2", "1", "6", "5"}));
        shown.sortBy(RecordTable::WangWang, ShownRows::Order::Descending);
        QCOMPARE(shownNumbers(shown), (QStringList{"5", "6", "1", "2", "3", "4"}));
    }

    void chineseSortsByPinyin()
    {
        // GB18030 puts the common characters in pinyin order: 阿 a, 李 li,
        // 王 wang, 张 zhang. Latin letters fold only where they are
        // characters: the second bytes of 乑 (81 5A) and 乕 (81 5B) stay as
        // they are, so 乑 comes first.
        RecordTable t;
        fill(t, {"||张三|||", "||李四|||", "||王五|||", "||阿明|||", "|||||", "||Bob|||", "||alice|||", "||乕|||",
                 "||乑|||"});
        ShownRows shown(t);
        shown.sortBy(RecordTable::WangWang, ShownRows::Order::Ascending);
        QCOMPARE(shownNumbers(shown), (QStringList{"7", "6", "9", "8", "4", "2", "3", "1", "5"}));
        shown.sortBy(RecordTable::WangWang, ShownRows::Order::Descending);
        QCOMPARE(shownNumbers(shown), (QStringList{"1", "3", "2", "4", "8", "9", "6", "7", "5"}));
    }

    void searchTheRemarksToo()
    {
        RecordTable t;
        fill(t, Records);
        ShownRows shown(t);
        QAbstractItemModelTester tester(&shown, QAbstractItemModelTester::FailureReportingMode::QtTest);
        shown.setNeedle("zz");
        QCOMPARE(shownQQ(shown), QStringList{});
        shown.setSearchRemarks(true);
        QCOMPARE(shownQQ(shown), QStringList{"20"});
        QVERIFY(pellaro::recordMatches(t, 2, "ZZZ", true));
        QVERIFY(!pellaro::recordMatches(t, 2, "ZZZ", false));
        // A remark edited to match is found by the next, longer needle.
        t.setSubItem(1, RecordTable::Remark, u"zzzz");
        shown.setNeedle("zzz");
        QCOMPARE(shownQQ(shown), (QStringList{"1001", "20"}));
        shown.setSearchRemarks(false);
        QCOMPARE(shownQQ(shown), QStringList{});
    }

    void matchCountLeavesOutRowsThatNoLongerBelong()
    {
        ScopedClock clock(Today);
        RecordTable t;
        fill(t, Records);
        ShownRows shown(t);
        shown.setView(TimeView::Open); // 1, 2, 4, 5: 3 is handled
        QCOMPARE(shown.matchCount(), qsizetype(4));
        // Marked: still in sight, no longer counted; unmarked: counted again.
        t.setSubItem(2, RecordTable::Status, u"OK");
        QCOMPARE(shown.rowCount(), 4);
        QCOMPARE(shown.matchCount(), qsizetype(3));
        t.setSubItem(2, RecordTable::Status, u"");
        QCOMPARE(shown.matchCount(), qsizetype(4));
        t.beginBulkChange();
        t.setSubItem(1, RecordTable::Status, u"OK");
        t.setSubItem(5, RecordTable::Status, u"OK");
        t.endBulkChange();
        QCOMPARE(shown.matchCount(), qsizetype(2));
        t.removeRowAt(1); // a stray deleted: nothing left to leave out for it
        QCOMPARE(shown.rowCount(), 3);
        QCOMPARE(shown.matchCount(), qsizetype(2));
        shown.setView(TimeView::Open); // chosen again: the strays go
        QCOMPARE(shownQQ(shown), (QStringList{"20", ""}));
        QCOMPARE(shown.matchCount(), qsizetype(2));
        // The same for a search: an account edited away from it.
        shown.setView(TimeView::All);
        shown.setNeedle("b");
        QCOMPARE(shownQQ(shown), (QStringList{"20", "abc"}));
        t.setSubItem(1, RecordTable::WangWang, u"robert");
        t.setSubItem(4, RecordTable::WangWang, u"x");
        QCOMPARE(shown.matchCount(), qsizetype(2));
        t.setSubItem(1, RecordTable::WangWang, u"al");
        QCOMPARE(shown.matchCount(), qsizetype(1));
    }

    void selectionFollowsItsRecordsThroughASort()
    {
        RecordTable t;
        fill(t, Records);
        ShownRows shown(t);
        const QPersistentModelIndex second = shown.index(1, 2); // record 2
        shown.sortBy(2, ShownRows::Order::Descending);
        QCOMPARE(shown.positionAt(second.row() + 1), 2);
        shown.setNeedle("a"); // a new search starts afresh
        shown.sortBy(2, ShownRows::Order::File);
        QCOMPARE(shownNumbers(shown), (QStringList{"1", "3", "5"}));
    }

    void recordsComeAndGoUnderASearchAndASort_data()
    {
        QTest::addColumn<int>("order");
        QTest::newRow("file order") << int(ShownRows::Order::File);
        QTest::newRow("sorted") << int(ShownRows::Order::Ascending);
    }

    void recordsComeAndGoUnderASearchAndASort()
    {
        QFETCH(int, order);
        RecordTable t;
        fill(t, Records);
        ShownRows shown(t);
        QAbstractItemModelTester tester(&shown, QAbstractItemModelTester::FailureReportingMode::QtTest);
        shown.setNeedle("a");
        shown.sortBy(2, ShownRows::Order(order)); // by QQ: 300, 1001, abc
        const QStringList before = shownQQ(shown);

        // A new record that does not match stays out; the others move down one.
        t.insertRow(1, {"2026/12/16", "999", "zz", "2026/12/23", "", ""});
        QCOMPARE(shownQQ(shown), before);
        for (int r = 1; r <= shown.rowCount(); ++r)
            QCOMPARE(shown.index(r - 1, RecordTable::QQ).data().toString(),
                     t.subItem(shown.positionAt(r), RecordTable::QQ));

        // One that matches shows, in its place.
        t.insertRow(1, {"2026/12/16", "5", "Ann", "2026/12/23", "", ""});
        const bool fileOrder = order == int(ShownRows::Order::File);
        QCOMPARE(shownQQ(shown),
                 fileOrder ? QStringList({"5", "1001", "300", "abc"}) : QStringList({"5", "300", "1001", "abc"}));
        QCOMPARE(shownNumbers(shown).first(), QStringLiteral("1"));

        // A record that goes leaves the shown rows; the others follow their records.
        t.removeRowAt(t.count() - 2); // "300", now at position 5
        QCOMPARE(shownQQ(shown).contains("300"), false);
        QCOMPARE(shown.rowCount(), 3);
        for (int r = 1; r <= shown.rowCount(); ++r)
            QCOMPARE(shown.index(r - 1, RecordTable::QQ).data().toString(),
                     t.subItem(shown.positionAt(r), RecordTable::QQ));
        QCOMPARE(shown.rowOf(1), 1);
        QCOMPARE(shown.rowOf(2), 0); // "999" is not shown

        // A reset (a reload) keeps the search and the sort.
        RecordTable fresh;
        fill(fresh, {"2026/12/1|a2||||", "2026/12/1|b||||", "2026/12/1|a1||||"});
        t.takeRowsFrom(fresh);
        QCOMPARE(shownQQ(shown), fileOrder ? QStringList({"a2", "a1"}) : QStringList({"a1", "a2"}));
    }

    void withoutSearchOrSortItIsTheTable()
    {
        RecordTable t;
        fill(t, Records);
        // (No model tester: an insert renumbers the rows after it; the table
        // itself passes it, see model_test.)
        ShownRows shown(t);
        t.insertRow(1, {"2026/12/16", "7", "w", "2026/12/23", "", ""});
        t.removeRowAt(3);
        t.setSubItem(2, RecordTable::Status, u"OK");
        QCOMPARE(shown.rowCount(), t.rowCount());
        for (int r = 0; r < t.rowCount(); ++r) {
            QCOMPARE(shown.index(r, 0).data().toString(), QString::number(r + 1));
            for (int c = 1; c < RecordTable::ColumnTotal; ++c)
                QCOMPARE(shown.index(r, c).data(), t.index(r, c).data());
        }
    }

    void numbersFollowInsertsAndRemoves_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<int>("order");
        QTest::newRow("the table") << QString() << int(ShownRows::Order::File);
        QTest::newRow("searched") << "a" << int(ShownRows::Order::File);
        QTest::newRow("searched and sorted") << "a" << int(ShownRows::Order::Descending);
    }

    void numbersFollowInsertsAndRemoves()
    {
        // A shown row's number is its record's position in the table, and
        // the rows whose number changed are said to have changed.
        QFETCH(QString, needle);
        QFETCH(int, order);
        RecordTable t;
        fill(t, Records);
        ShownRows shown(t);
        shown.setNeedle(needle);
        shown.sortBy(RecordTable::QQ, ShownRows::Order(order));
        QSignalSpy changed(&shown, &QAbstractItemModel::dataChanged);
        const auto rowOf = [&](const QString &qq) {
            for (int r = 0; r < shown.rowCount(); ++r) {
                if (shown.index(r, RecordTable::QQ).data().toString() == qq)
                    return r;
            }
            return -1;
        };
        const auto check = [&](const QString &qq, const QString &number) {
            const int row = rowOf(qq);
            QVERIFY(row >= 0);
            for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), RecordTable::FullTextRole})
                QCOMPARE(shown.index(row, 0).data(role).toString(), number);
            bool told = false;
            for (const QList<QVariant> &args : changed) {
                const QModelIndex from = args.at(0).toModelIndex(), to = args.at(1).toModelIndex();
                told = told || (from.column() == 0 && from.row() <= row && row <= to.row());
            }
            QVERIFY2(told, qPrintable(qq));
            changed.clear();
        };

        t.insertRow(1, {"2026/12/16", "999", "zz", "2026/12/23", "", ""}); // matches no search
        check("300", "4");
        t.insertRow(2, {"2026/12/16", "998", "zz", "2026/12/23", "", ""});
        check("1001", "3");
        t.removeRowAt(1);
        check("300", "4");
        t.removeRowsAt(1, 2);
        check("abc", "4");
        for (int r = 0; r < shown.rowCount(); ++r)
            QCOMPARE(shown.index(r, 0).data().toLongLong(), shown.positionAt(r + 1));
    }
};

// The order book's edit and postpone.
class EditTest : public QObject
{
    Q_OBJECT

    struct Book
    {
        explicit Book(const QStringList &lines) : clock(Today)
        {
            QFile f(dir.filePath("Data.txt"));
            if (f.open(QIODevice::WriteOnly))
                f.write(QStringEncoder("GB18030").encode(lines.join("\r\n")));
            f.close();
            book = std::make_unique<OrderBook>(dir.path());
            book->startUp();
        }
        QStringList fileLines()
        {
            QFile f(dir.filePath("Data.txt"));
            if (!f.open(QIODevice::ReadOnly))
                return {};
            return QStringDecoder("GB18030").decode(f.readAll()).operator QString().split("\r\n");
        }
        QTemporaryDir dir;
        ScopedClock clock;
        std::unique_ptr<OrderBook> book;
    };

private slots:
    void edit_data()
    {
        QTest::addColumn<QString>("qq");
        QTest::addColumn<QString>("ww");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("line"); // the record's line afterwards
        QTest::addColumn<qsizetype>("due");
        QTest::newRow("reminder unchanged")
            << "123"
            << "买家|b"
            << "x\r\ny" << 0 << true << "2026/12/1|123|买家｜b|2026/12/10|OK|x-y" << qsizetype(1);
        QTest::newRow("new reminder clears the flag") << "1"
                                                      << ""
                                                      << "" << 3 << true << "2026/12/1|1||2026/12/19||" << qsizetype(1);
        QTest::newRow("no account is refused")
            << " "
            << ""
            << "r" << 3 << false << "2026/12/1|1|w|2026/12/10|OK|old" << qsizetype(1);
    }

    void edit()
    {
        QFETCH(QString, qq);
        QFETCH(QString, ww);
        QFETCH(QString, remark);
        QFETCH(int, days);
        QFETCH(bool, ok);
        QFETCH(QString, line);
        QFETCH(qsizetype, due);
        Book b({"2026/12/1|1|w|2026/12/10|OK|old", "2026/12/1|2|v|2026/12/10||"});
        QCOMPARE(b.book->dueCount(), 1);
        const Outcome out = b.book->editRecord(b.book->table().idAt(1), {qq, ww, remark, days});
        QCOMPARE(out.ok, ok);
        QCOMPARE(b.fileLines().first(), line);
        QCOMPARE(b.book->dueCount(), due); // the check ran
        QCOMPARE(b.book->results().count(), due);
    }

    void postponeMovesTheReminderAndClearsTheFlag()
    {
        Book b({"2026/12/1|1|w|2026/12/10|OK|", "2026/12/1|2|v|2026/12/10||", "2026/12/1|3|u|2026/12/12||"});
        QCOMPARE(b.book->dueCount(), 2);
        const Outcome out = b.book->postpone({b.book->table().idAt(1), b.book->table().idAt(3)}, 3);
        QVERIFY(out.ok);
        QCOMPARE(b.fileLines(), (QStringList{"2026/12/1|1|w|2026/12/19||", "2026/12/1|2|v|2026/12/10||",
                                             "2026/12/1|3|u|2026/12/19||"}));
        QCOMPARE(b.book->dueCount(), 1);
        QCOMPARE(b.book->results().count(), 1);
        // Nothing to postpone: nothing written.
        QVERIFY(b.book->postpone({}, 1).ok);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        ShownRowsTest t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        EditTest t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "shownrows_test.moc"
