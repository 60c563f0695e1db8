#include "core/TeamDatabase.h"

#include "core/DateText.h"
#include "core/Gb18030.h"

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QHash>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

#include <libpq-fe.h>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <algorithm>
#include <chrono>

namespace pellaro {

namespace {

const QString DriverName = QStringLiteral("QPSQL");
const QString Channel = QStringLiteral("pellaro_changes");

// The schema this program reads and writes; a database made by a newer
// program is refused rather than written in a shape this one does not know.
constexpr int SchemaVersion = 4;

// Advisory lock keys: the first makes starting programs migrate one at a
// time; the second ordered the journal of schema 1, whose programs still
// take it.
constexpr int LockClass = 0x50656c6c; // "Pell"
constexpr int MigrationLock = 1;
constexpr int JournalLock = 2;

// Journal entries older than this are dropped when a program opens the
// database: every running program has long read them.
constexpr int JournalDays = 7;

// How often an idle connection is checked.
constexpr int IdleCheckMsec = 5000;
// How long a change waits for a record another client holds locked.
constexpr int LockWaitMsec = 4000;

// Rows per statement in a large commit or import: one bound array each.
constexpr int BatchRows = 10000;
// fetchAll reserves at most this many bytes up front; more grow as they come.
constexpr qint64 MaxFetchReserve = qint64(1) << 31;
// Characters fetchAll encodes at a time.
constexpr qsizetype EncodeBlock = 1 << 16;

const char *const CellColumns[RecordCellCount] = {"record_date", "qq", "wangwang", "remind_date", "status", "remark"};

// The first schema, in statements run in one transaction.
QStringList schemaVersion1()
{
    return {
        QStringLiteral("CREATE TABLE pellaro.records ("
                       " key bigint PRIMARY KEY CHECK (key <> 0),"
                       " seq bigint NOT NULL,"
                       " version integer NOT NULL DEFAULT 1,"
                       " record_date text NOT NULL,"
                       " qq text NOT NULL,"
                       " wangwang text NOT NULL,"
                       " remind_date text NOT NULL,"
                       " status text NOT NULL,"
                       " remark text NOT NULL,"
                       " remind_day date,"
                       " changed_by text NOT NULL DEFAULT '',"
                       " changed_at timestamptz NOT NULL DEFAULT now(),"
                       // "|" and CR separate cells and records in the record
                       // file; a cell holding one could not be exported.
                       " CONSTRAINT cells_fit_record_file CHECK ("
                       "  strpos(record_date || qq || wangwang || remind_date || status || remark, '|') = 0"
                       "  AND strpos(record_date || qq || wangwang || remind_date || status || remark, chr(13)) = 0))"),
        QStringLiteral("CREATE SEQUENCE pellaro.record_seq"),
        QStringLiteral("ALTER TABLE pellaro.records ALTER COLUMN seq SET DEFAULT nextval('pellaro.record_seq')"),
        // The list's order, read backwards by fetchAll without a sort.
        QStringLiteral("CREATE INDEX records_order ON pellaro.records (seq, key)"),
        QStringLiteral("CREATE INDEX records_due ON pellaro.records (remind_day) WHERE status <> 'OK'"),
        // Trigram indexes serve any substring search; pg_trgm is contrib and
        // may be missing or not ours to install, so plain ones stand in.
        QStringLiteral(
            "DO $$ DECLARE s text; BEGIN"
            " BEGIN"
            "  CREATE EXTENSION IF NOT EXISTS pg_trgm WITH SCHEMA pellaro;"
            "  SELECT n.nspname INTO s FROM pg_extension e JOIN pg_namespace n ON n.oid = e.extnamespace"
            "   WHERE e.extname = 'pg_trgm';"
            "  EXECUTE format('CREATE INDEX records_qq ON pellaro.records USING gin (qq %I.gin_trgm_ops)', s);"
            "  EXECUTE format('CREATE INDEX records_wangwang ON pellaro.records"
            " USING gin (wangwang %I.gin_trgm_ops)', s);"
            // Only a server without the extension, or a role that may not
            // add it, falls back to plain indexes; any other failure stops
            // the migration and is told.
            " EXCEPTION WHEN undefined_file OR insufficient_privilege OR feature_not_supported THEN"
            "  CREATE INDEX records_qq ON pellaro.records (qq);"
            "  CREATE INDEX records_wangwang ON pellaro.records (wangwang);"
            " END;"
            " END $$"),
        QStringLiteral("CREATE TABLE pellaro.journal ("
                       " position bigserial PRIMARY KEY,"
                       " key bigint NOT NULL,"
                       " session text NOT NULL,"
                       " at timestamptz NOT NULL DEFAULT now())"),
        QStringLiteral("CREATE INDEX journal_at ON pellaro.journal (at)"),
        // Every change by any client lands in the journal, so other programs
        // fetch just those rows. The lock makes positions commit in order: a
        // reader that saw position N never later meets a smaller one.
        QStringLiteral("CREATE FUNCTION pellaro.journal_new_rows() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                       " PERFORM pg_advisory_xact_lock(%1, %2);"
                       " INSERT INTO pellaro.journal (key, session)"
                       "  SELECT key, coalesce(current_setting('pellaro.session', true), '') FROM new_rows;"
                       " IF FOUND THEN PERFORM pg_notify('pellaro_changes', ''); END IF;"
                       " RETURN NULL; END $$")
            .arg(LockClass)
            .arg(JournalLock),
        QStringLiteral("CREATE FUNCTION pellaro.journal_old_rows() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                       " PERFORM pg_advisory_xact_lock(%1, %2);"
                       " INSERT INTO pellaro.journal (key, session)"
                       "  SELECT key, coalesce(current_setting('pellaro.session', true), '') FROM old_rows;"
                       " IF FOUND THEN PERFORM pg_notify('pellaro_changes', ''); END IF;"
                       " RETURN NULL; END $$")
            .arg(LockClass)
            .arg(JournalLock),
        QStringLiteral("CREATE TRIGGER records_inserted AFTER INSERT ON pellaro.records"
                       " REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT"
                       " EXECUTE FUNCTION pellaro.journal_new_rows()"),
        QStringLiteral("CREATE TRIGGER records_updated AFTER UPDATE ON pellaro.records"
                       " REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT"
                       " EXECUTE FUNCTION pellaro.journal_new_rows()"),
        QStringLiteral("CREATE TRIGGER records_deleted AFTER DELETE ON pellaro.records"
                       " REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT"
                       " EXECUTE FUNCTION pellaro.journal_old_rows()"),
        // The last position pruning dropped: a program that read the
        // journal only up to before it may have missed changes.
        QStringLiteral("CREATE TABLE pellaro.journal_horizon (position bigint NOT NULL)"),
        QStringLiteral("INSERT INTO pellaro.journal_horizon VALUES (0)"),
        // The agents' role may not delete from the journal; pruning runs
        // with the owner's rights and touches nothing else.
        QStringLiteral("CREATE FUNCTION pellaro.prune_journal(days integer) RETURNS void LANGUAGE plpgsql"
                       " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$"
                       " DECLARE gone bigint; BEGIN"
                       " WITH d AS (DELETE FROM pellaro.journal WHERE at < now() - make_interval(days => days)"
                       "  RETURNING position) SELECT max(position) INTO gone FROM d;"
                       " IF gone IS NOT NULL THEN"
                       "  UPDATE pellaro.journal_horizon SET position = greatest(position, gone);"
                       " END IF; END $$"),
        QStringLiteral("REVOKE ALL ON FUNCTION pellaro.prune_journal(integer) FROM PUBLIC"),
        // scripts/team/create-role.sql makes the agents' group role; where
        // it exists, it gets exactly what the program needs.
        QStringLiteral("DO $$ BEGIN IF EXISTS (SELECT FROM pg_roles WHERE rolname = 'pellaro_agents') THEN"
                       " GRANT USAGE ON SCHEMA pellaro TO pellaro_agents;"
                       " GRANT SELECT ON pellaro.schema_version TO pellaro_agents;"
                       " GRANT SELECT, INSERT, UPDATE, DELETE ON pellaro.records TO pellaro_agents;"
                       " GRANT SELECT, INSERT ON pellaro.journal TO pellaro_agents;"
                       " GRANT SELECT ON pellaro.journal_horizon TO pellaro_agents;"
                       " GRANT USAGE ON SEQUENCE pellaro.record_seq, pellaro.journal_position_seq TO pellaro_agents;"
                       " GRANT EXECUTE ON FUNCTION pellaro.prune_journal(integer) TO pellaro_agents;"
                       " END IF; END $$"),
    };
}

// The second schema, over the first. The database, not the agent, stamps
// who changed a record and when, counts its versions and writes the
// journal: an agent's role can neither forge history nor blind the others.
// The journal is read by transaction id instead of under one global lock,
// so one long transaction anywhere no longer holds up every agent's change.
// Deleted records are remembered, so that importing a file again does not
// bring them back.
QStringList schemaVersion2()
{
    return {
        // changed_by is the database role of the session (session_user stays
        // the agent's own inside SECURITY DEFINER functions), changed_at the
        // server's clock, and every change counts the version on, whoever
        // writes it: a plain UPDATE in psql makes a conflict as ours do.
        QStringLiteral("CREATE FUNCTION pellaro.stamp_record() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                       " NEW.changed_by := session_user;"
                       " NEW.changed_at := statement_timestamp();"
                       " IF TG_OP = 'INSERT' THEN NEW.version := 1; ELSE NEW.version := OLD.version + 1; END IF;"
                       " RETURN NEW; END $$"),
        QStringLiteral("CREATE TRIGGER records_stamped BEFORE INSERT OR UPDATE ON pellaro.records"
                       " FOR EACH ROW EXECUTE FUNCTION pellaro.stamp_record()"),
        // Which transaction wrote each entry: a reader takes what committed
        // below the oldest transaction still running as read for good, and
        // reads the rest again next time (see changesSince).
        QStringLiteral("ALTER TABLE pellaro.journal ADD COLUMN xid xid8 NOT NULL DEFAULT pg_current_xact_id()"),
        QStringLiteral("CREATE INDEX journal_xid ON pellaro.journal (xid)"),
        QStringLiteral("ALTER TABLE pellaro.journal_horizon ADD COLUMN xid xid8 NOT NULL DEFAULT '0'"),
        QStringLiteral("CREATE TABLE pellaro.deleted ("
                       " key bigint PRIMARY KEY,"
                       " deleted_at timestamptz NOT NULL DEFAULT now())"),
        QStringLiteral("CREATE INDEX deleted_at ON pellaro.deleted (deleted_at)"),
        // The journal's triggers run with the owner's rights, so that agents
        // need no right to write the journal themselves, and without a lock.
        QStringLiteral("CREATE OR REPLACE FUNCTION pellaro.journal_new_rows() RETURNS trigger LANGUAGE plpgsql"
                       " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$ BEGIN"
                       " INSERT INTO pellaro.journal (key, session)"
                       "  SELECT key, coalesce(current_setting('pellaro.session', true), '') FROM new_rows;"
                       " IF FOUND THEN PERFORM pg_notify('pellaro_changes', ''); END IF;"
                       " IF TG_OP = 'INSERT' THEN"
                       "  DELETE FROM pellaro.deleted d USING new_rows n WHERE d.key = n.key;"
                       " END IF;"
                       " RETURN NULL; END $$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION pellaro.journal_old_rows() RETURNS trigger LANGUAGE plpgsql"
                       " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$ BEGIN"
                       " INSERT INTO pellaro.journal (key, session)"
                       "  SELECT key, coalesce(current_setting('pellaro.session', true), '') FROM old_rows;"
                       " IF FOUND THEN PERFORM pg_notify('pellaro_changes', ''); END IF;"
                       " INSERT INTO pellaro.deleted (key) SELECT key FROM old_rows"
                       "  ON CONFLICT (key) DO UPDATE SET deleted_at = now();"
                       " RETURN NULL; END $$"),
        // Pruning keeps at least a week, whatever the caller asks, and
        // deletions for half a year.
        QStringLiteral("CREATE OR REPLACE FUNCTION pellaro.prune_journal(days integer) RETURNS void LANGUAGE plpgsql"
                       " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$"
                       " DECLARE gone bigint; gone_xid xid8; BEGIN"
                       " WITH d AS (DELETE FROM pellaro.journal"
                       "  WHERE at < now() - make_interval(days => greatest(coalesce(days, 7), 7))"
                       "  RETURNING position, xid) SELECT max(position), max(xid) INTO gone, gone_xid FROM d;"
                       " IF gone IS NOT NULL THEN"
                       "  UPDATE pellaro.journal_horizon SET position = greatest(position, gone),"
                       "   xid = greatest(xid, gone_xid);"
                       " END IF;"
                       " DELETE FROM pellaro.deleted WHERE deleted_at < now() - interval '180 days';"
                       " END $$"),
        QStringLiteral("REVOKE ALL ON pellaro.journal, pellaro.journal_horizon, pellaro.deleted FROM PUBLIC"),
        QStringLiteral("REVOKE ALL ON SEQUENCE pellaro.journal_position_seq FROM PUBLIC"),
        QStringLiteral("DO $$ BEGIN IF EXISTS (SELECT FROM pg_roles WHERE rolname = 'pellaro_agents') THEN"
                       " REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON pellaro.journal FROM pellaro_agents;"
                       " REVOKE ALL ON SEQUENCE pellaro.journal_position_seq FROM pellaro_agents;"
                       " GRANT SELECT ON pellaro.journal, pellaro.journal_horizon, pellaro.deleted TO pellaro_agents;"
                       " END IF; END $$"),
    };
}

// A deleted record keeps its cells for as long as its key is remembered,
// so that an import can tell a record someone deleted from a new one, and
// its version: a record put back (an undone delete) counts on from it. Were
// it to start at 1 again, a change another agent based on the record's
// first version would pass the version check and land over the changes
// made since, which that agent never saw.
QStringList schemaVersion3()
{
    return {
        QStringLiteral("ALTER TABLE pellaro.deleted ADD COLUMN cells text[], ADD COLUMN version integer"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION pellaro.stamp_record() RETURNS trigger LANGUAGE plpgsql"
            " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$ BEGIN"
            " NEW.changed_by := session_user;"
            " NEW.changed_at := statement_timestamp();"
            " IF TG_OP = 'INSERT' THEN"
            "  NEW.version := coalesce((SELECT d.version FROM pellaro.deleted d WHERE d.key = NEW.key), 0) + 1;"
            " ELSE NEW.version := OLD.version + 1; END IF;"
            " RETURN NEW; END $$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION pellaro.journal_old_rows() RETURNS trigger LANGUAGE plpgsql"
                       " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$ BEGIN"
                       " INSERT INTO pellaro.journal (key, session)"
                       "  SELECT key, coalesce(current_setting('pellaro.session', true), '') FROM old_rows;"
                       " IF FOUND THEN PERFORM pg_notify('pellaro_changes', ''); END IF;"
                       " INSERT INTO pellaro.deleted (key, cells, version)"
                       "  SELECT key, ARRAY[record_date, qq, wangwang, remind_date, status, remark], version"
                       "  FROM old_rows"
                       "  ON CONFLICT (key) DO UPDATE SET deleted_at = now(), cells = EXCLUDED.cells,"
                       "  version = EXCLUDED.version;"
                       " RETURN NULL; END $$"),
    };
}

// Who did what: the database keeps every change to a record (added, its
// cells before and after, deleted) with the agent's role and the server's
// time, for half a year, whoever made it (a psql UPDATE too). Agents may
// read it and nothing else. Each record also keeps who last marked it
// handled (已操作), for the list of one's own.
QStringList schemaVersion4()
{
    const QString cells =
        QStringLiteral("ARRAY[%1.record_date, %1.qq, %1.wangwang, %1.remind_date, %1.status, %1.remark]");
    return {
        QStringLiteral("CREATE TABLE pellaro.history ("
                       " id bigserial PRIMARY KEY,"
                       " key bigint NOT NULL,"
                       " at timestamptz NOT NULL DEFAULT statement_timestamp(),"
                       " agent text NOT NULL DEFAULT session_user,"
                       " action \"char\" NOT NULL CHECK (action IN ('A', 'C', 'D')),"
                       " before text[],"
                       " after text[])"),
        QStringLiteral("CREATE INDEX history_key ON pellaro.history (key, id)"),
        QStringLiteral("CREATE INDEX history_at ON pellaro.history (at)"),
        // An added record's cells are the record's own until it changes, and
        // an import of a million adds nothing but a line each.
        QStringLiteral("CREATE FUNCTION pellaro.history_added() RETURNS trigger LANGUAGE plpgsql"
                       " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$ BEGIN"
                       " INSERT INTO pellaro.history (key, action, agent) SELECT key, 'A', session_user FROM new_rows;"
                       " RETURN NULL; END $$"),
        // The transition tables have no statistics: left to itself the planner
        // pairs old and new rows in a nested loop, and a mark of 10,000 records
        // took a minute. Hashed, it takes a fraction of a second.
        QStringLiteral("CREATE FUNCTION pellaro.history_changed() RETURNS trigger LANGUAGE plpgsql"
                       " SECURITY DEFINER SET search_path = pg_catalog, pg_temp"
                       " SET enable_nestloop = off SET enable_mergejoin = off AS $$ BEGIN"
                       " INSERT INTO pellaro.history (key, action, agent, before, after)"
                       "  SELECT n.key, 'C', session_user, %1, %2 FROM new_rows n JOIN old_rows o ON o.key = n.key"
                       "  WHERE %1 IS DISTINCT FROM %2;"
                       " RETURN NULL; END $$")
            .arg(cells.arg(QStringLiteral("o")), cells.arg(QStringLiteral("n"))),
        QStringLiteral("CREATE FUNCTION pellaro.history_deleted() RETURNS trigger LANGUAGE plpgsql"
                       " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$ BEGIN"
                       " INSERT INTO pellaro.history (key, action, agent, before) SELECT o.key, 'D', session_user, %1"
                       "  FROM old_rows o;"
                       " RETURN NULL; END $$")
            .arg(cells.arg(QStringLiteral("o"))),
        QStringLiteral(
            "CREATE TRIGGER history_inserted AFTER INSERT ON pellaro.records"
            " REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION pellaro.history_added()"),
        QStringLiteral("CREATE TRIGGER history_updated AFTER UPDATE ON pellaro.records"
                       " REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows FOR EACH STATEMENT"
                       " EXECUTE FUNCTION pellaro.history_changed()"),
        QStringLiteral(
            "CREATE TRIGGER history_deleted AFTER DELETE ON pellaro.records"
            " REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT EXECUTE FUNCTION pellaro.history_deleted()"),
        QStringLiteral("REVOKE ALL ON pellaro.history FROM PUBLIC"),
        QStringLiteral("REVOKE ALL ON SEQUENCE pellaro.history_id_seq FROM PUBLIC"),
        // Who marked it handled last: set as the mark is made, gone when it is taken off.
        QStringLiteral("ALTER TABLE pellaro.records ADD COLUMN marked_by text"),
        // Filled in for the records marked before, as the database's own
        // note: no trigger stamps, counts, journals or keeps it as a change.
        QStringLiteral("ALTER TABLE pellaro.records DISABLE TRIGGER USER"),
        QStringLiteral("UPDATE pellaro.records SET marked_by = changed_by WHERE status = 'OK'"),
        QStringLiteral("ALTER TABLE pellaro.records ENABLE TRIGGER USER"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION pellaro.stamp_record() RETURNS trigger LANGUAGE plpgsql"
            " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$ BEGIN"
            " NEW.changed_by := session_user;"
            " NEW.changed_at := statement_timestamp();"
            " IF TG_OP = 'INSERT' THEN"
            "  NEW.version := coalesce((SELECT d.version FROM pellaro.deleted d WHERE d.key = NEW.key), 0) + 1;"
            " ELSE NEW.version := OLD.version + 1; END IF;"
            // A record added already handled (an import of old orders) was
            // marked by nobody here.
            " IF NEW.status <> 'OK' OR TG_OP = 'INSERT' THEN NEW.marked_by := NULL;"
            " ELSIF OLD.status IS DISTINCT FROM 'OK' THEN NEW.marked_by := session_user;"
            " ELSE NEW.marked_by := OLD.marked_by; END IF;"
            " RETURN NEW; END $$"),
        QStringLiteral("CREATE INDEX records_marked_by ON pellaro.records (marked_by) WHERE marked_by IS NOT NULL"),
        // Pruning keeps the history for half a year, as the deletions.
        QStringLiteral("CREATE OR REPLACE FUNCTION pellaro.prune_journal(days integer) RETURNS void LANGUAGE plpgsql"
                       " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$"
                       " DECLARE gone bigint; gone_xid xid8; BEGIN"
                       " WITH d AS (DELETE FROM pellaro.journal"
                       "  WHERE at < now() - make_interval(days => greatest(coalesce(days, 7), 7))"
                       "  RETURNING position, xid) SELECT max(position), max(xid) INTO gone, gone_xid FROM d;"
                       " IF gone IS NOT NULL THEN"
                       "  UPDATE pellaro.journal_horizon SET position = greatest(position, gone),"
                       "   xid = greatest(xid, gone_xid);"
                       " END IF;"
                       " DELETE FROM pellaro.deleted WHERE deleted_at < now() - interval '180 days';"
                       " DELETE FROM pellaro.history WHERE at < now() - interval '180 days';"
                       " END $$"),
        QStringLiteral("DO $$ BEGIN IF EXISTS (SELECT FROM pg_roles WHERE rolname = 'pellaro_agents') THEN"
                       " GRANT SELECT ON pellaro.history TO pellaro_agents;"
                       " END IF; END $$"),
    };
}

Report report(Report::Kind kind, const QString &detail = QString())
{
    Report r;
    r.kind = kind;
    r.detail = detail;
    return r;
}

// A report that says why, in its one part.
Report because(Report::Kind kind, Report why)
{
    Report r = report(kind);
    r.parts.push_back(std::move(why));
    return r;
}

// The server's own words of an error, else the driver's.
QString serverText(const QSqlError &e)
{
    return e.databaseText().trimmed().isEmpty() ? e.text().trimmed() : e.databaseText().trimmed();
}

// A PostgreSQL array literal of texts, bound as one parameter: every
// element quoted, so no text is ever read as NULL or as a separator.
void appendArrayText(QString &out, QStringView text)
{
    out += out.isEmpty() ? u'{' : u',';
    out += u'"';
    for (QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
}

QString closeArray(QString array)
{
    if (array.isEmpty())
        return QStringLiteral("{}");
    array += u'}';
    return array;
}

template <typename Number> QString numberArray(const std::vector<Number> &values)
{
    QString out = QStringLiteral("{");
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += u',';
        out += QString::number(values[i]);
    }
    out += u'}';
    return out;
}

// Reads "{1,2,3}" or "1 2 3": the integers in it, in order.
std::vector<qint64> parseNumbers(QStringView text)
{
    std::vector<qint64> out;
    qint64 value = 0;
    bool inNumber = false, negative = false;
    for (QChar c : text) {
        if (c.unicode() >= '0' && c.unicode() <= '9') {
            value = value * 10 + (c.unicode() - '0');
            inNumber = true;
        } else if (c == u'-') {
            negative = true;
        } else {
            if (inNumber)
                out.push_back(negative ? -value : value);
            value = 0;
            inNumber = negative = false;
        }
    }
    if (inNumber)
        out.push_back(negative ? -value : value);
    return out;
}

// The reminder date as the due query reads it: the cell's date, or NULL
// when the text is no date.
QString remindDay(const QString &cell)
{
    DateValue value;
    if (!parseDateText(cell, &value))
        return {};
    const QDate date = QDate::fromJulianDay(value.julianDay);
    if (!date.isValid() || date.year() < 1)
        return {};
    return date.toString(Qt::ISODate);
}

// Why a record cannot go into the database; none when it can.
std::optional<Report> refusedCells(const RecordTable::Cells &cells)
{
    for (int k = 0; k < RecordCellCount; ++k) {
        const QString &cell = cells[size_t(k)];
        std::optional<Report> why;
        QByteArray probe;
        if (cell.contains(u'|') || cell.contains(u'\r'))
            why = report(Report::Kind::TeamCellSeparator);
        else if (cell.contains(QChar(0)))
            why = report(Report::Kind::TeamCellNul);
        else if (!gb18030::encode(cell, probe))
            why = report(Report::Kind::TeamCellUnsavable);
        if (why) {
            why->number = k + 1;
            // As the list shows it: a cell may be megabytes long.
            why->detail = RecordTable::shownText(cell);
            return why;
        }
    }
    return std::nullopt;
}

// libpq option names are plain words; anything else cannot be an option.
bool isOptionName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_')
            return false;
    }
    return true;
}

