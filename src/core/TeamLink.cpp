#include "core/TeamLink.h"

#include "core/Clock.h"

#include <QDeadlineTimer>
#include <QDir>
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
    TeamWorker(TeamLink *link, const TeamAddress &address, const QString &agent)
        : m_link(link), m_address(address), m_agent(agent)
    {
    }

    // Everything below runs in the worker's thread.
    void begin()
    {
        m_db = new TeamDatabase(m_agent, this);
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
    }

    void commit(quint64 batch, const std::vector<TeamWrite> &writes)
    {
        auto result = std::make_shared<TeamCommit>();
        if (!ensureOpen()) {
            result->status = TeamCommit::Status::Failed;
            result->reports.push_back(unreachable());
        } else {
            *result = m_db->commit(writes);
            if (result->status == TeamCommit::Status::Unknown)
                settleUnknown(writes, *result);
            else if (result->status == TeamCommit::Status::Failed && m_db->connectionLost())
                lose(result->error);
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
        m_head = head;
        if (keys.empty())
            return;
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        auto update = std::make_shared<TeamUpdate>();
        if (!m_db->fetchRows(keys, update->rows, &error)) {
            if (m_db->connectionLost())
                lose(error);
            return;
        }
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
        m_delay = 0;
        m_lastError.reset();
        m_lost = false;
        post([](TeamLink *link) { link->setConnected(true, std::nullopt); });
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
        m_delay = m_delay == 0 ? 1000 : std::min(m_delay * 2, 30000);
        m_retry->start(m_delay);
    }

    // The connection dropped during COMMIT: once back, the records tell
    // whether the change went in.
    void settleUnknown(const std::vector<TeamWrite> &writes, TeamCommit &result)
    {
        const Report cutOff = result.error;
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_db->close();
            Report error;
            if (!m_db->open(m_address, &error)) {
                QThread::msleep(500u << attempt);
                continue;
            }
            std::vector<qint64> keys;
            for (const TeamWrite &w : writes)
                keys.push_back(w.key);
            std::vector<TeamRow> rows;
            if (!m_db->fetchRows(keys, rows, &error))
                continue;
            QHash<qint64, const TeamRow *> byKey;
            for (const TeamRow &row : rows)
                byKey.insert(row.key.key, &row);
            bool applied = true;
            for (const TeamWrite &w : writes) {
                const TeamRow *row = byKey.value(w.key);
                if (w.kind == TeamWrite::Kind::Remove)
                    applied = applied && !row;
                else
                    applied = applied && row && row->cells == w.cells
                              && (w.kind == TeamWrite::Kind::Add || row->key.version == w.baseVersion + 1);
            }
            if (applied) {
                result.status = TeamCommit::Status::Committed;
                result.rows = std::move(rows);
                result.error = Report();
                result.reports.push_back(commitReport(Report::Kind::TeamCommitFoundSaved));
            } else {
                result.status = TeamCommit::Status::Failed;
                result.rows.clear();
                result.reports.push_back(commitReport(Report::Kind::TeamCommitFoundLost));
            }
            post([](TeamLink *link) { link->setConnected(true, std::nullopt); });
            return;
        }
        result.status = TeamCommit::Status::Failed;
        Report uncertain = commitReport(Report::Kind::TeamCommitUncertain);
        uncertain.parts.push_back(cutOff);
        result.reports.push_back(std::move(uncertain));
        lose(cutOff);
    }

    TeamLink *m_link;
    TeamAddress m_address;
    QString m_agent;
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
    m_worker = new TeamWorker(this, address, agent);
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
    m_reason = reason;
    if (connected == m_connected)
        return;
    m_connected = connected;
    emit connectedChanged(connected);
}

void TeamLink::commitAnswered(quint64 batch, std::shared_ptr<TeamCommit> result)
{
    --m_pending;
    setBusy(-1);
    emit committed(batch, std::move(result));
}

void TeamLink::setBusy(int delta)
{
    const bool was = m_busy > 0;
    m_busy += delta;
    if ((m_busy > 0) != was)
        emit busyChanged(m_busy > 0);
}

} // namespace pellaro
