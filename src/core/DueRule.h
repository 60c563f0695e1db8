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

// The 1-based positions of the due rows, in list order.
std::vector<qsizetype> dueRows(const RecordTable &table, QDate today);

// The due rows and how many records not handled have a RemindDate that
// cannot be read (so they never fall due), in one pass.
struct DueScan
{
    std::vector<qsizetype> due;
    qsizetype unreadable = 0;
};
DueScan scanDue(const RecordTable &table, QDate today);

} // namespace pellaro
