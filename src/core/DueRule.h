#pragma once

#include <QDate>
#include <QStringView>

#include <vector>

namespace pellaro {

class RecordTable;

// A record is due when its RemindDate, read as a date, is at or before the
// start of today and its Status is not exactly "OK". A RemindDate that
// cannot be read never makes a record due.
bool isDue(QStringView remindDate, QStringView status, QDate today);

// The due rows, how many of them fell due before today, and how many
// records not handled have a RemindDate that cannot be read (so they never
// fall due), in one pass.
struct DueScan
{
    std::vector<qsizetype> due;
    qsizetype overdue = 0;
    qsizetype unreadable = 0;
};
DueScan scanDue(const RecordTable &table, QDate today);

// The due count of one day: how many records are due, how many of them fell
// due before that day, and how many not handled have a RemindDate that cannot
// be read. Every change of the records keeps it true the same way: a
// record's part comes out before its cells change or it goes (remove), and
// goes in once its cells changed or it came (add); a new table or a new day
// is counted whole (rescan, or take a check's scan).
class DueCount
{
public:
    qsizetype due() const { return m_due; }
    qsizetype overdue() const { return m_overdue; }
    qsizetype unreadable() const { return m_unreadable; }
    // The day counted for; invalid before the first count.
    QDate day() const { return m_day; }

    void rescan(const RecordTable &table, QDate today);
    void take(const DueScan &scan, QDate today);
    void add(const RecordTable &table, qsizetype position) { count(table, position, 1); }
    void remove(const RecordTable &table, qsizetype position) { count(table, position, -1); }

    bool operator==(const DueCount &other) const
    {
        return m_due == other.m_due && m_overdue == other.m_overdue && m_unreadable == other.m_unreadable
               && m_day == other.m_day;
    }
    bool operator!=(const DueCount &other) const { return !(*this == other); }

private:
    void count(const RecordTable &table, qsizetype position, qsizetype sign);

    qsizetype m_due = 0;
    qsizetype m_overdue = 0;
    qsizetype m_unreadable = 0;
    QDate m_day;
};

// What the main list shows of time, beside the search.
enum class TimeView {
    All,        // 全部: every record
    Open,       // 未处理: not handled
    DueByToday, // 今日及逾期: due today or before, not handled (what the check counts)
    DueSoon,    // 三天内到期: not handled, falling due in the next three days
    Overdue,    // 已逾期: not handled, due before today
    // 我处理的 (team mode): the records this agent marked handled last; the
    // team's database knows which (ShownRows::setMarkedByMe), not the dates.
    MarkedByMe,
};

// Whether the record at `position` belongs in `view` on the day `todayJd`.
// Reads the Status and RemindDate bytes in place, as the check does.
bool inTimeView(const RecordTable &table, qsizetype position, TimeView view, qint64 todayJd);

// Days since a record not handled fell due, counting from the day after:
// 0 for a record due today, not yet due, handled or with an unreadable date.
qint64 overdueDays(const RecordTable &table, qsizetype position, qint64 todayJd);

// A model role: overdueDays() of the row's record, for the list to tint it.
constexpr int OverdueDaysRole = Qt::UserRole + 3;

} // namespace pellaro
