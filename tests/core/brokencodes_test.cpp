// Broken and cut-off codes, codes across read blocks, and every code as the
// system converter decodes it.

#include "DecodingTestSupport.h"
#include "support/ReportText.h"

using namespace pellaro;
using namespace pellaro::testing;

namespace {

using NamedBytes = QList<QPair<const char *, QByteArray>>;

// A row for every way each code can be cut short, followed by each of `afters`.
void addCutCodeRows(const NamedBytes &codes, const NamedBytes &afters)
{
    for (const auto &[name, code] : codes) {
        for (qsizetype keep = 1; keep < code.size(); ++keep) {
            for (const auto &[where, after] : afters)
                QTest::addRow("%s, %lld of %lld bytes, then %s", name, qlonglong(keep), qlonglong(code.size()), where)
                    << code.left(keep) << after;
        }
    }
}

} // namespace

class BrokenCodesTest : public QObject
{
    Q_OBJECT

private slots:
    void brokenCodesLoseNothingAround_data()
    {
        QTest::addColumn<QByteArray>("broken");
        QTest::addColumn<QByteArray>("after");
        const QByteArray twoByte = gb("好");      // BA C3
        const QByteArray fourByte = gb("\u00A5"); // 81 30 84 36
        const QByteArray supplementary = gb("😀"); // 94 39 FC 38
        QVERIFY(fourByte.size() == 4 && supplementary.size() == 4);
        const NamedBytes codes{{"two-byte", twoByte}, {"four-byte", fourByte}, {"supplementary", supplementary}};
        // What follows can start no code of its own with the broken bytes.
        const NamedBytes afters{{"the end", QByteArray()},
                                {"a last letter", QByteArray(" ")},
                                {"more records", "\r\n" + gb("下一|2|旺|2026/1/9||尾")}};
        addCutCodeRows(codes, afters);
        // A four-byte code whose third byte cannot be one: the letter after
        // it was lost when the file ended there.
        QTest::newRow("81 30, then a letter at the end") << QByteArray("\x81\x30") << QByteArray("x");
    }

    void brokenCodesLoseNothingAround()
    {
        QFETCH(QByteArray, broken);
        QFETCH(QByteArray, after);
        const QString before = QStringLiteral("2026/1/1|1|小王|2026/1/8||备注");
        const QByteArray bytes = gb(before) + broken + after;
        const QString expected = after.isEmpty() ? before + u'\uFFFD' : fromGb(bytes);
        QVERIFY(expected.startsWith(before + u'\uFFFD'));
        QVERIFY(expected.endsWith(fromGb(after)));
        const qsizetype cut = gb(before).size();
        for (qsizetype block : {qsizetype(DecodeBlockBytes), cut - 1, cut, cut + 1, cut + 2, cut + 3, qsizetype(1)}) {
            ScriptedSource disk(bytes, block);
            const std::optional<DecodedText> decoded = pellaro::decodeText(disk.source());
            QVERIFY(decoded);
            QCOMPARE(decoded->text, expected);
            QVERIFY(decoded->decodeErrors);
            QCOMPARE(decoded->encoding, TextEncoding::Gb18030);
        }
        LoadedFile loaded(bytes);
        auto &[dir, file, table, r] = loaded;
        QVERIFY(r.ok);
        QVERIFY(!r.notices.empty()); // a backup before the first save
        QCOMPARE(table.count(), after.startsWith("\r\n") ? 2 : 1);
    }

    // The same for a UTF-8 file with its mark, which is read as UTF-8
    // whatever its bytes.
    void brokenUtf8LosesNothingAround_data()
    {
        QTest::addColumn<QByteArray>("broken");
        QTest::addColumn<QByteArray>("after");
        const NamedBytes codes{{"three-byte", utf8("旺")}, {"four-byte", utf8("😀")}};
        const NamedBytes afters{{"the end", QByteArray()},
                                {"a last letter", QByteArray("x")},
                                {"more records", "\r\n" + utf8("下一|2|旺|尾")}};
        addCutCodeRows(codes, afters);
    }

    void brokenUtf8LosesNothingAround()
    {
        QFETCH(QByteArray, broken);
        QFETCH(QByteArray, after);
        const QString before = QStringLiteral("2026/1/1|1|小王|2026/1/8||备注");
        const QByteArray start = "\xEF\xBB\xBF" + utf8(before);
        const QByteArray bytes = start + broken + after;
        QStringDecoder whole(QStringConverter::Utf8);
        const QString expected = after.isEmpty() ? before + u'\uFFFD' : QString(whole.decode(bytes));
        QVERIFY(expected.startsWith(before + u'\uFFFD'));
        QVERIFY(expected.endsWith(QString::fromUtf8(after)));
        const qsizetype cut = start.size();
        for (qsizetype block : {qsizetype(DecodeBlockBytes), cut - 1, cut, cut + 1, cut + 2, cut + 3, qsizetype(1)}) {
            ScriptedSource disk(bytes, block);
            const std::optional<DecodedText> decoded = pellaro::decodeText(disk.source());
            QVERIFY(decoded);
            QCOMPARE(decoded->text, expected);
            QVERIFY(decoded->decodeErrors);
            QCOMPARE(decoded->encoding, TextEncoding::Utf8);
        }
    }

