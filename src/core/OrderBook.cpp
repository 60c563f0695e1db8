#include "core/OrderBook.h"

#include "core/Clock.h"
#include "core/DateText.h"
#include "core/DueRule.h"

#include <QDir>
#include <QHash>

namespace pellaro {

void Outcome::merge(const Outcome &other)
{
    ok = ok && other.ok;
    errors << other.errors;
    notices << other.notices;
}

OrderBook::OrderBook(const QString &folder, QObject *parent)
    : QObject(parent), m_results(m_table), m_file(std::make_unique<RecordFile>(folder))
{
    m_table.setMarkUnreadableDates(true);
}

OrderBook::~OrderBook() = default;

QString OrderBook::dueStatusText(qsizetype dueCount)
{
    if (dueCount == 0)
        return QStringLiteral("今日：无确认订单");
    return QStringLiteral("今日：有") + QString::number(dueCount) + QStringLiteral("单需要确认");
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

QString OrderBook::missingAccountText()
{
    return QStringLiteral("请至少填写QQ号码或旺旺账号。");
}

bool OrderBook::dueAt(qsizetype position, qint64 todayJd) const
{
    RecordTable::CellText date, status;
    return isDue(m_table.cellText(position, RecordTable::RemindDate, date),
                 m_table.cellText(position, RecordTable::Status, status), QDate::fromJulianDay(todayJd));
}

bool OrderBook::unreadableAt(qsizetype position) const
{
    RecordTable::CellText date;
    return m_table.cellBytes(position, RecordTable::Status) != QByteArrayView("OK")
           && !parseDateText(m_table.cellText(position, RecordTable::RemindDate, date), nullptr);
}

void OrderBook::setUnreadable(qsizetype count)
{
    if (count == m_unreadable)
        return;
    m_unreadable = count;
    emit unreadableDatesChanged(count);
}

void OrderBook::setDueCount(qsizetype count)
{
    m_countedDay = Clock::instance().today();
    if (count == m_dueCount)
        return;
    m_dueCount = count;
    emit dueCountChanged(count);
}

void OrderBook::setCounts(const DueScan &scan)
{
    setDueCount(qsizetype(scan.due.size()));
    setUnreadable(scan.unreadable);
}

void OrderBook::recount()
{
    setCounts(scanDue(m_table, Clock::instance().today()));
}

QString OrderBook::unreadableDatesText(qsizetype count)
{
    return QStringLiteral("有 %1 条未处理记录的提醒时间无法识别，它们不会到期（在列表中以粉色标出）。").arg(count);
}

Outcome OrderBook::loadInto(RecordTable &table)
{
    Outcome out;
    const StoreResult r = m_file->LoadData(table);
    out.ok = r.ok;
    if (!r.ok)
        out.errors << r.error;
    if (!r.notice.isEmpty())
        out.notices << r.notice;
    return out;
}

Outcome OrderBook::startUp()
{
    Outcome out = loadInto(m_table);
    m_fileHoldsTable = out.ok && m_file->lastLoadExact();
    out.merge(check());
    return out;
}

Outcome OrderBook::save(SaveCause cause)
{
    Outcome out;
    // No file and no records: an empty file would only get in the way of a
    // Data.txt the user copies in later.
    if (m_table.count() == 0 && !m_file->exists()) {
        m_fileHoldsTable = true;
        setUnsaved(false);
        return out;
    }
    const StoreResult r = m_file->SaveData(m_table);
    // Told even when the save then fails: it says where a backup now lies.
    if (!r.notice.isEmpty())
        out.notices << r.notice;
    if (r.ok) {
        m_lastCheckError.clear();
        m_fileHoldsTable = true;
        m_toldChanged = false;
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
        out.errors << r.error;
    // A change's save is followed at once by a check's: one box is enough.
    m_lastCheckError = r.error;
    return out;
}

Outcome OrderBook::check()
{
    const DueScan scan = scanDue(m_table, Clock::instance().today());
    std::vector<RecordId> ids;
    ids.reserve(scan.due.size());
    for (qsizetype p : scan.due)
        ids.push_back(m_table.idAt(p));
    m_results.setRecords(std::move(ids));
    setCounts(scan);
    emit checked(m_dueCount);
    // Every change is saved as it is made: the check writes only when the
    // file does not hold the records yet (a failed save, or a file that a
    // save would write differently, e.g. with padded lines), so it never
    // writes over another program's version for nothing.
    if (m_fileHoldsTable)
        return {};
    return save(SaveCause::Check);
}

Outcome OrderBook::addRecord(const NewRecord &record, RecordId *id)
{
    if (id)
        *id = 0;
    const QString qq = cleanEntry(record.qq);
    const QString ww = cleanEntry(record.wangWang);
    if (qq.trimmed().isEmpty() && ww.trimmed().isEmpty()) {
        Outcome refused;
        refused.ok = false;
        refused.errors << missingAccountText();
        return refused;
    }
    const QDate today = Clock::instance().today();
    const int days = qBound(1, record.days, 15);
    // The newest record is row 1, in the list and in the file.
    const RecordId added = m_table.insertRow(
        1, {dateToText(today), qq, ww, dateToText(today.addDays(days)), QString(), cleanEntry(record.remark)});
    if (id)
        *id = added;
    setDueCount(m_dueCount + (dueAt(1, today.toJulianDay()) ? 1 : 0));
    return save(SaveCause::Change);
}

Outcome OrderBook::mark(const std::vector<RecordId> &ids, bool handled, MarkFrom from)
{
    const QString status = handled ? QStringLiteral("OK") : QString();
    const qint64 today = Clock::instance().today().toJulianDay();
    qsizetype count = m_dueCount;
    qsizetype unreadable = m_unreadable;
    bool changed = false;
    m_table.beginBulkChange();
    for (RecordId id : ids) {
        const qsizetype p = m_table.positionOf(id);
        if (p == 0)
            continue; // gone: a results row that outlived its record
        const bool wasDue = dueAt(p, today);
        const bool wasUnreadable = unreadableAt(p);
        m_table.setSubItem(p, RecordTable::Status, status);
        count += qsizetype(dueAt(p, today)) - qsizetype(wasDue);
        unreadable += qsizetype(unreadableAt(p)) - qsizetype(wasUnreadable);
        changed = true;
    }
    m_table.endBulkChange();
    setDueCount(count);
    setUnreadable(unreadable);
    // From the main list the save and the check run whatever was selected,
    // as they always have; a results mark that reached no record does nothing.
    if (!changed && from == MarkFrom::Results)
        return {};
    // Written at once, so closing the main window cannot lose the mark.
    Outcome out = save(SaveCause::Change);
    if (from == MarkFrom::MainList)
        out.merge(check());
    return out;
}

Outcome OrderBook::remove(RecordId id)
{
    const qsizetype p = m_table.positionOf(id);
    if (p == 0)
        return {};
    const bool wasDue = dueAt(p, Clock::instance().today().toJulianDay());
    const bool wasUnreadable = unreadableAt(p);
    m_table.removeRowAt(p);
    setDueCount(m_dueCount - (wasDue ? 1 : 0));
    setUnreadable(m_unreadable - (wasUnreadable ? 1 : 0));
    return save(SaveCause::Change);
}

Outcome OrderBook::editRecord(RecordId id, const RecordEdit &edit)
{
    const qsizetype p = m_table.positionOf(id);
    if (p == 0)
        return {};
    const QString qq = cleanEntry(edit.qq);
    const QString ww = cleanEntry(edit.wangWang);
    if (qq.trimmed().isEmpty() && ww.trimmed().isEmpty()) {
        Outcome refused;
        refused.ok = false;
        refused.errors << missingAccountText();
        return refused;
    }
    m_table.beginBulkChange();
    m_table.setSubItem(p, RecordTable::QQ, qq);
    m_table.setSubItem(p, RecordTable::WangWang, ww);
    m_table.setSubItem(p, RecordTable::Remark, cleanEntry(edit.remark));
    if (edit.days > 0) {
        // A new reminder is one to be reminded of: a handled flag would
        // keep it from ever falling due.
        const QDate today = Clock::instance().today();
        m_table.setSubItem(p, RecordTable::RemindDate, dateToText(today.addDays(qBound(1, edit.days, 15))));
        m_table.setSubItem(p, RecordTable::Status, QString());
    }
    m_table.endBulkChange();
    Outcome out = save(SaveCause::Change);
    out.merge(check());
    return out;
}

Outcome OrderBook::postpone(const std::vector<RecordId> &ids, int days)
{
    const QString remind = dateToText(Clock::instance().today().addDays(days));
    bool changed = false;
    m_table.beginBulkChange();
    for (RecordId id : ids) {
        const qsizetype p = m_table.positionOf(id);
        if (p == 0)
            continue;
        m_table.setSubItem(p, RecordTable::RemindDate, remind);
        m_table.setSubItem(p, RecordTable::Status, QString());
        changed = true;
    }
    m_table.endBulkChange();
    if (!changed)
        return {};
    Outcome out = save(SaveCause::Change);
    out.merge(check());
    return out;
}

Outcome OrderBook::reload()
{
    Outcome out;
    if (!m_file->exists() && m_table.count() > 0) {
        // Gone for a moment (moved, or a sync tool at work): an empty list
        // now would be written over the file when it comes back.
        out.ok = false;
        out.errors
            << QStringLiteral("找不到数据文件“%1”，列表保持不变。").arg(QDir::toNativeSeparators(m_file->path()));
        return out;
    }
    // Read into a fresh table first: when the file cannot be read, the rows
    // on screen stay instead of an empty list.
    RecordTable fresh;
    out = loadInto(fresh);
    if (!out.ok)
        return out;

    // The listed due rows follow their records into the new table: the same
    // cells (the handled flag aside, which may have been set elsewhere) in
    // the same order of appearance. A record no longer in the file stays gone.
    std::vector<RecordId> ids = m_results.ids();
    // Records are compared by their cells' bytes; a hash of them finds the
    // candidates without building a key for each of a million rows.
    auto hashOf = [](const RecordTable &t, qsizetype p) {
        size_t h = 0;
        for (int c = 1; c <= RecordTable::SubItemCount; ++c) {
            if (c != RecordTable::Status)
                h = qHashMulti(h, qHash(t.cellBytes(p, c)), c);
        }
        return h;
    };
    auto sameRecord = [](const RecordTable &a, qsizetype pa, const RecordTable &b, qsizetype pb) {
        for (int c = 1; c <= RecordTable::SubItemCount; ++c) {
            if (c != RecordTable::Status && a.cellBytes(pa, c) != b.cellBytes(pb, c))
                return false;
        }
        return true;
    };
    struct Wanted
    {
        size_t index; // in ids
        qsizetype position; // in the old table
    };
    // Most reloads find the records where they were, or moved down by the
    // records added on top since: try those rows first, so a million rows
    // are hashed only when records were really moved.
    const qsizetype shift = fresh.count() - m_table.count();
    std::vector<bool> taken(size_t(fresh.count()) + 1);
    QMultiHash<size_t, Wanted> wanted;
    for (size_t i = 0; i < ids.size(); ++i) {
        const qsizetype p = m_table.positionOf(ids[i]);
        ids[i] = 0;
        if (p == 0)
            continue;
        bool found = false;
        for (const qsizetype q : {p, p + shift}) {
            if (q >= 1 && q <= fresh.count() && !taken[size_t(q)] && sameRecord(m_table, p, fresh, q)) {
                ids[i] = fresh.idAt(q);
                taken[size_t(q)] = true;
                found = true;
                break;
            }
        }
        if (!found)
            wanted.insert(hashOf(m_table, p), {i, p});
    }
    for (qsizetype p = 1; p <= fresh.count() && !wanted.isEmpty(); ++p) {
        if (taken[size_t(p)])
            continue;
        const size_t h = hashOf(fresh, p);
        // QMultiHash hands the most recently inserted first: take the
        // earliest listed row for the earliest matching record.
        auto first = wanted.end();
        for (auto j = wanted.find(h); j != wanted.end() && j.key() == h; ++j) {
            if (sameRecord(m_table, j->position, fresh, p) && (first == wanted.end() || j->index < first->index))
                first = j;
        }
        if (first == wanted.end())
            continue;
        ids[first->index] = fresh.idAt(p);
        wanted.erase(first);
    }
    m_table.takeRowsFrom(fresh);
    m_results.replaceIds(ids);
    recount();
    m_fileHoldsTable = m_file->lastLoadExact();
    m_toldChanged = false;
    setUnsaved(false); // the table is the file again
    return out;
}

void OrderBook::setUnsaved(bool unsaved)
{
    if (unsaved == m_unsaved)
        return;
    m_unsaved = unsaved;
    emit unsavedChangesChanged(unsaved);
}

void OrderBook::watchFile()
{
    if (m_watcher)
        return;
    m_watcher = new QFileSystemWatcher(this);
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    // A writer often takes several steps (truncate, write, rename): look once
    // they have settled.
    m_settle->setInterval(300);
    connect(m_settle, &QTimer::timeout, this, &OrderBook::fileEvent);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_settle, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_settle, qOverload<>(&QTimer::start));
    m_watcher->addPath(m_file->folder());
    if (m_file->exists())
        m_watcher->addPath(m_file->path());
}

void OrderBook::fileEvent()
{
    // A replaced file is a new one to the watcher: watch it again.
    const QString path = m_file->path();
    if (m_file->exists() && !m_watcher->files().contains(path))
        m_watcher->addPath(path);
    // Our own saves leave the file as the record file knows it.
    if (!m_file->changedElsewhere()) {
        m_toldChanged = false;
        return;
    }
    if (m_toldChanged)
        return;
    m_toldChanged = true;
    emit fileChangedElsewhere();
}

Outcome OrderBook::saveNow()
{
    return save(SaveCause::Change);
}

} // namespace pellaro
