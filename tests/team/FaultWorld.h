#pragma once

// What the team fault tests share: agents (order books without windows) on
// the test's server through a TcpProxy, a person at psql writing straight
// into pellaro.records, and a log of every row change the server committed,
// kept by a trigger of the test's own, which says which program made it.

#include "core/OrderBook.h"
#include "core/RecordFile.h"
#include "core/TeamDatabase.h"
#include "support/ReportText.h"
#include "team/TcpProxy.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>
#include <optional>

namespace pellaro::testing {

using Cells = RecordTable::Cells;

inline qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

inline QString cellsText(const std::optional<Cells> &cells)
{
    if (!cells)
        return QStringLiteral("<none>");
    return QStringList(cells->begin(), cells->end()).join(u'|');
}

// Every QQ a report names, in its parts too.
inline void namesIn(const Report &r, QStringList &out)
{
    out += r.names;
    for (const Report &part : r.parts)
        namesIn(part, out);
}

// An agent's program: an order book on the team's database, with a folder
// of its own for its settings. `app` names its connections to the server
// (application_name), so that the server's log tells its changes apart.
struct FaultAgent
{
    QString app;
    QTemporaryDir dir;
    std::unique_ptr<OrderBook> book;

    FaultAgent(TeamAddress address, const QString &name)
        : app(name)
    {
        address.options << QStringLiteral("application_name=") + name;
        book = std::make_unique<OrderBook>(dir.path());
        book->useTeam(new TeamLink(address, name + QStringLiteral("@test")));
        book->startUp();
    }
    OrderBook *operator->() { return book.get(); }
    const OrderBook *operator->() const { return book.get(); }

    // The list, top down, each record's six cells.
    std::vector<Cells> rows() const
    {
        std::vector<Cells> out;
        for (qsizetype p = 1; p <= book->table().count(); ++p)
            out.push_back(book->table().cells(p));
        return out;
    }
    // The records by QQ (the fault tests never change a QQ).
    std::map<QString, Cells> byQq() const
    {
        std::map<QString, Cells> out;
        for (qsizetype p = 1; p <= book->table().count(); ++p)
            out.emplace(book->table().subItem(p, RecordTable::QQ), book->table().cells(p));
        return out;
    }
    RecordId idOf(const QString &qq) const
    {
        for (qsizetype p = 1; p <= book->table().count(); ++p) {
            if (book->table().subItem(p, RecordTable::QQ) == qq)
                return book->table().idAt(p);
        }
        return 0;
    }
    QString cell(const QString &qq, int subItem) const
    {
        for (qsizetype p = 1; p <= book->table().count(); ++p) {
            if (book->table().subItem(p, RecordTable::QQ) == qq)
                return book->table().subItem(p, subItem);
        }
        return QStringLiteral("<gone>");
    }
    bool settled() const
    {
        return book->canChange() && book->team()->pendingCommits() == 0 && !book->hasUnsavedChanges();
    }
};

// One committed row change, as the server's trigger logged it.
struct RowChange
{
    qint64 id = 0;
    qint64 atMs = 0;
    QString app; // the program's application_name
    QString op;  // INSERT, UPDATE or DELETE
    qint64 key = 0;
    std::optional<Cells> before, after;
};

// The server's side: a database of the test's own, an admin connection,
// and psql's person.
class FaultServer
{
public:
    TeamAddress server; // over TCP, straight to the server
    TeamAddress address; // the test's database, straight
    QString pgctl;

    bool init(const QString &database, QString *why)
    {
        Report error;
        const auto parsed = TeamAddress::parse(qEnvironmentVariable("PELLARO_TEST_TCP_DATABASE"), &error);
        if (!parsed) {
            *why = QStringLiteral("run under tests/team/with_postgres.sh: ") + reportText(error);
            return false;
        }
        server = *parsed;
        pgctl = qEnvironmentVariable("PELLARO_TEST_PGCTL");
        address = server;
        address.database = database;
        QSqlQuery q(connection(QStringLiteral("fault-admin"), server));
        if (!q.exec(QStringLiteral("CREATE DATABASE %1").arg(database))) {
            *why = q.lastError().text();
            return false;
        }
        return true;
    }

    // A connection of its own name, opened again if the server went away.
    QSqlDatabase connection(const QString &name, const TeamAddress &to)
    {
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                       : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        if (db.isOpen()) {
            QSqlQuery ping(db);
            if (ping.exec(QStringLiteral("SELECT 1")))
                return db;
            db.close();
        }
        db.setHostName(to.host);
        db.setPort(to.port);
        db.setUserName(to.user);
        db.setDatabaseName(to.database);
        db.setConnectOptions(QStringLiteral("application_name=") + name + QStringLiteral(";connect_timeout=5"));
        db.open();
        return db;
    }
    QSqlDatabase db(const QString &name = QStringLiteral("fault-sql")) { return connection(name, address); }