    void gbkFileReadsAndWritesByteExactly()
    {
        // Some of these characters have "|" as their second byte in GBK.
        const QByteArray original = readFile(QStringLiteral(PELLARO_FIXTURES "/gbk_records.txt"));
        QVERIFY(original.count('|') > 15);
        LoadedFile loaded(original);
        auto &[dir, file, table, r] = loaded;
        QVERIFY(r.ok);
        QVERIFY(r.notices.empty());
        QCOMPARE(dump(table), (QStringList{"1:2026/12/1|123456|买家小王|2026/12/8||备注：加急",
                                           "2:2026/12/2|7654321|店铺旺旺|2026/12/9|OK|",
                                           "3:2026/12/3||億東瑋|2026/12/18||縷纜 觸詜"}));
        QVERIFY(file.saveData(table).ok);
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
        QVERIFY(r.notices.empty());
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
        QVERIFY(r.notices.empty());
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
        QVERIFY(!r.notices.empty()); // the error is seen, and a backup will be made
        QCOMPARE(table.count(), 1);
        QCOMPARE(table.joinedCells(1), expected);
    }

    // The program reads GB18030 with tables of its own; every short run of
    // bytes that start, end, break or follow codes reads as the converter
    // reads it, with the error seen where it sees one.
    void shortByteRunsReadAsTheConverterReadsThem()
    {
        const unsigned char alphabet[] = {0x00, 0x30, 0x39, 0x3A, 0x40, 0x7C, 0x7F, 0x80,
                                          0x81, 0x84, 0x8F, 0x90, 0xA1, 0xE3, 0xFE, 0xFF};
        constexpr int Size = int(sizeof alphabet);
        int compared = 0;
        for (int length = 1; length <= 4; ++length) {
            int total = 1;
            for (int k = 0; k < length; ++k)
                total *= Size;
            for (int n = 0; n < total; ++n) {
                QByteArray bytes;
                for (int k = 0, rest = n; k < length; ++k, rest /= Size)
                    bytes += char(alphabet[rest % Size]);
                bytes += 'x'; // so that the converter gives up every code left open
                bool expectedError = false;
                const QString expected = fromGb(bytes, &expectedError);
                bool error = false;
                const QString text = decodeGb18030(bytes, &error);
                if (text != expected || error != expectedError)
                    QFAIL(qPrintable(
                        QStringLiteral("%1: read as %2, the converter reads %3")
                            .arg(QString::fromLatin1(bytes.toHex(' ')),
                                 QString::fromLatin1(
                                     QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2).toHex()),
                                 QString::fromLatin1(
                                     QByteArray(reinterpret_cast<const char *>(expected.utf16()), expected.size() * 2)
                                         .toHex()))));
                ++compared;
            }
        }
        QVERIFY(compared > 65536);
    }

    // Inputs the fuzzer found: bytes around a broken code that a read in
    // small blocks once lost, and that must read as in one piece.
    void fuzzFindingsReadAsInOnePiece_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("UTF-8: | after a cut code") << QByteArray::fromHex("efbbbf78e77c79");
        QTest::newRow("UTF-8: NUL after a cut code") << QByteArray::fromHex("efbbbf8fe700");
        QTest::newRow("GB18030: | after lead and digit") << QByteArray::fromHex("81307c620d0a63");
        QTest::newRow("GB18030: CR after lead and digit") << QByteArray::fromHex("d5320d0a627c63");
        QTest::newRow("GB18030: letter after lead and digit") << QByteArray::fromHex("d53268");
        QTest::newRow("GB18030: ~ after a bad trail") << QByteArray::fromHex("36b01b7eaeb6");
        QTest::newRow("UTF-8: a character after a bad lead") << QByteArray::fromHex("efbbbf36c9e8aeb0e5bd95");
    }

    void fuzzFindingsReadAsInOnePiece()
    {
        QFETCH(QByteArray, bytes);
        ScriptedSource whole(bytes);
        const QString expected = decodeText(whole.source())->text;
        for (qint64 block = 1; block <= 4; ++block) {
            ScriptedSource disk(bytes, block);
            QCOMPARE(decodeText(disk.source())->text, expected);
        }
    }
};

QTEST_GUILESS_MAIN(BrokenCodesTest)
#include "brokencodes_test.moc"
