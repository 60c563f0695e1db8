#include "RecordFileTestSupport.h"
#include "support/ReportText.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QTest>

#include <cerrno>

#ifdef Q_OS_UNIX
#include "../PipeWatchdog.h"

#include <fcntl.h>
#include <sys/stat.h>
#endif

using namespace pellaro;
using namespace pellaro::testing;

namespace {

// A record file whose disk fails part-way through.
class FaultyFile : public RecordFile
{
public:
    using RecordFile::RecordFile;
    int failReadAfter = -1; // blocks read before the failure, -1 never
    int failWriteErrno = 0;
    int failOpenErrno = 0;
    int failRemoveErrno = 0;

protected:
    bool removeFile(QFile &file) override
    {
        if (failRemoveErrno != 0) {
            errno = failRemoveErrno;
            return false;
        }
        return RecordFile::removeFile(file);
    }
    qint64 readBlock(QFile &file, char *data, qint64 maxSize) override
    {
        if (failReadAfter == 0) {
            errno = EIO;
            return -1;
        }
        if (failReadAfter > 0)
            --failReadAfter;
        return RecordFile::readBlock(file, data, maxSize);
    }
    bool openForWriting(QSaveFile &file) override
    {
        if (failOpenErrno != 0) {
            errno = failOpenErrno;
            return false;
        }
        return RecordFile::openForWriting(file);
    }
    qint64 writeBlock(QSaveFile &file, const char *data, qint64 size) override
    {
        if (failWriteErrno != 0) {
            // Half the bytes reach the temporary file, then the disk is full.
            RecordFile::writeBlock(file, data, size / 2);
            errno = failWriteErrno;
            return -1;
        }
        return RecordFile::writeBlock(file, data, size);
    }
};

// A record file whose table holds little: the limits a file of gigabytes
// would reach, at a size a test can write.
class SmallLimitsFile : public RecordFile
{
public:
    using RecordFile::RecordFile;
    SplitLimits limits;

protected:
    SplitLimits splitLimits() const override { return limits; }
};

// Writes `bytes` over the file in place and puts its modification time back
// to the nanosecond, as `touch -r`, `rsync -t` and sync tools do: size, time
// and identity stay what a note may have written down.
void rewriteKeepingTime(const QString &path, const QByteArray &bytes)
{
#ifdef Q_OS_UNIX
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
    f.close();
    const struct timespec accessedAndModified[] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), accessedAndModified, 0), 0);
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
#else
    Q_UNUSED(path);
    Q_UNUSED(bytes);
    QSKIP("needs nanosecond file times");
#endif
}

// `text` with ASCII "x" added to its last cell until it is `size` bytes of GB18030.
QByteArray gbOfSize(const QString &text, qsizetype size)
{
    QByteArray bytes = gb(text);
    if (bytes.size() < size)
        bytes.append(QByteArray(size - bytes.size(), 'x'));
    return bytes;
}

} // namespace

class RecordFileTest : public QObject
{
    Q_OBJECT

private slots:
    void missingFileLoadsNothingAndSaveCreatesIt()
    {
        QTemporaryDir dir;
        RecordFile file(dir.path());
        RecordTable table;
        const StoreResult r = file.loadData(table);
        QVERIFY(r.ok);
        QCOMPARE(table.count(), 0);
        QVERIFY(!QFileInfo::exists(dir.filePath("DATA.txt")));
        QVERIFY(file.saveData(table).ok);
        QVERIFY(QFileInfo::exists(dir.filePath("DATA.txt")));
    }

