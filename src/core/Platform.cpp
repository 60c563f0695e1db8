#include "core/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

#include <cerrno>
#include <cstdint>

#ifdef Q_OS_WIN
#include <io.h>
#include <string>
#include <vector>
#include <windows.h>
// After windows.h, whose types it uses.
#include <restartmanager.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#ifndef MADV_HUGEPAGE
#define MADV_HUGEPAGE 14
#endif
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

bool syncFolder(const QString &folder, int *error)
{
    int unused = 0;
    if (!error)
        error = &unused;
    *error = 0;
#ifdef Q_OS_WIN
    // QSaveFile::commit() replaces the file with MoveFileEx; NTFS journals the
    // rename, and Windows has no call that flushes a folder the way fsync does.
    Q_UNUSED(folder);
    return true;
#else
    if (folder.isEmpty()) {
        *error = ENOENT;
        return false;
    }
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    if (!synced)
        *error = errno;
    ::close(fd);
    return synced;
#endif
}

void prepareFreshMemory(void *data, qsizetype size)
{
#ifdef Q_OS_LINUX
    // Only whole pages inside the buffer: the rest is someone else's.
    constexpr std::uintptr_t Page = 4096;
    constexpr std::uintptr_t HugePage = 2 << 20;
    const auto from = reinterpret_cast<std::uintptr_t>(data);
    const auto to = from + std::uintptr_t(size);
    const auto hugeBegin = (from + HugePage - 1) & ~(HugePage - 1);
    const auto hugeEnd = to & ~(HugePage - 1);
    if (hugeEnd > hugeBegin)
        ::madvise(reinterpret_cast<void *>(hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);
    const auto begin = (from + Page - 1) & ~(Page - 1);
    const auto end = to & ~(Page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    // Windows commits fresh memory page by page, with no such call; its large
    // pages need a privilege users do not have.
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

FileHolders fileHolders(const QString &path)
{
    FileHolders found;
#ifdef Q_OS_WIN
    const std::wstring name = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
    // Asking for delete access with every kind of sharing fails only when an
    // open handle elsewhere refuses to share deletion, which a replace needs.
    const HANDLE handle = CreateFileW(name.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return found;
    }
    if (GetLastError() != ERROR_SHARING_VIOLATION)
        return found;
    found.held = true;
    // The Restart Manager knows which processes have a file open.
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (RmStartSession(&session, 0, key) != ERROR_SUCCESS)
        return found;
    LPCWSTR files[] = {name.c_str()};
    if (RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        UINT needed = 0, count = 0;
        DWORD reasons = 0;
        std::vector<RM_PROCESS_INFO> info;
        DWORD status = RmGetList(session, &needed, &count, nullptr, &reasons);
        for (int tries = 0; status == ERROR_MORE_DATA && tries < 3; ++tries) {
            info.resize(needed);
            count = needed;
            status = RmGetList(session, &needed, &count, info.data(), &reasons);
        }
        if (status == ERROR_SUCCESS) {
            for (UINT i = 0; i < count && i < info.size(); ++i) {
                const QString program = QString::fromWCharArray(info[i].strAppName);
                if (!program.isEmpty() && !found.programs.contains(program))
                    found.programs << program;
            }
        }
    }
    RmEndSession(session);
#else
    Q_UNUSED(path);
#endif
    return found;
}

bool isReadOnlyFile(const QString &path)
{
#ifdef Q_OS_WIN
    const DWORD attributes = GetFileAttributesW(QDir::toNativeSeparators(path).toStdWString().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)
           && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
    Q_UNUSED(path);
    return false;
#endif
}

QString fileIdentity(const QString &path)
{
#ifdef Q_OS_WIN
    // A folder opens only with backup semantics; no access is asked for, so
    // nothing that holds it open is disturbed.
    const HANDLE handle = CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool known = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!known)
        return {};
    const quint64 index = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return QStringLiteral("%1-%2").arg(quint64(info.dwVolumeSerialNumber), 0, 16).arg(index, 0, 16);
#else
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1-%2").arg(quint64(st.st_dev), 0, 16).arg(quint64(st.st_ino), 0, 16);
#endif
}

void useParentConsole()
{
#ifdef Q_OS_WIN
    // A stream already redirected (to a file, a pipe) stays where it goes.
    const auto unset = [](DWORD which) {
        const HANDLE handle = GetStdHandle(which);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) == FILE_TYPE_UNKNOWN;
    };
    const bool out = unset(STD_OUTPUT_HANDLE);
    const bool err = unset(STD_ERROR_HANDLE);
    if ((out || err) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (out)
            std::freopen("CONOUT$", "w", stdout);
        if (err)
            std::freopen("CONOUT$", "w", stderr);
    }
#endif
}

void writeText(std::FILE *stream, const QString &text)
{
#ifdef Q_OS_WIN
    std::fflush(stream);
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        // The console shows Unicode whatever its code page; bytes through
        // the C runtime would pass that code page's "???" for Chinese.
        QString shown = text;
        shown.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        const std::wstring wide = shown.toStdWString();
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &written, nullptr);
        return;
    }
    const QByteArray bytes = text.toUtf8();
#else
    const QByteArray bytes = text.toLocal8Bit();
#endif
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace pellaro
