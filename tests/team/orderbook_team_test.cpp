// The order book in team mode against a real PostgreSQL server
// (tests/team/with_postgres.sh starts one): two order books are two agents'
// programs on one list; a TeamDatabase of the test's own is a third agent
// whose changes land exactly between two of theirs.

#include "core/DateText.h"
#include "core/OrderBook.h"
#include "core/RecordFile.h"
#include "support/FixedClock.h"
#include "support/HeldLink.h"
#include "support/ReportText.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace pellaro;
using namespace pellaro::testing;

namespace {

const QDate Today(2026, 12, 16);
using Cells = RecordTable::Cells;

Cells record(const QString &qq, int dueIn, const QString &status = QString())
{
    return {QStringLiteral("2026/12/1"), qq, QStringLiteral("旺") + qq, dateToText(Today.addDays(dueIn)), status,
            QString()};
}

// An agent's program: an order book on the team's database, with a folder
// of its own for its settings.
struct Agent
{
    QTemporaryDir dir;
    std::unique_ptr<OrderBook> book;

    Agent(const TeamAddress &address, const QString &name)
    {
        book = std::make_unique<OrderBook>(dir.path());
        book->useTeam(new TeamLink(address, name));
        book->startUp();
    }
    OrderBook &operator*() { return *book; }
    OrderBook *operator->() { return book.get(); }

    // The list's QQ numbers, top down.
    QStringList qqs() const
    {
        QStringList out;
        for (qsizetype p = 1; p <= book->table().count(); ++p)
            out << book->table().subItem(p, RecordTable::QQ);
        return out;
    }
    qsizetype find(const QString &qq) const { return qqs().indexOf(qq) + 1; }
    RecordId idOf(const QString &qq) const
    {
        const qsizetype p = find(qq);
        return p ? book->table().idAt(p) : 0;
    }
    QString cell(const QString &qq, int subItem) const
    {
        const qsizetype p = find(qq);
        return p ? book->table().subItem(p, subItem) : QStringLiteral("<gone>");
    }
    // The records are here, the server is, and nothing waits to be saved.
    bool settled() const
    {
        return book->canChange() && book->team()->isConnected() && book->team()->pendingCommits() == 0
               && !book->hasUnsavedChanges();
    }
};

} // namespace

class OrderBookTeamTest : public QObject
{
    Q_OBJECT

    TeamAddress m_server;
    TeamAddress m_address;
    int m_databases = 0;
    std::unique_ptr<ScopedClock> m_clock;