QString quotedOption(const QString &value)
{
    QString out = QStringLiteral("'");
    for (QChar c : value) {
        if (c == u'\'' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'\'';
    return out;
}

QAtomicInteger<quint64> connectionCounter;

} // namespace

std::optional<TeamAddress> TeamAddress::parse(const QString &url, Report *error)
{
    const auto refuse = [&](Report::Kind kind, const QString &detail = QString()) -> std::optional<TeamAddress> {
        if (error)
            *error = report(kind, detail);
        return std::nullopt;
    };
    // The text itself is not repeated: it may hold a password.
    const Report::Kind notAnAddress = Report::Kind::TeamAddressInvalid;
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    if (!u.isValid() || (u.scheme() != QLatin1String("postgresql") && u.scheme() != QLatin1String("postgres")))
        return refuse(notAnAddress);
    if (!u.password().isEmpty() || u.userInfo().contains(u':'))
        return refuse(Report::Kind::TeamAddressPassword);
    if (!u.fragment().isEmpty())
        return refuse(notAnAddress);

    TeamAddress address;
    address.host = u.host(QUrl::FullyDecoded);
    address.port = u.port(-1);
    address.user = u.userName(QUrl::FullyDecoded);
    QString path = u.path(QUrl::FullyDecoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    if (path.contains(u'/'))
        return refuse(notAnAddress);
    address.database = path;

    const QUrlQuery query(u);
    for (const auto &item : query.queryItems(QUrl::FullyDecoded)) {
        const QString &name = item.first;
        const QString &value = item.second;
        if (!isOptionName(name))
            return refuse(Report::Kind::TeamAddressOption, name);
        if (name == QLatin1String("password"))
            return refuse(Report::Kind::TeamAddressPassword);
        // Qt's driver separates options with ";", so no value may hold one.
        if (value.contains(u';'))
            return refuse(Report::Kind::TeamAddressSemicolon, name);
        if (name == QLatin1String("host")) {
            address.host = value;
        } else if (name == QLatin1String("port")) {
            bool ok = false;
            address.port = value.toInt(&ok);
            if (!ok || address.port <= 0 || address.port > 65535)
                return refuse(Report::Kind::TeamAddressPort, value);
        } else if (name == QLatin1String("user")) {
            address.user = value;
        } else if (name == QLatin1String("dbname")) {
            address.database = value;
        } else {
            address.options << name + u'=' + value;
        }
    }
    return address;
}

QString TeamAddress::toString() const
{
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        text += QString::fromUtf8(QUrl::toPercentEncoding(user)) + u'@';
    // A socket folder is no host name in a URL: it goes in the query, as libpq allows.
    const bool socketFolder = host.startsWith(u'/');
    if (!host.isEmpty() && !socketFolder) {
        if (host.contains(u':'))
            text += u'[' + host + u']';
        else
            text += QString::fromUtf8(QUrl::toPercentEncoding(host));
    }
    if (port > 0)
        text += u':' + QString::number(port);
    text += u'/' + QString::fromUtf8(QUrl::toPercentEncoding(database));
    QStringList query;
    if (socketFolder)
        query << QStringLiteral("host=") + QString::fromUtf8(QUrl::toPercentEncoding(host));
    for (const QString &option : options) {
        const qsizetype eq = option.indexOf(u'=');
        query << QString::fromUtf8(QUrl::toPercentEncoding(option.left(eq))) + u'='
                     + QString::fromUtf8(QUrl::toPercentEncoding(option.mid(eq + 1)));
    }
    if (!query.isEmpty())
        text += u'?' + query.join(u'&');
    return text;
}

struct TeamDatabase::Private
{
    TeamDatabase *q = nullptr;
    QString agent;
    QString role;         // who the server knows this connection as
    QString databaseName; // and which database it is on
    QString connectionName;
    QString session; // this connection's mark in the journal
    QSqlDatabase db;
    bool open = false;
    bool opening = false;
    bool lost = false;
    qint64 xid = 0;     // of the last writing transaction begun
    qint64 backend = 0; // the server process of this connection
    std::shared_ptr<CallWatch> watch;

    // The connection's socket, for the watch; -1 when there is none.
    qintptr socket() const
    {
        if (!db.isValid() || !db.driver())
            return -1;
        const QVariant handle = db.driver()->handle();
        if (!handle.isValid() || qstrcmp(handle.typeName(), "PGconn*") != 0)
            return -1;
        PGconn *conn = *static_cast<PGconn *const *>(handle.data());
        return conn ? qintptr(PQsocket(conn)) : -1;
    }

    // Marks the connection lost when it is: libpq says so (the driver's
    // isOpen() reads its status), or the server said it is going away.
    bool checkLost(const QSqlError &error)
    {
        if (lost)
            return true;
        const QString code = error.nativeErrorCode();
        const bool serverGone = code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01")
                                || code == QLatin1String("57P02") || code == QLatin1String("57P03");
        if (error.type() == QSqlError::ConnectionError || serverGone || !db.isValid() || !db.driver()->isOpen()) {
            lost = true;
            // A failed open() says so itself; lost() is for a connection that stood.
            if (!opening)
                emit q->lost();
        }
        return lost;
    }

    // Why a call failed: the connection went, or the server refused.
    Report describe(const QSqlError &error)
    {
        const QString detail = serverText(error);
        // Another client holds the records (lock_timeout), or two changes
        // crossed (a deadlock, a serialization failure): nothing was
        // applied, and the same change goes again shortly.
        const QString code = error.nativeErrorCode();
        if (code == QLatin1String("55P03") || code == QLatin1String("40P01") || code == QLatin1String("40001"))
            return report(Report::Kind::TeamRecordBusy, detail);
        return report(checkLost(error) ? Report::Kind::TeamConnectionDropped : Report::Kind::TeamRefused, detail);
    }

    // Records a failed call: marks the connection lost when it is, and
    // gives the reason to `error` when the caller wants it.
    void failed(const QSqlError &e, Report *error)
    {
        Report why = describe(e);
        if (error)
            *error = std::move(why);
    }

    bool exec(QSqlQuery &query, Report *error)
    {
        if (query.exec())
            return true;
        failed(query.lastError(), error);
        return false;
    }

    bool exec(const QString &sql, Report *error)
    {
        QSqlQuery query(db);
        if (query.exec(sql))
            return true;
        failed(query.lastError(), error);
        return false;
    }

    bool ready(Report *error)
    {
        if (open && !lost)
            return true;
        if (error)
            *error = report(lost ? Report::Kind::TeamWaitingToReconnect : Report::Kind::TeamNotConnected);
        return false;
    }

    void rollback()
    {
        if (!lost) {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("ROLLBACK")))
                checkLost(query.lastError());
        }
    }

    // Starts a writing transaction and learns its id, by which a COMMIT
    // whose answer never came is looked up later (pg_xact_status). A row
    // another client holds locked makes the change fail in seconds rather
    // than wait for as long as that client likes.
    bool beginWrite(Report *error)
    {
        if (!exec(QStringLiteral("BEGIN"), error))
            return false;
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SET LOCAL lock_timeout = '%1ms'").arg(LockWaitMsec))
            || !query.exec(QStringLiteral("SELECT CAST(pg_current_xact_id() AS text)")) || !query.next()) {
            failed(query.lastError(), error);
            rollback();
            return false;
        }
        xid = query.value(0).toLongLong();
        return true;
    }

    // Ends a transaction. A COMMIT whose answer never came leaves its
    // outcome unknown: `unknown` says so.
    bool commitWrite(Report *error, bool *unknown)
    {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("COMMIT")))
            return true;
        *unknown = checkLost(query.lastError());
        failed(query.lastError(), error);
        if (!*unknown)
            rollback();
        return false;
    }

    // `n` new list positions, ascending: the highest is the newest.
    static QString seqRanking(const char *ordinalityColumn)
    {
        return QStringLiteral("JOIN (SELECT seq, row_number() OVER (ORDER BY seq) AS rank FROM "
                              "(SELECT nextval('pellaro.record_seq') AS seq FROM generate_series(1, :n)) s) r "
                              "ON r.rank = u.%1")
            .arg(QLatin1String(ordinalityColumn));
    }

    bool readRows(QSqlQuery &query, std::vector<TeamRow> &rows)
    {
        while (query.next()) {
            TeamRow row;
            row.key.key = query.value(0).toLongLong();
            row.key.seq = query.value(1).toLongLong();
            row.key.version = query.value(2).toInt();
            for (int k = 0; k < RecordCellCount; ++k)
                row.cells[size_t(k)] = query.value(3 + k).toString();
            row.changedBy = query.value(9).toString();
            row.changedAt = QDateTime::fromMSecsSinceEpoch(query.value(10).toLongLong(), Qt::UTC);
            rows.push_back(std::move(row));
        }
        return query.lastError().type() == QSqlError::NoError;
    }

    // Runs a statement that returns records (rowColumns) and reads them.
    bool execRows(QSqlQuery &query, std::vector<TeamRow> &rows, Report *error)
    {
        if (!exec(query, error))
            return false;
        if (readRows(query, rows))
            return true;
        *error = describe(query.lastError());
        return false;
    }

    static QString rowColumns(const QString &table)
    {
        QString out;
        const QString prefix = table.isEmpty() ? QString() : table + u'.';
        out += prefix + QStringLiteral("key, ") + prefix + QStringLiteral("seq, ") + prefix + QStringLiteral("version");
        for (const char *column : CellColumns)
            out += QStringLiteral(", ") + prefix + QLatin1String(column);
        out += QStringLiteral(", ") + prefix + QStringLiteral("changed_by, CAST(extract(epoch FROM ") + prefix
               + QStringLiteral("changed_at) * 1000 AS bigint)");
        return out;
    }

    bool fetchRows(const std::vector<qint64> &keys, std::vector<TeamRow> &rows, Report *error)
    {
        for (size_t from = 0; from < keys.size(); from += BatchRows) {
            const std::vector<qint64> batch(keys.begin() + qsizetype(from),
                                            keys.begin() + qsizetype(std::min(keys.size(), from + BatchRows)));
            QSqlQuery query(db);
            query.setForwardOnly(true);
            query.prepare(QStringLiteral("SELECT ") + rowColumns(QString())
                          + QStringLiteral(" FROM pellaro.records WHERE key = ANY (CAST(:keys AS bigint[]))"
                                           " ORDER BY seq DESC, key DESC"));
            query.bindValue(QStringLiteral(":keys"), numberArray(batch));
            if (!exec(query, error) || !readRows(query, rows)) {
                if (query.lastError().type() != QSqlError::NoError)
                    failed(query.lastError(), error);
                return false;
            }
        }
        return true;
    }

    bool migrate(Report *error);
    // Applies one run of writes of one kind; false when the commit must stop.
    bool addRun(const std::vector<const TeamWrite *> &run, TeamCommit &result);
    bool updateRun(const std::vector<const TeamWrite *> &run, TeamCommit &result, std::vector<qint64> &conflicts);
    bool removeRun(const std::vector<const TeamWrite *> &run, TeamCommit &result, std::vector<qint64> &conflicts);
};

