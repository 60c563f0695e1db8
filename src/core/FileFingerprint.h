#pragma once

#include <QByteArrayView>
#include <QString>

namespace pellaro {

// What the program knows of the record file as it last read or wrote it, to
// tell whether someone else has written it since.
struct FileFingerprint
{
    bool exists = false;
    qint64 size = -1;
    qint64 modifiedNs = 0; // since the epoch
    qint64 changedNs = 0;  // status change (a rewrite in place changes it too)
    quint64 device = 0;
    quint64 inode = 0;
    quint64 hash = 0; // of the content, see ContentHash
    bool hashed = false;

    // The file's fingerprint from its status alone (no read).
    static FileFingerprint ofStatus(const QString &path);
    bool sameStatus(const FileFingerprint &other) const;

    // A line of text that can be kept in a file, and read back.
    QString toText() const;
    static FileFingerprint fromText(const QString &text);
};

// A fast hash of a file's bytes fed in pieces of any sizes: the same bytes
// give the same value however they were cut. It tells two versions of a
// file apart, it is no protection against anyone who wants to fool it.
class ContentHash
{
public:
    void add(QByteArrayView bytes);
    quint64 value() const;

private:
    static constexpr qsizetype BlockBytes = 64 << 10;
    void addBlock(QByteArrayView block);

    quint64 m_value = 0x9E3779B97F4A7C15ull;
    qint64 m_length = 0;
    QByteArray m_pending; // the start of the next block
};

// The program's own last save of the record file in `folder`, kept in a small
// hidden file beside it, so that the next start knows that file for its own
// (GB18030, whatever its bytes look like) without guessing. Best effort: a
// note that cannot be written only means the next start guesses.
void rememberOwnSave(const QString &folder, const FileFingerprint &saved);
// Whether the file at `path`, whose bytes hash to `contentHash`, is still the
// one the note describes. Status alone can be put back by another writer
// (`touch -r`, `rsync -t`), so the content must match as well.
bool isOwnLastSave(const QString &folder, const QString &path, quint64 contentHash);
// The file our last save wrote, now with the same bytes under `now`'s status
// (a sync tool wrote them again): the note follows, so the next start still
// knows it for our own. A note about other bytes is left as it is.
void followOwnSave(const QString &folder, const FileFingerprint &now);
// The note is read and written only when it is a regular file (or missing):
// opening a named pipe in its place would wait for ever. This names a note
// that is neither, for the user to remove; otherwise it is empty.
QString unusableOwnSaveNote(const QString &folder);

// The hash of a whole file, or nothing when it cannot be read.
bool hashFile(const QString &path, quint64 *hash);

// Whether the file at `path` is still the one `known` describes. The status
// decides, unless its times are too coarse to tell two writes apart (a file
// system with whole-second times, or a write in the last tenth of a second):
// then the content is compared too.
bool stillSameFile(const QString &path, const FileFingerprint &known);

} // namespace pellaro
