// The failures team.fault_test found, each played out step by step: agents
// through a TcpProxy, a person in psql, the server stopped and started.

#include "team/FaultWorld.h"

#include <QProcess>
#include <QSignalSpy>

using namespace pellaro;
using namespace pellaro::testing;

namespace {

Cells seedRecord(const QString &qq)
{
    const QDate day = QDate::currentDate().addDays(3);
    return {QStringLiteral("2026/12/1"), qq, QStringLiteral("w") + qq,
            QStringLiteral("%1/%2/%3").arg(day.year()).arg(day.month()).arg(day.day()), QString(),
            QStringLiteral("s") + qq};
}

} // namespace

class FaultScenariosTest : public QObject
{
    Q_OBJECT

    FaultServer m_server;
    std::unique_ptr<TcpProxy> m_proxy;
    int m_databases = 0;

    TeamAddress viaProxy() const
    {
        TeamAddress a = m_server.address;
        a.host = QStringLiteral("127.0.0.1");
        a.port = m_proxy->port();
        return a;
    }
    bool pgctl(const QStringList &args) { return QProcess::execute(m_server.pgctl, args) == 0; }

    // The records of the test's database, each as "qq:wangwang:status:remark", top down.
    QStringList stored()
    {
        QStringList out;
        if (const auto rows = m_server.stored()) {
            for (const Cells &c : *rows)
                out << c[1] + u':' + c[2] + u':' + c[4] + u':' + c[5];
        }
        return out;
    }
    static QStringList shown(const FaultAgent &a)
    {
        QStringList out;
        for (const Cells &c : a.rows())
            out << c[1] + u':' + c[2] + u':' + c[4] + u':' + c[5];
        return out;
    }

private slots:
    void init()
    {
        QVERIFY(TeamDatabase::driverAvailable());
        QString why;
        QVERIFY2(m_server.init(QStringLiteral("s%1").arg(++m_databases), &why), qPrintable(why));
        QVERIFY2(!m_server.pgctl.isEmpty(), "PELLARO_TEST_PGCTL is not set");
        m_proxy = std::make_unique<TcpProxy>(m_server.server.host, quint16(m_server.server.port));
        QVERIFY2(m_proxy->start(), qPrintable(m_proxy->errorString()));
        FaultAgent seeder(m_server.address, QStringLiteral("fault-seed"));
        QTRY_VERIFY_WITH_TIMEOUT(seeder.settled(), 20000);
        QVERIFY(seeder->addRecords({seedRecord(QStringLiteral("1000")), seedRecord(QStringLiteral("1001"))}).ok);
        QTRY_VERIFY_WITH_TIMEOUT(seeder.settled(), 10000);
    }
    void cleanup()
    {
        m_proxy.reset();
    }

    // A person's UPDATE in psql (no version touched) lands while an agent's
    // link stalls; the agent then changes only the WangWang of that record.
    // The person's remark stands: taken into the agent's change, or the
    // agent is asked first. Never the agent's stale remark over it.
    void personsUpdateIsNotOverwritten()
    {
        FaultAgent a(viaProxy(), QStringLiteral("fault-a"));
        QTRY_VERIFY_WITH_TIMEOUT(a.settled(), 20000);
        QSignalSpy conflicts(a.book.get(), &OrderBook::conflictFound);
        m_proxy->stall();
        QVERIFY(m_server.personUpdates(QStringLiteral("1000"), QStringLiteral("remark"), QStringLiteral("psql的备注")));
        const EditBasis shownInDialog{a.byQq().at(QStringLiteral("1000")), false};
        QVERIFY(a->editRecord(a.idOf(QStringLiteral("1000")),
                              {QStringLiteral("1000"), QStringLiteral("wa"),
                               a.cell(QStringLiteral("1000"), RecordTable::Remark), 0},
                              &shownInDialog)
                    .ok);
        m_proxy->heal();
        QTRY_VERIFY_WITH_TIMEOUT(a.settled(), 20000);
        if (conflicts.isEmpty())
            QCOMPARE(stored().first(), QStringLiteral("1000:wa::psql的备注"));
        else
            QCOMPARE(stored().first(), QStringLiteral("1000:w1000::psql的备注"));
        QTRY_COMPARE_WITH_TIMEOUT(shown(a), stored(), 5000);
    }

