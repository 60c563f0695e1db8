/*
 * Runs the command-line transfers between files and a team's PostgreSQL database. Every command
 * opens a TeamDatabase of its own under the name from teamAgentName, and a failed connection ends
 * it with status 1 and a text saying that nothing was moved. Record files then pass straight
 * between the file and the database, while spreadsheets go by way of a RecordTable in memory.
 * Results come back as a CommandResult, so the caller does the printing, apart from the progress
 * lines of a record file's import.
 */
#include "app/TeamCommand.h"

#include "core/Platform.h"
#include "core/TeamDatabase.h"
#include "core/TeamTransfer.h"
#include "gui/BookTexts.h"

#include <QElapsedTimer>
#include <QSysInfo>

namespace pellaro {

QString teamAgentName()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    // Keeps the part before the @ from being empty: with neither variable set on a host named pc1,
    // the name is "?@pc1".
    if (user.isEmpty())
        user = QStringLiteral("?");
    return user + u'@' + QSysInfo::machineHostName();
}

namespace {

CommandResult failed(const QString &error)
{
    CommandResult result;
    result.status = 1;
    result.error = error;
    return result;
}

bool openDatabase(TeamDatabase &db, const QString &url, QString *error)
{
    if (!TeamDatabase::driverAvailable()) {
        *error = QStringLiteral("没有找到 Qt 的 PostgreSQL 驱动（Debian 的 libqt6sql6-psql），无法使用团队模式。");
        return false;
    }
    Report why;
    // Parsing and opening share one report: open runs only on an address that parsed, so `why`
    // tells of the step that failed.
    const std::optional<TeamAddress> address = TeamAddress::parse(url, &why);
    if (address && db.open(*address, &why))
        return true;
    *error = reportText(why);
    return false;
}

CommandResult commandResult(const TransferResult &transfer)
{
    CommandResult result;
    if (!transfer.ok)
        return failed(reportText(transfer.error));
    // The caller prints output as it stands but adds a line end to error, so only this text brings
    // its own.
    result.output = reportText(transfer.done) + u'\n';
    return result;
}

} // namespace

CommandResult teamExportCsvCommand(const QString &url, const QString &file, ExportFormat format)
{
    TeamDatabase db(teamAgentName());
    QString error;
    if (!openDatabase(db, url, &error))
        return failed(error + QStringLiteral("没有导出。"));
    RecordTable records;
    Report why;
    if (!fetchRecordTable(db, records, &why))
        return failed(reportText(why) + QStringLiteral("没有导出。"));
    return exportRecords(records, file, format);
}

CommandResult teamImportCsvCommand(const QString &url, const QString &csvFile)
{
    CommandResult refused;
    // The spreadsheet is read before connecting, so a file that is refused never reaches the
    // database.
    const std::optional<CsvImportJob> job = readCsvImport(csvFile, &refused);
    if (!job)
        return refused;
    TeamDatabase db(teamAgentName());
    QString error;
    if (!openDatabase(db, url, &error))
        return failed(error + QStringLiteral("没有导入任何记录。"));
    RecordTable existing;
    std::vector<RecordTable::Cells> removed;
    Report why;
    // Both lists are needed before any row is judged: the present records, and the removed ones
    // that must not come back.
    if (!fetchRecordTable(db, existing, &why) || !db.fetchRemoved(removed, &why))
        return failed(reportText(why) + QStringLiteral("没有导入任何记录。"));
    return importCsvRecords(*job, existing, removedRecordTest(removed),
                            [&db](const std::vector<RecordTable::Cells> &records) {
                                Outcome out;
                                if (records.empty())
                                    return out;
                                RecordTable table;
                                for (const RecordTable::Cells &cells : records)
                                    table.appendRow(cells);
                                Report failure;
                                if (!db.importRecords(table, nullptr, &failure)) {
                                    out.ok = false;
                                    out.errors.push_back(std::move(failure));
                                }
                                return out;
                            });
}

CommandResult teamImportCommand(const QString &url, const QString &file)
{
    TeamDatabase db(teamAgentName());
    QString error;
    if (!openDatabase(db, url, &error))
        return failed(error + QStringLiteral("没有导入任何记录。"));
    // A large file takes a while: how far it got, now and then.
    QElapsedTimer sinceSaid;
    sinceSaid.start();
    const auto progress = [&](qint64 sent, qint64 total) {
        // At most one line a second, and none for the last call, as the result follows. With calls
        // at 400, 1100 and 1500 ms only the second prints, and the next can come from 2100 ms on.
        if (sent == total || sinceSaid.elapsed() < 1000)
            return;
        sinceSaid.restart();
        writeText(stderr, QStringLiteral("正在导入：已送出 %1 / %2 条记录…\n").arg(sent).arg(total));
    };
    return commandResult(importRecordFile(db, file, progress));
}

CommandResult teamExportCommand(const QString &url, const QString &file)
{
    TeamDatabase db(teamAgentName());
    QString error;
    if (!openDatabase(db, url, &error))
        return failed(error + QStringLiteral("没有导出。"));
    return commandResult(exportRecordFile(db, file));
}

} // namespace pellaro
