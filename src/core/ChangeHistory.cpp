#include "core/ChangeHistory.h"

namespace pellaro {

void ChangeHistory::push(ChangeStep step)
{
    if (step.isEmpty())
        return;
    // A new change starts a new branch: what was undone cannot come back on top of it.
    m_undone.clear();
    m_done.push_back(std::move(step));
    if (m_done.size() > MaxSteps)
        m_done.pop_front();
}

void ChangeHistory::clear()
{
    m_done.clear();
    m_undone.clear();
    m_cameBackAs.clear();
}

void ChangeHistory::undone()
{
    if (m_done.empty())
        return;
    m_undone.push_back(std::move(m_done.back()));
    m_done.pop_back();
}

void ChangeHistory::redone()
{
    if (m_undone.empty())
        return;
    m_done.push_back(std::move(m_undone.back()));
    m_undone.pop_back();
}

RecordId ChangeHistory::resolve(RecordId id) const
{
    // Ids are never reused, so the chain ends.
    for (auto it = m_cameBackAs.constFind(id); it != m_cameBackAs.constEnd(); it = m_cameBackAs.constFind(id))
        id = *it;
    return id;
}

void ChangeHistory::cameBack(RecordId known, RecordId now)
{
    const RecordId last = resolve(known);
    if (last != known)
        m_cameBackAs.insert(last, now);
    m_cameBackAs.insert(known, now);
}

QString ChangeHistory::undoText() const
{
    return m_done.empty() ? QStringLiteral("撤销") : QStringLiteral("撤销 ") + m_done.back().what;
}

QString ChangeHistory::redoText() const
{
    return m_undone.empty() ? QStringLiteral("重做") : QStringLiteral("重做 ") + m_undone.back().what;
}

QString ChangeHistory::recordName(const RecordTable::Cells &cells)
{
    // A menu item, not a place for a remark-long account.
    auto shortened = [](const QString &s) { return s.size() > 24 ? s.left(24) + QStringLiteral("…") : s; };
    const QString qq = cells[RecordTable::QQ - 1].trimmed();
    if (!qq.isEmpty())
        return QStringLiteral("QQ ") + shortened(qq);
    return QStringLiteral("旺旺 ") + shortened(cells[RecordTable::WangWang - 1].trimmed());
}

} // namespace pellaro