namespace {

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void TeamDatabase::CallWatch::begin(qintptr fd)
{
    QMutexLocker lock(&m_mutex);
    m_fd = fd;
    m_lastMs.store(monotonicMs(), std::memory_order_relaxed);
}

void TeamDatabase::CallWatch::progress()
{
    m_lastMs.store(monotonicMs(), std::memory_order_relaxed);
}

void TeamDatabase::CallWatch::end()
{
    QMutexLocker lock(&m_mutex);
    m_fd = -1;
}

bool TeamDatabase::CallWatch::cutIfStalled(qint64 limitMs)
{
    QMutexLocker lock(&m_mutex);
    if (m_fd < 0 || monotonicMs() - m_lastMs.load(std::memory_order_relaxed) < limitMs)
        return false;
#ifdef Q_OS_WIN
    ::shutdown(SOCKET(m_fd), SD_BOTH);
#else
    ::shutdown(int(m_fd), SHUT_RDWR);
#endif
    m_fd = -1;
    return true;
}

// Marks a call as under way for the watch, from here to the end of the scope.
class TeamDatabase::Watched
{
public:
    explicit Watched(const Private *d) : m_watch(d->watch.get())
    {
        if (m_watch)
            m_watch->begin(d->socket());
    }
    ~Watched()
    {
        if (m_watch)
            m_watch->end();
    }
    void progress()
    {
        if (m_watch)
            m_watch->progress();
    }

private:
    CallWatch *m_watch;
};

void TeamDatabase::setCallWatch(std::shared_ptr<CallWatch> watch)
{
    d->watch = std::move(watch);
}

TeamDatabase::TeamDatabase(const QString &agent, QObject *parent) : QObject(parent), d(new Private)
{
    d->q = this;
    d->agent = agent;
    // Qt's driver says nothing when an idle connection drops, and a server
    // that vanished sends nothing at all: a small query now and then finds out.
    m_idleCheck.setInterval(IdleCheckMsec);
    connect(&m_idleCheck, &QTimer::timeout, this, [this] {
        if (d->open && !d->lost)
            ping(nullptr);
        if (d->lost)
            m_idleCheck.stop();
    });
}

void TeamDatabase::setIdleCheckInterval(int msec)
{
    m_idleCheck.setInterval(msec);
    if (msec <= 0)
        m_idleCheck.stop();
    else if (d->open && !d->lost)
        m_idleCheck.start();
}

TeamDatabase::~TeamDatabase()
{
    close();
    delete d;
}

bool TeamDatabase::driverAvailable()
{
    return QSqlDatabase::isDriverAvailable(DriverName);
}

bool TeamDatabase::open(const TeamAddress &address, Report *error, const QString &password)
{
    close();
    d->opening = true;
    const auto opened = qScopeGuard([this] { d->opening = false; });
    const auto fail = [&](Report why) {
        if (error)
            *error = std::move(why);
        close();
        return false;
    };
    Report why;
    if (!connectTo(address, password, &why))
        return fail(why);
    {
        Watched watched(d);
        if (!d->migrate(&why))
            return fail(why);
    }
    return begin(error);
}

bool TeamDatabase::probe(const TeamAddress &address, const QString &password, TeamProbe *out, Report *error)
{
    close();
    d->opening = true;
    const auto done = qScopeGuard([this] {
        d->opening = false;
        close();
    });
    if (!connectTo(address, password, error))
        return false;
    Watched watched(d);
    QSqlQuery query(d->db);
    // Whether this role could make the tables: in the schema when the
    // administrator made it, else in the database.
    const auto failed = [&](const QSqlQuery &q) {
        if (error)
            *error = d->describe(q.lastError());
        return false;
    };
    if (!query.exec(QStringLiteral(
            "SELECT session_user, CASE WHEN EXISTS (SELECT FROM pg_catalog.pg_namespace WHERE nspname = 'pellaro')"
            " THEN has_schema_privilege('pellaro', 'CREATE') ELSE has_database_privilege(current_database(), 'CREATE')"
            " END, EXISTS (SELECT FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
            " WHERE n.nspname = 'pellaro' AND c.relname = 'schema_version')"))
        || !query.next())
        return failed(query);
    out->role = query.value(0).toString();
    out->mayCreate = query.value(1).toBool();
    out->schemaVersion = 0;
    if (query.value(2).toBool()) {
        if (!query.exec(QStringLiteral("SELECT coalesce(max(version), 0) FROM pellaro.schema_version"))
            || !query.next())
            return failed(query);
        out->schemaVersion = query.value(0).toInt();
    }
    return true;
}

int TeamDatabase::schemaVersion()
{
    return SchemaVersion;
}

bool TeamDatabase::connectTo(const TeamAddress &address, const QString &password, Report *error)
{
    if (!driverAvailable()) {
        if (error)
            *error = report(Report::Kind::TeamDriverMissing);
        return false;
    }
    d->connectionName = QStringLiteral("pellaro-team-%1").arg(connectionCounter.fetchAndAddOrdered(1));
    d->db = QSqlDatabase::addDatabase(DriverName, d->connectionName);
    d->db.setHostName(address.host);
    if (address.port > 0)
        d->db.setPort(address.port);
    d->db.setUserName(address.user);
    d->db.setDatabaseName(address.database);

    // A dead server must be noticed in seconds, not when TCP gives up
    // after many minutes; the user's own settings win.
    QStringList options;
    bool hasTimeout = false, hasKeepalives = false, hasUserTimeout = false, hasName = false;
    for (const QString &option : address.options) {
        const qsizetype eq = option.indexOf(u'=');
        const QString name = option.left(eq);
        hasTimeout |= name == QLatin1String("connect_timeout");
        hasKeepalives |= name.startsWith(QLatin1String("keepalives"));
        hasUserTimeout |= name == QLatin1String("tcp_user_timeout");
        hasName |= name == QLatin1String("application_name");
        options << name + u'=' + quotedOption(option.mid(eq + 1));
    }
    if (!hasTimeout)
        options << QStringLiteral("connect_timeout=5");
    // Within 10 s: the user waits on a change that shows as not yet saved.
    if (!hasKeepalives)
        options << QStringLiteral("keepalives=1") << QStringLiteral("keepalives_idle=5")
                << QStringLiteral("keepalives_interval=2") << QStringLiteral("keepalives_count=2");
    if (!hasUserTimeout)
        options << QStringLiteral("tcp_user_timeout=9000");
    if (!hasName)
        options << QStringLiteral("application_name=pellaro");
    d->db.setConnectOptions(options.join(u';'));

    const auto fail = [&](Report why) {
        if (error)
            *error = std::move(why);
        close();
        return false;
    };
    // A password typed in 设置 for a first try; else libpq's password file.
    if (!password.isEmpty())
        d->db.setPassword(password);
    const bool connected = d->db.open();
    d->db.setPassword(QString());
    if (!connected)
        return fail(report(Report::Kind::TeamConnectFailed, serverText(d->db.lastError())));
    d->open = true;
    d->lost = false;
    Watched watched(d);

    QSqlQuery query(d->db);
    if (!query.exec(QStringLiteral("SHOW server_encoding")) || !query.next())
        return fail(d->describe(query.lastError()));
    const QString encoding = query.value(0).toString();
    if (encoding.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) != 0)
        return fail(report(Report::Kind::TeamEncodingUnfit, encoding));
    return true;
}

