// The history of changes on its own: which step undo and redo take next and
// how the menus name it, what a new change drops, the caps, and how a record
// put back by an undo is found again by older steps; then the same through
// the order book, which applies the steps to the records.

#include "core/ChangeHistory.h"
#include "core/OrderBook.h"
#include "core/TextDecoding.h"
#include "support/FixedClock.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace pellaro;
using namespace pellaro::testing;

namespace {

// One cell of every record, top to bottom.
QStringList column(const RecordTable &table, int subItem)
{
    QStringList out;
    for (qsizetype r = 1; r <= table.count(); ++r)
        out << table.subItem(r, subItem);
    return out;
}

ChangeStep step(const QString &what, RecordId id = 1)
{
    ChangeStep s;
    s.what = what;
    s.cells.push_back({id, RecordTable::Status, QString(), QStringLiteral("OK")});
    return s;
}

// What undo and then redo would take next, as the menus name them.
QStringList menus(const ChangeHistory &h)
{
    return {h.undoText(), h.redoText()};
}

} // namespace

class ChangeHistoryTest : public QObject
{
    Q_OBJECT

private slots:
    void undoAndRedoTakeTheNewestStepFirst()
    {
        ChangeHistory h;
        QVERIFY(!h.canUndo() && !h.canRedo());
        QCOMPARE(h.nextUndo(), nullptr);
        QCOMPARE(menus(h), (QStringList{"撤销", "重做"}));
        h.push(step(QStringLiteral("添加记录（QQ 1）")));
        const quint64 added = h.nextUndo()->serial;
        h.push(step(QStringLiteral("删除记录（QQ 2）")));
        QCOMPARE(menus(h), (QStringList{"撤销 删除记录（QQ 2）", "重做"}));
        QCOMPARE(h.nextUndo()->what, QStringLiteral("删除记录（QQ 2）"));
        // Each step kept is a step of its own, and stays it on either list.
        const quint64 deleted = h.nextUndo()->serial;
        QVERIFY(added != 0 && deleted != 0 && added != deleted);

        h.undone();
        QCOMPARE(menus(h), (QStringList{"撤销 添加记录（QQ 1）", "重做 删除记录（QQ 2）"}));
        QCOMPARE(h.nextRedo()->what, QStringLiteral("删除记录（QQ 2）"));
        QCOMPARE(h.nextRedo()->serial, deleted);
        QCOMPARE(h.nextUndo()->serial, added);
        h.undone();
        QVERIFY(!h.canUndo() && h.canRedo());
        h.undone(); // nothing left: no change
        QCOMPARE(menus(h), (QStringList{"撤销", "重做 添加记录（QQ 1）"}));

        h.redone();
        QCOMPARE(menus(h), (QStringList{"撤销 添加记录（QQ 1）", "重做 删除记录（QQ 2）"}));
        h.redone();
        h.redone(); // nothing left: no change
        QCOMPARE(menus(h), (QStringList{"撤销 删除记录（QQ 2）", "重做"}));
        QCOMPARE(h.nextUndo()->serial, deleted);

        // Read afresh, the history starts over, but a step kept then is
        // never taken for one held from before.
        h.clear();
        h.push(step(QStringLiteral("删除记录（QQ 2）")));
        QVERIFY(h.nextUndo()->serial != deleted && h.nextUndo()->serial != added);
    }

    void aNewChangeDropsWhatWasUndone()
    {
        ChangeHistory h;
        h.push(step(QStringLiteral("a")));
        h.push(step(QStringLiteral("b")));
        h.undone();
        // A step that changed nothing is no change: the redo stays.
        h.push(ChangeStep{QStringLiteral("空"), 0, {}, {}, std::nullopt});
        QCOMPARE(menus(h), (QStringList{"撤销 a", "重做 b"}));
        h.push(step(QStringLiteral("c")));
        QCOMPARE(menus(h), (QStringList{"撤销 c", "重做"}));
        h.undone();
        h.undone();
        QVERIFY(!h.canUndo());
        QCOMPARE(h.redoText(), QStringLiteral("重做 a"));

        h.clear();
        QVERIFY(!h.canUndo() && !h.canRedo());
    }

    void theLastHundredChangesAreKept()
    {
        ChangeHistory h;
        for (int i = 1; i <= 101; ++i)
            h.push(step(QString::number(i)));
        int undone = 0;
        QString oldest;
        while (h.canUndo()) {
            oldest = h.nextUndo()->what;
            h.undone();
            ++undone;
        }
        QCOMPARE(undone, 100);
        QCOMPARE(oldest, QStringLiteral("2")); // the first change went
        while (h.canRedo())
            h.redone();
        QCOMPARE(h.undoText(), QStringLiteral("撤销 101"));
    }

