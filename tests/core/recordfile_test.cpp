#include "core/RecordFile.h"
#include "core/RecordTable.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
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

// What the system's converter makes of bytes, read to the end as the loader
// reads them; `error` tells whether it met bytes it could not decode.
QString fromGb(const QByteArray &bytes, bool *error = nullptr)
{
    QStringDecoder dec("GB18030");
    QString s = dec.decode(bytes);
    s += dec.decode(QByteArrayView("\r", 1));
    s.chop(1);
    if (error)
        *error = dec.hasError();
    return s;
}

// Every Unicode scalar value from `first` to `last` that a cell can hold.
QString allCharacters(char32_t first, char32_t last)
{
    QString s;
    for (char32_t u = first; u <= last; ++u) {
        if (u == u'|' || u == u'\r' || QChar::isSurrogate(u))
            continue;
        s += QString::fromUcs4(&u, 1);
    }
    return s;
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

// A record file holding `bytes` in a temporary folder, loaded into a table.
struct LoadedFile
{
    explicit LoadedFile(const QByteArray &bytes) : file((writeFile(dir.filePath("Data.txt"), bytes), dir.path()))
    {
        result = file.LoadData(table);
    }
    QTemporaryDir dir;
    RecordFile file;
    RecordTable table;
    StoreResult result;
};

// Rows as "c1|c2|c3|c4|c5|c6" with the row number in front: "1:...".
QStringList dump(const RecordTable &m)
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
    int failOpenErrno = 0;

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
        QTest::newRow("one full record") << QByteArray("2026/12/1|123|ww|2026/12/8|OK|note")
                                         << QStringList{"1:2026/12/1|123|ww|2026/12/8|OK|note"};
        QTest::newRow("trailing CR LF is the same") << QByteArray("a|b|c|d|e|f\r\n") << QStringList{"1:a|b|c|d|e|f"};
        QTest::newRow("spacing lines skipped")
            << QByteArray("\r\na|||||\r\n   \r\n\r\nb|||||\r\n \r\n") << QStringList{"1:a|||||", "2:b|||||"};
        QTest::newRow("a line of tabs is a record") << QByteArray("\t\t\r\n") << QStringList{"1:\t\t|||||"};
        QTest::newRow("lone CR ends a line") << QByteArray("a|1\rb|2") << QStringList{"1:a|1||||", "2:b|2||||"};
        QTest::newRow("lone LF stays in the line") << QByteArray("a|x\ny|c\r\n") << QStringList{"1:a|x\ny|c|||"};
        QTest::newRow("too few fields") << QByteArray("d|q|w") << QStringList{"1:d|q|w|||"};
        QTest::newRow("no separator") << QByteArray("just text") << QStringList{"1:just text|||||"};
        QTest::newRow("extra fields dropped") << QByteArray("1|2|3|4|5|6|7|8") << QStringList{"1:1|2|3|4|5|6"};
        QTest::newRow("spaces kept") << QByteArray(" a | b |  ||| z ") << QStringList{"1: a | b |  ||| z "};
        QTest::newRow("separators only") << QByteArray("|||||") << QStringList{"1:|||||"};
    }

    void loaderRules()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, rows);
        LoadedFile loaded(bytes);
        auto &[dir, file, table, r] = loaded;
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(dump(table), rows);
    }

    void loadAppendsAfterExistingRows()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("Data.txt"), "x|||||\r\ny");
        RecordFile file(dir.path());
        RecordTable table;
        table.appendRow({"old", "", "", "", "", ""});
        QVERIFY(file.LoadData(table).ok);
        QCOMPARE(dump(table), (QStringList{"1:old|||||", "2:x|||||", "3:y|||||"}));
    }

    void saveWritesTheFormatExactly()
    {
        QTemporaryDir dir;
        RecordTable table;
        table.appendRow({"2026/12/16", "12345", "旺旺", "2026/12/23", "", "备注"});
        table.appendRow({"", "", "", "", "", ""});
        table.appendRow({"a", "b", "c", "d", "OK", "e"});
        RecordFile file(dir.path());
        QVERIFY(file.SaveData(table).ok);
        QCOMPARE(QFileInfo(file.path()).fileName(), QStringLiteral("DATA.txt"));
        QCOMPARE(readFile(dir.filePath("DATA.txt")),
                 gb("2026/12/16|12345|旺旺|2026/12/23||备注\r\n|||||\r\na|b|c|d|OK|e"));
    }

    // A save writes each row once, in list order, whatever the loads and
    // edits before it did to where the rows' text lies.
    void saveAfterEdits_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("edit");
        const QByteArray plain = gb("2026/1/1|1|甲|2026/1/8||一\r\n2026/1/2|2|乙|2026/1/9|OK|二\r\n"
                                    "2026/1/3|3|丙|2026/1/10||三\r\n2026/1/4|4|丁|2026/1/11||四");
        const QByteArray odd = gb("a|1\rb|2|||||\r\n\r\nc\r\nd|4|x|y|z|w\r\re|5|||OK|");
        for (const char *edit : {"none", "last to top", "change", "remove", "append"}) {
            QTest::addRow("%s", edit) << plain << QString::fromLatin1(edit);
            QTest::addRow("odd lines, %s", edit) << odd << QString::fromLatin1(edit);
        }
    }

    void saveAfterEdits()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, edit);
        QTemporaryDir dir;
        writeFile(dir.filePath("Data.txt"), file);
        RecordFile store(dir.path());
        RecordTable table;
        QVERIFY(store.LoadData(table).ok);
        if (edit == "last to top") {
            table.insertRow(1, table.cells(table.count()));
            table.removeRowAt(table.count());
        } else if (edit == "change")
            table.setSubItem(2, RecordTable::Status, u"OK");
        else if (edit == "remove")
            table.removeRowAt(2);
        else if (edit == "append")
            table.appendRow({"2026/2/1", "9", "新", "2026/2/8", "", "末"});
        QStringList lines;
        for (qsizetype r = 1; r <= table.count(); ++r)
            lines << table.joinedCells(r).toString();
        QVERIFY(store.SaveData(table).ok);
        QCOMPARE(readFile(dir.filePath("Data.txt")), gb(lines.join(QStringLiteral("\r\n"))));
    }

    void emptyTableSavesEmptyFile()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("Data.txt"), "a|b|c|d|e|f");
        RecordFile file(dir.path());
        RecordTable table;
        QVERIFY(file.LoadData(table).ok);
        table.removeAll();
        QVERIFY(file.SaveData(table).ok);
        QCOMPARE(readFile(dir.filePath("Data.txt")), QByteArray());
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
        QVERIFY(file.LoadData(table).ok);
        writeFile(dir.filePath(appearedName), "someone's|records||||");
        const StoreResult r = file.SaveData(table);
        QVERIFY(!r.ok);
        QVERIFY(r.error.contains(appearedName));
        QCOMPARE(readFile(dir.filePath(appearedName)), QByteArray("someone's|records||||"));
        RecordTable fresh;
        if (!loadedName.isEmpty()) {
            // Two files now: neither is read nor written until one is gone.
            const StoreResult both = file.LoadData(fresh);
            QVERIFY(!both.ok);
            QVERIFY(both.error.contains(loadedName) && both.error.contains(appearedName));
            QVERIFY(QFile::remove(dir.filePath(loadedName)));
        }
        // Once read, it is saved as usual.
        QVERIFY(file.LoadData(fresh).ok);
        QCOMPARE(fresh.subItem(1, 1), QStringLiteral("someone's"));
        QVERIFY(file.SaveData(fresh).ok);
    }

    void fileAwayForAMomentComesBackUnderItsName()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("data.txt"), "a|||||");
        RecordFile file(dir.path());
        RecordTable table;
        QVERIFY(file.LoadData(table).ok);
        QVERIFY(QFile::rename(dir.filePath("data.txt"), dir.filePath("elsewhere")));
        table.setSubItem(1, 5, u"OK");
        QVERIFY(file.SaveData(table).ok);
        QCOMPARE(QDir(dir.path()).entryList({"*.txt", "*.TXT"}, QDir::Files), QStringList{"data.txt"});
        QCOMPARE(readFile(dir.filePath("data.txt")), QByteArray("a||||OK|"));
    }

    void unreadableFileThatIsGoneNoLongerBlocks()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("Data.txt"));
        RecordFile file(dir.path());
        RecordTable table;
        QVERIFY(!file.LoadData(table).ok);
        table.appendRow({"kept", "", "", "", "", ""});
        QVERIFY(!file.SaveData(table).ok);
        QVERIFY(QDir(dir.path()).rmdir("Data.txt"));
        QVERIFY(file.SaveData(table).ok); // nothing left to protect
        QCOMPARE(readFile(file.path()), QByteArray("kept|||||"));
    }

    void roundTripKeepsEveryCharacter()
    {
        QTemporaryDir dir;
        RecordTable table;
        const RecordTable::Cells a{"2026/1/2", "10001", "买家😀小王", "2026/1/9", "", "表情 😀 和 émoji ✓"};
        const RecordTable::Cells b{"", "", "", "", "", ""};
        const RecordTable::Cells c{"2026/12/31", "", "縷纜", "2027/1/7", "OK", "  spaces  "};
        table.appendRow(a);
        table.appendRow(b);
        table.appendRow(c);
        RecordFile file(dir.path());
        QVERIFY(file.SaveData(table).ok);
        RecordTable back;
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
        LoadedFile loaded(original);
        auto &[dir, file, table, r] = loaded;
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
        QTest::addColumn<bool>("backedUp");
        QTest::newRow("with BOM") << QByteArray("\xEF\xBB\xBF") + QString("日期|1|旺旺|2026/1/1||备注").toUtf8()
                                  << false;
        // Without a mark it could also be GBK that passes for UTF-8: kept aside.
        QTest::newRow("without BOM") << QString("日期|1|旺旺|2026/1/1||备注").toUtf8() << true;
    }

    void gb18030ThatPassesForUtf8StaysGb18030_data()
    {
        QTest::addColumn<QString>("text");
        // Each of these is, byte for byte, also valid UTF-8 (two-byte sequences).
        QTest::newRow("小") << QStringLiteral("2026/12/1|1|小|2026/12/8||");
        QTest::newRow("一") << QStringLiteral("2026/12/1|1|w|2026/12/8||一");
        QTest::newRow("小小 一") << QStringLiteral("2026/12/1|1|小小|2026/12/8||一");
    }

    void gb18030ThatPassesForUtf8StaysGb18030()
    {
        QFETCH(QString, text);
        const QByteArray bytes = gb(text);
        QStringDecoder utf8(QStringConverter::Utf8);
        (void)utf8.decode(bytes);
        QVERIFY(!utf8.hasError()); // the fixture is what it claims to be
        LoadedFile fixture(bytes);
        auto &[dir, file, table, r] = fixture;
        QVERIFY(r.ok);
        QVERIFY(r.notice.isEmpty());
        QCOMPARE(dump(table), QStringList{"1:" + text});
        QVERIFY(file.SaveData(table).ok);
        QCOMPARE(readFile(file.path()), bytes);
    }

    void utf8FilesAreRecognised()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, backedUp);
        LoadedFile loaded(bytes);
        auto &[dir, file, table, r] = loaded;
        QVERIFY(r.ok);
        QCOMPARE(!r.notice.isEmpty(), backedUp);
        QCOMPARE(dump(table), QStringList{"1:日期|1|旺旺|2026/1/1||备注"});
        // Saved back in the file's own encoding, GB18030.
        QVERIFY(file.SaveData(table).ok);
        QCOMPARE(readFile(dir.filePath("Data.txt")), gb("日期|1|旺旺|2026/1/1||备注"));
        QCOMPARE(!file.lastBackupPath().isEmpty(), backedUp);
        if (backedUp)
            QCOMPARE(readFile(file.lastBackupPath()), bytes);
    }

    // Saving and loading must give exactly the system converter's bytes and
    // characters, whichever path the text takes through the codec.
    void gb18030MatchesTheConverter_data()
    {
        QTest::addColumn<QString>("text");
        const QString mixed = QStringLiteral("2026/12/16 买家😀小王 ¥12.50 ❤ 縷纜觸詜 \uE5E5\uFE10 end");
        QString shifted; // every alignment of ASCII against the wide characters
        for (int k = 0; k < 40; ++k)
            shifted += QString(k, u'x') + QStringLiteral("好😀億\u00A5");
        QTest::newRow("ASCII") << QStringLiteral("2026/12/16 12345 abc OK note ~!@#$%^&*()");
        QTest::newRow("begins like UTF-8") << QStringLiteral("小王"); // D0 A1 is a UTF-8 character
        QTest::newRow("trail byte is the separator") << QStringLiteral("億東瑋縷纜觸詜");
        QTest::newRow("four bytes inside the BMP") << QStringLiteral("\u0080\u00A5\u00FF\u2764\uFFFD\uFFFF");
        QTest::newRow("private use and its pair") << QStringLiteral("\uE5E5\uE78D\uFE10\uE000\uF8FF");
        QTest::newRow("outside the BMP") << (QStringLiteral("😀👍𠀀") + QString::fromUcs4(U"\U00010000\U0010FFFF"));
        QTest::newRow("mixed") << mixed;
        QTest::newRow("every alignment") << shifted;
    }

    void gb18030MatchesTheConverter()
    {
        QFETCH(QString, text);
        QTemporaryDir dir;
        RecordTable table;
        const RecordTable::Cells cells{text, "1", text + text, "2026/1/1", "", text};
        table.appendRow(cells);
        table.appendRow({"", "", "旺旺", "", "OK", text});
        RecordFile file(dir.path());
        QVERIFY(file.SaveData(table).ok);
        const QByteArray bytes = readFile(file.path());
        QCOMPARE(bytes, gb(table.joinedCells(1).toString() + "\r\n" + table.joinedCells(2).toString()));
        RecordTable back;
        const StoreResult r = file.LoadData(back);
        QVERIFY(r.ok);
        QVERIFY(r.notice.isEmpty());
        QCOMPARE(back.count(), 2);
        QCOMPARE(back.cells(1), cells);
        QCOMPARE(back.subItem(2, 6), text);
    }

    void everyCharacterRoundTrips()
    {
        // Over 4 MB of text, so characters of every length also straddle the
        // blocks the loader reads.
        const QString all = allCharacters(0, 0x10FFFF);
        QTemporaryDir dir;
        RecordTable table;
        table.appendRow({"", "", "", "", "", all});
        RecordFile file(dir.path());
        QVERIFY(file.SaveData(table).ok);
        const QByteArray bytes = readFile(file.path());
        QVERIFY(bytes == gb(QStringLiteral("|||||") + all));
        QVERIFY(fromGb(bytes) == QStringLiteral("|||||") + all);
        RecordTable back;
        const StoreResult r = file.LoadData(back);
        QVERIFY(r.ok);
        QVERIFY(r.notice.isEmpty());
        QCOMPARE(back.count(), 1);
        QVERIFY(back.subItem(1, 6) == all);
    }

    void charactersAcrossTheLoadersBlocks_data()
    {
        // The loader reads 4 MiB at a time; these put each way of cutting a
        // two- or four-byte code at the end of the first block.
        QTest::addColumn<int>("before");
        for (int k = 1; k <= 10; ++k)
            QTest::addRow("%d bytes before the boundary", k) << k;
    }

    void charactersAcrossTheLoadersBlocks()
    {
        QFETCH(int, before);
        const QString tail = QStringLiteral("好😀\u00A5好|x");
        const QByteArray bytes = QByteArray((4 << 20) - before, 'a') + gb(tail);
        LoadedFile loaded(bytes);
        auto &[dir, file, table, r] = loaded;
        QVERIFY(r.ok);
        QVERIFY(r.notice.isEmpty());
        QCOMPARE(table.count(), 1);
        QVERIFY(table.subItem(1, 1) == QString((4 << 20) - before, u'a') + QStringLiteral("好😀\u00A5好"));
        QCOMPARE(table.subItem(1, 2), QStringLiteral("x"));
    }

    void everyCodeDecodesAsTheConverterDoes()
    {
        // All two-byte codes and the four-byte codes of the BMP, some of
        // which the converter maps one way only.
        QByteArray codes;
        for (int b1 = 0x81; b1 <= 0xFE; ++b1) {
            for (int b2 = 0x40; b2 <= 0xFE; ++b2) {
                if (b2 != 0x7F)
                    codes += char(b1), codes += char(b2);
            }
        }
        for (int b1 = 0x81; b1 <= 0x84; ++b1)
            for (int b2 = 0x30; b2 <= 0x39; ++b2)
                for (int b3 = 0x81; b3 <= 0xFE; ++b3)
                    for (int b4 = 0x30; b4 <= 0x39; ++b4) {
                        if (b1 == 0x84 && (b2 > 0x31 || (b2 == 0x31 && (b3 > 0xA4 || (b3 == 0xA4 && b4 > 0x39)))))
                            continue; // past U+FFFF
                        codes += char(b1), codes += char(b2), codes += char(b3), codes += char(b4);
                    }
        bool error = true;
        const QString expected = fromGb(codes, &error);
        QVERIFY(!error);
        LoadedFile loaded(codes);
        auto &[dir, file, table, r] = loaded;
        QVERIFY(r.ok);
        QVERIFY(r.notice.isEmpty());
        QCOMPARE(table.count(), 1);
        QVERIFY(table.subItem(1, 1) == expected);
    }

    void undecodableBytesReadAsTheConverterReadsThem_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("0x80") << QByteArray("\x80") + gb("尾");
        QTest::newRow("0xFF") << QByteArray("\xFF") + gb("尾");
        QTest::newRow("lead byte before a space") << QByteArray("\x81 x");
        QTest::newRow("lead byte before 0x7F") << QByteArray("\x81\x7F") + gb("尾");
        QTest::newRow("four-byte code broken") << QByteArray("\x81\x30\x81\x41yz");
        QTest::newRow("unassigned, just past the BMP") << QByteArray("\x84\x31\xA5\x30") + gb("尾");
        QTest::newRow("unassigned, past U+10FFFF") << QByteArray("\xE3\x32\x9A\x36") + gb("尾");
        QTest::newRow("last four-byte code") << QByteArray("\xFE\x39\xFE\x39");
        QTest::newRow("four-byte code cut off at the end") << QByteArray("\x81\x30\x81");
        QTest::newRow("two-byte code cut off at the end") << QByteArray("\xB0");
    }

    void undecodableBytesReadAsTheConverterReadsThem()
    {
        QFETCH(QByteArray, tail);
        const QByteArray bytes = gb("好|1|旺旺|2026/1/1||备注") + tail;
        bool error = false;
        const QString expected = fromGb(bytes, &error);
        QVERIFY(error);
        LoadedFile loaded(bytes);
        auto &[dir, file, table, r] = loaded;
        QVERIFY(r.ok);
        QVERIFY(!r.notice.isEmpty()); // the error is seen, and a backup will be made
        QCOMPARE(table.count(), 1);
        QCOMPARE(table.joinedCells(1).toString(), expected);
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
        QVERIFY(file.LoadData(table).ok);
        table.setSubItem(1, RecordTable::Remark, cell);
        table.appendRow({nextRow, "", "", "", "", ""});
        const StoreResult r = file.SaveData(table);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(QStringLiteral("无法保存的字符")), qPrintable(r.error));
        QCOMPARE(readFile(dir.filePath("Data.txt")), original);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Data.txt"});
    }

    void damagedBytesAreBackedUpBeforeTheFirstSave_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        // 0xFF is never valid in GB18030 or UTF-8.
        QTest::newRow("bad bytes inside") << gb("好|1|2|3||") + QByteArray("\xFF\xFF") + gb("尾");
        QTest::newRow("character cut off at the end") << gb("好|1|2|3||尾") + QByteArray("\xB0");
        // LF line ends make one long line; the cells after the sixth would be lost.
        QTest::newRow("LF line ends") << gb("好|1|2|3||r1\n好|2|2|3||r2\n好|3|2|3||r3");
    }

    void damagedBytesAreBackedUpBeforeTheFirstSave()
    {
        QFETCH(QByteArray, damaged);
        LoadedFile fixture(damaged);
        auto &[dir, file, table, loaded] = fixture;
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
        RecordTable table;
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
        RecordTable table;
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
        RecordTable table;
        table.appendRow({"kept", "", "", "", "", ""});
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
        RecordTable fresh;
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
        RecordTable table;
        const StoreResult r = file.LoadData(table);
        QVERIFY(!r.ok);
        QVERIFY(r.error.contains(QStringLiteral("文件夹")));
        QVERIFY(!file.SaveData(table).ok);
        QCOMPARE(readFile(dir.filePath("Data.txt/keep")), QByteArray("x"));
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
        QVERIFY(file.LoadData(table).ok);
        table.setSubItem(1, 5, u"OK");
        (atOpen ? file.failOpenErrno : file.failWriteErrno) = err;
        const StoreResult r = file.SaveData(table);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(reason), qPrintable(r.error));
        QVERIFY(r.error.contains(QDir::toNativeSeparators(dir.filePath("Data.txt"))));
        QCOMPARE(readFile(dir.filePath("Data.txt")), original);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Data.txt"}); // no temporary left
        QCOMPARE(table.subItem(1, 5), QStringLiteral("OK"));                        // memory untouched
        // The next change tries again and succeeds.
        file.failWriteErrno = file.failOpenErrno = 0;
        QVERIFY(file.SaveData(table).ok);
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
        const StoreResult r = file.SaveData(table);
        QVERIFY(!r.ok);
        QVERIFY(r.error.contains(QStringLiteral("DATA.txt")));
        QCOMPARE(readFile(dir.filePath("notafolder")), QByteArray("x"));
        QCOMPARE(table.count(), 1);
    }

    void manyRecordsBeyondSixteenBits()
    {
        QTemporaryDir dir;
        RecordTable table;
        const int n = 40000;
        for (int i = 1; i <= n; ++i)
            table.appendRow({"2026/1/1", QString::number(i), "w", "2026/1/8", "", ""});
        RecordFile file(dir.path());
        QVERIFY(file.SaveData(table).ok);
        RecordTable back;
        QVERIFY(file.LoadData(back).ok);
        QCOMPARE(back.count(), qsizetype(n));
        QCOMPARE(back.text(n), QString::number(n));
        QCOMPARE(back.subItem(n, 2), QString::number(n));
        QCOMPARE(back.subItem(32767, 2), QStringLiteral("32767"));
    }
};

QTEST_GUILESS_MAIN(RecordFileTest)
#include "recordfile_test.moc"