bool TeamDatabase::begin(Report *error)
{
    const auto fail = [&](Report why) {
        if (error)
            *error = std::move(why);
        close();
        return false;
    };
    Watched watched(d);
    Report why;
    {
        QSqlQuery query(d->db);
        if (!query.exec(QStringLiteral("SELECT pg_backend_pid(), session_user, current_database()")) || !query.next())
            return fail(d->describe(query.lastError()));
        d->backend = query.value(0).toLongLong();
        d->role = query.value(1).toString();
        d->databaseName = query.value(2).toString();
    }

    d->session = QString::number(quint64(QRandomGenerator::system()->generate64()), 36);
    {
        QSqlQuery query(d->db);
        query.prepare(QStringLiteral("SELECT set_config('pellaro.session', :s, false)"));
        query.bindValue(QStringLiteral(":s"), d->session);
        if (!d->exec(query, &why))
            return fail(why);
        QSqlQuery prune(d->db);
        prune.prepare(QStringLiteral("SELECT pellaro.prune_journal(:days)"));
        prune.bindValue(QStringLiteral(":days"), JournalDays);
        if (!d->exec(prune, &why))
            return fail(why);
    }

    QSqlDriver *driver = d->db.driver();
    if (!driver->subscribeToNotification(Channel))
        return fail(report(Report::Kind::TeamNoNotifications, driver->lastError().databaseText().trimmed()));
    connect(driver, &QSqlDriver::notification, this,
            [this](const QString &name, QSqlDriver::NotificationSource source, const QVariant &) {
                if (name == Channel && source == QSqlDriver::OtherSource)
                    emit changedElsewhere();
            });
    if (m_idleCheck.interval() > 0)
        m_idleCheck.start();
    return true;
}

