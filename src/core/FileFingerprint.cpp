#include "core/FileFingerprint.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QStringList>

#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace pellaro {

FileFingerprint FileFingerprint::ofStatus(const QString &path)
{
    FileFingerprint f;
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return f;
    f.exists = true;
    f.size = qint64(st.st_size);
    f.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    f.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    f.device = quint64(st.st_dev);
    f.inode = quint64(st.st_ino);
#else
    const QFileInfo info(path);
    if (!info.exists())
        return f;
    f.exists = true;
    f.size = info.size();
    f.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    f.changedNs = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
#endif
    return f;
}

bool FileFingerprint::sameStatus(const FileFingerprint &o) const
{
    return exists == o.exists && size == o.size && modifiedNs == o.modifiedNs && changedNs == o.changedNs
           && device == o.device && inode == o.inode;
}

QString FileFingerprint::toText() const
{
    return QStringList{QString::number(size), QString::number(modifiedNs), QString::number(inode),
                       QString::number(hash), QString::number(hashed ? 1 : 0)}
        .join(u' ');
}

FileFingerprint FileFingerprint::fromText(const QString &text)
{
    FileFingerprint f;
    const QStringList parts = text.trimmed().split(u' ');
    if (parts.size() != 5)
        return f;
    bool ok[5];
    f.size = parts[0].toLongLong(&ok[0]);
    f.modifiedNs = parts[1].toLongLong(&ok[1]);
    f.inode = parts[2].toULongLong(&ok[2]);
    f.hash = parts[3].toULongLong(&ok[3]);
    f.hashed = parts[4].toInt(&ok[4]) == 1;
    f.exists = ok[0] && ok[1] && ok[2] && ok[3] && ok[4];
    return f;
}

namespace {

inline quint64 mix(quint64 h, quint64 word)
{
    h ^= word * 0x9E3779B97F4A7C15ull;
    h = (h << 31) | (h >> 33);
    return h * 0xBF58476D1CE4E5B9ull;
}

// A 64-bit hash of a block, four words at a time in four independent lanes:
// a million records are hashed at every load and save, and Qt's byte hash
// takes several times as long as reading them.
quint64 hashBlock(QByteArrayView block, quint64 seed)
{
    const char *p = block.data();
    const qsizetype n = block.size();
    quint64 lane[4] = {seed, seed ^ 0x94D049BB133111EBull, seed + 0x2545F4914F6CDD1Dull, ~seed};
    qsizetype i = 0;
    for (; n - i >= 32; i += 32) {
        for (int k = 0; k < 4; ++k) {
            quint64 w;
            std::memcpy(&w, p + i + 8 * k, 8);
            lane[k] = mix(lane[k], w);
        }
    }
    quint64 h = mix(mix(mix(lane[0], lane[1]), lane[2]), lane[3]);
    for (; i < n; i += 8) {
        quint64 w = 0;
        std::memcpy(&w, p + i, size_t(qMin<qsizetype>(8, n - i)));
        h = mix(h, w);
    }
    return mix(h, quint64(n));
}

} // namespace

void ContentHash::addBlock(QByteArrayView block)
{
    // Each block's hash is chained with its place, so the same blocks in
    // another order differ.
    m_value = mix(m_value, hashBlock(block, quint64(m_length)));
    m_length += block.size();
}

void ContentHash::add(QByteArrayView bytes)
{
    // Pieces arrive in whatever sizes the reads and writes use; they are
    // hashed in blocks of a fixed size, straight from the piece when they can.
    if (!m_pending.isEmpty()) {
        const qsizetype take = qMin(BlockBytes - m_pending.size(), bytes.size());
        m_pending.append(bytes.first(take));
        bytes = bytes.sliced(take);
        if (m_pending.size() < BlockBytes)
            return;
        addBlock(m_pending);
        m_pending.clear();
    }
    while (bytes.size() >= BlockBytes) {
        addBlock(bytes.first(BlockBytes));
        bytes = bytes.sliced(BlockBytes);
    }
    m_pending.append(bytes);
}

quint64 ContentHash::value() const
{
    if (m_pending.isEmpty())
        return m_value;
    return mix(m_value, hashBlock(m_pending, quint64(m_length)));
}

namespace {
QString ownSaveNote(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral(".pellaro.saved"));
}

// Looked at without opening it; a link counts as what it points to.
bool usableNote(const QString &path)
{
    const QFileInfo info(path);
    return !info.exists() || info.isFile();
}
} // namespace

QString unusableOwnSaveNote(const QString &folder)
{
    const QString path = ownSaveNote(folder);
    return usableNote(path) ? QString() : path;
}

void rememberOwnSave(const QString &folder, const FileFingerprint &saved)
{
    // No sync of its own: a note lost or torn by a power cut only means
    // that the next start guesses, and a save should not wait for it.
    QFile note(ownSaveNote(folder));
    if (!usableNote(note.fileName()) || !note.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    note.write(saved.toText().toLatin1());
}

void followOwnSave(const QString &folder, const FileFingerprint &now)
{
    QFile note(ownSaveNote(folder));
    if (!usableNote(note.fileName()) || !note.open(QIODevice::ReadOnly))
        return;
    const FileFingerprint saved = FileFingerprint::fromText(QString::fromLatin1(note.read(256)));
    note.close();
    if (saved.exists && saved.hashed && now.hashed && saved.hash == now.hash && saved.size == now.size)
        rememberOwnSave(folder, now);
}

bool isOwnLastSave(const QString &folder, const QString &path, quint64 contentHash)
{
    QFile note(ownSaveNote(folder));
    if (!usableNote(note.fileName()) || !note.open(QIODevice::ReadOnly))
        return false;
    const FileFingerprint saved = FileFingerprint::fromText(QString::fromLatin1(note.read(256)));
    const FileFingerprint now = FileFingerprint::ofStatus(path);
    // Size, time to the nanosecond and file identity say it was not
    // replaced; the hash says its bytes are still the ones we wrote.
    return saved.exists && saved.hashed && now.exists && saved.size == now.size && saved.modifiedNs == now.modifiedNs
           && saved.inode == now.inode && saved.hash == contentHash;
}

bool hashFile(const QString &path, quint64 *hash)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    ContentHash h;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = f.read(block.data(), block.size());
        if (got < 0)
            return false;
        if (got == 0)
            break;
        h.add(QByteArrayView(block.constData(), got));
    }
    *hash = h.value();
    return true;
}

bool stillSameFile(const QString &path, const FileFingerprint &known)
{
    const FileFingerprint now = FileFingerprint::ofStatus(path);
    if (!now.sameStatus(known))
        return false;
    if (!now.exists)
        return true;
    // Times move in steps of the kernel's clock tick (a few milliseconds) on
    // Linux, and of whole seconds on some file systems (FAT, some network
    // shares): within one step two writes can leave the same status.
    const qint64 nowNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
    const bool coarse = now.modifiedNs % 1000000000 == 0 || nowNs - now.modifiedNs < 100000000;
    if (!coarse || !known.hashed)
        return true;
    quint64 hash = 0;
    return hashFile(path, &hash) && hash == known.hash;
}

} // namespace pellaro
