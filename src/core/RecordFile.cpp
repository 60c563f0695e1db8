#include "core/RecordFile.h"

#include "core/FileFingerprint.h"
#include "core/Platform.h"
#include "core/RecordFormat.h"
#include "core/RecordTable.h"
#include "core/TextDecoding.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace pellaro {

namespace {

constexpr qint32 WriteChunkBytes = 1 << 20;
const QString CanonicalName = QStringLiteral("Data.txt");
const QString CreatedName = QStringLiteral("DATA.txt");

Report failure(Report::Kind kind, const QString &path, Report::Cause cause)
{
    Report r;
    r.kind = kind;
    r.path = path;
    r.cause = cause;
    return r;
}

SystemError systemError(const QFileDevice &f, int savedErrno)
{
    return {savedErrno, f.errorString()};
}

Report systemFailure(Report::Kind kind, const QString &path, SystemError system)
{
    Report r = failure(kind, path, Report::Cause::System);
    r.system = std::move(system);
    return r;
}

} // namespace

RecordFile::RecordFile(const QString &folder) : m_folder(folder) {}

RecordFile::RecordFile(const QString &folder, const QString &fileName) : m_folder(folder), m_name(fileName) {}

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
        if (name.compare(m_name.isEmpty() ? CanonicalName : m_name, Qt::CaseInsensitive) == 0)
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
    return m_knownPath.isEmpty() ? QDir(m_folder).filePath(m_name.isEmpty() ? CreatedName : m_name) : m_knownPath;
}

namespace {

QStringList fileNames(const QStringList &paths)
{
    QStringList names;
    for (const QString &p : paths)
        names << QFileInfo(p).fileName();
    return names;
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

bool RecordFile::removeFile(QFile &file)
{
    return file.remove();
}

bool RecordFile::isSaveTemporaryName(const QString &name)
{
    if (name.size() != CanonicalName.size() + 7 || !name.startsWith(CanonicalName + u'.', Qt::CaseInsensitive))
        return false;
    // Random letters are nearly always of both cases with a capital after
    // the first; a word seldom is. A leftover of ours that happens to look
    // like one only stays.
    const QStringView tail = QStringView(name).last(6);
    bool lower = false, laterCapital = false;
    for (qsizetype i = 0; i < tail.size(); ++i) {
        const char16_t c = tail[i].unicode();
        if (c >= u'a' && c <= u'z')
            lower = true;
        else if (c >= u'A' && c <= u'Z')
            laterCapital = laterCapital || i > 0;
        else
            return false;
    }
    return lower && laterCapital;
}

StoreResult RecordFile::removeLeftoverTemporaries()
{
    StoreResult result;
    Report stayed;
    stayed.kind = Report::Kind::TemporariesStayed;
    // Regular files only (no links, folders or special files).
    const QFileInfoList entries = QDir(m_folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !isSaveTemporaryName(entry.fileName()))
            continue;
        QFile file(entry.filePath());
        errno = 0;
        if (!removeFile(file)) {
            Report part;
            part.path = entry.filePath();
            part.system = systemError(file, errno);
            stayed.parts.push_back(std::move(part));
        }
    }
    if (!stayed.parts.empty())
        result.notices.push_back(std::move(stayed));
    return result;
}

QString RecordFile::folderInOtherCaseWithRecords() const
{
    const QFileInfo self(m_folder);
    const QString name = self.fileName();
    const QFileInfoList siblings = self.dir().entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &sibling : siblings) {
        if (sibling.fileName() != name && sibling.fileName().compare(name, Qt::CaseInsensitive) == 0
            && RecordFile(sibling.absoluteFilePath()).exists())
            return sibling.absoluteFilePath();
    }
    return {};
}

