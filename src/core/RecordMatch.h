#pragma once

#include "core/RecordTable.h"

#include <vector>

namespace pellaro {

// A record 刷新数据 looks for again in what it read: where the table that
// keeps the old records holds it, and which row it was in the list before.
struct SoughtRecord
{
    qsizetype position;
    qsizetype wasAt;
};

// Finds the sought records of `old` in `fresh`, a table read from the file
// again. A record is the same when every cell but the handled flag is (that
// may have been set elsewhere); each record of `fresh` is taken once, and
// records alike pair off in the order sought. `oldCount` is how many rows
// the list had: records added on top since move the others down by the
// difference. Returns, for each sought record, its id in `fresh`, or 0 when
// the file no longer has it.
std::vector<RecordId> findRecordsAgain(const RecordTable &old, const std::vector<SoughtRecord> &sought,
                                       qsizetype oldCount, const RecordTable &fresh);

} // namespace pellaro
