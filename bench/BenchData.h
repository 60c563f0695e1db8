#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

namespace pellaro {
class RecordTable;
}

namespace pellaro::bench {

// The fixed "today" of every benchmark, so due counts never drift.
QDate benchToday();

enum class Mix {
    Realistic, // about 5% of the records whose day has come are still open
    AllDue     // every record is due: the results window holds them all
};

// A record file as a seller's would look after a year: GB18030, CR LF between
// records, none after the last. The same arguments always give the same bytes.
QByteArray makeRecordFile(qint64 records, Mix mix);

// File name used for a generated file, e.g. "records-32766.txt" or "records-1000-alldue.txt".
QString dataFileName(qint64 records, Mix mix);

// Folder of the generated files: $PELLARO_BENCH_DATA, else a folder in the
// system's temporary directory. Created when missing.
QString dataFolder();

// The path of the generated file, writing it first when it is not there yet.
QString ensureDataFile(qint64 records, Mix mix);

// The generated file's records in `table` (which must be empty); false, with
// the reason, when the file cannot be read.
bool loadDataTable(qint64 records, Mix mix, RecordTable &table, QString *error);

} // namespace pellaro::bench
