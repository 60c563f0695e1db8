#include "core/RecordTable.h"
#include "core/RowOrder.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace pellaro;

namespace {

RecordTable::Cells rec(const QString &name)
{
    return {name + "-date", name + "-qq", name + "-ww", name + "-due", "", name + "-note"};
}

QStringList order(const RecordTable &m)
{
    QStringList out;
    for (qsizetype r = 1; r <= m.count(); ++r)
        out << m.text(r) + u':' + m.subItem(r, RecordTable::QQ).section(u'-', 0, 0);
    return out;
}

} // namespace

class ModelTest : public QObject
{
    Q_OBJECT

private slots:
    void listOperations()
    {
        RecordTable m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(m.columnCount(), 7);
        QCOMPARE(m.headerData(6, Qt::Horizontal).toString(), QStringLiteral("备注"));
        QCOMPARE(m.appendRow(1), qsizetype(1));
        QCOMPARE(m.subItem(1, 3), QString()); // never set reads empty
        m.appendRow(2, rec("B"));
        m.setSubItem(1, RecordTable::QQ, u"A-qq");
        m.setSubItem(1, RecordTable::Remark, u"含|分隔符");
        QCOMPARE(m.subItem(1, RecordTable::Remark), QStringLiteral("含|分隔符"));
        QCOMPARE(m.subItem(1, RecordTable::QQ), QStringLiteral("A-qq"));
        QCOMPARE(m.data(m.index(1, 0)).toString(), QStringLiteral("2"));
        QCOMPARE(m.data(m.index(1, 3)).toString(), QStringLiteral("B-ww"));
        m.removeRowAt(1);
        QCOMPARE(order(m), QStringList{"2:B"});
        m.removeAll();
        QCOMPARE(m.count(), 0);
        QVERIFY(!(m.flags(m.index(0, 0)) & Qt::ItemIsEditable));
    }

    void editsSurviveCompaction()
    {
        // Many edits turn most of the text pool into dead text; the rows
        // must read the same after it is compacted, also when moves and
        // deletes came in between.
        RecordTable m;
        for (int i = 1; i <= 1000; ++i)
            m.appendRow(i, rec(QString::number(i)));
        qint64 largest = 0;
        bool compacted = false;
        for (int round = 0; round < 80; ++round) {
            for (int i = 1; i <= m.count(); ++i)
                m.setSubItem(i, RecordTable::Status, round % 2 ? u"OK" : u"");
            if (round % 10 == 3) {
                m.appendRow(m.count() + 1, rec(QStringLiteral("n%1").arg(round)));
                MoveLastToTop(m);
                m.removeRowAt(500);
                PaiXu(m);
            }
            compacted = compacted || m.poolChars() < largest;
            largest = qMax(largest, m.poolChars());
        }
        QVERIFY(compacted);
        QCOMPARE(m.count(), qsizetype(1000));
        QStringList qq;
        for (qsizetype r = 1; r <= m.count(); ++r) {
            const RecordTable::Cells c = m.cells(r);
            const QString name = c[1].section(u'-', 0, 0);
            QCOMPARE(c, (RecordTable::Cells{name + "-date", name + "-qq", name + "-ww", name + "-due", "OK",
                                                name + "-note"}));
            qq << name;
        }
        // The newest added record is on top; no record appears twice.
        QCOMPARE(qq.first(), QStringLiteral("n73"));
        QCOMPARE(qq.removeDuplicates(), qsizetype(0));
    }

    void copyingACellOfTheSameModelWhileItCompacts()
    {
        // The text handed in lies in the pool that the edit may compact away.
        RecordTable m;
        m.appendRow(1, rec("A"));
        m.appendRow(2, {"", "", "", "", "", QString(300000, u'x')});
        m.appendRow(3, {"", "", "", "", "", QString(300000, u'z')});
        bool compacted = false;
        for (int i = 0; i < 12; ++i) {
            const qint64 before = m.poolChars();
            m.setSubItem(1, RecordTable::Remark, m.subItemView(2 + i % 2, RecordTable::Remark));
            compacted = compacted || m.poolChars() < before;
            QCOMPARE(m.subItem(1, RecordTable::Remark), QString(300000, i % 2 ? u'z' : u'x'));
        }
        QVERIFY(compacted);
        QCOMPARE(m.subItem(1, RecordTable::QQ), QStringLiteral("A-qq"));
    }

