#include "core/RecordTable.h"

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
        QCOMPARE(m.columnCount(), 7);
        QCOMPARE(m.headerData(6, Qt::Horizontal).toString(), QStringLiteral("备注"));
        m.appendRow({});
        QCOMPARE(m.subItem(1, 3), QString()); // never set reads empty
        m.appendRow(rec("B"));
        m.setSubItem(1, RecordTable::QQ, u"A-qq");
        m.setSubItem(1, RecordTable::Remark, u"含|分隔符");
        QCOMPARE(m.subItem(1, RecordTable::Remark), QStringLiteral("含|分隔符"));
        QCOMPARE(m.subItem(1, RecordTable::QQ), QStringLiteral("A-qq"));
        // The row's number is the lists' to show (ShownRows, DueResults).
        QVERIFY(!m.data(m.index(1, 0)).isValid());
        QCOMPARE(m.text(2), QStringLiteral("2"));
        QCOMPARE(m.data(m.index(1, 3)).toString(), QStringLiteral("B-ww"));
        m.removeRowAt(1);
        QCOMPARE(order(m), QStringList{"1:B"}); // renumbered
        QVERIFY(!(m.flags(m.index(0, 0)) & Qt::ItemIsEditable));
    }

    void editsSurviveCompaction()
    {
        // Many edits turn most of the text pool into dead text; the rows
        // must read the same after it is compacted, also when moves and
        // deletes came in between.
        RecordTable m;
        for (int i = 1; i <= 1000; ++i)
            m.appendRow(rec(QString::number(i)));
        qint64 largest = 0;
        bool compacted = false;
        for (int round = 0; round < 80; ++round) {
            for (int i = 1; i <= m.count(); ++i)
                m.setSubItem(i, RecordTable::Status, round % 2 ? u"OK" : u"");
            if (round % 10 == 3) {
                m.insertRow(1, rec(QStringLiteral("n%1").arg(round)));
                m.removeRowAt(500);
            }
            compacted = compacted || m.poolBytes() < largest;
            largest = qMax(largest, m.poolBytes());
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

    void loadedRowsSurviveCompactionInPlace()
    {
        // Rows read from a file lie in its bytes, short lines padded and
        // copied to their end out of order; compaction moves them together
        // in place, the edited rows after them.
        QByteArray file;
        std::vector<QStringList> expected;
        for (int i = 1; i <= 400; ++i) {
            const QByteArray line = i % 5 == 0 ? QByteArray::number(i)
                                               : QByteArray::number(i) + "|q|w|d||note" + QByteArray(4000 + i % 7, 'x');
            file += line + (i < 400 ? "\r\n" : "");
            expected.push_back(QString::fromLatin1(line + (i % 5 == 0 ? "|||||" : "")).split(u'|'));
        }
        SplitRecords split = splitRecords(file);
        RecordTable m;
        m.appendParsed(std::move(file), std::move(split.records), std::move(split.longEnds));
        bool compacted = false;
        for (int round = 0; round < 12; ++round) {
            const qint64 before = m.poolBytes();
            const QString status = round % 2 ? QString() : QStringLiteral("OK");
            for (qsizetype p = 1 + round % 3; p <= m.count(); p += 3) {
                m.setSubItem(p, RecordTable::Status, status);
                expected[size_t(p - 1)][RecordTable::Status - 1] = status;
            }
            compacted = compacted || m.poolBytes() < before;
        }
        QVERIFY(compacted);
        for (qsizetype p = 1; p <= m.count(); ++p)
            QCOMPARE(m.joinedCells(p), expected[size_t(p - 1)].join(u'|'));
    }

    void rowsGrownPastTheFileBytesSurviveCompaction()
    {
        // Every record made longer: the live rows no longer fit in the
        // buffer the file was read into, and those that do not stay in the
        // edits, packed.
        QByteArray file;
        for (int i = 1; i <= 1000; ++i)
            file += QByteArray::number(i) + "|q|w|d||" + QByteArray(3000, 'n') + "\r\n";
        SplitRecords split = splitRecords(file);
        RecordTable m;
        m.appendParsed(std::move(file), std::move(split.records), std::move(split.longEnds));
        bool compacted = false;
        for (int round = 1; round <= 4; ++round) {
            const qint64 before = m.poolBytes();
            const QString status(2000 * round, QChar(u'0' + round));
            for (qsizetype p = 1; p <= m.count(); ++p)
                m.setSubItem(p, RecordTable::Status, status);
            compacted = compacted || m.poolBytes() < before;
            for (qsizetype p = 1; p <= m.count(); p += 37) {
                QCOMPARE(m.joinedCells(p), QStringLiteral("%1|q|w|d|%2|%3").arg(p).arg(status, QString(3000, u'n')));
            }
        }
        QVERIFY(compacted);
    }

    void copyingACellOfTheSameModelWhileItCompacts()
    {
        // The edit may compact the pool that holds the other cells it keeps.
        RecordTable m;
        m.appendRow(rec("A"));
        m.appendRow({"", "", "", "", "", QString(300000, u'x')});
        m.appendRow({"", "", "", "", "", QString(300000, u'z')});
        bool compacted = false;
        for (int i = 0; i < 12; ++i) {
            const qint64 before = m.poolBytes();
            m.setSubItem(1, RecordTable::Remark, m.subItem(2 + i % 2, RecordTable::Remark));
            compacted = compacted || m.poolBytes() < before;
            QCOMPARE(m.subItem(1, RecordTable::Remark), QString(300000, i % 2 ? u'z' : u'x'));
        }
        QVERIFY(compacted);
        QCOMPARE(m.subItem(1, RecordTable::QQ), QStringLiteral("A-qq"));
    }

    void bulkChangeSendsOneSignal()
    {
        RecordTable m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int i = 1; i <= 500; ++i)
            m.appendRow(rec(QString::number(i)));
        QSignalSpy spy(&m, &QAbstractItemModel::dataChanged);
        m.beginBulkChange();
        for (int i = 10; i <= 400; ++i)
            m.setSubItem(i, RecordTable::Status, u"OK");
        m.endBulkChange();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toModelIndex().row(), 9);
        QCOMPARE(spy.at(0).at(1).toModelIndex().row(), 399);
    }

    void hugeCellsAreShownCut()
    {
        RecordTable m;
        const QString huge =
            QString(RecordTable::ShownCellChars - 1, u'x') + QStringLiteral("😀") + QString(100000, u'y');
        m.appendRow({"2026/12/1", huge, "w", "2026/12/8", "", "short"});
        const QString shown = m.data(m.index(0, RecordTable::QQ)).toString();
        // Cut before the emoji, never between its two halves, and said to be cut.
        QCOMPARE(shown, QString(RecordTable::ShownCellChars - 1, u'x') + QChar(0x2026));
        QCOMPARE(m.data(m.index(0, RecordTable::QQ), Qt::ToolTipRole).toString(), shown);
        QCOMPARE(m.data(m.index(0, RecordTable::QQ), RecordTable::FullTextRole).toString(), huge);
        QCOMPARE(m.data(m.index(0, RecordTable::Remark)).toString(), QStringLiteral("short"));
        QCOMPARE(m.subItem(1, RecordTable::QQ), huge);
    }

    void insertAndRemoveAreRealRows()
    {
        // Qt's selection and persistent indexes follow a record only when an
        // insert or a remove is announced as one. No other row's data changes:
        // the numbers that move are the lists'.
        RecordTable m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        for (const char *r : {"A", "B", "C"})
            m.appendRow(rec(r));
        const QPersistentModelIndex b(m.index(1, 2));
        QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        const RecordId d = m.insertRow(1, rec("D"));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(order(m), (QStringList{"1:D", "2:A", "3:B", "4:C"}));
        QCOMPARE(b.row(), 2);
        QCOMPARE(b.data().toString(), QStringLiteral("B-qq"));

        m.removeRowAt(2);
        QCOMPARE(order(m), (QStringList{"1:D", "2:B", "3:C"}));
        QCOMPARE(b.row(), 1);
        QCOMPARE(m.positionOf(d), qsizetype(1));
        QCOMPARE(m.cells(m.positionOf(m.idAt(3))), rec("C"));
        QCOMPARE(changed.count(), 0);
    }

    void passesTheModelTesterThroughEveryChange()
    {
        // Fatal: the tester stops the test at the first thing it finds.
        RecordTable m;
        RecordTable other;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QAbstractItemModelTester otherTester(&other, QAbstractItemModelTester::FailureReportingMode::Fatal);

        // A load, then a second one appended.
        for (const QByteArray &file : {QByteArray("a|1|w|d||\r\nb|2|w|d||"), QByteArray("c|3|w|d|OK|")}) {
            QByteArray bytes = file;
            SplitRecords split = splitRecords(bytes);
            m.appendParsed(std::move(bytes), std::move(split.records), std::move(split.longEnds));
        }
        QCOMPARE(m.count(), qsizetype(3));
        // Inserts on top, in the middle and at the end; many at once.
        m.insertRow(1, rec("top"));
        m.insertRow(3, rec("mid"));
        m.appendRow(rec("end"));
        m.insertRowsAt(2, {rec("i1"), rec("i2"), rec("i3")});
        // Removes on top, in the middle, at the end; many at once.
        m.removeRowAt(1);
        m.removeRowAt(4);
        m.removeRowAt(m.count());
        m.removeRowsAt(1, 4);
        QCOMPARE(m.count(), qsizetype(2));
        // Edits, alone and in a bulk change.
        m.setSubItem(1, RecordTable::Remark, u"note");
        m.beginBulkChange();
        for (qsizetype p = 1; p <= m.count(); ++p)
            m.setSubItem(p, RecordTable::Status, u"OK");
        m.endBulkChange();
        // A reload: the rows wanted are kept aside over the same bytes, the
        // table emptied and filled from another one.
        other.shareRows(m, {2, 1});
        RecordTable empty;
        m.takeRowsFrom(empty);
        QCOMPARE(m.count(), qsizetype(0));
        m.takeRowsFrom(other);
        QCOMPARE(other.count(), qsizetype(0));
        QCOMPARE(order(m), (QStringList{"1:3", "2:2"}));
        QCOMPARE(m.subItem(2, RecordTable::Status), QStringLiteral("OK"));
    }

    void idsFindTheirRecordsUntilTheyAreGone()
    {
        RecordTable m;
        std::vector<RecordId> ids;
        for (int i = 0; i < 6; ++i)
            ids.push_back(m.appendRow(rec(QString::number(i))));
        const RecordId top = m.insertRow(1, rec("top"));
        m.removeRowAt(m.positionOf(ids[2]));
        QCOMPARE(m.positionOf(ids[2]), qsizetype(0));
        QCOMPARE(m.positionOf(top), qsizetype(1));
        QCOMPARE(m.positionOf(ids[0]), qsizetype(2));
        QCOMPARE(m.positionOf(ids[5]), qsizetype(6));
        QCOMPARE(m.positionOf(0), qsizetype(0));

        // A reload takes over another table's rows: the old ids are gone,
        // and the new ones are never any old one.
        RecordTable fresh;
        const RecordId again = fresh.appendRow(rec("0"));
        m.takeRowsFrom(fresh);
        QCOMPARE(m.positionOf(ids[0]), qsizetype(0));
        QCOMPARE(m.positionOf(top), qsizetype(0));
        QCOMPARE(m.positionOf(again), qsizetype(1));
        QVERIFY(std::find(ids.begin(), ids.end(), again) == ids.end());
    }
};

QTEST_GUILESS_MAIN(ModelTest)
#include "model_test.moc"
