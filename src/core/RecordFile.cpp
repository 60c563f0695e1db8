#include "core/RecordFile.h"

#include "core/TextAccumulator.h"

#include "core/Gb18030.h"
#include "core/RecordTable.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtAlgorithms>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace pellaro {

namespace {

constexpr qint64 ReadChunk = 4 << 20;
constexpr qint32 WriteChunkBytes = 1 << 20;
const QString CanonicalName = QStringLiteral("Data.txt");
const QString CreatedName = QStringLiteral("DATA.txt");

QString loadFailure(const QString &path, const QString &reason)
{
    return QStringLiteral("无法读取数据文件“%1”：%2。\n为保护其中的记录，在重新成功读取这个文件之前，程序不会改写它。")
        .arg(QDir::toNativeSeparators(path), reason);
}

QString saveFailure(const QString &path, const QString &reason)
{
    return QStringLiteral("无法保存数据文件“%1”：%2。\n原文件没有改动，下次修改记录时会再次尝试保存。")
        .arg(QDir::toNativeSeparators(path), reason);
}

// The position of the next "|" or CR at or after i, or n.
inline qint64 nextStop(const char16_t *p, qint64 i, qint64 n)
{
#if defined(__SSE2__)
    const __m128i bar = _mm_set1_epi16(short(u'|'));
    const __m128i cr = _mm_set1_epi16(short(u'\r'));
    for (; n - i >= 8; i += 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const unsigned hits =
            unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(chars, bar), _mm_cmpeq_epi16(chars, cr))));
        if (hits != 0)
            return i + qCountTrailingZeroBits(hits) / 2;
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == u'|' || p[i] == u'\r')
            return i;
    }
    return n;
}

// Splits decoded text into records and lays each one out as "c1|...|c6".
// A line ends at CR LF or a lone CR; a lone LF belongs to the line. Lines
// holding nothing but spaces make no record; fields after the sixth are
// dropped, and the result says whether any were.
bool splitRecords(QString &text, std::vector<RecordTable::PendingRow> &rows)
{
    bool dropped = false;
    struct ShortLine
    {
        size_t row;
        qint64 start;
        qint64 length;
        int fields;
    };
    std::vector<ShortLine> shortLines;
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const qint64 n = text.size();
    qint64 i = 0;
    while (i < n) {
        const qint64 start = i;
        RecordTable::PendingRow row{start, {}};
        int field = 0;
        qint64 fieldStart = start;
        qint64 end = n;
        for (;;) {
            i = nextStop(p, i, n);
            if (i == n)
                break;
            if (p[i] == u'\r') {
                end = i;
                break;
            }
            if (field < RecordTable::SubItemCount)
                row.length[size_t(field)] = quint32(i - fieldStart);
            ++field;
            fieldStart = ++i;
        }
        if (field < RecordTable::SubItemCount)
            row.length[size_t(field)] = quint32(end - fieldStart);
        // step over the terminator
        if (i < n) {
            ++i;
            if (i < n && p[i] == u'\n')
                ++i;
        }
        // A line with a separator is never blank; one without is when it
        // holds spaces only.
        if (field == 0 && std::all_of(p + start, p + end, [](char16_t c) { return c == u' '; }))
            continue;
        const int fields = field + 1;
        dropped = dropped || fields > RecordTable::SubItemCount;
        if (fields < RecordTable::SubItemCount)
            shortLines.push_back({rows.size(), start, end - start, fields});
        rows.push_back(row);
        // Size the list once from the first records rather than doubling it
        // (and copying it) twenty times on the way to a million.
        if (rows.size() == 1024 && i < n)
            rows.reserve(size_t(double(n) / double(i) * 1024 * 1.05));
    }
    // Lines with missing cells get a full copy with the missing separators
    // added, so every record in the pool has the same shape.
    for (const ShortLine &s : shortLines) {
        QString padded = text.mid(s.start, s.length);
        padded.append(QString(RecordTable::SubItemCount - s.fields, QChar(u'|')));
        rows[s.row].offset = text.size();
        text.append(padded);
    }
    return dropped;
}

