// The order book's commands, driven as the windows drive them, without a
// screen: what the table, the due results, the count and the file hold after
// each one.

#include "core/Clock.h"
#include "core/OrderBook.h"
#include "support/BookAccess.h"
#include "support/FixedClock.h"
#include "support/ReportText.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QProcess>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pellaro;
using namespace pellaro::testing;

namespace {

const QDate Today(2026, 12, 16);

// A record line; `dueIn` is its RemindDate in days from today.
QString line(const QString &qq, int dueIn, const QString &status = QString())
{
    const QDate due = Today.addDays(dueIn);
    return QStringLiteral("2026/12/1|%1|旺%1|%2/%3/%4|%5|")
        .arg(qq)
        .arg(due.year())
        .arg(due.month())
        .arg(due.day())
        .arg(status);
}

class Book
{
public:
    explicit Book(const QStringList &lines, bool start = true) : clock(Today)
    {
        if (!lines.isEmpty())
            write(lines);
        book = std::make_unique<OrderBook>(dir.path());
        if (start)
            startUp = book->startUp();
    }

    QString path() const { return dir.filePath(QStringLiteral("Data.txt")); }
    void write(const QStringList &lines)
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QStringEncoder enc("GB18030");
        f.write(enc.encode(lines.join(QStringLiteral("\r\n"))));
    }
    QStringList fileLines() const
    {
        QFile f(path());
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("<missing>")};
        QStringDecoder dec("GB18030");
        const QString text = dec.decode(f.readAll());
        return text.isEmpty() ? QStringList{} : text.split(QStringLiteral("\r\n"));
    }
    // QQ cells of the table, top to bottom.
    QStringList qq() const
    {
        QStringList out;
        for (qsizetype r = 1; r <= book->table().count(); ++r)
            out << book->table().subItem(r, RecordTable::QQ);
        return out;
    }
    // What each results row shows: "number:QQ:Status".
    QStringList results() const
    {
        QStringList out;
        const DueResults &res = book->results();
        for (int r = 0; r < res.rowCount(); ++r) {
            out << res.index(r, 0).data().toString() + u':' + res.index(r, RecordTable::QQ).data().toString() + u':'
                       + res.index(r, RecordTable::Status).data().toString();
        }
        return out;
    }
    RecordId idOf(const QString &qqText) const
    {
        const RecordTable &t = book->table();
        for (qsizetype r = 1; r <= t.count(); ++r) {
            if (t.subItem(r, RecordTable::QQ) == qqText)
                return t.idAt(r);
        }
        return 0;
    }

    QTemporaryDir dir;
    ScopedClock clock;
    std::unique_ptr<OrderBook> book;
    Outcome startUp;
};

} // namespace

class OrderBookTest : public QObject
{
    Q_OBJECT

private slots:
    void startUpListsAndCountsTheDueRecords()
    {
        Book b({line("1", 1), line("2", 0), line("3", -3, "OK"), line("4", -3)}, false);
        QSignalSpy checked(b.book.get(), &OrderBook::checked);
        const Outcome out = b.book->startUp();
        QVERIFY(out.ok);
        QCOMPARE(b.results(), (QStringList{"2:2:", "4:4:"}));
        QCOMPARE(b.book->dueCount(), qsizetype(2));
        QCOMPARE(checked.count(), 1);
        QCOMPARE(checked.at(0).at(0).value<qsizetype>(), qsizetype(2));
        QCOMPARE(b.fileLines().size(), 4);
    }

    void startUpRemovesASavesLeftoverTemporary()
    {
        // A crash between writing the temporary file and putting it in place.
        Book b({line("1", 3)}, false);
        QFile leftover(b.dir.filePath("Data.txt.tcFToA"));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write(QStringEncoder("GB18030").encode(line("1", 3)));
        leftover.close();
        const Outcome out = b.book->startUp();
        QVERIFY(out.ok);
        QVERIFY(out.notices.empty());
        QVERIFY(!leftover.exists());
        QCOMPARE(b.qq(), QStringList{"1"});
    }