namespace {

// The keys of `keys` that no row of `written` has, in their order.
std::vector<qint64> keysNotWritten(const std::vector<qint64> &keys, const std::vector<TeamRow> &written)
{
    QSet<qint64> done;
    for (const TeamRow &row : written)
        done.insert(row.key.key);
    std::vector<qint64> missed;
    for (qint64 key : keys) {
        if (!done.contains(key))
            missed.push_back(key);
    }
    return missed;
}

} // namespace

bool TeamDatabase::Private::migrate(Report *error)
{
    const auto currentVersion = [&](int *version) {
        QSqlQuery query(db);
        // The catalog itself, not to_regclass(): its cache may not yet know
        // a table that another program made while this one waited.
        if (!query.exec(QStringLiteral("SELECT EXISTS (SELECT FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n"
                                       " ON n.oid = c.relnamespace WHERE n.nspname = 'pellaro'"
                                       " AND c.relname = 'schema_version')"))
            || !query.next()) {
            *error = describe(query.lastError());
            return false;
        }
        *version = 0;
        if (!query.value(0).toBool())
            return true;
        if (!query.exec(QStringLiteral("SELECT coalesce(max(version), 0) FROM pellaro.schema_version"))
            || !query.next()) {
            *error = describe(query.lastError());
            return false;
        }
        *version = query.value(0).toInt();
        return true;
    };
    const auto tooNew = [&](int version) {
        *error = report(Report::Kind::TeamSchemaTooNew);
        error->number = version;
        error->limit = SchemaVersion;
        return false;
    };

    // Most starts find the schema current and need no lock and no rights
    // beyond reading.
    int version = 0;
    if (!currentVersion(&version))
        return false;
    if (version == SchemaVersion)
        return true;
    if (version > SchemaVersion)
        return tooNew(version);

    if (!exec(QStringLiteral("BEGIN"), error))
        return false;
    const auto abandon = [&] {
        rollback();
        return false;
    };
    QSqlQuery lock(db);
    lock.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(:c, :k)"));
    lock.bindValue(QStringLiteral(":c"), LockClass);
    lock.bindValue(QStringLiteral(":k"), MigrationLock);
    if (!exec(lock, error))
        return abandon();
    // Another program may have migrated while this one waited.
    if (!currentVersion(&version))
        return abandon();
    if (version > SchemaVersion) {
        rollback();
        return tooNew(version);
    }
    if (version == 0) {
        // The administrator may have made the schema already (create-role.sql),
        // for an owner that may not create schemas.
        QSqlQuery schema(db);
        if (!schema.exec(
                QStringLiteral("SELECT NOT EXISTS (SELECT FROM pg_catalog.pg_namespace WHERE nspname = 'pellaro')"))
            || !schema.next()) {
            *error = describe(schema.lastError());
            return abandon();
        }
        QStringList start;
        if (schema.value(0).toBool())
            start << QStringLiteral("CREATE SCHEMA pellaro");
        start << QStringLiteral("CREATE TABLE pellaro.schema_version (version integer PRIMARY KEY,"
                                " applied_at timestamptz NOT NULL DEFAULT now(), applied_by text NOT NULL)");
        for (const QString &sql : start) {
            if (!exec(sql, error)) {
                *error = because(Report::Kind::TeamSchemaUncreatable, *error);
                return abandon();
            }
        }
    }
    const std::vector<QStringList> migrations = {schemaVersion1(), schemaVersion2(), schemaVersion3(),
                                                 schemaVersion4()};
    for (int v = version + 1; v <= SchemaVersion; ++v) {
        for (const QString &sql : migrations[size_t(v - 1)]) {
            if (!exec(sql, error))
                return abandon();
        }
        QSqlQuery mark(db);
        mark.prepare(QStringLiteral("INSERT INTO pellaro.schema_version (version, applied_by) VALUES (:v, :by)"));
        mark.bindValue(QStringLiteral(":v"), v);
        mark.bindValue(QStringLiteral(":by"), agent);
        if (!exec(mark, error))
            return abandon();
    }
    bool unknown = false;
    return commitWrite(error, &unknown);
}

