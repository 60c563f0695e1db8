#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace pellaro {

// Keeps a second Pellaro off a folder whose record file is in use: two
// copies would overwrite each other's saves.
class FolderLock
{
public:
    enum class State { Acquired, HeldByAnother, Refused, Unavailable };

    explicit FolderLock(const QString &folder);
    // HeldByAnother: a live process holds the lock. Refused: something is in
    // the lock file's place that must not be taken over (a folder, a pipe, a
    // link, a file that cannot be read or removed); refusal() says what and
    // what to do. Unavailable: the lock cannot be made at all (a read-only
    // folder); the program then runs unprotected, as saving there fails anyway.
    State acquire();
    // After acquire() said HeldByAnother and nobody answered on this folder's
    // handover socket: takes the lock over when its file names a live process
    // that does not hold it (ids wrap, so a crashed copy's id can belong to
    // another Pellaro by now). A live holder keeps the file locked, and its
    // lock is never taken. Windows: never.
    bool takeOverUnheld();
    QString refusal() const { return m_refusal; }
    // The record file has more names than this one (a hard link, perhaps in
    // another folder): known once acquire() has taken the lock.
    bool recordFileHasOtherNames() const { return m_otherNames; }

private:
    State refuse(const QString &text);
    State lockRecordFile();

    QString m_folder;
    QLockFile m_lock;
    // Keyed by the record file's device and inode, for a file with other names.
    std::unique_ptr<QLockFile> m_fileLock;
    QString m_refusal;
    bool m_otherNames = false;
};

} // namespace pellaro