    // A's COMMIT goes through but its answer is lost and the link refuses
    // A for a while; meanwhile B changes the remark of the record A added.
    // Once A is back, its mark of that record must not set B's remark back.
    void lostCommitAnswerLeavesNoStaleRecord()
    {
        FaultAgent a(viaProxy(), QStringLiteral("fault-a"));
        FaultAgent b(m_server.address, QStringLiteral("fault-b"));
        QTRY_VERIFY_WITH_TIMEOUT(a.settled() && b.settled(), 20000);
        QSignalSpy conflicts(a.book.get(), &OrderBook::conflictFound);
        m_proxy->dropNextAnswerAfter();
        QVERIFY(a->addRecord({QStringLiteral("2000"), QStringLiteral("w2000"), 3, QStringLiteral("A的备注")}).ok);
        QTRY_COMPARE_WITH_TIMEOUT(m_proxy->answersDropped(), 1, 10000);
        m_proxy->refuse();
        QTRY_VERIFY_WITH_TIMEOUT(b.idOf(QStringLiteral("2000")) != 0, 10000);
        QVERIFY(b->editRecord(b.idOf(QStringLiteral("2000")),
                              {QStringLiteral("2000"), QStringLiteral("w2000"), QStringLiteral("B的备注"), 0})
                    .ok);
        QTRY_VERIFY_WITH_TIMEOUT(b.settled(), 10000);
        m_proxy->heal();
        QTRY_VERIFY_WITH_TIMEOUT(a.settled(), 40000);
        QTRY_COMPARE_WITH_TIMEOUT(a.cell(QStringLiteral("2000"), RecordTable::Remark), QStringLiteral("B的备注"), 5000);
        QVERIFY(a->mark({a.idOf(QStringLiteral("2000"))}, true, OrderBook::MarkFrom::MainList).ok);
        QTRY_VERIFY_WITH_TIMEOUT(a.settled(), 10000);
        QCOMPARE(stored().first(), QStringLiteral("2000:w2000:OK:B的备注"));
        QCOMPARE(conflicts.count(), 0);
    }

