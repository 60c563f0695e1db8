#include "core/TeamLink.h"

#include "core/Clock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QSqlDatabase>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pellaro {

namespace {

// The threads of the links alive now, stopped by exit() before the static
// objects go. When the X display goes away, Qt's xcb plugin calls exit()
// from the GUI thread: main() never returns, no link is destroyed, and the
// static objects are destroyed while a link's thread still runs. Qt SQL
// keeps its connections in one of them; a worker that then reconnected (its
// retry timer) wrote through the destroyed one and crashed the program on
// its way out. Handlers registered with atexit run before the statics that
// existed when they were registered are destroyed: Qt SQL's are made first.
struct LiveThreads
{
    QMutex mutex;
    std::vector<QThread *> threads;
};

// Never destroyed: the handler reads it at exit.
LiveThreads &liveThreads()
{
    static auto *live = new LiveThreads;
    return *live;
}

void stopThreadsAtExit()
{
    LiveThreads &live = liveThreads();
    QMutexLocker lock(&live.mutex);
    for (QThread *thread : live.threads)
        thread->quit();
    // A worker in a connection attempt answers within libpq's connect_timeout.
    QDeadlineTimer deadline(10000);
    for (QThread *thread : live.threads) {
        if (thread == QThread::currentThread() || thread->wait(deadline))
            continue;
        // Still in the database's hands: leaving now, past the statics, is
        // better than a crash in the middle of their destruction.
        std::fputs("Pellaro: the team database's thread did not stop; leaving without cleaning up.\n", stderr);
        std::_Exit(EXIT_FAILURE);
    }
}

void registerThread(QThread *thread)
{
    static const bool handlerRegistered = [] {
        QSqlDatabase::connectionNames();
        QSqlDatabase::drivers();
        liveThreads();
        return std::atexit(stopThreadsAtExit) == 0;
    }();
    Q_UNUSED(handlerRegistered);
    LiveThreads &live = liveThreads();
    QMutexLocker lock(&live.mutex);
    live.threads.push_back(thread);
}

void unregisterThread(QThread *thread)
{
    LiveThreads &live = liveThreads();
    QMutexLocker lock(&live.mutex);
    live.threads.erase(std::remove(live.threads.begin(), live.threads.end(), thread), live.threads.end());
}

} // namespace

// Lives in the link's thread and owns the connection there: Qt SQL's
// connections belong to the thread that made them.
class TeamWorker : public QObject
{
public:
    TeamWorker(TeamLink *link, const TeamAddress &address, const QString &agent,
               std::shared_ptr<TeamDatabase::CallWatch> watch)
        : m_link(link), m_address(address), m_agent(agent), m_watch(std::move(watch))
    {
    }

    // Everything below runs in the worker's thread.
    void begin()
    {
        m_db = new TeamDatabase(m_agent, this);
        m_db->setCallWatch(m_watch);
        connect(m_db, &TeamDatabase::changedElsewhere, this, [this] { catchUp(); });
        connect(m_db, &TeamDatabase::lost, this, [this] { lose(std::nullopt); });
        m_retry = new QTimer(this);
        m_retry->setSingleShot(true);
        connect(m_retry, &QTimer::timeout, this, [this] { reconnect(); });
        m_clockCheck = new QTimer(this);
        m_clockCheck->setInterval(m_clockInterval);
        connect(m_clockCheck, &QTimer::timeout, this, [this] { checkClock(); });
        reconnect();
    }

    void setClockCheckInterval(int msec)
    {
        m_clockInterval = msec;
        if (m_clockCheck)
            m_clockCheck->setInterval(msec);
    }

    void end()
    {
        delete m_db;
        m_db = nullptr;
    }

    void fetchAll()
    {
        if (!ensureOpen()) {
            const Report why = m_lastError ? *m_lastError : unreachable();
            post([why](TeamLink *link) { emit link->snapshotFailed(why); });
            return;
        }
        auto snapshot = std::make_shared<TeamSnapshot>();
        Report error;
        post([](TeamLink *link) { link->setBusy(1); });
        const bool ok = m_db->fetchAll(*snapshot, &error);
        post([](TeamLink *link) { link->setBusy(-1); });
        if (!ok) {
            if (m_db->connectionLost())
                lose(error);
            post([error](TeamLink *link) { emit link->snapshotFailed(error); });
            return;
        }
        m_head = snapshot->journalHead;
        m_haveSnapshot = true;
        post([snapshot](TeamLink *link) { emit link->snapshotReady(snapshot); });
        // Only an import needs them: read once the list is shown.
        auto removed = std::make_shared<std::vector<RecordTable::Cells>>();
        if (m_db->fetchRemoved(*removed, &error))
            post([removed](TeamLink *link) { emit link->removedRead(removed); });
        else if (m_db->connectionLost())
            lose(error);
    }

