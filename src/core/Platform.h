#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

class QFileDevice;

namespace pellaro {

// The program's calls to the operating system, one branch per system: the
// record file's, the console's and a folder's identity. The window system's
// calls (always on top, bringing a window forward) are in gui/Shell.cpp; the
// folder lock is Qt's QLockFile (app/FolderLock.cpp).

// Pushes a written file's bytes to the disk before it replaces the old file,
// so a power cut leaves one whole version. False with errno's reason in
// `error` when the system reports a failure.
bool syncFile(QFileDevice &file, int *error);

// Makes the replacement of a file in this folder (a rename) survive a power
// cut. False, with the error number, when the system could not confirm it:
// the file is in place, but a power cut may still undo the replacement.
bool syncFolder(const QString &folder, int *error = nullptr);

// Prepares a large fresh buffer, before its first write, for being filled
// at once: asks for huge pages (on Linux; harmless where the kernel says
// no), then for all its memory in one call instead of a page fault for
// every page as it is first written. On these machines fresh memory costs
// more than the work done in it: 76 MB of a file's bytes take some 200 ms
// of page faults on 4 KB pages, and about 20 on huge ones, whose walks are
// faster too. Where the system cannot, nothing happens.
void prepareFreshMemory(void *data, qsizetype size);

// Another program has the file open in a way that keeps it from being
// replaced (on Windows: opened without delete sharing, as spreadsheets and
// editors do), and the names of those programs where the system can tell.
// Elsewhere an open file never stops a replace, and nobody holds it.
struct FileHolders
{
    bool held = false;
    QStringList programs;
};
FileHolders fileHolders(const QString &path);

// Whether the file is marked read-only (Windows' attribute, attrib +r),
// which keeps a save from replacing it. Elsewhere a file's own permissions
// never stop a replace, which the folder's decide: false.
bool isReadOnlyFile(const QString &path);

// What the file or folder is, whatever path reaches it: the device and
// inode, or on Windows the volume's serial number and the file index, as
// text. Empty when the system cannot tell.
QString fileIdentity(const QString &path);

// For a program without a console of its own (Windows' windowed programs):
// writes to the console it was started from, where standard output or
// error does not already go to a file or a pipe. Elsewhere nothing to do.
void useParentConsole();

// Writes text to stdout or stderr so that any reader can read it: on a
// Windows console as Unicode, whatever its code page; to a file or a pipe
// on Windows as UTF-8; elsewhere in the locale's encoding.
void writeText(std::FILE *stream, const QString &text);

} // namespace pellaro
