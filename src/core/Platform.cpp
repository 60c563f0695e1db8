#include "core/Platform.h"

#include <QFile>
#include <QFileDevice>

#include <cerrno>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace pellaro {

bool syncFile(QFileDevice &file, int *error)
{
    const int handle = file.handle();
    if (handle < 0) {
        *error = EBADF;
        return false;
    }
#ifdef Q_OS_WIN
    // QFileDevice::handle() is a C runtime descriptor on Windows; _commit()
    // flushes it with FlushFileBuffers.
    if (::_commit(handle) != 0) {
#else
    if (::fsync(handle) != 0) {
#endif
        *error = errno;
        return false;
    }
    return true;
}

void syncFolder(const QString &folder)
{
#ifdef Q_OS_WIN
    // QSaveFile::commit() replaces the file with MoveFileEx; NTFS journals the
    // rename, and Windows has no call that flushes a folder the way fsync does.
    Q_UNUSED(folder);
#else
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}

} // namespace pellaro
