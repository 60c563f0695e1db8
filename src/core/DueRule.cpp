#include "core/DueRule.h"

#include "core/DateText.h"
#include "core/RecordTable.h"

namespace pellaro {

namespace {

bool dueOn(QStringView remindDate, QStringView status, qint64 todayJd, qsizetype *unreadable = nullptr)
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
    return reached;
}

} // namespace

bool isDue(QStringView remindDate, QStringView status, QDate today)
{
    return dueOn(remindDate, status, today.toJulianDay());
}

std::vector<qsizetype> dueRows(const RecordTable &table, QDate today)
{
    return scanDue(table, today).due;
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
        const QByteArrayView status = table.cellBytes(i, RecordTable::Status);
        if (status.size() == 2 && status[0] == 'O' && status[1] == 'K')
            continue;
        if (dueOn(table.cellText(i, RecordTable::RemindDate, date), {}, jd, &scan.unreadable))
            scan.due.push_back(i);
    }
    return scan;
}

} // namespace pellaro
