#include "app/TeamCommand.h"

#include "core/RecordFile.h"
#include "core/RecordTable.h"
#include "core/TeamDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace pellaro {

QString teamAgentName()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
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
    const std::optional<TeamAddress> address = TeamAddress::parse(url, error);
    return address && db.open(*address, error);
}

} // namespace

CommandResult teamImportCommand(const QString &url, const QString &file)
{
    const QFileInfo info(file);
    if (!info.isFile())
        return failed(QStringLiteral("找不到文件 %1，没有导入。").arg(QDir::toNativeSeparators(file)));
    // Read as the program reads its own Data.txt: the same encodings and repairs.
    RecordFile source(info.absolutePath(), info.fileName());
    RecordTable records;
    const StoreResult read = source.loadData(records);
    if (!read.ok)
        return failed(read.error + QStringLiteral("\n没有导入任何记录。"));
    TeamDatabase db(teamAgentName());
    QString error;
    if (!openDatabase(db, url, &error))
        return failed(error + QStringLiteral("\n没有导入任何记录。"));
    qint64 added = 0;
    if (!db.importRecords(records, &added, &error))
        return failed(error + QStringLiteral("\n没有导入任何记录。"));
    CommandResult result;
    result.output = QStringLiteral("已导入 %1 条记录").arg(added);
    if (added < records.count())
        result.output += QStringLiteral("；另有 %1 条数据库里已经有了（以前导入过），没有重复添加").arg(records.count() - added);
    result.output += QStringLiteral("。\n");
    if (!read.notice.isEmpty())
        result.output += read.notice + u'\n';
    return result;
}

CommandResult teamExportCommand(const QString &url, const QString &file)
{
    TeamDatabase db(teamAgentName());
    QString error;
    if (!openDatabase(db, url, &error))
        return failed(error + QStringLiteral("\n没有导出。"));
    TeamSnapshot snapshot;
    if (!db.fetchAll(snapshot, &error))
        return failed(error + QStringLiteral("\n没有导出。"));
    SplitRecords split = splitRecords(snapshot.bytes, false);
    if (split.refusal != SplitRecords::Refusal::None || split.records.size() != snapshot.keys.size())
        return failed(QStringLiteral("数据库中的记录无法写成数据文件（有记录过长，或含有“|”、换行符）。没有导出。"));
    RecordTable records;
    records.appendParsed(std::move(snapshot.bytes), std::move(split.records), std::move(split.longEnds));

    const QFileInfo info(file);
    if (!info.absoluteDir().exists())
        return failed(QStringLiteral("文件夹 %1 不存在，没有导出。").arg(QDir::toNativeSeparators(info.absolutePath())));
    // The file's own writer: written aside and put in place whole. An older
    // export at the same place is read first, so the writer knows it is the
    // file to replace and not someone else's.
    RecordFile target(info.absolutePath(), info.fileName());
    if (target.exists()) {
        RecordTable older;
        const StoreResult r = target.loadData(older);
        if (!r.ok)
            return failed(r.error + QStringLiteral("\n为保护它，没有导出。"));
    }
    const StoreResult saved = target.saveData(records);
    if (!saved.ok)
        return failed(saved.error);
    CommandResult result;
    result.output = QStringLiteral("已导出 %1 条记录到 %2。\n").arg(records.count()).arg(QDir::toNativeSeparators(target.path()));
    if (!saved.notice.isEmpty())
        result.output += saved.notice + u'\n';
    return result;
}

} // namespace pellaro
