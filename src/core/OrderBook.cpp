#include "core/OrderBook.h"

#include "core/Clock.h"
#include "core/DateText.h"
#include "core/DueRule.h"
#include "core/RecordMatch.h"

#include <QDir>
#include <QHash>

#include <algorithm>
#include <utility>

namespace pellaro {

void Outcome::merge(const Outcome &other)
{
    ok = ok && other.ok;
    if (refusal == Refusal::None)
        refusal = other.refusal;
    errors.insert(errors.end(), other.errors.begin(), other.errors.end());
    notices.insert(notices.end(), other.notices.begin(), other.notices.end());
}

namespace {

// What a step did, for the menus: a step of one record keeps that record's
// cells to name it by, one of many keeps only the count.
void describe(ChangeStep &step, ChangeStep::Action action, qsizetype records, const RecordTable::Cells &one)
{
    step.action = action;
    step.records = records;
    if (records == 1)
        step.named = one;
}

} // namespace

OrderBook::OrderBook(const QString &folder, QObject *parent)
    : QObject(parent), m_results(m_table), m_file(std::make_unique<RecordFile>(folder)), m_watch(*m_file)
{
    m_table.setMarkUnreadableDates(true);
    connect(&m_watch, &FileWatch::changedElsewhere, this, &OrderBook::fileChangedElsewhere);
    connect(&m_watch, &FileWatch::unreadableChanged, this, &OrderBook::fileUnreadableChanged);
}

OrderBook::~OrderBook()
{
    // The link goes with the children, after the records: nothing of it may reach them then.
    if (m_team)
        m_team->disconnect(this);
}

QString OrderBook::cleanEntry(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("-"));
    out.replace(QChar(u'\r'), QChar(u'-'));
    out.replace(QChar(u'\n'), QChar(u'-'));
    out.replace(QChar(0x2029), QChar(u'-')); // paragraph separator, as text widgets may hand it over
    out.replace(QChar(u'|'), QChar(0xFF5C));
    return out;
}

void OrderBook::changeCell(qsizetype position, int subItem, QStringView text)
{
    m_due.remove(m_table, position);
    m_table.setSubItem(position, subItem, text);
    m_due.add(m_table, position);
}

RecordId OrderBook::insertRecord(qsizetype position, const RecordTable::Cells &cells)
{
    const RecordId id = m_table.insertRow(position, cells);
    m_due.add(m_table, position);
    return id;
}

RecordId OrderBook::insertRecords(qsizetype position, const std::vector<RecordTable::Cells> &rows)
{
    const RecordId first = m_table.insertRowsAt(position, rows);
    for (qsizetype p = position; p < position + qsizetype(rows.size()); ++p)
        m_due.add(m_table, p);
    return first;
}

void OrderBook::removeRecordAt(qsizetype position)
{
    m_due.remove(m_table, position);
    m_table.removeRowAt(position);
}

void OrderBook::removeRecordsAt(qsizetype position, qsizetype n)
{
    for (qsizetype p = position; p < position + n; ++p)
        m_due.remove(m_table, p);
    m_table.removeRowsAt(position, n);
}

void OrderBook::recount()
{
    m_due.rescan(m_table, Clock::instance().today());
    announceCounts();
}

void OrderBook::announceCounts()
{
    // A change made after midnight, before the new day's check: a count
    // of yesterday's with today's change in it would be neither day's.
    const QDate today = Clock::instance().today();
    if (m_due.day() != today)
        m_due.rescan(m_table, today);
    const DueCount told = std::exchange(m_announced, m_due);
    if (m_due.due() != told.due() || m_due.overdue() != told.overdue())
        emit dueCountChanged(m_due.due());
    if (m_due.unreadable() != told.unreadable())
        emit unreadableDatesChanged(m_due.unreadable());
}

Outcome OrderBook::loadInto(RecordTable &table)
{
    Outcome out;
    const StoreResult r = m_file->loadData(table);
    out.ok = r.ok;
    if (!r.ok)
        out.errors.push_back(r.error);
    out.notices = r.notices;
    return out;
}