void TeamDatabase::close()
{
    m_idleCheck.stop();
    // The socket goes with the connection: the watch must not touch its number after.
    if (d->watch)
        d->watch->end();
    if (d->db.isValid()) {
        disconnect(d->db.driver(), nullptr, this, nullptr);
        d->db.close();
    }
    d->db = QSqlDatabase();
    if (!d->connectionName.isEmpty())
        QSqlDatabase::removeDatabase(d->connectionName);
    d->connectionName.clear();
    d->open = false;
    d->lost = false;
}

QString TeamDatabase::role() const
{
    return d->role;
}

QString TeamDatabase::databaseName() const
{
    return d->databaseName;
}

bool TeamDatabase::isOpen() const
{
    return d->open;
}

bool TeamDatabase::connectionLost() const
{
    return d->lost;
}

bool TeamDatabase::ping(Report *error)
{
    if (!d->ready(error))
        return false;
    Watched watched(d);
    return d->exec(QStringLiteral("SELECT 1"), error);
}

bool TeamDatabase::fetchAll(TeamSnapshot &out, Report *error)
{
    if (!d->ready(error))
        return false;
    out = TeamSnapshot();
    Watched watched(d);
    // One snapshot for the records and the journal's head, so no change
    // falls between them.
    if (!d->exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"), error))
        return false;
    const auto abandon = [&] {
        d->rollback();
        out = TeamSnapshot();
        return false;
    };

    QString cells;
    for (int k = 0; k < RecordCellCount; ++k) {
        if (k > 0)
            cells += QStringLiteral(" || '|' || ");
        cells += QLatin1String(CellColumns[k]);
    }
    // Room for all of it at once: the table's size on disk is more than its
    // cells take in GB18030, and pages never written to cost no memory.
    {
        QSqlQuery size(d->db);
        if (size.exec(QStringLiteral("SELECT pg_relation_size('pellaro.records'), reltuples FROM pg_class"
                                     " WHERE oid = 'pellaro.records'::regclass"))
            && size.next()) {
            out.bytes.reserve(qsizetype(std::min<qint64>(size.value(0).toLongLong(), MaxFetchReserve)));
            out.keys.reserve(size_t(std::clamp<qint64>(size.value(1).toLongLong(), 0, MaxFetchReserve / 64)));
        }
    }
    // The server joins each record into the file's layout behind its key,
    // seq and version ("key seq version|c1|...|c6"): one value per record,
    // streamed row by row while the server still sorts out the rest.
    QSqlQuery query(d->db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT key || ' ' || seq || ' ' || version || '|' || %1"
                                   " FROM pellaro.records ORDER BY seq DESC, key DESC")
                        .arg(cells))) {
        d->failed(query.lastError(), error);
        return abandon();
    }
    // Records are encoded a block at a time rather than one by one.
    QString block;
    block.reserve(EncodeBlock + 4096);
    const auto flush = [&] {
        gb18030::encode(block, out.bytes);
        block.clear();
    };
    while (query.next()) {
        const QString line = query.value(0).toString();
        qint64 numbers[3] = {0, 0, 0};
        int field = 0;
        bool negative = false;
        qsizetype i = 0;
        for (; i < line.size() && line[i] != u'|'; ++i) {
            const char16_t c = line[i].unicode();
            if (c == u' ') {
                if (negative)
                    numbers[field] = -numbers[field];
                negative = false;
                field = std::min(field + 1, 2);
            } else if (c == u'-') {
                negative = true;
            } else {
                numbers[field] = numbers[field] * 10 + (c - u'0');
            }
        }
        if (negative)
            numbers[field] = -numbers[field];
        out.keys.push_back(TeamKey{numbers[0], numbers[1], qint32(numbers[2])});
        if (out.keys.size() > 1)
            block += QLatin1String("\r\n");
        block += QStringView(line).mid(i + 1);
        if (block.size() >= EncodeBlock) {
            flush();
            watched.progress();
        }
    }
    flush();
    out.bytes.squeeze();
    if (query.lastError().type() != QSqlError::NoError) {
        d->failed(query.lastError(), error);
        return abandon();
    }
    // The snapshot holds every transaction below its xmin: the journal is
    // read on from there (changesSince).
    QSqlQuery head(d->db);
    if (!head.exec(QStringLiteral("SELECT CAST(pg_snapshot_xmin(pg_current_snapshot()) AS text)")) || !head.next()) {
        d->failed(head.lastError(), error);
        return abandon();
    }
    out.journalHead = head.value(0).toLongLong();
    d->rollback(); // read only: nothing to keep
    return true;
}

bool TeamDatabase::fetchRows(const std::vector<qint64> &keys, std::vector<TeamRow> &rows, Report *error)
{
    rows.clear();
    if (!d->ready(error))
        return false;
    if (keys.empty())
        return true;
    Watched watched(d);
    if (!d->fetchRows(keys, rows, error)) {
        rows.clear();
        return false;
    }
    return true;
}

bool TeamDatabase::fetchHistory(qint64 key, int limit, std::vector<TeamHistoryEntry> &entries, Report *error)
{
    entries.clear();
    if (!d->ready(error))
        return false;
    Watched watched(d);
    QSqlQuery query(d->db);
    query.setForwardOnly(true);
    QString cells;
    for (const char *side : {"before", "after"}) {
        for (int k = 1; k <= RecordCellCount; ++k)
            cells += QStringLiteral(", %1[%2]").arg(QLatin1String(side)).arg(k);
    }
    query.prepare(QStringLiteral("SELECT action, agent, CAST(extract(epoch FROM at) * 1000 AS bigint)%1"
                                 " FROM pellaro.history WHERE key = :key ORDER BY id DESC LIMIT :limit")
                      .arg(cells));
    query.bindValue(QStringLiteral(":key"), key);
    query.bindValue(QStringLiteral(":limit"), limit);
    if (!d->exec(query, error))
        return false;
    while (query.next()) {
        TeamHistoryEntry &e = entries.emplace_back();
        const QString action = query.value(0).toString();
        e.action = action == QLatin1String("A")   ? TeamHistoryEntry::Action::Added
                   : action == QLatin1String("D") ? TeamHistoryEntry::Action::Deleted
                                                  : TeamHistoryEntry::Action::Changed;
        e.agent = query.value(1).toString();
        e.at = QDateTime::fromMSecsSinceEpoch(query.value(2).toLongLong(), Qt::UTC);
        for (int k = 0; k < RecordCellCount; ++k) {
            e.before[size_t(k)] = query.value(3 + k).toString();
            e.after[size_t(k)] = query.value(3 + RecordCellCount + k).toString();
        }
    }
    if (query.lastError().type() != QSqlError::NoError) {
        d->failed(query.lastError(), error);
        entries.clear();
        return false;
    }
    return true;
}

bool TeamDatabase::fetchMarkedByMe(std::vector<qint64> &keys, Report *error)
{
    keys.clear();
    if (!d->ready(error))
        return false;
    Watched watched(d);
    QSqlQuery query(d->db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT key FROM pellaro.records WHERE marked_by = session_user"));
    if (!d->exec(query, error))
        return false;
    while (query.next())
        keys.push_back(query.value(0).toLongLong());
    if (query.lastError().type() != QSqlError::NoError) {
        d->failed(query.lastError(), error);
        keys.clear();
        return false;
    }
    return true;
}

bool TeamDatabase::fetchRemoved(std::vector<RecordTable::Cells> &cells, Report *error)
{
    cells.clear();
    if (!d->ready(error))
        return false;
    Watched watched(d);
    QSqlQuery query(d->db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT cells[1], cells[2], cells[3], cells[4], cells[5], cells[6]"
                                 " FROM pellaro.deleted WHERE cells IS NOT NULL"));
    if (!d->exec(query, error))
        return false;
    while (query.next()) {
        RecordTable::Cells &c = cells.emplace_back();
        for (int k = 0; k < RecordCellCount; ++k)
            c[size_t(k)] = query.value(k).toString();
    }
    if (query.lastError().type() != QSqlError::NoError) {
        d->failed(query.lastError(), error);
        cells.clear();
        return false;
    }
    return true;
}

bool TeamDatabase::changesSince(qint64 journal, std::vector<qint64> &keys, qint64 &head, Report *error,
                                bool *reloadNeeded)
{
    keys.clear();
    head = journal;
    if (reloadNeeded)
        *reloadNeeded = false;
    if (!d->ready(error))
        return false;
    Watched watched(d);
    // `journal` is a transaction id: every transaction below it had ended
    // at the last look, and its entries were read then. Transactions at or
    // above it are read now, committed ones as far as this statement sees;
    // the oldest one still running is the next look's start, so an entry
    // committed later by a transaction that began earlier is never missed.
    // Entries read twice only fetch their records twice.
    QSqlQuery query(d->db);
    query.prepare(QStringLiteral("SELECT (SELECT CAST(max(xid) AS text) FROM pellaro.journal_horizon),"
                                 " CAST(pg_snapshot_xmin(pg_current_snapshot()) AS text),"
                                 " array_agg(DISTINCT key) FILTER (WHERE session <> :s)"
                                 " FROM pellaro.journal WHERE xid >= CAST(:x AS xid8)"));
    query.bindValue(QStringLiteral(":s"), d->session);
    query.bindValue(QStringLiteral(":x"), QString::number(journal));
    if (!d->exec(query, error) || !query.next()) {
        if (query.lastError().type() != QSqlError::NoError)
            d->failed(query.lastError(), error);
        return false;
    }
    const qint64 horizon = query.value(0).toLongLong(); // 0: nothing was ever pruned
    if (horizon > 0 && journal <= horizon) {
        // Entries at or after `journal` were pruned: which records they
        // named is no longer known.
        if (reloadNeeded) {
            *reloadNeeded = true;
            return true;
        }
        if (error)
            *error = report(Report::Kind::TeamJournalPruned);
        return false;
    }
    head = std::max(journal, query.value(1).toLongLong());
    keys = parseNumbers(query.value(2).toString());
    return true;
}

