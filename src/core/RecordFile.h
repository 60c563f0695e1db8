#pragma once

#include "core/FileFingerprint.h"
#include "core/RecordFormat.h"
#include "core/Report.h"
#include "core/TextDecoding.h"

#include <QString>
#include <QStringList>

#include <optional>

class QFile;
class QSaveFile;

namespace pellaro {

class RecordTable;

// What a load or save tells its caller, for the windows to word.
struct StoreResult
{
    bool ok = true;
    Report error;    // why it failed; only when not ok
    Reports notices; // to tell the user once, even on success
};

// A record file read whole and turned into GB18030, not yet in a table: what
// RecordFile::readData hands to RecordFile::takeData.
struct ReadRecords
{
    QString path;          // empty when there was no file
    QByteArray bytes;      // GB18030: converted when the file was not
    FileFingerprint known; // the file as read, its bytes hashed
    TextEncoding encoding = TextEncoding::Gb18030;
    bool ownSave = false; // the program's own last save: GB18030 with CR LF
    bool decodeErrors = false;
    bool guessedUtf8 = false;          // UTF-8 without a byte-order mark, decided by the bytes
    std::optional<SplitRecords> split; // when the read had to split already
};

// The record file "Data.txt" in one folder: one record a line, six cells
// joined by "|", CR LF between records, GB18030 text.
class RecordFile
{
public:
    explicit RecordFile(const QString &folder);
    // A file in the same format under another name (a team's import and
    // export): read and written exactly as Data.txt is.
    RecordFile(const QString &folder, const QString &fileName);
    virtual ~RecordFile();
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    QString folder() const { return m_folder; }
    // The file that load and save reach: an existing "Data.txt" in any letter
    // case, or "DATA.txt" when there is none yet.
    QString path() const;
    bool exists() const { return !existingPath().isEmpty(); }

    // Appends the file's records to the table. A missing file loads nothing.
    // A file that exists but cannot be read leaves the table as it was and
    // blocks every save until a later load succeeds.
    StoreResult loadData(RecordTable &table);
    // loadData in two steps, for a reload that lets the old records go in
    // between: readData reads and decodes the file and fails as loadData
    // does (changing nothing but blocking saves); takeData puts the records
    // in the table and the file's state in this object, and cannot fail.
    StoreResult readData(ReadRecords &read);
    StoreResult takeData(ReadRecords &&read, RecordTable &table);

    // Replaces the file with the table's records, atomically: on failure the
    // old file stays whole.
    StoreResult saveData(const RecordTable &table);

    // Removes the temporary files a save left behind (a crash between
    // writing one and putting it in place), found by the save's own name
    // pattern only. Only while the folder's lock is held, when no save of
    // ours is under way. Tells only of one that could not be removed.
    StoreResult removeLeftoverTemporaries();
    // Whether `name` is a save's temporary file: the record file's name (in
    // any letter case), a dot and six random letters, as Qt's atomic save
    // names them. A name that reads as one word in one case ("backup",
    // "Backup", "BACKUP") may be the user's, and is never taken for one.
    static bool isSaveTemporaryName(const QString &name);

    // A folder beside this one whose name differs only in letter case and
    // that holds a record file; empty when there is none.
    QString folderInOtherCaseWithRecords() const;

    bool savesBlocked() const { return m_savesBlocked; }
    // True when the last load read a file that a save of the same records
    // would write again byte for byte (or found none), and after a save.
    bool lastLoadExact() const { return m_lastLoadExact; }
    // Whether the last load read a line of six "|"-separated cells (or
    // more). A file of records without one is most likely something else,
    // a table or a letter, whose lines were each taken for a record.
    bool lastLoadHadFullLine() const { return m_lastLoadFullLine; }
    // Whether the file is no longer what the program last read or wrote:
    // written, replaced, removed or (where there was none) created by someone
    // else. The same bytes written again (a sync tool) are no change.
    bool changedElsewhere();
    QString lastBackupPath() const { return m_lastBackup; }

protected:
    // I/O seams, so tests can make a disk fail part-way.
    virtual qint64 readBlock(QFile &file, char *data, qint64 maxSize);
    virtual qint64 writeBlock(QSaveFile &file, const char *data, qint64 size);
    virtual bool openForWriting(QSaveFile &file);
    virtual bool removeFile(QFile &file);
    // What a table can hold; tests make it small instead of writing 4 GiB.
    virtual SplitLimits splitLimits() const { return {}; }

private:
    // readData's steps: the bytes and their hash (false on a read error,
    // with the system's error number in `error`); whether they must be
    // converted (deciding the encoding, and splitting a file that could be
    // either); the conversion.
    bool readWhole(QFile &file, ReadRecords &read, int *error);
    static bool chooseEncoding(ReadRecords &read, const SplitLimits &limits);
    static bool convertToGb18030(ReadRecords &read);
    QStringList matchingPaths() const;
    QString existingPath() const;
    QString makeBackup(const QString &source, Report *error);
    bool stillKnown(const QString &path);

    // The state of the file, as the last load and save left it. A load that
    // finds no file clears it all; a successful load or save sets it from
    // the file it read or wrote; a failed load only blocks saves; a failed
    // save changes nothing but the backup it may have made.
    QString m_folder;
    QString m_name; // empty: Data.txt in any letter case
    // The last load found a file it could not read: no save may replace it
    // until a load succeeds, or the file is gone.
    bool m_savesBlocked = false;
    // The first save after the load would not write the bytes that were read
    // (other encoding, line ends, broken codes, padding): m_pendingSource is
    // copied aside first, once.
    bool m_backupPending = false;
    QString m_pendingSource;
    // The file last read or written; empty when the last load found none. A
    // file at another path (renamed, or appeared later) is never written over.
    QString m_knownPath;
    // Its status and content hash as last read or written, to tell another
    // program's write from ours.
    FileFingerprint m_known;
    // The table as loaded is the file byte for byte: the start-up's check
    // need not save it (true after every save).
    bool m_lastLoadExact = true;
    bool m_lastLoadFullLine = false;
    QString m_lastBackup; // the last backup made, for the user to be told
};

} // namespace pellaro
