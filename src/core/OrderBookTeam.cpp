// The order book in team mode: the records come from the shop's database
// and every change goes back to it as a transaction on the records it
// touched, applied only over the versions this agent saw.
#include "core/OrderBook.h"

#include "core/CsvImport.h"

#include "core/ChangeHistory.h"

#include <QEventLoop>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace pellaro {

namespace {

Report report(Report::Kind kind)
{
    Report r;
    r.kind = kind;
    return r;
}

QStringList cellList(const RecordTable::Cells &cells)
{
    return QStringList(cells.begin(), cells.end());
}

} // namespace

void OrderBook::useTeam(TeamLink *link)
{
    m_team = link;
    link->setParent(this);
    connect(link, &TeamLink::snapshotReady, this, &OrderBook::teamSnapshot);
    connect(link, &TeamLink::snapshotFailed, this, [this](const Report &error) {
        Outcome out;
        out.ok = false;
        out.errors.push_back(error);
        emit reported(out);
        if (!m_teamLoaded)
            emit loaded(false);
    });
    connect(link, &TeamLink::changedElsewhere, this,
            [this](const std::shared_ptr<TeamUpdate> &update) { teamUpdate(*update); });
    connect(link, &TeamLink::committed, this, &OrderBook::teamCommitted);
    connect(link, &TeamLink::removedRead, this, [this](const std::shared_ptr<std::vector<RecordTable::Cells>> &cells) {
        m_removedKeys.clear();
        for (const RecordTable::Cells &c : *cells)
            m_removedKeys.insert(sameRecordKey(c));
    });
    connect(link, &TeamLink::busyChanged, this, &OrderBook::waitingChanged);
    connect(link, &TeamLink::transferred, this, [this](const TransferResult &result) {
        Outcome out;
        out.ok = result.ok;
        if (result.ok)
            out.notices.push_back(result.done);
        else
            out.errors.push_back(result.error);
        emit reported(out);
    });
    connect(link, &TeamLink::connectedChanged, this, [this](bool connected) {
        if (connected)
            m_keptOfflineTold = false;
        else if (!m_inFlight.isEmpty())
            setUnsaved(true); // on its way when the server went: not saved until it answers
        emit connectionChanged(connected, TeamLink::unreachable(m_team->address().toString(), m_team->lostReason()));
        // Back again: what was kept while the server was away goes now.
        if (connected && !m_unsent.empty() && m_teamLoaded)
            emit reported(teamResend());
    });
}

qint64 OrderBook::teamKey(RecordId id) const
{
    const TeamKey *key = m_keys.find(id);
    return key ? key->key : 0;
}

RecordId OrderBook::recordOfTeamKey(qint64 key) const
{
    const RecordId id = m_keys.idOf(key);
    return id && hasRecord(id) ? id : 0;
}

bool OrderBook::canChange() const
{
    // Once the records are here a change can always be made: while the
    // server is away it is kept, shown as unsaved, and sent when it is back.
    return !m_team || m_teamLoaded;
}

bool OrderBook::refused(Outcome &out) const
{
    if (canChange())
        return false;
    out.ok = false;
    if (m_team->isConnected())
        out.refusal = Outcome::Refusal::StillLoading;
    else
        out.errors.push_back(TeamLink::unreachable(m_team->address().toString(), m_team->lostReason()));
    return true;
}

Outcome OrderBook::teamStart()
{
    // The records come later (loaded()); meanwhile the windows show that they wait.
    m_team->start();
    return {};
}