    // B adds a record; A reads which records changed, then loses the
    // connection before their rows come. Back, A must read them again.
    void catchUpCutBeforeItsRowsMissesNothing()
    {
        FaultAgent a(viaProxy(), QStringLiteral("fault-a"));
        FaultAgent b(m_server.address, QStringLiteral("fault-b"));
        QTRY_VERIFY_WITH_TIMEOUT(a.settled() && b.settled(), 20000);
        m_proxy->dropNextAnswerAfter(QByteArrayLiteral("FROM pellaro.records WHERE key = ANY"));
        QVERIFY(b->addRecord({QStringLiteral("3000"), QStringLiteral("w3000"), 3, QStringLiteral("B的记录")}).ok);
        QTRY_COMPARE_WITH_TIMEOUT(m_proxy->answersDropped(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(a.idOf(QStringLiteral("3000")) != 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(shown(a), stored(), 5000);
    }

    // A deletes a record and undoes it before the delete's answer is back
    // (the link stalls); then B edits that record. A's list holds it once,
    // with B's change, and A's next delete of it reaches the database.
    void deleteUndoneBeforeItsAnswerStaysOneRecord()
    {
        FaultAgent a(viaProxy(), QStringLiteral("fault-a"));
        FaultAgent b(m_server.address, QStringLiteral("fault-b"));
        QTRY_VERIFY_WITH_TIMEOUT(a.settled() && b.settled(), 20000);
        m_proxy->stall();
        QVERIFY(a->remove(a.idOf(QStringLiteral("1000"))).ok);
        QVERIFY(a->undo().ok);
        m_proxy->heal();
        QTRY_VERIFY_WITH_TIMEOUT(a.settled(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(shown(b), stored(), 5000);
        QVERIFY(b->editRecord(b.idOf(QStringLiteral("1000")),
                              {QStringLiteral("1000"), QStringLiteral("w1000"), QStringLiteral("B的备注"), 0})
                    .ok);
        QTRY_VERIFY_WITH_TIMEOUT(b.settled(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(a.cell(QStringLiteral("1000"), RecordTable::Remark), QStringLiteral("B的备注"), 5000);
        QCOMPARE(shown(a), stored());
        QVERIFY(a->remove(a.idOf(QStringLiteral("1000"))).ok);
        QTRY_VERIFY_WITH_TIMEOUT(a.settled(), 10000);
        QCOMPARE(stored(), QStringList{QStringLiteral("1001:w1001::s1001")});
        QCOMPARE(shown(a), stored());
    }

    // While A's link stalls, B postpones a record and A marks it, then
    // edits its remark or undoes the mark: two writes of A on their way, the
    // second over the version A counted on from the first. A's mark meets
    // B's version; A's second write must not then land over B's postpone as
    // if B's version were its own.
    void secondQueuedWriteDoesNotPassAfterAConflict_data()
    {
        QTest::addColumn<bool>("undo");
        QTest::newRow("edit after the mark") << false;
        QTest::newRow("undo of the mark") << true;
    }
    void secondQueuedWriteDoesNotPassAfterAConflict()
    {
        QFETCH(bool, undo);
        FaultAgent a(viaProxy(), QStringLiteral("fault-a"));
        FaultAgent b(m_server.address, QStringLiteral("fault-b"));
        QTRY_VERIFY_WITH_TIMEOUT(a.settled() && b.settled(), 20000);
        QSignalSpy conflicts(a.book.get(), &OrderBook::conflictFound);
        m_proxy->stall();
        QVERIFY(b->postpone({b.idOf(QStringLiteral("1000"))}, 9).ok);
        QTRY_VERIFY_WITH_TIMEOUT(b.settled(), 10000);
        const QString postponed = b.cell(QStringLiteral("1000"), RecordTable::RemindDate);
        QVERIFY(a->mark({a.idOf(QStringLiteral("1000"))}, true, OrderBook::MarkFrom::MainList).ok);
        if (undo) {
            QVERIFY(a->undo().ok);
        } else {
            const EditBasis shownInDialog{a.byQq().at(QStringLiteral("1000")), false};
            QVERIFY(a->editRecord(a.idOf(QStringLiteral("1000")),
                                  {QStringLiteral("1000"), QStringLiteral("w1000"), QStringLiteral("A的备注"), 0},
                                  &shownInDialog)
                        .ok);
        }
        m_proxy->heal();
        QTRY_VERIFY_WITH_TIMEOUT(a.settled(), 20000);
        QVERIFY(!conflicts.isEmpty());
        const auto rows = m_server.stored();
        QVERIFY(rows && rows->size() == 2);
        QCOMPARE(rows->front()[RecordTable::RemindDate - 1], postponed);
        QTRY_COMPARE_WITH_TIMEOUT(shown(a), stored(), 5000);
    }

    // While A cannot reach the server, A adds a record and deletes it
    // again. Once A is back, the record is in neither A's list nor the
    // database.
    void recordAddedAndDeletedOfflineStaysGone()
    {
        FaultAgent a(viaProxy(), QStringLiteral("fault-a"));
        QTRY_VERIFY_WITH_TIMEOUT(a.settled(), 20000);
        m_proxy->refuse();
        m_proxy->cutAfter(0);
        QTRY_VERIFY_WITH_TIMEOUT(!a->team()->isConnected(), 10000);
        QVERIFY(a->addRecord({QStringLiteral("3000"), QStringLiteral("w3000"), 3, QStringLiteral("离线")}).ok);
        QVERIFY(a->remove(a.idOf(QStringLiteral("3000"))).ok);
        QCOMPARE(a.idOf(QStringLiteral("3000")), RecordId(0));
        m_proxy->heal();
        QTRY_VERIFY_WITH_TIMEOUT(a.settled(), 40000);
        QCOMPARE(stored(), (QStringList{QStringLiteral("1000:w1000::s1000"), QStringLiteral("1001:w1001::s1001")}));
        QTRY_COMPARE_WITH_TIMEOUT(shown(a), stored(), 5000);
    }

    // The server stops long enough for the agent to give up several times,
    // then starts again: the agent's list is the database's within 5 s.
    void backWithinFiveSecondsOfTheServer()
    {
        FaultAgent a(viaProxy(), QStringLiteral("fault-a"));
        QTRY_VERIFY_WITH_TIMEOUT(a.settled(), 20000);
        QVERIFY(pgctl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("fast")}));
        // Several tries in vain: the agent's wait between them has grown.
        auto tries = [this] { return int(m_proxy->events().filter(QStringLiteral("unreachable")).size()); };
        QTRY_VERIFY_WITH_TIMEOUT(tries() >= 4, 60000);
        QVERIFY(pgctl({QStringLiteral("start")}));
        QVERIFY(m_server.personUpdates(QStringLiteral("1001"), QStringLiteral("remark"), QStringLiteral("重启后")));
        QTRY_COMPARE_WITH_TIMEOUT(a.cell(QStringLiteral("1001"), RecordTable::Remark), QStringLiteral("重启后"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(a->canChange(), 5000);
    }
};

QTEST_GUILESS_MAIN(FaultScenariosTest)
#include "fault_scenarios_test.moc"
