#include "core/Platform.h"

#include <QFile>
#include <QFileDevice>

#include <cerrno>
#include <cstdint>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it, which is harmless
#endif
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

void prefault(void *data, qsizetype size)
{
#ifdef Q_OS_LINUX
    // Only whole pages inside the buffer: the rest is someone else's.
    constexpr std::uintptr_t Page = 4096;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + Page - 1) & ~(Page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + std::uintptr_t(size)) & ~(Page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    // Windows commits fresh memory page by page too, with no such call.
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

} // namespace pellaro