// Loading is one pipeline, each step once:
//   find the file → read its bytes whole, hashing each block as it comes →
//   decide the encoding (a byte-order mark, or a UTF-8 scan that a GB18030
//   file stops within a few bytes; our own last save is never guessed at) →
//   convert UTF-8 or UTF-16 to GB18030 → split the lines into records,
//   checking each code → hand the bytes and records to the table.
// The steps up to the conversion are readData and may fail; the split and
// the hand-over are takeData and cannot (a file large enough to break the
// table's limits is split in readData, where the refusal still changes
// nothing), so a reload can let its old records go between them.
StoreResult RecordFile::loadData(RecordTable &table)
{
    ReadRecords read;
    StoreResult result = readData(read);
    if (!result.ok)
        return result;
    return takeData(std::move(read), table);
}

StoreResult RecordFile::readData(ReadRecords &read)
{
    StoreResult result;
    read = ReadRecords();
    const QStringList candidates = matchingPaths();
    const QString filePath = candidates.isEmpty() ? QString() : candidates.first();
    if (filePath.isEmpty())
        return result; // nothing to read yet; the first save creates the file
    auto fail = [&](Report error) {
        m_savesBlocked = true;
        result.ok = false;
        result.error = std::move(error);
        return result;
    };
    auto failFor = [&](Report::Cause cause) { return fail(failure(Report::Kind::LoadFailed, filePath, cause)); };
    auto failWith = [&](SystemError system) {
        return fail(systemFailure(Report::Kind::LoadFailed, filePath, std::move(system)));
    };
    if (candidates.size() > 1) {
        Report several = failure(Report::Kind::LoadFailed, filePath, Report::Cause::SeveralFiles);
        several.names = fileNames(candidates);
        return fail(std::move(several));
    }
    const QFileInfo info(filePath);
    if (info.isDir())
        return failFor(Report::Cause::Folder);
    if (!info.isFile())
        return failFor(Report::Cause::NotRegularFile);

    QFile file(filePath);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        return failWith(systemError(file, errno));
    // Taken before the read: a write that lands while we read shows later
    // as a change, never the other way round.
    read.known = FileFingerprint::ofStatus(filePath);
    read.path = filePath;

    // The steps, each once; see loadData.
    int readError = 0;
    if (!readWhole(file, read, &readError))
        return failWith(systemError(file, readError));
    file.close();
    read.ownSave = isOwnLastSave(m_folder, filePath, read.known.hash);
    const SplitLimits limits = splitLimits();
    if (chooseEncoding(read, limits) && !convertToGb18030(read))
        return failFor(Report::Cause::Unreadable);
    // Only bytes this large can hold a record or a row the table cannot:
    // they are split now, while a refusal still leaves everything as it was.
    if (!read.split && limits.mightBreak(read.bytes.size()))
        read.split = splitRecords(read.bytes, !read.ownSave, limits);
    if (read.split) {
        switch (read.split->refusal) {
        case SplitRecords::Refusal::None:
            break;
        case SplitRecords::Refusal::RecordTooLong: {
            Report tooLong = failure(Report::Kind::LoadFailed, filePath, Report::Cause::LineTooLong);
            tooLong.number = read.split->refusedLine;
            tooLong.limit = qint64(limits.maxRecordBytes);
            return fail(std::move(tooLong));
        }
        case SplitRecords::Refusal::TooManyRecords: {
            Report tooMany = failure(Report::Kind::LoadFailed, filePath, Report::Cause::TooManyRecords);
            tooMany.limit = qint64(limits.maxRecords);
            return fail(std::move(tooMany));
        }
        }
    }
    return result;
}

