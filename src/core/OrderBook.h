#pragma once

#include "core/ChangeHistory.h"
#include "core/DueResults.h"
#include "core/DueRule.h"
#include "core/FileWatch.h"
#include "core/RecordFile.h"
#include "core/RecordTable.h"
#include "core/TeamLink.h"

#include <QDate>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pellaro {

namespace testing {
class BookAccess;
}

// What a command tells the user: errors first, then notices. The windows show
// them; nothing here touches a widget.
struct Outcome
{
    // A command refused before it changed anything, for the windows to word.
    enum class Refusal {
        None,
        MissingAccount, // an add or an edit with neither QQ nor WangWang
        RecordGone,     // an edit whose record is no longer in the table
        StillLoading,   // team mode: a change before the records have arrived
        EditConflict,   // an edit met another change of the same field: errors hold an EditConflict
    };

    bool ok = true;
    Refusal refusal = Refusal::None;
    Reports errors;
    Reports notices;

    void merge(const Outcome &other);
};

// A record as the add dialog hands it over.
struct NewRecord
{
    QString qq;
    QString wangWang;
    int days = 7; // after how many days the record falls due, 1 to 15
    QString remark;
};

// A record as the edit dialog hands it back.
struct RecordEdit
{
    QString qq;
    QString wangWang;
    QString remark;
    int days = 0; // the reminder falls due this many days after today (1 to 15); 0 leaves it
};

// What an edit was made over: the record's cells as the dialog showed them.
// Only fields changed from these are written, and one that somebody else
// changed as well since is asked about (Refusal::EditConflict).
struct EditBasis
{
    RecordTable::Cells shown;
    bool overrule = false; // the user has seen the conflict and wants their text over the other's
};

// The order book: the record table, the record file and every command on
// them. The windows show its models and forward the user's commands; each
// command changes the table, saves at once and keeps the due count true.
class OrderBook : public QObject
{
    Q_OBJECT

public:
    explicit OrderBook(const QString &folder, QObject *parent = nullptr);
    ~OrderBook() override;

    // Team mode: the records live in a shop's database behind `link`, not in
    // the folder's file. Call before startUp(). Every command works as on
    // the file; a change goes to the database as one transaction on the
    // records it touched, and what others change comes in by itself.
    void useTeam(TeamLink *link);
    bool isTeam() const { return m_team != nullptr; }
    TeamLink *team() const { return m_team; }
    // Team mode: whether the records have arrived and the server is there,
    // so that a change can be made; refused() says why not.
    bool canChange() const;
    // Another agent changed a record between our look and our change: their
    // version stands, and the user may put theirs back over it with this.
    Outcome applyMineAgain(quint64 conflict);
    // Team mode: a record's key in the database (0: none yet, or not team
    // mode), and the record that holds a key now (0: none).
    qint64 teamKey(RecordId id) const;
    RecordId recordOfTeamKey(qint64 key) const;
    // Team mode: a file in Data.txt's format into the database, or the
    // database out into one; reported() tells how it went.
    void importRecordFile(const QString &file);
    void exportRecordFile(const QString &file);

    // The records as they are now, to read and to show: every change goes
    // through the commands below, so that it is saved, counted and can be undone.
    const RecordTable &table() const { return m_table; }
    DueResults &results() { return m_results; }
    const RecordFile &file() const { return *m_file; }
    // Whether another program wrote the file since the book last read or
    // saved it. Not const: a rewrite with the same bytes is taken on here.
    bool fileChangedSinceRead() { return m_file->changedElsewhere(); }

    // Records due today or before and not handled, counted in the table as
    // it is now; overdueCount() of them fell due before today.
    qsizetype dueCount() const { return m_announced.due(); }
    qsizetype overdueCount() const { return m_announced.overdue(); }
    // Records not handled whose RemindDate cannot be read: they never fall due.
    qsizetype unreadableDateCount() const { return m_announced.unreadable(); }

    // What reaches a cell from an entry: a "|" would split the cell and a line
    // break the record, so they become "｜" and "-".
    static QString cleanEntry(const QString &text);