    void theOldestChangesGoPastTheByteBudget()
    {
        // Steps of 24 MB each (one shared text, so the test needs no such
        // memory): two fit in the budget, a third pushes the oldest out.
        const QString big(12 << 20, u'x');
        auto bigStep = [&](const QString &what) {
            ChangeStep s = step(what);
            s.cells.front().after = big;
            return s;
        };
        const qint64 one = ChangeHistory::bytesOf(bigStep(QStringLiteral("a")));
        QVERIFY(one > 24 << 20 && 2 * one < ChangeHistory::MaxBytes && 3 * one > ChangeHistory::MaxBytes);

        ChangeHistory h;
        h.push(step(QStringLiteral("small")));
        h.push(bigStep(QStringLiteral("a")));
        h.push(bigStep(QStringLiteral("b")));
        QVERIFY(h.bytes() <= ChangeHistory::MaxBytes);
        h.push(bigStep(QStringLiteral("c")));
        QVERIFY(h.bytes() <= ChangeHistory::MaxBytes);
        QStringList kept;
        while (h.canUndo()) {
            kept << h.nextUndo()->what;
            h.undone();
        }
        QCOMPARE(kept, (QStringList{"c", "b"}));

        // Undone steps count too, until a new change drops them.
        QCOMPARE(h.bytes(), 2 * one);
        h.push(step(QStringLiteral("new")));
        QCOMPARE(h.bytes(), ChangeHistory::bytesOf(step(QStringLiteral("new"))));

        // One step larger than the budget alone is still kept: the last
        // change can always be undone.
        const QString huge(33 << 20, u'y');
        ChangeStep s = step(QStringLiteral("huge"));
        s.cells.front().before = huge;
        h.push(std::move(s));
        QCOMPARE(h.undoText(), QStringLiteral("撤销 huge"));
        h.undone();
        QVERIFY(!h.canUndo());
        QCOMPARE(h.redoText(), QStringLiteral("重做 huge"));

        // Room made before a large step is built: undone steps go first,
        // then the oldest, and only as many as needed.
        ChangeHistory r;
        r.push(bigStep(QStringLiteral("a")));
        r.push(bigStep(QStringLiteral("b")));
        r.undone();
        r.makeRoom(one);
        QVERIFY(!r.canRedo());
        QCOMPARE(r.undoText(), QStringLiteral("撤销 a"));
        r.makeRoom(ChangeHistory::MaxBytes);
        QVERIFY(!r.canUndo());
        QCOMPARE(r.bytes(), 0);
    }

    void cellsOfLikeNeighboursShareARun()
    {
        // A postponement sets two cells a record: both runs grow side by
        // side. A gap in the ids or another text starts a run of its own.
        ChangeStep s;
        const QString ok = QStringLiteral("OK");
        for (RecordId id = 10; id <= 12; ++id) {
            s.addCell(id, RecordTable::RemindDate, QStringLiteral("2026/12/1"), QStringLiteral("2026/12/20"));
            s.addCell(id, RecordTable::Status, ok, QString());
        }
        s.addCell(14, RecordTable::Status, ok, QString());
        s.addCell(15, RecordTable::Status, QStringLiteral("ok"), QString());
        s.addCell(16, RecordTable::Status, ok, QString());
        QCOMPARE(s.runs.size(), size_t(5));
        QCOMPARE(s.texts.size(), size_t(5)); // each text once
        QStringList seen;
        s.forEachCell([&](RecordId id, int subItem, const QString &before, const QString &after) {
            seen << QStringLiteral("%1/%2 %3>%4").arg(id).arg(subItem).arg(before, after);
        });
        QCOMPARE(seen,
                 (QStringList{"10/4 2026/12/1>2026/12/20", "11/4 2026/12/1>2026/12/20", "12/4 2026/12/1>2026/12/20",
                              "10/5 OK>", "11/5 OK>", "12/5 OK>", "14/5 OK>", "15/5 ok>", "16/5 OK>"}));
        QVERIFY(!s.isEmpty());
    }

    void aRecordPutBackIsFoundUnderEveryIdItHad()
    {
        ChangeHistory h;
        QCOMPARE(h.resolve(5), RecordId(5)); // never removed: its own id
        h.cameBack(5, 9);
        QCOMPARE(h.resolve(5), RecordId(9));
        // Removed and put back again, once known by its second id and once
        // by its first (a step older than both).
        h.cameBack(9, 12);
        QCOMPARE(h.resolve(5), RecordId(12));
        QCOMPARE(h.resolve(9), RecordId(12));
        h.cameBack(5, 15);
        for (const RecordId known : {5, 9, 12, 15})
            QCOMPARE(h.resolve(known), RecordId(15));
        QCOMPARE(h.resolve(7), RecordId(7));
        // Read afresh, the records have new ids and the old ones mean nothing.
        h.clear();
        QCOMPARE(h.resolve(5), RecordId(5));
    }

