#include "RecordFileTestSupport.h"

#include "core/TextDecoding.h"

#include <QTest>

#include <algorithm>
#include <cstring>

using namespace pellaro;
using namespace pellaro::testing;

namespace {

QByteArray utf8(const QString &s)
{
    return s.toUtf8();
}

// A file's bytes handed out at most `block` at a time, from a disk that can
// fail at a given read or on going back to the start.
struct ScriptedSource
{
    explicit ScriptedSource(const QByteArray &bytes, qint64 block = DecodeBlockBytes) : bytes(bytes), block(block) {}

    ByteSource source()
    {
        ByteSource s;
        s.size = bytes.size();
        s.read = [this](char *data, qint64 maxSize) -> qint64 {
            if (reads++ == failRead)
                return -1;
            const qint64 n = std::min({block, maxSize, qint64(bytes.size()) - position});
            std::memcpy(data, bytes.constData() + position, size_t(n));
            position += n;
            return n;
        };
        s.rewind = [this] {
            ++rewinds;
            if (failRewind)
                return false;
            position = 0;
            return true;
        };
        return s;
    }

    QByteArray bytes;
    qint64 block;
    int failRead = -1; // the read, counted from 0, that fails; -1 none
    bool failRewind = false;
    int reads = 0;
    int rewinds = 0;
    qint64 position = 0;
};

} // namespace

class TextDecodingTest : public QObject
{
    Q_OBJECT

private slots:
    void readsAsUtf8_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("utf8");
        const QByteArray ascii(13, 'a'); // past one eight-byte step, so the next byte is checked alone
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("ASCII") << QByteArray("2026/12/1|123|ww|2026/12/8|OK|note") << false;
        QTest::newRow("Chinese") << utf8("日期|旺旺") << true;
        QTest::newRow("outside the BMP") << utf8("x😀") << true;
        QTest::newRow("after an ASCII run") << ascii + utf8("旺") << true;
        QTest::newRow("two-byte sequences only") << utf8("Сé") << false; // also valid GB18030
        QTest::newRow("GB18030 小, D0 A1") << gb("小") << false;
        QTest::newRow("GB18030 好") << gb("好") << false;
        QTest::newRow("cut off by the end of the block") << utf8("日期").left(4) << true;
        QTest::newRow("continuation byte first") << QByteArray("\x80") + utf8("日") << false;
        QTest::newRow("bad byte after an ASCII run") << ascii + "\xFF" + utf8("日") << false;
        QTest::newRow("lead byte UTF-8 lacks") << utf8("日") + "\xF8\x80\x80\x80\x80" << false;
        QTest::newRow("lead byte before ASCII") << utf8("日") + "\xE6x\x97" << false;
        // Well-formed to the quick scan; the decoder refuses them.
        QTest::newRow("overlong") << QByteArray("\xE0\x80\xAF") << false;
        QTest::newRow("encoded surrogate") << utf8("日") + "\xED\xA0\x80" << false;
    }

    void readsAsUtf8()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, utf8);
        QCOMPARE(pellaro::readsAsUtf8(block), utf8);
    }

    void decodeText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("block");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("asUtf8");
        QTest::addColumn<bool>("errors");
        QTest::addColumn<bool>("guessed");
        QTest::addColumn<int>("rewinds");
        const QString chinese = QStringLiteral("日期|旺旺");
        const QByteArray bom("\xEF\xBB\xBF");
        const QByteArray laterGb = utf8("日期") + gb("好|x");
        const QByteArray badGb = gb("好|") + "\xFF" + gb("尾");
        const QByteArray cutGb = gb("好|尾") + "\xB0";
        const QByteArray overlong = utf8("日期") + "\xE0\x80\xAFx";
        const int whole = int(DecodeBlockBytes);
        QTest::newRow("empty") << QByteArray() << whole << QString() << false << false << false << 0;
        QTest::newRow("GB18030 a byte at a time")
            << gb("好😀\u00A5億|x\r\n") << 1 << QStringLiteral("好😀\u00A5億|x\r\n") << false << false << false << 0;
        QTest::newRow("UTF-8 with a byte-order mark")
            << bom + utf8(chinese) << 5 << chinese << true << false << false << 0;
        QTest::newRow("UTF-8 without one") << utf8(chinese) << 5 << chinese << true << false << true << 0;
        QTest::newRow("the mark keeps UTF-8 whatever follows")
            << bom + utf8("日期") + "\xFF" + "x" << 4 << QStringLiteral("日期\uFFFDx") << true << true << false << 0;
        QTest::newRow("a later block is not UTF-8") << laterGb << 6 << fromGb(laterGb) << false << false << false << 1;
        // Not UTF-8 by the decoder's judgement, though the quick scan passes
        // it: read as GB18030 at once, without a pass as UTF-8 first.
        QTest::newRow("overlong in the first block")
            << overlong << whole << fromGb(overlong) << false << false << false << 0;
        QTest::newRow("bytes the tables leave to the converter")
            << badGb << 3 << fromGb(badGb) << false << true << false << 1;
        QTest::newRow("GB18030 character cut off at the end")
            << cutGb << whole << fromGb(cutGb) << false << true << false << 1;
        // Qt's UTF-8 decoder takes the extra byte into the broken character:
        // the character is gone, but the error is counted.
        QTest::newRow("UTF-8 character cut off at the end")
            << utf8("日期") + "\xE6\x97" << whole << QStringLiteral("日期") << true << true << true << 0;
    }

    void decodeText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, block);
        QFETCH(QString, text);
        QFETCH(bool, asUtf8);
        QFETCH(bool, errors);
        QFETCH(bool, guessed);
        QFETCH(int, rewinds);
        ScriptedSource disk(bytes, block);
        const std::optional<DecodedText> decoded = pellaro::decodeText(disk.source());
        QVERIFY(decoded);
        QCOMPARE(decoded->text, text);
        QCOMPARE(decoded->encoding, asUtf8 ? TextEncoding::Utf8 : TextEncoding::Gb18030);
        QCOMPARE(decoded->decodeErrors, errors);
        QCOMPARE(decoded->guessedUtf8, guessed);
        QCOMPARE(disk.rewinds, rewinds);
        QCOMPARE(disk.position, qint64(bytes.size()));
    }

    void failingSourceDecodesNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("failRead");
        QTest::addColumn<bool>("failRewind");
        const QByteArray plain = gb("好好好|x");
        const QByteArray bad = gb("好|") + "\xFF";
        const QByteArray laterGb = utf8("日期") + gb("好|x");
        const int whole = int(DecodeBlockBytes);
        QTest::newRow("the first read") << plain << whole << 0 << false;
        QTest::newRow("a later read") << plain << 2 << 2 << false;
        QTest::newRow("the read that would find the end") << plain << whole << 1 << false;
        QTest::newRow("going back for the converter") << bad << whole << -1 << true;
        QTest::newRow("the first read after going back") << bad << whole << 1 << false;
        QTest::newRow("going back when UTF-8 was wrong") << laterGb << 6 << -1 << true;
    }

    void failingSourceDecodesNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, block);
        QFETCH(int, failRead);
        QFETCH(bool, failRewind);
        ScriptedSource disk(bytes, block);
        disk.failRead = failRead;
        disk.failRewind = failRewind;
        QVERIFY(!pellaro::decodeText(disk.source()));
        QVERIFY(failRead < 0 || disk.reads == failRead + 1); // gave up at the failure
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
};

QTEST_GUILESS_MAIN(TextDecodingTest)
#include "textdecoding_test.moc"