// Whether a block reads as UTF-8, as QStringDecoder would judge it. A GB18030
// file nearly always gives itself away within its first few characters, by
// a byte no UTF-8 decoder accepts there; only when none does is the whole
// block run through the decoder.
bool readsAsUtf8(QByteArrayView block)
{
    // Chinese in UTF-8 takes three bytes a character. Text whose only
    // non-ASCII bytes form two-byte sequences is just as valid GB18030 (our
    // own saves of "小" are D0 A1), and reading it as GB18030 keeps its bytes.
    bool sawLong = false;
    const auto *p = reinterpret_cast<const unsigned char *>(block.data());
    const unsigned char *const end = p + block.size();
    while (p < end) {
        if (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        // A continuation byte where a character should start, or no lead
        // byte UTF-8 has at all.
        if (b < 0xC0 || b >= 0xF8)
            return false;
        const int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        sawLong = sawLong || length > 2;
        if (end - p < length)
            break; // cut off by the end of the block
        for (int k = 1; k < length; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
        }
        p += length;
    }
    if (!sawLong)
        return false;
    QStringDecoder probe(QStringConverter::Utf8);
    (void)probe.decode(block);
    return !probe.hasError();
}

QString reasonFor(const QFileDevice &f, int savedErrno)
{
    return ioReasonText(savedErrno, f.errorString());
}

} // namespace

QString ioReasonText(int e, const QString &fallback)
{
    switch (e) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("磁盘空间不足");
    case EROFS:
        return QStringLiteral("磁盘或文件夹是只读的");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有访问权限");
    case EISDIR:
        return QStringLiteral("这是一个文件夹，不是文件");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("文件夹不存在");
    case EIO:
        return QStringLiteral("读写出错（输入/输出错误）");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("文件正被其他程序占用");
    case ENOMEM:
        return QStringLiteral("内存不足");
    default:
        return fallback.isEmpty() ? QStringLiteral("未知错误") : QStringLiteral("系统错误（%1）").arg(fallback);
    }
}

RecordFile::RecordFile(const QString &folder) : m_folder(folder) {}

RecordFile::~RecordFile() = default;

QStringList RecordFile::matchingPaths() const
{
    // On a case-sensitive file system, find the file whatever its letter case,
    // so that load and save always reach the same one.
    const QDir dir(m_folder);
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList found;
    for (const QString &name : names) {
        if (name.compare(CanonicalName, Qt::CaseInsensitive) == 0)
            found << dir.filePath(name);
    }
    return found;
}

QString RecordFile::existingPath() const
{
    const QStringList found = matchingPaths();
    return found.isEmpty() ? QString() : found.first();
}

QString RecordFile::path() const
{
    const QString existing = existingPath();
    if (!existing.isEmpty())
        return existing;
    // Gone for now: a save brings it back under the name it had.
    return m_knownPath.isEmpty() ? QDir(m_folder).filePath(CreatedName) : m_knownPath;
}

namespace {

QString severalFiles(const QStringList &paths)
{
    QStringList names;
    for (const QString &p : paths)
        names << QFileInfo(p).fileName();
    return QStringLiteral("文件夹里有不止一个数据文件（%1），请只保留一个").arg(names.join(QStringLiteral("、")));
}

} // namespace

qint64 RecordFile::readBlock(QFile &file, char *data, qint64 maxSize)
{
    return file.read(data, maxSize);
}

qint64 RecordFile::writeBlock(QSaveFile &file, const char *data, qint64 size)
{
    return file.write(data, size);
}

bool RecordFile::openForWriting(QSaveFile &file)
{
    return file.open(QIODevice::WriteOnly);
}

