#pragma once

#include "core/RecordTable.h"
#include "core/Report.h"

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pellaro {

// Where a shop's records are: a postgresql:// address. It never holds a
// password: libpq finds one in ~/.pgpass, a service file or PGPASSWORD, so
// none lands in the settings file or in the command line that `ps` shows.
struct TeamAddress
{
    QString host;        // empty: libpq's default (its local socket)
    int port = -1;       // -1: libpq's default
    QString user;        // empty: libpq's default
    QString database;    // empty: libpq's default
    QStringList options; // libpq options from the query, e.g. "sslmode=require"

    // Reads "postgresql://user@host:port/dbname?sslmode=require" (or
    // "postgres://..."). An address that carries a password, or that is no
    // such address at all, is refused, saying why.
    static std::optional<TeamAddress> parse(const QString &url, Report *error);
    // The address again, as the user may see it and the settings keep it.
    QString toString() const;
};

// Where a record stands in the database, beside its cells.
struct TeamKey
{
    qint64 key = 0;     // made by the program when the record was added; never reused
    qint64 seq = 0;     // the list's order: the higher, the nearer the top
    qint32 version = 0; // 1 when added, one more at each change; a record put back counts on
};

struct TeamRow
{
    TeamKey key;
    RecordTable::Cells cells;
    QString changedBy;   // the agent who changed it last
    QDateTime changedAt; // and when (UTC)
};

// One change to a record, as the database kept it.
struct TeamHistoryEntry
{
    enum class Action { Added, Changed, Deleted };
    Action action = Action::Changed;
    QString agent;             // the database role that made it
    QDateTime at;              // the server's time (UTC)
    RecordTable::Cells before; // Changed, Deleted
    RecordTable::Cells after;  // Changed
};

// Every record at once, laid out as the record file lays them out, so that
// the file's own split and table code takes them in.
struct TeamSnapshot
{
    QByteArray bytes;          // GB18030, each record "c1|c2|...|c6", CR LF between them
    std::vector<TeamKey> keys; // one per record, in the same order: newest first
    // The oldest transaction still running when the snapshot was taken:
    // changesSince reads the journal on from it.
    qint64 journalHead = 0;
};

// One change to one record, as the agent made it.
struct TeamWrite
{
    enum class Kind { Add, Update, Remove };
    Kind kind = Kind::Update;
    qint64 key = 0; // Add: a new key (newKey()); a retried Add with the same key adds nothing
    // Add: 0 puts the record on top; another value (an undone delete) puts
    // it back where it stood in the order.
    qint64 seq = 0;
    // Update and Remove: the version the agent saw. The write is applied
    // only while the record still has it.
    qint32 baseVersion = 0;
    RecordTable::Cells cells; // Add and Update: all six cells as they become
    // The cells the agent's change set (bit k for sub-item k + 1); the
    // database writes all six, but after a conflict only these are put
    // back over the other agent's version.
    quint8 changedCells = 0x3F;
};

// What became of a commit: all its writes or none.
struct TeamCommit
{
    enum class Status {
        Committed, // every write applied; `rows` hold the written records (new versions and seqs)
        Conflict,  // none applied: `rows` hold the records someone else changed, as they are
                   // now, and `gone` the keys of those someone else removed
        Failed,    // none applied: `error` says why (no connection, the server refused)
        Unknown,   // the connection dropped during COMMIT: read the records back to know
    };
    Status status = Status::Committed;
    std::vector<TeamRow> rows;
    std::vector<qint64> gone;
    Report error;       // why it failed, or why its end is unknown
    Reports reports;    // what the link found out: why it was not sent, or how an unknown end turned out
    qint64 xid = 0;     // Unknown: the transaction's id, to ask the server later whether it committed
    qint64 backend = 0; // Unknown: the server process that ran it
};

// How a database stands for Pellaro, as a connection test finds it.
struct TeamProbe
{
    QString role;           // who the server knows the connection as
    int schemaVersion = 0;  // of Pellaro's tables; 0: none yet
    bool mayCreate = false; // whether this role may make them
};

// The records of a shop's team in PostgreSQL, through Qt SQL's driver: one
// connection, used by one thread. Every change is one transaction over the
// rows it touches, with bound parameters. A call that fails reports why; the
// server's own words are in the report's detail.
class TeamDatabase : public QObject
{
    Q_OBJECT

public:
    // `agent` names this program in the records it changes ("用户名@主机").
    explicit TeamDatabase(const QString &agent, QObject *parent = nullptr);
    ~TeamDatabase() override;

    // Whether Qt's PostgreSQL driver is there; without it team mode cannot run.
    static bool driverAvailable();

    // Connects, makes or migrates the schema (once, whoever comes first),
    // and listens for other agents' changes. False with the reason.
    // `password`, when given, is used for this connection only (a first
    // try from 设置); else libpq finds one itself.
    bool open(const TeamAddress &address, Report *error, const QString &password = QString());
    // Connects and says how the database stands for Pellaro, changing
    // nothing, then closes. False with the reason when it cannot connect.
    bool probe(const TeamAddress &address, const QString &password, TeamProbe *out, Report *error);
    // The newest schema this program knows.
    static int schemaVersion();
    void close();
    bool isOpen() const;
    // Since the last open(): the database role the server knows this
    // connection as (libpq may have taken it from the system), and the
    // database's name.
    QString role() const;
    QString databaseName() const;
    // The connection is gone (the server stopped, the network dropped):
    // every call fails until open() succeeds again.
    bool connectionLost() const;
    // Asks the server whether the connection still stands: a connection
    // that dropped while idle is noticed at the next call or at this one.
    bool ping(Report *error);
    // The server's clock now (UTC), for a check of this computer's.
    bool serverTime(QDateTime *now, Report *error);
    // How often an open connection is pinged while idle, so that lost()
    // comes without waiting for the next call; 0 never. Default 5 s.
    void setIdleCheckInterval(int msec);

    bool fetchAll(TeamSnapshot &out, Report *error);
    // The records with these keys as they are now; a key that is not in
    // `rows` was removed.
    bool fetchRows(const std::vector<qint64> &keys, std::vector<TeamRow> &rows, Report *error);
    // The cells of the records deleted in the last half year (as long as
    // their keys are remembered), for an import to leave them out.
    bool fetchRemoved(std::vector<RecordTable::Cells> &cells, Report *error);
    // A record's changes, newest first, at most `limit`.
    bool fetchHistory(qint64 key, int limit, std::vector<TeamHistoryEntry> &entries, Report *error);
    // The keys of the records this agent (its role) marked handled last.
    bool fetchMarkedByMe(std::vector<qint64> &keys, Report *error);
    // The keys of records that other programs changed (added, changed or
    // removed) after `journal`, and the journal's head now. Entries older
    // than a week are pruned: when some after `journal` are gone, which
    // records changed is unknown and only fetchAll() tells; then
    // `reloadNeeded` is set (and the call succeeds with no keys), or,
    // without it, the call fails saying so.
    bool changesSince(qint64 journal, std::vector<qint64> &keys, qint64 &head, Report *error,
                      bool *reloadNeeded = nullptr);

    TeamCommit commit(const std::vector<TeamWrite> &writes);

    // How a transaction begun by a commit that was cut off ended: once its
    // server has noticed the dropped connection, committed or aborted.
    enum class Ending { Committed, Aborted, Running };
    bool transactionEnding(qint64 xid, Ending *ending, Report *error);
    // Ends that transaction, if its server process still runs it (the
    // process has not noticed that its client is gone): a COMMIT that never
    // reached it aborts. Only the process named, and only while it still
    // holds that transaction.
    bool endTransaction(qint64 xid, qint64 backend, Report *error);

    // What the program needs to stop a call that hangs (a link that went
    // silent without closing): shared with another thread, which may cut
    // the connection's socket while a call has made no progress for too long.
    class CallWatch;
    void setCallWatch(std::shared_ptr<CallWatch> watch);

    // Adds the records of a record file on top, in the file's order. A
    // record's key comes from its cells and how many equal records came
    // before it in the file: importing the same file again adds nothing,
    // not even the records deleted since (`deleted` counts those).
    // `progress`, when given, hears how many records have been sent after
    // each batch, out of all of them (the last call says all).
    bool importRecords(const RecordTable &records, qint64 *added, Report *error, qint64 *deleted = nullptr,
                       const std::function<void(qint64 sent, qint64 total)> &progress = {});

    // A new key for an added record: random, never 0.
    static qint64 newKey();

signals:
    // Another program changed records (a NOTIFY arrived); changesSince says which.
    void changedElsewhere();
    // The connection was lost during a call or while idle.
    void lost();

private:
    bool connectTo(const TeamAddress &address, const QString &password, Report *error);
    // After connectTo() and the schema: what every session of ours sets up.
    bool begin(Report *error);

    struct Private;
    class Watched;
    Private *d;
    QTimer m_idleCheck;
};

class TeamDatabase::CallWatch
{
public:
    // The database's thread: a call on socket `fd` begins, goes on (rows
    // still coming), ends.
    void begin(qintptr fd);
    void progress();
    void end();
    // Any thread: shuts the socket down when the call under way has made no
    // progress for `limitMs`, so that the call fails as on a dropped
    // connection. True when it did. The socket is only shut down, never
    // closed: it stays the connection's until the connection closes it.
    bool cutIfStalled(qint64 limitMs);

private:
    QMutex m_mutex;
    qintptr m_fd = -1;
    std::atomic<qint64> m_lastMs{0};
};

} // namespace pellaro
