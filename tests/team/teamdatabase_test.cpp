// The team store against a real PostgreSQL server (tests/team/with_postgres.sh
// starts one): two TeamDatabase objects are two agents' programs. Each test
// works in a database of its own.

#include "core/RecordTable.h"
#include "core/TeamDatabase.h"
#include "core/TeamTransfer.h"
#include "gui/BookTexts.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>

using namespace pellaro;

namespace {

using Cells = RecordTable::Cells;
using Status = TeamCommit::Status;

// Cells are in the record file's order: date, QQ, 旺旺, reminder date, status, remark. cells("1001")
// gives 2026/12/1, 1001, 旺1001, 2026/12/20 and two empty cells. The RecordTable column constants
// count from 1 and this array from 0, hence the "- 1" wherever the tests index it.
Cells cells(const QString &qq, const QString &status = QString(), const QString &remark = QString())
{
    return {QStringLiteral("2026/12/1"), qq, QStringLiteral("旺") + qq, QStringLiteral("2026/12/20"), status, remark};
}

// The key is chosen here, before anything is sent, so sending the same write again is recognised
// as the same record. A `seq` of 0 leaves the place to the database, which puts the record above
// the earlier ones; another value puts it back at that place.
TeamWrite add(const Cells &c, qint64 seq = 0)
{
    TeamWrite w;
    w.kind = TeamWrite::Kind::Add;
    w.key = TeamDatabase::newKey();
    w.seq = seq;
    w.cells = c;
    return w;
}

// `baseVersion` is the version the writer last saw. The commit goes through only while the stored
// version is still that one, so tests make a stale write simply by passing an old row.
TeamWrite update(const TeamRow &row, const Cells &c)
{
    TeamWrite w;
    w.kind = TeamWrite::Kind::Update;
    w.key = row.key.key;
    w.baseVersion = row.key.version;
    w.cells = c;
    return w;
}

// Like an update, a removal names the version it was based on, so it meets a conflict when someone
// changed the record since. A record that is gone already counts as removed.
TeamWrite remove(const TeamRow &row)
{
    TeamWrite w;
    w.kind = TeamWrite::Kind::Remove;
    w.key = row.key.key;
    w.baseVersion = row.key.version;
    return w;
}

// The records of a snapshot, read back through the record file's own split.
std::vector<Cells> snapshotCells(TeamSnapshot snapshot)
{
    RecordTable table;
    // The split has to run before the bytes are moved into the table on the next line. The
    // snapshot is taken by value for that move, so the caller's own copy keeps its bytes.
    SplitRecords split = splitRecords(snapshot.bytes, false);
    table.appendParsed(std::move(snapshot.bytes), std::move(split.records), std::move(split.longEnds));
    std::vector<Cells> out;
    // Positions in a RecordTable run from 1 to count(), while the vector returned starts at 0.
    for (qsizetype pos = 1; pos <= table.count(); ++pos)
        out.push_back(table.cells(pos));
    return out;
}

QString describe(const TeamCommit &c)
{
    // Looked up by the number of the status, so the names must stand in the order of
    // TeamCommit::Status and grow with it.
    static const char *names[] = {"Committed", "Conflict", "Failed", "Unknown"};
    return QStringLiteral("%1 %2").arg(QLatin1String(names[int(c.status)]), reportText(c.error));
}

} // namespace

// Each test has a fresh database, but they share one server and one thread for their connections.
// Code that runs in a QThread opens its own connection there, because Qt allows a SQL connection
// to be used only from the thread that made it.
class TeamDatabaseTest : public QObject
{
    Q_OBJECT

    TeamAddress m_server;  // the harness's server, its maintenance database
    TeamAddress m_address; // this test's own database
    // Counts up for each test and each data row, giving the databases t1, t2 and so on.
    int m_databases = 0;

    // A connection of the test's own, as any SQL client of the shop's.
    QSqlDatabase admin(const QString &database)
    {
        // One connection is kept for each database and handed out again, so a transaction begun on
        // it also holds whatever scalar() runs. If a test closes it, the next call opens it anew.
        // A failure to open is left for the caller to see.
        const QString name = QStringLiteral("admin-") + database;
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name)
                                                       : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(m_server.host);
        db.setPort(m_server.port);
        db.setUserName(m_server.user);
        db.setDatabaseName(database);
        if (!db.isOpen())
            db.open();
        return db;
    }

    // Gives the first column of the first row, so a statement that writes needs a RETURNING to
    // count as answered. It runs on the shared admin connection to this test's database. On
    // failure it warns and returns an invalid value, which the caller's comparison then meets.
    QVariant scalar(const QString &sql)
    {
        QSqlQuery q(admin(m_address.database));
        if (!q.exec(sql) || !q.next())
            qWarning() << sql << q.lastError().text();
        return q.value(0);
    }

    // A plain connection as `user`, as psql would make.
    QSqlDatabase raw_open(const QString &user)
    {
        // The name holds the user but not the database. A test that uses this has to remove the
        // connection when it is done, or a later test would be handed one to the wrong database.
        const QString name = QStringLiteral("raw-") + user;
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name)
                                                       : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(m_server.host);
        db.setPort(m_server.port);
        db.setUserName(user);
        db.setDatabaseName(m_address.database);
        if (!db.isOpen() && !db.open())
            qWarning() << "open as" << user << db.lastError().text();
        return db;
    }

    // Opening also makes or updates the tables, so the first agent() call of a test prepares its
    // database. When opening fails the object is still returned, closed, with a warning in the
    // log.
    std::unique_ptr<TeamDatabase> agent(const QString &name)
    {
        auto db = std::make_unique<TeamDatabase>(name);
        Report error;
        if (!db->open(m_address, &error))
            qWarning() << "open:" << reportText(error);
        return db;
    }

    // Returns the row as the database stored it, with its version, place and who changed it, ready
    // to be the base of the next write. It is for adds and updates: a removal gives back no row
    // and would be reported here as a failure.
    TeamRow committedRow(TeamDatabase &db, const TeamWrite &write)
    {
        const TeamCommit c = db.commit({write});
        if (c.status != Status::Committed || c.rows.size() != 1) {
            qWarning() << "commit:" << describe(c);
            return {};
        }
        return c.rows.front();
    }