    // Loads the record file and runs the due check. Called once the
    // folder's lock is held: a save's temporary file found then is a
    // leftover of a crash, and is removed first.
    Outcome startUp();
    // The due check: lists today's due records in results(), sets the count,
    // emits checked() and saves. A check the user asked for (or the start, or
    // a new day) brings the results up; one that follows a change only
    // updates them where they are shown.
    enum class CheckMode { ShowResults, InPlace };
    Outcome check(CheckMode mode = CheckMode::ShowResults);
    // A new record, dated today, becomes row 1 and is saved. Refused
    // (Refusal::MissingAccount) when both QQ and WangWang are empty; the id is
    // that of the new record, else 0.
    Outcome addRecord(const NewRecord &record, RecordId *id = nullptr);
    // Records read from elsewhere (an import) become rows 1 on, in their
    // order: one change, one save and one step to undo.
    // Cells are cleaned as entries are; records without QQ and WangWang
    // are left out. Runs the check.
    Outcome addRecords(std::vector<RecordTable::Cells> records);
    // Sets or clears the handled flag of these records and saves. From the
    // main list the check runs afterwards; from the results it does not.
    enum class MarkFrom { MainList, Results };
    Outcome mark(const std::vector<RecordId> &ids, bool handled, MarkFrom from);
    // Removes these records, in one step of the history.
    Outcome remove(const std::vector<RecordId> &ids);
    Outcome remove(RecordId id) { return remove(std::vector<RecordId>{id}); }
    // Changes a record's QQ, WangWang, remark and reminder as the add dialog
    // takes them (same refusal), saves and runs the check, as a mark does.
    // A record no longer in the table (removed, or not found again by a
    // reload) is refused with Refusal::RecordGone.
    // With a basis, only what the user changed is written (see EditBasis).
    Outcome editRecord(RecordId id, const RecordEdit &edit, const EditBasis *basis = nullptr);
    // Whether the record an edit was opened on is still in the table.
    bool hasRecord(RecordId id) const;
    // The id a record has now: an undone delete brings it back under a new one.
    RecordId currentId(RecordId id) const { return m_history.resolve(id); }
    // An edit whose record is gone, added as a new record on top: the record
    // as the edit dialog showed it (its dates kept) with the edit applied.
    // Refused as addRecord refuses; saves and runs the check.
    Outcome addEditedAsNew(const RecordTable::Cells &shown, const RecordEdit &edit, RecordId *id = nullptr);
    // Moves the reminder of these records to `days` after today and clears
    // their handled flag; saves and runs the check.
    Outcome postpone(const std::vector<RecordId> &ids, int days);
    // Reads the file again into the table; on failure the rows stay. The
    // history of changes starts afresh: the records may have changed outside.
    // `held` are records a window holds on to (an open edit): each id is moved
    // to the same record in the new table, found as the listed due rows are,
    // or set to 0 when the file no longer has it.
    Outcome reload(std::vector<RecordId> *held = nullptr);

    // Undo and redo of the changes above, newest first. Each is a change like
    // any other: saved at once (an outside edit kept in a backup first), then
    // the check runs. An undone delete puts the record back in its row.
    bool canUndo() const { return m_history.canUndo(); }
    bool canRedo() const { return m_history.canRedo(); }
    // The steps undo and redo would take next, for the menus to name; null
    // when there is none.
    const ChangeStep *nextUndo() const { return m_history.nextUndo(); }
    const ChangeStep *nextRedo() const { return m_history.nextRedo(); }
    Outcome undo();
    Outcome redo();

    // True from a change whose save failed until a save succeeds: the table
    // holds what the file does not (in team mode also while a change is on
    // its way to the server).
    bool hasUnsavedChanges() const;
    // In team mode, whether a record with these cells was deleted lately (in
    // the last half year), for an import to leave it out; empty otherwise.
    std::function<bool(const RecordTable::Cells &)> removedRecordTest() const;
    // Tries the save again.
    Outcome saveNow();
    // What closing does before it drops anything: saveNow(), and in team
    // mode a wait of up to `waitMs` for the changes still on their way.
    Outcome saveBeforeClosing(int waitMs = 10000);

    // Watches the record file while the program runs and emits
    // fileChangedElsewhere when another program writes, replaces or removes
    // it, fileUnreadableChanged when its permissions come and go (FileWatch).
    void watchFile();
    // Looks at the file now, as the watcher does once a change has settled.
    void fileEvent();
    bool fileUnreadable() const { return m_watch.unreadable(); }

signals:
    void fileChangedElsewhere();
    void fileUnreadableChanged(bool unreadable);
    // The due count or how many of them are overdue changed.
    void dueCountChanged(qsizetype count);
    void unreadableDatesChanged(qsizetype count);
    // A check ran; with `showResults` the results window comes up when any
    // are due, else it only shows the new rows if it is open.
    void checked(qsizetype dueCount, bool showResults);
    void unsavedChangesChanged(bool unsaved);
    // A change was made, undone or redone, or the history was cleared.
    void historyChanged();
    // What work that ends later has to tell (team mode: the records
    // arrived, a change could not be saved); shown as a command's outcome.
    void reported(const Outcome &outcome);
    // Team mode: a change of ours met one of another agent's; `what` says
    // whose and when, applyMineAgain(conflict) puts ours over it.
    void conflictFound(quint64 conflict, const Report &what);
    // Team mode: that conflict no longer applies (the user changed those
    // records again, or they already are as ours would make them, or the
    // held undo's step is no longer next); applyMineAgain() does nothing.
    void conflictSettled(quint64 conflict);
    // Team mode: the server went away (`why`) or came back.
    void connectionChanged(bool connected, const Report &why);
    // Team mode: the first records arrived (or could not be read).
    void loaded(bool ok);
    // Work on the records is under way elsewhere (team mode: the server has
    // not answered yet); the windows say so and stay usable.
    void waitingChanged(bool waiting);

private:
    // Tests set up tables no command makes (a change only in memory).
    friend class testing::BookAccess;