    void bulkChangeSendsOneSignal()
    {
        RecordTable m;
        for (int i = 1; i <= 500; ++i)
            m.appendRow(i, rec(QString::number(i)));
        QSignalSpy spy(&m, &QAbstractItemModel::dataChanged);
        m.beginBulkChange();
        for (int i = 10; i <= 400; ++i)
            m.setSubItem(i, RecordTable::Status, u"OK");
        m.endBulkChange();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toModelIndex().row(), 9);
        QCOMPARE(spy.at(0).at(1).toModelIndex().row(), 399);
        spy.clear();
        MoveLastToTop(m);
        QCOMPARE(spy.count(), 1);
        spy.clear();
        PaiXu(m);
        QCOMPARE(spy.count(), 0); // numbers already right: nothing changed
    }

    void moveLastToTop_data()
    {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << QStringList{} << QStringList{};
        QTest::newRow("one row") << QStringList{"A"} << QStringList{"1:A"};
        QTest::newRow("two rows swap") << QStringList{"A", "B"} << QStringList{"1:B", "2:A"};
        QTest::newRow("new D on top") << QStringList{"A", "B", "C", "D"} << QStringList{"1:D", "2:A", "3:B", "4:C"};
    }

    void moveLastToTop()
    {
        QFETCH(QStringList, records);
        QFETCH(QStringList, expected);
        RecordTable m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const QString &r : records)
            m.appendRow(m.count() + 1, rec(r));
        MoveLastToTop(m);
        QCOMPARE(order(m), expected);
        // Whole records move, every cell with them.
        if (!records.isEmpty())
            QCOMPARE(m.cells(1), rec(records.last()));
    }

    void moveThenEditKeepsOtherRows()
    {
        // After a move two rows briefly share nothing; an edit of one must
        // not show up in another.
        RecordTable m;
        for (const char *r : {"A", "B", "C"})
            m.appendRow(m.count() + 1, rec(r));
        MoveLastToTop(m);
        m.setSubItem(1, RecordTable::Status, u"OK");
        QCOMPARE(m.subItem(1, RecordTable::Status), QStringLiteral("OK"));
        QCOMPARE(m.subItem(2, RecordTable::Status), QString());
        QCOMPARE(m.subItem(3, RecordTable::Status), QString());
    }

    void paiXuAfterDeletes()
    {
        RecordTable m;
        for (const char *r : {"A", "B", "C", "D", "E"})
            m.appendRow(m.count() + 1, rec(r));
        m.removeRowAt(4);
        m.removeRowAt(2);
        QCOMPARE(order(m), (QStringList{"1:A", "3:C", "5:E"}));
        PaiXu(m);
        QCOMPARE(order(m), (QStringList{"1:A", "2:C", "3:E"}));
        RecordTable empty;
        PaiXu(empty);
        QCOMPARE(empty.count(), 0);
    }

    void copyFromAnotherModel()
    {
        RecordTable main, results;
        main.appendRow(1, rec("A"));
        main.appendRow(2, rec("B"));
        results.appendCopies(main, {2});
        QCOMPARE(results.text(1), QStringLiteral("2"));
        QCOMPARE(results.cells(1), rec("B"));
        results.appendCopies(main, {1, 2});
        QCOMPARE(results.count(), qsizetype(3));
        QCOMPARE(results.text(2), QStringLiteral("1"));
        QCOMPARE(results.cells(2), rec("A"));
        QCOMPARE(results.cells(3), rec("B"));
        main.setSubItem(2, RecordTable::QQ, u"changed");
        QCOMPARE(results.subItem(1, RecordTable::QQ), QStringLiteral("B-qq")); // a copy
        QCOMPARE(results.subItem(3, RecordTable::QQ), QStringLiteral("B-qq"));
    }
};

QTEST_GUILESS_MAIN(ModelTest)
#include "model_test.moc"