Outcome OrderBook::startUp()
{
    if (m_team)
        return teamStart();
    const StoreResult cleaned = m_file->removeLeftoverTemporaries();
    Outcome out = loadInto(m_table);
    out.notices.insert(out.notices.end(), cleaned.notices.begin(), cleaned.notices.end());
    if (out.ok && !m_file->exists()) {
        // A folder named in another letter case makes a new, empty one on a
        // system that tells cases apart: say where the records are.
        const QString other = m_file->folderInOtherCaseWithRecords();
        if (!other.isEmpty()) {
            Report elsewhere;
            elsewhere.kind = Report::Kind::RecordsInOtherCase;
            elsewhere.path = m_file->folder();
            elsewhere.otherPath = other;
            out.notices.push_back(std::move(elsewhere));
        }
    }
    m_fileHoldsTable = out.ok && m_file->lastLoadExact();
    out.merge(check());
    return out;
}

Outcome OrderBook::save(SaveCause cause, const ChangeStep *step, bool forward)
{
    if (m_team)
        return cause == SaveCause::Change ? teamSend(step, forward) : Outcome{};
    Outcome out;
    // No file and no records: an empty file would only get in the way of a
    // Data.txt the user copies in later.
    if (m_table.count() == 0 && !m_file->exists()) {
        m_fileHoldsTable = true;
        setUnsaved(false);
        return out;
    }
    const StoreResult r = m_file->saveData(m_table);
    // Told even when the save then fails: it says where a backup now lies.
    out.notices = r.notices;
    if (r.ok) {
        m_lastCheckError.reset();
        m_fileHoldsTable = true;
        m_watch.rearm();
        setUnsaved(false);
        return out;
    }
    m_fileHoldsTable = false;
    out.ok = false;
    if (cause == SaveCause::Change)
        setUnsaved(true);
    // A check saves even when nothing changed; repeating the same failure on
    // every check would only nag, and a file that could not be read was
    // reported when it was loaded. A user's change is always reported.
    if (cause == SaveCause::Check && m_file->savesBlocked())
        return out;
    if (cause == SaveCause::Change || r.error != m_lastCheckError)
        out.errors.push_back(r.error);
    // A change's save is followed at once by a check's: one box is enough.
    m_lastCheckError = r.error;
    return out;
}

Outcome OrderBook::check(CheckMode mode)
{
    const DueScan scan = scanDue(m_table, Clock::instance().today());
    std::vector<RecordId> ids;
    ids.reserve(scan.due.size());
    for (qsizetype p : scan.due)
        ids.push_back(m_table.idAt(p));
    m_results.setRecords(std::move(ids));
    m_due.take(scan, Clock::instance().today());
    announceCounts();
    emit checked(dueCount(), mode == CheckMode::ShowResults);
    // Every change is saved as it is made: the check writes only when the
    // file does not hold the records yet (a failed save, or a file that a
    // save would write differently, e.g. with padded lines), so it never
    // writes over another program's version for nothing.
    if (m_fileHoldsTable)
        return {};
    return save(SaveCause::Check);
}

Outcome OrderBook::insertNew(RecordTable::Cells cells, RecordId *id)
{
    if (id)
        *id = 0;
    Outcome offline;
    if (refused(offline))
        return offline;
    cellAt(cells, RecordTable::QQ) = cleanEntry(cellAt(cells, RecordTable::QQ));
    cellAt(cells, RecordTable::WangWang) = cleanEntry(cellAt(cells, RecordTable::WangWang));
    cellAt(cells, RecordTable::Remark) = cleanEntry(cellAt(cells, RecordTable::Remark));
    if (cellAt(cells, RecordTable::QQ).trimmed().isEmpty()
        && cellAt(cells, RecordTable::WangWang).trimmed().isEmpty()) {
        Outcome refused;
        refused.ok = false;
        refused.refusal = Outcome::Refusal::MissingAccount;
        return refused;
    }
    // The newest record is row 1, in the list and in the file.
    const RecordId added = insertRecord(1, cells);
    if (id)
        *id = added;
    ChangeStep step;
    step.rows.push_back(ChangeStep::Row{added, 1, m_table.cells(1), true});
    describe(step, ChangeStep::Action::Add, 1, step.rows.front().cells);
    remember(std::move(step));
    announceCounts();
    return save(SaveCause::Change, m_history.nextUndo());
}