    // How many changes of a record 修改记录 shows.
    static constexpr int HistoryShown = 50;

    void readHistory(qint64 key)
    {
        auto entries = std::make_shared<std::vector<TeamHistoryEntry>>();
        Report error;
        bool ok = ensureOpen();
        if (!ok)
            error = m_lastError ? *m_lastError : unreachable();
        else if (!(ok = m_db->fetchHistory(key, HistoryShown, *entries, &error)) && m_db->connectionLost())
            lose(error);
        if (!ok)
            entries.reset();
        post([key, entries, error](TeamLink *link) { emit link->historyRead(key, entries, error); });
    }

    void readMarkedByMe()
    {
        auto keys = std::make_shared<std::vector<qint64>>();
        Report error;
        bool ok = ensureOpen();
        if (!ok)
            error = m_lastError ? *m_lastError : unreachable();
        else if (!(ok = m_db->fetchMarkedByMe(*keys, &error)) && m_db->connectionLost())
            lose(error);
        if (!ok)
            keys.reset();
        post([keys, error](TeamLink *link) { emit link->markedByMeRead(keys, error); });
    }

    void commit(quint64 batch, const std::vector<TeamWrite> &writes)
    {
        auto result = std::make_shared<TeamCommit>();
        if (!ensureOpen()) {
            result->status = TeamCommit::Status::Failed;
            result->reports.push_back(unreachable());
        } else {
            *result = m_db->commit(writes);
            if (result->status == TeamCommit::Status::Unknown) {
                // Answered once the server says how it ended: nothing after
                // it is sent before, so that nothing builds on a guess.
                m_unsettled = Unsettled{batch, writes, result->xid, result->backend, result->error};
                lose(result->error);
                return;
            } else if (result->status == TeamCommit::Status::Failed && m_db->connectionLost()) {
                lose(result->error);
            }
        }
        post([batch, result](TeamLink *link) { link->commitAnswered(batch, result); });
    }

    void transfer(const QString &file, bool import)
    {
        TransferResult result;
        if (!ensureOpen()) {
            result.ok = false;
            result.error = unreachable();
        } else {
            post([](TeamLink *link) { link->setBusy(1); });
            result = import ? importRecordFile(*m_db, file) : exportRecordFile(*m_db, file);
            post([](TeamLink *link) { link->setBusy(-1); });
            if (!result.ok && m_db->connectionLost())
                lose(databaseReason(result.error));
        }
        post([result](TeamLink *link) { emit link->transferred(result); });
        // Our own import is no change by others: fetched as a whole.
        if (import && result.ok && result.added > 0)
            fetchAll();
    }

    // The server's time, for the link to hold against this computer's.
    void checkClock()
    {
        if (!m_db || !m_db->isOpen() || m_db->connectionLost())
            return;
        QDateTime server;
        Report error;
        if (m_db->serverTime(&server, &error))
            post([server](TeamLink *link) { link->serverTimeRead(server); });
        else if (m_db->connectionLost())
            lose(error);
    }

