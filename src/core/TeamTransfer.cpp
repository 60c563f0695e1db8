#include "core/TeamTransfer.h"

#include "core/RecordFile.h"
#include "core/RecordTable.h"
#include "core/TeamDatabase.h"

#include <QDir>
#include <QFileInfo>

namespace pellaro {

namespace {

TransferResult failed(const QString &error)
{
    TransferResult result;
    result.ok = false;
    result.error = error;
    return result;
}

// Read as the program reads its own Data.txt: the same encodings and repairs.
StoreResult readRecordFile(const QString &file, RecordTable &records)
{
    const QFileInfo info(file);
    StoreResult result;
    if (!info.isFile()) {
        result.ok = false;
        result.error = QStringLiteral("找不到文件 %1。").arg(QDir::toNativeSeparators(info.absoluteFilePath()));
        return result;
    }
    RecordFile source(info.absolutePath(), info.fileName());
    return source.loadData(records);
}

} // namespace

TransferResult importRecordFile(TeamDatabase &db, const QString &file)
{
    RecordTable records;
    const StoreResult read = readRecordFile(file, records);
    if (!read.ok)
        return failed(read.error + QStringLiteral("没有导入任何记录。"));
    qint64 added = 0;
    QString error;
    if (!db.importRecords(records, &added, &error))
        return failed(error + QStringLiteral("没有导入任何记录。"));
    TransferResult result;
    result.records = records.count();
    result.added = added;
    result.text = QStringLiteral("已从 %1 导入 %2 条记录")
                      .arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()), QString::number(added));
    if (added < records.count())
        result.text +=
            QStringLiteral("；另有 %1 条数据库里已经有了（以前导入过），没有重复添加").arg(records.count() - added);
    result.text += QStringLiteral("。");
    if (!read.notice.isEmpty())
        result.text += u'\n' + read.notice;
    return result;
}

TransferResult exportRecordFile(TeamDatabase &db, const QString &file)
{
    const QFileInfo info(file);
    if (!info.absoluteDir().exists())
        return failed(
            QStringLiteral("文件夹 %1 不存在，没有导出。").arg(QDir::toNativeSeparators(info.absolutePath())));
    TeamSnapshot snapshot;
    QString error;
    if (!db.fetchAll(snapshot, &error))
        return failed(error + QStringLiteral("没有导出。"));
    SplitRecords split = splitRecords(snapshot.bytes, false);
    if (split.refusal != SplitRecords::Refusal::None || split.records.size() != snapshot.keys.size())
        return failed(QStringLiteral("数据库中的记录无法写成数据文件（有记录过长，或含有“|”、换行符）。没有导出。"));
    RecordTable records;
    records.appendParsed(std::move(snapshot.bytes), std::move(split.records), std::move(split.longEnds));

    // An older export at the same place is read first, so that the writer
    // knows it as the file to replace, not someone else's to keep.
    RecordFile target(info.absolutePath(), info.fileName());
    if (target.exists()) {
        RecordTable older;
        const StoreResult r = target.loadData(older);
        if (!r.ok)
            return failed(r.error + QStringLiteral("为保护它，没有导出。"));
    }
    const StoreResult saved = target.saveData(records);
    if (!saved.ok)
        return failed(saved.error);
    TransferResult result;
    result.records = records.count();
    result.text = QStringLiteral("已把 %1 条记录导出到 %2。")
                      .arg(records.count())
                      .arg(QDir::toNativeSeparators(target.path()));
    if (!saved.notice.isEmpty())
        result.text += u'\n' + saved.notice;
    return result;
}

} // namespace pellaro
