#pragma once

#include "core/FileFingerprint.h"

#include <QString>
#include <QStringList>

class QFile;
class QSaveFile;

namespace pellaro {

class RecordTable;

// What a load or save tells its caller. Messages are for the user, in Chinese.
struct StoreResult
{
    bool ok = true;
    QString error;  // why it failed, naming the file; empty when ok
    QString notice; // something to tell the user once even on success
};

// The record file "Data.txt" in one folder: one record a line, six cells
// joined by "|", CR LF between records, GB18030 text.
class RecordFile
{
public:
    explicit RecordFile(const QString &folder);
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

private:
    QStringList matchingPaths() const;
    QString existingPath() const;
    QString makeBackup(const QString &source, QString *error);
    bool stillKnown(const QString &path);

    QString m_folder;
    bool m_savesBlocked = false;
    bool m_backupPending = false; // the first save would change the loaded bytes
    QString m_knownPath;          // the file last read or written; empty when the last load found none
    QString m_pendingSource;
    QString m_lastBackup;
    FileFingerprint m_known; // the file as last read or written
    bool m_lastLoadExact = true;
};

// A short Chinese reason for an I/O failure, from errno where it says more.
QString ioReasonText(int errnoValue, const QString &fallback);

} // namespace pellaro