    void startUpNamesAFolderDifferingOnlyInCaseThatHoldsRecords()
    {
        // --data-folder typed in another letter case, on a system that tells
        // cases apart: a new empty folder beside the one with the records.
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("Orders"));
        QFile records(dir.filePath("Orders/Data.txt"));
        QVERIFY(records.open(QIODevice::WriteOnly));
        records.write(QStringEncoder("GB18030").encode(line("1", 3)));
        records.close();
        QVERIFY(QDir(dir.path()).mkpath("orders"));
        QVERIFY(QDir(dir.path()).mkpath("ORDERS")); // no records: not named
        ScopedClock clock(Today);
        OrderBook book(dir.filePath("orders"));
        const Outcome out = book.startUp();
        QVERIFY(out.ok);
        QCOMPARE(out.notices.size(), size_t(1));
        QVERIFY2(reportText(out.notices.front()).contains(QDir::toNativeSeparators(dir.filePath("Orders"))),
                 qPrintable(reportText(out.notices.front())));
        QVERIFY(!reportText(out.notices.front()).contains(QDir::toNativeSeparators(dir.filePath("ORDERS"))));
        QCOMPARE(book.table().count(), qsizetype(0));
        // The folder with the records has nothing to say.
        OrderBook right(dir.filePath("Orders"));
        QVERIFY(right.startUp().notices.empty());
    }

    void addInsertsOnTopAndSaves()
    {
        Book b({line("1", 0), line("2", 5)});
        QSignalSpy checked(b.book.get(), &OrderBook::checked);
        RecordId id = 0;
        const Outcome out = b.book->addRecord(
            {QStringLiteral("99"), QStringLiteral("买|家"), 3, QStringLiteral("第一行\r\n第二行")}, &id);
        QVERIFY(out.ok);
        QCOMPARE(b.qq(), (QStringList{"99", "1", "2"}));
        QCOMPARE(b.book->table().positionOf(id), qsizetype(1));
        QCOMPARE(b.fileLines().first(), QStringLiteral("2026/12/16|99|买｜家|2026/12/19||第一行-第二行"));
        QCOMPARE(b.fileLines().size(), 3);
        // The listed row follows its record down and shows its new number;
        // an add runs no check.
        QCOMPARE(b.results(), QStringList{"2:1:"});
        QCOMPARE(checked.count(), 0);
        QCOMPARE(b.book->dueCount(), qsizetype(1));
    }

    void addNeedsQQOrWangWang()
    {
        Book b({line("1", 0)});
        const Outcome out = b.book->addRecord({QStringLiteral("  "), QString(), 7, QStringLiteral("备注")});
        QVERIFY(!out.ok);
        QCOMPARE(out.refusal, Outcome::Refusal::MissingAccount);
        QVERIFY(out.errors.empty());
        QCOMPARE(b.qq(), QStringList{"1"});
        QCOMPARE(b.fileLines(), QStringList{line("1", 0)});
    }

    void markKeepsTheCountTrue_data()
    {
        QTest::addColumn<bool>("fromMainList");
        QTest::newRow("main list: saved, then checked") << true;
        QTest::newRow("results: saved, no check") << false;
    }

    void markKeepsTheCountTrue()
    {
        QFETCH(bool, fromMainList);
        Book b({line("1", 0), line("2", -1), line("3", 4)});
        QSignalSpy checked(b.book.get(), &OrderBook::checked);
        QSignalSpy counted(b.book.get(), &OrderBook::dueCountChanged);
        const auto from = fromMainList ? OrderBook::MarkFrom::MainList : OrderBook::MarkFrom::Results;
        QVERIFY(b.book->mark({b.idOf("1"), b.idOf("3")}, true, from).ok);
        QCOMPARE(b.book->dueCount(), qsizetype(1));
        QCOMPARE(counted.count(), 1);
        QCOMPARE(b.fileLines(), (QStringList{line("1", 0, "OK"), line("2", -1), line("3", 4, "OK")}));
        QCOMPARE(checked.count(), fromMainList ? 1 : 0);
        // A check lists what is due now; without one the rows stay, with their mark.
        QCOMPARE(b.results(), fromMainList ? QStringList{"2:2:"} : (QStringList{"1:1:OK", "2:2:"}));

        QVERIFY(b.book->mark({b.idOf("1")}, false, from).ok);
        QCOMPARE(b.book->dueCount(), qsizetype(2));
        QCOMPARE(b.fileLines().first(), line("1", 0));
    }

    void deleteRemovesThatRecordOnly()
    {
        Book b({line("1", 0), line("2", 0), line("3", 2)});
        QSignalSpy checked(b.book.get(), &OrderBook::checked);
        const RecordId gone = b.idOf("1");
        QVERIFY(b.book->remove(gone).ok);
        QCOMPARE(b.qq(), (QStringList{"2", "3"}));
        QCOMPARE(b.fileLines(), (QStringList{line("2", 0), line("3", 2)}));
        QCOMPARE(b.book->dueCount(), qsizetype(1));
        QCOMPARE(checked.count(), 0);
        // Its results row goes with it.
        QCOMPARE(b.results(), (QStringList{"1:2:"}));
        QVERIFY(b.book->mark({gone}, true, OrderBook::MarkFrom::Results).ok);
        QCOMPARE(b.fileLines(), (QStringList{line("2", 0), line("3", 2)}));
        QVERIFY(b.book->remove(gone).ok);
        QCOMPARE(b.qq(), (QStringList{"2", "3"}));
    }

    void deleteOfSeveralIsOneStep()
    {
        Book b({line("1", 0), line("2", -3), line("3", 2), line("4", -1), line("5", 0)});
        const QStringList before = b.fileLines();
        // In any order, a record named twice or already gone included.
        QVERIFY(b.book->remove({b.idOf("5"), b.idOf("2"), b.idOf("4"), b.idOf("2"), 987654}).ok);
        QCOMPARE(b.qq(), (QStringList{"1", "3"}));
        QCOMPARE(b.fileLines(), (QStringList{line("1", 0), line("3", 2)}));
        QCOMPARE(b.results(), QStringList{"1:1:"});
        QCOMPARE(b.book->dueCount(), qsizetype(1));
        QCOMPARE(b.book->overdueCount(), qsizetype(0));
        const ChangeStep *step = b.book->nextUndo();
        QVERIFY(step);
        QCOMPARE(step->action, ChangeStep::Action::Delete);
        QCOMPARE(step->records, 3);
        QVERIFY(!step->named); // by count, no record named
        // One undo puts all three back, each in its row; one redo takes them again.
        QVERIFY(b.book->undo().ok);
        QCOMPARE(b.fileLines(), before);
        QVERIFY(!b.book->canUndo());
        QCOMPARE(b.book->dueCount(), qsizetype(4));
        QCOMPARE(b.book->overdueCount(), qsizetype(2));
        QVERIFY(b.book->redo().ok);
        QCOMPARE(b.qq(), (QStringList{"1", "3"}));
        QVERIFY(b.book->undo().ok);
        QCOMPARE(b.qq(), (QStringList{"1", "2", "3", "4", "5"}));
    }

    void overdueRecordsAreCountedApart()
    {
        // Yesterday with a time of day falls due today: not late.
        Book b({line("1", 0), line("2", -3), line("3", -1, "OK"), line("4", 1),
                QStringLiteral("2026/12/1|5|旺5|2026/12/15 13:00:00||")});
        QCOMPARE(b.book->dueCount(), qsizetype(3));
        QCOMPARE(b.book->overdueCount(), qsizetype(1));
        // Every command keeps both counts true, as the check finds them.
        QSignalSpy counted(b.book.get(), &OrderBook::dueCountChanged);
        QVERIFY(b.book->mark({b.idOf("2"), b.idOf("3")}, false, OrderBook::MarkFrom::Results).ok);
        QCOMPARE(b.book->overdueCount(), qsizetype(2));
        QVERIFY(b.book->mark({b.idOf("1"), b.idOf("2")}, true, OrderBook::MarkFrom::Results).ok);
        QCOMPARE(b.book->dueCount(), qsizetype(2));
        QCOMPARE(b.book->overdueCount(), qsizetype(1));
        QVERIFY(b.book->remove(b.idOf("3")).ok);
        QCOMPARE(b.book->overdueCount(), qsizetype(0));
        QCOMPARE(counted.count(), 3);
        QVERIFY(b.book->addEditedAsNew({"2026/12/1", "6", "", "2026/12/10", "", ""}, {"6", "", "", 0}).ok);
        QCOMPARE(b.book->dueCount(), qsizetype(2));
        QCOMPARE(b.book->overdueCount(), qsizetype(1));
    }

    void everyChangeKeepsTheCountAFreshCountFinds()
    {
        // Due, overdue, unreadable, handled and later records; many commands
        // run no check of their own, so only the kept count can be right.
        Book b({line("1", -2), line("2", 0), line("3", 3), line("4", -5, "OK"),
                QStringLiteral("2026/12/1|5|旺5|某天||"), line("6", 1), line("7", -1)});
        OrderBook &book = *b.book;
        ScopedClock &clock = b.clock;
        auto id = [&](const char *qq) { return b.idOf(QString::fromLatin1(qq)); };
        // A mark from the results window runs no check.
        auto markInResults = [&](std::vector<RecordId> ids, bool handled) {
            return book.mark(ids, handled, OrderBook::MarkFrom::Results);
        };
        const std::vector<RecordTable::Cells> imported = {{"2026/12/1", "8", "旺8", "2026/12/10", "", ""},
                                                          {"2026/12/1", "9", "旺9", "不详", "", ""},
                                                          {"2026/12/1", "10", "旺10", "2026/12/30", "", ""}};
        const std::pair<const char *, std::function<Outcome()>> steps[] = {
            {"mark due ones in the results",
             [&] {
                 return markInResults({id("1"), id("2")}, true);
             }},
            {"mark an unreadable one", [&] { return markInResults({id("5")}, true); }},
            {"unmark it",
             [&] {
                 return markInResults({id("5"), id("4")}, false);
             }},
            {"mark in the main list", [&] { return book.mark({id("7")}, true, OrderBook::MarkFrom::MainList); }},
            {"delete",
             [&] {
                 return book.remove({id("4"), id("5"), id("3")});
             }},
            {"add",
             [&] {
                 return book.addRecord({"11", "旺11", 1, ""});
             }},
            {"undo the add", [&] { return book.undo(); }},
            {"undo the delete", [&] { return book.undo(); }},
            {"redo the delete", [&] { return book.redo(); }},
            {"undo it again", [&] { return book.undo(); }},
            {"edit",
             [&] {
                 return book.editRecord(id("1"), {"1", "旺1", "改过", 2});
             }},
            {"postpone",
             [&] {
                 return book.postpone({id("2"), id("7")}, 1);
             }},
            {"import", [&] { return book.addRecords(imported); }},
            {"undo the import", [&] { return book.undo(); }},
            {"redo the import", [&] { return book.redo(); }},
            {"undo the postpone", [&] { return book.undo(); }},
            // Past midnight, before the new day's check: the next change counts today's records.
            {"a new day, then a mark",
             [&] {
                 clock.setToday(Today.addDays(3));
                 return markInResults({id("6")}, true);
             }},
            {"a delete on the new day", [&] { return book.remove(id("3")); }},
            {"the new day's check", [&] { return book.check(OrderBook::CheckMode::InPlace); }},
            {"reload",
             [&] {
                 b.write({line("1", -4), QStringLiteral("2026/12/1|2|旺2|无||"), line("3", -3, "OK")});
                 return book.reload();
             }},
        };
        auto counts = [](const char *what, qsizetype due, qsizetype overdue, qsizetype unreadable) {
            return QStringLiteral("%1: %2 due, %3 overdue, %4 unreadable")
                .arg(what)
                .arg(due)
                .arg(overdue)
                .arg(unreadable);
        };
        for (const auto &[what, run] : steps) {
            QVERIFY2(run().ok, what);
            const DueScan fresh = scanDue(book.table(), Clock::instance().today());
            QCOMPARE(counts(what, book.dueCount(), book.overdueCount(), book.unreadableDateCount()),
                     counts(what, qsizetype(fresh.due.size()), fresh.overdue, fresh.unreadable));
        }
    }

    void onlyAskedChecksBringTheResultsUp()
    {
        // The start and a check of its own bring the results up; the check
        // after a change only brings them up to date.
        Book b({line("1", 0), line("2", 0), line("3", 4)}, false);
        QSignalSpy checked(b.book.get(), &OrderBook::checked);
        auto lastShows = [&] { return checked.last().at(1).toBool(); };
        QVERIFY(b.book->startUp().ok);
        QVERIFY(lastShows());
        QVERIFY(b.book->mark({b.idOf("1")}, true, OrderBook::MarkFrom::MainList).ok);
        QVERIFY(!lastShows());
        QVERIFY(b.book->undo().ok);
        QVERIFY(!lastShows());
        QVERIFY(b.book->postpone({b.idOf("3")}, 1).ok);
        QVERIFY(!lastShows());
        QVERIFY(b.book->editRecord(b.idOf("2"), {"2", "旺2", "备注", 0}).ok);
        QVERIFY(!lastShows());
        QVERIFY(b.book->check(OrderBook::CheckMode::InPlace).ok);
        QVERIFY(!lastShows());
        QVERIFY(b.book->check().ok);
        QVERIFY(lastShows());
        QCOMPARE(checked.count(), 7);
    }

    void reloadKeepsListedRowsOnTheirRecords()
    {
        Book b({line("1", 0), line("2", 0), line("3", 0), line("4", 9)});
        // Edited elsewhere: 1 dropped, 2 handled, a new due record on top.
        b.write({line("5", 0), line("2", 0, "OK"), line("3", 0), line("4", 9)});
        QSignalSpy checked(b.book.get(), &OrderBook::checked);
        const auto fatal = QAbstractItemModelTester::FailureReportingMode::Fatal;
        QAbstractItemModelTester tableTester(&BookAccess::table(*b.book), fatal); // it only watches
        QAbstractItemModelTester resultsTester(&b.book->results(), fatal);
        QVERIFY(b.book->reload().ok);
        QCOMPARE(b.qq(), (QStringList{"5", "2", "3", "4"}));
        QCOMPARE(b.results(), (QStringList{"2:2:OK", "3:3:"}));
        // The count is of the table now, before any check.
        QCOMPARE(b.book->dueCount(), qsizetype(2));
        QCOMPARE(checked.count(), 0);
    }

    void resultsSortKeepsTheSelectionOnItsRecords_data()
    {
        QTest::addColumn<int>("othersNotDue");
        QTest::newRow("most records listed") << 0;
        QTest::newRow("few records listed") << 200;
    }

    void resultsSortKeepsTheSelectionOnItsRecords()
    {
        QFETCH(int, othersNotDue);
        QStringList lines{line("300", 0), line("5", -1), line("40", 0), line("7", -2)};
        for (int i = 0; i < othersNotDue; ++i)
            lines << line(QStringLiteral("n%1").arg(i), 9);
        Book b(lines);
        DueResults &res = b.book->results();
        QItemSelectionModel selection(&res);
        const auto rowOf = [&](const QString &qq) {
            for (int r = 0; r < res.rowCount(); ++r) {
                if (res.index(r, RecordTable::QQ).data().toString() == qq)
                    return r;
            }
            return -1;
        };
        const auto selected = [&] {
            QStringList out;
            for (const QModelIndex &i : selection.selectedRows(RecordTable::QQ))
                out << i.data().toString();
            out.sort();
            return out;
        };
        selection.select(res.index(rowOf("5"), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection.select(res.index(rowOf("40"), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection.setCurrentIndex(res.index(rowOf("7"), 2), QItemSelectionModel::NoUpdate);
        for (const ShownRows::Order order :
             {ShownRows::Order::Ascending, ShownRows::Order::Descending, ShownRows::Order::File}) {
            res.sortBy(RecordTable::QQ, order);
            QCOMPARE(selected(), (QStringList{"40", "5"}));
            QCOMPARE(selection.currentIndex().row(), rowOf("7"));
            QCOMPARE(selection.currentIndex().column(), 2);
        }
        QCOMPARE(b.results(), (QStringList{"1:300:", "2:5:", "3:40:", "4:7:"}));
    }

    void reloadFindsMovedRecords_data()
    {
        // Records that moved elsewhere than down by the ones added on top are
        // found by their cells; identical records pair off in order.
        QTest::addColumn<QStringList>("now");
        QTest::addColumn<QStringList>("results");
        QTest::newRow("reversed") << QStringList{line("4", 9), line("3", 0), line("2", 0), line("1", 0)}
                                  << QStringList{"4:1:", "3:2:", "2:3:"};
        QTest::newRow("added below and above")
            << QStringList{line("8", 0), line("1", 0), line("9", 9), line("2", 0), line("3", 0), line("7", 0)}
            << QStringList{"2:1:", "4:2:", "5:3:"};
        QTest::newRow("one of two twins gone") << QStringList{line("4", 9), line("3", 0), line("1", 0)}
                                               << QStringList{"3:1:", "2:3:"};
    }

    void reloadFindsMovedRecords()
    {
        QFETCH(QStringList, now);
        QFETCH(QStringList, results);
        // "1" twice in the table for the last case: a twin of the first.
        const bool twins = QString(QTest::currentDataTag()).contains("twin");
        // With records not due after them the listed ones are few, and only
        // their rows are kept (over the old bytes) while the new table is
        // split; when they are most of it, the old table is kept whole.
        for (const bool fewListed : {false, true}) {
            QStringList before{line("1", 0), twins ? line("1", 0) : line("2", 0), line("3", 0), line("4", 9)};
            QStringList after = now;
            for (int i = 0; fewListed && i < 6; ++i) {
                before << line(QStringLiteral("p%1").arg(i), 9);
                after << line(QStringLiteral("p%1").arg(i), 9);
            }
            Book b(before);
            b.write(after);
            QVERIFY(b.book->reload().ok);
            QCOMPARE(b.results(), results);
        }
    }

    void reloadMovesHeldRecordsToTheirRecords_data()
    {
        QTest::addColumn<QString>("qq"); // of the record held (an open edit)
        QTest::addColumn<QStringList>("outside");
        QTest::addColumn<QString>("found"); // its QQ after the reload; empty when gone
        const QStringList addedOnTop{line("9", 1), line("1", 0), line("2", 3)};
        QTest::newRow("moved down") << "2" << addedOnTop << "2";
        // Also a listed due row: both follow the one record.
        QTest::newRow("listed as due too") << "1" << addedOnTop << "1";
        QTest::newRow("changed elsewhere") << "2" << QStringList{line("1", 0), line("22", 3)} << "";
        QTest::newRow("removed elsewhere") << "2" << QStringList{line("1", 0)} << "";
    }

    void reloadMovesHeldRecordsToTheirRecords()
    {
        QFETCH(QString, qq);
        QFETCH(QStringList, outside);
        QFETCH(QString, found);
        Book b({line("1", 0), line("2", 3)});
        QCOMPARE(b.results(), QStringList{"1:1:"});
        std::vector<RecordId> held{b.idOf(qq)};
        b.write(outside);
        QVERIFY(b.book->reload(&held).ok);
        const qsizetype p = b.book->table().positionOf(held.front());
        QCOMPARE(p == 0 ? QString() : b.book->table().subItem(p, RecordTable::QQ), found);
        // The listed due row still shows its record, wherever it went.
        QCOMPARE(b.results(), QStringList{QString::number(b.book->table().positionOf(b.idOf("1"))) + ":1:"});
    }

    void reloadThatCannotReadKeepsTheRows_data()
    {
        QTest::addColumn<bool>("removeFile");
        QTest::newRow("file gone") << true;
        QTest::newRow("file unreadable") << false;
    }

    void reloadThatCannotReadKeepsTheRows()
    {
        QFETCH(bool, removeFile);
        Book b({line("1", 0), line("2", 3)});
        QVERIFY(QFile::remove(b.path()));
        if (!removeFile)
            QVERIFY(QDir(b.dir.path()).mkdir(QStringLiteral("Data.txt")));
        const Outcome out = b.book->reload();
        QVERIFY(!out.ok);
        QCOMPARE(out.errors.size(), size_t(1));
        QVERIFY(reportText(out.errors.front()).contains(QStringLiteral("Data.txt")));
        QCOMPARE(b.qq(), (QStringList{"1", "2"}));
        QCOMPARE(b.results(), QStringList{"1:1:"});
    }

    void failedSavesAreReportedOncePerCause()
    {
        // A folder named Data.txt: the file can be neither read nor written.
        QTemporaryDir dir;
        ScopedClock clock(Today);
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Data.txt")));
        OrderBook book(dir.path());
        const Outcome start = book.startUp();
        QVERIFY(!start.ok);
        QCOMPARE(start.errors.size(), size_t(1)); // the load; the check's save stays quiet
        QVERIFY(book.check().errors.empty());
        // A user's change is always told.
        const Outcome add = book.addRecord({QStringLiteral("1"), QString(), 7, QString()});
        QCOMPARE(add.errors.size(), size_t(1));
        QCOMPARE(book.table().count(), qsizetype(1)); // kept in the list
    }

    void anotherProgramsVersionIsKeptBeforeASave_data()
    {
        QTest::addColumn<QString>("how"); // how the other program writes Data.txt
        QTest::newRow("rewritten in place") << QStringLiteral("cat new > Data.txt");
        QTest::newRow("replaced by a rename") << QStringLiteral("cp new tmp && mv tmp Data.txt");
        QTest::newRow("same size, in place") << QStringLiteral("cat same > Data.txt");
    }

    void anotherProgramsVersionIsKeptBeforeASave()
    {
        QFETCH(QString, how);
        Book b({line("1", 0), line("2", 3)});
        // A real second writer, in its own process, while the book is open.
        const QByteArray theirs = QStringEncoder("GB18030").encode(line("9", 1) + "\r\n" + line("8", 2));
        QByteArray sameSize;
        {
            QFile f(b.path());
            QVERIFY(f.open(QIODevice::ReadOnly));
            sameSize = f.readAll().replace("|1|", "|7|"); // another QQ, not one byte more
        }
        for (const auto &[name, bytes] : {std::pair{"new", theirs}, std::pair{"same", sameSize}}) {
            QFile f(b.dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        QProcess writer;
        writer.setWorkingDirectory(b.dir.path());
        writer.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), how});
        QVERIFY(writer.waitForFinished(10000));
        QCOMPARE(writer.exitCode(), 0);

        const Outcome out = b.book->mark({b.idOf("1")}, true, OrderBook::MarkFrom::Results);
        QVERIFY(out.ok);
        QCOMPARE(out.notices.size(), size_t(1));
        QVERIFY(reportText(out.notices.front()).contains(QStringLiteral("被其他程序改过")));
        // Their version lies whole in the backup the notice names; ours is the file.
        const QString backup = b.book->file().lastBackupPath();
        QVERIFY(reportText(out.notices.front()).contains(QDir::toNativeSeparators(backup)));
        QFile saved(backup);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), how.contains("same") ? sameSize : theirs);
        QCOMPARE(b.fileLines(), (QStringList{line("1", 0, "OK"), line("2", 3)}));
        // Once is enough: the next save finds the file as it left it.
        QVERIFY(b.book->mark({b.idOf("2")}, true, OrderBook::MarkFrom::Results).notices.empty());
    }

    void theSameBytesWrittenAgainAreNoOtherVersion_data()
    {
        QTest::addColumn<QString>("how"); // how a sync tool writes Data.txt again
        QTest::newRow("in place, a new time") << QStringLiteral("cat copy > Data.txt && touch -d @1600000000 Data.txt");
        QTest::newRow("replaced by a rename") << QStringLiteral("cp copy tmp && mv tmp Data.txt");
    }

    void theSameBytesWrittenAgainAreNoOtherVersion()
    {
        QFETCH(QString, how);
        Book b({line("1", 0), line("2", 3)});
        b.book->watchFile();
        QSignalSpy changed(b.book.get(), &OrderBook::fileChangedElsewhere);
        QVERIFY(QFile::copy(b.path(), b.dir.filePath("copy")));
        QProcess writer;
        writer.setWorkingDirectory(b.dir.path());
        writer.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), how});
        QVERIFY(writer.waitForFinished(10000));
        QCOMPARE(writer.exitCode(), 0);
        QTest::qWait(800);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!b.book->fileChangedSinceRead());

        const Outcome out = b.book->mark({b.idOf("1")}, true, OrderBook::MarkFrom::Results);
        QVERIFY(out.ok);
        QVERIFY(out.notices.empty());
        QVERIFY(QDir(b.dir.path()).entryList({"*.bak"}).isEmpty());
        QCOMPARE(b.fileLines(), (QStringList{line("1", 0, "OK"), line("2", 3)}));
    }

    void theStartUpCheckCopiesAFileItWouldWriteOtherwise()
    {
        // UTF-8 that also reads as GB18030, a close call read as GB18030:
        // the "|" after 张 falls into a two-byte code and the line is short,
        // so the check rewrites it, and a mark then lands on the remark's cell.
        const QByteArray utf8 = QStringLiteral("2026/12/10|10001|张|2099/12/31||备注").toUtf8();
        Book b({}, false);
        {
            QFile f(b.path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(utf8);
        }
        const Outcome start = b.book->startUp();
        QVERIFY(start.ok);
        QVERIFY(b.book->mark({b.book->table().idAt(1)}, true, OrderBook::MarkFrom::MainList).ok);
        // The bytes as they were lie whole in the copy the start-up named.
        const QStringList backups = QDir(b.dir.path()).entryList({"Data.txt.*.bak"});
        QCOMPARE(backups.size(), 1);
        QCOMPARE(reportTexts(start.notices).filter(backups.first()).size(), 1);
        QFile copy(b.dir.filePath(backups.first()));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), utf8);
    }

    // chmod 000 changes no record: the file is told as unreadable, never as
    // changed by another program, and the line goes when it can be read
    // again. Root reads any file, so as root the check runs in a child that
    // has become the unprivileged user "nobody".
    void aFileMadeUnreadableIsNotAChangeElsewhere()
    {
        const auto check = [] {
            Book b({line("1", 0), line("2", 3)});
            if (!b.startUp.ok)
                return 3;
            int changed = 0;
            QList<bool> unreadable;
            QObject::connect(b.book.get(), &OrderBook::fileChangedElsewhere, [&changed] { ++changed; });
            QObject::connect(b.book.get(), &OrderBook::fileUnreadableChanged,
                             [&unreadable](bool u) { unreadable << u; });
            QFile::setPermissions(b.path(), QFileDevice::Permissions());
            b.book->fileEvent();
            if (!b.book->fileUnreadable() || unreadable != QList<bool>{true} || changed != 0)
                return 4;
            QFile::setPermissions(b.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            b.book->fileEvent();
            if (b.book->fileUnreadable() || unreadable != (QList<bool>{true, false}) || changed != 0)
                return 5;
            return b.book->mark({b.idOf("1")}, true, OrderBook::MarkFrom::Results).ok ? 0 : 6;
        };
        if (::geteuid() != 0) {
            QCOMPARE(check(), 0);
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            const uid_t nobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(2);
            QTemporaryDir probe;
            ::_exit(probe.isValid() ? check() : 2);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        if (WEXITSTATUS(status) == 2)
            QSKIP("cannot become an unprivileged user with a temporary folder");
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void aWatchedFileTellsOfOtherWritersOnly()
    {
        Book b({line("1", 0), line("2", 3)});
        b.book->watchFile();
        QSignalSpy changed(b.book.get(), &OrderBook::fileChangedElsewhere);
        // Our own saves are no news.
        QVERIFY(b.book->mark({b.idOf("1")}, true, OrderBook::MarkFrom::Results).ok);
        QTest::qWait(800);
        QCOMPARE(changed.count(), 0);
        // Another process writes the file.
        QProcess writer;
        writer.setWorkingDirectory(b.dir.path());
        writer.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf x >> Data.txt")});
        QVERIFY(writer.waitForFinished(10000));
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
        // Said once, until the file is read again.
        writer.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf y >> Data.txt")});
        QVERIFY(writer.waitForFinished(10000));
        QTest::qWait(800);
        QCOMPARE(changed.count(), 1);
        QVERIFY(b.book->reload().ok);
        writer.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral("mv Data.txt x && mv x Data.txt && printf z >> Data.txt")});
        QVERIFY(writer.waitForFinished(10000));
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 5000);
    }

    void aCheckNeverWritesOverAnotherProgram()
    {
        // Emptied elsewhere, read again, then written back elsewhere: the
        // check that follows has nothing of its own to save.
        Book b({line("1", 0), line("2", 3)});
        const QStringList all = b.fileLines();
        b.write({});
        QVERIFY(b.book->reload().ok);
        QCOMPARE(b.book->table().count(), qsizetype(0));
        b.write(all);
        QVERIFY(b.book->check().ok);
        QCOMPARE(b.fileLines(), all);
    }

    void aFailedSaveIsKeptUntilASaveWorks()
    {
        Book b({line("1", 3)});
        QSignalSpy unsaved(b.book.get(), &OrderBook::unsavedChangesChanged);
        // The folder goes away under the program (a full or removed disk alike).
        const QString folder = b.dir.path();
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!b.book->addRecord({QStringLiteral("2"), QString(), 7, QString()}).ok);
        QVERIFY(b.book->hasUnsavedChanges());
        QVERIFY(!b.book->check().ok); // a check's failing save changes nothing of that
        QVERIFY(b.book->hasUnsavedChanges());
        QVERIFY(!b.book->saveNow().ok);
        QCOMPARE(unsaved.count(), 1);

        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(b.book->saveNow().ok);
        QVERIFY(!b.book->hasUnsavedChanges());
        QCOMPARE(unsaved.count(), 2);
        QCOMPARE(b.fileLines().size(), 2);
        QCOMPARE(b.fileLines().last(), line("1", 3));
    }
};

QTEST_GUILESS_MAIN(OrderBookTest)
#include "orderbook_test.moc"
