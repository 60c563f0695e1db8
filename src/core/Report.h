#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace pellaro {

// Why the system refused a file operation: the error number where there is
// one, else the library's own description.
struct SystemError
{
    int code = 0; // errno
    QString description;

    bool operator==(const SystemError &o) const { return code == o.code && description == o.description; }
};

// Something the user is told about the records' store: what happened and
// its particulars. The core holds no sentence for the user; the windows
// word a report (gui/BookTexts.h).
struct Report
{
    enum class Kind : quint8 {
        // The record file
        LoadFailed,              // path could not be read: cause
        SaveFailed,              // path could not be written: cause; the file is as it was
        SaveRefusedSeveralFiles, // names: more than one file matches Data.txt's name
        SaveRefusedUnread,       // path was not read last time: saving could lose its records
        SaveRefusedNewFile,      // path appeared after the load: its records are not in the list
        FileNotFound,            // path is gone: a reload keeps the list
        ReadWithChanges,         // path was read, but saving will change its bytes: `reading`
        ChangedElsewhere,        // path was written by another program; its version kept as otherPath
        BackedUp,                // the file as read was kept as otherPath before the save
        SavedUnsynced,           // path was saved, but the system could not confirm it is on disk: system
        TemporariesStayed,       // parts (path, system): leftovers of a save that could not be removed
        OwnSaveNoteUnusable,     // path, the note of our own saves, is not a plain file
        RecordsInOtherCase,      // folder `path` has no file, one named in another letter case (`otherPath`) has
        // A record file moved into or out of the team's database
        FileMissing,          // path is not a file
        ImportFailed,         // parts: why; nothing was imported
        ImportNotRecordFile,  // `path` has no line of six "|"-separated cells (a table?); nothing was imported
        Imported,             // number of count records of file `path` were new to the database, `limit` of
                              // the rest had been deleted since; parts: notices
        ExportFailed,         // parts: why; nothing was exported
        ExportOverUnreadable, // parts: why the file at the target could not be read; it was kept
        FolderMissing,        // folder `path` does not exist: nothing exported
        DatabaseUnfit,        // records of the database cannot be written as a record file
        Exported,             // number records written to `path`; parts: notices
        // Starting with the computer
        AutostartRegistryFailed, // the Run key `path` could not be changed
        AutostartRemoveFailed,   // the autostart entry `path` could not be removed
        AutostartWriteFailed,    // the autostart entry `path` could not be written: system.description
        // A table file (CSV or tab-separated) read for an import or written by an export
        CsvUnreadable,   // the bytes could not be read as text
        CsvNotText,      // a file of other kind: a picture, a program
        CsvEmpty,        // no line with a cell
        CsvHeaderOnly,   // a header and no rows
        CsvOpenFailed,   // `path` could not be opened: system.description
        CsvTooLarge,     // `path` is larger than `limit` bytes
        CsvReadFailed,   // `path` could not be read: system.description
        CsvCreateFailed, // `path` could not be created: system
        CsvWriteFailed,  // `path` could not be written: system
        CsvUnsynced,     // `path` was written, but the system could not confirm it is on disk: system
        CsvOpenQuote,    // the quote that opens a cell on line `number` is never closed
        CsvNulByte,      // line `number` holds a NUL byte
        CsvExtraCells,   // line `number` has `count` cells, the header `limit`
        XlsxFailed,      // the spreadsheet could not be made: `detail`, the library's words
        XlsxTooManyRows, // `count` records, a sheet holds `limit`
        // The team's store
        TeamUnreachable,      // the database at `path` cannot be reached: parts (why; none: number 1, it dropped)
        TeamSaveFailed,       // parts: why a change was not saved to the database
        TeamCommitFoundSaved, // the connection dropped during a commit; read back, it had gone in
        TeamCommitFoundLost,  // the same, and it had not
        TeamCommitUncertain,  // the same, and it could not be read back: parts (why)
        TeamNoAnswer,         // closing: changes the server has not answered yet
        TeamRecordsUnfit,     // the database's records cannot be listed
        TeamConflict,         // parts (TeamChangedBy, TeamRemovedBy): ours was not applied over theirs
        TeamChangedBy,        // record `names` (its cells) changed by agent `detail` at `when`
        TeamRemovedBy,        // record `names` (its cells; none when unknown) removed by someone else
        TeamStepHeld,         // parts (TeamRecord): an undo (number 1) or redo would undo others' changes
        TeamRecord,           // record `names` (its cells)
        TeamStepMoved,        // the held undo (number 1) or redo is no longer the next one
        // What the team's database said; `detail` holds the server's own words where it gave some
        TeamAddressInvalid,     // not a postgresql:// address
        TeamAddressPassword,    // the address holds a password
        TeamAddressOption,      // the address's option `detail` is no option
        TeamAddressSemicolon,   // the value of the address's option `detail` holds a ";"
        TeamAddressPort,        // the address's port `detail` is no port
        TeamDriverMissing,      // Qt's PostgreSQL driver is not installed
        TeamConnectFailed,      // the server could not be reached: detail
        TeamConnectionDropped,  // the connection dropped during a call: detail (may be empty)
        TeamRefused,            // the server refused a statement: detail
        TeamWaitingToReconnect, // the connection is gone; no call until it is back
        TeamNotConnected,       // no connection was opened
        TeamEncodingUnfit,      // the database's encoding `detail` cannot hold every Chinese character
        TeamNoNotifications,    // others' changes cannot be listened for: detail
        TeamSchemaTooNew,       // the schema is version `number`; this program knows up to `limit`
        TeamSchemaUncreatable,  // parts (why): the tables could not be made
        TeamJournalPruned,      // the changes since the last look were pruned: fetch everything again
        TeamKeyZero,            // a write named key 0: nothing saved
        TeamCellSeparator,      // cell `number` (its column, 1 to 6) holds "|" or CR: `detail`, the cell as shown
        TeamCellNul,            // cell `number` holds a NUL: `detail`
        TeamCellUnsavable,      // cell `number` holds what GB18030 cannot: `detail`
        TeamChangeRefused,      // parts (a cell's report): nothing of the change saved
        TeamCommitCutOff,       // parts (why): the connection dropped during COMMIT; saved or not, unknown
        TeamImportRefused,      // record `number` of the file, parts (a cell's report): nothing imported
        TeamImportCutOff,       // parts (why): the connection dropped during the import's COMMIT
        TeamKeptOffline,        // a change made while the server is away is kept and sent when it is back
        TeamRecordBusy,         // another client holds the records locked: detail; the change goes again
        TeamRecordsAlreadyBack, // an undo (number 1) or redo would put back `count` records that others' versions
                                // already put back: done without them, or (an error) refused when only some are
        EditConflict,           // record `names` (its cells now) changed by `detail` (may be empty) at `when`
                                // while the user edited the same fields: parts (EditConflictField)
        EditConflictField,      // column `number` (1 to 6): theirs `detail`, the user's `path`
        TeamClockSkew,          // the server's clock read `when` (UTC); this computer's was `number` seconds ahead (behind < 0)
        TeamPasswordNotSaved,   // libpq's password file `path` could not be written: system
        TeamPasswordLineBreak,  // the password holds a line break: the password file cannot keep it
    };