bool RecordFile::readWhole(QFile &file, ReadRecords &read, int *error)
{
    // The whole file in one buffer, through the seam a block at a time, each
    // block hashed while it is still in the cache. These bytes become the
    // table's pool.
    QByteArray &bytes = read.bytes;
    ContentHash hash;
    const qint64 expected = file.size();
    bytes.reserve(qsizetype(expected) + 1); // exactly: resize alone would round up
    bytes.resize(qsizetype(expected));
    prepareFreshMemory(bytes.data(), bytes.size());
    qint64 got = 0;
    for (;;) {
        if (got == bytes.size()) {
            // At the expected end: one more read says whether the file grew.
            char probe[64 << 10];
            errno = 0;
            const qint64 n = readBlock(file, probe, sizeof probe);
            if (n < 0) {
                *error = errno; // before anything freed on the way out can touch it
                return false;
            }
            if (n == 0)
                break;
            bytes.append(probe, qsizetype(n));
            hash.add(QByteArrayView(probe, qsizetype(n)));
            got += n;
            continue;
        }
        errno = 0;
        const qint64 n = readBlock(file, bytes.data() + got, qMin<qint64>(DecodeBlockBytes, bytes.size() - got));
        if (n < 0) {
            *error = errno;
            return false;
        }
        if (n == 0)
            break; // the file shrank while we read it
        hash.add(QByteArrayView(bytes.constData() + got, qsizetype(n)));
        got += n;
    }
    bytes.truncate(qsizetype(got));
    read.known.hash = hash.value();
    read.known.hashed = true;
    return true;
}