StoreResult RecordFile::LoadData(RecordTable &table)
{
    StoreResult result;
    const QStringList candidates = matchingPaths();
    const QString filePath = candidates.isEmpty() ? QString() : candidates.first();
    if (filePath.isEmpty()) {
        // Nothing to read yet; the first save creates the file.
        m_savesBlocked = false;
        m_backupPending = false;
        m_knownPath.clear();
        return result;
    }
    auto fail = [&](const QString &reason) {
        m_savesBlocked = true;
        result.ok = false;
        result.error = loadFailure(filePath, reason);
        return result;
    };
    if (candidates.size() > 1)
        return fail(severalFiles(candidates));
    const QFileInfo info(filePath);
    if (info.isDir())
        return fail(QStringLiteral("这是一个文件夹，不是文件"));
    if (!info.isFile())
        return fail(QStringLiteral("这不是普通文件"));

    QFile file(filePath);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        return fail(reasonFor(file, errno));

    // Decode chunk by chunk so the raw bytes never sit in memory beside the text.
    const qint64 size = file.size();
    QString text;
    QByteArray chunk(ReadChunk, Qt::Uninitialized);
    errno = 0;
    qint64 got = readBlock(file, chunk.data(), ReadChunk);
    if (got < 0)
        return fail(reasonFor(file, errno));
    const QByteArrayView firstBlock(chunk.constData(), got);
    const bool hadBom = firstBlock.startsWith("\xEF\xBB\xBF");
    // Valid UTF-8 in the first block means a UTF-8 file (plain ASCII reads
    // the same either way); if a later block proves otherwise, start again.
    bool utf8 = hadBom || readsAsUtf8(firstBlock);
    // GB18030 goes through the tables until they meet a byte sequence they
    // leave to the converter; then the converter reads the file again.
    bool tables = gb18030::available();
    bool decodeErrors = false;
    for (;;) {
        bool restart = false;
        if (!utf8 && tables) {
            gb18030::Decoder decoder;
            qsizetype used = 0;
            // reserve first: resize alone would round the block up to a
            // power of two, a quarter of a gigabyte for a million records.
            text.reserve(qsizetype(size) + 3);
            text.resize(qsizetype(size) + 3);
            while (got > 0) {
                if (text.size() < used + got + 3)
                    text.resize(used + got + 3); // the file grew while we read it
                const qsizetype n = decoder.decode(QByteArrayView(chunk.constData(), got),
                                                   reinterpret_cast<char16_t *>(text.data()) + used);
                if (n < 0)
                    break;
                used += n;
                errno = 0;
                got = readBlock(file, chunk.data(), ReadChunk);
                if (got < 0)
                    return fail(reasonFor(file, errno));
            }
            if (got == 0 && decoder.atBoundary()) {
                text.truncate(used);
                break;
            }
            tables = false;
            restart = true;
        } else {
            QStringDecoder decoder = utf8 ? QStringDecoder(QStringConverter::Utf8) : QStringDecoder(encodingName());
            text.reserve(qsizetype(size) + 2);
            while (got > 0) {
                text.append(decoder.decode(QByteArrayView(chunk.constData(), got)));
                if (decoder.hasError() && utf8 && !hadBom) {
                    utf8 = false;
                    restart = true;
                    break;
                }
                errno = 0;
                got = readBlock(file, chunk.data(), ReadChunk);
                if (got < 0)
                    return fail(reasonFor(file, errno));
            }
            if (!restart) {
                // A character cut off by the end of the file: one more byte makes
                // the decoder give up on it and count the error.
                text.append(decoder.decode(QByteArrayView("\r", 1)));
                text.chop(1);
                decodeErrors = decoder.hasError();
                break;
            }
        }
        text.clear();
        errno = 0;
        if (!file.seek(0))
            return fail(reasonFor(file, errno));
        got = readBlock(file, chunk.data(), ReadChunk);
        if (got < 0)
            return fail(reasonFor(file, errno));
    }
    file.close();
    chunk = QByteArray();

    // Read as UTF-8 without a byte-order mark and not plain ASCII: most
    // likely right, but a short GBK file can pass for UTF-8 too.
    const bool guessedUtf8 =
        utf8 && !hadBom && std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0x7F; });

    std::vector<RecordTable::PendingRow> rows;
    const bool droppedCells = splitRecords(text, rows);
    table.appendLaidOutRows(std::move(text), rows);

    m_savesBlocked = false;
    m_knownPath = filePath;
    m_pendingSource = filePath;
    // Whenever the first save could lose or change text as it was read, the
    // original is copied aside before that save. (Separators added to short
    // lines, or a lone CR becoming a line break, change no text.)
    QString why;
    if (decodeErrors)
        why = QStringLiteral("中有无法识别的字符，已尽量读取");
    else if (droppedCells)
        why = QStringLiteral("中有的行多于六栏（换行符也许不是 CR LF），多出的部分不会保存");
    else if (guessedUtf8)
        why = QStringLiteral("按 UTF-8 编码读取，保存时将改用 GB18030 编码");
    m_backupPending = !why.isEmpty();
    if (m_backupPending) {
        result.notice = QStringLiteral("数据文件“%1”%2。保存前会先把原文件原样备份在它旁边。")
                            .arg(QDir::toNativeSeparators(filePath), why);
    }
    return result;
}

