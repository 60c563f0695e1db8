// libFuzzer target of the record file: the input becomes Data.txt, which is
// loaded, saved, loaded again and saved again through RecordFile, as the
// program does. Besides the sanitizers it checks that
//   - reads cut into small blocks give the rows one whole read gives,
//   - the saved file loads back into the rows that were saved,
//   - saving those rows again writes the same bytes.
// The loader's own changes (separators added to short lines, cells after the
// sixth dropped, a lone CR ending a line, blank lines skipped, U+FFFD for
// bytes it cannot decode, UTF-8 saved as GB18030) all happen in the first
// load, so from there on nothing may change.
//
// Input layout: the low three bits of the first byte say how many block
// sizes follow (0: reads as large as the loader asks), one byte each, size =
// byte + 1; the loader's reads take them in turn, round and round. The rest
// is the file.

#include "core/RecordFile.h"
#include "core/RecordTable.h"
#include "core/TextDecoding.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

using namespace pellaro;

namespace {

class ChoppedFile : public RecordFile
{
public:
    ChoppedFile(const QString &folder, const std::vector<qint64> &sizes) : RecordFile(folder), m_sizes(sizes) {}

protected:
    qint64 readBlock(QFile &file, char *data, qint64 maxSize) override
    {
        if (m_sizes.empty())
            return RecordFile::readBlock(file, data, maxSize);
        const qint64 size = m_sizes[m_next++ % m_sizes.size()];
        return RecordFile::readBlock(file, data, std::min(maxSize, size));
    }

private:
    std::vector<qint64> m_sizes;
    size_t m_next = 0;
};

QString g_folder;

QString dataPath()
{
    return QDir(g_folder).filePath(QStringLiteral("Data.txt"));
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// A report as its fields: the fuzz target has no windows to word it.
QString describe(const Report &r)
{
    return QStringLiteral("report %1, cause %2, reading %3, %4 %5")
        .arg(int(r.kind))
        .arg(int(r.cause))
        .arg(r.reading)
        .arg(r.path, r.system.description);
}

QString describe(const Reports &reports)
{
    QStringList lines;
    for (const Report &r : reports)
        lines << describe(r);
    return lines.join(QLatin1Char('\n'));
}

QString describe(const RecordTable &t)
{
    QStringList rows;
    for (qsizetype r = 1; r <= t.count(); ++r) {
        QStringList cells;
        for (const QString &c : t.cells(r))
            cells << QString::fromLatin1(c.toUtf8().toPercentEncoding(" "));
        rows << QStringLiteral("  %1: %2").arg(r).arg(cells.join(QLatin1Char('|')));
    }
    return rows.join(QLatin1Char('\n'));
}

[[noreturn]] void fail(const char *what, const QByteArray &file, const QString &detail = QString())
{
    std::fprintf(stderr, "\nFUZZ FINDING: %s\nfile (hex): %s\n%s\n", what, file.toHex().constData(),
                 detail.toLocal8Bit().constData());
    std::abort();
}

bool sameRows(const RecordTable &a, const RecordTable &b)
{
    if (a.count() != b.count())
        return false;
    for (qsizetype r = 1; r <= a.count(); ++r) {
        if (a.cells(r) != b.cells(r))
            return false;
    }
    return true;
}

// A cell with each run of U+FFFD as one: how many replacement characters a
// run of invalid bytes becomes depends on where the converter's calls split
// it, and says nothing about the text (the file is backed up before such a
// text is ever saved). Every real character, "|" and line break must agree.
QString withRunsOfReplacementsAsOne(const QString &cell)
{
    QString out;
    for (QChar c : cell) {
        if (c == QChar::ReplacementCharacter && out.endsWith(QChar::ReplacementCharacter))
            continue;
        out.append(c);
    }
    return out;
}

bool sameRowsButReplacementRuns(const RecordTable &a, const RecordTable &b)
{
    if (a.count() != b.count())
        return false;
    for (qsizetype r = 1; r <= a.count(); ++r) {
        for (int k = 1; k <= RecordTable::SubItemCount; ++k) {
            if (withRunsOfReplacementsAsOne(a.subItem(r, k)) != withRunsOfReplacementsAsOne(b.subItem(r, k)))
                return false;
        }
    }
    return true;
}

void clearFolder()
{
    QDir dir(g_folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        dir.remove(name);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // run.sh points TMPDIR at a memory file system: every save syncs.
    static QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("pellaro-fuzz-%1").arg(getpid()));
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        std::exit(1);
    }
    g_folder = folder;
    std::atexit([] { QDir(g_folder).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t sizeCount = std::min<size_t>(data[0] & 7u, size - 1);
    std::vector<qint64> sizes;
    for (size_t k = 0; k < sizeCount; ++k)
        sizes.push_back(qint64(data[1 + k]) + 1);
    const QByteArray input(reinterpret_cast<const char *>(data + 1 + sizeCount), qsizetype(size - 1 - sizeCount));

    clearFolder();
    {
        QFile f(dataPath());
        if (!f.open(QIODevice::WriteOnly) || f.write(input) != input.size() || !f.flush())
            std::abort();
    }

    // The reference: the whole file in one read.
    RecordTable whole;
    RecordFile plainFile(g_folder);
    const StoreResult wholeLoad = plainFile.loadData(whole);
    if (!wholeLoad.ok)
        fail("a plain file did not load", input, describe(wholeLoad.error));

    RecordTable first;
    ChoppedFile file(g_folder, sizes);
    const StoreResult load1 = file.loadData(first);
    if (!load1.ok)
        fail("a plain file did not load in small blocks", input, describe(load1.error));

    // The whole file decides its encoding, and no read boundary may change
    // a character (a broken code at the end of a block once took the "|"
    // after it): blocks of any size read as the whole file does.
    if (!sameRowsButReplacementRuns(first, whole) || load1.notices != wholeLoad.notices) {
        fail("reading in small blocks changed the records", input,
             QStringLiteral("whole read:\n%1\n%2\nsmall blocks:\n%3\n%4")
                 .arg(describe(whole), describe(wholeLoad.notices), describe(first), describe(load1.notices)));
    }

    const StoreResult save1 = file.saveData(first);
    if (!save1.ok)
        fail("the loaded records could not be saved", input,
             describe(save1.error) + QStringLiteral("\n") + describe(first));
    const QByteArray saved1 = readAll(dataPath());

    RecordTable second;
    ChoppedFile again(g_folder, sizes);
    const StoreResult load2 = again.loadData(second);
    if (!load2.ok)
        fail("the saved file did not load", input, describe(load2.error));

    // A save is GB18030 even where its bytes are valid UTF-8 too (those of
    // "璁板綍" are the UTF-8 bytes of "记录"): the note of the program's own
    // last save tells the next load so, and it reads what was saved.
    if (!sameRows(first, second)) {
        fail("the saved file loaded into other records", input,
             QStringLiteral("saved (hex): %1\nfirst load:\n%2\nsecond load:\n%3")
                 .arg(QString::fromLatin1(saved1.toHex()), describe(first), describe(second)));
    }
    if (!load2.notices.empty())
        fail("the saved file needs a notice", input, describe(load2.notices));

    const StoreResult save2 = again.saveData(second);
    if (!save2.ok)
        fail("the second save failed", input, describe(save2.error));
    const QByteArray saved2 = readAll(dataPath());
    if (saved2 != saved1) {
        fail("a second save wrote other bytes", input,
             QStringLiteral("first save (hex): %1\nsecond save (hex): %2")
                 .arg(QString::fromLatin1(saved1.toHex()), QString::fromLatin1(saved2.toHex())));
    }
    return 0;
}