    void fileNameIsFoundInAnyCase()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("data.TXT"), "a|b|c|d|e|f");
        RecordFile file(dir.path());
        QCOMPARE(QFileInfo(file.path()).fileName(), QStringLiteral("data.TXT"));
        RecordTable table;
        QVERIFY(file.loadData(table).ok);
        table.setSubItem(1, 5, u"OK");
        QVERIFY(file.saveData(table).ok);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"data.TXT"});
        QCOMPARE(readFile(dir.filePath("data.TXT")), QByteArray("a|b|c|d|OK|f"));
    }

    void fileThatAppearsAfterTheLoadIsNotOverwritten_data()
    {
        QTest::addColumn<QString>("loadedName"); // empty: no file at the load
        QTest::addColumn<QString>("appearedName");
        QTest::newRow("none, then Data.txt") << QString() << "Data.txt";
        QTest::newRow("none, then data.TXT") << QString() << "data.TXT";
        // The program made DATA.txt; the user copies a Data.txt in beside it.
        QTest::newRow("DATA.txt, then Data.txt") << "DATA.txt"
                                                 << "Data.txt";
    }

    void fileThatAppearsAfterTheLoadIsNotOverwritten()
    {
        QFETCH(QString, loadedName);
        QFETCH(QString, appearedName);
        QTemporaryDir dir;
        if (!loadedName.isEmpty())
            writeFile(dir.filePath(loadedName), "old|||||");
        RecordFile file(dir.path());
        RecordTable table;
        QVERIFY(file.loadData(table).ok);
        writeFile(dir.filePath(appearedName), "someone's|records||||");
        const StoreResult r = file.saveData(table);
        QVERIFY(!r.ok);
        QVERIFY(errorText(r).contains(appearedName));
        QCOMPARE(readFile(dir.filePath(appearedName)), QByteArray("someone's|records||||"));
        RecordTable fresh;
        if (!loadedName.isEmpty()) {
            // Two files now: neither is read nor written until one is gone.
            const StoreResult both = file.loadData(fresh);
            QVERIFY(!both.ok);
            QVERIFY(errorText(both).contains(loadedName) && errorText(both).contains(appearedName));
            QVERIFY(QFile::remove(dir.filePath(loadedName)));
        }
        // Once read, it is saved as usual.
        QVERIFY(file.loadData(fresh).ok);
        QCOMPARE(fresh.subItem(1, 1), QStringLiteral("someone's"));
        QVERIFY(file.saveData(fresh).ok);
    }

    void fileAwayForAMomentComesBackUnderItsName()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("data.txt"), "a|||||");
        RecordFile file(dir.path());
        RecordTable table;
        QVERIFY(file.loadData(table).ok);
        QVERIFY(QFile::rename(dir.filePath("data.txt"), dir.filePath("elsewhere")));
        table.setSubItem(1, 5, u"OK");
        QVERIFY(file.saveData(table).ok);
        QCOMPARE(QDir(dir.path()).entryList({"*.txt", "*.TXT"}, QDir::Files), QStringList{"data.txt"});
        QCOMPARE(readFile(dir.filePath("data.txt")), QByteArray("a||||OK|"));
    }

    void unreadableFileBlocksSavesUntilReadAgain_data()
    {
        QTest::addColumn<int>("failReadAfter");
        QTest::newRow("the first block") << 0;
        QTest::newRow("the read that finds the end") << 1;
    }

    void unreadableFileBlocksSavesUntilReadAgain()
    {
        QFETCH(int, failReadAfter);
        QTemporaryDir dir;
        const QByteArray original("1|2|3|4|5|6\r\n7|8|9|10|11|12");
        writeFile(dir.filePath("Data.txt"), original);
        FaultyFile file(dir.path());
        file.failReadAfter = failReadAfter;
        RecordTable table;
        table.appendRow({"kept", "", "", "", "", ""});
        const StoreResult r = file.loadData(table);
        QVERIFY(!r.ok);
        QVERIFY(errorText(r).contains(QStringLiteral("读写出错")));
        QVERIFY(errorText(r).contains(QDir::toNativeSeparators(dir.filePath("Data.txt"))));
        QCOMPARE(dump(table), QStringList{"1:kept|||||"}); // nothing half-loaded
        QVERIFY(file.savesBlocked());

        // The start-up check saves: it must not replace the file.
        const StoreResult s = file.saveData(table);
        QVERIFY(!s.ok);
        QVERIFY(!errorText(s).isEmpty());
        QCOMPARE(readFile(dir.filePath("Data.txt")), original);

        // Once a load succeeds, saving works again.
        file.failReadAfter = -1;
        RecordTable fresh;
        QVERIFY(file.loadData(fresh).ok);
        QVERIFY(!file.savesBlocked());
        QVERIFY(file.saveData(fresh).ok);
        QCOMPARE(readFile(dir.filePath("Data.txt")), original);
    }

    void fileBeyondTheTablesLimitsIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("maxRecordBytes");
        QTest::addColumn<qint64>("maxRecords");
        QTest::addColumn<QString>("why"); // empty when it loads
        const QByteArray three("1|2|3|4|5|6\r\n7|8|9|10|11|12\r\nab|c|d|e|f|g");
        QTest::newRow("every record fits") << three << qint64(14) << qint64(3) << QString();
        QTest::newRow("a record one byte too long")
            << three << qint64(13) << qint64(3) << QStringLiteral("第 2 行太长（14 字节以上）");
        QTest::newRow("padding makes a short line too long")
            << QByteArray("1|2|3|4|5|6\r\n123456789") << qint64(13) << qint64(3)
            << QStringLiteral("第 2 行太长（14 字节以上）");
        QTest::newRow("one record too many")
            << three << qint64(16) << qint64(2) << QStringLiteral("记录多于程序能容纳的 2 条");
        QTest::newRow("blank lines are no records")
            << QByteArray("  \r\n1|2|3|4|5|6\r\n\r\n7|8|9|10|11|12") << qint64(16) << qint64(2) << QString();
        // Counted in the bytes a save would write: UTF-8 is converted first.
        QTest::newRow("converted from UTF-8")
            << QByteArray("\xEF\xBB\xBF") + QStringLiteral("一|2|3|4|5|6\r\n二|8|9|10|11|12\r\n三|||||").toUtf8()
            << qint64(16) << qint64(2) << QStringLiteral("记录多于程序能容纳的 2 条");
    }

    void fileBeyondTheTablesLimitsIsRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, maxRecordBytes);
        QFETCH(qint64, maxRecords);
        QFETCH(QString, why);
        QTemporaryDir dir;
        writeFile(dir.filePath("Data.txt"), bytes);
        SmallLimitsFile file(dir.path());
        file.limits.maxRecordBytes = maxRecordBytes;
        file.limits.maxRecords = maxRecords;
        RecordTable table;
        table.appendRow({"kept", "", "", "", "", ""});
        const StoreResult r = file.loadData(table);
        if (why.isEmpty()) {
            QVERIFY2(r.ok, qPrintable(errorText(r)));
            QVERIFY(table.count() > 1);
            return;
        }
        QVERIFY(!r.ok);
        QVERIFY2(errorText(r).contains(why), qPrintable(errorText(r)));
        QCOMPARE(dump(table), QStringList{"1:kept|||||"});
        // The next save would cut the record or lose the rows: none happens.
        QVERIFY(file.savesBlocked());
        QVERIFY(!file.saveData(table).ok);
        QCOMPARE(readFile(dir.filePath("Data.txt")), bytes);
    }

    void unreadableFileThatIsGoneNoLongerBlocks()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("Data.txt"));
        RecordFile file(dir.path());
        RecordTable table;
        QVERIFY(!file.loadData(table).ok);
        table.appendRow({"kept", "", "", "", "", ""});
        QVERIFY(!file.saveData(table).ok);
        QVERIFY(QDir(dir.path()).rmdir("Data.txt"));
        QVERIFY(file.saveData(table).ok); // nothing left to protect
        QCOMPARE(readFile(file.path()), QByteArray("kept|||||"));
    }

    void folderWhereTheFileShouldBe()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("Data.txt"));
        writeFile(dir.filePath("Data.txt/keep"), "x");
        RecordFile file(dir.path());
        RecordTable table;
        const StoreResult r = file.loadData(table);
        QVERIFY(!r.ok);
        QVERIFY(errorText(r).contains(QStringLiteral("文件夹")));
        QVERIFY(!file.saveData(table).ok);
        QCOMPARE(readFile(dir.filePath("Data.txt/keep")), QByteArray("x"));
    }

    void damagedBytesAreBackedUpBeforeTheFirstSave_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        // 0xFF is never valid in GB18030 or UTF-8.
        QTest::newRow("bad bytes inside") << gb("好|1|2|3||") + QByteArray("\xFF\xFF") + gb("尾");
        QTest::newRow("character cut off at the end") << gb("好|1|2|3||尾") + QByteArray("\xB0");
    }

    void damagedBytesAreBackedUpBeforeTheFirstSave()
    {
        QFETCH(QByteArray, damaged);
        LoadedFile fixture(damaged);
        auto &[dir, file, table, loaded] = fixture;
        QVERIFY(loaded.ok);
        QVERIFY(!loaded.notices.empty());
        QCOMPARE(table.count(), 1);
        QCOMPARE(table.subItem(1, 1), QStringLiteral("好"));

        const StoreResult saved = file.saveData(table);
        QVERIFY(saved.ok);
        QVERIFY(!file.lastBackupPath().isEmpty());
        QVERIFY(noticeText(saved).contains(QDir::toNativeSeparators(file.lastBackupPath())));
        QCOMPARE(readFile(file.lastBackupPath()), damaged);
        // Told once: the next save makes no second backup.
        const StoreResult again = file.saveData(table);
        QVERIFY(again.ok);
        QVERIFY(again.notices.empty());
        QCOMPARE(QDir(dir.path()).entryList({"*.bak"}).size(), 1);
    }

    void failedSaveLeavesOldFileWhole_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<bool>("atOpen"); // else half-way through writing
        QTest::addColumn<QString>("reason");
        QTest::newRow("disk full") << int(ENOSPC) << false << QStringLiteral("磁盘空间不足");
        QTest::newRow("I/O error") << int(EIO) << false << QStringLiteral("读写出错");
        // As a read-only folder answers; as root, permissions would not.
        QTest::newRow("read-only disk") << int(EROFS) << true << QStringLiteral("只读");
        QTest::newRow("no permission") << int(EACCES) << true << QStringLiteral("没有访问权限");
    }

    void failedSaveLeavesOldFileWhole()
    {
        QFETCH(int, err);
        QFETCH(bool, atOpen);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QByteArray original("1|2|3|4|5|6");
        writeFile(dir.filePath("Data.txt"), original);
        FaultyFile file(dir.path());
        RecordTable table;
        QVERIFY(file.loadData(table).ok);
        table.setSubItem(1, 5, u"OK");
        (atOpen ? file.failOpenErrno : file.failWriteErrno) = err;
        const StoreResult r = file.saveData(table);
        QVERIFY(!r.ok);
        QVERIFY2(errorText(r).contains(reason), qPrintable(errorText(r)));
        QVERIFY(errorText(r).contains(QDir::toNativeSeparators(dir.filePath("Data.txt"))));
        QCOMPARE(readFile(dir.filePath("Data.txt")), original);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Data.txt"}); // no temporary left
        QCOMPARE(table.subItem(1, 5), QStringLiteral("OK"));                        // memory untouched
        // The next change tries again and succeeds.
        file.failWriteErrno = file.failOpenErrno = 0;
        QVERIFY(file.saveData(table).ok);
        QCOMPARE(readFile(dir.filePath("Data.txt")), QByteArray("1|2|3|4|OK|6"));
    }

    void unwritableFolder()
    {
        QTemporaryDir dir;
        // A file where the folder should be: nothing can be created in it.
        writeFile(dir.filePath("notafolder"), "x");
        RecordFile file(dir.filePath("notafolder"));
        RecordTable table;
        table.appendRow({"a", "", "", "", "", ""});
        const StoreResult r = file.saveData(table);
        QVERIFY(!r.ok);
        QVERIFY(errorText(r).contains(QStringLiteral("DATA.txt")));
        QCOMPARE(readFile(dir.filePath("notafolder")), QByteArray("x"));
        QCOMPARE(table.count(), 1);
    }

    void unpairedSurrogatesCannotBeSaved_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("nextRow");
        const QChar high(0xD83D), low(0xDC00);
        QTest::newRow("low surrogate alone") << (QStringLiteral("ab") + low + QStringLiteral("cd")) << QString("x");
        QTest::newRow("high surrogate before ASCII") << (high + QStringLiteral("a")) << QString("x");
        QTest::newRow("high surrogate ending a record") << (QStringLiteral("买家") + high) << QString("x");
        QTest::newRow("after a long good run") << (QString(5000, u'好') + low) << QString("x");
    }

    void unpairedSurrogatesCannotBeSaved()
    {
        QFETCH(QString, cell);
        QFETCH(QString, nextRow);
        QTemporaryDir dir;
        const QByteArray original("1|2|3|4|5|6");
        writeFile(dir.filePath("Data.txt"), original);
        RecordFile file(dir.path());
        RecordTable table;
        QVERIFY(file.loadData(table).ok);
        table.setSubItem(1, RecordTable::Remark, cell);
        table.appendRow({nextRow, "", "", "", "", ""});
        const StoreResult r = file.saveData(table);
        QVERIFY(!r.ok);
        QVERIFY2(errorText(r).contains(QStringLiteral("无法保存的字符")), qPrintable(errorText(r)));
        QCOMPARE(readFile(dir.filePath("Data.txt")), original);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Data.txt"});
    }

    void ownSaveKeepsAnLfInsideItsCell()
    {
        // A file with CR LF line ends may hold a lone LF in a cell; saved as
        // one record, the file has no CR left, yet it is still one record.
        QTemporaryDir dir;
        writeFile(dir.filePath("Data.txt"), gb("1|2|3|4||上\n下\r"));
        RecordFile store(dir.path());
        RecordTable table;
        QVERIFY(store.loadData(table).ok);
        QVERIFY(store.saveData(table).ok);
        RecordFile next(dir.path());
        RecordTable again;
        QVERIFY(next.loadData(again).ok);
        QCOMPARE(again.count(), qsizetype(1));
        QCOMPARE(again.subItem(1, RecordTable::Remark), QStringLiteral("上\n下"));
    }

    void ownSaveIsReadBackAsItWasWritten()
    {
        // Remarks whose GB18030 bytes happen to be UTF-8 for a dozen other
        // characters: on their own they look like a UTF-8 file.
        const QStringList remarks{"寮查洓", "鍢撴害", "宕楄氮", "濞冭辈"};
        QTemporaryDir dir;
        {
            RecordFile store(dir.path());
            RecordTable table;
            for (const QString &r : remarks)
                table.appendRow({"2026/12/16", "1", "w", "2026/12/23", "", r});
            QVERIFY(store.saveData(table).ok);
        }
        // The next start, a new process as far as the file knows.
        for (bool withNote : {true, false}) {
            if (!withNote)
                QVERIFY(QFile::remove(dir.filePath(".pellaro.saved")));
            RecordFile store(dir.path());
            RecordTable table;
            const StoreResult r = store.loadData(table);
            QVERIFY(r.ok);
            QStringList read;
            for (qsizetype i = 1; i <= table.count(); ++i)
                read << table.subItem(i, RecordTable::Remark);
            if (withNote) {
                QCOMPARE(read, remarks);
                QVERIFY(r.notices.empty());
            } else {
                // Without the note it is a guess, and the bytes say UTF-8; the
                // notice and the backup before any save keep the bytes safe.
                QVERIFY(read != remarks);
                QVERIFY(noticeText(r).contains(QStringLiteral("UTF-8")));
            }
        }
    }

    void ownSaveNoteCountsOnlyForTheBytesItSaved_data()
    {
        // Another program's bytes of the same length, written over our own
        // save in place with its time put back: only the content tells them
        // apart, and they are read as what they are.
        QTest::addColumn<QByteArray>("theirs");
        QTest::addColumn<QStringList>("rows");
        const QString utf8Line = QStringLiteral("2026/12/10|10001|张|2099/12/31||备注中文五个字");
        QTest::newRow("UTF-8") << utf8Line.toUtf8() << QStringList{"1:" + utf8Line};
        QTest::newRow("LF line ends") << gb(
            "2026/12/10|1|张|2099/12/31||甲xx\n2026/12/10|2|李|2099/12/31||乙\n2026/12/10|3|王|2099/12/31||丙")
                                      << QStringList{"1:2026/12/10|1|张|2099/12/31||甲xx",
                                                     "2:2026/12/10|2|李|2099/12/31||乙",
                                                     "3:2026/12/10|3|王|2099/12/31||丙"};
    }

    void ownSaveNoteCountsOnlyForTheBytesItSaved()
    {
        QFETCH(QByteArray, theirs);
        QFETCH(QStringList, rows);
        QTemporaryDir dir;
        const QString path = dir.filePath("Data.txt");
        {
            // Our save, of exactly as many bytes, and its note.
            writeFile(path, gbOfSize(QStringLiteral("2026/12/10|10001|张|2099/12/31||备注"), theirs.size()));
            RecordFile store(dir.path());
            RecordTable table;
            QVERIFY(store.loadData(table).ok);
            QVERIFY(store.saveData(table).ok);
            QCOMPARE(readFile(path).size(), theirs.size());
            QVERIFY(QFileInfo::exists(dir.filePath(".pellaro.saved")));
        }
        rewriteKeepingTime(path, theirs);

        RecordFile store(dir.path());
        RecordTable table;
        const StoreResult r = store.loadData(table);
        QVERIFY(r.ok);
        QCOMPARE(dump(table), rows);
        // Rewritten as GB18030 with CR LF only after a copy of their bytes.
        table.setSubItem(1, RecordTable::Status, u"OK");
        QVERIFY(store.saveData(table).ok);
        QVERIFY(!store.lastBackupPath().isEmpty());
        QCOMPARE(readFile(store.lastBackupPath()), theirs);
    }

    void ownSaveNoteFollowsTheSameBytesWrittenAgain()
    {
        // Remarks whose GB18030 bytes also read as UTF-8: only the note keeps
        // the next start from taking them for UTF-8.
        const QStringList remarks{"寮查洓", "鍢撴害", "宕楄氮", "濞冭辈"};
        QTemporaryDir dir;
        const QString path = dir.filePath("DATA.txt"); // as the first save names it
        {
            RecordFile store(dir.path());
            RecordTable table;
            for (const QString &r : remarks)
                table.appendRow({"2026/12/16", "1", "w", "2026/12/23", "", r});
            QVERIFY(store.saveData(table).ok);
            // A sync tool puts the same bytes back under a new name and time.
            const QByteArray bytes = readFile(path);
            writeFile(path + ".sync", bytes);
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::rename(path + ".sync", path));
            QVERIFY(!store.changedElsewhere());
        }
        RecordFile store(dir.path());
        RecordTable table;
        const StoreResult r = store.loadData(table);
        QVERIFY(r.ok);
        QVERIFY(r.notices.empty());
        QCOMPARE(table.subItem(1, RecordTable::Remark), remarks.first());
    }

    void aLoadThatASaveWouldNotWriteAgainIsBackedUpFirst_data()
    {
        // Records whose bytes a save writes otherwise, though no text is
        // lost in the reading: the first save still keeps the original whole.
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QString>("firstRow");
        QTest::newRow("short line") << gb("1|2|3") << QStringLiteral("1:1|2|3|||");
        QTest::newRow("line break after the last") << gb("1|2|3|4||备注\r\n") << QStringLiteral("1:1|2|3|4||备注");
        QTest::newRow("blank line") << gb("1|2|3|4||甲\r\n  \r\n1|2|3|4||乙") << QStringLiteral("1:1|2|3|4||甲");
        QTest::newRow("lone CR") << gb("1|2|3|4||甲\r1|2|3|4||乙") << QStringLiteral("1:1|2|3|4||甲");
        QTest::newRow("UTF-8 with a byte-order mark")
            << QByteArray("\xEF\xBB\xBF") + QStringLiteral("1|2|张|4||备注").toUtf8()
            << QStringLiteral("1:1|2|张|4||备注");
        // UTF-8 that is valid GB18030 too, a close call read as GB18030: the
        // "|" after 张 is taken into a two-byte code, and the line is short.
        QTest::newRow("UTF-8 read as GB18030")
            << QStringLiteral("2026/12/10|10001|张|2099/12/31||备注").toUtf8() << QString();
    }

    void aLoadThatASaveWouldNotWriteAgainIsBackedUpFirst()
    {
        QFETCH(QByteArray, original);
        QFETCH(QString, firstRow);
        LoadedFile fixture(original);
        auto &[dir, file, table, loaded] = fixture;
        QVERIFY(loaded.ok);
        QVERIFY(!file.lastLoadExact());
        if (!firstRow.isEmpty())
            QCOMPARE(dump(table).first(), firstRow);
        const StoreResult saved = file.saveData(table);
        QVERIFY(saved.ok);
        QVERIFY(!file.lastBackupPath().isEmpty());
        QVERIFY(noticeText(saved).contains(QDir::toNativeSeparators(file.lastBackupPath())));
        QCOMPARE(readFile(file.lastBackupPath()), original);
        // What the save wrote is read back as it is: no second backup.
        QVERIFY(file.saveData(table).notices.empty());
        QCOMPARE(QDir(dir.path()).entryList({"*.bak"}).size(), 1);
    }

    void backupsAreKeptWithinALimit_data()
    {
        QTest::addColumn<int>("oldCount");
        QTest::addColumn<int>("oldSize"); // each older backup, in record files' sizes
        QTest::addColumn<int>("keptOld"); // how many of the newest stay beside the new one
        QTest::newRow("the newest 20") << 25 << 1 << 19;
        QTest::newRow("20 times the file in all") << 5 << 8 << 2;
        QTest::newRow("within both") << 3 << 2 << 3;
    }

    void backupsAreKeptWithinALimit()
    {
        QFETCH(int, oldCount);
        QFETCH(int, oldSize);
        QFETCH(int, keptOld);
        QTemporaryDir dir;
        // A line break after the last record: the first save makes a backup.
        const QByteArray original = gb("2026/12/1|1|小王|2026/12/8||备注\r\n");
        writeFile(dir.filePath("Data.txt"), original);
        // Older backups, oldest first; a second one within the same second
        // has "-2" after its time, and is the newer.
        QStringList old;
        for (int i = 0; i < oldCount; ++i) {
            const QString stamp = QDateTime(QDate(2000, 1, 1), QTime(0, 0)).addSecs(i / 2).toString("yyyyMMdd-HHmmss");
            old << QStringLiteral("Data.txt.%1%2.bak").arg(stamp, i % 2 ? QStringLiteral("-2") : QString());
            writeFile(dir.filePath(old.last()), QByteArray(original.size() * oldSize, char('a' + i % 26)));
        }
        // Files that only look like backups, or are the user's own: never touched.
        const QStringList others{"Data.txt.mine.bak", "notes.bak", "Data.txt.20000101-000000.bak.txt",
                                 "Other.txt.20000101-000000.bak"};
        for (const QString &name : others)
            writeFile(dir.filePath(name), "keep");

        RecordFile file(dir.path());
        RecordTable table;
        QVERIFY(file.loadData(table).ok);
        QVERIFY(file.saveData(table).ok);
        QVERIFY(!file.lastBackupPath().isEmpty());
        QCOMPARE(readFile(file.lastBackupPath()), original);
        QStringList expected = old.mid(oldCount - keptOld) << QFileInfo(file.lastBackupPath()).fileName();
        QStringList kept = QDir(dir.path()).entryList({"Data.txt.*.bak"}, QDir::Files);
        kept.removeOne("Data.txt.mine.bak");
        expected.sort();
        kept.sort();
        QCOMPARE(kept, expected);
        for (const QString &name : others)
            QCOMPARE(readFile(dir.filePath(name)), QByteArray("keep"));
    }

    void leftoverTemporariesOfOursAreRemoved_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");
        // A save's temporary: the record file's name, a dot, six random letters.
        QTest::newRow("ours") << "Data.txt.tcFToA" << true;
        QTest::newRow("ours, another case of the name") << "DATA.txt.ankzMW" << true;
        // Names that read as a word, or are not of that pattern, may be the user's.
        QTest::newRow("a word") << "Data.txt.backup" << false;
        QTest::newRow("a word in capitals") << "Data.txt.BACKUP" << false;
        QTest::newRow("a capitalised word") << "Data.txt.Backup" << false;
        QTest::newRow("a digit") << "Data.txt.tcF1oA" << false;
        QTest::newRow("seven letters") << "Data.txt.tcFToAx" << false;
        QTest::newRow("another file's") << "Other.txt.tcFToA" << false;
        QTest::newRow("a backup") << "Data.txt.20261217-020000.bak" << false;
        QTest::newRow("a folder") << "Data.txt.xYzxYz/" << false;
        QTest::newRow("a link") << "Data.txt.qWeRty@" << false;
    }

    void leftoverTemporariesOfOursAreRemoved()
    {
        QFETCH(QString, name);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        writeFile(dir.filePath("Data.txt"), "1|2|3|4|5|6");
        writeFile(dir.filePath("target"), "kept");
        QString path = dir.filePath(name);
        if (name.endsWith(u'/')) {
            path.chop(1);
            QVERIFY(QDir().mkdir(path));
        } else if (name.endsWith(u'@')) {
            path.chop(1);
            QVERIFY(QFile::link(dir.filePath("target"), path));
        } else {
            writeFile(path, "1|2|3");
        }
        RecordFile file(dir.path());
        QVERIFY(file.removeLeftoverTemporaries().notices.empty());
        QCOMPARE(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink(), removed);
        QCOMPARE(readFile(dir.filePath("Data.txt")), QByteArray("1|2|3|4|5|6"));
        QCOMPARE(readFile(dir.filePath("target")), QByteArray("kept"));
    }

    void aLeftoverTemporaryThatStaysIsNamed()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("Data.txt.tcFToA"), "1|2|3");
        FaultyFile file(dir.path());
        file.failRemoveErrno = EACCES;
        const QString notice = noticeText(file.removeLeftoverTemporaries());
        QVERIFY2(notice.contains(QDir::toNativeSeparators(dir.filePath("Data.txt.tcFToA"))), qPrintable(notice));
        QVERIFY2(notice.contains(QStringLiteral("没有访问权限")), qPrintable(notice));
    }

    void aPipeInPlaceOfTheOwnSaveNoteIsLeftAlone()
    {
#ifndef Q_OS_UNIX
        QSKIP("named pipes are a Unix thing");
#else
        // Opening a named pipe waits for its other end: for ever.
        QTemporaryDir dir;
        writeFile(dir.filePath("Data.txt"), "1|2|3|4|5|6");
        const QString note = dir.filePath(".pellaro.saved");
        QVERIFY(makePipe(note));
        PipeWatchdog watchdog({note});
        RecordFile file(dir.path());
        RecordTable table;
        const StoreResult loaded = file.loadData(table);
        table.setSubItem(1, RecordTable::Status, u"OK");
        const StoreResult saved = file.saveData(table);
        QVERIFY(!watchdog.stop());
        QVERIFY(loaded.ok);
        QVERIFY2(noticeText(loaded).contains(QDir::toNativeSeparators(note)), qPrintable(noticeText(loaded)));
        QVERIFY(saved.ok);
        QCOMPARE(readFile(dir.filePath("Data.txt")), QByteArray("1|2|3|4|OK|6"));
        QVERIFY(!QFileInfo(note).isFile()); // still the pipe: not ours to remove
#endif
    }
};

QTEST_GUILESS_MAIN(RecordFileTest)
#include "recordfile_test.moc"
