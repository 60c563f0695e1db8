// Which encoding a file is read in, and how a failing read ends.

#include "DecodingTestSupport.h"
#include "support/ReportText.h"

using namespace pellaro;
using namespace pellaro::testing;

// Checks how raw file bytes become text: which of GB18030, UTF-8 and UTF-16 is chosen, what counts
// as an error or a guess, and that a failing source yields no text. Qt Test runs each slot once
// for every row of the _data function that shares its name. The early tests feed Utf8Scanner and
// decodeText directly, through a ScriptedSource that hands out small blocks, counts reads and
// rewinds, and can fail on demand. The later ones load a whole file through LoadedFile, then
// mostly save it and compare the bytes. Each test builds its own source or file, so their order
// does not matter.
class TextDecodingTest : public QObject
{
    Q_OBJECT

private slots:
    void utf8Scanner_data()
    {
        // The streamed values must follow the order and types of these columns, and QFETCH finds
        // them by name. The distinct column counts different characters of three or four bytes;
        // two-byte ones are left out, as they are weak evidence.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("distinct");
        QTest::addColumn<bool>("cutOff");
        const QByteArray ascii(13, 'a'); // past one eight-byte step, so the next byte is checked alone
        QTest::newRow("empty") << QByteArray() << true << 0 << false;
        QTest::newRow("ASCII") << QByteArray("2026/12/1|123|ww|2026/12/8|OK|note") << true << 0 << false;
        // Six bytes of 旺旺 add one to the count, not two: 日, 期 and 旺 make 3. The next row adds 备
        // and 注 and reaches 5.
        QTest::newRow("Chinese") << utf8("日期|旺旺") << true << 3 << false;
        QTest::newRow("enough to convince") << utf8("日期|旺旺|备注") << true << 5 << false;
        QTest::newRow("outside the BMP") << utf8("x😀") << true << 1 << false;
        QTest::newRow("after an ASCII run") << ascii + utf8("旺") << true << 1 << false;
        QTest::newRow("two-byte sequences only") << utf8("Сé") << true << 0 << false;
        QTest::newRow("GB18030 小, D0 A1") << gb("小") << true << 0 << false;
        // 好 is BA C3, and BA can only continue a UTF-8 character, so the scan fails on the first
        // byte. 小 in the row above passes because D0 A1 has the shape of a two-byte UTF-8
        // character.
        QTest::newRow("GB18030 好") << gb("好") << false << 0 << false;
        // Two three-byte characters, E1 BD B1 and EC B1 AD, however often.
        QTest::newRow("GB18030 峤膘杯, three times") << gb("峤膘杯|峤膘杯|峤膘杯") << true << 2 << false;
        QTest::newRow("GB18030 小昊: EA BB cut off") << gb("小昊") << true << 0 << true;
        // Four bytes are 日 in full and the lead byte of 期. An unfinished character at the end
        // leaves valid true and is reported separately, and it is not counted.
        QTest::newRow("cut off by the end") << utf8("日期").left(4) << true << 1 << true;
        // Counting ends at the first bad byte: the 日 after it is not counted here, while the rows
        // below that begin with 日 keep a count of 1.
        QTest::newRow("continuation byte first") << QByteArray("\x80") + utf8("日") << false << 0 << false;
        QTest::newRow("bad byte after an ASCII run") << ascii + "\xFF" + utf8("日") << false << 0 << false;
        QTest::newRow("lead byte UTF-8 lacks") << utf8("日") + "\xF8\x80\x80\x80\x80" << false << 1 << false;
        QTest::newRow("lead byte before ASCII") << utf8("日") + "\xE6x\x97" << false << 1 << false;
        // The right number of continuation bytes is not enough. The second byte has a narrower
        // range after some leads: A0 to BF after E0, 90 to BF after F0, 80 to 9F after ED, and 80
        // to 8F after F4. The rows from here to the last character test these limits from either
        // side.
        QTest::newRow("overlong") << QByteArray("\xE0\x80\xAF") << false << 0 << false;
        QTest::newRow("overlong, four bytes") << QByteArray("\xF0\x8F\xBF\xBF") << false << 0 << false;
        QTest::newRow("encoded surrogate") << utf8("日") + "\xED\xA0\x80" << false << 1 << false;
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false << 0 << false;
        QTest::newRow("the last character") << QByteArray("\xF4\x8F\xBF\xBF") << true << 1 << false;
    }

