#include "core/TeamTransfer.h"

#include "core/RecordFile.h"
#include "core/RecordTable.h"
#include "core/TeamDatabase.h"

#include <QDir>
#include <QFileInfo>

namespace pellaro {

namespace {

Report report(Report::Kind kind, const QString &path = QString())
{
    Report r;
    r.kind = kind;
    r.path = path;
    return r;
}

TransferResult failed(Report error)
{
    TransferResult result;
    result.ok = false;
    result.error = std::move(error);
    return result;
}

TransferResult failed(Report::Kind kind, Report why)
{
    Report error = report(kind);
    error.parts.push_back(std::move(why));
    return failed(std::move(error));
}

// Read as the program reads its own Data.txt: the same encodings and repairs.
// Those repairs take any line of text for a record, so a file with records
// but not one line of all six cells (a CSV, a letter) is refused: its lines
// would reach every agent's list as records of garbled cells.
StoreResult readRecordFile(const QString &file, RecordTable &records)
{
    const QFileInfo info(file);
    StoreResult result;
    if (!info.isFile()) {
        result.ok = false;
        result.error = report(Report::Kind::FileMissing, info.absoluteFilePath());
        return result;
    }
    RecordFile source(info.absolutePath(), info.fileName());
    result = source.loadData(records);
    if (result.ok && records.count() > 0 && !source.lastLoadHadFullLine()) {
        result.ok = false;
        result.error = report(Report::Kind::ImportNotRecordFile, info.absoluteFilePath());
    }
    return result;
}

} // namespace

TransferResult importRecordFile(TeamDatabase &db, const QString &file,
                                const std::function<void(qint64, qint64)> &progress)
{
    RecordTable records;
    const StoreResult read = readRecordFile(file, records);
    if (!read.ok && read.error.kind == Report::Kind::ImportNotRecordFile)
        return failed(read.error);
    if (!read.ok)
        return failed(Report::Kind::ImportFailed, read.error);
    qint64 added = 0, deleted = 0;
    Report error;
    if (!db.importRecords(records, &added, &error, &deleted, progress)) {
        // A refused record says itself that nothing was imported, and a
        // connection cut off at the commit cannot say it.
        const bool saysWhatHappened =
            error.kind == Report::Kind::TeamImportRefused || error.kind == Report::Kind::TeamImportCutOff;
        return saysWhatHappened ? failed(std::move(error)) : failed(Report::Kind::ImportFailed, std::move(error));
    }
    TransferResult result;
    result.records = records.count();
    result.added = added;
    Report imported = report(Report::Kind::Imported, QFileInfo(file).absoluteFilePath());
    imported.number = added;
    imported.count = records.count();
    imported.limit = deleted; // of those not added, how many were deleted since
    imported.parts = read.notices;
    result.done = std::move(imported);
    return result;
}

bool fetchRecordTable(TeamDatabase &db, RecordTable &records, Report *error)
{
    TeamSnapshot snapshot;
    if (!db.fetchAll(snapshot, error))
        return false;
    SplitRecords split = splitRecords(snapshot.bytes, false);
    if (split.refusal != SplitRecords::Refusal::None || split.records.size() != snapshot.keys.size()) {
        *error = report(Report::Kind::DatabaseUnfit);
        return false;
    }
    records.appendParsed(std::move(snapshot.bytes), std::move(split.records), std::move(split.longEnds));
    return true;
}

TransferResult exportRecordFile(TeamDatabase &db, const QString &file)
{
    const QFileInfo info(file);
    if (!info.absoluteDir().exists())
        return failed(report(Report::Kind::FolderMissing, info.absolutePath()));
    RecordTable records;
    Report error;
    if (!fetchRecordTable(db, records, &error))
        return error.kind == Report::Kind::DatabaseUnfit ? failed(std::move(error))
                                                         : failed(Report::Kind::ExportFailed, std::move(error));

    // An older export at the same place is read first, so that the writer
    // knows it as the file to replace, not someone else's to keep.
    RecordFile target(info.absolutePath(), info.fileName());
    if (target.exists()) {
        RecordTable older;
        const StoreResult r = target.loadData(older);
        if (!r.ok)
            return failed(Report::Kind::ExportOverUnreadable, r.error);
    }
    const StoreResult saved = target.saveData(records);
    if (!saved.ok)
        return failed(saved.error);
    TransferResult result;
    result.records = records.count();
    Report exported = report(Report::Kind::Exported, target.path());
    exported.number = records.count();
    exported.parts = saved.notices;
    result.done = std::move(exported);
    return result;
}

} // namespace pellaro