namespace {

// A run of writes as the array parameters its statement binds: the keys,
// each cell column and the reminder days.
struct RunArrays
{
    std::vector<qint64> keys;
    QString cells[RecordCellCount];
    QString days;

    explicit RunArrays(const std::vector<const TeamWrite *> &run)
    {
        for (const TeamWrite *w : run) {
            keys.push_back(w->key);
            for (int k = 0; k < RecordCellCount; ++k)
                appendArrayText(cells[k], w->cells[size_t(k)]);
            const QString day = remindDay(cellAt(w->cells, RecordTable::RemindDate));
            days += days.isEmpty() ? u'{' : u',';
            days += day.isEmpty() ? QStringLiteral("NULL") : day;
        }
        days += u'}';
    }
    void bindCells(QSqlQuery &query) const
    {
        for (int k = 0; k < RecordCellCount; ++k)
            query.bindValue(QStringLiteral(":c%1").arg(k), closeArray(cells[k]));
        query.bindValue(QStringLiteral(":days"), days);
    }
};

} // namespace

bool TeamDatabase::Private::addRun(const std::vector<const TeamWrite *> &run, TeamCommit &result)
{
    const RunArrays arrays(run);
    const std::vector<qint64> &keyList = arrays.keys;
    std::vector<qint64> seqList;
    for (const TeamWrite *w : run)
        seqList.push_back(w->seq);

    QString columns, values;
    for (int k = 0; k < RecordCellCount; ++k) {
        columns += QStringLiteral(", ") + QLatin1String(CellColumns[k]);
        values += QStringLiteral(", u.c%1").arg(k);
    }
    QString unnest;
    for (int k = 0; k < RecordCellCount; ++k)
        unnest += QStringLiteral(", CAST(:c%1 AS text[])").arg(k);
    QString names;
    for (int k = 0; k < RecordCellCount; ++k)
        names += QStringLiteral(", c%1").arg(k);

    // An Add with no place of its own goes on top, later ones above
    // earlier ones; a retried Add finds its key taken and adds nothing.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("INSERT INTO pellaro.records (key, seq, version%1, remind_day, changed_by, changed_at)"
                                 " SELECT u.key, CASE WHEN u.seq = 0 THEN r.seq ELSE u.seq END, 1%2, u.day, :by, now()"
                                 " FROM unnest(CAST(:keys AS bigint[]), CAST(:seqs AS bigint[])%3,"
                                 " CAST(:days AS date[])) WITH ORDINALITY AS u(key, seq%4, day, ord) %5"
                                 " ON CONFLICT (key) DO NOTHING RETURNING %6")
                      .arg(columns, values, unnest, names, seqRanking("ord"), rowColumns(QString())));
    query.bindValue(QStringLiteral(":keys"), numberArray(keyList));
    query.bindValue(QStringLiteral(":seqs"), numberArray(seqList));
    arrays.bindCells(query);
    query.bindValue(QStringLiteral(":by"), agent);
    query.bindValue(QStringLiteral(":n"), qint64(run.size()));
    std::vector<TeamRow> written;
    if (!execRows(query, written, &result.error))
        return false;
    if (written.size() < run.size()) {
        // Keys already there: retried Adds whose first try went through.
        if (!fetchRows(keysNotWritten(keyList, written), written, &result.error))
            return false;
    }
    for (TeamRow &row : written)
        result.rows.push_back(std::move(row));
    return true;
}

bool TeamDatabase::Private::updateRun(const std::vector<const TeamWrite *> &run, TeamCommit &result,
                                      std::vector<qint64> &conflicts)
{
    const RunArrays arrays(run);
    const std::vector<qint64> &keyList = arrays.keys;
    std::vector<qint32> versions;
    for (const TeamWrite *w : run)
        versions.push_back(w->baseVersion);
    QString sets, unnest, names;
    for (int k = 0; k < RecordCellCount; ++k) {
        sets += QStringLiteral("%1 = u.c%2, ").arg(QLatin1String(CellColumns[k])).arg(k);
        unnest += QStringLiteral(", CAST(:c%1 AS text[])").arg(k);
        names += QStringLiteral(", c%1").arg(k);
    }
    // Applied only while the record is still the version the agent saw.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("UPDATE pellaro.records AS t SET %1remind_day = u.day, version = t.version + 1,"
                                 " changed_by = :by, changed_at = now()"
                                 " FROM unnest(CAST(:keys AS bigint[]), CAST(:versions AS integer[])%2,"
                                 " CAST(:days AS date[])) AS u(key, version%3, day)"
                                 " WHERE t.key = u.key AND t.version = u.version RETURNING %4")
                      .arg(sets, unnest, names, rowColumns(QStringLiteral("t"))));
    query.bindValue(QStringLiteral(":keys"), numberArray(keyList));
    query.bindValue(QStringLiteral(":versions"), numberArray(versions));
    arrays.bindCells(query);
    query.bindValue(QStringLiteral(":by"), agent);
    std::vector<TeamRow> written;
    if (!execRows(query, written, &result.error))
        return false;
    if (written.size() < run.size()) {
        const std::vector<qint64> missed = keysNotWritten(keyList, written);
        conflicts.insert(conflicts.end(), missed.begin(), missed.end());
        return true;
    }
    for (TeamRow &row : written)
        result.rows.push_back(std::move(row));
    return true;
}

bool TeamDatabase::Private::removeRun(const std::vector<const TeamWrite *> &run, TeamCommit &result,
                                      std::vector<qint64> &conflicts)
{
    std::vector<qint64> keyList;
    std::vector<qint32> versions;
    for (const TeamWrite *w : run) {
        keyList.push_back(w->key);
        versions.push_back(w->baseVersion);
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("DELETE FROM pellaro.records AS t"
                       " USING unnest(CAST(:keys AS bigint[]), CAST(:versions AS integer[])) AS u(key, version)"
                       " WHERE t.key = u.key AND t.version = u.version RETURNING t.key"));
    query.bindValue(QStringLiteral(":keys"), numberArray(keyList));
    query.bindValue(QStringLiteral(":versions"), numberArray(versions));
    if (!exec(query, &result.error))
        return false;
    QSet<qint64> done;
    while (query.next())
        done.insert(query.value(0).toLongLong());
    if (query.lastError().type() != QSqlError::NoError) {
        result.error = describe(query.lastError());
        return false;
    }
    if (qsizetype(done.size()) == qsizetype(run.size()))
        return true;
    // A record already gone is removed as asked; one that someone changed
    // is not removed over their change.
    std::vector<qint64> missing;
    for (qint64 key : keyList) {
        if (!done.contains(key))
            missing.push_back(key);
    }
    QSqlQuery still(db);
    still.setForwardOnly(true);
    still.prepare(QStringLiteral("SELECT key FROM pellaro.records WHERE key = ANY (CAST(:keys AS bigint[]))"));
    still.bindValue(QStringLiteral(":keys"), numberArray(missing));
    if (!exec(still, &result.error))
        return false;
    while (still.next())
        conflicts.push_back(still.value(0).toLongLong());
    if (still.lastError().type() != QSqlError::NoError) {
        result.error = describe(still.lastError());
        return false;
    }
    return true;
}

