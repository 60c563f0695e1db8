#include "core/DueRule.h"

#include "core/DateText.h"
#include "core/RecordTable.h"

namespace pellaro {

namespace {

bool dueOn(QStringView remindDate, QStringView status, qint64 todayJd, qsizetype *unreadable = nullptr,
           bool *overdue = nullptr)
{
    // Most records are handled: look at the status before reading the date.
    if (status.size() == 2 && status[0] == u'O' && status[1] == u'K')
        return false;
    DateValue when;
    if (!parseDateText(remindDate, &when)) {
        if (unreadable)
            ++*unreadable;
        return false;
    }
    // Today at midnight against the date with its time of day: a time after
    // midnight makes the record due only from the next day.
    const bool reached = when.julianDay < todayJd || (when.julianDay == todayJd && when.secondsOfDay == 0);
    if (overdue)
        *overdue = when.julianDay + (when.secondsOfDay > 0 ? 1 : 0) < todayJd;
    return reached;
}

// The day a record falls due: its RemindDate's day, or the day after when
// the date carries a time after midnight. False for a handled record or an
// unreadable date.
bool openDueDay(const RecordTable &table, qsizetype position, qint64 *dueJd)
{
    if (table.isHandled(position))
        return false;
    RecordTable::CellText buffer;
    DateValue when;
    if (!parseDateText(table.cellText(position, RecordTable::RemindDate, buffer), &when))
        return false;
    *dueJd = when.julianDay + (when.secondsOfDay > 0 ? 1 : 0);
    return true;
}

} // namespace

bool inTimeView(const RecordTable &table, qsizetype position, TimeView view, qint64 todayJd)
{
    if (view == TimeView::All)
        return true;
    if (view == TimeView::MarkedByMe)
        return false; // no date tells it
    if (view == TimeView::Open)
        return !table.isHandled(position);
    qint64 due = 0;
    if (!openDueDay(table, position, &due))
        return false;
    switch (view) {
    case TimeView::DueByToday:
        return due <= todayJd;
    case TimeView::DueSoon:
        return due > todayJd && due <= todayJd + 3;
    case TimeView::Overdue:
        return due < todayJd;
    default:
        return true;
    }
}

qint64 overdueDays(const RecordTable &table, qsizetype position, qint64 todayJd)
{
    qint64 due = 0;
    if (!openDueDay(table, position, &due) || due >= todayJd)
        return 0;
    return todayJd - due;
}

bool isDue(QStringView remindDate, QStringView status, QDate today)
{
    return dueOn(remindDate, status, today.toJulianDay());
}

DueScan scanDue(const RecordTable &table, QDate today)
{
    DueScan scan;
    const qint64 jd = today.toJulianDay();
    const qsizetype n = table.count();
    RecordTable::CellText date;
    for (qsizetype i = 1; i <= n; ++i) {
        // Both cells are ASCII as the program writes them: read from the
        // bytes, nothing decoded or allocated for most records.
        if (table.isHandled(i))
            continue;
        bool late = false;
        if (dueOn(table.cellText(i, RecordTable::RemindDate, date), {}, jd, &scan.unreadable, &late)) {
            scan.due.push_back(i);
            scan.overdue += late ? 1 : 0;
        }
    }
    return scan;
}

void DueCount::rescan(const RecordTable &table, QDate today)
{
    m_due = m_overdue = m_unreadable = 0;
    m_day = today;
    for (qsizetype p = 1; p <= table.count(); ++p)
        count(table, p, 1);
}

void DueCount::take(const DueScan &scan, QDate today)
{
    m_due = qsizetype(scan.due.size());
    m_overdue = scan.overdue;
    m_unreadable = scan.unreadable;
    m_day = today;
}

void DueCount::count(const RecordTable &table, qsizetype position, qsizetype sign)
{
    // The same rule as scanDue, one record at a time.
    if (table.isHandled(position))
        return;
    RecordTable::CellText date;
    qsizetype unreadable = 0;
    bool late = false;
    if (dueOn(table.cellText(position, RecordTable::RemindDate, date), {}, m_day.toJulianDay(), &unreadable, &late)) {
        m_due += sign;
        m_overdue += late ? sign : 0;
    }
    m_unreadable += unreadable * sign;
}

} // namespace pellaro
