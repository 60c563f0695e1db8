#pragma once

#include "app/CsvCommand.h"

#include <QString>

namespace pellaro {

// Who this program is in the team's records: "用户名@主机".
QString teamAgentName();

// Adds the records of a file in Data.txt's format to the team's database at
// `url`; records the database has from an earlier import of the same file
// are not added again. Status 0 only when every record is in the database.
CommandResult teamImportCommand(const QString &url, const QString &file);

// Writes every record of the team's database to `file` in Data.txt's format
// (GB18030, CR LF), replacing it whole or not at all.
CommandResult teamExportCommand(const QString &url, const QString &file);

// --export-csv and --export-xlsx for the team's list.
CommandResult teamExportCsvCommand(const QString &url, const QString &file, ExportFormat format);

// --import-csv into the team's list, as importCsvCommand does into a record
// file; rows of records deleted in the last half year are left out as such.
CommandResult teamImportCsvCommand(const QString &url, const QString &csvFile);

} // namespace pellaro
