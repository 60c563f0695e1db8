#include "gui/BookTexts.h"

#include <QDir>

namespace pellaro {

QString dueStatusText(qsizetype dueCount, qsizetype overdueCount)
{
    if (dueCount == 0)
        return QStringLiteral("今日：无确认订单");
    if (overdueCount == 0)
        return QStringLiteral("今日：有") + QString::number(dueCount) + QStringLiteral("单需要确认");
    // Orders months late are another matter than today's: counted apart.
    return QStringLiteral("今日到期 %1 单，已逾期 %2 单").arg(dueCount - overdueCount).arg(overdueCount);
}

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

QString fileUnreadableText(const QString &path)
{
    return QStringLiteral("数据文件“%1”现在无法读取（它的权限可能被改动过）。恢复读取权限后点“刷新数据”；"
                          "在此之前，列表中的记录不会丢失。")
        .arg(QDir::toNativeSeparators(path));
}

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
    }
    return {};
}

QStringList errorTexts(const Outcome &outcome)
{
    QStringList errors = outcome.errors;
    if (outcome.refusal != Outcome::Refusal::None)
        errors.prepend(refusalText(outcome.refusal));
    return errors;
}

QString recordName(const RecordTable::Cells &cells)
{
    // A menu item, not a place for a remark-long account.
    auto shortened = [](const QString &s) { return s.size() > 24 ? s.left(24) + QStringLiteral("…") : s; };
    const QString qq = cells[RecordTable::QQ - 1].trimmed();
    if (!qq.isEmpty())
        return QStringLiteral("QQ ") + shortened(qq);
    return QStringLiteral("旺旺 ") + shortened(cells[RecordTable::WangWang - 1].trimmed());
}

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
    if (step.named)
        return QStringLiteral("%1（%2）").arg(command, recordName(*step.named));
    return QStringLiteral("%1（%2 条记录）").arg(command).arg(step.records);
}

QString undoText(const ChangeStep *next)
{
    return next ? QStringLiteral("撤销 ") + stepText(*next) : QStringLiteral("撤销");
}

QString redoText(const ChangeStep *next)
{
    return next ? QStringLiteral("重做 ") + stepText(*next) : QStringLiteral("重做");
}

} // namespace pellaro