private slots:
    void initTestCase()
    {
        // Checked first, because without the driver the tests below would fail with messages about
        // connections instead of the missing package.
        QVERIFY2(TeamDatabase::driverAvailable(), "Qt's QPSQL driver (libqt6sql6-psql) is missing");
        Report error;
        const auto server = TeamAddress::parse(qEnvironmentVariable("PELLARO_TEST_DATABASE"), &error);
        QVERIFY2(server, qPrintable("run under tests/team/with_postgres.sh: " + reportText(error)));
        m_server = *server;
        // The connection opened here stays open, and init() makes the databases through it.
        QVERIFY2(admin(m_server.database).isOpen(), qPrintable(admin(m_server.database).lastError().text()));
    }

    // Qt Test calls this before each test function and each data row, so addressParse gets
    // databases too, though it connects to none. CREATE DATABASE has to be sent from a connection
    // to another database, here the maintenance one.
    void init()
    {
        m_address = m_server;
        m_address.database = QStringLiteral("t%1").arg(++m_databases);
        QSqlQuery q(admin(m_server.database));
        QVERIFY2(q.exec(QStringLiteral("CREATE DATABASE %1").arg(m_address.database)),
                 qPrintable(q.lastError().text()));
    }

    void addressParse_data()
    {
        // In an accepted row, a port of -1 and an empty host or user mean that the address does
        // not give them. In a refused row the columns after `ok` are not read.
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QStringList>("options");

        QTest::newRow("full") << "postgresql://kefu@db.shop.lan:5433/orders?sslmode=require" << true << "db.shop.lan"
                              << 5433 << "kefu"
                              << "orders" << QStringList{"sslmode=require"};
        QTest::newRow("postgres scheme, no port") << "postgres://kefu@db/orders" << true << "db" << -1 << "kefu"
                                                  << "orders" << QStringList();
        QTest::newRow("no user") << "postgresql://10.0.0.5:5432/orders" << true << "10.0.0.5" << 5432 << ""
                                 << "orders" << QStringList();
        QTest::newRow("only a database") << "postgresql:///orders" << true << "" << -1 << ""
                                         << "orders" << QStringList();
        QTest::newRow("ipv6") << "postgresql://[::1]:5432/orders" << true << "::1" << 5432 << ""
                              << "orders" << QStringList();
        // The escapes are undone after the address is split, so %40 gives an @ inside the user
        // name instead of ending it, and %2F gives a slash inside an option.
        QTest::newRow("percent-escapes") << "postgresql://%E5%AE%A2%E6%9C%8D%40a@db/%E8%AE%A2%E5%8D%95?application_"
                                            "name=a%20b&sslrootcert=%2Fetc%2Fca.pem"
                                         << true << "db" << -1 << "客服@a"
                                         << "订单" << QStringList{"application_name=a b", "sslrootcert=/etc/ca.pem"};
        // `host` and `port` in the query fill the fields of the same name and do not stay among
        // the options. A folder as host is how libpq is told to use a local socket.
        QTest::newRow("socket folder in the query") << "postgresql://kefu@/orders?host=%2Frun%2Fpostgresql&port=5433"
                                                    << true << "/run/postgresql" << 5433 << "kefu"
                                                    << "orders" << QStringList();
        QTest::newRow("password") << "postgresql://kefu:secret@db/orders" << false << "" << -1 << ""
                                  << "" << QStringList();
        QTest::newRow("password option") << "postgresql://kefu@db/orders?password=secret" << false << "" << -1 << ""
                                         << "" << QStringList();
        QTest::newRow("other scheme") << "mysql://kefu@db/orders" << false << "" << -1 << ""
                                      << "" << QStringList();
        QTest::newRow("garbage") << "这不是地址" << false << "" << -1 << ""
                                 << "" << QStringList();
        QTest::newRow("bad port") << "postgresql://db:54x/orders" << false << "" << -1 << ""
                                  << "" << QStringList();
        QTest::newRow("two path parts") << "postgresql://db/orders/more" << false << "" << -1 << ""
                                        << "" << QStringList();
        // Qt splits a driver's connect options at semicolons, so a value that holds one, here a;b
        // after unescaping, could not be passed on whole.
        QTest::newRow("option with ;") << "postgresql://db/orders?options=a%3Bb" << false << "" << -1 << ""
                                       << "" << QStringList();
    }

    void addressParse()
    {
        QFETCH(QString, url);
        QFETCH(bool, ok);
        Report error;
        const auto address = TeamAddress::parse(url, &error);
        QCOMPARE(bool(address), ok);
        if (!ok) {
            const QString text = reportText(error);
            QVERIFY(!text.isEmpty());
            // The two rows with a password in the address must be told where it belongs instead:
            // the password file or the environment.
            if (url.contains(QLatin1String("secret")))
                QVERIFY2(text.contains(QLatin1String("~/.pgpass")) && text.contains(QLatin1String("PGPASSWORD")),
                         qPrintable(text));
            return;
        }
        // QTEST compares with the named column of the current row.
        QTEST(address->host, "host");
        QTEST(address->port, "port");
        QTEST(address->user, "user");
        QTEST(address->database, "database");
        QTEST(address->options, "options");
        // What the settings keep reads back as the same address.
        const auto again = TeamAddress::parse(address->toString(), &error);
        // The round trip is where the unusual rows count: ::1 needs its brackets again, the @ in a
        // user name its escape, and a socket folder a form that parse() reads back as the host.
        QVERIFY2(again, qPrintable(address->toString() + ": " + reportText(error)));
        QCOMPARE(again->host, address->host);
        QCOMPARE(again->port, address->port);
        QCOMPARE(again->user, address->user);
        QCOMPARE(again->database, address->database);
        QCOMPARE(again->options, address->options);
    }

    void openMigratesOnce()
    {
        // Two programs starting at once: both open, the schema is made once.
        bool ok[2] = {false, false};
        // Each thread writes to its own element of the arrays, and they are read only after both
        // threads have been waited for.
        Report errors[2];
        std::unique_ptr<QThread> threads[2];
        for (int i = 0; i < 2; ++i) {
            // `i` is captured by value, because the loop changes it while the thread runs; the
            // rest outlives the threads and is taken by reference.
            threads[i].reset(QThread::create([&, i] {
                TeamDatabase db(QStringLiteral("agent%1@pc").arg(i));
                ok[i] = db.open(m_address, &errors[i]);
            }));
            threads[i]->start();
        }
        for (auto &t : threads)
            QVERIFY(t->wait(30000));
        QVERIFY2(ok[0], qPrintable(reportText(errors[0])));
        QVERIFY2(ok[1], qPrintable(reportText(errors[1])));
        // One row for each version, each made once.
        const int versions = scalar(QStringLiteral("SELECT max(version) FROM pellaro.schema_version")).toInt();
        // With the highest version equal to the number of rows, say 3 and 3, no step was recorded
        // twice or left out.
        QVERIFY(versions >= 3);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM pellaro.schema_version")).toInt(), versions);

        // A later start finds it current and changes nothing.
        auto db = agent(QStringLiteral("a@pc"));
        QVERIFY(db->isOpen());
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM pellaro.schema_version")).toInt(), versions);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM pellaro.records")).toInt(), 0);
    }

    void openRefusesNewerSchema()
    {
        {
            // Opened and closed again at once: this makes the schema that the row below then
            // declares newer.
            auto db = agent(QStringLiteral("a@pc"));
        }
        scalar(QStringLiteral("INSERT INTO pellaro.schema_version (version, applied_by) VALUES (99, 'later') "
                              "RETURNING version"));
        TeamDatabase db(QStringLiteral("a@pc"));
        Report error;
        QVERIFY(!db.open(m_address, &error));
        QCOMPARE(error.kind, Report::Kind::TeamSchemaTooNew);
        // The error carries the version found in the database, so the message can speak of it. The
        // refusal has to come from open() itself, before the program reads or writes tables it
        // does not know.
        QCOMPARE(error.number, 99);
        QVERIFY2(reportText(error).contains(QStringLiteral("升级")), qPrintable(reportText(error)));
        QVERIFY(!db.isOpen());
    }

    // One record is followed through its life here: 1001 is added at version 1, marked at 2,
    // changed in the batch at 3 and given a text for a date at 4.
    void commitEveryKind()
    {
        auto db = agent(QStringLiteral("小王@pc1"));
        committedRow(*db, add(cells(QStringLiteral("0999"))));
        const TeamRow a = committedRow(*db, add(cells(QStringLiteral("1001"))));
        QCOMPARE(a.key.version, 1);
        QVERIFY(a.key.seq > 0);
        // Who: the database role, whatever name the program goes by.
        QCOMPARE(a.changedBy, scalar(QStringLiteral("SELECT session_user")).toString());
        QVERIFY(qAbs(a.changedAt.secsTo(QDateTime::currentDateTimeUtc())) < 60);
        QCOMPARE(a.cells, cells(QStringLiteral("1001")));

        const TeamRow b = committedRow(*db, add(cells(QStringLiteral("1002"))));
        // A record added later gets the higher `seq`, and lists run from the highest down, so new
        // records stand on top.
        QVERIFY(b.key.seq > a.key.seq);

        const TeamRow a2 = committedRow(*db, update(a, cells(QStringLiteral("1001"), QStringLiteral("OK"))));
        QCOMPARE(a2.key.key, a.key.key);
        QCOMPARE(a2.key.seq, a.key.seq);
        QCOMPARE(a2.key.version, 2);
        QCOMPARE(a2.cells[RecordTable::Status - 1], QStringLiteral("OK"));

        // One commit of every kind: an add put back where it stood, an
        // update, a remove; all of them land.
        TeamWrite back = add(cells(QStringLiteral("1000")), a.key.seq - 1);
        const TeamCommit batch =
            db->commit({back, update(a2, cells(QStringLiteral("1001"), QString(), QStringLiteral("改"))), remove(b)});
        QVERIFY2(batch.status == Status::Committed, qPrintable(describe(batch)));
        // Three writes give two rows: the removal has none to return.
        QCOMPARE(batch.rows.size(), size_t(2));

        std::vector<TeamRow> rows;
        Report error;
        // A key that is no longer there is left out without an error, so the caller has to look at
        // the keys of the rows, not at their number or place.
        QVERIFY(db->fetchRows({a.key.key, b.key.key, back.key}, rows, &error));
        QCOMPARE(rows.size(), size_t(2)); // b is gone
        QCOMPARE(rows[0].key.key, a.key.key);
        QCOMPARE(rows[0].key.version, 3);
        QCOMPARE(rows[0].cells[RecordTable::Remark - 1], QStringLiteral("改"));
        QCOMPARE(rows[1].key.key, back.key);
        QCOMPARE(rows[1].key.seq, a.key.seq - 1);

        // The due query's date follows the cell, and is NULL for no date.
        QCOMPARE(scalar(QStringLiteral("SELECT remind_day::text FROM pellaro.records WHERE qq = '1001'")).toString(),
                 QStringLiteral("2026-12-20"));
        Cells undated = cells(QStringLiteral("1001"));
        // The cell takes any text. What is not a date is kept as typed, and the record drops out
        // of what is due through the NULL in remind_day.
        undated[RecordTable::RemindDate - 1] = QStringLiteral("下周");
        QVERIFY(db->commit({update(rows[0], undated)}).status == Status::Committed);
        QVERIFY(scalar(QStringLiteral("SELECT remind_day FROM pellaro.records WHERE qq = '1001'")).isNull());

        // A large mark goes as one commit.
        std::vector<TeamWrite> adds;
        // Large enough that a commit sent as one statement with a parameter for each cell would
        // pass the 65535 that PostgreSQL allows: 25000 records of 6 cells make 150000.
        for (int i = 0; i < 25000; ++i)
            adds.push_back(add(cells(QString::number(20000 + i))));
        const TeamCommit added = db->commit(adds);
        QVERIFY2(added.status == Status::Committed, qPrintable(describe(added)));
        std::vector<TeamWrite> marks;
        // Each mark is based on the row returned by the add, which carries the key and version 1.
        // cells[1] is the QQ, so the other cells are built the same as before.
        for (const TeamRow &row : added.rows)
            marks.push_back(update(row, cells(row.cells[1], QStringLiteral("OK"))));
        const TeamCommit marked = db->commit(marks);
        QVERIFY2(marked.status == Status::Committed, qPrintable(describe(marked)));
        QCOMPARE(marked.rows.size(), size_t(25000));
        // Record 1001 stands at version 4 and 1000 at version 1, both without a status, so the
        // count holds just the marked ones.
        QCOMPARE(
            scalar(QStringLiteral("SELECT count(*) FROM pellaro.records WHERE status = 'OK' AND version = 2")).toInt(),
            25000);
    }

    void otherAgentsChangeIsNotOverwritten()
    {
        auto first = agent(QStringLiteral("小王@pc1"));
        auto second = agent(QStringLiteral("小李@pc2"));
        const TeamRow r = committedRow(*first, add(cells(QStringLiteral("2001"))));
        const TeamRow gone = committedRow(*first, add(cells(QStringLiteral("2002"))));
        const TeamRow other = committedRow(*first, add(cells(QStringLiteral("2003"))));
        // The second agent saw all three at version 1.
        const TeamRow theirs = committedRow(*first, update(r, cells(QStringLiteral("2001"), QStringLiteral("OK"))));
        QVERIFY(first->commit({remove(gone)}).status == Status::Committed);

        // A stale update, even beside a good one, applies nothing.
        const TeamCommit stale =
            second->commit({update(other, cells(QStringLiteral("2003"), QStringLiteral("OK"))),
                            update(r, cells(QStringLiteral("2001"), QString(), QStringLiteral("我的")))});
        QVERIFY2(stale.status == Status::Conflict, qPrintable(describe(stale)));
        // The conflict names the stale record alone, with the contents and version now stored, so
        // that a program can show what the other agent did. The write that could have gone through
        // is not listed.
        QCOMPARE(stale.rows.size(), size_t(1));
        QCOMPARE(stale.rows[0].key.key, r.key.key);
        QCOMPARE(stale.rows[0].key.version, theirs.key.version);
        QCOMPARE(stale.rows[0].cells, theirs.cells);
        QCOMPARE(stale.rows[0].changedBy, scalar(QStringLiteral("SELECT session_user")).toString());
        QVERIFY(stale.gone.empty());
        // Still at version 1: the good update was undone together with the stale one.
        QCOMPARE(scalar(QStringLiteral("SELECT version FROM pellaro.records WHERE qq = '2003'")).toInt(), 1);

        // An update of a removed record: gone, not re-added.
        const TeamCommit onGone = second->commit({update(gone, cells(QStringLiteral("2002"), QStringLiteral("OK")))});
        QVERIFY2(onGone.status == Status::Conflict, qPrintable(describe(onGone)));
        QVERIFY(onGone.rows.empty());
        // Records that are no longer there come in `gone`, by key, as there is no row to show for
        // them.
        QCOMPARE(onGone.gone, std::vector<qint64>{gone.key.key});

        // Removing what is removed already loses nothing: done.
        const TeamCommit twice = second->commit({remove(gone)});
        QVERIFY2(twice.status == Status::Committed, qPrintable(describe(twice)));

        // Removing what someone just changed asks first.
        const TeamCommit removeChanged = second->commit({remove(r)});
        QVERIFY2(removeChanged.status == Status::Conflict, qPrintable(describe(removeChanged)));
        QCOMPARE(removeChanged.rows.size(), size_t(1));

        // Every record in the way is named at once, whatever kind of write met it.
        committedRow(*first, update(other, cells(QStringLiteral("2003"), QString(), QStringLiteral("他的"))));
        // Both writes are based on version 1 and both records are at version 2 by now, so the
        // answer has to hold both, one met by an update and one by a removal.
        const TeamCommit both = second->commit({update(r, cells(QStringLiteral("2001"))), remove(other)});
        QVERIFY2(both.status == Status::Conflict, qPrintable(describe(both)));
        QCOMPARE(both.rows.size(), size_t(2));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM pellaro.records")).toInt(), 2);

        // A record deleted and put back (an undo) counts its version on:
        // a change based on its first version meets the ones made since,
        // though the record was gone for a while in between.
        const TeamRow seen = committedRow(*first, add(cells(QStringLiteral("2004"))));
        const TeamRow changed =
            committedRow(*first, update(seen, cells(QStringLiteral("2004"), QString(), QStringLiteral("改过"))));
        QVERIFY(first->commit({remove(changed)}).status == Status::Committed);
        // Putting a record back is an add with its old key and its old place, not a new record.
        TeamWrite back = add(changed.cells, seen.key.seq);
        back.key = seen.key.key;
        const TeamRow putBack = committedRow(*first, back);
        // The versions run 1 for the add, 2 for the change and 3 for the record put back. Had it
        // started again at 1, the late update below, based on version 1, would fit and overwrite
        // 改过.
        QCOMPARE(putBack.key.version, changed.key.version + 1);
        const TeamCommit late = second->commit({update(seen, cells(QStringLiteral("2004"), QStringLiteral("OK")))});
        QVERIFY2(late.status == Status::Conflict, qPrintable(describe(late)));
        QCOMPARE(scalar(QStringLiteral("SELECT remark FROM pellaro.records WHERE qq = '2004'")).toString(),
                 QStringLiteral("改过"));
    }

    void retriedAddAddsOnce()
    {
        auto db = agent(QStringLiteral("a@pc"));
        const TeamWrite w = add(cells(QStringLiteral("3001")));
        const TeamRow first = committedRow(*db, w);
        // The same write goes out twice, as when a program did not hear whether the first try
        // arrived. The second is answered as committed with the row already stored, so the caller
        // need not tell the two cases apart.
        const TeamCommit again = db->commit({w});
        QVERIFY2(again.status == Status::Committed, qPrintable(describe(again)));
        QCOMPARE(again.rows.size(), size_t(1));
        QCOMPARE(again.rows[0].key.key, first.key.key);
        QCOMPARE(again.rows[0].key.seq, first.key.seq);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM pellaro.records")).toInt(), 1);
    }

    void changesOfOthersOnly()
    {
        auto first = agent(QStringLiteral("a@pc1"));
        auto second = agent(QStringLiteral("b@pc2"));
        TeamSnapshot snapshot;
        Report error;
        QVERIFY2(second->fetchAll(snapshot, &error), qPrintable(reportText(error)));
        // The journal position that belongs to the snapshot: asking for changes from here on gives
        // what the snapshot does not hold yet.
        const qint64 start = snapshot.journalHead;

        // The spies are set before the first write, so no signal can go by uncounted.
        QSignalSpy spy(second.get(), &TeamDatabase::changedElsewhere);
        QSignalSpy ownSpy(first.get(), &TeamDatabase::changedElsewhere);
        const TeamRow r = committedRow(*first, add(cells(QStringLiteral("4001"))));
        QVERIFY(spy.wait(5000));
        committedRow(*second, add(cells(QStringLiteral("4002"))));

        std::vector<qint64> keys;
        qint64 head = 0;
        QVERIFY2(second->changesSince(start, keys, head, &error), qPrintable(reportText(error)));
        // The second agent's own 4002 lies in the same stretch of the journal but is left out,
        // since that program has it already.
        QCOMPARE(keys, std::vector<qint64>{r.key.key});
        QVERIFY(head > start);
        // Reading on from the head just returned gives nothing, and `keys` is emptied rather than
        // added to.
        QVERIFY(second->changesSince(head, keys, head, &error));
        QVERIFY(keys.empty());
        // The first agent is not told of its own add. This has to be checked before the next wait,
        // whose event loop could bring it the news of 4002.
        QCOMPARE(ownSpy.count(), 0);

        // A change by any SQL client reaches the program too.
        spy.clear();
        scalar(QStringLiteral("UPDATE pellaro.records SET remark = 'psql' WHERE qq = '4002' RETURNING 1"));
        QVERIFY(spy.wait(5000));
        qint64 after = 0;
        QVERIFY(first->changesSince(head, keys, after, &error));
        // `head` lies behind both adds, so what the first agent gets is the one record changed by
        // the plain UPDATE.
        QCOMPARE(keys.size(), size_t(1));
        QVERIFY(after > head);
    }

    void prunedJournalAsksForReload()
    {
        auto first = agent(QStringLiteral("a@pc1"));
        TeamSnapshot snapshot;
        Report error;
        // The first agent's position dates from before any record, which puts the entry pruned
        // below among those it has not read.
        QVERIFY(first->fetchAll(snapshot, &error));
        auto second = agent(QStringLiteral("b@pc2"));
        committedRow(*second, add(cells(QStringLiteral("4501"))));
        // A week and more later, a program opening the database prunes.
        scalar(QStringLiteral("UPDATE pellaro.journal SET at = now() - interval '8 days' RETURNING 1"));
        committedRow(*second, add(cells(QStringLiteral("4502"))));
        // Opening does the pruning. The entry of 4501, set back 8 days, goes, and the fresh one of
        // 4502 stays, hence the 1.
        auto third = agent(QStringLiteral("c@pc3"));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM pellaro.journal")).toInt(), 1);

        std::vector<qint64> keys;
        qint64 head = 0;
        bool reload = false;
        // Entries are missing between the position asked from and the journal's start, so a list
        // of keys would be incomplete. With a `reload` pointer the call succeeds and asks for a
        // full reload; without one, as below, the same finding is an error.
        QVERIFY2(first->changesSince(snapshot.journalHead, keys, head, &error, &reload), qPrintable(reportText(error)));
        QVERIFY(reload);
        QVERIFY(keys.empty());
        QVERIFY(!first->changesSince(snapshot.journalHead, keys, head, &error));
        QCOMPARE(error.kind, Report::Kind::TeamJournalPruned);
        // A program that read up to the pruned entries misses nothing.
        TeamSnapshot now;
        QVERIFY(third->fetchAll(now, &error));
        // A snapshot taken after the pruning gives a position with nothing missing behind it, and
        // `reload` is set back to false.
        QVERIFY(first->changesSince(now.journalHead, keys, head, &error, &reload));
        QVERIFY(!reload);
    }

    void importTwiceAddsOnce()
    {
        // More records than one fetched chunk and one batch sent,
        // duplicates among them.
        RecordTable file;
        // QQ numbers repeat after 9000 records. As 9000 divides by 3, the status repeats with
        // them, so records 0 and 9000 are alike in all cells, and 3500 records have such a twin.
        // Each twin counts as a record of its own.
        for (int i = 0; i < 12500; ++i)
            file.appendRow(cells(QString::number(5000 + i % 9000), i % 3 ? QString() : QStringLiteral("OK")));
        QByteArray fileBytes;
        for (qsizetype pos = 1; pos <= file.count(); ++pos) {
            if (pos > 1)
                fileBytes += "\r\n";
            // The records are joined by CR LF with none at the end, to compare with the start of
            // the snapshot's bytes below.
            fileBytes += file.recordBytes(pos).toByteArray();
        }

        auto db = agent(QStringLiteral("admin@pc"));
        // A record that was there before the import, to show that the file's records go above it.
        committedRow(*db, add(cells(QStringLiteral("older"))));
        qint64 added = -1;
        Report error;
        // How far it got, after each batch.
        std::vector<std::pair<qint64, qint64>> progress;
        QVERIFY2(db->importRecords(file, &added, &error, nullptr,
                                   [&](qint64 sent, qint64 total) { progress.emplace_back(sent, total); }),
                 qPrintable(reportText(error)));
        QCOMPARE(added, qint64(12500));
        // The batches hold 10000 records, so 12500 take two, and the second report is the total.
        QCOMPARE(progress, (std::vector<std::pair<qint64, qint64>>{{10000, 12500}, {12500, 12500}}));
        QVERIFY2(db->importRecords(file, &added, &error), qPrintable(reportText(error)));
        // The second run finds all 12500 there, twins included. It can tell a twin within the file
        // from a record imported before.
        QCOMPARE(added, qint64(0));

        // On top, in the file's order: the first bytes are the file's.
        TeamSnapshot snapshot;
        QVERIFY2(db->fetchAll(snapshot, &error), qPrintable(reportText(error)));
        QCOMPARE(snapshot.keys.size(), size_t(12501));
        QVERIFY(snapshot.bytes.startsWith(fileBytes + "\r\n"));
        // The keys follow the order of the bytes from the top down, with `seq` falling strictly:
        // no two records share a place.
        for (size_t i = 1; i < snapshot.keys.size(); ++i)
            QVERIFY(snapshot.keys[i - 1].seq > snapshot.keys[i].seq);
        const std::vector<Cells> records = snapshotCells(snapshot);
        QCOMPARE(records.size(), size_t(12501));
        QCOMPARE(records.back(), cells(QStringLiteral("older")));
        // Index 12499 of the vector is position 12500 of the table, the file's last record, just
        // above the older one.
        QCOMPARE(records[12499], file.cells(12500));
    }

    void hostileTextsComeBackUnchanged_data()
    {
        QTest::addColumn<QString>("text");
        // Texts that would break out of a statement, an array literal or a placeholder if they
        // were pasted into the SQL.
        QTest::newRow("quotes") << QStringLiteral("它's \"引号\" `x`");
        QTest::newRow("backslashes") << QStringLiteral("C:\\路径\\ \\\\ \\' \\\" \\n");
        QTest::newRow("sql") << QStringLiteral("'; DROP TABLE records; --");
        QTest::newRow("sql in a cast") << QStringLiteral("{\"a\",NULL}::text[]); DELETE FROM pellaro.records; --");
        QTest::newRow("array syntax") << QStringLiteral("{}, NULL ,\"\"");
        QTest::newRow("placeholder") << QStringLiteral(":keys $1 ? %s");
        // A lone LF is allowed in a cell. A CR or a bar is not, which separatorInCellIsRefused
        // covers.
        QTest::newRow("control characters") << QStringLiteral("a\tb\x01\x1b[31m\x7f lone LF\nend");
        // These characters take two UTF-16 units each, so code that cuts or counts by QChar would
        // split them.
        QTest::newRow("4-byte GB18030") << QString::fromUcs4(U"\U00020000\U0001F600 \U0002A6D6");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces only") << QStringLiteral("   ");
    }

    void hostileTextsComeBackUnchanged()
    {
        QFETCH(QString, text);
        auto db = agent(QStringLiteral("a@pc"));
        // The text goes into all six cells, the dates and the status among them, as none of the
        // columns insists on a form.
        Cells c = {text, text, text, text, text, text};
        const TeamRow row = committedRow(*db, add(c));
        QCOMPARE(row.cells, c);
        // The text goes in by an add and by an update and comes back through fetchAll, so each way
        // between program and database is tried.
        const TeamRow edited = committedRow(*db, update(row, c));
        QCOMPARE(edited.cells, c);
        TeamSnapshot snapshot;
        Report error;
        QVERIFY(db->fetchAll(snapshot, &error));
        const std::vector<Cells> records = snapshotCells(snapshot);
        QCOMPARE(records.size(), size_t(1));
        QCOMPARE(records[0], c);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM pellaro.records")).toInt(), 1);
    }

    // A record file whose record the database refuses: the import says once
    // that nothing came in, and nothing did.
    void aRefusedFileImportSaysSoOnce()
    {
        auto db = agent(QStringLiteral("a@pc"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The length is passed because the text holds a NUL, at which a plain C string would end.
        // PostgreSQL's text type cannot hold that byte, so the second record is refused.
        file.write(QByteArray("2026/12/1|7000||2026/12/8||\r\n2026/12/1|7001||2026/12/8||a\0b\r\n", 58));
        file.close();
        const TransferResult result = importRecordFile(*db, path);
        QVERIFY(!result.ok);
        const QString text = reportText(result.error);
        // The reason is built up in layers, the record's and the import's, and the sentence that
        // nothing came in must not be added by both.
        QCOMPARE(text.count(QStringLiteral("没有导入任何记录")), 1);
        QVERIFY2(text.contains(QStringLiteral("第 2 条记录")), qPrintable(text));
        // The first record was fine by itself; it must not stay behind when the second is refused.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM pellaro.records")).toInt(), 0);
    }

    // The command line's import takes record files only: a table's lines
    // would each become a record of garbled cells in every agent's list.
    // The file is named, CSV import is pointed to, nothing is written.
    void importTakesRecordFilesOnly()
    {
        auto db = agent(QStringLiteral("a@pc"));
        QTemporaryDir dir;
        const struct
        {
            const char *name;
            QByteArray bytes;
            // Zero is not a refusal: an empty file is accepted and adds nothing. The "five cells"
            // line has four bars where a record has five, and the bar inside the first table's
            // quotes does not make its line a record either.
            qint64 added; // -1: refused
        } cases[] = {
            {"订单.csv", QByteArray("\xEF\xBB\xBFQQ,旺旺,下单日期,备注\r\n123456,小王,2026/12/1,\"a|b\"\r\n"), -1},
            {"no-bom.csv", QByteArray("QQ,旺旺\n123456,小王\n"), -1},
            {"tabs.txt", QByteArray("QQ\t旺旺\n123456\t小王\n"), -1},
            {"five cells.txt", QByteArray("2026/12/1|7000|w|2026/12/8|\r\n"), -1},
            {"empty.txt", QByteArray(), 0},
            {"gbk_records.txt", QByteArray(), 3},
        };
        for (const auto &c : cases) {
            const QString path = dir.filePath(QString::fromUtf8(c.name));
            // This one is copied from the fixtures, so its `bytes` above stay empty.
            if (QByteArray(c.name) == "gbk_records.txt") {
                QVERIFY(QFile::copy(QStringLiteral(PELLARO_SOURCE_DIR "/tests/fixtures/gbk_records.txt"), path));
            } else {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(c.bytes);
            }
            // The cases share one database, so each is measured by the difference between the
            // counts before and after.
            const qint64 before = scalar(QStringLiteral("SELECT count(*) FROM pellaro.records")).toLongLong();
            const TransferResult result = importRecordFile(*db, path);
            const qint64 after = scalar(QStringLiteral("SELECT count(*) FROM pellaro.records")).toLongLong();
            if (c.added < 0) {
                QVERIFY2(!result.ok, c.name);
                QCOMPARE(result.error.kind, Report::Kind::ImportNotRecordFile);
                const QString text = reportText(result.error);
                QVERIFY2(text.contains(QString::fromUtf8(c.name)) && text.contains(QStringLiteral("--import-csv"))
                             && text.contains(QStringLiteral("文件 → 导入"))
                             && text.contains(QStringLiteral("没有导入任何记录")),
                         qPrintable(text));
                QCOMPARE(after, before);
            } else {
                QVERIFY2(result.ok, qPrintable(reportText(result.error)));
                QCOMPARE(result.added, c.added);
                QCOMPARE(after, before + c.added);
            }
        }
    }

    // The server's clock, as libpq's session reads it: the same instant as ours here.
    void serverTimeIsTheServersClock()
    {
        auto db = agent(QStringLiteral("a@pc"));
        QDateTime server;
        Report error;
        const QDateTime before = QDateTime::currentDateTimeUtc();
        QVERIFY2(db->serverTime(&server, &error), qPrintable(reportText(error)));
        // One second of slack on either side allows for rounding between the two clocks, which run
        // on one machine here.
        QVERIFY2(server.addSecs(1) >= before && server.addSecs(-1) <= QDateTime::currentDateTimeUtc(),
                 qPrintable(server.toString(Qt::ISODateWithMs)));
        QCOMPARE(server.timeSpec(), Qt::UTC);
        db->close();
        // After close() the call fails with the reason instead of falling back on the local clock.
        QVERIFY(!db->serverTime(&server, &error));
        QCOMPARE(error.kind, Report::Kind::TeamNotConnected);
    }

    void separatorInCellIsRefused_data()
    {
        QTest::addColumn<QString>("text");
        // A bar parts cells and a CR ends a record in the file's format, so a cell holding one
        // could not be read back as it was.
        QTest::newRow("bar") << QStringLiteral("a|b");
        QTest::newRow("CR") << QStringLiteral("a\rb");
        QTest::newRow("CR LF") << QStringLiteral("a\r\nb");
    }

    void separatorInCellIsRefused()
    {
        QFETCH(QString, text);
        auto db = agent(QStringLiteral("a@pc"));
        Cells bad = cells(QStringLiteral("6001"));
        bad[RecordTable::Remark - 1] = text;
        // A good record goes with the bad one, to show that neither is added. The refusal is
        // Failed, not Conflict, as nobody else's change is in the way, and the message names the
        // column.
        const TeamCommit c = db->commit({add(cells(QStringLiteral("6000"))), add(bad)});
        QVERIFY2(c.status == Status::Failed, qPrintable(describe(c)));
        QCOMPARE(c.error.kind, Report::Kind::TeamChangeRefused);
        QVERIFY2(reportText(c.error).contains(QStringLiteral("备注")), qPrintable(reportText(c.error)));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM pellaro.records")).toInt(), 0);
        // A refused value says nothing about the link, so the program must not start reconnecting
        // over it.
        QVERIFY(!db->connectionLost());

        RecordTable file;
        file.appendRow(cells(QStringLiteral("6000")));
        file.appendRow(bad);
        qint64 added = -1;
        Report error;
        QVERIFY(!db->importRecords(file, &added, &error));
        QCOMPARE(error.kind, Report::Kind::TeamImportRefused);
        // The number is the record's position in the file, counted from 1. `added` starts at -1 so
        // that the 0 below is known to come from the call.
        QCOMPARE(error.number, 2);
        QCOMPARE(added, qint64(0));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM pellaro.records")).toInt(), 0);

        // Other SQL clients are held to the same rule.
        QSqlQuery q(admin(m_address.database));
        // The statement does not pass through TeamDatabase, so the rule has to be part of the
        // table itself.
        QVERIFY(!q.exec(QStringLiteral("INSERT INTO pellaro.records (key, seq, record_date, qq, wangwang, "
                                       "remind_date, status, remark) VALUES (1, 1, '', '', '', '', '', 'x|y')")));
    }

    void agentRoleHasWhatItNeeds()
    {
        // What a shop's administrator runs once; then the owner's first
        // start makes the tables and an agent works with its few rights.
        const QString script = QStringLiteral(PELLARO_SOURCE_DIR "/scripts/team/create-role.sql");
        QProcess psql;
        // Both output channels are merged, so the message below shows what psql complained about.
        psql.setProcessChannelMode(QProcess::MergedChannels);
        psql.start(QStringLiteral("psql"),
                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-d"), m_address.database,
                    QStringLiteral("-v"), QStringLiteral("owner=shop_owner"), QStringLiteral("-v"),
                    QStringLiteral("agent=kefu1"), QStringLiteral("-f"), script});
        QVERIFY(psql.waitForFinished(30000));
        QVERIFY2(psql.exitCode() == 0, psql.readAll().constData());

        TeamAddress asOwner = m_address, asAgent = m_address;
        asOwner.user = QStringLiteral("shop_owner");
        asAgent.user = QStringLiteral("kefu1");
        Report error;
        {
            // The owner has to open the database first, because the agent's role may not make the
            // tables. The block closes the owner's connection before the agent starts.
            TeamDatabase owner(QStringLiteral("owner@pc"));
            QVERIFY2(owner.open(asOwner, &error), qPrintable(reportText(error)));
        }
        TeamDatabase db(QStringLiteral("kefu1@pc"));
        QVERIFY2(db.open(asAgent, &error), qPrintable(reportText(error)));
        // From here to the removal, the agent's role goes through what a program does: add, mark,
        // import, read all, follow the journal, read the history and its own marks. A right
        // missing from the script would show at the call that needs it.
        const TeamRow r = committedRow(db, add(cells(QStringLiteral("8001"))));
        QVERIFY(r.key.key != 0);
        const TeamRow marked = committedRow(db, update(r, cells(QStringLiteral("8001"), QStringLiteral("OK"))));
        QCOMPARE(marked.key.version, 2);
        RecordTable file;
        file.appendRow(cells(QStringLiteral("8002")));
        qint64 added = 0;
        QVERIFY2(db.importRecords(file, &added, &error), qPrintable(reportText(error)));
        QCOMPARE(added, qint64(1));
        TeamSnapshot snapshot;
        QVERIFY2(db.fetchAll(snapshot, &error), qPrintable(reportText(error)));
        // Record 8001 from the commit and 8002 from the import.
        QCOMPARE(snapshot.keys.size(), size_t(2));
        std::vector<qint64> keys;
        qint64 head = 0;
        QVERIFY2(db.changesSince(0, keys, head, &error), qPrintable(reportText(error)));
        std::vector<TeamHistoryEntry> history;
        QVERIFY2(db.fetchHistory(r.key.key, 10, history, &error), qPrintable(reportText(error)));
        // One entry for the add and one for the mark, newest first.
        QCOMPARE(history.size(), size_t(2));
        std::vector<qint64> mine;
        QVERIFY2(db.fetchMarkedByMe(mine, &error), qPrintable(reportText(error)));
        QCOMPARE(mine, std::vector<qint64>{r.key.key});
        QVERIFY(db.commit({remove(marked)}).status == Status::Committed);

        // And nothing more: no schema changes, no rewriting the journal.
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("kefu1-raw"));
        raw.setHostName(m_server.host);
        raw.setPort(m_server.port);
        raw.setUserName(asAgent.user);
        raw.setDatabaseName(m_address.database);
        QVERIFY(raw.open());
        // The database says who and when, whatever the agent writes.
        {
            // The query sits in a block so that it is gone before its connection is removed
            // further down.
            QSqlQuery q(raw_open(asAgent.user));
            QVERIFY2(q.exec(QStringLiteral("UPDATE pellaro.records SET changed_by = '店长', "
                                           "changed_at = '2001-01-01' WHERE qq = '8002'")),
                     qPrintable(q.lastError().text()));
        }
        // The UPDATE itself succeeds, but the stored name is the role that ran it, and the stored
        // time is the server's.
        QCOMPARE(scalar(QStringLiteral("SELECT changed_by FROM pellaro.records WHERE qq = '8002'")).toString(),
                 QStringLiteral("kefu1"));
        QVERIFY(scalar(QStringLiteral("SELECT changed_at > now() - interval '1 hour' FROM pellaro.records "
                                      "WHERE qq = '8002'"))
                    .toBool());
        // Pruning keeps a week, whatever the agent asks.
        {
            QSqlQuery q(raw_open(asAgent.user));
            QVERIFY2(q.exec(QStringLiteral("SELECT pellaro.prune_journal(-1)")), qPrintable(q.lastError().text()));
        }
        QVERIFY(scalar(QStringLiteral("SELECT count(*) FROM pellaro.journal")).toInt() > 0);
        // The name holds only the user, so the connection must not be left to another test, which
        // has a different database.
        QSqlDatabase::removeDatabase(QStringLiteral("raw-") + asAgent.user);

        // Each of these has to fail on its own. They cover the tables' shape, and also the
        // journal's positions, the deleted list and the history, which the agent's work fills
        // without the role having the right to write them directly.
        for (const char *sql :
             {"DROP TABLE pellaro.records", "DELETE FROM pellaro.journal", "UPDATE pellaro.journal SET key = 1",
              "INSERT INTO pellaro.journal (position, key, session) VALUES (9000000000000000000, 1, 'x')",
              "INSERT INTO pellaro.journal (key, session) VALUES (1, 'x')",
              "SELECT setval('pellaro.journal_position_seq', 9000000000000000000)", "DELETE FROM pellaro.deleted",
              "ALTER TABLE pellaro.records DROP CONSTRAINT "
              "cells_fit_record_file",
              "CREATE TABLE pellaro.mine (x int)", "DELETE FROM pellaro.schema_version",
              "INSERT INTO pellaro.history (key, action, agent) VALUES (1, 'A', '店长')",
              "UPDATE pellaro.history SET agent = '店长'", "DELETE FROM pellaro.history"}) {
            QSqlQuery q(raw);
            QVERIFY2(!q.exec(QString::fromLatin1(sql)), sql);
        }
        raw.close();
    }

    // Who did what: the database keeps each change with the role that made
    // it, newest first, a psql UPDATE too; a write that changes no cell is
    // no change; and the 已操作 mark remembers who made it until it is
    // taken off.
    void historyKeepsWhoDidWhat()
    {
        auto a = agent(QStringLiteral("a@pc"));
        const TeamRow added = committedRow(*a, add(cells(QStringLiteral("6301"))));
        const TeamRow marked = committedRow(*a, update(added, cells(QStringLiteral("6301"), QStringLiteral("OK"))));
        // The same cells again: the commit succeeds, but the history must not get an entry for it.
        const TeamRow same = committedRow(*a, update(marked, cells(QStringLiteral("6301"), QStringLiteral("OK"))));
        // Who marked it is the database's to say, not the writer's.
        scalar(QStringLiteral(
            "UPDATE pellaro.records SET remark = 'psql 改的', marked_by = '店长' WHERE qq = '6301' RETURNING 1"));
        Report error;
        std::vector<qint64> mine;
        QVERIFY2(a->fetchMarkedByMe(mine, &error), qPrintable(reportText(error)));
        // The mark is still this role's: the UPDATE above tried to give it to another name and
        // changed only the remark.
        QCOMPARE(mine, std::vector<qint64>{added.key.key});

        std::vector<TeamHistoryEntry> history;
        QVERIFY2(a->fetchHistory(added.key.key, 10, history, &error), qPrintable(reportText(error)));
        using Action = TeamHistoryEntry::Action;
        // Three and not four: the add, the mark and the plain UPDATE, without the write that
        // changed no cell.
        QCOMPARE(history.size(), size_t(3));
        QCOMPARE(history[0].action, Action::Changed);
        QCOMPARE(history[0].agent, m_address.user); // psql, as the test's own role
        // Each entry holds the cells before and after the change, here with the remark as the only
        // difference.
        QCOMPARE(history[0].before[RecordTable::Remark - 1], QString());
        QCOMPARE(history[0].after[RecordTable::Remark - 1], QStringLiteral("psql 改的"));
        QCOMPARE(history[1].action, Action::Changed);
        QCOMPARE(history[1].before[RecordTable::Status - 1], QString());
        QCOMPARE(history[1].after[RecordTable::Status - 1], QStringLiteral("OK"));
        QCOMPARE(history[2].action, Action::Added);
        for (const TeamHistoryEntry &e : history)
            QVERIFY(e.at.isValid() && qAbs(e.at.secsTo(QDateTime::currentDateTimeUtc())) < 3600);
        QVERIFY2(a->fetchHistory(added.key.key, 1, history, &error), qPrintable(reportText(error)));
        // The limit of 1 cuts the list to the newest entry and does not add to the ones already in
        // `history`.
        QCOMPARE(history.size(), size_t(1));

        // Unmarked, it is no longer one's own; deleted, the history says so.
        std::vector<TeamRow> rows;
        // The row is read anew because the plain UPDATE moved its version on; a write based on
        // `marked` would be a conflict.
        QVERIFY(a->fetchRows({added.key.key}, rows, &error));
        const TeamRow unmarked = committedRow(*a, update(rows.front(), cells(QStringLiteral("6301"))));
        QVERIFY2(a->fetchMarkedByMe(mine, &error), qPrintable(reportText(error)));
        QVERIFY(mine.empty());
        QVERIFY(a->commit({remove(unmarked)}).status == Status::Committed);
        QVERIFY2(a->fetchHistory(added.key.key, 10, history, &error), qPrintable(reportText(error)));
        QCOMPARE(history.front().action, Action::Deleted);
        // A deletion has the last contents in `before`, so they can still be read once the record
        // is gone.
        QCOMPARE(history.front().before[RecordTable::QQ - 1], QStringLiteral("6301"));
        Q_UNUSED(same);
    }

    // Any client's change counts the version on: a psql UPDATE that leaves
    // `version` alone still makes an agent's change over the old one a conflict.
    void plainUpdateCountsTheVersion()
    {
        auto db = agent(QStringLiteral("a@pc"));
        const TeamRow r = committedRow(*db, add(cells(QStringLiteral("6101"))));
        scalar(QStringLiteral("UPDATE pellaro.records SET remark = 'psql' WHERE qq = '6101' RETURNING 1"));
        const TeamCommit c = db->commit({update(r, cells(QStringLiteral("6101"), QStringLiteral("OK")))});
        QVERIFY2(c.status == Status::Conflict, qPrintable(describe(c)));
        QCOMPARE(c.rows.size(), size_t(1));
        QCOMPARE(c.rows.front().cells[RecordTable::Remark - 1], QStringLiteral("psql"));
        // The add gave version 1 and the plain UPDATE made it 2, though its statement did not name
        // the column. The agent's write, based on 1, therefore finds the change instead of
        // overwriting it.
        QCOMPARE(c.rows.front().key.version, 2);
    }

    // A transaction left open on one record holds up no change to another,
    // and the journal still gives its change once it commits.
    void longTransactionHoldsNobody()
    {
        auto a = agent(QStringLiteral("a@pc"));
        const TeamRow held = committedRow(*a, add(cells(QStringLiteral("6201"))));
        const TeamRow other = committedRow(*a, add(cells(QStringLiteral("6202"))));
        auto b = agent(QStringLiteral("b@pc"));
        TeamSnapshot snapshot;
        Report error;
        QVERIFY(b->fetchAll(snapshot, &error));

        // This is the connection scalar() uses as well, so until the COMMIT below a scalar() call
        // would run inside the open transaction.
        QSqlDatabase psql = admin(m_address.database);
        QSqlQuery open(psql);
        QVERIFY(open.exec(QStringLiteral("BEGIN")));
        QVERIFY(open.exec(QStringLiteral("UPDATE pellaro.records SET remark = 'later' WHERE qq = '6201'")));

        // In a thread of its own: were it held up, the test would wait on itself.
        TeamCommit c;
        std::unique_ptr<QThread> writer(QThread::create([&] {
            TeamDatabase own(QStringLiteral("c@pc"));
            Report e;
            if (own.open(m_address, &e))
                c = own.commit({update(other, cells(QStringLiteral("6202"), QStringLiteral("OK")))});
        }));
        writer->start();
        // When the writer is held up, the transaction is rolled back to free it, and it is waited
        // for, before the check may leave the function: the thread uses local variables, and a
        // QThread must not be destroyed while it runs.
        const bool finished = writer->wait(5000);
        if (!finished) {
            open.exec(QStringLiteral("ROLLBACK"));
            writer->wait();
        }
        QVERIFY2(finished, "a change to another record waited on the open transaction");
        QVERIFY2(c.status == Status::Committed, qPrintable(describe(c)));

        std::vector<qint64> keys;
        qint64 head = 0;
        QVERIFY(b->changesSince(snapshot.journalHead, keys, head, &error));
        // The open transaction's change cannot be seen yet, so just the other record is listed,
        // although the journal may hold an earlier entry for the first.
        QCOMPARE(keys, std::vector<qint64>{other.key.key});
        // Committed later, by a transaction older than the last look: not missed.
        QVERIFY(open.exec(QStringLiteral("COMMIT")));
        // The head handed back above has to allow for transactions still open at that time. Were
        // it simply the highest position seen, an entry written earlier and committed later could
        // lie behind it and not be read.
        QVERIFY(b->changesSince(head, keys, head, &error));
        // Searched for, not compared as a whole list: a key may come a second time, which only
        // costs a fetch, while a missing one would leave an old record on show.
        QVERIFY2(std::find(keys.begin(), keys.end(), held.key.key) != keys.end(), "the later commit was missed");
    }

    // An agent's change to a record another client holds locked fails in
    // seconds, saying so, instead of waiting for that client.
    void lockedRecordFailsSoon()
    {
        auto a = agent(QStringLiteral("a@pc"));
        const TeamRow held = committedRow(*a, add(cells(QStringLiteral("6301"))));
        QSqlQuery open(admin(m_address.database));
        QVERIFY(open.exec(QStringLiteral("BEGIN")));
        QVERIFY(open.exec(QStringLiteral("UPDATE pellaro.records SET remark = 'mine' WHERE qq = '6301'")));
        // The lock is released on the next line by this same thread, so the commit has to give up
        // by its own time limit; without one the test would hang here. The ROLLBACK comes before
        // the checks so that a failing one leaves no lock behind.
        const TeamCommit c = a->commit({update(held, cells(QStringLiteral("6301"), QStringLiteral("OK")))});
        QVERIFY(open.exec(QStringLiteral("ROLLBACK")));
        QVERIFY2(c.status == Status::Failed, qPrintable(describe(c)));
        // A busy record has an error of its own, so it is taken neither for a conflict nor for a
        // lost connection.
        QCOMPARE(c.error.kind, Report::Kind::TeamRecordBusy);
        QVERIFY(!a->connectionLost());
    }

    // Importing a file again brings back no record deleted since, and says so.
    void reimportLeavesDeletedOut()
    {
        auto db = agent(QStringLiteral("a@pc"));
        RecordTable file;
        file.appendRow(cells(QStringLiteral("6401")));
        file.appendRow(cells(QStringLiteral("6402")));
        qint64 added = 0, deleted = 0;
        Report error;
        QVERIFY2(db->importRecords(file, &added, &error, &deleted), qPrintable(reportText(error)));
        QCOMPARE(added, qint64(2));
        TeamSnapshot snapshot;
        QVERIFY(db->fetchAll(snapshot, &error));
        // The import keeps the file's order from the top down, so the first key is that of 6401.
        const std::vector<qint64> keys = {snapshot.keys.front().key};
        std::vector<TeamRow> rows;
        QVERIFY(db->fetchRows(keys, rows, &error));
        QVERIFY(db->commit({remove(rows.front())}).status == Status::Committed);

        // The deleted record's cells stay known, whoever deleted it.
        QVERIFY(scalar(QStringLiteral("DELETE FROM pellaro.records WHERE qq = '6402' RETURNING 1")).isValid());
        std::vector<Cells> removed;
        QVERIFY2(db->fetchRemoved(removed, &error), qPrintable(reportText(error)));
        // Sorted, so the test does not depend on the order fetchRemoved gives. The cells are
        // compared one after another, and the QQ decides: 6401 before 6402.
        std::sort(removed.begin(), removed.end());
        QCOMPARE(removed, (std::vector<Cells>{rows.front().cells, cells(QStringLiteral("6402"))}));
        QVERIFY2(db->importRecords(file, &added, &error, &deleted), qPrintable(reportText(error)));
        QCOMPARE(added, qint64(0));
        // Both are counted as deleted, the one removed by the program and the one removed by a
        // plain DELETE.
        QCOMPARE(deleted, qint64(2));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM pellaro.records")).toInt(), 0);
        // An undone delete still puts it back: the same key, added again.
        TeamWrite back = add(rows.front().cells, rows.front().key.seq);
        back.key = rows.front().key.key;
        QVERIFY(db->commit({back}).status == Status::Committed);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM pellaro.deleted")).toInt(), 1);
    }

    // A database the first release made, records in it, becomes the
    // current schema in place at the next start, its records kept.
    void migratesVersionOneInPlace()
    {
        QProcess psql;
        psql.setProcessChannelMode(QProcess::MergedChannels);
        // ON_ERROR_STOP makes psql end with an error code at the first statement that fails, so a
        // half-loaded fixture does not pass for an old database.
        psql.start(QStringLiteral("psql"),
                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                    QStringLiteral("-d"), m_address.database, QStringLiteral("-f"),
                    QStringLiteral(PELLARO_SOURCE_DIR "/tests/team/fixtures/schema-v1.sql")});
        QVERIFY(psql.waitForFinished(30000));
        QVERIFY2(psql.exitCode() == 0, psql.readAll().constData());

        // The migration runs inside this open; there is no separate step for it.
        auto a = agent(QStringLiteral("a@pc"));
        QVERIFY(a->isOpen());
        QCOMPARE(scalar(QStringLiteral("SELECT max(version) FROM pellaro.schema_version")).toInt(),
                 TeamDatabase::schemaVersion());
        TeamSnapshot snapshot;
        Report error;
        QVERIFY2(a->fetchAll(snapshot, &error), qPrintable(reportText(error)));
        const std::vector<Cells> records = snapshotCells(snapshot);
        QCOMPARE(records.size(), size_t(2));
        QCOMPARE(records[1][RecordTable::Remark - 1], QStringLiteral("先别催"));
        QCOMPARE(records[0][RecordTable::Status - 1], QStringLiteral("OK"));
        // The marked record keeps who changed it and its version: the
        // migration notes who marked it without making that a change.
        QCOMPARE(scalar(QStringLiteral("SELECT version || ' ' || changed_by || ' ' || marked_by FROM pellaro.records"
                                       " WHERE key = 1002"))
                     .toString(),
                 QStringLiteral("2 李四@二号机 李四@二号机"));
        // Filling in the new columns must not look like changes made by agents, so the history
        // starts out empty.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM pellaro.history")).toInt(), 0);

        // Both agents work on it as on a new one: versions, journal, stamps.
        auto b = agent(QStringLiteral("b@pc"));
        std::vector<TeamRow> rows;
        QVERIFY(a->fetchRows({1001}, rows, &error));
        QCOMPARE(rows.front().key.version, 1);
        // The record had its version from the old schema, and the count goes on from there: 1
        // becomes 2. The name stored is now the database role, whatever the old rows hold.
        const TeamRow changed = committedRow(*a, update(rows.front(), cells(QStringLiteral("123456"))));
        QCOMPARE(changed.key.version, 2);
        QCOMPARE(changed.changedBy, scalar(QStringLiteral("SELECT session_user")).toString());
        std::vector<qint64> keys;
        qint64 head = 0;
        // A position taken from one program's snapshot serves another's query, as the journal
        // belongs to the database. The records that came with the old schema are not listed.
        QVERIFY2(b->changesSince(snapshot.journalHead, keys, head, &error), qPrintable(reportText(error)));
        QCOMPARE(keys, std::vector<qint64>{1001});
    }

    // A transaction whose client went silent stays open on the server: the
    // program ends it, by its id and process only, and it ends aborted.
    void aStuckTransactionIsEnded()
    {
        auto a = agent(QStringLiteral("a@pc"));
        committedRow(*a, add(cells(QStringLiteral("6501"))));
        QSqlQuery stuck(admin(m_address.database));
        QVERIFY(stuck.exec(QStringLiteral("BEGIN")));
        QVERIFY(stuck.exec(QStringLiteral("UPDATE pellaro.records SET remark = 'x' WHERE qq = '6501'")));
        // Both values are asked for inside the transaction: its id, by which its end can be looked
        // up later, and the server process that runs it.
        QVERIFY(stuck.exec(QStringLiteral("SELECT CAST(pg_current_xact_id() AS text), pg_backend_pid()"))
                && stuck.next());
        const qint64 xid = stuck.value(0).toLongLong(), pid = stuck.value(1).toLongLong();
        // Set to something other than the expected answer, so that Running is known to come from
        // the call.
        TeamDatabase::Ending ending = TeamDatabase::Ending::Committed;
        Report error;
        QVERIFY(a->transactionEnding(xid, &ending, &error));
        QCOMPARE(int(ending), int(TeamDatabase::Ending::Running));
        // Another transaction of that process is not touched.
        QVERIFY(a->endTransaction(xid + 1, pid, &error));
        QVERIFY(a->transactionEnding(xid, &ending, &error));
        QCOMPARE(int(ending), int(TeamDatabase::Ending::Running));
        QVERIFY(a->endTransaction(xid, pid, &error));
        // Asked again until it changes, since the server process takes a moment to stop after it
        // is told to.
        QTRY_VERIFY_WITH_TIMEOUT(a->transactionEnding(xid, &ending, &error) && ending != TeamDatabase::Ending::Running,
                                 5000);
        QCOMPARE(int(ending), int(TeamDatabase::Ending::Aborted));
        // The test's handle still counts as open though the server has dropped it. Closing it lets
        // admin() connect again for the query below.
        admin(m_address.database).close(); // its process is gone
        QCOMPARE(scalar(QStringLiteral("SELECT remark FROM pellaro.records WHERE qq = '6501'")).toString(), QString());
    }

    void droppedDuringCommitIsUnknown()
    {
        auto db = agent(QStringLiteral("a@pc"));
        // A deferred check that takes its time holds the COMMIT open while
        // the connection is cut.
        for (const char *sql :
             {"CREATE FUNCTION slow_commit() RETURNS trigger LANGUAGE plpgsql AS "
              "$$ BEGIN PERFORM pg_sleep(3); RETURN NULL; END $$",
              "CREATE CONSTRAINT TRIGGER slow_commit AFTER INSERT ON pellaro.records DEFERRABLE INITIALLY DEFERRED "
              "FOR EACH ROW EXECUTE FUNCTION slow_commit()"}) {
            // Run after agent(), since the trigger needs the table to be there. A deferred
            // constraint trigger fires at COMMIT, so its 3 seconds of sleep are a window in which
            // the commit has been sent and not answered.
            QSqlQuery q(admin(m_address.database));
            QVERIFY2(q.exec(QString::fromLatin1(sql)), qPrintable(q.lastError().text()));
        }
        const QString database = m_address.database;
        std::unique_ptr<QThread> cutter(QThread::create([this, database] {
            // Made inside the thread, because a Qt SQL connection may be used only by the thread
            // that made it. Its database name was copied for the thread beforehand.
            QSqlDatabase own = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("cutter"));
            own.setHostName(m_server.host);
            own.setPort(m_server.port);
            own.setUserName(m_server.user);
            own.setDatabaseName(database);
            if (own.open()) {
                // Up to 100 looks, 50 ms apart, make about 5 seconds, enough to meet the 3 seconds
                // of the commit. The text compared is exactly COMMIT, so the program has to end
                // its transactions with that statement, and the cutter's own query does not match.
                for (int i = 0; i < 100; ++i) {
                    QSqlQuery q(own);
                    if (q.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                              "WHERE query = 'COMMIT' AND state = 'active'"))
                        && q.next())
                        break;
                    QThread::msleep(50);
                }
            }
            own.close();
        }));
        cutter->start();
        const TeamCommit c = db->commit({add(cells(QStringLiteral("9001")))});
        QVERIFY(cutter->wait(30000));
        // The thread has ended and its handle has gone with it, so the name can be removed from
        // here.
        QSqlDatabase::removeDatabase(QStringLiteral("cutter"));
        // The COMMIT went out and no answer came. From this side it may or may not have taken
        // effect, so neither Committed nor Failed would be true.
        QVERIFY2(c.status == Status::Unknown, qPrintable(describe(c)));
        QCOMPARE(c.error.kind, Report::Kind::TeamCommitCutOff);
        QVERIFY(db->connectionLost());
        // Cut before it ended, so nothing was added: the server says so by
        // the transaction's id, once its backend has gone.
        Report error;
        QVERIFY2(db->open(m_address, &error), qPrintable(reportText(error)));
        // The id has to be known before the COMMIT is sent; afterwards there is no connection left
        // to ask on.
        QVERIFY(c.xid != 0);
        TeamDatabase::Ending ending = TeamDatabase::Ending::Running;
        // The old server process may still be ending when the program is back, so Running is a
        // possible first answer and the question is repeated.
        QTRY_VERIFY_WITH_TIMEOUT(
            db->transactionEnding(c.xid, &ending, &error) && ending != TeamDatabase::Ending::Running, 10000);
        QCOMPARE(int(ending), int(TeamDatabase::Ending::Aborted));
        TeamSnapshot snapshot;
        QVERIFY(db->fetchAll(snapshot, &error));
        // The server's verdict agrees with the data: the transaction was aborted and no record is
        // there.
        QVERIFY(snapshot.keys.empty());
    }

    // Last: it stops the server, and starts it again for what follows.
    void stoppedServerIsNoticed()
    {
        auto db = agent(QStringLiteral("a@pc"));
        const TeamRow r = committedRow(*db, add(cells(QStringLiteral("7001"))));
        // One agent will make a call after the stop and one will not, since a lost server is
        // noticed in two ways. The second looks every 100 ms here, to keep the test short.
        QSignalSpy lost(db.get(), &TeamDatabase::lost);
        auto idle = agent(QStringLiteral("b@pc"));
        idle->setIdleCheckInterval(100);
        QSignalSpy idleLost(idle.get(), &TeamDatabase::lost);
        const QString pgctl = qEnvironmentVariable("PELLARO_TEST_PGCTL");
        QVERIFY(!pgctl.isEmpty());
        // The fast mode cuts the open connections; the smart mode would wait for the clients to
        // leave, and they are in this process.
        QCOMPARE(QProcess::execute(pgctl, {QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("fast")}), 0);
        // Started again by the guard if a check below leaves the function early.
        auto restart = qScopeGuard([&] { QProcess::execute(pgctl, {QStringLiteral("start")}); });

        const TeamCommit c = db->commit({update(r, cells(QStringLiteral("7001"), QStringLiteral("OK")))});
        // Failed and not Unknown: the link was gone before a COMMIT could be sent, so the change
        // certainly did not take effect.
        QVERIFY2(c.status == Status::Failed, qPrintable(describe(c)));
        QVERIFY2(reportText(c.error).contains(QStringLiteral("无法连接到数据库服务器")), qPrintable(describe(c)));
        QVERIFY(db->connectionLost());
        // A program that made no call notices too, from its socket.
        QTRY_COMPARE_WITH_TIMEOUT(idleLost.count(), 1, 5000);
        QVERIFY(idle->connectionLost());
        // One signal for the loss, however many calls notice it.
        QCOMPARE(lost.count(), 1);
        TeamSnapshot snapshot;
        Report error;
        QVERIFY(!db->fetchAll(snapshot, &error));
        // While the connection is lost, calls answer that the program is waiting to reconnect, and
        // it takes an open() to end that state.
        QCOMPARE(error.kind, Report::Kind::TeamWaitingToReconnect);

        // Back when the server is.
        restart.dismiss();
        QCOMPARE(QProcess::execute(pgctl, {QStringLiteral("start")}), 0);
        QVERIFY2(db->open(m_address, &error), qPrintable(reportText(error)));
        QVERIFY(!db->connectionLost());
        QVERIFY(db->fetchAll(snapshot, &error));
        QCOMPARE(snapshot.keys.size(), size_t(1));
        // Still version 1: the update that failed left no trace, and the record committed before
        // the stop is there.
        QCOMPARE(snapshot.keys[0].version, 1);
    }
};

// Makes a QCoreApplication, so no display is needed, and its event loop carries the signals the
// spies wait for.
QTEST_GUILESS_MAIN(TeamDatabaseTest)
#include "teamdatabase_test.moc"