void OrderBook::teamSnapshot(const std::shared_ptr<TeamSnapshot> &snapshot)
{
    SplitRecords split = splitRecords(snapshot->bytes, false);
    Outcome out;
    if (split.refusal != SplitRecords::Refusal::None || split.records.size() != snapshot->keys.size()) {
        out.ok = false;
        out.errors.push_back(report(Report::Kind::TeamRecordsUnfit));
        emit reported(out);
        if (!m_teamLoaded)
            emit loaded(false);
        return;
    }
    if (!m_teamLoaded) {
        m_table.appendParsed(std::move(snapshot->bytes), std::move(split.records), std::move(split.longEnds));
        if (m_table.count() > 0)
            m_keys.assign(m_table.idAt(1), std::move(snapshot->keys));
        m_teamLoaded = true;
        emit loaded(true);
        // The index of a million keys takes a tenth of a second: made once
        // the window has answered, before the first change needs it.
        QTimer::singleShot(1000, this, [this] { m_keys.prepare(); });
        check();
        return;
    }
    // 刷新数据: the records as they are now, merged into the list, so that
    // what the windows hold keeps its place.
    RecordTable fresh;
    fresh.appendParsed(std::move(snapshot->bytes), std::move(split.records), std::move(split.longEnds));
    TeamUpdate update;
    QSet<qint64> present;
    present.reserve(qsizetype(snapshot->keys.size()));
    for (size_t i = 0; i < snapshot->keys.size(); ++i) {
        const TeamKey &key = snapshot->keys[i];
        present.insert(key.key);
        const RecordId id = m_keys.idOf(key.key);
        const TeamKey *known = id ? m_keys.find(id) : nullptr;
        if (known && known->version == key.version && m_table.positionOf(id) != 0)
            continue;
        update.rows.push_back(TeamRow{key, fresh.cells(qsizetype(i) + 1), QString(), QDateTime()});
    }
    for (qsizetype p = 1; p <= m_table.count(); ++p) {
        const TeamKey *key = m_keys.find(m_table.idAt(p));
        // A record added here whose commit is still on its way is not in the snapshot yet.
        if (key && key->seq != 0 && !present.contains(key->key))
            update.gone.push_back(key->key);
    }
    teamUpdate(update);
    emit reported(out);
}

bool OrderBook::outOfOrder(qsizetype p) const
{
    // Newest first; a record whose add is on its way (no seq yet) may stand anywhere above.
    const auto seqAt = [this](qsizetype q) {
        const TeamKey *key = m_keys.find(m_table.idAt(q));
        return !key || key->seq == 0 ? qint64(0) : key->seq;
    };
    const qint64 seq = seqAt(p);
    if (seq == 0)
        return false;
    for (qsizetype q = p - 1; q >= 1; --q) {
        if (const qint64 above = seqAt(q)) {
            if (above < seq)
                return true;
            break;
        }
    }
    for (qsizetype q = p + 1; q <= m_table.count(); ++q) {
        if (const qint64 below = seqAt(q))
            return below > seq;
    }
    return false;
}

