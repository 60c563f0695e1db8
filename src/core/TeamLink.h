#pragma once

#include "core/TeamDatabase.h"
#include "core/TeamTransfer.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QThread;
class QTimer;

namespace pellaro {

class TeamWorker;

// What other agents changed: their records as they are now, and the keys of
// those they removed.
struct TeamUpdate
{
    std::vector<TeamRow> rows;
    std::vector<qint64> gone;
};

// The team's database, worked off the GUI thread: the connection lives in a
// thread of its own, so the windows never wait on the network. Everything
// here is called from the GUI thread and answers with signals.
//
// When the server cannot be reached the link says so and tries again by
// itself, waiting longer each time (up to half a minute); once back it
// fetches what other agents changed meanwhile. A commit cut off during
// COMMIT is settled by reading its records back before it is answered.
class TeamLink : public QObject
{
    Q_OBJECT

public:
    TeamLink(const TeamAddress &address, const QString &agent, QObject *parent = nullptr);
    ~TeamLink() override;

    const TeamAddress &address() const { return m_address; }
    // Connects and fetches every record (snapshotReady), in the background.
    void start();
    // Fetches every record again (刷新数据).
    void refetch();
    // A file in Data.txt's format into the database (then every record is
    // fetched again, as by refetch) or the database into such a file;
    // transferred() answers.
    void importFile(const QString &file);
    void exportFile(const QString &file);
    // A record's changes, newest first (historyRead answers), and the keys
    // of the records this agent marked handled last (markedByMeRead).
    void readHistory(qint64 key);
    void readMarkedByMe();
    // Sends one change; committed() answers with the same number.
    quint64 commit(std::vector<TeamWrite> writes);

    bool isConnected() const { return m_connected; }
    // Who this program is on the server (its database role) and on which
    // database: as the server said at the last connect; before one, as the
    // address says (empty where it leaves them to libpq).
    QString role() const { return m_role.isEmpty() ? m_address.user : m_role; }
    QString databaseName() const { return m_databaseName.isEmpty() ? m_address.database : m_databaseName; }
    // Why the last connection failed or was lost; none while connected, or
    // when it dropped without a word.
    const std::optional<Report> &lostReason() const { return m_reason; }
    // Commits sent and not answered yet.
    int pendingCommits() const { return m_pending; }
    // Whether the link waits on the server (a fetch or a commit under way).
    bool isBusy() const;
    // How long a call may make no progress before its connection is cut
    // (default 7 s, so that a silent link is told within 10 s).
    void setStallLimit(int msec) { m_stallLimitMs = msec; }

    // What the user is told while the server is away.
    static Report unreachable(const QString &address, const std::optional<Report> &reason);

    // This computer's clock against the server's: every agent's dates come
    // from its own clock, so one that is wrong writes wrong dates for all.
    // Checked at each connect and then every `msec` (an hour by default).
    void setClockCheckInterval(int msec);
    // A report when the clocks are more than five minutes apart; none else.
    static std::optional<Report> clockSkew(const QDateTime &server, const QDateTime &local);

signals:
    void connectedChanged(bool connected);
    void snapshotReady(std::shared_ptr<TeamSnapshot> snapshot);
    void snapshotFailed(const Report &error);
    void changedElsewhere(std::shared_ptr<TeamUpdate> update);
    // The cells of the records deleted lately, read after each full read.
    void removedRead(std::shared_ptr<std::vector<RecordTable::Cells>> cells);
    // The result's reports tell how a commit whose outcome was unknown
    // turned out, or why it could not be sent.
    void committed(quint64 batch, std::shared_ptr<TeamCommit> result);
    void transferred(const TransferResult &result);
    // `entries` is null when they could not be read: `error` says why.
    void historyRead(qint64 key, std::shared_ptr<std::vector<TeamHistoryEntry>> entries, const Report &error);
    void markedByMeRead(std::shared_ptr<std::vector<qint64>> keys, const Report &error);
    // Whether the link waits on the server (a fetch or a commit under way).
    void busyChanged(bool busy);
    // The clocks were compared: `skew` tells when they are too far apart.
    void clockChecked(const std::optional<Report> &skew);

private:
    friend class TeamWorker;
    void setConnected(bool connected, const std::optional<Report> &reason);
    void commitAnswered(quint64 batch, std::shared_ptr<TeamCommit> result);
    void setBusy(int delta);
    void serverTimeRead(const QDateTime &server);

    TeamAddress m_address;
    QString m_role;
    QString m_databaseName;
    QThread *m_thread = nullptr;
    TeamWorker *m_worker = nullptr;
    quint64 m_nextBatch = 1;
    bool m_connected = false;
    std::optional<Report> m_reason;
    int m_pending = 0;
    int m_busy = 0;
    bool m_told = false; // whether connectedChanged has been emitted yet
    QTimer *m_stallCheck = nullptr;
    int m_stallLimitMs = 7000;
};

// Where each record of a team's table stands in the database, by the id the
// table gave it, and which id holds a database key. A start at a million
// records hands over consecutive ids with their keys: those sit in flat
// arrays; later ones in hashes.
class TeamKeys
{
public:
    void clear();
    // The records of a snapshot: ids firstId on, one for each key in order.
    void assign(RecordId firstId, std::vector<TeamKey> &&keys);
    void set(RecordId id, const TeamKey &key);
    // Null when the id has none.
    const TeamKey *find(RecordId id) const;
    TeamKey *find(RecordId id);
    // The id that holds the key now, or 0.
    RecordId idOf(qint64 key) const;
    // Sorts the keys for idOf now, if that is still to do.
    void prepare() const;
    // The id no longer holds its key (a record removed by another agent).
    void forgetKey(qint64 key);

private:
    RecordId m_first = 0;
    std::vector<TeamKey> m_flat;
    // Of m_flat, sorted by key; made at the first look-up, not at the start,
    // where nobody waits on it yet.
    mutable std::vector<std::pair<qint64, RecordId>> m_byKey;
    QHash<RecordId, TeamKey> m_more;
    QHash<qint64, RecordId> m_moreByKey; // later ids, and keys that moved away from m_flat's
};

} // namespace pellaro