    enum class SaveCause { Change, Check };
    // A change's save names the step that made it (and whether it was done
    // or undone): team mode sends just its records.
    Outcome save(SaveCause cause, const ChangeStep *step = nullptr, bool forward = true);
    Outcome loadInto(RecordTable &table);
    void setUnsaved(bool unsaved);

    // Every change of the records goes through these, which keep m_due true
    // as they change the table (a record's part out before, in after).
    void changeCell(qsizetype position, int subItem, QStringView text);
    RecordId insertRecord(qsizetype position, const RecordTable::Cells &cells);
    RecordId insertRecords(qsizetype position, const std::vector<RecordTable::Cells> &rows);
    void removeRecordAt(qsizetype position);
    void removeRecordsAt(qsizetype position, qsizetype n);
    // A table loaded whole is counted whole.
    void recount();
    // Tells the windows what changed in the count once a command is done;
    // on a new day the count is first made again for today.
    void announceCounts();

    // Sets a cell and notes it in `step` when the text changes; false when it was the same.
    bool setCell(ChangeStep &step, qsizetype position, int subItem, const QString &text);
    void prepareStep(size_t cells);
    void remember(ChangeStep step);
    Outcome apply(const ChangeStep &step, bool forward);
    // A new record in row 1, noted in the history; refused without QQ and WangWang.
    Outcome insertNew(RecordTable::Cells cells, RecordId *id);

    // Team mode, in OrderBookTeam.cpp.
    bool refused(Outcome &out) const;
    Outcome teamStart();
    Outcome teamSend(const ChangeStep *step, bool forward);
    void sendWrites(std::vector<TeamWrite> writes, quint64 order = 0);
    // Whether any of these records has a write of ours still unanswered.
    QSet<qint64> keptKeys() const; // keys with writes kept to send
    bool touchesPending(const std::vector<TeamWrite> &writes) const;
    // What the server refused for a moment goes again shortly.
    void scheduleResend();
    static constexpr int ResendDelayMs = 3000;
    void teamCommitted(quint64 batch, const std::shared_ptr<TeamCommit> &result);
    void teamSnapshot(const std::shared_ptr<TeamSnapshot> &snapshot);
    void teamUpdate(const TeamUpdate &update);
    qsizetype positionForSeq(qint64 seq) const;
    // Whether the record at `p` stands against the list's order (by seq).
    bool outOfOrder(qsizetype p) const;
    Outcome teamResend();
    Outcome teamFinish(int waitMs);
    void teamReload();
    // Team mode: the records `step` would set back that others changed
    // since (each a TeamRecord), or none.
    Reports changedSince(const ChangeStep &step, bool forward) const;
    bool holdHistoryStep(const ChangeStep &step, bool forward);
    // Team mode: a step that would put back records another agent's
    // version has put back already (a delete of ours that met their change)
    // would list them twice. All of them back: the step counts as done
    // (ok, with a notice); some: it is refused. None: nullopt.
    std::optional<Outcome> alreadyBack(const ChangeStep &step, bool forward) const;

    RecordTable m_table;
    DueResults m_results;
    std::unique_ptr<RecordFile> m_file;
    std::optional<Report> m_lastCheckError;
    DueCount m_due;       // the table's count, true after every change
    DueCount m_announced; // what dueCountChanged and unreadableDatesChanged last told
    bool m_unsaved = false;
    bool m_fileHoldsTable = false; // the file holds exactly the table's records
    FileWatch m_watch;
    ChangeHistory m_history;

    TeamLink *m_team = nullptr; // a child: the file-only build has no TeamLink to delete
    TeamKeys m_keys;
    bool m_teamLoaded = false;
    // Writes are numbered in the order they were made (`order`), so that
    // what failed goes again before what was kept after it.
    quint64 m_nextOrder = 1;
    QHash<quint64, std::pair<quint64, std::vector<TeamWrite>>> m_inFlight; // by batch: order, writes
    QHash<qint64, int> m_pendingKeys;                                      // keys with writes under way
    std::map<quint64, std::vector<TeamWrite>> m_unsent; // by order: kept to send when the server is back
    QSet<QString> m_removedKeys;                        // sameRecordKey() of records deleted lately
    bool m_resendScheduled = false;
    bool m_keptOfflineTold = false; // this outage's first kept change was told
    // Who changed a record last and when, as the database says, by key.
    QHash<qint64, std::pair<QString, QDateTime>> m_lastChange;
    QHash<quint64, std::vector<TeamWrite>> m_conflicts;
    // An undo (true) or redo held back, by conflict, with the serial of its step.
    QHash<quint64, std::pair<bool, quint64>> m_heldUndos;
    // Drops the held writes of conflicts that no longer matter (see
    // conflictSettled); `changedHere`: the cells a change made here just set.
    void settleConflicts(const QHash<qint64, quint8> *changedHere);
    bool conflictWriteMoot(TeamWrite &w, const QHash<qint64, quint8> *changedHere) const;
    void dropMootWrites(std::vector<TeamWrite> &writes, const QHash<qint64, quint8> *changedHere) const;
    bool m_forceHistory = false; // the user said to undo or redo over others' changes
    quint64 m_nextConflict = 1;
};

} // namespace pellaro
