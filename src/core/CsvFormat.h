#pragma once

#include "core/RecordTable.h"
#include "core/Report.h"
#include "core/TextDecoding.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <functional>

#include <optional>
#include <vector>

namespace pellaro {

// Records as a spreadsheet file: comma-separated values, quoted where a cell
// needs it (RFC 4180), one record a line, CR LF between lines.

// GB18030 is what Chinese spreadsheet programs open without asking; UTF-8
// needs its byte-order mark for them to tell.
enum class CsvEncoding { Gb18030, Utf8WithBom };

// A cell as written: a text a spreadsheet would run as a formula gets an
// apostrophe in front, and the cell is quoted when it holds a separator, a
// quote or a line break.
QString csvField(const QString &cell);
// The apostrophe csvField put in front, taken off again.
QString csvCellText(const QString &field);

// The file's bytes: a header of the list's column names (without the row
// number), then each record at `positions` (1-based) with its cells as
// the record file holds them.
QByteArray recordsToCsv(const RecordTable &table, const std::vector<qsizetype> &positions, CsvEncoding encoding);
QStringList csvHeader();

// How the bytes reach the disk: the file's own write, unless a test puts a
// failing disk in its place. Returns the bytes written, -1 with errno set.
using FileWriter = std::function<qint64(QFileDevice &file, const char *data, qint64 size)>;

// Writes `bytes` to `path` as a whole or not at all, on the disk before it
// replaces the old file, the replace itself synced as the record file's
// is; false with the reason (the system's error number where it gave one).
bool writeCsvFile(const QString &path, const QByteArray &bytes, Report *error, const FileWriter &write = {});

// A table read from a CSV or tab-separated file.
struct CsvTable
{
    QStringList header;
    std::vector<QStringList> rows; // without empty lines
    std::vector<qsizetype> lines;  // the file's line (1-based) each row starts on
    QChar separator = u',';
    TextEncoding encoding = TextEncoding::Gb18030;
    std::optional<Report> error; // why the file cannot be used; none when it can
};

// Reads a file's bytes: GB18030 (or GBK) or UTF-8, as the record file is
// told apart, with or without a byte-order mark; commas or tabs, whichever
// the first line holds more of. The first line is the header. UTF-8 without
// a byte-order mark is taken whenever the whole file is valid UTF-8 with some
// byte beyond ASCII: a spreadsheet's UTF-8 file may hold few Chinese
// characters, and valid UTF-8 made of GB18030 text is rare. Refuses binary
// and empty files, a file of a header alone, and, naming the line, a quote
// never closed, a NUL byte and a row with more cells than the header.
CsvTable parseCsv(const QByteArray &bytes);
CsvTable readCsvFile(const QString &path);

} // namespace pellaro