Outcome OrderBook::addRecord(const NewRecord &record, RecordId *id)
{
    const QDate today = Clock::instance().today();
    const int days = qBound(1, record.days, 15);
    return insertNew(
        {dateToText(today), record.qq, record.wangWang, dateToText(today.addDays(days)), QString(), record.remark}, id);
}

Outcome OrderBook::addRecords(std::vector<RecordTable::Cells> records)
{
    std::vector<RecordTable::Cells> kept;
    kept.reserve(records.size());
    for (RecordTable::Cells &cells : records) {
        for (QString &cell : cells)
            cell = cleanEntry(cell);
        if (cellAt(cells, RecordTable::QQ).trimmed().isEmpty()
            && cellAt(cells, RecordTable::WangWang).trimmed().isEmpty())
            continue;
        kept.push_back(std::move(cells));
    }
    if (kept.empty())
        return {};
    Outcome offline;
    if (refused(offline))
        return offline;
    const RecordId first = insertRecords(1, kept);
    ChangeStep step;
    step.action = ChangeStep::Action::Import;
    step.records = qsizetype(kept.size());
    step.addedRows = ChangeStep::AddedRows{first, 1, std::move(kept)};
    remember(std::move(step));
    Outcome out = save(SaveCause::Change, m_history.nextUndo());
    out.merge(check(CheckMode::InPlace));
    return out;
}

bool OrderBook::hasRecord(RecordId id) const
{
    return m_table.positionOf(m_history.resolve(id)) != 0;
}

Outcome OrderBook::addEditedAsNew(const RecordTable::Cells &shown, const RecordEdit &edit, RecordId *id)
{
    RecordTable::Cells cells = shown;
    cellAt(cells, RecordTable::QQ) = edit.qq;
    cellAt(cells, RecordTable::WangWang) = edit.wangWang;
    cellAt(cells, RecordTable::Remark) = edit.remark;
    if (edit.days > 0) {
        // As an edit sets a new reminder: one to be reminded of.
        cellAt(cells, RecordTable::RemindDate) =
            dateToText(Clock::instance().today().addDays(qBound(1, edit.days, 15)));
        cellAt(cells, RecordTable::Status).clear();
    }
    Outcome out = insertNew(cells, id);
    if (out.refusal == Outcome::Refusal::MissingAccount)
        return out;
    out.merge(check(CheckMode::InPlace));
    return out;
}

Outcome OrderBook::mark(const std::vector<RecordId> &ids, bool handled, MarkFrom from)
{
    Outcome offline;
    if (refused(offline))
        return offline;
    const QString status = handled ? QStringLiteral("OK") : QString();
    bool changed = false;
    ChangeStep step;
    prepareStep(ids.size());
    qsizetype named = 0; // a record whose status changed, for the step's text
    qsizetype records = 0;
    m_table.beginBulkChange();
    for (RecordId id : ids) {
        const qsizetype p = m_table.positionOf(id);
        if (p == 0)
            continue; // gone: a results row that outlived its record
        changed = true;
        if (!setCell(step, p, RecordTable::Status, status))
            continue;
        named = p;
        ++records;
    }
    m_table.endBulkChange();
    const bool made = !step.isEmpty();
    if (made) {
        describe(step, handled ? ChangeStep::Action::MarkHandled : ChangeStep::Action::MarkNotHandled, records,
                 m_table.cells(named));
        remember(std::move(step));
    }
    announceCounts();
    // From the main list the save and the check run whatever was selected,
    // as they always have; a results mark that reached no record does nothing.
    if (!changed && from == MarkFrom::Results)
        return {};
    // Written at once, so closing the main window cannot lose the mark.
    Outcome out = save(SaveCause::Change, made ? m_history.nextUndo() : nullptr);
    if (from == MarkFrom::MainList)
        out.merge(check(CheckMode::InPlace));
    return out;
}

