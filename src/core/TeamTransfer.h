#pragma once

#include "core/Report.h"

#include <QString>

#include <functional>

namespace pellaro {

class RecordTable;
class TeamDatabase;

// What moving a record file into or out of the team's database did, for the
// windows to word: `done` on success (with what the file's store noticed as
// its parts), `error` otherwise.
struct TransferResult
{
    bool ok = true;
    Report done;
    Report error;
    qint64 records = 0; // in the file, or written to it
    qint64 added = 0;   // an import's records the database did not have yet
};

// Adds the records of a file in Data.txt's format, read as the program
// reads its own Data.txt, on top of the team's list. Records that an
// earlier import of the same file brought are not added again.
TransferResult importRecordFile(TeamDatabase &db, const QString &file,
                                const std::function<void(qint64 sent, qint64 total)> &progress = {});

// Every record of the team's database, newest first, as the list shows them.
bool fetchRecordTable(TeamDatabase &db, RecordTable &records, Report *error);

// Writes every record of the team's database to `file` in Data.txt's format
// (GB18030, CR LF) through the record file's own writer: put in place whole
// or not at all.
TransferResult exportRecordFile(TeamDatabase &db, const QString &file);

} // namespace pellaro
