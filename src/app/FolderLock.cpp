#include "app/FolderLock.h"

#include "core/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pellaro {

FolderLock::FolderLock(const QString &folder)
    : m_folder(folder), m_lock(QDir(folder).filePath(QStringLiteral(".pellaro.lock")))
{
    m_lock.setStaleLockTime(0); // stale only when its process is gone
}

FolderLock::State FolderLock::acquire()
{
    m_refusal.clear();
    const QString path = m_lock.fileName();
    const QString shownPath = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());

    // QLockFile opens whatever is there to read its owner: a named pipe would
    // block the start for good, and a folder or link is never a lock it made.
    // Look at it without following a link or opening it first.
    const QFileInfo found(path);
    if (found.isSymLink() || (found.exists() && !found.isFile()))
        return refuse(QStringLiteral("%1 不是普通文件，请删除它后再启动 Pellaro。").arg(shownPath));
    if (found.exists()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return refuse(QStringLiteral("无法读取 %1，请检查它的权限。\n"
                                         "如果没有别的 Pellaro 在使用这个文件夹，也可以删除它后再启动 Pellaro。")
                              .arg(shownPath));
    }

    if (m_lock.tryLock(0))
        return lockRecordFile();
    if (m_lock.error() != QLockFile::LockFailedError)
        return State::Unavailable;

    // QLockFile never counts a lock file it cannot parse as stale (not with a
    // stale time of 0), so one left empty or garbled by a power cut would lock
    // out every start. Such a file names no process to wait for, so it goes;
    // removeStaleLockFile() still leaves it alone while a live holder has it
    // locked.
    const auto namesProcess = [this] {
        qint64 pid = 0;
        QString host, app;
        return m_lock.getLockInfo(&pid, &host, &app);
    };
    if (namesProcess())
        return State::HeldByAnother;
    m_lock.removeStaleLockFile();
    if (m_lock.tryLock(0))
        return lockRecordFile();
    if (m_lock.error() != QLockFile::LockFailedError)
        return State::Unavailable;
    if (namesProcess()) // another copy took it in between
        return State::HeldByAnother;
    return refuse(QStringLiteral("%1 已损坏，而且正被占用或无法删除。\n"
                                 "请先关闭正在使用这个文件夹的 Pellaro；如果没有，请删除它后再启动 Pellaro。")
                      .arg(shownPath));
}

bool FolderLock::takeOverUnheld()
{
#ifdef Q_OS_WIN
    return false;
#else
    // removeStaleLockFile() deletes the file only once it has taken the
    // holder's own lock on it (flock and fcntl), which the holder keeps for as
    // long as it runs: only a file that nothing holds goes.
    if (!m_lock.removeStaleLockFile() || !m_lock.tryLock(0))
        return false;
    return lockRecordFile() == State::Acquired;
#endif
}

// A record file with another name in another folder is the same file under
// another folder's lock: two copies would each save over the other's
// records. So such a file gets a lock of its own, named by its identity in
// the user's runtime folder.
FolderLock::State FolderLock::lockRecordFile()
{
    m_otherNames = false;
#ifndef Q_OS_WIN
    const QString file = RecordFile(m_folder).path();
    struct stat st = {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink < 2)
        return State::Acquired;
    m_otherNames = true;
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return State::Acquired;
    m_fileLock = std::make_unique<QLockFile>(QDir(runtime).filePath(QStringLiteral("pellaro-file-%1-%2-%3.lock")
                                                                        .arg(::getuid())
                                                                        .arg(quint64(st.st_dev), 0, 16)
                                                                        .arg(quint64(st.st_ino), 0, 16)));
    m_fileLock->setStaleLockTime(0);
    if (m_fileLock->tryLock(0) || m_fileLock->error() != QLockFile::LockFailedError)
        return State::Acquired;
    m_fileLock.reset();
    m_lock.unlock();
    return refuse(
        QStringLiteral("记录文件 %1 还有其他名称（硬链接），另一个文件夹里正在运行的 Pellaro 正在使用同一个文件。\n"
                       "两边同时保存会互相覆盖记录。请先关闭那个 Pellaro，再启动这里的 Pellaro。")
            .arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())));
#else
    return State::Acquired;
#endif
}

FolderLock::State FolderLock::refuse(const QString &text)
{
    m_refusal = text;
    return State::Refused;
}

} // namespace pellaro
