#pragma once

#include <QLockFile>
#include <QString>

namespace pellaro {

// Keeps a second Pellaro off a folder whose record file is in use: two
// copies would overwrite each other's saves.
class FolderLock
{
public:
    enum class State { Acquired, HeldByAnother, Unavailable };

    explicit FolderLock(const QString &folder);
    // Unavailable means the lock cannot be made at all (a read-only folder);
    // the program then runs unprotected, as saving there fails anyway.
    State acquire();

private:
    QLockFile m_lock;
};

} // namespace pellaro