QString RecordFile::makeBackup(const QString &source, QString *error)
{
    const QFileInfo info(source);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = info.dir().filePath(info.fileName() + QStringLiteral(".") + stamp + QStringLiteral(".bak"));
    for (int i = 2; QFileInfo::exists(target); ++i)
        target = info.dir().filePath(info.fileName() + QStringLiteral(".%1-%2.bak").arg(stamp).arg(i));
    QFile src(source);
    errno = 0;
    if (!src.copy(target)) {
        *error =
            saveFailure(source, QStringLiteral("无法先备份原文件（%1）").arg(ioReasonText(errno, src.errorString())));
        return {};
    }
    return target;
}

StoreResult RecordFile::SaveData(const RecordTable &table)
{
    StoreResult result;
    const QString filePath = path();
    auto fail = [&](const QString &reason) {
        result.ok = false;
        result.error = saveFailure(filePath, reason);
        return result;
    };
    const QStringList candidates = matchingPaths();
    if (candidates.size() > 1) {
        result.ok = false;
        result.error =
            QStringLiteral("%1。为保护其中的记录，这次修改没有保存。\n保留一个后请用“检查 → 刷新数据”读取它。")
                .arg(severalFiles(candidates));
        return result;
    }
    // The file that could not be read is gone: nothing left to protect.
    if (m_savesBlocked && candidates.isEmpty())
        m_savesBlocked = false;
    if (m_savesBlocked) {
        result.ok = false;
        result.error = QStringLiteral("数据文件“%1”上次未能读取，为保护其中的记录，这次修改没有保存。\n"
                                      "请排除问题后用“检查 → 刷新数据”重新读取。")
                           .arg(QDir::toNativeSeparators(filePath));
        return result;
    }

    if (QFileInfo::exists(filePath) && filePath != m_knownPath) {
        // The file appeared (or was renamed) after the last load: its records
        // are not in the list, and writing the list over it would lose them.
        result.ok = false;
        result.error = QStringLiteral("数据文件“%1”是在程序读取数据之后才出现的，为保护其中的记录，没有覆盖它。\n"
                                      "请用“检查 → 刷新数据”读取它。")
                           .arg(QDir::toNativeSeparators(filePath));
        return result;
    }

    if (m_backupPending && QFileInfo::exists(m_pendingSource)) {
        QString error;
        const QString backup = makeBackup(m_pendingSource, &error);
        if (backup.isEmpty()) {
            result.ok = false;
            result.error = error;
            return result;
        }
        m_lastBackup = backup;
        m_backupPending = false;
        result.notice = QStringLiteral("保存前已把原数据文件原样备份为“%1”。").arg(QDir::toNativeSeparators(backup));
    }

    QSaveFile file(filePath);
    errno = 0;
    if (!openForWriting(file))
        return fail(reasonFor(file, errno));

    QStringEncoder converter(encodingName());
    bool useConverter = !gb18030::available();
    QByteArray bytes;
    bytes.reserve(WriteChunkBytes + (64 << 10));
    auto encode = [&](QStringView piece) -> bool {
        if (!useConverter) {
            const qsizetype done = gb18030::encode(piece, bytes);
            if (done == piece.size())
                return true;
            // From an unpaired surrogate on, the converter decides, as it
            // always has, whether the text can be saved at all.
            useConverter = true;
            piece = piece.mid(done);
        }
        bytes.append(converter.encode(piece));
        if (converter.hasError()) {
            file.cancelWriting();
            fail(QStringLiteral("记录中有无法保存的字符"));
            return false;
        }
        return true;
    };
    auto writeOut = [&]() -> bool {
        errno = 0;
        if (writeBlock(file, bytes.constData(), bytes.size()) != bytes.size()) {
            const int e = errno;
            file.cancelWriting();
            fail(reasonFor(file, e));
            return false;
        }
        bytes.truncate(0); // keeps the buffer for the next piece
        return true;
    };
    // The text is gathered in the accumulator and goes out in pieces of
    // about a megabyte, so saving a million records never holds a second
    // copy of them all. Rows the loader laid out still sit one after another
    // in the list's text, CR LF between them as in the file: such a run is
    // appended whole rather than a row at a time.
    TextAccumulator text;
    QString piece;
    auto flushText = [&]() -> bool {
        text.GetString(piece, false);
        text.Clear();
        const bool ok = encode(piece);
        piece.clear();
        return ok && (bytes.size() < WriteChunkBytes || writeOut());
    };
    // A piece the accumulator cannot take (a record of a gigabyte, or no
    // memory for it to grow) goes out on its own: never left out.
    auto append = [&](QStringView s) -> bool {
        if (text.CatString(s))
            return true;
        if (text.StringLenB() > 0 && !flushText())
            return false;
        if (text.CatString(s))
            return true;
        return encode(s) && (bytes.size() < WriteChunkBytes || writeOut());
    };
    const qsizetype n = table.count();
    for (qsizetype r = 1; r <= n;) {
        const QStringView first = table.joinedCells(r);
        const QChar *begin = first.data();
        qsizetype length = first.size();
        qsizetype last = r;
        while (last < n && length < WriteChunkBytes / 2) {
            const QStringView next = table.joinedCells(last + 1);
            if (next.data() != begin + length + 2 || begin[length] != u'\r' || begin[length + 1] != u'\n')
                break;
            length += 2 + next.size();
            ++last;
        }
        if (!append(QStringView(begin, length)) || (last < n && !append(u"\r\n")))
            return result;
        r = last + 1;
        if (text.StringLenB() >= WriteChunkBytes && !flushText())
            return result;
    }
    if (text.StringLenB() > 0 && !flushText())
        return result;
    if (bytes.size() > 0 && !writeOut())
        return result;

    errno = 0;
    if (!file.flush()) {
        const int e = errno;
        file.cancelWriting();
        return fail(reasonFor(file, e));
    }
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0) {
        const int e = errno;
        file.cancelWriting();
        return fail(ioReasonText(e, QString()));
    }
#endif
    errno = 0;
    if (!file.commit())
        return fail(reasonFor(file, errno));
    m_knownPath = filePath;
#ifdef Q_OS_UNIX
    // Make the rename itself survive a power cut.
    const QByteArray dirPath = QFile::encodeName(QFileInfo(filePath).absolutePath());
    const int dirFd = ::open(dirPath.constData(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
#endif
    return result;
}

} // namespace pellaro
