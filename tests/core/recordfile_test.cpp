#include "listcontrol/ReportListModel.h"
#include "records/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace pellaro;

namespace {

QByteArray gb(const QString &s)
{
    QStringEncoder enc("GB18030");
    return enc.encode(s);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// Rows as "c1|c2|c3|c4|c5|c6" with the row number in front: "1:...".
QStringList dump(const ReportListModel &m)
{
    QStringList out;
    for (qsizetype r = 1; r <= m.count(); ++r) {
        QStringList cells;
        for (int k = 1; k <= 6; ++k)
            cells << m.subItem(r, k);
        out << m.text(r) + u':' + cells.join(u'|');
    }
    return out;
}

// A record file whose disk fails part-way through.
class FaultyFile : public RecordFile
{
public:
    using RecordFile::RecordFile;
    int failReadAfter = -1; // blocks read before the failure, -1 never
    int failWriteErrno = 0;

protected:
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

} // namespace

class RecordFileTest : public QObject
{
    Q_OBJECT

private slots:
    void loaderRules_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        QTest::newRow("one full record")
            << QByteArray("2026/12/1|123|ww|2026/12/8|OK|note") << QStringList{"1:2026/12/1|123|ww|2026/12/8|OK|note"};
        QTest::newRow("trailing CR LF is the same")
            << QByteArray("a|b|c|d|e|f\r\n") << QStringList{"1:a|b|c|d|e|f"};
        QTest::newRow("spacing lines skipped")
            << QByteArray("\r\na|||||\r\n   \r\n\r\nb|||||\r\n \r\n")
            << QStringList{"1:a|||||", "2:b|||||"};
        QTest::newRow("a line of tabs is a record")
            << QByteArray("\t\t\r\n") << QStringList{"1:\t\t|||||"};
        QTest::newRow("lone CR ends a line") << QByteArray("a|1\rb|2") << QStringList{"1:a|1||||", "2:b|2||||"};
        QTest::newRow("lone LF stays in the line")
            << QByteArray("a|x\ny|c\r\n") << QStringList{"1:a|x\ny|c|||"};
        QTest::newRow("too few fields") << QByteArray("d|q|w") << QStringList{"1:d|q|w|||"};
        QTest::newRow("no separator") << QByteArray("just text") << QStringList{"1:just text|||||"};
        QTest::newRow("extra fields dropped")
            << QByteArray("1|2|3|4|5|6|7|8") << QStringList{"1:1|2|3|4|5|6"};
        QTest::newRow("spaces kept") << QByteArray(" a | b |  ||| z ") << QStringList{"1: a | b |  ||| z "};
        QTest::newRow("separators only") << QByteArray("|||||") << QStringList{"1:|||||"};
    }

    void loaderRules()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, rows);
        QTemporaryDir dir;
        writeFile(dir.filePath("Data.txt"), bytes);
        RecordFile file(dir.path());
        ReportListModel table;
        const StoreResult r = file.LoadData(table);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(dump(table), rows);
    }

    void loadAppendsAfterExistingRows()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("Data.txt"), "x|||||\r\ny");
        RecordFile file(dir.path());
        ReportListModel table;
        table.appendRow(1, {"old", "", "", "", "", ""});
        QVERIFY(file.LoadData(table).ok);
        QCOMPARE(dump(table), (QStringList{"1:old|||||", "2:x|||||", "3:y|||||"}));
    }

    void saveWritesTheFormatExactly()
    {
        QTemporaryDir dir;
        ReportListModel table;
        table.appendRow(1, {"2026/12/16", "12345", "旺旺", "2026/12/23", "", "备注"});
        table.appendRow(2, {"", "", "", "", "", ""});
        table.appendRow(3, {"a", "b", "c", "d", "OK", "e"});
        RecordFile file(dir.path());
        QVERIFY(file.SaveData(table).ok);
        QCOMPARE(QFileInfo(file.path()).fileName(), QStringLiteral("DATA.txt"));
        QCOMPARE(readFile(dir.filePath("DATA.txt")),
                 gb("2026/12/16|12345|旺旺|2026/12/23||备注\r\n|||||\r\na|b|c|d|OK|e"));
    }

    void emptyTableSavesEmptyFile()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("Data.txt"), "a|b|c|d|e|f");
        RecordFile file(dir.path());
        ReportListModel table;
        QVERIFY(file.SaveData(table).ok);
        QCOMPARE(readFile(dir.filePath("Data.txt")), QByteArray());
    }

    void roundTripKeepsEveryCharacter()
    {
        QTemporaryDir dir;
        ReportListModel table;
        const ReportListModel::Cells a{"2026/1/2", "10001", "买家😀小王", "2026/1/9", "", "表情 😀 和 émoji ✓"};
        const ReportListModel::Cells b{"", "", "", "", "", ""};
        const ReportListModel::Cells c{"2026/12/31", "", "縷纜", "2027/1/7", "OK", "  spaces  "};
        table.appendRow(1, a);
        table.appendRow(2, b);
        table.appendRow(3, c);
        RecordFile file(dir.path());
        QVERIFY(file.SaveData(table).ok);
        ReportListModel back;
        const StoreResult r = file.LoadData(back);
        QVERIFY(r.ok);
        QVERIFY(r.notice.isEmpty());
        QCOMPARE(back.count(), 3);
        QCOMPARE(back.cells(1), a);
        QCOMPARE(back.cells(2), b);
        QCOMPARE(back.cells(3), c);
    }

    void gbkFileReadsAndWritesByteExactly()
    {
        // Some of these characters have "|" as their second byte in GBK.
        const QByteArray original = readFile(QStringLiteral(PELLARO_FIXTURES "/gbk_records.txt"));
        QVERIFY(original.count('|') > 15);
        QTemporaryDir dir;
        writeFile(dir.filePath("Data.txt"), original);
        RecordFile file(dir.path());
        ReportListModel table;
        const StoreResult r = file.LoadData(table);
        QVERIFY(r.ok);
        QVERIFY(r.notice.isEmpty());
        QCOMPARE(dump(table), (QStringList{"1:2026/12/1|123456|买家小王|2026/12/8||备注：加急",
                                           "2:2026/12/2|7654321|店铺旺旺|2026/12/9|OK|",
                                           "3:2026/12/3||億東瑋|2026/12/18||縷纜 觸詜"}));
        QVERIFY(file.SaveData(table).ok);
        QCOMPARE(readFile(dir.filePath("Data.txt")), original);
        QVERIFY(file.lastBackupPath().isEmpty());
    }

    void utf8FilesAreRecognised_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("with BOM") << QByteArray("\xEF\xBB\xBF") + QString("日期|1|旺旺|2026/1/1||备注").toUtf8();
        QTest::newRow("without BOM") << QString("日期|1|旺旺|2026/1/1||备注").toUtf8();
    }

    void utf8FilesAreRecognised()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        writeFile(dir.filePath("Data.txt"), bytes);
        RecordFile file(dir.path());
        ReportListModel table;
        const StoreResult r = file.LoadData(table);
        QVERIFY(r.ok);
        QVERIFY(r.notice.isEmpty());
        QCOMPARE(dump(table), QStringList{"1:日期|1|旺旺|2026/1/1||备注"});
        // Saved back in the file's own encoding, GB18030.
        QVERIFY(file.SaveData(table).ok);
        QCOMPARE(readFile(dir.filePath("Data.txt")), gb("日期|1|旺旺|2026/1/1||备注"));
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
        QTemporaryDir dir;
        writeFile(dir.filePath("Data.txt"), damaged);
        RecordFile file(dir.path());
        ReportListModel table;
        const StoreResult loaded = file.LoadData(table);
        QVERIFY(loaded.ok);
        QVERIFY(!loaded.notice.isEmpty());
        QCOMPARE(table.count(), 1);
        QCOMPARE(table.subItem(1, 1), QStringLiteral("好"));

        const StoreResult saved = file.SaveData(table);
        QVERIFY(saved.ok);
        QVERIFY(!file.lastBackupPath().isEmpty());
        QVERIFY(saved.notice.contains(QDir::toNativeSeparators(file.lastBackupPath())));
        QCOMPARE(readFile(file.lastBackupPath()), damaged);
        // Told once: the next save makes no second backup.
        const StoreResult again = file.SaveData(table);
        QVERIFY(again.ok);
        QVERIFY(again.notice.isEmpty());
        QCOMPARE(QDir(dir.path()).entryList({"*.bak"}).size(), 1);
    }

    void fileNameIsFoundInAnyCase()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("data.TXT"), "a|b|c|d|e|f");
        RecordFile file(dir.path());
        QCOMPARE(QFileInfo(file.path()).fileName(), QStringLiteral("data.TXT"));
        ReportListModel table;
        QVERIFY(file.LoadData(table).ok);
        table.setSubItem(1, 5, u"OK");
        QVERIFY(file.SaveData(table).ok);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"data.TXT"});
        QCOMPARE(readFile(dir.filePath("data.TXT")), QByteArray("a|b|c|d|OK|f"));
    }

    void missingFileLoadsNothingAndSaveCreatesIt()
    {
        QTemporaryDir dir;
        RecordFile file(dir.path());
        ReportListModel table;
        const StoreResult r = file.LoadData(table);
        QVERIFY(r.ok);
        QCOMPARE(table.count(), 0);
        QVERIFY(!QFileInfo::exists(dir.filePath("DATA.txt")));
        QVERIFY(file.SaveData(table).ok);
        QVERIFY(QFileInfo::exists(dir.filePath("DATA.txt")));
    }

    void unreadableFileBlocksSavesUntilReadAgain()
    {
        QTemporaryDir dir;
        const QByteArray original("1|2|3|4|5|6\r\n7|8|9|10|11|12");
        writeFile(dir.filePath("Data.txt"), original);
        FaultyFile file(dir.path());
        file.failReadAfter = 0;
        ReportListModel table;
        table.appendRow(1, {"kept", "", "", "", "", ""});
        const StoreResult r = file.LoadData(table);
        QVERIFY(!r.ok);
        QVERIFY(r.error.contains(QStringLiteral("读写出错")));
        QVERIFY(r.error.contains(QDir::toNativeSeparators(dir.filePath("Data.txt"))));
        QCOMPARE(dump(table), QStringList{"1:kept|||||"}); // nothing half-loaded
        QVERIFY(file.savesBlocked());

        // The start-up check saves: it must not replace the file.
        const StoreResult s = file.SaveData(table);
        QVERIFY(!s.ok);
        QVERIFY(!s.error.isEmpty());
        QCOMPARE(readFile(dir.filePath("Data.txt")), original);

        // Once a load succeeds, saving works again.
        file.failReadAfter = -1;
        ReportListModel fresh;
        QVERIFY(file.LoadData(fresh).ok);
        QVERIFY(!file.savesBlocked());
        QVERIFY(file.SaveData(fresh).ok);
        QCOMPARE(readFile(dir.filePath("Data.txt")), original);
    }

    void folderWhereTheFileShouldBe()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("Data.txt"));
        writeFile(dir.filePath("Data.txt/keep"), "x");
        RecordFile file(dir.path());
        ReportListModel table;
        const StoreResult r = file.LoadData(table);
        QVERIFY(!r.ok);
        QVERIFY(r.error.contains(QStringLiteral("文件夹")));
        QVERIFY(!file.SaveData(table).ok);
        QCOMPARE(readFile(dir.filePath("Data.txt/keep")), QByteArray("x"));
    }

    void failedSaveLeavesOldFileWhole_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<QString>("reason");
        QTest::newRow("disk full") << int(ENOSPC) << QStringLiteral("磁盘空间不足");
        QTest::newRow("I/O error") << int(EIO) << QStringLiteral("读写出错");
    }

    void failedSaveLeavesOldFileWhole()
    {
        QFETCH(int, err);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QByteArray original("1|2|3|4|5|6");
        writeFile(dir.filePath("Data.txt"), original);
        FaultyFile file(dir.path());
        ReportListModel table;
        QVERIFY(file.LoadData(table).ok);
        table.setSubItem(1, 5, u"OK");
        file.failWriteErrno = err;
        const StoreResult r = file.SaveData(table);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(reason), qPrintable(r.error));
        QVERIFY(r.error.contains(QDir::toNativeSeparators(dir.filePath("Data.txt"))));
        QCOMPARE(readFile(dir.filePath("Data.txt")), original);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Data.txt"}); // no temporary left
        QCOMPARE(table.subItem(1, 5), QStringLiteral("OK"));                       // memory untouched
        // The next change tries again and succeeds.
        file.failWriteErrno = 0;
        QVERIFY(file.SaveData(table).ok);
        QCOMPARE(readFile(dir.filePath("Data.txt")), QByteArray("1|2|3|4|OK|6"));
    }

    void unwritableFolder()
    {
        QTemporaryDir dir;
        // A file where the folder should be: nothing can be created in it.
        writeFile(dir.filePath("notafolder"), "x");
        RecordFile file(dir.filePath("notafolder"));
        ReportListModel table;
        table.appendRow(1, {"a", "", "", "", "", ""});
        const StoreResult r = file.SaveData(table);
        QVERIFY(!r.ok);
        QVERIFY(r.error.contains(QStringLiteral("DATA.txt")));
        QCOMPARE(readFile(dir.filePath("notafolder")), QByteArray("x"));
        QCOMPARE(table.count(), 1);
    }

    void manyRecordsBeyondSixteenBits()
    {
        QTemporaryDir dir;
        ReportListModel table;
        const int n = 40000;
        for (int i = 1; i <= n; ++i)
            table.appendRow(i, {"2026/1/1", QString::number(i), "w", "2026/1/8", "", ""});
        RecordFile file(dir.path());
        QVERIFY(file.SaveData(table).ok);
        ReportListModel back;
        QVERIFY(file.LoadData(back).ok);
        QCOMPARE(back.count(), qsizetype(n));
        QCOMPARE(back.text(n), QString::number(n));
        QCOMPARE(back.subItem(n, 2), QString::number(n));
        QCOMPARE(back.subItem(32767, 2), QStringLiteral("32767"));
    }
};

QTEST_GUILESS_MAIN(RecordFileTest)
#include "recordfile_test.moc"
