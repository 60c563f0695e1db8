#include "gui/FolderLock.h"

#include <QDir>

namespace pellaro {

FolderLock::FolderLock(const QString &folder) : m_lock(QDir(folder).filePath(QStringLiteral(".pellaro.lock")))
{
    m_lock.setStaleLockTime(0); // stale only when its process is gone
}

FolderLock::State FolderLock::acquire()
{
    if (m_lock.tryLock(0))
        return State::Acquired;
    return m_lock.error() == QLockFile::LockFailedError ? State::HeldByAnother : State::Unavailable;
}

} // namespace pellaro