    // Other agents' changes since the last look, as rows.
    void catchUp()
    {
        if (!m_haveSnapshot || !m_db || !m_db->isOpen() || m_db->connectionLost())
            return;
        std::vector<qint64> keys;
        qint64 head = m_head;
        Report error;
        bool everything = false;
        if (!m_db->changesSince(m_head, keys, head, &error, &everything)) {
            if (m_db->connectionLost())
                lose(error);
            return;
        }
        if (everything) {
            // Away longer than the journal remembers: every record again.
            fetchAll();
            return;
        }
        if (keys.empty()) {
            m_head = head;
            return;
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        auto update = std::make_shared<TeamUpdate>();
        // The journal counts as read only once its records are here: a
        // connection lost in between reads the same entries again.
        if (!m_db->fetchRows(keys, update->rows, &error)) {
            if (m_db->connectionLost())
                lose(error);
            return;
        }
        m_head = head;
        std::vector<qint64> found;
        found.reserve(update->rows.size());
        for (const TeamRow &row : update->rows)
            found.push_back(row.key.key);
        std::sort(found.begin(), found.end());
        std::set_difference(keys.begin(), keys.end(), found.begin(), found.end(), std::back_inserter(update->gone));
        post([update](TeamLink *link) { emit link->changedElsewhere(update); });
    }

private:
    template<typename F>
    void post(F f)
    {
        TeamLink *link = m_link;
        QMetaObject::invokeMethod(link, [link, f] { f(link); }, Qt::QueuedConnection);
    }

    bool ensureOpen()
    {
        if (m_db && m_db->isOpen() && !m_db->connectionLost())
            return true;
        return reconnect();
    }

    bool reconnect()
    {
        m_retry->stop();
        m_db->close();
        Report error;
        post([](TeamLink *link) { link->setBusy(1); });
        const bool opened = m_db->open(m_address, &error);
        post([](TeamLink *link) { link->setBusy(-1); });
        if (!opened) {
            lose(error);
            return false;
        }
        if (m_unsettled && !settle())
            return false;
        m_delay = 0;
        m_lastError.reset();
        m_lost = false;
        post([role = m_db->role(), database = m_db->databaseName()](TeamLink *link) {
            link->m_role = role;
            link->m_databaseName = database;
            link->setConnected(true, std::nullopt);
        });
        checkClock();
        m_clockCheck->start();
        if (!m_haveSnapshot)
            fetchAll();
        else
            catchUp(); // what others did while we were away
        return true;
    }

    // The connection is gone: say so, and try again later, each time waiting longer.
    void lose(const std::optional<Report> &error)
    {
        m_lastError = error;
        m_lost = true;
        post([error](TeamLink *link) { link->setConnected(false, error); });
        // Soon after the server is back, whenever that is: a failed try
        // costs the server next to nothing.
        m_delay = m_delay == 0 ? 500 : std::min(m_delay * 2, MaxRetryMs);
        m_retry->start(m_delay);
    }

    // A commit cut off during COMMIT: the server knows how its transaction
    // ended. Asked on the new connection, before anything else is sent; the
    // old one's transaction may still be finishing there. False when the
    // connection went again before the answer.
    bool settle()
    {
        TeamDatabase::Ending ending = TeamDatabase::Ending::Running;
        Report error;
        QElapsedTimer waited;
        waited.start();
        bool ended = false;
        for (;;) {
            if (!m_db->transactionEnding(m_unsettled->xid, &ending, &error)) {
                lose(error);
                return false;
            }
            if (ending != TeamDatabase::Ending::Running || waited.elapsed() > SettleWaitMs)
                break;
            // Still open on the server: its process has not noticed the
            // connection is gone (a silent link), and would hold the
            // transaction and its row locks for as long as TCP lets it.
            if (!ended && waited.elapsed() > EndAfterMs) {
                if (!m_db->endTransaction(m_unsettled->xid, m_unsettled->backend, &error)) {
                    lose(error);
                    return false;
                }
                ended = true;
            }
            QThread::msleep(100);
        }
        auto result = std::make_shared<TeamCommit>();
        std::vector<qint64> keys;
        for (const TeamWrite &w : m_unsettled->writes)
            keys.push_back(w.key);
        if (ending == TeamDatabase::Ending::Committed) {
            // The records as they are now: ours, or another agent's change on top.
            if (!m_db->fetchRows(keys, result->rows, &error)) {
                lose(error);
                return false;
            }
            result->status = TeamCommit::Status::Committed;
            result->reports.push_back(commitReport(Report::Kind::TeamCommitFoundSaved));
        } else if (ending == TeamDatabase::Ending::Aborted) {
            result->status = TeamCommit::Status::Failed;
            result->reports.push_back(commitReport(Report::Kind::TeamCommitFoundLost));
        } else {
            // Still running after all that time: the server has not noticed
            // the old connection is gone. Try again with the next connection.
            lose(m_unsettled->cutOff);
            return false;
        }
        const quint64 batch = m_unsettled->batch;
        m_unsettled.reset();
        post([batch, result](TeamLink *link) { link->commitAnswered(batch, result); });
        return true;
    }

    struct Unsettled
    {
        quint64 batch = 0;
        std::vector<TeamWrite> writes;
        qint64 xid = 0;
        qint64 backend = 0;
        Report cutOff;
    };
    // How long a cut-off transaction may still be running on the server.
    static constexpr int SettleWaitMs = 8000;
    static constexpr int MaxRetryMs = 3000;
    static constexpr int EndAfterMs = 1500;

    TeamLink *m_link;
    TeamAddress m_address;
    QString m_agent;
    std::shared_ptr<TeamDatabase::CallWatch> m_watch;
    std::optional<Unsettled> m_unsettled;
    TeamDatabase *m_db = nullptr;
    QTimer *m_retry = nullptr;
    QTimer *m_clockCheck = nullptr;
    int m_clockInterval = 60 * 60 * 1000;
    int m_delay = 0;
    qint64 m_head = 0;
    bool m_haveSnapshot = false;
    std::optional<Report> m_lastError;
    bool m_lost = false; // the connection went, for m_lastError's reason if any

    // Why a change or a transfer cannot go now.
    Report unreachable() const
    {
        Report r = TeamLink::unreachable(m_address.toString(), m_lastError);
        r.number = m_lost && !m_lastError ? 1 : 0;
        return r;
    }

    static Report commitReport(Report::Kind kind)
    {
        Report r;
        r.kind = kind;
        return r;
    }

    // Why the database failed a transfer that lost the connection: the
    // transfer's report holds the database's as its reason.
    static std::optional<Report> databaseReason(const Report &r)
    {
        if (r.parts.empty())
            return std::nullopt;
        return r.parts.front();
    }
};

TeamLink::TeamLink(const TeamAddress &address, const QString &agent, QObject *parent)
    : QObject(parent), m_address(address)
{
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("team database"));
    registerThread(m_thread);
    auto watch = std::make_shared<TeamDatabase::CallWatch>();
    m_worker = new TeamWorker(this, address, agent, watch);
    // A link that went silent without closing (a router that drops
    // everything, a stalled proxy) leaves a call waiting for ever: TCP's own
    // timers never fire while the other end still acknowledges. A call
    // that has made no progress for a while is cut here, from outside its
    // thread, and fails as on a dropped connection.
    m_stallCheck = new QTimer(this);
    m_stallCheck->setInterval(1000);
    connect(m_stallCheck, &QTimer::timeout, this, [this, watch] { watch->cutIfStalled(m_stallLimitMs); });
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, [worker = m_worker] {
        worker->end();
        delete worker;
    });
}