    // What stopped a load or a save.
    enum class Cause : quint8 {
        None,
        System,         // system
        SeveralFiles,   // names
        Folder,         // the path is a folder
        NotRegularFile, // a device, a pipe
        Unreadable,     // the bytes could not be turned into records
        LineTooLong,    // line `number` is more than `limit` bytes
        TooManyRecords, // more than `limit` records
        UnsavableText,  // a record holds text the file's encoding cannot
        HeldByPrograms, // names (may be empty): programs holding the file open
        BackupFailed,   // system: the copy of the original could not be made
        ReadOnlyFile,   // the file is marked read-only (Windows: attrib +r)
    };

    // What a load found that a save will not keep as it was.
    enum Reading : quint8 {
        DecodeErrors = 1, // codes that could not be read, read as best they could be
        ExtraCells = 2,   // lines of more than six cells
        Utf16 = 4,        // read as UTF-16
        Utf8 = 8,         // read as UTF-8
        LfLineEnds = 16,  // LF between lines, not CR LF
    };

    Kind kind = Kind::LoadFailed;
    Cause cause = Cause::None;
    QString path;
    QString otherPath;
    QStringList names;
    qint64 number = 0;
    qint64 count = 0;
    qint64 limit = 0;
    SystemError system;
    quint8 reading = 0;
    QString detail;
    QDateTime when;
    std::vector<Report> parts;

    bool operator==(const Report &o) const;
    bool operator!=(const Report &o) const { return !(*this == o); }
};

inline bool Report::operator==(const Report &o) const
{
    return kind == o.kind && cause == o.cause && path == o.path && otherPath == o.otherPath && names == o.names
           && number == o.number && count == o.count && limit == o.limit && system == o.system && reading == o.reading
           && detail == o.detail && when == o.when && parts == o.parts;
}

using Reports = std::vector<Report>;

} // namespace pellaro
