/*
 * Turns counts, refusals, reports, import plans and undo steps into the Chinese sentences the user
 * reads. reportText is the centre: it picks a sentence by the report's kind, takes reasons from
 * causeText, systemErrorText or connectFailedText, and comes back to itself for a report's nested
 * parts. errorTexts and noticeTexts run an outcome's reports through it, and recordName names a
 * record the same way in reports and in undo and redo commands. Nothing is kept between calls, so
 * the functions can be called in any order.
 */
#include "gui/BookTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstdlib>

namespace pellaro {

// `dueCount` includes the overdue orders, so `overdueCount` must not exceed it. With 5 due and 2
// overdue the text says 3 due today and 2 overdue; with 5 and 0 it says 5 need confirming. When
// nothing is due the second count is not looked at.
QString dueStatusText(qsizetype dueCount, qsizetype overdueCount)
{
    if (dueCount == 0)
        return QStringLiteral("今日：无确认订单");
    if (overdueCount == 0)
        return QStringLiteral("今日：有") + QString::number(dueCount) + QStringLiteral("单需要确认");
    // Orders months late are another matter than today's: counted apart.
    return QStringLiteral("今日到期 %1 单，已逾期 %2 单").arg(dueCount - overdueCount).arg(overdueCount);
}

// There is no wording for zero: a count of 0 would still produce the sentence, so the caller
// decides whether there is anything to say.
QString unreadableDatesText(qsizetype count)
{
    return QStringLiteral("有 %1 条未处理记录的提醒时间无法识别，它们不会到期（在列表中以粉色标出）。").arg(count);
}

QString missingAccountText()
{
    return QStringLiteral("请至少填写QQ号码或旺旺账号。");
}

QString recordGoneText()
{
    return QStringLiteral("要修改的记录已不在列表中（已被删除，或刷新数据后找不到它）。");
}

QString stillLoadingText()
{
    return QStringLiteral("正在从团队数据库读取记录，请稍候再修改。");
}

QString teamConnectingText()
{
    return QStringLiteral("正在连接团队数据库…");
}

QString teamUnknownText()
{
    return QStringLiteral("连不上团队数据库，还不知道今天有哪些订单");
}

QString teamLastKnownText(const QString &time)
{
    return QStringLiteral("（未连接，这是 %1 时的数目）").arg(time);
}

QString fileUnreadableText(const QString &path)
{
    return QStringLiteral("数据文件“%1”现在无法读取（它的权限可能被改动过）。恢复读取权限后点“刷新数据”；"
                          "在此之前，列表中的记录不会丢失。")
        .arg(QDir::toNativeSeparators(path));
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a refusal is added. None and EditConflict leave the switch and give an empty string.
QString refusalText(Outcome::Refusal refusal)
{
    switch (refusal) {
    case Outcome::Refusal::None:
        break;
    case Outcome::Refusal::MissingAccount:
        return missingAccountText();
    case Outcome::Refusal::RecordGone:
        return recordGoneText();
    case Outcome::Refusal::StillLoading:
        return stillLoadingText();
    case Outcome::Refusal::EditConflict:
        break; // a question, with the conflict's report
    }
    return {};
}

// The refusal goes in front of the reports' texts, so the reason nothing was done is read before
// the details.
QStringList errorTexts(const Outcome &outcome)
{
    QStringList errors = reportTexts(outcome.errors);
    if (outcome.refusal != Outcome::Refusal::None)
        errors.prepend(refusalText(outcome.refusal));
    return errors;
}

QStringList noticeTexts(const Outcome &outcome)
{
    return reportTexts(outcome.notices);
}

// Translates the errno values a user can do something about. Other codes show the system's own
// description in brackets, or "未知错误" when that is empty. The result is a phrase without a full
// stop, because callers set it inside their own sentences.
QString systemErrorText(const SystemError &error)
{
    switch (error.code) {
    case ENOSPC:
#ifdef EDQUOT
    // Not every platform defines this code, hence the #ifdef. A used-up quota is reported as a
    // full disk.
    case EDQUOT:
#endif
        return QStringLiteral("磁盘空间不足");
    case EROFS:
        return QStringLiteral("磁盘或文件夹是只读的");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有访问权限");
    case EISDIR:
        return QStringLiteral("这是一个文件夹，不是文件");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("文件夹不存在");
    case EIO:
        return QStringLiteral("读写出错（输入/输出错误）");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("文件正被其他程序占用");
    case ENOMEM:
        return QStringLiteral("内存不足");
    default:
        return error.description.isEmpty() ? QStringLiteral("未知错误")
                                           : QStringLiteral("系统错误（%1）").arg(error.description);
    }
}

namespace {

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Ends without a full stop: it serves both as a cause after a colon and as the opening of the
// SaveRefusedSeveralFiles text, and each adds its own punctuation.
QString severalFilesText(const QStringList &names)
{
    return QStringLiteral("文件夹里有不止一个数据文件（%1），请只保留一个").arg(names.join(QStringLiteral("、")));
}

// Why a load or a save of the record file failed.
QString causeText(const Report &r)
{
    // Each cause is a phrase that reportText places after a colon and closes itself, so a new one
    // should not end in a full stop either. A cause of None gives an empty string.
    switch (r.cause) {
    case Report::Cause::None:
        break;
    case Report::Cause::System:
        return systemErrorText(r.system);
    case Report::Cause::SeveralFiles:
        return severalFilesText(r.names);
    case Report::Cause::Folder:
        return QStringLiteral("这是一个文件夹，不是文件");
    case Report::Cause::NotRegularFile:
        return QStringLiteral("这不是普通文件");
    case Report::Cause::Unreadable:
        return QStringLiteral("读取失败");
    case Report::Cause::LineTooLong:
        // `limit` is the longest length still accepted, so the lengths that fail begin one above
        // it: a limit of 1000 reads "1001 字节以上".
        return QStringLiteral("第 %1 行太长（%2 字节以上），超出了程序能读取的长度").arg(r.number).arg(r.limit + 1);
    case Report::Cause::TooManyRecords:
        return QStringLiteral("记录多于程序能容纳的 %1 条").arg(r.limit);
    case Report::Cause::UnsavableText:
        return QStringLiteral("记录中有无法保存的字符");
    case Report::Cause::HeldByPrograms:
        // The programs holding the file may not be known; the sentence then does without names
        // instead of showing empty brackets.
        return r.names.isEmpty()
                   ? QStringLiteral("文件正被其他程序占用，请关闭正在使用它的程序")
                   : QStringLiteral("文件正被其他程序（%1）占用，请关闭它").arg(r.names.join(QStringLiteral("、")));
    case Report::Cause::BackupFailed:
        return QStringLiteral("无法先备份原文件（%1）").arg(systemErrorText(r.system));
    case Report::Cause::ReadOnlyFile:
        return QStringLiteral("文件被设为只读。请在资源管理器里右键它，选“属性”，取消勾选“只读”；"
                              "或在命令提示符里运行 attrib -r \"%1\"")
            .arg(shownPath(r.path));
    }
    return {};
}

// What a load found that its save will change, after the file's name.
QString readingText(quint8 reading)
{
    QString why;
    // `reading` is a set of flags, and this chain names only the first that applies, with losses
    // of text ahead of mere changes of encoding. A file with both DecodeErrors and Utf8 set is
    // described only as having unreadable characters.
    if (reading & Report::DecodeErrors)
        why = QStringLiteral("中有无法识别的字符，已尽量读取");
    else if (reading & Report::ExtraCells)
        why = QStringLiteral("中有的行多于六栏（换行符也许不是 CR LF），多出的部分不会保存");
    else if (reading & Report::Utf16)
        why = QStringLiteral("按 UTF-16 编码读取，保存时将改用 GB18030 编码");
    else if (reading & Report::Utf8)
        why = QStringLiteral("按 UTF-8 编码读取，保存时将改用 GB18030 编码");
    // Line ends are independent of the encoding, so this stands outside the chain and adds to it.
    // Utf8 with LfLineEnds gives both phrases joined by "；"; LfLineEnds alone gives the second
    // without the separator.
    if (reading & Report::LfLineEnds)
        why += (why.isEmpty() ? QString() : QStringLiteral("；")) + QStringLiteral("以 LF 换行，保存时将改为 CR LF");
    return why;
}

// A report's parts, each on a line of its own after the report's own text.
QString withParts(QString text, const Report &r)
{
    // Goes back into reportText for each part, so a part may have parts of its own. Without parts
    // the text comes back unchanged.
    for (const Report &part : r.parts)
        text += u'\n' + reportText(part);
    return text;
}

// A record a team report names by its cells.
QString recordNameOf(const QStringList &cells)
{
    RecordTable::Cells record;
    // The list may be shorter or longer than a record: cells it lacks stay empty, and extra ones
    // are ignored.
    for (size_t k = 0; k < record.size() && k < size_t(cells.size()); ++k)
        record[k] = cells[qsizetype(k)];
    return recordName(record);
}

// Gives an empty string when the report has no parts, so callers can append it without checking.
// Parts after the first are not shown.
QString firstPartText(const Report &r)
{
    return r.parts.empty() ? QString() : reportText(r.parts.front());
}

// The header of the list's column `column` (1 to 6, as the record's cells).
QString columnName(qint64 column)
{
    // Header 0 belongs to no cell of the record, so 0 is turned away along with numbers past the
    // end; all of these give an empty name.
    const QStringList headers = RecordTable::columnHeaders();
    return column > 0 && column < headers.size() ? headers.at(qsizetype(column)) : QString();
}

// A span of time as a person says it: the two largest units that matter.
QString durationText(qint64 seconds)
{
    // Whole-number division drops what is left over. 93784 seconds make 1563 minutes, 26 hours and
    // 1 day, shown as "1 天 2 小时"; the remaining minutes are left out. 3600 seconds give "1 小时"
    // alone, and less than a minute gives "0 分钟". The span must not be negative, so the caller
    // passes the absolute value.
    const qint64 minutes = seconds / 60, hours = minutes / 60, days = hours / 24;
    if (days > 0)
        return hours % 24 ? QStringLiteral("%1 天 %2 小时").arg(days).arg(hours % 24)
                          : QStringLiteral("%1 天").arg(days);
    if (hours > 0)
        return minutes % 60 ? QStringLiteral("%1 小时 %2 分钟").arg(hours).arg(minutes % 60)
                            : QStringLiteral("%1 小时").arg(hours);
    return QStringLiteral("%1 分钟").arg(minutes);
}

} // namespace

namespace {

// Why libpq could not connect, in the user's words with what to do; its own
// English words follow on a line of their own.
QString connectFailedText(const QString &detail)
{
    // The cases are told apart by English phrases in the message, ignoring case; a message in
    // another language ends up with the general advice. The order of the tests matters: a narrow
    // case has to come before a wider one whose words it also contains.
    const auto has = [&](const char *words) { return detail.contains(QLatin1String(words), Qt::CaseInsensitive); };
    // Where libpq looks for the shop's CA when the address names none.
#ifdef Q_OS_WIN
    const QString caFileText = QStringLiteral("放在 %APPDATA%\\postgresql\\root.crt，或在地址里写 sslrootcert=文件");
#else
    const QString caFileText = QStringLiteral("放在 ~/.postgresql/root.crt，或在地址里写 sslrootcert=文件");
#endif
    QString advice;
    if (has("password authentication failed")) {
        advice =
            QStringLiteral("密码不对。请检查密码文件（Linux：~/.pgpass；Windows：%APPDATA%\\postgresql\\pgpass.conf）"
                           "里这个账号的密码。");
    } else if (has("no password supplied")) {
        advice = QStringLiteral("没有找到这个账号的密码。请把密码写进 ~/.pgpass（Windows："
                                "%APPDATA%\\postgresql\\pgpass.conf）；在 Linux 上这个文件必须只有你自己能读写"
                                "（chmod 600 ~/.pgpass），否则不会被使用。");
#ifndef Q_OS_WIN
        // libpq ignores a password file that group or others can access, and then reports the same
        // error as when there is no password at all. Looking at the file's permissions tells the
        // two apart, so the user is not told to write a password that is already there.
        const QFileInfo pgpass(QDir::home().filePath(QStringLiteral(".pgpass")));
        if (pgpass.exists()
            && (pgpass.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)))
            advice = QStringLiteral("~/.pgpass 里的密码没有被使用：这个文件别人也能读。请运行 chmod 600 ~/.pgpass。");
#endif
    } else if (has("database \"") && has("does not exist")) {
        // The test needs both phrases, because a refusal by pg_hba.conf also names the database in
        // quotes.
        advice = QStringLiteral("服务器上没有这个数据库。请检查地址里的数据库名。");
    } else if (has("role \"") && has("does not exist")) {
        advice = QStringLiteral("服务器上没有这个账号。请检查地址里的用户名，或请店主为你建立账号。");
    } else if (has("pg_hba.conf") && has("no encryption")) {
        // This must be tested before the plain pg_hba.conf case, which would match the same
        // message and send the user to the shop owner although changing the address may be enough.
        advice =
            QStringLiteral("服务器只接受加密连接。请在地址后加上 ?sslmode=verify-full，并备好店主的 CA 证书（%1）。")
                .arg(caFileText);
    } else if (has("pg_hba.conf")) {
        advice = QStringLiteral("服务器不接受这台电脑的连接。请店主在服务器的 pg_hba.conf 里允许这台电脑。");
    } else if (has("certificate verify failed")) {
        advice = QStringLiteral("服务器的证书不是由你的 CA 证书签发的（或已过期），连接可能被冒充，没有连接。"
                                "请向店主要他们的 CA 证书（%1）。")
                     .arg(caFileText);
    } else if (has("does not match host name")) {
        advice = QStringLiteral("服务器证书上的名字和地址里的主机名不一致，连接可能被冒充，没有连接。"
                                "请用证书上的名字连接，或请店主为这个名字签发证书。");
    } else if (has("root certificate file") && has("does not exist")) {
        advice = QStringLiteral("找不到 CA 证书文件。sslmode=verify-full 要用店主的 CA 证书（%1）。").arg(caFileText);
    } else if (has("server does not support SSL")) {
        advice = QStringLiteral("服务器没有开启加密连接。请店主在服务器上开启（postgresql.conf 里 ssl = on）。");
    } else if (has("ssl") || has("certificate")) {
        // Catches whatever is left of encryption trouble. The certificate cases above contain
        // these words too, so moving this test up would hide their more exact advice.
        advice = QStringLiteral("加密连接没有建立。请检查地址里的 sslmode 和证书文件。");
    } else if (has("could not translate host name")) {
        advice = QStringLiteral("找不到这个服务器名。请检查地址里的主机名。");
    } else if (has("connection refused") || has("could not connect") || has("timeout expired") || has("timed out")
               || has("no route to host") || has("network is unreachable")) {
        advice = QStringLiteral("连不上服务器。请检查服务器是否开着、地址和端口是否正确、网络是否通。");
    } else {
        advice = QStringLiteral("无法连接到数据库服务器。");
    }
    // The original message follows the advice, so that someone helping the user can still see it.
    // A blank message adds no empty details line.
    return detail.trimmed().isEmpty() ? advice : advice + QStringLiteral("\n详细信息：") + detail.trimmed();
}

} // namespace

// The report's general fields change their meaning with its kind: `number`, `count`, `limit`,
// `names`, `path` and `detail` hold whatever the chosen sentence needs, so code that makes a
// report has to fill them as its case here reads them. Some kinds give full sentences, others
// phrases meant to stand inside another report. Check how a kind is nested before changing its
// punctuation.
QString reportText(const Report &r)
{
    switch (r.kind) {
    case Report::Kind::LoadFailed:
        return QStringLiteral(
                   "无法读取数据文件“%1”：%2。\n为保护其中的记录，在重新成功读取这个文件之前，程序不会改写它。")
            .arg(shownPath(r.path), causeText(r));
    case Report::Kind::SaveFailed:
        return QStringLiteral("无法保存数据文件“%1”：%2。\n原文件没有改动，下次修改记录时会再次尝试保存。")
            .arg(shownPath(r.path), causeText(r));
    case Report::Kind::SaveRefusedSeveralFiles:
        return QStringLiteral("%1。为保护其中的记录，这次修改没有保存。\n保留一个后请用“检查 → 刷新数据”读取它。")
            .arg(severalFilesText(r.names));
    case Report::Kind::SaveRefusedUnread:
        return QStringLiteral("数据文件“%1”上次未能读取，为保护其中的记录，这次修改没有保存。\n"
                              "请排除问题后用“检查 → 刷新数据”重新读取。")
            .arg(shownPath(r.path));
    case Report::Kind::SaveRefusedNewFile:
        return QStringLiteral("数据文件“%1”是在程序读取数据之后才出现的，为保护其中的记录，没有覆盖它。\n"
                              "请用“检查 → 刷新数据”读取它。")
            .arg(shownPath(r.path));
    case Report::Kind::FileNotFound:
        return QStringLiteral("找不到数据文件“%1”，列表保持不变。").arg(shownPath(r.path));
    case Report::Kind::ReadWithChanges:
        return QStringLiteral("数据文件“%1”%2。保存前会先把原文件原样备份在它旁边。")
            .arg(shownPath(r.path), readingText(r.reading));
    case Report::Kind::ChangedElsewhere:
        return QStringLiteral("数据文件“%1”在程序读取之后被其他程序改过。改过的版本已原样备份为“%2”，"
                              "文件里现在是程序列表中的记录。")
            .arg(shownPath(r.path), shownPath(r.otherPath));
    case Report::Kind::BackedUp:
        return QStringLiteral("保存前已把原数据文件原样备份为“%1”。").arg(shownPath(r.otherPath));
    case Report::Kind::SavedUnsynced:
        return QStringLiteral(
                   "数据文件“%1”已保存，但系统没能确认它已写入磁盘：%2。断电时这次修改可能丢失，请检查磁盘。")
            .arg(shownPath(r.path), causeText(r));
    // Each part is read directly for its path and system error and does not go through reportText,
    // so the kind of these parts makes no difference.
    case Report::Kind::TemporariesStayed: {
        QStringList stayed;
        for (const Report &part : r.parts)
            stayed << QStringLiteral("“%1”（%2）").arg(shownPath(part.path), systemErrorText(part.system));
        return QStringLiteral("上次保存时留下的临时文件无法删除：%1。它们不是数据文件，可以手动删除。")
            .arg(stayed.join(QStringLiteral("、")));
    }
    case Report::Kind::OwnSaveNoteUnusable:
        return QStringLiteral("“%1”不是普通文件，程序不读也不写它，每次启动都会按内容判断数据文件的编码。请删除它。")
            .arg(shownPath(r.path));
    case Report::Kind::RecordsInOtherCase:
        return QStringLiteral("数据文件夹“%1”里还没有数据文件，而名字只差大小写的“%2”里有。"
                              "如果要用那里的记录，请关闭 Pellaro，再用 --data-folder 指定那个文件夹。")
            .arg(shownPath(r.path), shownPath(r.otherPath));
    case Report::Kind::FileMissing:
        return QStringLiteral("找不到文件 %1。").arg(shownPath(r.path));
    // The part's text comes first and the consequence follows with nothing between them, so the
    // part has to bring its own full stop, as the LoadFailed text does.
    case Report::Kind::ImportFailed:
        return firstPartText(r) + QStringLiteral("没有导入任何记录。");
    case Report::Kind::ImportNotRecordFile:
        return QStringLiteral("%1 不是 Data.txt 格式的记录文件（没有一行是用“|”隔开的六项），没有导入任何记录。"
                              "CSV 等表格请在连着团队数据库的 Pellaro 窗口里用“文件 → 导入…”导入"
                              "（--import-csv 只导入到数据文件夹里的 Data.txt）。")
            .arg(shownPath(r.path));
    case Report::Kind::Imported: {
        QString text = QStringLiteral("已从 %1 导入 %2 条记录").arg(shownPath(r.path), QString::number(r.number));
        // `count` is the number of records considered, `number` those added and `limit` those left
        // out because they had been deleted. What remains was already in the database: with 10, 6
        // and 1, that is 3.
        const qint64 present = r.count - r.number - r.limit;
        if (present > 0)
            text += QStringLiteral("；另有 %1 条数据库里已经有了（以前导入过），没有重复添加").arg(present);
        if (r.limit > 0)
            text += QStringLiteral("；另有 %1 条以前导入过、后来被删除了，没有再加回来").arg(r.limit);
        // The full stop closes the sentence here, after the optional clauses and before the parts,
        // which start on new lines.
        return withParts(text + QStringLiteral("。"), r);
    }
    case Report::Kind::ExportFailed:
        return firstPartText(r) + QStringLiteral("没有导出。");
    case Report::Kind::ExportOverUnreadable:
        return firstPartText(r) + QStringLiteral("为保护它，没有导出。");
    case Report::Kind::FolderMissing:
        return QStringLiteral("文件夹 %1 不存在，没有导出。").arg(shownPath(r.path));
    case Report::Kind::DatabaseUnfit:
        return QStringLiteral("数据库中的记录无法写成数据文件（有记录过长，或含有“|”、换行符）。没有导出。");
    case Report::Kind::Exported:
        // The count is filled in before the path: the other way round, a "%1" in a file name would
        // take the count.
        return withParts(QStringLiteral("已把 %1 条记录导出到 %2。").arg(r.number).arg(shownPath(r.path)), r);
    case Report::Kind::CsvUnreadable:
        return QStringLiteral("无法读取这个文件。");
    case Report::Kind::CsvNotText:
        return QStringLiteral("这个文件不是文本表格（CSV 或制表符分隔的文件），没有导入任何记录。");
    case Report::Kind::CsvEmpty:
        return QStringLiteral("这个文件是空的，没有导入任何记录。");
    case Report::Kind::CsvHeaderOnly:
        return QStringLiteral("这个文件只有标题行，没有记录可以导入。");
    case Report::Kind::CsvOpenFailed:
        // Shows the description as it comes and does not translate the code, so whoever makes this
        // report must fill in the description. CsvReadFailed and AutostartWriteFailed do the same.
        return QStringLiteral("无法打开“%1”：%2").arg(shownPath(r.path), r.system.description);
    // `limit` is in bytes; the shift by 20 bits divides by 1048576 and drops the remainder, so
    // 52428800 is shown as 50 MB.
    case Report::Kind::CsvTooLarge:
        // One arg(): a second would read a "%1" in the file's name as its own.
        return QStringLiteral("“%1”太大（超过 %2 MB），不像是订单表格，没有导入任何记录。")
            .arg(shownPath(r.path), QString::number(r.limit >> 20));
    case Report::Kind::AutostartRegistryFailed:
        // This path is a registry key, not a file, so it is shown as it is, without shownPath.
        return QStringLiteral("无法修改开机启动的设置（注册表 %1）。").arg(r.path);
    case Report::Kind::AutostartRemoveFailed:
        return QStringLiteral("无法删除开机启动项“%1”。").arg(shownPath(r.path));
    case Report::Kind::AutostartWriteFailed:
        return QStringLiteral("无法写入开机启动项“%1”：%2").arg(shownPath(r.path), r.system.description);
    case Report::Kind::CsvReadFailed:
        return QStringLiteral("读取“%1”失败：%2").arg(shownPath(r.path), r.system.description);
    case Report::Kind::CsvCreateFailed:
        return QStringLiteral("无法写入“%1”：%2").arg(shownPath(r.path), systemErrorText(r.system));
    case Report::Kind::CsvWriteFailed:
        return QStringLiteral("写入“%1”失败：%2。原来的文件没有改动。")
            .arg(shownPath(r.path), systemErrorText(r.system));
    case Report::Kind::CsvUnsynced:
        return QStringLiteral("已写入“%1”，但系统没能确认它已写入磁盘：%2。断电时它可能丢失，请检查磁盘后再导出一次。")
            .arg(shownPath(r.path), systemErrorText(r.system));
    case Report::Kind::CsvOpenQuote:
        return QStringLiteral("第 %1 行的引号没有配对（缺少结尾的 \"），后面的内容都会被当成一个单元格。"
                              "没有导入任何记录，请在表格程序里检查这一行。")
            .arg(r.number);
    case Report::Kind::CsvNulByte:
        return QStringLiteral("第 %1 行含有空字符（NUL），文件可能已损坏。没有导入任何记录。").arg(r.number);
    // Here `number` is the line in the file, `count` the cells found on it and `limit` the cells
    // of the header line.
    case Report::Kind::CsvExtraCells:
        return QStringLiteral("第 %1 行有 %2 个单元格，比标题行多（标题行 %3 个），各列会错位。没有导入任何记录，"
                              "请检查这一行的逗号和引号。")
            .arg(r.number)
            .arg(r.count)
            .arg(r.limit);
    case Report::Kind::XlsxFailed:
        return QStringLiteral("无法生成表格文件（%1），没有导出。").arg(r.detail);
    case Report::Kind::XlsxTooManyRows:
        return QStringLiteral("有 %1 条记录，一张表格最多放 %2 条，没有导出。请导出为 CSV 文件。")
            .arg(r.count)
            .arg(r.limit);
    case Report::Kind::TeamUnreachable: {
        QString text = QStringLiteral("无法连接到团队数据库 %1").arg(r.path);
        // A report without parts whose `number` is 1 stands for a connection that dropped.
        // Otherwise the first part gives the reason, and if there is none the colon is left out
        // too.
        const QString reason =
            r.parts.empty() && r.number == 1 ? QStringLiteral("与服务器的连接断开了") : firstPartText(r);
        if (!reason.isEmpty())
            text += QStringLiteral("：%1").arg(reason);
        // Some reasons end in a full stop, such as that of TeamNotConnected, and others do not,
        // such as a message from libpq. Adding one only where it is lacking avoids a doubled "。".
        if (!text.endsWith(u'。'))
            text += u'。';
        return text
               + QStringLiteral("\n列表是最后一次连上时的样子；这期间的修改先记在本机，"
                                "连接恢复后自动保存。Pellaro 会自己重新连接。");
    }
    case Report::Kind::TeamSaveFailed:
        return QStringLiteral("修改没有保存到团队数据库：%1").arg(firstPartText(r));
    case Report::Kind::TeamCommitFoundSaved:
        return QStringLiteral("提交修改时与数据库的连接中断了；重新连接后核对过，这次修改已经保存。");
    case Report::Kind::TeamCommitFoundLost:
        return QStringLiteral("提交修改时与数据库的连接中断了；重新连接后核对过，这次修改没有保存，会重新发送。");
    case Report::Kind::TeamCommitUncertain:
        return QStringLiteral("提交修改时与数据库的连接中断了，无法确认修改是否已经保存（%1）。"
                              "重新连接后请查看这条记录。")
            .arg(firstPartText(r));
    case Report::Kind::TeamNoAnswer:
        return QStringLiteral("修改还没有保存到团队数据库（服务器没有及时回答）。");
    case Report::Kind::TeamRecordsUnfit:
        return QStringLiteral("团队数据库中的记录无法读入列表（有记录过长，或含有“|”、换行符）。列表保持不变。");
    // The parts are joined by "；" inside one sentence, so they should be phrases without a full
    // stop, such as the texts of TeamChangedBy and TeamRemovedBy.
    case Report::Kind::TeamConflict:
        return QStringLiteral("其他人在你之前改动了这些记录，你的修改没有覆盖它们，列表显示的是"
                              "对方的版本：%1。要用你的修改覆盖，点“仍用我的”。")
            .arg(reportTexts(r.parts).join(QStringLiteral("；")));
    // `names` holds the record's cells, `detail` who changed it and `when` the time. The C locale
    // keeps the digits the same whatever the user's regional settings are.
    case Report::Kind::TeamChangedBy:
        // "12月17日 10:32" in the machine's time zone.
        return QStringLiteral("%1（%2 于 %3 修改）")
            .arg(recordNameOf(r.names), r.detail,
                 QLocale::c().toString(r.when.toLocalTime(), QStringLiteral("M月d日 HH:mm")));
    // The cells of a deleted record may not be known. Without this check recordNameOf would give
    // the bare "旺旺 " prefix, with no account after it.
    case Report::Kind::TeamRemovedBy:
        return QStringLiteral("%1（已被其他人删除）")
            .arg(r.names.isEmpty() ? QStringLiteral("一条记录") : recordNameOf(r.names));
    case Report::Kind::TeamRecord:
        return recordNameOf(r.names);
    // `number` says which command was held: 1 is undo, anything else redo. The chosen word fills
    // all three places marked %2. TeamStepMoved and TeamRecordsAlreadyBack use the same
    // convention.
    case Report::Kind::TeamStepHeld: {
        // Records of the same name are named once.
        QStringList names;
        for (const Report &part : r.parts) {
            const QString name = reportText(part);
            if (!names.contains(name))
                names << name;
        }
        return QStringLiteral("其他人在这次修改之后又改动了这些记录：%1。%2会改掉他们的修改，所以还没有%2；"
                              "要照样%2，点“仍用我的”。")
            .arg(names.join(QStringLiteral("、")), r.number == 1 ? QStringLiteral("撤销") : QStringLiteral("重做"));
    }
    case Report::Kind::TeamStepMoved:
        return QStringLiteral("那一步已不是下一步可以%1的修改，没有%1。")
            .arg(r.number == 1 ? QStringLiteral("撤销") : QStringLiteral("重做"));
    case Report::Kind::TeamAddressInvalid:
        return QStringLiteral("这不是 PostgreSQL 数据库的地址；地址应当写成 postgresql://用户名@主机:端口/数据库。");
    case Report::Kind::TeamAddressPassword:
#ifdef Q_OS_WIN
        return QStringLiteral("数据库地址里不能写密码（它会被保存在设置里，别人也能在进程列表里看到）。"
                              "请把密码写进 %APPDATA%\\postgresql\\pgpass.conf 文件"
                              "（每行：主机:端口:数据库:用户名:密码）。");
#else
        return QStringLiteral("数据库地址里不能写密码（它会被保存在设置里，别人也能在进程列表里看到）。"
                              "请把密码写进 ~/.pgpass 文件，或者放在 PGPASSWORD 环境变量里。");
#endif
    case Report::Kind::TeamAddressOption:
        return QStringLiteral("数据库地址里的选项“%1”无法识别。").arg(r.detail);
    case Report::Kind::TeamAddressSemicolon:
        return QStringLiteral("数据库地址里选项“%1”的值不能含有“;”。").arg(r.detail);
    case Report::Kind::TeamAddressPort:
        return QStringLiteral("数据库地址里的端口“%1”不对。").arg(r.detail);
    case Report::Kind::TeamDriverMissing:
        return QStringLiteral("找不到 Qt 的 PostgreSQL 驱动（Debian 的 libqt6sql6-psql 软件包），无法使用团队模式。");
    case Report::Kind::TeamConnectFailed:
        return connectFailedText(r.detail);
    // `detail` may be empty; the sentence then ends after the dropped connection instead of with a
    // colon and nothing behind it.
    case Report::Kind::TeamConnectionDropped:
        return r.detail.isEmpty() ? QStringLiteral("无法连接到数据库服务器：连接已断开。")
                                  : QStringLiteral("无法连接到数据库服务器（连接已断开）：%1").arg(r.detail);
    case Report::Kind::TeamRefused:
        return QStringLiteral("数据库拒绝了这次操作：%1").arg(r.detail);
    case Report::Kind::TeamWaitingToReconnect:
        return QStringLiteral("无法连接到数据库服务器：连接已断开，正在等待重新连接。");
    case Report::Kind::TeamNotConnected:
        return QStringLiteral("还没有连接到数据库。");
    case Report::Kind::TeamEncodingUnfit:
        return QStringLiteral("数据库的编码是 %1，存不下所有汉字；请用 UTF8 编码建立数据库"
                              "（createdb -E UTF8 -T template0）。")
            .arg(r.detail);
    case Report::Kind::TeamNoNotifications:
        return QStringLiteral("无法接收其他电脑的修改通知：%1").arg(r.detail);
    case Report::Kind::TeamSchemaTooNew:
        return QStringLiteral("这个数据库由更新版本的 Pellaro 建立（结构版本 %1，本程序认识到 %2），请先升级本程序。")
            .arg(r.number)
            .arg(r.limit);
    case Report::Kind::TeamSchemaUncreatable:
        return QStringLiteral("无法在数据库里建立 Pellaro 的表（第一次启动需要有建表权限的账号，"
                              "见 scripts/team/create-role.sql）：%1")
            .arg(firstPartText(r));
    case Report::Kind::TeamJournalPruned:
        return QStringLiteral("太久没有和数据库同步，其间的修改记录已被清理，需要重新载入全部记录。");
    case Report::Kind::TeamKeyZero:
        return QStringLiteral("记录的编号无效（0），没有保存任何修改。");
    case Report::Kind::TeamCellSeparator:
        // `number` is the column as the list counts it, from 1, and `detail` is the text that was
        // refused. The sentence ends with that text and has no full stop, as do the other two
        // TeamCell kinds.
        return QStringLiteral("「%1」里有“|”或回车符，记录文件存不下这样的文字：%2")
            .arg(columnName(r.number), r.detail);
    case Report::Kind::TeamCellNul:
        return QStringLiteral("「%1」里有空字符（NUL），数据库存不下：%2").arg(columnName(r.number), r.detail);
    case Report::Kind::TeamCellUnsavable:
        return QStringLiteral("「%1」里有无法保存的字符：%2").arg(columnName(r.number), r.detail);
    case Report::Kind::TeamChangeRefused:
        // The full stop is added here because the TeamCell texts, which can be the part, end with
        // the refused text itself.
        return firstPartText(r) + QStringLiteral("。没有保存任何修改。");
    case Report::Kind::TeamCommitCutOff:
        return QStringLiteral("保存时与数据库服务器的连接断开了，不知道这次修改是否已经保存：%1").arg(firstPartText(r));
    case Report::Kind::TeamImportRefused:
        return QStringLiteral("第 %1 条记录无法导入：%2。没有导入任何记录。").arg(r.number).arg(firstPartText(r));
    case Report::Kind::TeamImportCutOff:
        return QStringLiteral(
                   "导入时与数据库服务器的连接断开了，不知道记录是否已经导入；重新导入同一个文件不会重复添加：%1")
            .arg(firstPartText(r));
    case Report::Kind::TeamKeptOffline:
        return QStringLiteral("现在连不上团队数据库：修改已记在本机（标题显示“有修改未保存”），"
                              "连接恢复后会自动保存；在那之前请不要关闭程序。");
    case Report::Kind::TeamRecordsAlreadyBack:
        return QStringLiteral("有 %1 条记录已经按其他人的版本回到了列表里，%2不会再添加一次。")
            .arg(r.count)
            .arg(r.number == 1 ? QStringLiteral("撤销") : QStringLiteral("重做"));
    case Report::Kind::TeamRecordBusy:
        return QStringLiteral("这些记录正被其他程序占用，修改暂时没有保存，几秒后会自动再试。");
    case Report::Kind::EditConflict: {
        const QString who = r.detail.isEmpty() ? QStringLiteral("其他人") : r.detail;
        // The time of the other change may be unknown. An invalid date would format as an empty
        // string, so the sentence says "在你修改期间" instead.
        const QString when =
            r.when.isValid()
                ? QStringLiteral("于 ") + QLocale::c().toString(r.when.toLocalTime(), QStringLiteral("M月d日 HH:mm"))
                : QStringLiteral("在你修改期间");
        QStringList fields;
        for (const Report &part : r.parts)
            fields << reportText(part);
        return QStringLiteral("%1 %2 也改动了这条记录（%3）的同一处：\n%4")
            .arg(who, when, recordNameOf(r.names), fields.join(u'\n'));
    }
    // One field of an EditConflict. `number` is the column's place among the headers, `detail` the
    // other person's text and `path` the user's own, not a file path. An empty text is shown as
    // "（空）", so that a cleared field does not look like a gap in the message.
    case Report::Kind::EditConflictField: {
        const QString column = RecordTable::columnHeaders().value(int(r.number));
        const auto shown = [](const QString &text) {
            return text.isEmpty() ? QStringLiteral("（空）") : RecordTable::shownText(text);
        };
        return QStringLiteral("%1：对方的是“%2”，你的是“%3”").arg(column, shown(r.detail), shown(r.path));
    }
    case Report::Kind::TeamPasswordNotSaved:
        return QStringLiteral("密码没有保存：无法写入密码文件“%1”（%2）。")
            .arg(shownPath(r.path), systemErrorText(r.system));
    case Report::Kind::TeamPasswordLineBreak:
        return QStringLiteral("密码里不能有换行。");
    // `when` is the server's time and `number` the seconds by which this computer is ahead,
    // negative when it is behind. With 7200 and a server time of 10:00 the text says the clock is
    // 2 hours fast and shows 12:00 for this computer, which is worked out from the server's time
    // and not read from the clock again.
    case Report::Kind::TeamClockSkew: {
        const QString format = QStringLiteral("yyyy年M月d日 HH:mm");
        const QDateTime server = r.when.toLocalTime();
        return QStringLiteral("这台电脑的时钟%1了 %2：团队数据库服务器的时间是 %3，这台电脑是 %4。"
                              "新记录的日期按这台电脑的时钟算，会写错，其他客服也会看到错的日期；"
                              "请把这台电脑的时间校准（例如在系统的日期和时间设置里打开“自动设置时间”）。")
            .arg(r.number > 0 ? QStringLiteral("快") : QStringLiteral("慢"), durationText(std::abs(r.number)),
                 QLocale::c().toString(server, format), QLocale::c().toString(server.addSecs(r.number), format));
    }
    }
    return {};
}

namespace {

// "第 3、4、9 行", at most a screenful of numbers.
QString lineListText(const std::vector<qsizetype> &lines)
{
    constexpr size_t Named = 30;
    QStringList numbers;
    for (size_t i = 0; i < lines.size() && i < Named; ++i)
        numbers << QString::number(lines[i]);
    QString text = QStringLiteral("第 %1 行").arg(numbers.join(QStringLiteral("、")));
    // With 45 lines the first 30 are listed and "等" shows that there are more; with exactly 30
    // nothing is added. The caller states the full count, so the cut hides no number.
    if (lines.size() > Named)
        text += QStringLiteral("等");
    return text;
}

QString twoDigitYearText(const ImportRow &row)
{
    // Keeps what stands before the first space, so a cell "2023-12-17 10:32" would be shown as
    // "2023-12-17"; a cell without a space is shown whole.
    const QString placed = cellAt(row.cells, RecordTable::RecordDate);
    return QStringLiteral("年份只有两位，读作 %1").arg(placed.section(u' ', 0, 0));
}

} // namespace

// The same plan is described before and after the import: `done` only switches the wording between
// what will happen and what has happened. Reasons that apply to no line are left out.
QString importSummaryText(const ImportPlan &plan, bool done)
{
    using Mark = ImportRow::Mark;
    QString text =
        (done ? QStringLiteral("已导入 %1 条记录。") : QStringLiteral("将导入 %1 条记录。")).arg(plan.records.size());
    const QString notIn = done ? QStringLiteral("没有导入") : QStringLiteral("不会导入");
    // The order here is the order in the text. Each sentence takes the number of lines as %1, the
    // words for "not imported" as %2 and the list of lines as %3; a new entry has to keep these
    // places.
    const std::pair<Mark, QString> reasons[] = {
        {Mark::Copy, QStringLiteral("%1 行与列表中已有的记录（或文件中前面的行）相同，%2：%3。")},
        {Mark::Removed, QStringLiteral("%1 行是已被删除的记录，%2：%3。")},
        {Mark::NoAccount, QStringLiteral("%1 行没有QQ也没有旺旺，%2：%3。")},
        {Mark::Unreadable, QStringLiteral("%1 行的日期读不懂，%2：%3。")},
        {Mark::TwoDigitYear, QStringLiteral("%1 行的日期年份只有两位，%2（确认读法后才导入）：%3。")},
    };
    for (const auto &[mark, words] : reasons) {
        const std::vector<qsizetype> lines = plan.lines(mark);
        if (!lines.empty())
            text += words.arg(lines.size()).arg(notIn, lineListText(lines));
    }
    // These records are imported, unlike the rows listed above, so the sentence stands apart and
    // only tells the user to expect years that were read from two digits.
    if (plan.twoDigitsRead > 0)
        text += QStringLiteral("%1 条记录的两位数年份按显示的读法导入。").arg(plan.twoDigitsRead);
    return text;
}

QString importRowText(const ImportRow &row)
{
    switch (row.mark) {
    case ImportRow::Mark::Added:
        // An added row needs no remark unless its year was completed from two digits; the user
        // then sees the date that was read. An ordinary added row gives an empty string.
        return row.twoDigitYear ? twoDigitYearText(row) : QString();
    case ImportRow::Mark::Copy:
        // A positive `sameAsLine` is the earlier line of the file that this row repeats. Otherwise
        // the match is a record already in the list.
        return row.sameAsLine > 0 ? QStringLiteral("重复（与第 %1 行相同）").arg(row.sameAsLine)
                                  : QStringLiteral("重复（列表中已有）");
    case ImportRow::Mark::NoAccount:
        return QStringLiteral("没有QQ也没有旺旺");
    case ImportRow::Mark::Unreadable:
        return QStringLiteral("日期读不懂：%1").arg(row.badDate);
    case ImportRow::Mark::TwoDigitYear:
        // The same reading is shown as for an added row, but here the row waits until the user
        // confirms it.
        return twoDigitYearText(row) + QStringLiteral("，需确认");
    case ImportRow::Mark::Removed:
        return QStringLiteral("已被删除");
    }
    return {};
}

// Goes through the rows in the plan's order and gives one line for each that is not marked Added.
// Added rows are left out even when importRowText has a remark for them.
QStringList importSkippedLines(const ImportPlan &plan)
{
    QStringList lines;
    for (const ImportRow &row : plan.rows) {
        if (row.mark != ImportRow::Mark::Added)
            lines << QStringLiteral("第 %1 行：%2").arg(row.line).arg(importRowText(row));
    }
    return lines;
}

// Gives one text for each report, in the same order. reportText calls this in turn for the parts
// of a conflict.
QStringList reportTexts(const Reports &reports)
{
    QStringList texts;
    for (const Report &r : reports)
        texts << reportText(r);
    return texts;
}

QString recordName(const RecordTable::Cells &cells)
{
    // A menu item, not a place for a remark-long account.
    auto shortened = [](const QString &s) { return s.size() > 24 ? s.left(24) + QStringLiteral("…") : s; };
    // Spaces alone do not count as a QQ, so such a record is named by its WangWang account. If
    // that is blank too, only the prefix remains. A name of 30 UTF-16 units is cut to its first
    // 24, followed by "…".
    const QString qq = cellAt(cells, RecordTable::QQ).trimmed();
    if (!qq.isEmpty())
        return QStringLiteral("QQ ") + shortened(qq);
    return QStringLiteral("旺旺 ") + shortened(cellAt(cells, RecordTable::WangWang).trimmed());
}

// Gives the command and what it applies to, without the words for undo or redo, which undoText and
// redoText put in front. A step that carries its record's cells is named by them; otherwise the
// number of records is shown, so deleting three gives "删除记录（3 条记录）".
QString stepText(const ChangeStep &step)
{
    QString command;
    switch (step.action) {
    case ChangeStep::Action::Import:
        // Counted in its own words, one record or many.
        return QStringLiteral("导入记录（%1 条）").arg(step.records);
    case ChangeStep::Action::Add:
        command = QStringLiteral("添加记录");
        break;
    case ChangeStep::Action::MarkHandled:
        command = QStringLiteral("标记为已操作");
        break;
    case ChangeStep::Action::MarkNotHandled:
        command = QStringLiteral("标记为未操作");
        break;
    case ChangeStep::Action::Delete:
        command = QStringLiteral("删除记录");
        break;
    case ChangeStep::Action::Edit:
        command = QStringLiteral("修改记录");
        break;
    case ChangeStep::Action::Postpone:
        command = QStringLiteral("推迟提醒");
        break;
    }
    // `named` may be unset and is only dereferenced after this check.
    if (step.named)
        return QStringLiteral("%1（%2）").arg(command, recordName(*step.named));
    return QStringLiteral("%1（%2 条记录）").arg(command).arg(step.records);
}

// A null `next` means there is no step to undo, and the command then stands alone. redoText works
// the same way.
QString undoText(const ChangeStep *next)
{
    return next ? QStringLiteral("撤销 ") + stepText(*next) : QStringLiteral("撤销");
}

QString redoText(const ChangeStep *next)
{
    return next ? QStringLiteral("重做 ") + stepText(*next) : QStringLiteral("重做");
}

#ifdef PELLARO_HAVE_TEAM
// `today` only decides whether the year is shown: an entry from the same year does without it. As
// the entry's time is turned into local time first, `today` should be the local date too, or
// entries around New Year get the wrong form.
QString historyEntryText(const TeamHistoryEntry &entry, const QDate &today)
{
    const QDateTime at = entry.at.toLocalTime();
    const QString when = QLocale::c().toString(
        at, at.date().year() == today.year() ? QStringLiteral("M月d日 HH:mm") : QStringLiteral("yyyy年M月d日 HH:mm"));
    const QString head = when + u' ' + entry.agent + u' ';
    switch (entry.action) {
    case TeamHistoryEntry::Action::Added:
        return head + QStringLiteral("添加了这条记录");
    case TeamHistoryEntry::Action::Deleted:
        return head + QStringLiteral("删除了这条记录");
    case TeamHistoryEntry::Action::Changed:
        // Only a change goes on to the comparison of cells below; adding and deleting have
        // returned by now.
        break;
    }
    const QStringList headers = RecordTable::columnHeaders();
    const auto shown = [](const QString &text) {
        return text.isEmpty() ? QStringLiteral("（空）") : RecordTable::shownText(text);
    };
    QStringList changes;
    // Compares the record cell by cell and lists only those that differ, each with its old and new
    // text. Cell k belongs to header k + 1, because the first header stands for no cell.
    for (int k = 0; k < RecordCellCount; ++k) {
        const QString &before = entry.before[size_t(k)];
        const QString &after = entry.after[size_t(k)];
        if (before != after)
            changes << QStringLiteral("%1 %2 → %3").arg(headers.value(k + 1), shown(before), shown(after));
    }
    return head + QStringLiteral("改了：") + changes.join(QStringLiteral("；"));
}
#endif

} // namespace pellaro
