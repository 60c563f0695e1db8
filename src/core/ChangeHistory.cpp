#include "core/ChangeHistory.h"

#include <algorithm>
#include <limits>

namespace pellaro {

namespace {

// Where `text` is in `texts`, added when it is not among the last few: a
// command's texts repeat (the new status, the few old ones), and a text seen
// long ago may be kept twice rather than looked for among a million.
quint32 textIndex(std::vector<QString> &texts, const QString &text)
{
    const size_t lookBack = std::min<size_t>(texts.size(), 8);
    for (size_t i = texts.size(); i > texts.size() - lookBack; --i) {
        if (texts[i - 1] == text)
            return quint32(i - 1);
    }
    texts.push_back(text);
    return quint32(texts.size() - 1);
}

} // namespace

void ChangeStep::addCell(RecordId id, int subItem, const QString &before, const QString &after)
{
    // The cell may continue one of the last few runs, not only the last: a
    // postponement sets two cells a record, so two runs grow side by side.
    const size_t lookBack = std::min<size_t>(runs.size(), 4);
    for (size_t i = runs.size(); i > runs.size() - lookBack; --i) {
        Run &r = runs[i - 1];
        if (r.subItem == subItem && r.firstId + r.count == id && r.count < std::numeric_limits<quint32>::max()
            && texts[r.before] == before && texts[r.after] == after) {
            ++r.count;
            return;
        }
    }
    const quint32 b = textIndex(texts, before);
    runs.push_back({id, 1, b, textIndex(texts, after), subItem});
}

qint64 ChangeHistory::bytesOf(const ChangeStep &step)
{
    // Texts shared between separate cells are counted each time: an
    // estimate on the safe side.
    qint64 n = qint64(sizeof(ChangeStep)) + qint64(step.cells.capacity()) * qint64(sizeof(ChangeStep::Cell));
    if (step.named) {
        for (const QString &text : *step.named)
            n += text.size() * 2;
    }
    for (const ChangeStep::Cell &c : step.cells)
        n += (c.before.size() + c.after.size()) * 2;
    n += qint64(step.runs.capacity()) * qint64(sizeof(ChangeStep::Run))
         + qint64(step.texts.capacity()) * qint64(sizeof(QString));
    for (const QString &text : step.texts)
        n += text.size() * 2;
    n += qint64(step.rows.capacity()) * qint64(sizeof(ChangeStep::Row));
    for (const ChangeStep::Row &row : step.rows) {
        for (const QString &text : row.cells)
            n += text.size() * 2;
    }
    if (step.addedRows) {
        n += qint64(step.addedRows->cells.capacity()) * qint64(sizeof(RecordTable::Cells));
        for (const RecordTable::Cells &cells : step.addedRows->cells) {
            for (const QString &text : cells)
                n += text.size() * 2;
        }
    }
    return n;
}

void ChangeHistory::push(ChangeStep step)
{
    if (step.isEmpty())
        return;
    // A new change starts a new branch: what was undone cannot come back on top of it.
    for (const ChangeStep &s : m_undone)
        m_bytes -= bytesOf(s);
    m_undone.clear();
    m_bytes += bytesOf(step);
    step.serial = m_nextSerial++;
    m_done.push_back(std::move(step));
    while (m_done.size() > MaxSteps || (m_bytes > MaxBytes && m_done.size() > 1)) {
        m_bytes -= bytesOf(m_done.front());
        m_done.pop_front();
    }
}

void ChangeHistory::makeRoom(qint64 bytes)
{
    // Undone steps go first: they are the ones a new change drops anyway.
    while (!m_undone.empty() && m_bytes + bytes > MaxBytes) {
        m_bytes -= bytesOf(m_undone.front());
        m_undone.erase(m_undone.begin());
    }
    while (!m_done.empty() && m_bytes + bytes > MaxBytes) {
        m_bytes -= bytesOf(m_done.front());
        m_done.pop_front();
    }
}

void ChangeHistory::clear()
{
    m_done.clear();
    m_undone.clear();
    m_cameBackAs.clear();
    m_bytes = 0;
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

} // namespace pellaro
