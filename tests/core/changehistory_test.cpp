// The history of changes on its own: which step undo and redo take next and
// what it says of itself for the menus, what a new change drops, the caps, and how a record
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

// A step that marks record `id` handled, described as `action` on `records`
// records (the tests tell steps apart by their counts), naming the record
// of QQ `qq` when one is given.
ChangeStep step(qsizetype records, ChangeStep::Action action = ChangeStep::Action::MarkHandled,
                const QString &qq = QString(), RecordId id = 1)
{
    ChangeStep s;
    s.action = action;
    s.records = records;
    if (!qq.isEmpty())
        s.named = RecordTable::Cells{"2026/12/1", qq, "w", "2026/12/8", "", ""};
    s.cells.push_back({id, RecordTable::Status, QString(), QStringLiteral("OK")});
    return s;
}

// What a step says of itself, "delete 1 QQ 2", or "none" for no step.
QString described(const ChangeStep *s)
{
    if (!s)
        return QStringLiteral("none");
    static const char *const actions[] = {"add",    "import", "mark handled", "mark not handled",
                                          "delete", "edit",   "postpone"};
    QString out = QStringLiteral("%1 %2").arg(QLatin1String(actions[int(s->action)])).arg(s->records);
    if (s->named)
        out += QStringLiteral(" QQ ") + (*s->named)[RecordTable::QQ - 1];
    return out;
}

// What undo and then redo would take next.
QStringList menus(const ChangeHistory &h)
{
    return {described(h.nextUndo()), described(h.nextRedo())};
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
        QCOMPARE(menus(h), (QStringList{"none", "none"}));
        h.push(step(1, ChangeStep::Action::Add, QStringLiteral("1")));
        const quint64 added = h.nextUndo()->serial;
        h.push(step(1, ChangeStep::Action::Delete, QStringLiteral("2")));
        QCOMPARE(menus(h), (QStringList{"delete 1 QQ 2", "none"}));
        // Each step kept is a step of its own, and stays it on either list.
        const quint64 deleted = h.nextUndo()->serial;
        QVERIFY(added != 0 && deleted != 0 && added != deleted);

        h.undone();
        QCOMPARE(menus(h), (QStringList{"add 1 QQ 1", "delete 1 QQ 2"}));
        QCOMPARE(h.nextRedo()->serial, deleted);
        QCOMPARE(h.nextUndo()->serial, added);
        h.undone();
        QVERIFY(!h.canUndo() && h.canRedo());
        h.undone(); // nothing left: no change
        QCOMPARE(menus(h), (QStringList{"none", "add 1 QQ 1"}));

        h.redone();
        QCOMPARE(menus(h), (QStringList{"add 1 QQ 1", "delete 1 QQ 2"}));
        h.redone();
        h.redone(); // nothing left: no change
        QCOMPARE(menus(h), (QStringList{"delete 1 QQ 2", "none"}));
        QCOMPARE(h.nextUndo()->serial, deleted);

        // Read afresh, the history starts over, but a step kept then is
        // never taken for one held from before.
        h.clear();
        h.push(step(1, ChangeStep::Action::Delete, QStringLiteral("2")));
        QVERIFY(h.nextUndo()->serial != deleted && h.nextUndo()->serial != added);
    }

    void aNewChangeDropsWhatWasUndone()
    {
        ChangeHistory h;
        h.push(step(1));
        h.push(step(2));
        h.undone();
        // A step that changed nothing is no change: the redo stays.
        ChangeStep empty;
        empty.records = 9;
        h.push(empty);
        QCOMPARE(menus(h), (QStringList{"mark handled 1", "mark handled 2"}));
        h.push(step(3));
        QCOMPARE(menus(h), (QStringList{"mark handled 3", "none"}));
        h.undone();
        h.undone();
        QVERIFY(!h.canUndo());
        QCOMPARE(described(h.nextRedo()), QStringLiteral("mark handled 1"));

        h.clear();
        QVERIFY(!h.canUndo() && !h.canRedo());
    }

    void theLastHundredChangesAreKept()
    {
        ChangeHistory h;
        for (int i = 1; i <= 101; ++i)
            h.push(step(i));
        int undone = 0;
        qsizetype oldest = 0;
        while (h.canUndo()) {
            oldest = h.nextUndo()->records;
            h.undone();
            ++undone;
        }
        QCOMPARE(undone, 100);
        QCOMPARE(oldest, 2); // the first change went
        while (h.canRedo())
            h.redone();
        QCOMPARE(described(h.nextUndo()), QStringLiteral("mark handled 101"));
    }

    void theOldestChangesGoPastTheByteBudget()
    {
        // Steps of 24 MB each (one shared text, so the test needs no such
        // memory): two fit in the budget, a third pushes the oldest out.
        const QString big(12 << 20, u'x');
        auto bigStep = [&](qsizetype records) {
            ChangeStep s = step(records);
            s.cells.front().after = big;
            return s;
        };
        const qint64 one = ChangeHistory::bytesOf(bigStep(1));
        QVERIFY(one > 24 << 20 && 2 * one < ChangeHistory::MaxBytes && 3 * one > ChangeHistory::MaxBytes);
        // The record a step names counts too: a remark may be long.
        ChangeStep named = step(1, ChangeStep::Action::Edit, QStringLiteral("1"));
        (*named.named)[RecordTable::Remark - 1] = big;
        QVERIFY(ChangeHistory::bytesOf(named) >= ChangeHistory::bytesOf(step(1)) + big.size() * 2);

        ChangeHistory h;
        h.push(step(10));
        h.push(bigStep(1));
        h.push(bigStep(2));
        QVERIFY(h.bytes() <= ChangeHistory::MaxBytes);
        h.push(bigStep(3));
        QVERIFY(h.bytes() <= ChangeHistory::MaxBytes);
        QList<qsizetype> kept;
        while (h.canUndo()) {
            kept << h.nextUndo()->records;
            h.undone();
        }
        QCOMPARE(kept, (QList<qsizetype>{3, 2}));

        // Undone steps count too, until a new change drops them.
        QCOMPARE(h.bytes(), 2 * one);
        h.push(step(20));
        QCOMPARE(h.bytes(), ChangeHistory::bytesOf(step(20)));

        // One step larger than the budget alone is still kept: the last
        // change can always be undone.
        const QString huge(33 << 20, u'y');
        ChangeStep s = step(30);
        s.cells.front().before = huge;
        h.push(std::move(s));
        QCOMPARE(described(h.nextUndo()), QStringLiteral("mark handled 30"));
        h.undone();
        QVERIFY(!h.canUndo());
        QCOMPARE(described(h.nextRedo()), QStringLiteral("mark handled 30"));

        // Room made before a large step is built: undone steps go first,
        // then the oldest, and only as many as needed.
        ChangeHistory r;
        r.push(bigStep(1));
        r.push(bigStep(2));
        r.undone();
        r.makeRoom(one);
        QVERIFY(!r.canRedo());
        QCOMPARE(described(r.nextUndo()), QStringLiteral("mark handled 1"));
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
        // Named as it was when it went: after the edit.
        QCOMPARE(described(book.nextRedo()), QStringLiteral("delete 1 QQ 220"));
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
        QCOMPARE(described(book.nextUndo()), QStringLiteral("mark handled 5")); // by count, no record named
        QVERIFY(book.undo().ok);
        QCOMPARE(statusColumn(), statuses);
        QVERIFY(book.redo().ok);
        QCOMPARE(statusColumn(), QStringList(statuses.size(), QStringLiteral("OK")));
    }
};

QTEST_GUILESS_MAIN(ChangeHistoryTest)
#include "changehistory_test.moc"