bool RecordFile::chooseEncoding(ReadRecords &read, const SplitLimits &limits)
{
    // Our own last save is GB18030 with CR LF line ends, whatever its bytes
    // happen to look like.
    if (read.ownSave)
        return false;
    QByteArray &bytes = read.bytes;
    const QByteArrayView head(bytes.constData(), qMin<qsizetype>(bytes.size(), 3));
    if (head.startsWith("\xEF\xBB\xBF") || head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
        return true;
    // Valid UTF-8 wins when it is convincing, or when the bytes are not
    // GB18030 (which the split finds out, and is then kept). A GB18030 file
    // stops the scan within a few bytes.
    Utf8Scanner scan;
    scan.feed(bytes);
    scan.finish();
    if (!scan.convincing()) {
        if (!scan.valid())
            return false;
        const qsizetype readBytes = bytes.size();
        read.split = splitRecords(bytes, true, limits);
        if (!read.split->badCodes)
            return false;
        bytes.truncate(readBytes); // drop the padded copies the split added
        read.split.reset();
    }
    // Decided here: the conversion need not look again.
    read.guessedUtf8 = true;
    return true;
}

bool RecordFile::convertToGb18030(ReadRecords &read)
{
    // UTF-8 and UTF-16 become GB18030 once, here. A byte-order mark decides
    // at once; UTF-8 without one was decided by chooseEncoding.
    QByteArray &bytes = read.bytes;
    qint64 at = 0;
    ByteSource source;
    source.size = bytes.size();
    source.read = [&](char *data, qint64 maxSize) {
        const qint64 n = qMin<qint64>(maxSize, bytes.size() - at);
        std::memcpy(data, bytes.constData() + at, size_t(n));
        at += n;
        return n;
    };
    source.rewind = [&] {
        at = 0;
        return true;
    };
    std::optional<DecodedText> decoded =
        decodeText(source, read.guessedUtf8 ? KnownEncoding::Utf8 : KnownEncoding::Unknown);
    if (!decoded)
        return false;
    read.encoding = decoded->encoding;
    read.decodeErrors = decoded->decodeErrors;
    read.guessedUtf8 = decoded->guessedUtf8;
    QByteArray converted;
    converted.reserve(decoded->text.size() * 2);
    prepareFreshMemory(converted.data(), converted.capacity());
    encodeGb18030(decoded->text, converted);
    decoded.reset();
    bytes = std::move(converted);
    return true;
}

StoreResult RecordFile::takeData(ReadRecords &&read, RecordTable &table)
{
    StoreResult result;
    if (read.path.isEmpty()) {
        // No file: nothing to protect, and nothing known of one.
        m_savesBlocked = false;
        m_backupPending = false;
        m_knownPath.clear();
        m_known = FileFingerprint();
        m_lastLoadExact = true;
        m_lastLoadFullLine = false;
        return result;
    }
    QByteArray &bytes = read.bytes;
    // Split: one walk over the bytes that finds lines and cells and checks
    // every code. It cannot be refused here (see readData).
    if (!read.split)
        read.split = splitRecords(bytes, !read.ownSave, splitLimits());
    SplitRecords &split = *read.split;
    Q_ASSERT(split.refusal == SplitRecords::Refusal::None);
    if (read.encoding == TextEncoding::Gb18030)
        read.decodeErrors = split.badCodes;
    const bool decodeErrors = read.decodeErrors;
    const TextEncoding encoding = read.encoding;

    m_lastLoadExact = encoding == TextEncoding::Gb18030 && !decodeErrors && split.asRead;
    m_lastLoadFullLine = split.fullLine;
    const qsizetype firstNew = table.count() + 1;
    table.appendParsed(std::move(bytes), std::move(split.records), std::move(split.longEnds));
    if (decodeErrors && encoding == TextEncoding::Gb18030) {
        // Broken codes are saved as the U+FFFD they read as, as a converter
        // would: the file then reads cleanly, and the backup keeps the original.
        for (qsizetype p = firstNew; p <= table.count(); ++p) {
            for (int k = 1; k <= RecordTable::SubItemCount; ++k) {
                bool broken = false;
                const QString text = decodeGb18030(table.cellBytes(p, k), &broken);
                if (broken)
                    table.setSubItem(p, k, text);
            }
        }
    }

    const QString filePath = read.path;
    m_known = read.known;
    m_savesBlocked = false;
    m_knownPath = filePath;
    m_pendingSource = filePath;
    // Whenever the first save would not write the bytes as they were read,
    // the original is copied aside before that save: a record the user did
    // not touch is never changed without a copy, even when no text seems to
    // change (padded short lines, other line ends, a byte-order mark), since
    // the reading itself may be wrong. The reasons below are told at once;
    // the others at that save, which names the copy.
    // One reason of the first four is told, the most serious.
    quint8 why = 0;
    if (decodeErrors)
        why = Report::DecodeErrors;
    else if (split.droppedCells)
        why = Report::ExtraCells;
    else if (encoding == TextEncoding::Utf16)
        why = Report::Utf16;
    else if (read.guessedUtf8)
        why = Report::Utf8;
    if (split.lfLineEnds)
        why |= Report::LfLineEnds;
    m_backupPending = why != 0 || !m_lastLoadExact;
    if (why != 0) {
        Report changes;
        changes.kind = Report::Kind::ReadWithChanges;
        changes.path = filePath;
        changes.reading = why;
        result.notices.push_back(std::move(changes));
    }
    const QString unusableNote = unusableOwnSaveNote(m_folder);
    if (!unusableNote.isEmpty()) {
        Report note;
        note.kind = Report::Kind::OwnSaveNoteUnusable;
        note.path = unusableNote;
        result.notices.push_back(std::move(note));
    }
    return result;
}

bool RecordFile::stillKnown(const QString &path)
{
    if (stillSameFile(path, m_known))
        return true;
    // Written again with the same bytes (a sync tool, a copy put back): no
    // other program's version to keep. Its new status is taken on, so the
    // next look needs no read. The status is taken before the read, so a
    // write that lands during it still shows later.
    const FileFingerprint now = FileFingerprint::ofStatus(path);
    if (!m_known.exists || !m_known.hashed || !now.exists || now.size != m_known.size || !QFileInfo(path).isFile())
        return false;
    quint64 hash = 0;
    if (!hashFile(path, &hash) || hash != m_known.hash)
        return false;
    m_known = now;
    m_known.hash = hash;
    m_known.hashed = true;
    followOwnSave(m_folder, m_known);
    return true;
}

bool RecordFile::changedElsewhere()
{
    if (!m_known.exists)
        return exists();
    return !stillKnown(m_knownPath);
}

namespace {

constexpr int KeptBackups = 20;
constexpr qint64 BackupBytesPerFileByte = 20;

// Removes the oldest of our own backups of `info`'s file (by their own name
// pattern only) until the newest, with room for one more of `nextSize`
// bytes, are no more than KeptBackups files and `maxBytes` in all. Best
// effort: a backup that cannot be removed is left.
void pruneBackups(const QFileInfo &info, qint64 nextSize, qint64 maxBytes)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.(\\d{8}-\\d{6})(?:-(\\d+))?\\.bak$"));
    struct Backup
    {
        QString stamp;
        int number; // the second within the same second is 2
        QFileInfo file;
    };
    std::vector<Backup> backups;
    const QDir dir = info.dir();
    const QString prefix = info.fileName();
    const QFileInfoList entries =
        dir.entryInfoList({prefix + QStringLiteral(".*.bak")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (entry.isSymLink() || !name.startsWith(prefix))
            continue;
        const QRegularExpressionMatch m = pattern.match(QStringView(name).sliced(prefix.size()));
        if (m.hasMatch())
            backups.push_back({m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt(), entry});
    }
    // Newest first, by the time in the name: copies keep no time of their own.
    std::sort(backups.begin(), backups.end(), [](const Backup &a, const Backup &b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.number > b.number;
    });
    qint64 total = nextSize;
    int count = 1;
    for (const Backup &b : backups) {
        total += b.file.size();
        ++count;
        if (count > KeptBackups || total > maxBytes)
            QFile::remove(b.file.filePath());
    }
}

} // namespace

QString RecordFile::makeBackup(const QString &source, Report *error)
{
    const QFileInfo info(source);
    // Backups are kept within a limit, or a sync tool's rewrites would fill
    // the disk: the oldest go first, before the new one is made so that a
    // full disk still has room for it. The limit follows the larger of the
    // file now and as last known, so a file emptied elsewhere does not take
    // the copies of its records with it.
    pruneBackups(info, info.size(), BackupBytesPerFileByte * qMax(info.size(), m_known.size));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = info.dir().filePath(info.fileName() + QStringLiteral(".") + stamp + QStringLiteral(".bak"));
    for (int i = 2; QFileInfo::exists(target); ++i)
        target = info.dir().filePath(info.fileName() + QStringLiteral(".%1-%2.bak").arg(stamp).arg(i));
    QFile src(source);
    errno = 0;
    if (!src.copy(target)) {
        *error = failure(Report::Kind::SaveFailed, source, Report::Cause::BackupFailed);
        error->system = systemError(src, errno);
        return {};
    }
    return target;
}

StoreResult RecordFile::saveData(const RecordTable &table)
{
    StoreResult result;
    const QString filePath = path();
    auto refuse = [&](Report error) {
        result.ok = false;
        result.error = std::move(error);
        return result;
    };
    auto fail = [&](Report::Cause cause) { return refuse(failure(Report::Kind::SaveFailed, filePath, cause)); };
    auto failWith = [&](SystemError system) {
        return refuse(systemFailure(Report::Kind::SaveFailed, filePath, std::move(system)));
    };
    const QStringList candidates = matchingPaths();
    if (candidates.size() > 1) {
        Report several = failure(Report::Kind::SaveRefusedSeveralFiles, filePath, Report::Cause::SeveralFiles);
        several.names = fileNames(candidates);
        return refuse(std::move(several));
    }
    // The file that could not be read is gone: nothing left to protect.
    if (m_savesBlocked && candidates.isEmpty())
        m_savesBlocked = false;
    if (m_savesBlocked)
        return refuse(failure(Report::Kind::SaveRefusedUnread, filePath, Report::Cause::None));

    if (QFileInfo::exists(filePath) && filePath != m_knownPath) {
        // The file appeared (or was renamed) after the last load: its records
        // are not in the list, and writing the list over it would lose them.
        return refuse(failure(Report::Kind::SaveRefusedNewFile, filePath, Report::Cause::None));
    }

    if (m_known.exists && filePath == m_knownPath && QFileInfo::exists(filePath) && !stillKnown(filePath)) {
        // Someone else wrote the file since we last read or wrote it (a sync
        // tool, a spreadsheet, a hand edit). Their version is kept whole
        // beside it before ours goes in; the records in the list are saved.
        Report error;
        const QString backup = makeBackup(filePath, &error);
        if (backup.isEmpty())
            return refuse(std::move(error));
        m_lastBackup = backup;
        m_backupPending = false; // what was read is gone; the copy above is what was there
        Report changed = failure(Report::Kind::ChangedElsewhere, filePath, Report::Cause::None);
        changed.otherPath = backup;
        result.notices.push_back(std::move(changed));
    }

    if (m_backupPending && QFileInfo::exists(m_pendingSource)) {
        Report error;
        const QString backup = makeBackup(m_pendingSource, &error);
        if (backup.isEmpty())
            return refuse(std::move(error));
        m_lastBackup = backup;
        m_backupPending = false;
        Report backedUp = failure(Report::Kind::BackedUp, m_pendingSource, Report::Cause::None);
        backedUp.otherPath = backup;
        result.notices.push_back(std::move(backedUp));
    }

    if (table.hasUnsavableText())
        return fail(Report::Cause::UnsavableText);

    // Windows does not replace a file marked read-only (nor does QSaveFile
    // try); the user can clear the mark, so say that rather than "no access".
    if (isReadOnlyFile(filePath))
        return fail(Report::Cause::ReadOnlyFile);

    QSaveFile file(filePath);
    errno = 0;
    if (!openForWriting(file))
        return failWith(systemError(file, errno));

    // The rows are GB18030 bytes already: runs of rows that lie one after
    // another in the pool, as read, go out as they are, a megabyte or so at
    // a time, with no copy of them all.
    ContentHash written;
    bool writeFailed = false;
    const auto recordAt = [&table](qsizetype i) { return table.recordBytes(i + 1); };
    const auto writeOut = [&](QByteArrayView piece) -> bool {
        written.add(piece);
        errno = 0;
        if (writeBlock(file, piece.data(), piece.size()) != piece.size()) {
            const int e = errno;
            file.cancelWriting();
            failWith(systemError(file, e));
            writeFailed = true;
            return false;
        }
        return true;
    };
    if (!joinRecords(table.count(), recordAt, WriteChunkBytes, writeOut) || writeFailed)
        return result;

    errno = 0;
    if (!file.flush()) {
        const int e = errno;
        file.cancelWriting();
        return failWith(systemError(file, e));
    }
    int syncError = 0;
    if (!syncFile(file, &syncError)) {
        file.cancelWriting();
        return failWith({syncError, QString()});
    }
    errno = 0;
    if (!file.commit()) {
        const int e = errno;
        // On Windows a program that has the file open can stop the replace;
        // the user can close it, so name it.
        const FileHolders holders = fileHolders(filePath);
        if (holders.held) {
            Report held = failure(Report::Kind::SaveFailed, filePath, Report::Cause::HeldByPrograms);
            held.names = holders.programs;
            return refuse(std::move(held));
        }
        return failWith(systemError(file, e));
    }
    m_knownPath = filePath;
    m_known = FileFingerprint::ofStatus(filePath);
    m_known.hash = written.value();
    m_known.hashed = true;
    m_lastLoadExact = true;
    // Make the rename itself survive a power cut.
    int folderError = 0;
    if (!syncFolder(QFileInfo(filePath).absolutePath(), &folderError)) {
        Report unsure = failure(Report::Kind::SavedUnsynced, filePath, Report::Cause::System);
        unsure.system.code = folderError;
        result.notices.push_back(std::move(unsure));
    }
    // After the sync: the save is safe without waiting for the note too.
    rememberOwnSave(m_folder, m_known);
    return result;
}

} // namespace pellaro