    // The log of committed row changes; installed once the schema is there.
    bool installLog(QString *why)
    {
        QSqlQuery q(db(QStringLiteral("fault-log")));
        const QStringList statements{
            QStringLiteral("CREATE TABLE public.fault_log (id bigserial PRIMARY KEY,"
                           " at timestamptz NOT NULL DEFAULT clock_timestamp(),"
                           " app text NOT NULL DEFAULT current_setting('application_name'),"
                           " op text NOT NULL, key bigint NOT NULL, before text[], after text[])"),
            QStringLiteral("CREATE FUNCTION public.fault_log_row() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                           " INSERT INTO public.fault_log (op, key, before, after) VALUES (TG_OP,"
                           "  CASE WHEN TG_OP = 'DELETE' THEN OLD.key ELSE NEW.key END,"
                           "  CASE WHEN TG_OP = 'INSERT' THEN NULL ELSE ARRAY[OLD.record_date, OLD.qq,"
                           "   OLD.wangwang, OLD.remind_date, OLD.status, OLD.remark] END,"
                           "  CASE WHEN TG_OP = 'DELETE' THEN NULL ELSE ARRAY[NEW.record_date, NEW.qq,"
                           "   NEW.wangwang, NEW.remind_date, NEW.status, NEW.remark] END);"
                           " RETURN NULL; END $$"),
            QStringLiteral("CREATE TRIGGER fault_log AFTER INSERT OR UPDATE OR DELETE ON pellaro.records"
                           " FOR EACH ROW EXECUTE FUNCTION public.fault_log_row()"),
        };
        for (const QString &s : statements) {
            if (!q.exec(s)) {
                *why = q.lastError().text();
                return false;
            }
        }
        return true;
    }

    std::vector<RowChange> changes()
    {
        std::vector<RowChange> out;
        QSqlQuery q(db(QStringLiteral("fault-log")));
        q.exec(QStringLiteral("SELECT id, (extract(epoch FROM at) * 1000)::bigint, app, op, key,"
                              " array_to_string(before, '|', ''), array_to_string(after, '|', '')"
                              " FROM public.fault_log ORDER BY id"));
        auto cells = [](const QVariant &v) -> std::optional<Cells> {
            if (v.isNull())
                return std::nullopt;
            const QStringList parts = v.toString().split(u'|');
            Cells c;
            for (int k = 0; k < RecordTable::SubItemCount && k < parts.size(); ++k)
                c[size_t(k)] = parts[k];
            return c;
        };
        while (q.next()) {
            RowChange c;
            c.id = q.value(0).toLongLong();
            c.atMs = q.value(1).toLongLong();
            c.app = q.value(2).toString();
            c.op = q.value(3).toString();
            c.key = q.value(4).toLongLong();
            c.before = cells(q.value(5));
            c.after = cells(q.value(6));
            out.push_back(std::move(c));
        }
        return out;
    }

    // The records as the database holds them, in the list's order.
    std::optional<std::vector<Cells>> stored()
    {
        TeamDatabase reader(QStringLiteral("fault-check"));
        Report error;
        if (!reader.open(address, &error))
            return std::nullopt;
        TeamSnapshot all;
        if (!reader.fetchAll(all, &error))
            return std::nullopt;
        RecordTable table;
        SplitRecords split = splitRecords(all.bytes, false);
        table.appendParsed(std::move(all.bytes), std::move(split.records), std::move(split.longEnds));
        std::vector<Cells> out;
        for (qsizetype p = 1; p <= table.count(); ++p)
            out.push_back(table.cells(p));
        return out;
    }

    // What a person types in psql: no version, no journal, just the row.
    bool personUpdates(const QString &qq, const QString &column, const QString &value)
    {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("UPDATE pellaro.records SET %1 = :v WHERE qq = :qq").arg(column));
        q.bindValue(QStringLiteral(":v"), value);
        q.bindValue(QStringLiteral(":qq"), qq);
        return q.exec() && q.numRowsAffected() > 0;
    }
    bool personDeletes(const QString &qq)
    {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("DELETE FROM pellaro.records WHERE qq = :qq"));
        q.bindValue(QStringLiteral(":qq"), qq);
        return q.exec() && q.numRowsAffected() > 0;
    }
    bool personInserts(qint64 key, const Cells &c)
    {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("INSERT INTO pellaro.records (key, record_date, qq, wangwang, remind_date, status,"
                                 " remark) VALUES (:k, :c0, :c1, :c2, :c3, :c4, :c5)"));
        q.bindValue(QStringLiteral(":k"), key);
        for (int k = 0; k < RecordTable::SubItemCount; ++k)
            q.bindValue(QStringLiteral(":c%1").arg(k), c[size_t(k)]);
        return q.exec();
    }
};

} // namespace pellaro::testing