Outcome OrderBook::remove(const std::vector<RecordId> &ids)
{
    Outcome offline;
    if (refused(offline))
        return offline;
    // Found before any goes: each removal moves the rows below it.
    std::vector<qsizetype> positions;
    for (RecordId id : ids) {
        const qsizetype p = m_table.positionOf(id);
        if (p != 0)
            positions.push_back(p);
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    if (positions.empty())
        return {};
    ChangeStep step;
    for (qsizetype p : positions)
        step.rows.push_back(ChangeStep::Row{m_table.idAt(p), p, m_table.cells(p), false});
    describe(step, ChangeStep::Action::Delete, qsizetype(positions.size()), step.rows.front().cells);
    // From the bottom up, so the rows still to go keep their places.
    for (auto p = positions.rbegin(); p != positions.rend(); ++p)
        removeRecordAt(*p);
    remember(std::move(step));
    announceCounts();
    return save(SaveCause::Change, m_history.nextUndo());
}

Outcome OrderBook::editRecord(RecordId id, const RecordEdit &edit, const EditBasis *basis)
{
    // An edit dialog opened before an undo put its record back still reaches it.
    const qsizetype p = m_table.positionOf(m_history.resolve(id));
    if (p == 0) {
        Outcome gone;
        gone.ok = false;
        gone.refusal = Outcome::Refusal::RecordGone;
        return gone;
    }
    const QString qq = cleanEntry(edit.qq);
    const QString ww = cleanEntry(edit.wangWang);
    Outcome offline;
    if (refused(offline))
        return offline;
    if (qq.trimmed().isEmpty() && ww.trimmed().isEmpty()) {
        Outcome refused;
        refused.ok = false;
        refused.refusal = Outcome::Refusal::MissingAccount;
        return refused;
    }
    // Only what the user changed in the dialog goes over the record as it
    // is now: a field somebody else changed since the dialog showed it keeps
    // their text, unless the user changed that field too; then the user is
    // asked which stands (EditConflict) before anything is written.
    const RecordTable::Cells now = m_table.cells(p);
    std::vector<std::pair<int, QString>> wanted;
    std::vector<int> clashes;
    auto want = [&](int subItem, const QString &mine, bool always = false) {
        const QString &current = now[size_t(subItem - 1)];
        if (basis) {
            const QString &shown = basis->shown[size_t(subItem - 1)];
            if (mine == shown && !always)
                return;
            if (current != shown && current != mine)
                clashes.push_back(subItem);
        }
        wanted.emplace_back(subItem, mine);
    };
    want(RecordTable::QQ, qq);
    want(RecordTable::WangWang, ww);
    want(RecordTable::Remark, cleanEntry(edit.remark));
    if (edit.days > 0) {
        // A new reminder is one to be reminded of: a handled flag would
        // keep it from ever falling due.
        const QDate today = Clock::instance().today();
        want(RecordTable::RemindDate, dateToText(today.addDays(qBound(1, edit.days, 15))), true);
        want(RecordTable::Status, QString(), true);
    }
    if (!clashes.empty() && !basis->overrule) {
        Outcome asked;
        asked.ok = false;
        asked.refusal = Outcome::Refusal::EditConflict;
        Report clash;
        clash.kind = Report::Kind::EditConflict;
        clash.names = QStringList(now.begin(), now.end());
        if (m_team) {
            if (const TeamKey *key = m_keys.find(m_table.idAt(p))) {
                const auto last = m_lastChange.value(key->key);
                clash.detail = last.first;
                clash.when = last.second;
            }
        }
        for (int subItem : clashes) {
            Report field;
            field.kind = Report::Kind::EditConflictField;
            field.number = subItem;
            field.detail = now[size_t(subItem - 1)];
            for (const auto &[k, text] : wanted) {
                if (k == subItem)
                    field.path = text;
            }
            clash.parts.push_back(std::move(field));
        }
        asked.errors.push_back(std::move(clash));
        return asked;
    }
    ChangeStep step;
    describe(step, ChangeStep::Action::Edit, 1, now);
    m_table.beginBulkChange();
    for (const auto &[subItem, text] : wanted)
        setCell(step, p, subItem, text);
    m_table.endBulkChange();
    const bool made = !step.isEmpty();
    remember(std::move(step));
    Outcome out = save(SaveCause::Change, made ? m_history.nextUndo() : nullptr);
    out.merge(check(CheckMode::InPlace));
    return out;
}

Outcome OrderBook::postpone(const std::vector<RecordId> &ids, int days)
{
    const QString remind = dateToText(Clock::instance().today().addDays(days));
    Outcome offline;
    if (refused(offline))
        return offline;
    bool changed = false;
    ChangeStep step;
    prepareStep(ids.size());
    qsizetype named = 0;
    qsizetype records = 0;
    m_table.beginBulkChange();
    for (RecordId id : ids) {
        const qsizetype p = m_table.positionOf(id);
        if (p == 0)
            continue;
        const bool newDate = setCell(step, p, RecordTable::RemindDate, remind);
        if (setCell(step, p, RecordTable::Status, QString()) || newDate) {
            named = p;
            ++records;
        }
        changed = true;
    }
    m_table.endBulkChange();
    if (!changed)
        return {};
    const bool made = !step.isEmpty();
    if (made) {
        describe(step, ChangeStep::Action::Postpone, records, m_table.cells(named));
        remember(std::move(step));
    }
    Outcome out = save(SaveCause::Change, made ? m_history.nextUndo() : nullptr);
    out.merge(check(CheckMode::InPlace));
    return out;
}

Outcome OrderBook::reload(std::vector<RecordId> *held)
{
    Outcome out;
    if (m_team) {
        // The records keep their ids: what arrives is merged into the list.
        Q_UNUSED(held);
        teamReload();
        return out;
    }
    if (!m_file->exists() && m_table.count() > 0) {
        // Gone for a moment (moved, or a sync tool at work): an empty list
        // now would be written over the file when it comes back.
        out.ok = false;
        Report gone;
        gone.kind = Report::Kind::FileNotFound;
        gone.path = m_file->path();
        out.errors.push_back(std::move(gone));
        return out;
    }
    // Read the file first: when it cannot be read, the rows on screen stay
    // instead of an empty list.
    ReadRecords read;
    {
        const StoreResult r = m_file->readData(read);
        if (!r.ok) {
            out.ok = false;
            out.errors.push_back(r.error);
            return out;
        }
    }

    // The listed due rows follow their records into the new table: the same
    // cells (the handled flag aside, which may have been set elsewhere) in
    // the same order of appearance. A record no longer in the file stays gone.
    std::vector<RecordId> ids = m_results.ids();
    // The held records go the same way, after the listed ones; one that is
    // also listed follows that row (a new record is taken only once).
    const size_t listed = ids.size();
    std::vector<size_t> heldAt; // where each held id lies in ids
    if (held) {
        QHash<RecordId, size_t> at;
        for (size_t i = 0; i < listed; ++i)
            at.insert(ids[i], i);
        for (const RecordId heldId : *held) {
            // An edit opened before an undo holds the id its record had then.
            const RecordId id = m_history.resolve(heldId);
            auto found = at.constFind(id);
            if (found == at.constEnd()) {
                found = at.insert(id, ids.size());
                ids.push_back(id);
            }
            heldAt.push_back(*found);
        }
    }
    // Only the records wanted again are kept from the old table, over its
    // bytes: its rows go before the new ones are made, its bytes once the
    // records are found, so the two tables are never in memory at once.
    std::vector<qsizetype> oldPositions; // of the kept records, in the old table
    std::vector<size_t> keptFor;         // the index in ids of each kept record
    for (size_t i = 0; i < ids.size(); ++i) {
        const qsizetype p = m_table.positionOf(ids[i]);
        ids[i] = 0;
        if (p == 0)
            continue;
        oldPositions.push_back(p);
        keptFor.push_back(i);
    }
    const qsizetype oldCount = m_table.count();
    // When most records are wanted (every record due), the old rows are
    // taken whole rather than copied.
    const bool most = oldPositions.size() > size_t(oldCount) / 2;
    RecordTable old;
    if (most) {
        old.takeRowsFrom(m_table);
    } else {
        old.shareRows(m_table, oldPositions);
        RecordTable empty;
        m_table.takeRowsFrom(empty);
    }
    RecordTable fresh;
    {
        const StoreResult r = m_file->takeData(std::move(read), fresh);
        out.notices.insert(out.notices.end(), r.notices.begin(), r.notices.end());
    }

    std::vector<SoughtRecord> sought;
    sought.reserve(keptFor.size());
    for (size_t k = 0; k < keptFor.size(); ++k)
        sought.push_back({most ? oldPositions[k] : qsizetype(k) + 1, oldPositions[k]});
    const std::vector<RecordId> found = findRecordsAgain(old, sought, oldCount, fresh);
    for (size_t k = 0; k < keptFor.size(); ++k)
        ids[keptFor[k]] = found[k];
    if (held) {
        for (size_t k = 0; k < held->size(); ++k)
            (*held)[k] = ids[heldAt[k]];
    }
    ids.resize(listed);
    m_table.takeRowsFrom(fresh);
    m_results.replaceIds(ids);
    m_history.clear();
    emit historyChanged();
    recount();
    m_fileHoldsTable = m_file->lastLoadExact();
    m_watch.rearm();
    setUnsaved(false); // the table is the file again
    return out;
}

#ifndef PELLARO_HAVE_TEAM
// The build without team mode (Windows, for now): m_team stays null, so
// none of these is ever reached.
void OrderBook::useTeam(TeamLink *) {}
bool OrderBook::canChange() const { return true; }
qint64 OrderBook::teamKey(RecordId) const { return 0; }
RecordId OrderBook::recordOfTeamKey(qint64) const { return 0; }
Outcome OrderBook::applyMineAgain(quint64) { return {}; }
void OrderBook::importRecordFile(const QString &) {}
void OrderBook::exportRecordFile(const QString &) {}
bool OrderBook::refused(Outcome &) const { return false; }
Outcome OrderBook::teamStart() { return {}; }
Outcome OrderBook::teamSend(const ChangeStep *, bool) { return {}; }
Outcome OrderBook::teamResend() { return {}; }
Outcome OrderBook::teamFinish(int) { return {}; }
bool OrderBook::holdHistoryStep(const ChangeStep &, bool) { return false; }
std::optional<Outcome> OrderBook::alreadyBack(const ChangeStep &, bool) const { return std::nullopt; }
void OrderBook::teamReload() {}
std::function<bool(const RecordTable::Cells &)> OrderBook::removedRecordTest() const { return {}; }
#endif

void OrderBook::setUnsaved(bool unsaved)
{
    if (unsaved == m_unsaved)
        return;
    m_unsaved = unsaved;
    emit unsavedChangesChanged(unsaved);
}

void OrderBook::watchFile()
{
    if (m_team)
        return;
    m_watch.start();
}

void OrderBook::fileEvent()
{
    m_watch.look();
}

bool OrderBook::setCell(ChangeStep &step, qsizetype position, int subItem, const QString &text)
{
    const QByteArrayView bytes = m_table.cellBytes(position, subItem);
    // The status of a million records: "OK" and empty texts share one copy.
    QString before;
    if (bytes == QByteArrayView("OK"))
        before = QStringLiteral("OK");
    else if (!bytes.isEmpty())
        before = m_table.subItem(position, subItem);
    if (before == text)
        return false;
    step.addCell(m_table.idAt(position), subItem, before, text);
    changeCell(position, subItem, text);
    return true;
}

void OrderBook::prepareStep(size_t cells)
{
    // A command over a million records: the older steps make room for its
    // step before it is built, not after, for as much as it can take (a run
    // a cell, when no two neighbours changed alike).
    m_history.makeRoom(qint64(cells) * qint64(sizeof(ChangeStep::Run)));
}

void OrderBook::remember(ChangeStep step)
{
    if (step.isEmpty())
        return;
    if (step.runs.size() < step.runs.capacity() / 2)
        step.runs.shrink_to_fit(); // most records went in runs of many
    m_history.push(std::move(step));
    emit historyChanged();
}

Outcome OrderBook::apply(const ChangeStep &step, bool forward)
{
    m_table.beginBulkChange();
    step.forEachCell([&](RecordId id, int subItem, const QString &before, const QString &after) {
        const qsizetype p = m_table.positionOf(m_history.resolve(id));
        if (p != 0)
            changeCell(p, subItem, forward ? after : before);
    });
    m_table.endBulkChange();
    if (step.addedRows) {
        const ChangeStep::AddedRows &rows = *step.addedRows;
        const qsizetype n = qsizetype(rows.cells.size());
        if (forward) {
            const qsizetype at = qBound<qsizetype>(1, rows.position, m_table.count() + 1);
            const RecordId now = insertRecords(at, rows.cells);
            for (qsizetype i = 0; i < n; ++i)
                m_history.cameBack(rows.firstId + RecordId(i), now + RecordId(i));
        } else {
            // Every change since was undone first, so they stand together
            // where they were put; one that does not is taken out alone.
            const qsizetype start = m_table.positionOf(m_history.resolve(rows.firstId));
            bool together = start != 0 && start + n - 1 <= m_table.count();
            for (qsizetype i = 1; together && i < n; ++i)
                together = m_table.idAt(start + i) == m_history.resolve(rows.firstId + RecordId(i));
            if (together) {
                removeRecordsAt(start, n);
            } else {
                for (qsizetype i = 0; i < n; ++i) {
                    const qsizetype p = m_table.positionOf(m_history.resolve(rows.firstId + RecordId(i)));
                    if (p != 0)
                        removeRecordAt(p);
                }
            }
        }
    }
    if (!step.rows.empty() && forward == step.rows.front().added) {
        // Back in their rows, top down: every change since was undone before
        // this one, so the rows around each are those it had.
        for (const ChangeStep::Row &row : step.rows) {
            const qsizetype at = qBound<qsizetype>(1, row.position, m_table.count() + 1);
            m_history.cameBack(row.id, insertRecord(at, row.cells));
        }
    } else if (!step.rows.empty()) {
        std::vector<qsizetype> positions;
        for (const ChangeStep::Row &row : step.rows) {
            const qsizetype p = m_table.positionOf(m_history.resolve(row.id));
            if (p != 0)
                positions.push_back(p);
        }
        std::sort(positions.begin(), positions.end());
        for (auto p = positions.rbegin(); p != positions.rend(); ++p)
            removeRecordAt(*p);
    }
    Outcome out = save(SaveCause::Change, &step, forward);
    out.merge(check(CheckMode::InPlace));
    return out;
}

Outcome OrderBook::undo()
{
    const ChangeStep *step = m_history.nextUndo();
    if (!step)
        return {};
    Outcome offline;
    if (refused(offline))
        return offline;
    if (holdHistoryStep(*step, false))
        return {};
    if (const std::optional<Outcome> back = alreadyBack(*step, false)) {
        if (back->ok) {
            m_history.undone();
            emit historyChanged();
        }
        return *back;
    }
    Outcome out = apply(*step, false);
    m_history.undone();
    emit historyChanged();
    return out;
}

Outcome OrderBook::redo()
{
    const ChangeStep *step = m_history.nextRedo();
    if (!step)
        return {};
    Outcome offline;
    if (refused(offline))
        return offline;
    if (holdHistoryStep(*step, true))
        return {};
    if (const std::optional<Outcome> back = alreadyBack(*step, true)) {
        if (back->ok) {
            m_history.redone();
            emit historyChanged();
        }
        return *back;
    }
    Outcome out = apply(*step, true);
    m_history.redone();
    emit historyChanged();
    return out;
}

bool OrderBook::hasUnsavedChanges() const
{
    return m_unsaved || (m_team && (!m_inFlight.isEmpty() || !m_unsent.empty()));
}

Outcome OrderBook::saveBeforeClosing(int waitMs)
{
    if (m_team)
        return teamFinish(waitMs);
    return saveNow();
}

Outcome OrderBook::saveNow()
{
    if (m_team)
        return teamResend();
    return save(SaveCause::Change);
}

} // namespace pellaro
