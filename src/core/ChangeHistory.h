#pragma once

#include "core/RecordTable.h"

#include <QHash>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

namespace pellaro {

// One change the user made, as what it did to the records: cells set from
// one text to another, and records added or removed. The order
// book applies it backwards to undo and forwards to redo.
struct ChangeStep
{
    // What the user did, for the windows to name after 撤销 or 重做.
    enum class Action { Add, Import, MarkHandled, MarkNotHandled, Delete, Edit, Postpone };
    Action action = Action::Add;
    // How many records it changed (or added).
    qsizetype records = 0;
    // The one record it changed, as it was then, when it changed one (not an
    // import): the menus name it. Only one, whatever the step's size.
    std::optional<RecordTable::Cells> named;
    // Set by the history when the step is kept, never reused: which step it
    // is, for code that must know whether a step it saw is still the next.
    quint64 serial = 0;

    struct Cell
    {
        RecordId id; // as the record was known when the change was made
        int subItem;
        QString before;
        QString after;
    };
    std::vector<Cell> cells;

    // Records the change added (undo removes them) or removed (undo puts
    // them back in their rows), in the order of their rows.
    struct Row
    {
        RecordId id;
        qsizetype position; // its row while it was there
        RecordTable::Cells cells;
        bool added;
    };
    std::vector<Row> rows;

    // Records added together (an import) as rows `position` on, with
    // consecutive ids from `firstId`: undo takes them out in one move.
    struct AddedRows
    {
        RecordId firstId;
        qsizetype position;
        std::vector<RecordTable::Cells> cells;
    };
    std::optional<AddedRows> addedRows;

    // Cells set by the order book's commands, in a compact form: a mark of
    // every record of a million sets one cell a record from one of a few
    // texts to one other, and as Cells that would hold a million pairs of
    // strings. Each text is kept once in `texts`; records with consecutive
    // ids whose same cell went between the same texts share one run.
    struct Run
    {
        RecordId firstId;
        quint32 count;
        quint32 before; // into texts
        quint32 after;
        int subItem;
    };
    std::vector<Run> runs;
    std::vector<QString> texts;

    // Adds one changed cell to the runs.
    void addCell(RecordId id, int subItem, const QString &before, const QString &after);
    // Calls f(id, subItem, before, after) for every changed cell, the
    // separate ones first. A step sets each cell at most once, so the order
    // does not change what applying it gives.
    template <typename F> void forEachCell(F f) const
    {
        for (const Cell &c : cells)
            f(c.id, c.subItem, c.before, c.after);
        for (const Run &r : runs) {
            for (quint32 i = 0; i < r.count; ++i)
                f(r.firstId + i, r.subItem, texts[r.before], texts[r.after]);
        }
    }

    bool isEmpty() const { return cells.empty() && runs.empty() && rows.empty() && !addedRows; }
};

// The changes made since the records were last read, newest last, and the
// undone ones that can be redone. A record that an undo puts back gets a new
// id from the table; the history maps the id it knew to the new one, so
// older steps still find it.
class ChangeHistory
{
public:
    // Steps kept: a mark of every record of a large file is a step of its
    // own size, and nobody undoes a hundred changes one at a time.
    static constexpr size_t MaxSteps = 100;
    // Bytes kept, undone steps included: a command over every record of a
    // million can hold a run a record (some 24 MB) when no two neighbours
    // changed alike, and a hundred of those would not fit in memory. Past it the oldest steps go; the newest stays,
    // whatever its size, so the last change can always be undone.
    static constexpr qint64 MaxBytes = qint64(64) << 20;

    // About what a step takes in memory: its cells and their texts.
    static qint64 bytesOf(const ChangeStep &step);
    qint64 bytes() const { return m_bytes; }

    void push(ChangeStep step);
    // Drops the oldest steps until `bytes` more fit in the budget (or none
    // is left): before a large step is built, so it never sits beside them.
    void makeRoom(qint64 bytes);
    void clear();

    bool canUndo() const { return !m_done.empty(); }
    bool canRedo() const { return !m_undone.empty(); }
    const ChangeStep *nextUndo() const { return m_done.empty() ? nullptr : &m_done.back(); }
    const ChangeStep *nextRedo() const { return m_undone.empty() ? nullptr : &m_undone.back(); }
    // Moves the next step to the other list once it has been applied.
    void undone();
    void redone();

    // The id the record has now, following every time it was put back.
    RecordId resolve(RecordId id) const;
    // The record `known` had been removed and is back as `now`.
    void cameBack(RecordId known, RecordId now);

private:
    std::deque<ChangeStep> m_done;
    std::vector<ChangeStep> m_undone;
    qint64 m_bytes = 0;       // of the steps in both lists
    quint64 m_nextSerial = 1; // not reset by clear(): a step held across a reload is not a new one
    QHash<RecordId, RecordId> m_cameBackAs;
};

} // namespace pellaro