TeamCommit TeamDatabase::commit(const std::vector<TeamWrite> &writes)
{
    TeamCommit result;
    const auto failed = [&](Report why) {
        result.status = TeamCommit::Status::Failed;
        result.rows.clear();
        result.gone.clear();
        result.error = std::move(why);
        return result;
    };
    if (!d->ready(&result.error))
        return failed(result.error);
    for (const TeamWrite &w : writes) {
        if (w.key == 0)
            return failed(report(Report::Kind::TeamKeyZero));
        if (w.kind == TeamWrite::Kind::Remove)
            continue;
        if (std::optional<Report> why = refusedCells(w.cells))
            return failed(because(Report::Kind::TeamChangeRefused, std::move(*why)));
    }
    if (writes.empty())
        return result;

    Watched watched(d);
    if (!d->beginWrite(&result.error))
        return failed(result.error);
    {
        // Every program takes the rows it changes in the same order (by
        // key) before changing any, so that two changes of many records
        // never wait on each other in a circle.
        std::vector<qint64> keys;
        for (const TeamWrite &w : writes) {
            if (w.kind != TeamWrite::Kind::Add)
                keys.push_back(w.key);
        }
        if (!keys.empty()) {
            std::sort(keys.begin(), keys.end());
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
            QSqlQuery lock(d->db);
            lock.setForwardOnly(true);
            lock.prepare(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM pellaro.records"
                                        " WHERE key = ANY (CAST(:keys AS bigint[])) ORDER BY key FOR UPDATE) l"));
            lock.bindValue(QStringLiteral(":keys"), numberArray(keys));
            if (!d->exec(lock, &result.error)) {
                const Report why = result.error;
                d->rollback();
                return failed(why);
            }
        }
    }
    std::vector<qint64> conflicts;
    // Consecutive writes of one kind go as one statement (in batches); a
    // key seen twice starts a new one, so each write sees the one before.
    size_t i = 0;
    while (i < writes.size()) {
        const TeamWrite::Kind kind = writes[i].kind;
        std::vector<const TeamWrite *> run;
        QSet<qint64> keys;
        while (i < writes.size() && writes[i].kind == kind && !keys.contains(writes[i].key)
               && run.size() < size_t(BatchRows)) {
            keys.insert(writes[i].key);
            run.push_back(&writes[i]);
            ++i;
        }
        watched.progress();
        bool ok = false;
        switch (kind) {
        case TeamWrite::Kind::Add:
            ok = d->addRun(run, result);
            break;
        case TeamWrite::Kind::Update:
            ok = d->updateRun(run, result, conflicts);
            break;
        case TeamWrite::Kind::Remove:
            ok = d->removeRun(run, result, conflicts);
            break;
        }
        if (!ok) {
            const Report why = result.error;
            d->rollback();
            return failed(why);
        }
        // After a conflict the rest still runs, only to find every record
        // the user must decide on at once; all of it is rolled back.
    }

    if (!conflicts.empty()) {
        // Nothing of this commit is kept; the caller gets the records as
        // they are now, to show the user whose change stands.
        d->rollback();
        std::sort(conflicts.begin(), conflicts.end());
        conflicts.erase(std::unique(conflicts.begin(), conflicts.end()), conflicts.end());
        std::vector<TeamRow> rows;
        Report why;
        if (!d->fetchRows(conflicts, rows, &why))
            return failed(why);
        QSet<qint64> present;
        for (const TeamRow &row : rows)
            present.insert(row.key.key);
        result = TeamCommit();
        result.status = TeamCommit::Status::Conflict;
        result.rows = std::move(rows);
        for (qint64 key : conflicts) {
            if (!present.contains(key))
                result.gone.push_back(key);
        }
        return result;
    }

    bool unknown = false;
    Report why;
    if (!d->commitWrite(&why, &unknown)) {
        if (unknown) {
            result.status = TeamCommit::Status::Unknown;
            result.xid = d->xid;
            result.backend = d->backend;
            result.rows.clear();
            result.error = because(Report::Kind::TeamCommitCutOff, std::move(why));
            return result;
        }
        return failed(why);
    }
    result.status = TeamCommit::Status::Committed;
    return result;
}

bool TeamDatabase::transactionEnding(qint64 xid, Ending *ending, Report *error)
{
    if (!d->ready(error))
        return false;
    Watched watched(d);
    QSqlQuery query(d->db);
    query.prepare(QStringLiteral("SELECT pg_xact_status(CAST(:x AS xid8))"));
    query.bindValue(QStringLiteral(":x"), QString::number(xid));
    if (!d->exec(query, error) || !query.next()) {
        if (query.lastError().type() != QSqlError::NoError)
            d->failed(query.lastError(), error);
        return false;
    }
    const QString status = query.value(0).toString();
    if (status == QLatin1String("committed"))
        *ending = Ending::Committed;
    else if (status == QLatin1String("in progress"))
        *ending = Ending::Running;
    else
        *ending = Ending::Aborted; // aborted, or so old that it is gone: nothing of it is there to find
    return true;
}

bool TeamDatabase::endTransaction(qint64 xid, qint64 backend, Report *error)
{
    if (!d->ready(error))
        return false;
    Watched watched(d);
    // pg_stat_activity shows the 32-bit form of the id.
    QSqlQuery query(d->db);
    query.prepare(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                                 " WHERE pid = :pid AND CAST(backend_xid AS text) = :x"));
    query.bindValue(QStringLiteral(":pid"), backend);
    query.bindValue(QStringLiteral(":x"), QString::number(quint64(xid) & 0xFFFFFFFFu));
    if (d->exec(query, error))
        return true;
    if (query.lastError().type() != QSqlError::NoError)
        d->failed(query.lastError(), error);
    return false;
}

bool TeamDatabase::importRecords(const RecordTable &records, qint64 *added, Report *error, qint64 *deleted,
                                 const std::function<void(qint64, qint64)> &progress)
{
    if (added)
        *added = 0;
    if (deleted)
        *deleted = 0;
    if (!d->ready(error))
        return false;
    const qsizetype n = records.count();
    // Keys from the records themselves, counting equal records before
    // them: the same file imported twice makes the same keys, and a file
    // that holds a record twice keeps both.
    std::vector<qint64> keys(static_cast<size_t>(n));
    {
        QHash<QByteArray, int> seen;
        for (qsizetype pos = 1; pos <= n; ++pos) {
            const QByteArray bytes = records.recordBytes(pos).toByteArray();
            const int occurrence = seen[bytes]++;
            QCryptographicHash hash(QCryptographicHash::Sha256);
            hash.addData(bytes);
            hash.addData(QByteArrayView("\n"));
            hash.addData(QByteArray::number(occurrence));
            const QByteArray digest = hash.result();
            quint64 value = 0;
            for (int b = 0; b < 8; ++b)
                value = (value << 8) | quint8(digest[b]);
            value &= 0x7FFFFFFFFFFFFFFFull;
            keys[size_t(pos - 1)] = value == 0 ? 1 : qint64(value);
        }
    }
    for (qsizetype pos = 1; pos <= n; ++pos) {
        if (std::optional<Report> why = refusedCells(records.cells(pos))) {
            if (error) {
                *error = because(Report::Kind::TeamImportRefused, std::move(*why));
                error->number = pos;
            }
            return false;
        }
    }

    Watched watched(d);
    if (!d->beginWrite(error))
        return false;
    QString columns, values, unnest, names;
    for (int k = 0; k < RecordCellCount; ++k) {
        columns += QStringLiteral(", ") + QLatin1String(CellColumns[k]);
        values += QStringLiteral(", u.c%1").arg(k);
        unnest += QStringLiteral(", CAST(:c%1 AS text[])").arg(k);
        names += QStringLiteral(", c%1").arg(k);
    }
    // The rows go on top in the file's order: the first row gets the
    // highest position. Batches from the file's end up, so that each
    // batch's positions are above the one before.
    const QString sql =
        QStringLiteral(
            "WITH ins AS (INSERT INTO pellaro.records (key, seq, version%1, remind_day, changed_by, changed_at)"
            " SELECT u.key, r.seq, 1%2, u.day, :by, now()"
            " FROM unnest(CAST(:keys AS bigint[])%3, CAST(:days AS date[]))"
            " WITH ORDINALITY AS u(key%4, day, ord)"
            " JOIN (SELECT seq, row_number() OVER (ORDER BY seq DESC) AS rank FROM"
            " (SELECT nextval('pellaro.record_seq') AS seq FROM generate_series(1, :n)) s) r"
            " ON r.rank = u.ord"
            " WHERE NOT EXISTS (SELECT FROM pellaro.deleted d WHERE d.key = u.key)"
            " ON CONFLICT (key) DO NOTHING RETURNING 1)"
            " SELECT (SELECT count(*) FROM ins), (SELECT count(*) FROM pellaro.deleted d"
            "  WHERE d.key = ANY (CAST(:keys AS bigint[])))")
            .arg(columns, values, unnest, names);
    qint64 total = 0, skipped = 0;
    for (qsizetype end = n; end > 0; end -= BatchRows) {
        watched.progress();
        const qsizetype begin = std::max<qsizetype>(1, end - BatchRows + 1);
        QString days, cellArrays[RecordCellCount];
        std::vector<qint64> batchKeys;
        for (qsizetype pos = begin; pos <= end; ++pos) {
            const RecordTable::Cells cells = records.cells(pos);
            batchKeys.push_back(keys[size_t(pos - 1)]);
            for (int k = 0; k < RecordCellCount; ++k)
                appendArrayText(cellArrays[k], cells[size_t(k)]);
            const QString day = remindDay(cellAt(cells, RecordTable::RemindDate));
            days += days.isEmpty() ? u'{' : u',';
            days += day.isEmpty() ? QStringLiteral("NULL") : day;
        }
        days += u'}';
        QSqlQuery query(d->db);
        query.setForwardOnly(true);
        query.prepare(sql);
        query.bindValue(QStringLiteral(":keys"), numberArray(batchKeys));
        for (int k = 0; k < RecordCellCount; ++k)
            query.bindValue(QStringLiteral(":c%1").arg(k), closeArray(cellArrays[k]));
        query.bindValue(QStringLiteral(":days"), days);
        query.bindValue(QStringLiteral(":by"), d->agent);
        query.bindValue(QStringLiteral(":n"), qint64(end - begin + 1));
        if (!d->exec(query, error) || !query.next()) {
            if (query.lastError().type() != QSqlError::NoError)
                d->failed(query.lastError(), error);
            d->rollback();
            return false;
        }
        total += query.value(0).toLongLong();
        skipped += query.value(1).toLongLong();
        if (progress)
            progress(n - begin + 1, n);
    }
    bool unknown = false;
    if (!d->commitWrite(error, &unknown)) {
        if (unknown && error)
            *error = because(Report::Kind::TeamImportCutOff, *error);
        return false;
    }
    if (added)
        *added = total;
    if (deleted)
        *deleted = skipped;
    return true;
}

qint64 TeamDatabase::newKey()
{
    for (;;) {
        const qint64 key = qint64(QRandomGenerator::system()->generate64() & 0x7FFFFFFFFFFFFFFFull);
        if (key != 0)
            return key;
    }
}

bool TeamDatabase::serverTime(QDateTime *now, Report *error)
{
    if (!d->ready(error))
        return false;
    QSqlQuery query(d->db);
    if (!query.exec(QStringLiteral("SELECT CAST(extract(epoch FROM clock_timestamp()) * 1000 AS bigint)"))
        || !query.next()) {
        d->failed(query.lastError(), error);
        return false;
    }
    *now = QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong(), Qt::UTC);
    return true;
}

} // namespace pellaro