TeamLink::~TeamLink()
{
    unregisterThread(m_thread);
    if (m_thread->isRunning()) {
        m_thread->quit();
        m_thread->wait();
    } else {
        delete m_worker;
    }
}

void TeamLink::start()
{
    m_stallCheck->start();
    m_thread->start();
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->begin(); }, Qt::QueuedConnection);
}

void TeamLink::refetch()
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->fetchAll(); }, Qt::QueuedConnection);
}

void TeamLink::importFile(const QString &file)
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, file] { worker->transfer(file, true); }, Qt::QueuedConnection);
}

void TeamLink::exportFile(const QString &file)
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, file] { worker->transfer(file, false); }, Qt::QueuedConnection);
}

void TeamLink::readHistory(qint64 key)
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, key] { worker->readHistory(key); }, Qt::QueuedConnection);
}

void TeamLink::readMarkedByMe()
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->readMarkedByMe(); }, Qt::QueuedConnection);
}

quint64 TeamLink::commit(std::vector<TeamWrite> writes)
{
    const quint64 batch = m_nextBatch++;
    ++m_pending;
    setBusy(1);
    auto shared = std::make_shared<std::vector<TeamWrite>>(std::move(writes));
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, batch, shared] { worker->commit(batch, *shared); }, Qt::QueuedConnection);
    return batch;
}

Report TeamLink::unreachable(const QString &address, const std::optional<Report> &reason)
{
    Report r;
    r.kind = Report::Kind::TeamUnreachable;
    r.path = address;
    if (reason)
        r.parts.push_back(*reason);
    return r;
}

void TeamLink::setClockCheckInterval(int msec)
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, msec] { worker->setClockCheckInterval(msec); }, Qt::QueuedConnection);
}

std::optional<Report> TeamLink::clockSkew(const QDateTime &server, const QDateTime &local)
{
    const qint64 ahead = server.secsTo(local);
    if (std::abs(ahead) <= 5 * 60)
        return std::nullopt;
    Report r;
    r.kind = Report::Kind::TeamClockSkew;
    r.when = server.toUTC();
    r.number = ahead;
    return r;
}

void TeamLink::serverTimeRead(const QDateTime &server)
{
    // Read here rather than in the worker: the clock belongs to this thread.
    // The answer's trip across is milliseconds against minutes.
    emit clockChecked(clockSkew(server, Clock::instance().now()));
}

void TeamLink::setConnected(bool connected, const std::optional<Report> &reason)
{
    // The first attempt is told either way: a server that cannot be
    // reached at start must say so at once, not look like an empty list.
    const bool changed = connected != m_connected || !m_told || (!connected && reason != m_reason);
    m_reason = reason;
    m_told = true;
    if (!changed)
        return;
    const bool wasBusy = isBusy();
    m_connected = connected;
    emit connectedChanged(connected);
    if (isBusy() != wasBusy)
        emit busyChanged(isBusy());
}

bool TeamLink::isBusy() const
{
    // Nothing is on its way while the server is away: what waits is unsaved.
    return m_busy > 0 && m_connected;
}

void TeamLink::commitAnswered(quint64 batch, std::shared_ptr<TeamCommit> result)
{
    --m_pending;
    setBusy(-1);
    emit committed(batch, std::move(result));
}

void TeamLink::setBusy(int delta)
{
    const bool was = isBusy();
    m_busy += delta;
    if (isBusy() != was)
        emit busyChanged(isBusy());
}

} // namespace pellaro