    void utf8Scanner()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QFETCH(int, distinct);
        QFETCH(bool, cutOff);
        // decode() returns a proxy that converts only when it is turned into a QString, so the
        // cast is what makes the decoder run; without it hasError() would have seen no bytes. Rows
        // with a cut-off end are judged by the scanner alone.
        if (!cutOff) {
            // The same judgement as the decoder the file is read with.
            QStringDecoder decoder(QStringConverter::Utf8);
            (void)QString(decoder.decode(bytes));
            QCOMPARE(!decoder.hasError(), valid);
        }
        // Whole, and cut into blocks at every place.
        for (qsizetype block : {bytes.size(), qsizetype(1), qsizetype(2), qsizetype(3)}) {
            // A new scanner for each block size, since its state carries over from one feed() to
            // the next. With blocks of one byte every long character is split, and the result must
            // still equal that of the whole. Empty input is never fed, only finished.
            Utf8Scanner scan;
            for (qsizetype at = 0; at < bytes.size(); at += std::max<qsizetype>(block, 1))
                scan.feed(bytes.mid(at, block));
            scan.finish();
            QCOMPARE(scan.valid(), valid);
            QCOMPARE(scan.distinctLongCharacters(), distinct);
            QCOMPARE(scan.cutOffAtEnd(), cutOff);
            // Being convincing takes both a valid scan and enough different characters. The count
            // before a bad byte does not help, and a cut-off end does not by itself stand in the
            // way.
            QCOMPARE(scan.convincing(), valid && distinct >= Utf8Scanner::ConvincingCharacters);
        }
    }

    void decodeText_data()
    {
        // Here block is the size of the reads, known says whether the caller vouches for GB18030,
        // and rewinds is how often the source is sent back to its start. A wrong first choice
        // costs one rewind; text is the full result after it.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("block");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<bool>("errors");
        QTest::addColumn<bool>("guessed");
        QTest::addColumn<int>("rewinds");
        const QString chinese = QStringLiteral("日期|旺旺|备注");
        const QByteArray bom("\xEF\xBB\xBF");
        const QByteArray convincing = utf8(chinese);
        // Read in blocks of convincing.size(), the first block is pure UTF-8 with five different
        // characters and wins. The second starts with BA, which UTF-8 cannot start with, so
        // everything is read again as GB18030: one rewind.
        const QByteArray laterGb = convincing + gb("好|x");
        const QByteArray badGb = gb("好|") + "\xFF" + gb("尾");
        const QByteArray cutGb = gb("好|尾") + "\xB0";
        const QByteArray overlong = utf8("日期") + "\xE0\x80\xAFx";
        // Two characters of three bytes make three GB18030 pairs: 日期 is E6 97, A5 E6, 9C 9F. So
        // the bytes fit both encodings, and only the amount of evidence can decide.
        const QByteArray shortUtf8 = utf8("日期|旺旺"); // also valid GB18030
        const QByteArray oddUtf8 = utf8("日\r\n旺");    // not GB18030: A5 0D
        // The first block of 64 holds nothing but ASCII, which reads the same in either encoding
        // and gives no evidence. The proof arrives later, after reading has begun as GB18030,
        // hence the one rewind in its row.
        const QByteArray asciiFirst = QByteArray(64, 'a') + "|" + convincing;
        const QByteArray ours = gb("锘靠|x"); // EF BB BF BF: begins like a UTF-8 mark
        const int whole = int(DecodeBlockBytes);
        const QString gb18030 = QStringLiteral("GB18030"), utf8Name = QStringLiteral("UTF-8"),
                      utf16 = QStringLiteral("UTF-16");
        QTest::newRow("empty") << QByteArray() << whole << false << QString() << gb18030 << false << false << 0;
        QTest::newRow("GB18030 a byte at a time")
            << gb("好😀\u00A5億|x\r\n") << 1 << false << QStringLiteral("好😀\u00A5億|x\r\n") << gb18030 << false << false
            << 0;
        QTest::newRow("UTF-8 with a byte-order mark")
            << bom + utf8("日期") << 5 << false << QStringLiteral("日期") << utf8Name << false << false << 0;
        QTest::newRow("the mark, a byte at a time")
            << bom + utf8("日期") << 1 << false << QStringLiteral("日期") << utf8Name << false << false << 0;
        QTest::newRow("UTF-8 without one, convincing")
            << convincing << whole << false << chinese << utf8Name << false << true << 0;
        QTest::newRow("a real UTF-8 file")
            << utf8("2026/12/1|123|小王|2026/12/8||加急\r\n2026/12/2|456|旺旺|2026/12/9|OK|备注") << whole << false
            << QStringLiteral("2026/12/1|123|小王|2026/12/8||加急\r\n2026/12/2|456|旺旺|2026/12/9|OK|备注") << utf8Name
            << false << true << 0;
        // Valid both ways with only three characters of evidence: GB18030.
        QTest::newRow("short UTF-8 that is also GB18030")
            << shortUtf8 << whole << false << fromGb(shortUtf8) << gb18030 << false << false << 0;
        // GB18030 takes E6 97 as a pair and then finds 0D after A5, which cannot complete a
        // character. That failure lets UTF-8 win although only two different characters speak for
        // it, and the result is marked as a guess.
        QTest::newRow("UTF-8 that is not GB18030, with little evidence")
            << oddUtf8 << whole << false << QStringLiteral("日\r\n旺") << utf8Name << false << true << 1;
        // A mark settles the encoding, so a later FF becomes one U+FFFD and an error instead of a
        // return to GB18030. Text chosen by a mark is not a guess.
        QTest::newRow("the mark keeps UTF-8 whatever follows")
            << bom + utf8("日期") + "\xFF" + "x" << 4 << false << QStringLiteral("日期\uFFFDx") << utf8Name << true
            << false << 0;
        QTest::newRow("a later block is not UTF-8")
            << laterGb << int(convincing.size()) << false << fromGb(laterGb) << gb18030 << false << false << 1;
        QTest::newRow("a later block makes the case for UTF-8")
            << asciiFirst << 64 << false << QString(64, u'a') + u'|' + chinese << utf8Name << false << true << 1;
        // Not UTF-8 by the decoder's judgement: read as GB18030 at once.
        QTest::newRow("overlong in the first block")
            << overlong << whole << false << fromGb(overlong) << gb18030 << false << false << 0;
        // Broken codes are read as the converter reads them, in the one pass.
        QTest::newRow("broken GB18030 codes") << badGb << 3 << false << fromGb(badGb) << gb18030 << true << false << 0;
        QTest::newRow("GB18030 character cut off at the end")
            << cutGb << whole << false << QStringLiteral("好|尾\uFFFD") << gb18030 << true << false << 0;
        // A UTF-8 character cut off by the end is no evidence for UTF-8.
        QTest::newRow("UTF-8 character cut off at the end of GB18030")
            << gb("小昊") << whole << false << QStringLiteral("小昊") << gb18030 << false << false << 0;
        // The two leftover bytes give a single U+FFFD. They count as a decoding error but do not
        // overturn the evidence already found for UTF-8.
        QTest::newRow("UTF-8 character cut off at the end of UTF-8")
            << convincing + "\xE6\x97" << whole << false << chinese + u'\uFFFD' << utf8Name << true << true << 0;
        QTest::newRow("cut off at the end of UTF-8 that is not GB18030")
            << oddUtf8 + "\xE6\x97" << 2 << false << QStringLiteral("日\r\n旺\uFFFD") << utf8Name << true << true << 1;
        // Blocks of three bytes end in the middle of a two-byte unit every other time, so the
        // decoder has to keep half a unit, and half of the pair that makes 😀, between reads.
        QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE", 2) + utf16le(u"日期|x\r\n😀") << 3 << false
                                   << QStringLiteral("日期|x\r\n😀") << utf16 << false << false << 0;
        QTest::newRow("UTF-16 BE") << QByteArray("\xFE\xFF", 2) + utf16be(u"日期|x\r\n😀") << 3 << false
                                   << QStringLiteral("日期|x\r\n😀") << utf16 << false << false << 0;
        QTest::newRow("UTF-16 cut off by an odd byte")
            << QByteArray("\xFF\xFE", 2) + utf16le(u"日期") + "x" << whole << false << QStringLiteral("日期\uFFFD")
            << utf16 << true << false << 0;
        // 3D D8 is the first half of a surrogate pair with no second half after it. It alone is
        // replaced; the "|" that follows must survive, because it separates fields.
        QTest::newRow("UTF-16 with a surrogate unpaired")
            << QByteArray("\xFF\xFE", 2) + utf16le(u"日") + QByteArray("\x3D\xD8", 2) + utf16le(u"|x") << whole << false
            << QStringLiteral("日\uFFFD|x") << utf16 << true << false << 0;
        QTest::newRow("our own GB18030, known")
            << convincing << whole << true << fromGb(convincing) << gb18030 << false << false << 0;
        QTest::newRow("our own, known, that begins like a mark")
            << ours << whole << true << QStringLiteral("锘靠|x") << gb18030 << false << false << 0;
        // The first three bytes, EF BB BF, are taken as the mark and dropped. The fourth, a BF
        // left on its own, cannot start a character and becomes U+FFFD. Only the caller's
        // knowledge, as in the row above, prevents this.
        QTest::newRow("the same unknown: the mark decides")
            << ours << whole << false << QStringLiteral("\uFFFD|x") << utf8Name << true << false << 0;
    }

    void decodeText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, block);
        QFETCH(bool, known);
        QFETCH(QString, text);
        QFETCH(QString, encoding);
        QFETCH(bool, errors);
        QFETCH(bool, guessed);
        QFETCH(int, rewinds);
        ScriptedSource disk(bytes, block);
        const std::optional<DecodedText> decoded =
            pellaro::decodeText(disk.source(), known ? KnownEncoding::Gb18030 : KnownEncoding::Unknown);
        // QVERIFY leaves the test when it fails, so the empty optional is not dereferenced below.
        QVERIFY(decoded);
        QCOMPARE(decoded->text, text);
        QCOMPARE(encodingName(decoded->encoding), encoding);
        QCOMPARE(decoded->decodeErrors, errors);
        QCOMPARE(decoded->guessedUtf8, guessed);
        QCOMPARE(disk.rewinds, rewinds);
        // The source must have been read to its end, also after a rewind, so that no tail is
        // silently left out.
        QCOMPARE(disk.position, qint64(bytes.size()));
    }

    // A caller that scanned the whole file and decided on UTF-8 is not
    // second-guessed: one pass, no rewind, and the text still counts as a
    // guess. Unknown, the same bytes (valid GB18030 too) stay GB18030.
    void decodeTextAsTheCallerDecided()
    {
        const QByteArray shortUtf8 = utf8("日期|旺旺");
        ScriptedSource unknown(shortUtf8, int(DecodeBlockBytes));
        QCOMPARE(pellaro::decodeText(unknown.source())->encoding, TextEncoding::Gb18030);
        ScriptedSource decided(shortUtf8, 3);
        const std::optional<DecodedText> decoded = pellaro::decodeText(decided.source(), KnownEncoding::Utf8);
        QVERIFY(decoded);
        QCOMPARE(decoded->text, QStringLiteral("日期|旺旺"));
        QCOMPARE(decoded->encoding, TextEncoding::Utf8);
        QVERIFY(decoded->guessedUtf8);
        QVERIFY(!decoded->decodeErrors);
        QCOMPARE(decided.rewinds, 0);
    }

    // Every way a two- or four-byte code can be cut short, at the end of the
    // file and before more text, and with the file's blocks ending at every
    // byte around the cut: the text before it stays, the broken bytes make
    // one U+FFFD at the end (before more text, what the converter makes of
    // them), the error is seen, and nothing after them is lost.
    void failingSourceDecodesNothing_data()
    {
        // failRead is the index of the read that fails, counted from 0, and -1 means that none
        // does; failRewind makes going back fail instead.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("failRead");
        QTest::addColumn<bool>("failRewind");
        const QByteArray plain = gb("好好好|x");
        const QByteArray bad = gb("好|") + "\xFF";
        const QByteArray convincing = utf8("日期|旺旺|备注");
        const QByteArray laterGb = convincing + gb("好|x");
        const QByteArray laterUtf8 = QByteArray(64, 'a') + convincing;
        const int whole = int(DecodeBlockBytes);
        QTest::newRow("the first read") << plain << whole << 0 << false;
        QTest::newRow("a later read") << plain << 2 << 2 << false;
        // The first read delivers all the bytes and the second would report the end. A failure
        // there must not pass for the end of the file, even though the text is already complete.
        QTest::newRow("the read that would find the end") << plain << whole << 1 << false;
        QTest::newRow("the read after broken GB18030 codes") << bad << whole << 1 << false;
        QTest::newRow("going back when UTF-8 was wrong") << laterGb << int(convincing.size()) << -1 << true;
        QTest::newRow("going back to read UTF-8") << laterUtf8 << 64 << -1 << true;
        QTest::newRow("a read while deciding for UTF-8") << utf8("日\r\n旺") << 4 << 2 << false;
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
        // reads includes the failed one, so failing at index 2 must leave it at 3: no retry and no
        // further reading. Rows that fail on the rewind skip this check.
        QVERIFY(failRead < 0 || disk.reads == failRead + 1); // gave up at the failure
    }

    void utf8FilesAreRecognised_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("guessed");
        QTest::newRow("with BOM") << QByteArray("\xEF\xBB\xBF") + QString("日期|1|旺旺|2026/1/1||备注").toUtf8()
                                  << false;
        // Without a mark it could also be GBK that passes for UTF-8: said at once.
        QTest::newRow("without BOM") << QString("日期|1|旺旺|2026/1/1||备注").toUtf8() << true;
    }

    void utf8FilesAreRecognised()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, guessed);
        LoadedFile loaded(bytes);
        // The names refer to the members of loaded and copy nothing, so saving through file works
        // on the same folder that dir points into.
        auto &[dir, file, table, r] = loaded;
        QVERIFY(r.ok);
        QCOMPARE(!r.notices.empty(), guessed);
        QCOMPARE(dump(table), QStringList{"1:日期|1|旺旺|2026/1/1||备注"});
        // Saved back in the file's own encoding, GB18030, after a copy of
        // the bytes as they were.
        QVERIFY(file.saveData(table).ok);
        QCOMPARE(readFile(dir.filePath("Data.txt")), gb("日期|1|旺旺|2026/1/1||备注"));
        QCOMPARE(readFile(file.lastBackupPath()), bytes);
    }

    void gb18030ThatPassesForUtf8StaysGb18030_data()
    {
        QTest::addColumn<QString>("text");
        // Each of these is, byte for byte, also valid UTF-8, or UTF-8 with a
        // character cut off by the end of the file.
        QTest::newRow("小") << QStringLiteral("2026/12/1|1|小|2026/12/8||");
        QTest::newRow("一") << QStringLiteral("2026/12/1|1|w|2026/12/8||一");
        QTest::newRow("小小 一") << QStringLiteral("2026/12/1|1|小小|2026/12/8||一");
        for (const char *name : {"昊", "睿", "皓", "瑾", "璐", "翊", "小昊", "峤膘杯"}) {
            QTest::addRow("%s ends the file", name)
                << QStringLiteral("2026/12/1|1|ww|2026/12/8||") + QString::fromUtf8(name);
        }
        // Two UTF-8 characters of three bytes each, in every record.
        QTest::newRow("峤膘杯 as WangWang") << QStringLiteral("2026/12/1|1|峤膘杯|2026/12/8||");
        // Three records repeat the same two long characters, and 小 has only two bytes, so the
        // count stays at 2. This is why different characters are counted: a name repeated through
        // a long file must not add up to proof of UTF-8.
        QTest::newRow("峤膘杯 in three records") << QStringLiteral("2026/12/1|1|峤膘杯|2026/12/8||\r\n"
                                                                   "2026/12/2|1|峤膘杯|2026/12/9|OK|\r\n"
                                                                   "2026/12/3|1|峤膘杯|2026/12/10||小");
    }

    void gb18030ThatPassesForUtf8StaysGb18030()
    {
        QFETCH(QString, text);
        const QByteArray bytes = gb(text);
        Utf8Scanner scan;
        scan.feed(bytes);
        scan.finish();
        QVERIFY(scan.valid()); // the fixture is what it claims to be
        LoadedFile fixture(bytes);
        auto &[dir, file, table, r] = fixture;
        QVERIFY(r.ok);
        QVERIFY(r.notices.empty());
        QStringList rows;
        // The expected dump is built from the text itself: the first line becomes "1:" and the
        // line, the second "2:" and the line. This works because the lines have all their fields
        // and need no tidying on loading.
        for (const QString &line : text.split(QStringLiteral("\r\n")))
            rows << QString::number(rows.size() + 1) + u':' + line;
        QCOMPARE(dump(table), rows);
        QVERIFY(file.saveData(table).ok);
        QCOMPARE(readFile(file.path()), bytes);
    }

    void utf8AfterALongAsciiStart()
    {
        // More than the first block is plain ASCII; then records in UTF-8,
        // where GB18030 would take a "|" into the character before it.
        const QByteArray first = "2026/12/1|1|ww|2026/12/8||" + QByteArray(5 << 20, 'a');
        const QString rest = QStringLiteral("2026/12/2|2|旺|2026/12/9||备注\r\n2026/12/3|3|日期|2026/12/10|OK|加急");
        const QByteArray bytes = first + "\r\n" + utf8(rest);
        LoadedFile loaded(bytes);
        auto &[dir, file, table, r] = loaded;
        QVERIFY(r.ok);
        QVERIFY(noticeText(r).contains(QStringLiteral("UTF-8")));
        QCOMPARE(table.count(), 3);
        // The first row is left out because its remark is 5 << 20, or 5242880, characters long;
        // the next check compares only that length.
        QCOMPARE(dump(table).mid(1),
                 (QStringList{"2:2026/12/2|2|旺|2026/12/9||备注", "3:2026/12/3|3|日期|2026/12/10|OK|加急"}));
        QCOMPARE(table.subItem(1, 6).size(), 5 << 20);
        QVERIFY(file.saveData(table).ok);
        QCOMPARE(readFile(file.lastBackupPath()), bytes);
        QVERIFY(readFile(file.path()).endsWith("\r\n" + gb(rest)));
    }

    void utf16FilesAreReadAndSavedAsGb18030_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // 😀 takes two units in UTF-16 and four bytes in GB18030, so the save has to convert a
        // character outside the BMP as well as the common ones.
        const QString records =
            QStringLiteral("2026/12/1|1|买家😀小王|2026/12/8||备注\r\n2026/12/2|2|旺旺|2026/12/9|OK|");
        QTest::newRow("little-endian") << QByteArray("\xFF\xFE", 2) + utf16le(records);
        QTest::newRow("big-endian") << QByteArray("\xFE\xFF", 2) + utf16be(records);
    }

    void utf16FilesAreReadAndSavedAsGb18030()
    {
        QFETCH(QByteArray, bytes);
        LoadedFile loaded(bytes);
        auto &[dir, file, table, r] = loaded;
        QVERIFY(r.ok);
        QVERIFY(noticeText(r).contains(QStringLiteral("UTF-16")));
        QCOMPARE(dump(table),
                 (QStringList{"1:2026/12/1|1|买家😀小王|2026/12/8||备注", "2:2026/12/2|2|旺旺|2026/12/9|OK|"}));
        QVERIFY(file.saveData(table).ok);
        QCOMPARE(readFile(file.path()), gb("2026/12/1|1|买家😀小王|2026/12/8||备注\r\n2026/12/2|2|旺旺|2026/12/9|OK|"));
        QCOMPARE(readFile(file.lastBackupPath()), bytes);
    }
};

// Provides a main() with a QCoreApplication, so no display is needed. The include after it brings
// in the moc output, which a Q_OBJECT class defined in a .cpp file needs in order to link.
QTEST_GUILESS_MAIN(TextDecodingTest)
#include "textdecoding_test.moc"