    QSqlDatabase admin()
    {
        const QString name = QStringLiteral("admin");
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name)
                                                       : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(m_server.host);
        db.setPort(m_server.port);
        db.setUserName(m_server.user);
        db.setDatabaseName(m_server.database);
        if (!db.isOpen())
            db.open();
        return db;
    }

    // The third agent, working straight on the database.
    std::unique_ptr<TeamDatabase> third()
    {
        auto db = std::make_unique<TeamDatabase>(QStringLiteral("王五@柜台"));
        Report error;
        TeamAddress asWangWu = m_address;
        asWangWu.user = QStringLiteral("王五"); // the database names who changed a record by its role
        if (!db->open(asWangWu, &error))
            qWarning() << "open:" << reportText(error);
        return db;
    }

    // The third agent's version of a record, and a change to it.
    TeamRow rowOf(TeamDatabase &db, const QString &qq)
    {
        TeamSnapshot all;
        Report error;
        db.fetchAll(all, &error);
        RecordTable table;
        SplitRecords split = splitRecords(all.bytes, false);
        table.appendParsed(std::move(all.bytes), std::move(split.records), std::move(split.longEnds));
        for (qsizetype p = 1; p <= table.count(); ++p) {
            if (table.subItem(p, RecordTable::QQ) == qq)
                return TeamRow{all.keys[size_t(p - 1)], table.cells(p), QString(), QDateTime()};
        }
        return {};
    }
    static TeamWrite writeOver(const TeamRow &row, TeamWrite::Kind kind)
    {
        TeamWrite w;
        w.kind = kind;
        w.key = row.key.key;
        w.baseVersion = row.key.version;
        w.cells = row.cells;
        return w;
    }
    void thirdChanges(const QString &qq, int subItem, const QString &text)
    {
        auto db = third();
        TeamWrite w = writeOver(rowOf(*db, qq), TeamWrite::Kind::Update);
        w.cells[size_t(subItem - 1)] = text;
        QCOMPARE(int(db->commit({w}).status), int(TeamCommit::Status::Committed));
    }
    bool thirdDeletes(const QString &qq)
    {
        auto db = third();
        return db->commit({writeOver(rowOf(*db, qq), TeamWrite::Kind::Remove)}).status == TeamCommit::Status::Committed;
    }
    // b marks 300, a third agent then changes its status: b's undo of the
    // mark would set back their change, so it is held (one conflict).
    void holdUndoOfMark(Agent &b, QSignalSpy &conflicts)
    {
        QVERIFY(b->mark({b.idOf("300")}, true, OrderBook::MarkFrom::MainList).ok);
        QTRY_VERIFY(b.settled());
        thirdChanges(QStringLiteral("300"), RecordTable::Status, QStringLiteral("已联系"));
        QTRY_COMPARE_WITH_TIMEOUT(b.cell("300", RecordTable::Status), QStringLiteral("已联系"), 2000);
        QVERIFY(b->undo().ok);
        QCOMPARE(conflicts.count(), 1);
    }
    // Every record as the database holds it now, top down: QQ and status.
    QStringList stored()
    {
        auto db = third();
        TeamSnapshot all;
        Report error;
        db->fetchAll(all, &error);
        RecordTable table;
        SplitRecords split = splitRecords(all.bytes, false);
        table.appendParsed(std::move(all.bytes), std::move(split.records), std::move(split.longEnds));
        QStringList out;
        for (qsizetype p = 1; p <= table.count(); ++p)
            out << table.subItem(p, RecordTable::QQ) + u':' + table.subItem(p, RecordTable::Status) + u':'
                       + table.subItem(p, RecordTable::Remark);
        return out;
    }
    QStringList shownAsStored(Agent &a)
    {
        QStringList out;
        for (qsizetype p = 1; p <= a->table().count(); ++p)
            out << a->table().subItem(p, RecordTable::QQ) + u':' + a->table().subItem(p, RecordTable::Status) + u':'
                       + a->table().subItem(p, RecordTable::Remark);
        return out;
    }

    void seed(const std::vector<Cells> &records)
    {
        // Through an agent of its own, as a first import would.
        Agent seeder(m_address, QStringLiteral("seed"));
        QTRY_VERIFY_WITH_TIMEOUT(seeder.settled(), 10000);
        std::vector<Cells> copy = records;
        QVERIFY(seeder->addRecords(std::move(copy)).ok);
        QTRY_VERIFY_WITH_TIMEOUT(seeder.settled(), 10000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(TeamDatabase::driverAvailable());
        Report error;
        const auto server = TeamAddress::parse(qEnvironmentVariable("PELLARO_TEST_DATABASE"), &error);
        QVERIFY2(server, qPrintable("run under tests/team/with_postgres.sh: " + reportText(error)));
        m_server = *server;
        QVERIFY2(admin().isOpen(), qPrintable(admin().lastError().text()));
        QSqlQuery role(admin());
        QVERIFY2(role.exec(QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '王五') THEN"
                                          " CREATE ROLE \"王五\" LOGIN SUPERUSER; END IF; END $$")),
                 qPrintable(role.lastError().text()));
        m_clock = std::make_unique<ScopedClock>(Today);
    }

    void init()
    {
        m_address = m_server;
        m_address.database = QStringLiteral("b%1").arg(++m_databases);
        admin().close(); // the server may have been stopped and started since
        QSqlQuery q(admin());
        QVERIFY2(q.exec(QStringLiteral("CREATE DATABASE %1").arg(m_address.database)),
                 qPrintable(q.lastError().text()));
    }

    // The list arrives in the background, newest first, and the start's
    // check lists what is due.
    void startLoadsAndChecks()
    {
        seed({record(QStringLiteral("300"), 0), record(QStringLiteral("200"), 5),
              record(QStringLiteral("100"), -2)});
        Agent a(m_address, QStringLiteral("张三@一号机"));
        QSignalSpy checked(a.book.get(), &OrderBook::checked);
        QVERIFY(!a->canChange()); // nothing to change before the records are there
        QTRY_VERIFY_WITH_TIMEOUT(a.settled(), 10000);
        QCOMPARE(a.qqs(), (QStringList{"300", "200", "100"}));
        QTRY_COMPARE(checked.count(), 1);
        QCOMPARE(checked.first().at(1).toBool(), true);
        QCOMPARE(a->dueCount(), 2);
        QCOMPARE(a->overdueCount(), 1);
    }

    // Every command of one agent reaches the database and, within a
    // second, the other agent's list and count.
    void commandsReachTheOtherAgent()
    {
        seed({record(QStringLiteral("300"), 0), record(QStringLiteral("200"), 5),
              record(QStringLiteral("100"), -2)});
        Agent a(m_address, QStringLiteral("张三@一号机"));
        Agent b(m_address, QStringLiteral("李四@二号机"));
        QTRY_VERIFY_WITH_TIMEOUT(a.settled() && b.settled(), 10000);

        struct Step
        {
            const char *name;
            std::function<void()> run;
        };
        const std::vector<Step> steps{
            {"mark", [&] { QVERIFY(a->mark({a.idOf("300")}, true, OrderBook::MarkFrom::MainList).ok); }},
            {"add",
             [&] {
                 QVERIFY(a->addRecord({QStringLiteral("400"), QStringLiteral("新买家"), 3, "备"}).ok);
             }},
            {"edit",
             [&] {
                 QVERIFY(a->editRecord(a.idOf("200"), {"200", "旺200", "改过", 0}).ok);
             }},
            {"postpone", [&] { QVERIFY(a->postpone({a.idOf("100")}, 2).ok); }},
            {"delete two",
             [&] {
                 QVERIFY(a->remove({a.idOf("200"), a.idOf("400")}).ok);
             }},
            {"undo the delete", [&] { QVERIFY(a->undo().ok); }},
            {"undo the postpone", [&] { QVERIFY(a->undo().ok); }},
            {"redo the postpone", [&] { QVERIFY(a->redo().ok); }},
            {"import",
             [&] {
                 QVERIFY(a->addRecords({record("501", 0), record("502", 1)}).ok);
             }},
            {"undo the import", [&] { QVERIFY(a->undo().ok); }},
        };
        // With the reminder dates: a postpone and its undo change nothing else.
        const auto listed = [&](Agent &agent) {
            QStringList out = shownAsStored(agent);
            for (qsizetype p = 1; p <= agent->table().count(); ++p)
                out[p - 1] += u':' + agent->table().subItem(p, RecordTable::RemindDate);
            return out;
        };
        for (const Step &step : steps) {
            step.run();
            QTRY_VERIFY_WITH_TIMEOUT(a.settled(), 5000);
            QCOMPARE(stored(), shownAsStored(a));
            // Live, within a second of the commit.
            QTRY_VERIFY2_WITH_TIMEOUT(listed(b) == listed(a),
                                      qPrintable(QStringLiteral("%1: %2 / %3")
                                                     .arg(QLatin1String(step.name), listed(b).join(u' '),
                                                          listed(a).join(u' '))),
                                      1000);
            QCOMPARE(b->dueCount(), a->dueCount());
        }
        QCOMPARE(a.qqs(), (QStringList{"400", "300", "200", "100"}));
        QCOMPARE(a.cell("100", RecordTable::RemindDate), dateToText(Today.addDays(2)));
    }

    // Both edit one record: the later is told, the earlier's text stands
    // and nothing is written over it until the user says so.
    void conflictKeepsTheirsUntilAsked()
    {
        seed({record(QStringLiteral("300"), 0)});
        Agent b(m_address, QStringLiteral("李四@二号机"));
        QTRY_VERIFY_WITH_TIMEOUT(b.settled(), 10000);
        QSignalSpy conflicts(b.book.get(), &OrderBook::conflictFound);

        // The third agent's change lands before b's, which b has not seen yet.
        thirdChanges(QStringLiteral("300"), RecordTable::Remark, QStringLiteral("王五的备注"));
        QVERIFY(b->editRecord(b.idOf("300"), {"300", "旺300", "李四的备注", 0}).ok);
        QTRY_COMPARE_WITH_TIMEOUT(conflicts.count(), 1, 5000);
        const QString text = reportText(conflicts.first().at(1).value<Report>());
        QVERIFY2(text.contains(QStringLiteral("王五")) && text.contains(QStringLiteral("300")), qPrintable(text));
        QTRY_VERIFY(b.settled());
        QCOMPARE(b.cell("300", RecordTable::Remark), QStringLiteral("王五的备注"));
        QCOMPARE(stored(), QStringList{"300::王五的备注"});

        // 仍用我的: over the version now seen, so it goes in.
        QVERIFY(b->applyMineAgain(conflicts.first().at(0).toULongLong()).ok);
        QTRY_VERIFY(b.settled());
        QCOMPARE(stored(), QStringList{"300::李四的备注"});
        QCOMPARE(b.cell("300", RecordTable::Remark), QStringLiteral("李四的备注"));
    }

    // Undo and delete follow the same rule: over a change made since, they ask.
    void undoAndDeleteAskFirst_data()
    {
        QTest::addColumn<bool>("undo");
        QTest::newRow("undo of an edit") << true;
        QTest::newRow("delete of an edited record") << false;
    }
    void undoAndDeleteAskFirst()
    {
        QFETCH(bool, undo);
        seed({record(QStringLiteral("300"), 0), record(QStringLiteral("200"), 0)});
        Agent b(m_address, QStringLiteral("李四@二号机"));
        QTRY_VERIFY_WITH_TIMEOUT(b.settled(), 10000);
        QSignalSpy conflicts(b.book.get(), &OrderBook::conflictFound);
        if (undo) {
            QVERIFY(b->mark({b.idOf("300")}, true, OrderBook::MarkFrom::MainList).ok);
            QTRY_VERIFY(b.settled());
        }
        thirdChanges(QStringLiteral("300"), RecordTable::Remark, QStringLiteral("王五的备注"));
        QVERIFY(undo ? b->undo().ok : b->remove(b.idOf("300")).ok);
        QTRY_COMPARE_WITH_TIMEOUT(conflicts.count(), 1, 5000);
        QTRY_VERIFY(b.settled());
        // Theirs stands, here and in the database, in its place.
        const QStringList expected{undo ? "300:OK:王五的备注" : "300::王五的备注", "200::"};
        QCOMPARE(stored(), expected);
        QCOMPARE(shownAsStored(b), expected);
        QVERIFY(b->applyMineAgain(conflicts.first().at(0).toULongLong()).ok);
        QTRY_VERIFY(b.settled());
        QCOMPARE(stored(), undo ? QStringList({"300::王五的备注", "200::"}) : QStringList{"200::"});
    }

    // An undo that would set back a cell another agent changed since,
    // as this program has seen, waits for the user's word.
    void undoOverSeenChangeWaits()
    {
        seed({record(QStringLiteral("300"), 0)});
        Agent b(m_address, QStringLiteral("李四@二号机"));
        QTRY_VERIFY_WITH_TIMEOUT(b.settled(), 10000);
        QSignalSpy conflicts(b.book.get(), &OrderBook::conflictFound);
        holdUndoOfMark(b, conflicts);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(reportText(conflicts.first().at(1).value<Report>()).contains(QStringLiteral("撤销")));
        QCOMPARE(b.cell("300", RecordTable::Status), QStringLiteral("已联系")); // nothing set back yet
        QVERIFY(b->canUndo());
        QVERIFY(b->applyMineAgain(conflicts.first().at(0).toULongLong()).ok);
        QTRY_VERIFY(b.settled());
        QCOMPARE(b.cell("300", RecordTable::Status), QString());
        QCOMPARE(stored(), QStringList{"300::"});
        QVERIFY(!b->canUndo());
    }

    // 仍用我的 on a held undo goes only while that very step is next: a later
    // change that reads the same in the menu is not it.
    void aHeldUndoGoesOnlyWhileItsStepIsNext()
    {
        seed({record(QStringLiteral("300"), 0)});
        Agent b(m_address, QStringLiteral("李四@二号机"));
        QTRY_VERIFY_WITH_TIMEOUT(b.settled(), 10000);
        QSignalSpy conflicts(b.book.get(), &OrderBook::conflictFound);
        QSignalSpy settledConflicts(b.book.get(), &OrderBook::conflictSettled);
        holdUndoOfMark(b, conflicts);
        if (QTest::currentTestFailed())
            return;

        // Unmarked and marked again: a new step of the same record and
        // command. The held undo is settled (its line goes) and does nothing.
        QVERIFY(b->mark({b.idOf("300")}, false, OrderBook::MarkFrom::MainList).ok);
        QVERIFY(b->mark({b.idOf("300")}, true, OrderBook::MarkFrom::MainList).ok);
        QTRY_VERIFY(b.settled());
        const quint64 held = conflicts.first().at(0).toULongLong();
        QCOMPARE(settledConflicts.count(), 1);
        QCOMPARE(settledConflicts.first().at(0).toULongLong(), held);
        const Outcome out = b->applyMineAgain(held);
        QVERIFY(out.errors.empty() && out.notices.empty());
        QTRY_VERIFY(b.settled());
        QCOMPARE(b.cell("300", RecordTable::Status), QStringLiteral("OK"));
        QCOMPARE(stored(), QStringList{"300:OK:"});
    }

    // The server stops: a change is kept, shown as unsaved, and told; once
    // the server is back the agent reconnects by itself, sends it over the
    // versions it knew, and catches up with what others did meanwhile.
    void serverAwayKeepsChangesThenSendsThem()
    {
        seed({record(QStringLiteral("300"), 0), record(QStringLiteral("200"), 0)});
        Agent b(m_address, QStringLiteral("李四@二号机"));
        QTRY_VERIFY_WITH_TIMEOUT(b.settled(), 10000);
        QSignalSpy connection(b.book.get(), &OrderBook::connectionChanged);
        QSignalSpy reported(b.book.get(), &OrderBook::reported);
        const QString pgctl = qEnvironmentVariable("PELLARO_TEST_PGCTL");
        QVERIFY(!pgctl.isEmpty());
        QCOMPARE(QProcess::execute(pgctl, {QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("fast")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!b->team()->isConnected(), 10000);
        QVERIFY(!connection.isEmpty());
        QCOMPARE(connection.last().at(0).toBool(), false);
        QVERIFY(reportText(connection.last().at(1).value<Report>()).contains(QStringLiteral("无法连接")));
        QVERIFY(b->canChange());
        const Outcome kept = b->mark({b.idOf("300")}, true, OrderBook::MarkFrom::MainList);
        QVERIFY2(kept.ok, qPrintable(reportTexts(kept.errors).join(u' ')));
        QCOMPARE(b.cell("300", RecordTable::Status), QStringLiteral("OK"));
        QVERIFY(b->hasUnsavedChanges());
        QTRY_VERIFY(!reported.isEmpty());
        QVERIFY(reportTexts(reported.last().at(0).value<Outcome>().notices)
                    .join(u' ')
                    .contains(QStringLiteral("连接恢复后会自动保存")));

        QCOMPARE(QProcess::execute(pgctl, {QStringLiteral("start")}), 0);
        // A change made while b was away reaches it after the reconnect.
        thirdChanges(QStringLiteral("200"), RecordTable::Remark, QStringLiteral("王五看过"));
        QTRY_VERIFY_WITH_TIMEOUT(b.settled(), 40000);
        QTRY_COMPARE_WITH_TIMEOUT(b.cell("200", RecordTable::Remark), QStringLiteral("王五看过"), 5000);
        QCOMPARE(stored(), (QStringList{"300:OK:", "200::王五看过"}));
        QCOMPARE(shownAsStored(b), stored());
    }

    // What another agent changed while ours was kept makes a conflict when
    // ours goes, never an overwrite.
    void keptChangeMeetsTheirsAsConflict()
    {
        seed({record(QStringLiteral("300"), 0)});
        Agent b(m_address, QStringLiteral("李四@二号机"));
        QTRY_VERIFY_WITH_TIMEOUT(b.settled(), 10000);
        QSignalSpy conflicts(b.book.get(), &OrderBook::conflictFound);
        const QString pgctl = qEnvironmentVariable("PELLARO_TEST_PGCTL");
        QCOMPARE(QProcess::execute(pgctl, {QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("fast")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!b->team()->isConnected(), 10000);
        QVERIFY(b->editRecord(b.idOf("300"), {QStringLiteral("300"), QStringLiteral("旺300"), QStringLiteral("我的"), 0})
                    .ok);
        QCOMPARE(QProcess::execute(pgctl, {QStringLiteral("start")}), 0);
        thirdChanges(QStringLiteral("300"), RecordTable::Remark, QStringLiteral("他的"));
        QTRY_COMPARE_WITH_TIMEOUT(conflicts.count(), 1, 40000);
        QCOMPARE(stored(), QStringList{"300::他的"});
        QTRY_COMPARE_WITH_TIMEOUT(b.cell("300", RecordTable::Remark), QStringLiteral("他的"), 5000);
        QVERIFY(b->applyMineAgain(conflicts.first().at(0).toULongLong()).ok);
        QTRY_VERIFY(b.settled());
        QCOMPARE(stored(), QStringList{"300::我的"});
    }

    // A delete that met another agent's change brings their version back;
    // undoing the delete then must not list the record twice.
    void undoneDeleteAfterConflictListsOnce()
    {
        seed({record(QStringLiteral("300"), 0)});
        Agent b(m_address, QStringLiteral("李四@二号机"));
        QTRY_VERIFY_WITH_TIMEOUT(b.settled(), 10000);
        QSignalSpy conflicts(b.book.get(), &OrderBook::conflictFound);
        {
            HeldLink held(b->team()); // b has not seen the other change yet
            thirdChanges(QStringLiteral("300"), RecordTable::Remark, QStringLiteral("王五的备注"));
            QTRY_VERIFY_WITH_TIMEOUT(held.dropped() > 0, 5000);
        }
        QVERIFY(b->remove(b.idOf("300")).ok);
        QTRY_COMPARE_WITH_TIMEOUT(conflicts.count(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(b.qqs(), QStringList{"300"}, 5000);
        const Outcome undone = b->undo();
        QVERIFY2(undone.ok, qPrintable(reportTexts(undone.errors).join(u' ')));
        QVERIFY(reportTexts(undone.notices).join(u' ').contains(QStringLiteral("不会再添加一次")));
        QCOMPARE(b.qqs(), QStringList{"300"});
        QTRY_VERIFY(b.settled());
        QCOMPARE(stored(), QStringList{"300::王五的备注"});
    }

    // A record put back by an undo and deleted again before the server
    // answered the undo: the answer, which still holds the record, must not
    // bring it back into the list while the delete waits to go.
    void deleteAfterUnansweredUndoStaysDeleted()
    {
        seed({record(QStringLiteral("300"), 0), record(QStringLiteral("301"), 0)});
        Agent b(m_address, QStringLiteral("李四@二号机"));
        QTRY_VERIFY_WITH_TIMEOUT(b.settled(), 10000);
        QVERIFY(b->remove(b.idOf("300")).ok);
        QTRY_VERIFY(b.settled());
        QVERIFY(b->undo().ok);
        QVERIFY(b->remove(b.idOf("300")).ok);
        QTRY_VERIFY_WITH_TIMEOUT(b.settled(), 5000);
        QCOMPARE(stored(), QStringList{"301::"});
        QCOMPARE(b.qqs(), QStringList{"301"});
        // Nor does a later look at the server's list.
        b->reload();
        QTRY_VERIFY(b.settled());
        QCOMPARE(b.qqs(), QStringList{"301"});
    }

    // An import leaves out records deleted lately: those deleted before the
    // program started, by another agent while it runs, and by its own user.
    void deletedRecordsAreKnownToAnImport()
    {
        seed({record(QStringLiteral("300"), 0), record(QStringLiteral("301"), 0), record(QStringLiteral("302"), 0),
              record(QStringLiteral("303"), 0)});
        const auto cellsOf = [this](const QString &qq) { return rowOf(*third(), qq).cells; };
        const RecordTable::Cells before = cellsOf(QStringLiteral("300")), byOther = cellsOf(QStringLiteral("301")),
                                 byMe = cellsOf(QStringLiteral("302")), kept = cellsOf(QStringLiteral("303"));
        QVERIFY(thirdDeletes(QStringLiteral("300")));
        Agent b(m_address, QStringLiteral("李四@二号机"));
        QTRY_VERIFY_WITH_TIMEOUT(b.settled() && b->removedRecordTest(), 10000);
        QVERIFY(thirdDeletes(QStringLiteral("301")));
        QTRY_COMPARE_WITH_TIMEOUT(b.find(QStringLiteral("301")), 0, 5000);
        QVERIFY(b->remove(b.idOf("302")).ok);
        QTRY_VERIFY(b.settled());
        const auto removed = b->removedRecordTest();
        QVERIFY(removed(before));
        QVERIFY(removed(byOther));
        QVERIFY(removed(byMe));
        QVERIFY(!removed(kept));
        // By value, as an import compares: a QQ that lost its leading zero, a date written otherwise.
        RecordTable::Cells respelled = byMe;
        respelled[RecordTable::RecordDate - 1].replace(u'/', u'-');
        QVERIFY(removed(respelled));
    }

    // The edit dialog's save writes only what the user changed: another
    // agent's change to another field stays; the same field is asked about.
    void editWritesOnlyWhatTheUserChanged()
    {
        seed({record(QStringLiteral("300"), 0)});
        Agent a(m_address, QStringLiteral("张三@一号机"));
        QTRY_VERIFY_WITH_TIMEOUT(a.settled(), 10000);
        const EditBasis opened{a->table().cells(a.find("300")), false};

        thirdChanges(QStringLiteral("300"), RecordTable::Remark, QStringLiteral("王五的备注"));
        QTRY_COMPARE_WITH_TIMEOUT(a.cell("300", RecordTable::Remark), QStringLiteral("王五的备注"), 5000);
        // Only 旺旺 changed in the dialog, which still shows the old remark.
        const Outcome saved =
            a->editRecord(a.idOf("300"), {QStringLiteral("300"), QStringLiteral("新旺旺"), QString(), 0}, &opened);
        QVERIFY2(saved.ok, qPrintable(reportTexts(saved.errors).join(u' ')));
        QTRY_VERIFY(a.settled());
        auto db = third();
        TeamRow now = rowOf(*db, QStringLiteral("300"));
        QCOMPARE(now.cells[RecordTable::WangWang - 1], QStringLiteral("新旺旺"));
        QCOMPARE(now.cells[RecordTable::Remark - 1], QStringLiteral("王五的备注"));

        // Both change the remark: asked, naming whose; nothing written until answered.
        const EditBasis second{a->table().cells(a.find("300")), false};
        thirdChanges(QStringLiteral("300"), RecordTable::Remark, QStringLiteral("王五又改了"));
        QTRY_COMPARE_WITH_TIMEOUT(a.cell("300", RecordTable::Remark), QStringLiteral("王五又改了"), 5000);
        const RecordEdit mine{QStringLiteral("300"), QStringLiteral("新旺旺"), QStringLiteral("张三的备注"), 0};
        const Outcome asked = a->editRecord(a.idOf("300"), mine, &second);
        QCOMPARE(asked.refusal, Outcome::Refusal::EditConflict);
        QCOMPARE(asked.errors.size(), size_t(1));
        const QString question = reportText(asked.errors.front());
        QVERIFY2(question.contains(QStringLiteral("王五又改了")) && question.contains(QStringLiteral("张三的备注"))
                     && question.contains(QStringLiteral("备注")),
                 qPrintable(question));
        QCOMPARE(a.cell("300", RecordTable::Remark), QStringLiteral("王五又改了"));
        EditBasis overrule = second;
        overrule.overrule = true;
        QVERIFY(a->editRecord(a.idOf("300"), mine, &overrule).ok);
        QTRY_VERIFY(a.settled());
        now = rowOf(*db, QStringLiteral("300"));
        QCOMPARE(now.cells[RecordTable::Remark - 1], QStringLiteral("张三的备注"));
    }

    // A record file into the database twice adds once; out again, it is the
    // same bytes.
    void importTwiceExportSameBytes()
    {
        QTemporaryDir files;
        const QByteArray bytes = QByteArray("2026/12/1|111|\xcd\xfa\xcd\xfa|2026/12/16||\xb1\xb8\xd7\xa2\r\n"
                                            "2026/12/1|222|b|2026/12/18|OK|\r\n"
                                            "2026/12/1|222|b|2026/12/18|OK|");
        QFile in(files.filePath(QStringLiteral("Data.txt")));
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write(bytes);
        in.close();
        Agent a(m_address, QStringLiteral("张三@一号机"));
        QTRY_VERIFY_WITH_TIMEOUT(a.settled(), 10000);
        QSignalSpy reported(a.book.get(), &OrderBook::reported);
        for (int round = 0; round < 2; ++round) {
            reported.clear();
            a->importRecordFile(in.fileName());
            QTRY_VERIFY_WITH_TIMEOUT(!reported.isEmpty(), 10000);
            const Outcome out = reported.first().at(0).value<Outcome>();
            QVERIFY2(out.ok, qPrintable(reportTexts(out.errors).join(u' ')));
            QVERIFY2(reportTexts(out.notices)
                         .join(u' ')
                         .contains(round == 0 ? QStringLiteral("导入 3 条") : QStringLiteral("导入 0 条")),
                     qPrintable(reportTexts(out.notices).join(u' ')));
            QTRY_COMPARE_WITH_TIMEOUT(a->table().count(), 3, 5000);
        }
        // A record deleted since does not come back with the next import.
        QVERIFY(a->remove(a->table().idAt(1)).ok);
        QTRY_VERIFY(a.settled());
        reported.clear();
        a->importRecordFile(in.fileName());
        QTRY_VERIFY_WITH_TIMEOUT(!reported.isEmpty(), 10000);
        const QString again = reportTexts(reported.first().at(0).value<Outcome>().notices).join(u' ');
        QVERIFY2(again.contains(QStringLiteral("导入 0 条")) && again.contains(QStringLiteral("被删除")),
                 qPrintable(again));
        QCOMPARE(a->table().count(), 2);
        QVERIFY(a->undo().ok); // the delete, undone, brings it back
        QTRY_VERIFY(a.settled());
        QCOMPARE(a->table().count(), 3);

        reported.clear();
        const QString out = files.filePath(QStringLiteral("backup.txt"));
        a->exportRecordFile(out);
        QTRY_VERIFY_WITH_TIMEOUT(!reported.isEmpty(), 10000);
        QFile back(out);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), bytes);
    }
};

QTEST_GUILESS_MAIN(OrderBookTeamTest)
#include "orderbook_team_test.moc"