    void aRecordIsNamedByItsQQElseItsWangWang_data()
    {
        QTest::addColumn<QString>("qq");
        QTest::addColumn<QString>("wangWang");
        QTest::addColumn<QString>("name");
        QTest::newRow("QQ") << " 12345 "
                            << "旺旺"
                            << "QQ 12345";
        QTest::newRow("no QQ") << "  "
                               << " 买家 "
                               << "旺旺 买家";
        QTest::newRow("long") << QString(30, u'9') << ""
                              << "QQ " + QString(24, u'9') + "…";
        QTest::newRow("24 whole") << QString(24, u'9') << ""
                                  << "QQ " + QString(24, u'9');
    }

    void aRecordIsNamedByItsQQElseItsWangWang()
    {
        QFETCH(QString, qq);
        QFETCH(QString, wangWang);
        QFETCH(QString, name);
        QCOMPARE(ChangeHistory::recordName({"2026/12/1", qq, wangWang, "2026/12/8", "", ""}), name);
    }

    // The steps applied by the order book: a record deleted and put back gets
    // a new id, and the older edit of it is still undone and redone on it.
    void anOlderStepFindsARecordAnUndoPutBack()
    {
        QTemporaryDir dir;
        const QDate today(2026, 12, 16);
        ScopedClock clock(today);
        {
            QFile f(dir.filePath(QStringLiteral("Data.txt")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("2026/12/1|11|a|2026/12/20||\r\n2026/12/1|22|b|2026/12/20||\r\n2026/12/1|33|c|2026/12/20||");
        }
        OrderBook book(dir.path());
        QVERIFY(book.startUp().ok);
        const RecordTable &table = book.table();
        auto qqColumn = [&table] { return column(table, RecordTable::QQ); };
        const RecordId id = table.idAt(2);
        QVERIFY(book.editRecord(id, {QStringLiteral("220"), QStringLiteral("b"), QString(), 0}).ok);
        QVERIFY(book.remove(id).ok);
        QCOMPARE(qqColumn(), (QStringList{"11", "33"}));

        QVERIFY(book.undo().ok); // the delete: back in its row, under a new id
        QCOMPARE(qqColumn(), (QStringList{"11", "220", "33"}));
        QVERIFY(table.idAt(2) != id);
        QVERIFY(book.undo().ok); // the edit, on the record as it is now
        QCOMPARE(qqColumn(), (QStringList{"11", "22", "33"}));
        QVERIFY(book.redo().ok);
        QVERIFY(book.redo().ok);
        QCOMPARE(qqColumn(), (QStringList{"11", "33"}));
        QVERIFY(book.undo().ok);
        QCOMPARE(qqColumn(), (QStringList{"11", "220", "33"}));
        QCOMPARE(book.redoText(), QStringLiteral("重做 删除记录（QQ 220）"));
    }

    // A mark over records whose statuses differ (one already handled, one
    // with a text of its own): undo gives each its own text back.
    void undoGivesEachCellOfAMarkItsOwnText()
    {
        QTemporaryDir dir;
        ScopedClock clock(QDate(2026, 12, 16));
        const QStringList statuses{"", "OK", "", "已发", "", ""};
        {
            QFile f(dir.filePath(QStringLiteral("Data.txt")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QStringList lines;
            for (int i = 0; i < statuses.size(); ++i)
                lines << QStringLiteral("2026/12/1|%1|w|2026/12/20|%2|").arg(i + 1).arg(statuses[i]);
            QByteArray bytes;
            QVERIFY(encodeGb18030(lines.join(QStringLiteral("\r\n")), bytes));
            f.write(bytes);
        }
        OrderBook book(dir.path());
        QVERIFY(book.startUp().ok);
        const RecordTable &table = book.table();
        auto statusColumn = [&table] { return column(table, RecordTable::Status); };
        std::vector<RecordId> all;
        for (qsizetype r = 1; r <= table.count(); ++r)
            all.push_back(table.idAt(r));
        QVERIFY(book.mark(all, true, OrderBook::MarkFrom::MainList).ok);
        QCOMPARE(statusColumn(), QStringList(statuses.size(), QStringLiteral("OK")));
        QCOMPARE(book.undoText(), QStringLiteral("撤销 标记为已操作（5 条记录）"));
        QVERIFY(book.undo().ok);
        QCOMPARE(statusColumn(), statuses);
        QVERIFY(book.redo().ok);
        QCOMPARE(statusColumn(), QStringList(statuses.size(), QStringLiteral("OK")));
    }
};

QTEST_GUILESS_MAIN(ChangeHistoryTest)
#include "changehistory_test.moc"
