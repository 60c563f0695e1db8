#pragma once

#include "core/RecordTable.h"
#include "core/Report.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <vector>

namespace pellaro {

// Records as a spreadsheet of its own (.xlsx), built only where the build
// found libxlsxwriter (PELLARO_HAVE_XLSX). Unlike a CSV file, the cells keep
// their kind: QQ, WangWang, the handled flag and the remark are text (no
// leading zero or long digit run is ever turned into a number, and text that
// looks like a formula stays text with nothing in front), the two dates are
// dates shown as y/m/d. A bold header of the list's column names, frozen;
// columns as wide as their text.

// The file's bytes, or none with the reason in `error`.
std::optional<QByteArray> recordsToXlsx(const RecordTable &table, const std::vector<qsizetype> &positions,
                                        Report *error);

// Writes the spreadsheet to `path` as a whole or not at all (writeCsvFile).
bool writeXlsxFile(const QString &path, const RecordTable &table, const std::vector<qsizetype> &positions,
                   Report *error);

} // namespace pellaro