qsizetype OrderBook::positionForSeq(qint64 seq) const
{
    // The list is newest first; a record whose add is on its way (no seq
    // yet) stands on top.
    auto seqAt = [this](qsizetype p) {
        const TeamKey *key = m_keys.find(m_table.idAt(p));
        return !key || key->seq == 0 ? std::numeric_limits<qint64>::max() : key->seq;
    };
    qsizetype low = 1, high = m_table.count() + 1;
    while (low < high) {
        const qsizetype mid = (low + high) / 2;
        if (seqAt(mid) > seq)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

void OrderBook::teamUpdate(const TeamUpdate &update)
{
    if (!m_teamLoaded)
        return;
    bool changed = false;
    // Our own write on it is under way, or kept to send: its answer settles
    // the record. Applied now, a row from before that write (its own add
    // coming back, say) would undo it in the list, for good once the write
    // goes through.
    const QSet<qint64> kept = keptKeys();
    const auto ours = [&](qint64 key) { return m_pendingKeys.contains(key) || kept.contains(key); };
    m_table.beginBulkChange();
    std::vector<const TeamRow *> added, misplaced;
    for (const TeamRow &row : update.rows) {
        if (ours(row.key.key))
            continue;
        if (!row.changedBy.isEmpty())
            m_lastChange.insert(row.key.key, {row.changedBy, row.changedAt});
        const RecordId id = m_keys.idOf(row.key.key);
        const qsizetype p = id ? m_table.positionOf(id) : 0;
        if (p == 0) {
            added.push_back(&row);
            continue;
        }
        for (int k = 1; k <= RecordTable::SubItemCount; ++k) {
            if (m_table.subItem(p, k) != row.cells[size_t(k - 1)]) {
                changeCell(p, k, row.cells[size_t(k - 1)]);
                changed = true;
            }
        }
        m_keys.set(id, row.key);
        if (outOfOrder(p))
            misplaced.push_back(&row);
    }
    m_table.endBulkChange();
    // A record that stands where the database's order does not put it (an
    // undo put it back in its old row while the database gave it a new
    // place) moves to its place: every agent's list is the same list.
    for (const TeamRow *row : misplaced) {
        const RecordId id = m_keys.idOf(row->key.key);
        const qsizetype p = id ? m_table.positionOf(id) : 0;
        if (p == 0 || !outOfOrder(p))
            continue;
        removeRecordAt(p);
        m_keys.forgetKey(row->key.key);
        added.push_back(row);
    }
    for (const TeamRow *row : added) {
        const RecordId id = insertRecord(positionForSeq(row->key.seq), row->cells);
        m_keys.set(id, row->key);
        changed = true;
    }
    for (const qint64 key : update.gone) {
        if (ours(key))
            continue;
        const RecordId id = m_keys.idOf(key);
        const qsizetype p = id ? m_table.positionOf(id) : 0;
        if (p != 0) {
            m_removedKeys.insert(sameRecordKey(m_table.cells(p)));
            removeRecordAt(p);
            changed = true;
        }
        m_keys.forgetKey(key);
    }
    if (changed) {
        check(CheckMode::InPlace);
        settleConflicts(nullptr);
    }
}

Outcome OrderBook::teamSend(const ChangeStep *step, bool forward)
{
    if (!step)
        return {};
    std::vector<TeamWrite> writes;
    QHash<RecordId, size_t> updated; // where each record's write is
    auto present = [&](RecordId known, quint8 cells) {
        const RecordId id = m_history.resolve(known);
        const qsizetype p = m_table.positionOf(id);
        if (p == 0)
            return;
        TeamKey *key = m_keys.find(id);
        qint32 prior = 0; // the version the record had when it went
        if (!key) {
            // Back from an undo under a new id: the record it was, with its key and place.
            const TeamKey *was = m_keys.find(known);
            m_keys.set(id, was ? *was : TeamKey{TeamDatabase::newKey(), 0, 0});
            key = m_keys.find(id);
            prior = key->version;
            key->version = 0;
        }
        if (const auto at = updated.constFind(id); at != updated.constEnd()) {
            writes[*at].changedCells |= cells;
            return;
        }
        updated.insert(id, writes.size());
        TeamWrite w;
        w.changedCells = cells;
        w.key = key->key;
        w.seq = key->seq;
        w.cells = m_table.cells(p);
        // Versions are counted on as each write goes: the link commits in
        // order, so a second change sent before the first is answered
        // builds on it instead of meeting it as someone else's.
        if (key->version == 0) {
            // Added by this change, or back from an undo: the database
            // counts a record put back on from its version when it went.
            w.kind = TeamWrite::Kind::Add;
            key->version = prior + 1;
        } else {
            w.kind = TeamWrite::Kind::Update;
            w.baseVersion = key->version++;
        }
        writes.push_back(std::move(w));
    };
    auto absent = [&](RecordId known, const RecordTable::Cells &cells) {
        const TeamKey *key = m_keys.find(m_history.resolve(known));
        if (!key)
            key = m_keys.find(known);
        if (!key || key->version == 0)
            return; // never reached the database
        TeamWrite w;
        w.kind = TeamWrite::Kind::Remove;
        w.cells = cells; // kept for an import to know it was deleted
        w.key = key->key;
        w.seq = key->seq;
        w.baseVersion = key->version;
        writes.push_back(std::move(w));
    };
    constexpr quint8 AllCells = 0x3F;
    step->forEachCell(
        [&](RecordId id, int subItem, const QString &, const QString &) { present(id, quint8(1u << (subItem - 1))); });
    for (const ChangeStep::Row &row : step->rows) {
        if (forward == row.added)
            present(row.id, AllCells);
        else
            absent(row.id, row.cells);
    }
    if (step->addedRows) {
        for (size_t i = 0; i < step->addedRows->cells.size(); ++i) {
            const RecordId id = step->addedRows->firstId + RecordId(i);
            if (forward)
                present(id, AllCells);
            else
                absent(id, step->addedRows->cells[i]);
        }
    }
    // New records get their places from the server in the order they are
    // written: the lowest row first, so that the top row is the newest.
    std::vector<TeamWrite> adds;
    for (auto w = writes.begin(); w != writes.end();) {
        if (w->kind == TeamWrite::Kind::Add && w->seq == 0) {
            adds.push_back(std::move(*w));
            w = writes.erase(w);
        } else {
            ++w;
        }
    }
    auto rowOf = [this](const TeamWrite &w) { return m_table.positionOf(m_keys.idOf(w.key)); };
    std::stable_sort(adds.begin(), adds.end(),
                     [&](const TeamWrite &x, const TeamWrite &y) { return rowOf(x) > rowOf(y); });
    writes.insert(writes.begin(), std::make_move_iterator(adds.begin()), std::make_move_iterator(adds.end()));
    QHash<qint64, quint8> touched; // the cells this change set, by record
    for (const TeamWrite &w : writes)
        touched[w.key] |= w.kind == TeamWrite::Kind::Update ? w.changedCells : quint8(0x3F);
    sendWrites(std::move(writes));
    settleConflicts(&touched);
    return {};
}

bool OrderBook::conflictWriteMoot(TeamWrite &w, const QHash<qint64, quint8> *changedHere) const
{
    // What the user changed here since is theirs to keep: those cells are
    // no longer ours to put back, and a delete held back is given up.
    if (changedHere) {
        if (const auto here = changedHere->constFind(w.key); here != changedHere->constEnd()) {
            if (w.kind == TeamWrite::Kind::Remove)
                return true;
            w.changedCells &= quint8(~*here);
            if (w.changedCells == 0)
                return true;
        }
    }
    // Nothing to do when the record already is what ours would make it.
    const RecordId id = m_keys.idOf(w.key);
    const qsizetype p = id ? m_table.positionOf(id) : 0;
    if (w.kind == TeamWrite::Kind::Remove)
        return p == 0;
    if (p == 0)
        return false;
    for (int k = 1; k <= RecordTable::SubItemCount; ++k) {
        if ((w.changedCells & (1u << (k - 1))) && m_table.subItem(p, k) != w.cells[size_t(k - 1)])
            return false;
    }
    return true;
}

void OrderBook::dropMootWrites(std::vector<TeamWrite> &writes, const QHash<qint64, quint8> *changedHere) const
{
    std::vector<TeamWrite> kept;
    for (TeamWrite &w : writes) {
        if (!conflictWriteMoot(w, changedHere))
            kept.push_back(std::move(w));
    }
    writes = std::move(kept);
}

void OrderBook::settleConflicts(const QHash<qint64, quint8> *changedHere)
{
    std::vector<quint64> settled;
    for (auto c = m_conflicts.begin(); c != m_conflicts.end();) {
        std::vector<TeamWrite> &writes = c.value();
        dropMootWrites(writes, changedHere);
        if (writes.empty()) {
            settled.push_back(c.key());
            c = m_conflicts.erase(c);
        } else {
            ++c;
        }
    }
    // A held undo or redo goes with the step it was for.
    for (auto h = m_heldUndos.begin(); h != m_heldUndos.end();) {
        const auto [undoing, serial] = h.value();
        const ChangeStep *next = undoing ? m_history.nextUndo() : m_history.nextRedo();
        if (!next || next->serial != serial) {
            settled.push_back(h.key());
            h = m_heldUndos.erase(h);
        } else {
            ++h;
        }
    }
    for (quint64 conflict : settled)
        emit conflictSettled(conflict);
}

void OrderBook::sendWrites(std::vector<TeamWrite> writes, quint64 order)
{
    if (writes.empty())
        return;
    if (order == 0)
        order = m_nextOrder++;
    if (!m_team->isConnected() || !m_unsent.empty() || touchesPending(writes)) {
        // Kept in order behind what waits already, over the versions known
        // now: sent when the server is back, where another agent's change
        // in between makes a conflict, never an overwrite. A record with a
        // write of ours still unanswered gets no second one meanwhile: its
        // version was counted on from the first, and had the first met
        // another agent's change, the second could pass over it on a number
        // that only happens to match.
        m_unsent[order] = std::move(writes);
        if (!m_team->isConnected())
            setUnsaved(true);
        if (!m_team->isConnected() && !m_keptOfflineTold) {
            m_keptOfflineTold = true;
            Outcome out;
            out.notices.push_back(report(Report::Kind::TeamKeptOffline));
            emit reported(out);
        }
        return;
    }
    for (const TeamWrite &w : writes)
        ++m_pendingKeys[w.key];
    std::vector<TeamWrite> copy = writes;
    const quint64 batch = m_team->commit(std::move(writes));
    m_inFlight.insert(batch, {order, std::move(copy)});
}

QSet<qint64> OrderBook::keptKeys() const
{
    QSet<qint64> keys;
    for (const auto &[_, writes] : m_unsent) {
        for (const TeamWrite &w : writes)
            keys.insert(w.key);
    }
    return keys;
}

bool OrderBook::touchesPending(const std::vector<TeamWrite> &writes) const
{
    for (const TeamWrite &w : writes) {
        if (m_pendingKeys.contains(w.key))
            return true;
    }
    return false;
}

void OrderBook::scheduleResend()
{
    if (m_resendScheduled)
        return;
    m_resendScheduled = true;
    QTimer::singleShot(ResendDelayMs, this, [this] {
        m_resendScheduled = false;
        if (m_team->isConnected() && m_inFlight.isEmpty())
            emit reported(teamResend());
        else if (m_team->isConnected())
            scheduleResend();
    });
}

Outcome OrderBook::teamResend()
{
    Outcome out;
    if (m_unsent.empty())
        return out;
    if (refused(out))
        return out;
    if (!m_team->isConnected())
        return out; // kept; the link sends it when it is back
    for (const auto &[_, kept] : m_unsent) {
        if (touchesPending(kept))
            return out; // after the answer to what is on its way
    }
    // What failed goes again over the versions known now: another agent's
    // change in between makes it a conflict, never an overwrite.
    // All of it as one change, in the order it was made.
    const quint64 order = m_unsent.begin()->first;
    std::vector<TeamWrite> writes;
    for (auto &[_, kept] : m_unsent)
        writes.insert(writes.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    m_unsent.clear();
    sendWrites(std::move(writes), order);
    return out;
}

Outcome OrderBook::teamFinish(int waitMs)
{
    Outcome out = teamResend();
    if (!out.ok)
        return out;
    // Closing: the answers to what is on its way, while the window still paints.
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(m_team, &TeamLink::committed, &loop, [&loop, this] {
        // The answer is handled after this slot; look again once it has been.
        QTimer::singleShot(0, &loop, [&loop, this] {
            if (m_inFlight.isEmpty())
                loop.quit();
        });
    });
    if (!m_inFlight.isEmpty()) {
        timeout.start(waitMs);
        loop.exec();
    }
    if (!m_inFlight.isEmpty() || !m_unsent.empty()) {
        out.ok = false;
        out.errors.push_back(report(Report::Kind::TeamNoAnswer));
    }
    return out;
}

void OrderBook::teamCommitted(quint64 batch, const std::shared_ptr<TeamCommit> &result)
{
    auto [order, writes] = m_inFlight.take(batch);
    for (const TeamWrite &w : writes) {
        if (--m_pendingKeys[w.key] <= 0)
            m_pendingKeys.remove(w.key);
    }
    Outcome out;
    switch (result->status) {
    case TeamCommit::Status::Committed: {
        // How a commit cut off on its way turned out.
        out.notices = result->reports;
        // The records as the database holds them now, cells and version
        // alike: an add sent again finds the record another agent has
        // changed since, and the list must show what the next change
        // builds on. A record with more of our writes on their way is
        // settled by their answers.
        // A record this change added and removed again (offline, say) is
        // gone, whatever an earlier write in it returned.
        QHash<qint64, TeamWrite::Kind> last;
        for (const TeamWrite &w : writes)
            last.insert(w.key, w.kind);
        TeamUpdate now;
        for (const TeamRow &row : result->rows) {
            // The place the server gave a record we added counts at once,
            // even when its cells wait for a later answer: the list's order
            // is found by it.
            if (const RecordId id = m_keys.idOf(row.key.key)) {
                if (TeamKey *known = m_keys.find(id); known && known->seq == 0)
                    known->seq = row.key.seq;
            }
            if (m_pendingKeys.contains(row.key.key) || last.value(row.key.key) == TeamWrite::Kind::Remove)
                continue;
            if (const RecordId id = m_keys.idOf(row.key.key)) {
                const TeamKey *known = m_keys.find(id);
                if (known && known->version > row.key.version)
                    continue; // a later change of ours, kept to send, builds on it already
            }
            now.rows.push_back(row);
        }
        for (const TeamWrite &w : writes) {
            if (w.kind == TeamWrite::Kind::Remove)
                m_removedKeys.insert(sameRecordKey(w.cells));
            // Unless an undo has put the record back meanwhile, under the same key.
            const RecordId id = m_keys.idOf(w.key);
            if (w.kind == TeamWrite::Kind::Remove && (!id || m_table.positionOf(id) == 0))
                m_keys.forgetKey(w.key);
        }
        teamUpdate(now);
        break;
    }
    case TeamCommit::Status::Failed:
    case TeamCommit::Status::Unknown: {
        // Kept here and shown as not saved; it goes again when the server is
        // back, ahead of what was kept after it. The versions counted on
        // stay: the writes go again in the same order, each building on the
        // one before, and an add stays an add.
        m_unsent[order] = writes;
        setUnsaved(true);
        if (m_team->isConnected())
            scheduleResend(); // refused for a moment (a record held locked): again shortly
        out.ok = false;
        Report failed = report(Report::Kind::TeamSaveFailed);
        failed.parts = result->reports.empty() ? Reports{result->error} : result->reports;
        out.errors.push_back(std::move(failed));
        break;
    }
    case TeamCommit::Status::Conflict: {
        // Their version stands in the list; ours waits for the user.
        QSet<qint64> conflicting;
        Report whose = report(Report::Kind::TeamConflict);
        for (const TeamRow &row : result->rows) {
            conflicting.insert(row.key.key);
            Report changed = report(Report::Kind::TeamChangedBy);
            changed.names = cellList(row.cells);
            changed.detail = row.changedBy;
            changed.when = row.changedAt;
            whose.parts.push_back(std::move(changed));
        }
        for (qint64 key : result->gone) {
            conflicting.insert(key);
            const RecordId id = m_keys.idOf(key);
            const qsizetype p = id ? m_table.positionOf(id) : 0;
            Report removed = report(Report::Kind::TeamRemovedBy);
            if (p)
                removed.names = cellList(m_table.cells(p));
            whose.parts.push_back(std::move(removed));
        }
        TeamUpdate theirs;
        theirs.rows = result->rows;
        theirs.gone = result->gone;
        std::vector<TeamWrite> mine, others;
        for (TeamWrite &w : writes)
            (conflicting.contains(w.key) ? mine : others).push_back(std::move(w));
        // Later writes of ours to those records, held until this answer,
        // were counted on from it: they wait for the user's word as well.
        for (auto kept = m_unsent.begin(); kept != m_unsent.end();) {
            std::vector<TeamWrite> &held = kept->second;
            for (auto w = held.begin(); w != held.end();) {
                if (conflicting.contains(w->key)) {
                    mine.push_back(std::move(*w));
                    w = held.erase(w);
                } else {
                    ++w;
                }
            }
            kept = held.empty() ? m_unsent.erase(kept) : std::next(kept);
        }
        teamUpdate(theirs);
        // The rest of the change met nobody: it goes again on its own.
        sendWrites(std::move(others), order);
        // Where theirs already is what ours would make it, nothing is asked.
        dropMootWrites(mine, nullptr);
        if (mine.empty())
            break;
        const quint64 conflict = m_nextConflict++;
        m_conflicts.insert(conflict, std::move(mine));
        emit conflictFound(conflict, whose);
        break;
    }
    }
    if (!out.errors.empty() || !out.notices.empty())
        emit reported(out);
    // What was held behind this answer goes now.
    if (!m_unsent.empty() && m_team->isConnected() && !m_resendScheduled) {
        const Outcome resent = teamResend();
        if (!resent.ok || !resent.errors.empty())
            emit reported(resent);
    }
    if (m_unsent.empty() && m_inFlight.isEmpty())
        setUnsaved(false);
}

RemovedRecordTest OrderBook::removedRecordTest() const
{
    if (!m_team || m_removedKeys.isEmpty())
        return {};
    auto keys = std::make_shared<const QSet<QString>>(m_removedKeys);
    return [keys](const RecordTable::Cells &cells) { return keys->contains(sameRecordKey(cells)); };
}

void OrderBook::teamReload()
{
    m_team->refetch();
}

void OrderBook::importRecordFile(const QString &file)
{
    if (m_team)
        m_team->importFile(file);
}

void OrderBook::exportRecordFile(const QString &file)
{
    if (m_team)
        m_team->exportFile(file);
}

Reports OrderBook::changedSince(const ChangeStep &step, bool forward) const
{
    Reports names;
    QSet<qsizetype> noted;
    auto note = [&](qsizetype p) {
        if (noted.contains(p))
            return;
        noted.insert(p);
        Report record = report(Report::Kind::TeamRecord);
        record.names = cellList(m_table.cells(p));
        names.push_back(std::move(record));
    };
    // The cells it sets back must still hold what the step left there.
    step.forEachCell([&](RecordId id, int subItem, const QString &before, const QString &after) {
        const qsizetype p = m_table.positionOf(m_history.resolve(id));
        if (p != 0 && m_table.subItem(p, subItem) != (forward ? before : after))
            note(p);
    });
    // A record it takes out again must be the one it put there.
    for (const ChangeStep::Row &row : step.rows) {
        if (forward == row.added)
            continue;
        const qsizetype p = m_table.positionOf(m_history.resolve(row.id));
        if (p != 0 && m_table.cells(p) != row.cells)
            note(p);
    }
    if (step.addedRows && !forward) {
        for (size_t i = 0; i < step.addedRows->cells.size(); ++i) {
            const qsizetype p = m_table.positionOf(m_history.resolve(step.addedRows->firstId + RecordId(i)));
            if (p != 0 && m_table.cells(p) != step.addedRows->cells[i])
                note(p);
        }
    }
    return names;
}

std::optional<Outcome> OrderBook::alreadyBack(const ChangeStep &step, bool forward) const
{
    if (!m_team)
        return std::nullopt;
    qsizetype putBack = 0, back = 0;
    for (const ChangeStep::Row &row : step.rows) {
        if (forward != row.added)
            continue; // removed by this step, not put back
        ++putBack;
        const TeamKey *key = m_keys.find(row.id);
        const RecordId holder = key ? m_keys.idOf(key->key) : 0;
        if (holder && holder != row.id && m_table.positionOf(holder) != 0)
            ++back;
    }
    if (back == 0)
        return std::nullopt;
    Outcome out;
    Report said = report(Report::Kind::TeamRecordsAlreadyBack);
    said.number = forward ? 0 : 1;
    said.count = back;
    if (back < putBack) {
        out.ok = false;
        out.errors.push_back(std::move(said));
    } else {
        out.notices.push_back(std::move(said));
    }
    return out;
}

bool OrderBook::holdHistoryStep(const ChangeStep &step, bool forward)
{
    if (!m_team || m_forceHistory)
        return false;
    Report held = report(Report::Kind::TeamStepHeld);
    held.parts = changedSince(step, forward);
    if (held.parts.empty())
        return false;
    held.number = forward ? 0 : 1;
    const quint64 conflict = m_nextConflict++;
    m_heldUndos.insert(conflict, {!forward, step.serial});
    emit conflictFound(conflict, held);
    return true;
}

Outcome OrderBook::applyMineAgain(quint64 conflict)
{
    Outcome out;
    if (m_heldUndos.contains(conflict)) {
        const auto [undoing, serial] = m_heldUndos.take(conflict);
        // Only while that step is still the next one.
        const ChangeStep *next = undoing ? m_history.nextUndo() : m_history.nextRedo();
        if (!next || next->serial != serial) {
            out.ok = false;
            Report moved = report(Report::Kind::TeamStepMoved);
            moved.number = undoing ? 1 : 0;
            out.errors.push_back(std::move(moved));
            return out;
        }
        m_forceHistory = true;
        out = undoing ? undo() : redo();
        m_forceHistory = false;
        return out;
    }
    if (!m_conflicts.contains(conflict))
        return out;
    if (refused(out))
        return out;
    std::vector<TeamWrite> writes = m_conflicts.take(conflict);
    std::vector<TeamWrite> send;
    m_table.beginBulkChange();
    for (TeamWrite &w : writes) {
        const RecordId id = m_keys.idOf(w.key);
        const qsizetype p = id ? m_table.positionOf(id) : 0;
        if (w.kind == TeamWrite::Kind::Remove) {
            if (p == 0)
                continue; // gone already: what we wanted
            w.baseVersion = m_keys.find(id)->version;
            removeRecordAt(p);
        } else if (p == 0) {
            // Removed by the other agent: ours comes back as it was.
            w.kind = TeamWrite::Kind::Add;
            const RecordId back = insertRecord(positionForSeq(w.seq), w.cells);
            m_keys.set(back, TeamKey{w.key, w.seq, 1});
        } else {
            // Our change over their version: the cells we set, theirs kept beside them.
            w.kind = TeamWrite::Kind::Update;
            w.baseVersion = m_keys.find(id)->version++;
            RecordTable::Cells cells = m_table.cells(p);
            for (int k = 1; k <= RecordTable::SubItemCount; ++k) {
                if (w.changedCells & (1u << (k - 1)))
                    cells[size_t(k - 1)] = w.cells[size_t(k - 1)];
            }
            w.cells = cells;
            for (int k = 1; k <= RecordTable::SubItemCount; ++k)
                changeCell(p, k, cells[size_t(k - 1)]);
        }
        send.push_back(std::move(w));
    }
    m_table.endBulkChange();
    sendWrites(std::move(send));
    out.merge(check(CheckMode::InPlace));
    return out;
}

} // namespace pellaro
