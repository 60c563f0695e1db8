/*
 * Checks how record text is split, joined, loaded and saved: GB18030 bytes, six cells to a record,
 * "|" between cells and CR LF between records. One table of line cases drives two tests, one
 * calling the splitter directly and one going through the file loader into a table, so both have
 * to follow the same rules. A plain walk code by code serves as the judge of the splitter on
 * random bytes. The save tests work in temporary directories and compare the file's bytes with
 * what the converter helpers give, then often load the file back.
 */
#include "RecordFileTestSupport.h"
#include "support/ReportText.h"

#include "core/RecordFormat.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTest>

using namespace pellaro;
using namespace pellaro::testing;

namespace {

// How the loader reads lines, as file bytes and the rows they make; `dropped`
// when some line has cells after the sixth, `bad` when some bytes are no
// GB18030 character. Rows with bad codes are described as the table shows
// them, each bad code U+FFFD.
void addLineCases()
{
    // The cells of each row below follow the order of these columns. An entry of "rows" is the
    // record's number from 1, a colon, and its six cells joined by "|", so a short line shows the
    // separators it was given.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<bool>("lf"); // lines ended at LF: saved with CR LF
    QTest::addColumn<bool>("bad");
    QTest::newRow("empty file") << QByteArray() << QStringList{} << false << false << false;
    QTest::newRow("one full record") << QByteArray("2026/12/1|123|ww|2026/12/8|OK|note")
                                     << QStringList{"1:2026/12/1|123|ww|2026/12/8|OK|note"} << false << false << false;
    QTest::newRow("trailing CR LF is the same")
        << QByteArray("a|b|c|d|e|f\r\n") << QStringList{"1:a|b|c|d|e|f"} << false << false << false;
    // An empty line or one of spaces makes no record and takes no number: "b" stands on the fifth
    // line of the file but is record 2.
    QTest::newRow("spacing lines skipped") << QByteArray("\r\na|||||\r\n   \r\n\r\nb|||||\r\n \r\n")
                                           << QStringList{"1:a|||||", "2:b|||||"} << false << false << false;
    // Tabs do not count as spacing, so this line is kept, with both tabs in its first cell.
    QTest::newRow("a line of tabs is a record")
        << QByteArray("\t\t\r\n") << QStringList{"1:\t\t|||||"} << false << false << false;
    QTest::newRow("lone CR ends a line") << QByteArray("a|1\rb|2") << QStringList{"1:a|1||||", "2:b|2||||"} << false
                                         << false << false;
    // The CR LF at the end settles that LF is no line end here, so the line has three cells: "a",
    // "x\ny" and "c".
    QTest::newRow("lone LF stays in the line")
        << QByteArray("a|x\ny|c\r\n") << QStringList{"1:a|x\ny|c|||"} << false << false << false;
    QTest::newRow("a stray LF between CR LF lines")
        << QByteArray("a|1|2|3|4|5\r\nb|x\ny|c\r\nc|||||") << QStringList{"1:a|1|2|3|4|5", "2:b|x\ny|c|||", "3:c|||||"}
        << false << false << false;
    // The CR comes after the LF and still decides how that LF is read. The choice is one for the
    // whole text and cannot be made line by line.
    QTest::newRow("one lone CR makes LF part of the line")
        << QByteArray("a|1\nb|2\rc|3") << QStringList{"1:a|1\nb|2|||", "2:c|3||||"} << false << false << false;
    QTest::newRow("LF line ends") << QByteArray("a|1|2|3|4|5\nb|6|7|8|9|10\n")
                                  << QStringList{"1:a|1|2|3|4|5", "2:b|6|7|8|9|10"} << false << true << false;
    QTest::newRow("LF line ends, short lines and spacing")
        << QByteArray("\na|1\n  \n\nb|2") << QStringList{"1:a|1||||", "2:b|2||||"} << false << true << false;
    // Two flags at once: the seventh cell is dropped, and the lines end at LF.
    QTest::newRow("LF line ends, a line too long")
        << QByteArray("a|1|2|3|4|5|6\nb") << QStringList{"1:a|1|2|3|4|5", "2:b|||||"} << true << true << false;
    QTest::newRow("too few fields") << QByteArray("d|q|w") << QStringList{"1:d|q|w|||"} << false << false << false;
    QTest::newRow("no separator") << QByteArray("just text") << QStringList{"1:just text|||||"} << false << false << false;
    QTest::newRow("extra fields dropped")
        << QByteArray("1|2|3|4|5|6|7|8") << QStringList{"1:1|2|3|4|5|6"} << true << false << false;
    QTest::newRow("spaces kept") << QByteArray(" a | b |  ||| z ") << QStringList{"1: a | b |  ||| z "} << false
                                 << false << false;
    // Six empty cells are still a record. What makes a line blank is having no separator, not
    // having nothing in its cells.
    QTest::newRow("separators only") << QByteArray("|||||") << QStringList{"1:|||||"} << false << false << false;
    // GB18030's byte structure: a second byte may be "|", CR and LF never are.
    const QByteArray barCode("\x81\x7C"); // one character, its second byte "|"
    // Cutting at each 0x7C byte would give three cells, the first ending in half a character. Read
    // by codes, the line has two.
    QTest::newRow("a second byte | is part of its character")
        << ("x" + barCode + "y|2") << QStringList{"1:" + fromGb("x" + barCode + "y") + "|2||||"} << false << false
        << false;
    // The second and fourth bytes of such a code are digits, so a splitter that takes them for
    // ASCII text goes wrong without any separator being hit.
    QTest::newRow("four-byte codes")
        << gb("😀|\u00A5|z") << QStringList{QStringLiteral("1:😀|\u00A5|z|||")} << false << false << false;
    // 0x80 and 0xFF cannot begin a code, so each is bad by itself and must not swallow the byte
    // after it: the "|" after 0x80 still separates.
    QTest::newRow("a broken code before a separator")
        << QByteArray("\x80|b\xFF") << QStringList{QStringLiteral("1:\uFFFD|b\uFFFD||||")} << false << false << true;
    // CR cannot be a second byte, so 0xB0 is bad alone and the line still ends there. On the next
    // line the same byte with 0xA1 is a whole character.
    QTest::newRow("a code cut off by a line end")
        << QByteArray("a|\xB0\r\nb|\xB0\xA1") << QStringList{QStringLiteral("1:a|\uFFFD||||"), QStringLiteral("2:b|\u554A||||")}
        << false << false << true;
    // The bytes have the right form, but the code lies just past the last one in use below
    // U+10000, so checking the byte ranges alone would miss it.
    QTest::newRow("an unassigned four-byte code")
        << QByteArray("\x84\x31\xA5\x30|x") << QStringList{"1:" + fromGb("\x84\x31\xA5\x30") + "|x||||"} << false << false
        << true;
    // The lead byte is the last of the text: the splitter has to call it broken without looking
    // for a second one.
    QTest::newRow("a code cut off by the end") << QByteArray("a|\x81") << QStringList{QStringLiteral("1:a|\uFFFD||||")}
                                               << false << false << true;
    // Records longer than 65,535 bytes keep their cells' ends apart.
    const QByteArray longCell(70000, 'b');
    // The short record between two long ones shows whether each long record finds its own ends and
    // not its neighbour's.
    QTest::newRow("a record of more than 65,535 bytes")
        << ("a|" + longCell + "|c|d|e|" + longCell + "\r\nx|||||\r\n" + longCell)
        << QStringList{"1:a|" + QString::fromLatin1(longCell) + "|c|d|e|" + QString::fromLatin1(longCell), "2:x|||||",
                       "3:" + QString::fromLatin1(longCell) + "|||||"}
        << false << false << false;
    // Past the first 1024 records the list is sized once; short lines are
    // copied out after all the others.
    QByteArray many;
    // The rows are built beside the bytes by the same rules, so the expected list does not come
    // from the splitter.
    QStringList manyRows;
    for (int i = 1; i <= 3000; ++i) {
        const QByteArray line = i % 3 == 0 ? "s" + QByteArray::number(i) : "f|" + QByteArray::number(i) + "|c|d|e|f";
        many += line + (i % 7 == 0 ? "\r" : "\r\n");
        manyRows << QString::number(i) + u':' + QString::fromLatin1(line) + QString(i % 3 == 0 ? 5 : 0, u'|');
    }
    QTest::newRow("3000 lines, every third short") << many << manyRows << false << false << false;
    // CR LF is replaced first, so each line end becomes one LF; the other order would leave blank
    // lines. No CR may remain, since a single one would turn the LFs into text.
    QTest::newRow("3000 lines with LF") << QByteArray(many).replace("\r\n", "\n").replace('\r', '\n') << manyRows
                                        << false << true << false;
}

// A record's cells read through its span, checking the "|" between them.
QString cellsOf(const QByteArray &bytes, const SplitRecords &split, size_t i)
{
    // The bytes must be the array as the split left it. A short line gets its missing separators
    // there, so its span need not fit the text that went in.
    QStringList cells;
    const RecordSpan &span = split.records[i];
    // Where the next cell has to start. For "a|b||||" at offset 10 the cells start at 10, 12, 14,
    // 15, 16 and 17, and the size is 7, so the walk ends at 17.
    qint64 at = span.offset();
    for (int k = 0; k < RecordCellCount; ++k) {
        const CellRange cell = cellRange(span, k, split.longEnds);
        // A fault comes back as text in the place of the cells, so it differs from the expected
        // row and the failure message says what was wrong.
        if (cell.start != at)
            return QStringLiteral("<cell %1 not after the one before>").arg(k + 1);
        cells << fromGb(bytes.mid(cell.start, cell.length));
        at += cell.length;
        // The step over the separator is part of the test. After the sixth cell the first
        // condition fails, so nothing is read or stepped over there.
        if (k + 1 < RecordCellCount && bytes.at(at++) != '|')
            return QStringLiteral("<no separator after cell %1>").arg(k + 1);
    }
    // The size covers the cells and the five separators between them, not the line end.
    if (at != span.offset() + span.size)
        return QStringLiteral("<the record's size is not its cells'>");
    return cells.join(u'|');
}

// The records of CR LF bytes as a walk code by code finds them: each line's
// first six cells, byte for byte, and whether some code was broken.
struct ReferenceSplit
{
    // Undecoded bytes, so that two different broken codes do not look alike as U+FFFD. Each record
    // has exactly six cells.
    QList<QByteArrayList> records;
    bool bad = false;
};

// Takes one code at a time and keeps the current line as a growing list of cells. LF is an
// ordinary byte here, so the splitter it is compared with must have LF line ends switched off.
ReferenceSplit referenceSplit(const QByteArray &bytes)
{
    const auto lead = [](unsigned b) { return b >= 0x81 && b <= 0xFE; };
    const auto digit = [](unsigned b) { return b >= 0x30 && b <= 0x39; };
    ReferenceSplit out;
    QByteArrayList cells{QByteArray()};
    // Closes the current line: pads it with empty cells or cuts it to six, stores it, and starts
    // the next.
    const auto endLine = [&] {
        // A line holding just "|" already has two cells and is kept; only one without any byte is
        // skipped. A line of spaces would be kept too, so the test's pieces contain no space.
        if (cells.size() > 1 || !cells.front().isEmpty()) {
            while (cells.size() < RecordCellCount)
                cells << QByteArray();
            out.records << cells.mid(0, RecordCellCount);
        }
        // The new line starts with one empty cell, because the walk appends to the last cell
        // without asking whether there is one.
        cells = QByteArrayList{QByteArray()};
    };
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned b = p[i];
        int length = 1;
        // Reached only where a code begins. A 0x7C that is a second byte has been passed over
        // together with its lead byte.
        if (b == '|') {
            cells << QByteArray();
            ++i;
            continue;
        }
        if (b == '\r') {
            // CR LF is one line end, and a CR without LF is one as well. The bounds test comes
            // first, as the CR may be the last byte.
            i += i + 1 < n && p[i + 1] == '\n' ? 2 : 1;
            endLine();
            continue;
        }
        if (b >= 0x80 && lead(b) && i + 1 < n) {
            const unsigned b2 = p[i + 1];
            // 0x7C is in this range and 0x0D is not: 81 7C is taken as one code, while 81 0D gives
            // a broken 0x81 and then a line end.
            if (b2 >= 0x40 && b2 <= 0xFE && b2 != 0x7F) {
                length = 2;
            } else if (digit(b2) && i + 3 < n && lead(p[i + 2]) && digit(p[i + 3])) {
                // The code's place in the order of all four-byte codes, its digits counting in
                // tens and its lead bytes in 126s. 81 30 81 30 is 0; 84 31 A5 30 is ((3 * 10 + 1)
                // * 126 + 36) * 10 + 0 = 39420.
                const qint64 linear =
                    ((qint64(b - 0x81) * 10 + (b2 - 0x30)) * 126 + (p[i + 2] - 0x81)) * 10 + (p[i + 3] - 0x30);
                // The first range holds the codes up to U+FFFF, so 39420 is the first number
                // outside it. The second starts at 90 30 81 30 and has one number for each
                // character from U+10000 on. In between, the lead byte is taken alone as broken.
                if (linear < 39420 || (linear >= 189000 && linear < 189000 + 0x100000))
                    length = 4;
            }
        }
        // A byte of 0x80 or more that is passed over alone belongs to no valid code. The flag
        // stays set once any code was broken.
        out.bad = out.bad || (b >= 0x80 && length == 1);
        // Broken bytes are kept as they are, since the splitter must not lose or replace them
        // either.
        cells.back() += bytes.mid(i, length);
        i += length;
    }
    // The last line has no line end to close it. If the text did end with one, the line is empty
    // here and adds no record.
    endLine();
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, once for each row that the slot of the same name with
// "_data" has added. QFETCH reads the columns by name and type, so both must match what was
// declared there.
class RecordFormatTest : public QObject
{
    Q_OBJECT

private slots:
    void splitRecords_data() { addLineCases(); }

    void splitRecords()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, rows);
        QFETCH(bool, dropped);
        QFETCH(bool, lf);
        QFETCH(bool, bad);
        // The qualified name is needed: inside the class, the test slot of the same name hides the
        // free function.
        const SplitRecords split = pellaro::splitRecords(bytes);
        QStringList got;
        for (size_t i = 0; i < split.records.size(); ++i)
            got << QString::number(i + 1) + u':' + cellsOf(bytes, split, i);
        // The split sees the bytes; the table shows a bad code as U+FFFD.
        if (!bad)
            QCOMPARE(got, rows);
        QCOMPARE(split.droppedCells, dropped);
        QCOMPARE(split.lfLineEnds, lf);
        QCOMPARE(split.badCodes, bad);
    }

    // Long lines of every kind of code, cut at every place relative to the
    // split's blocks of 64 bytes, against a walk code by code.
    void splitMatchesACodeByCodeWalk()
    {
        // The order matters, since the choice below goes by index: 0 and 1 are ASCII, 2 the
        // separator, 3 the line end, 5 to 7 two-byte codes. Pieces also join into new codes: B0
        // followed by "a" is a valid two-byte code.
        const QByteArrayList pieces{"a",
                                    "7",
                                    "|",
                                    "\r\n",
                                    "\n",
                                    "\xB0\xA1",
                                    "\xD5\xC5",
                                    "\xB0\xA1\xB0\xA1\xB0\xA1",
                                    "\x81\x7C",
                                    "\x81\x40",
                                    "\x81\x80",
                                    "\x81\x30\x81\x30",
                                    "\x95\x32\x82\x36",
                                    "\x84\x31\xA5\x30",
                                    "\x80",
                                    "\xFF",
                                    "\xB0",
                                    "\xFE\xFE",
                                    "\x81\x0D"};
        // A fixed seed gives the same bytes on each run, so a round that fails can be repeated.
        QRandomGenerator random(20261217);
        for (int round = 0; round < 3000; ++round) {
            QByteArray bytes;
            // At least 40 to 699 bytes, from less than one block of 64 to more than ten.
            const int length = int(random.bounded(40, 700));
            // Mostly two-byte codes and ASCII, as real files are, so that
            // the blocks that can go fast do.
            while (bytes.size() < length) {
                const quint32 roll = random.bounded(100);
                // Of 100 rolls, 35 give two-byte codes, 35 ASCII, 10 a separator, 4 a line end and
                // 16 any piece at all. Roll 10 gives 5 + 10 % 3 = 6, the code D5 C5; roll 52 gives
                // 52 % 2 = 0, the "a".
                const qsizetype k = roll < 35   ? 5 + qsizetype(roll % 3)
                                    : roll < 70 ? qsizetype(roll % 2)
                                    : roll < 80 ? 2
                                    : roll < 84 ? 3
                                                : qsizetype(random.bounded(pieces.size()));
                bytes += pieces[k];
            }
            const ReferenceSplit expected = referenceSplit(bytes);
            // The split may change the array it is given, and the failure message below has to
            // show the bytes that went in.
            QByteArray copy = bytes;
            // With false, LF must stay in the line even in a round without any CR, as the walk
            // treats it so.
            const SplitRecords split = pellaro::splitRecords(copy, false);
            QList<QByteArrayList> got;
            for (const RecordSpan &span : split.records) {
                QByteArrayList cells;
                for (int k = 0; k < RecordCellCount; ++k) {
                    // The spans are read against the array that was split, not the original bytes.
                    const CellRange cell = cellRange(span, k, split.longEnds);
                    cells << copy.mid(cell.start, cell.length);
                }
                got << cells;
            }
            if (got != expected.records || split.badCodes != expected.bad)
                QFAIL(qPrintable(
                    QStringLiteral("round %1, bytes %2").arg(round).arg(QString::fromLatin1(bytes.toHex()))));
        }
    }

    void loaderRules_data() { addLineCases(); }

    // The same cases through the loader, which also decodes the cells and reports to the user.
    void loaderRules()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, rows);
        QFETCH(bool, dropped);
        QFETCH(bool, lf);
        QFETCH(bool, bad);
        LoadedFile loaded(bytes);
        auto &[dir, file, table, r] = loaded;
        QVERIFY2(r.ok, qPrintable(errorText(r)));
        // Here the rows are compared for broken codes as well, because the table holds decoded
        // text in which they already are U+FFFD.
        QCOMPARE(dump(table), rows);
        // Dropped cells, bad codes or new line ends: a backup before the first save.
        QCOMPARE(!r.notices.empty(), dropped || lf || bad);
        // Checked both ways: the notice must appear for LF files and must not appear for others,
        // even when they have notices of another kind.
        QCOMPARE(noticeText(r).contains(QStringLiteral("以 LF 换行")), lf);
    }

    void spanKeepsItsOffsetAndIdApart()
    {
        // Both share one word: setting one must never change the other.
        const qint64 offsets[] = {0, 1, 0xFFFFFFFF, (qint64(1) << 40) - 1};
        // The values lie at edges: zero, the largest of 24 bits and the one after it, and all 40
        // bits set, where a carry or a shift that is one off would reach the neighbour.
        const quint64 ids[] = {0, 1, 0xFFFFFF, 0x1000000, (quint64(1) << 40) - 1};
        for (const qint64 offset : offsets) {
            for (const quint64 id : ids) {
                RecordSpan s;
                // The other fields are filled to their highest values first, so a setter that
                // writes outside its own bits shows in them.
                s.size = 0xFFFFFFFF;
                s.ends = {1, 2, 3, 4, 0xFFFF};
                s.setId(id);
                s.setOffset(offset);
                QCOMPARE(s.offset(), offset);
                QCOMPARE(s.id(), id);
                // Differs from the first id in about half its bits and stays within the field.
                // From all ones it becomes 0x5A5A5A5A5A, so a setter that does not clear the old
                // bits fails.
                const quint64 other = (id ^ 0xA5A5A5A5A5ull) & RecordSpan::FieldMask;
                s.setId(other);
                s.setOffset(offset);
                QCOMPARE(s.id(), other);
                QCOMPARE(s.size, 0xFFFFFFFFu);
                QCOMPARE(s.ends[4], quint16(0xFFFF));
            }
        }
    }

    void splitRefusesWhatTheTableCannotHold_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The limit counts the record as the table would hold it, padded to six cells. Six
        // two-byte codes in one cell are 12 bytes, and with five added "|" 17, which is over a
        // limit of 16.
        QTest::addColumn<qint64>("maxRecordBytes");
        QTest::addColumn<qint64>("maxRecords");
        QTest::addColumn<int>("refusal");
        // The refused line's number in the file, from 1; 0 when nothing is refused.
        QTest::addColumn<qint64>("line");
        using R = SplitRecords::Refusal;
        // A record of exactly the limit fits: "7|8|9|10|11|12" is 14 bytes.
        const QByteArray two("1|2|3|4|5|6\r\n7|8|9|10|11|12");
        QTest::newRow("at the limit") << two << qint64(14) << qint64(2) << int(R::None) << qint64(0);
        // The first line has 11 bytes and fits, so the refusal must name the second.
        QTest::newRow("a byte over") << two << qint64(13) << qint64(2) << int(R::RecordTooLong) << qint64(2);
        // 9 bytes and five added "|": 14.
        QTest::newRow("padded over") << QByteArray("123456789") << qint64(13) << qint64(2) << int(R::RecordTooLong)
                                     << qint64(1);
        // Cells after the sixth are left out, and so not counted.
        QTest::newRow("dropped cells do not count")
            << QByteArray("1|2|3|4|5|6|777777777777") << qint64(11) << qint64(1) << int(R::None) << qint64(0);
        // "|" as the second byte of a code is part of a character.
        QTest::newRow("a code's second byte") << QByteArray("\x81|\x81|\x81|\x81|\x81|\x81|") << qint64(16) << qint64(1)
                                              << int(R::RecordTooLong) << qint64(1);
        QTest::newRow("one record too many")
            << two + "\r\nx" << qint64(14) << qint64(2) << int(R::TooManyRecords) << qint64(3);
        QTest::newRow("blank lines count as lines, not records")
            << "\r\n" + two + "\r\n   \r\nx" << qint64(14) << qint64(2) << int(R::TooManyRecords) << qint64(5);
        QTest::newRow("LF line ends") << QByteArray("a\nb\nc") << qint64(14) << qint64(2) << int(R::TooManyRecords)
                                      << qint64(3);
    }

    void splitRefusesWhatTheTableCannotHold()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, maxRecordBytes);
        QFETCH(qint64, maxRecords);
        QFETCH(int, refusal);
        QFETCH(qint64, line);
        SplitLimits limits;
        limits.maxRecordBytes = maxRecordBytes;
        limits.maxRecords = maxRecords;
        // The original is kept for its size, which is asked for below; padding may lengthen the
        // copy.
        QByteArray copy = bytes;
        const SplitRecords split = pellaro::splitRecords(copy, true, limits);
        QCOMPARE(int(split.refusal), refusal);
        QCOMPARE(split.refusedLine, line);
        if (refusal != int(SplitRecords::Refusal::None)) {
            // A refusal leaves no records at all, not even those that came before the refused
            // line.
            QVERIFY(split.records.empty());
            // The loader splits early only the bytes that might be refused.
            QVERIFY(limits.mightBreak(bytes.size()));
        }
        // Smaller bytes can never break the limits (the loader relies on it).
        for (qint64 size = 1; size < 64; ++size) {
            SplitLimits l;
            // The longest record a text of this size can give: all of it in one cell, and five
            // separators added.
            l.maxRecordBytes = size + RecordCellCount - 1;
            // The shortest record takes one byte and a line end, which the last one can do
            // without: 5 bytes hold at most 3 records, "x\nx\nx".
            l.maxRecords = (size + 1) / 2;
            QVERIFY(!l.mightBreak(size));
            QByteArray worst(size, '|'); // one record of the most cells
            QCOMPARE(int(pellaro::splitRecords(worst, true, l).refusal), int(SplitRecords::Refusal::None));
            QByteArray padded(size, 'x'); // one cell, padded
            QCOMPARE(int(pellaro::splitRecords(padded, true, l).refusal), int(SplitRecords::Refusal::None));
            // Rounded up and then cut to size: for 5 bytes, three times "x\n" loses its last LF
            // and still gives 3 records.
            QByteArray many = QByteArray("x\n").repeated(int(size + 1) / 2).left(int(size)); // most records
            QCOMPARE(int(pellaro::splitRecords(many, true, l).refusal), int(SplitRecords::Refusal::None));
        }
    }

    void lfFileIsSavedWithCrLfAfterABackup()
    {
        const QByteArray original = gb("2026/12/1|1|小王|2026/12/8||备注\n2026/12/2|2|旺旺|2026/12/9|OK|\n");
        LoadedFile loaded(original);
        auto &[dir, file, table, r] = loaded;
        QVERIFY(r.ok);
        QCOMPARE(table.count(), 2);
        const StoreResult saved = file.saveData(table);
        QVERIFY(saved.ok);
        QVERIFY(noticeText(saved).contains(QDir::toNativeSeparators(file.lastBackupPath())));
        // Each LF has become CR LF, and the one after the last record is gone: a saved file has
        // line ends between records only.
        QCOMPARE(readFile(file.path()), gb("2026/12/1|1|小王|2026/12/8||备注\r\n2026/12/2|2|旺旺|2026/12/9|OK|"));
        QCOMPARE(readFile(file.lastBackupPath()), original);
        // Told once: the next save makes no second backup.
        QVERIFY(file.saveData(table).ok);
        // The first save has already written CR LF, so the second has nothing left to back up and
        // the count stays at one.
        QCOMPARE(QDir(dir.path()).entryList({"*.bak"}).size(), 1);
    }

    void joinRecords_data()
    {
        // Records 0 to 3 lie in one text, 0 to 2 with CR LF between them; 4
        // lies elsewhere.
        QTest::addColumn<QList<int>>("order");
        // The length at which a piece stops taking in the neighbours that follow it in memory.
        QTest::addColumn<int>("runBytes");
        // Whatever the cutting, the pieces put together are the records with CR LF between them.
        QTest::addColumn<QStringList>("pieces");
        const QString crlf = QStringLiteral("\r\n");
        QTest::newRow("no records") << QList<int>{} << 100 << QStringList{};
        QTest::newRow("one record") << QList<int>{0} << 100 << QStringList{"a|b"};
        QTest::newRow("neighbours go as one piece") << QList<int>{0, 1, 2} << 100 << QStringList{"a|b\r\nc|d\r\ne|f"};
        // Two bytes lie between these records as between the others, so the distance alone does
        // not prove neighbours: the bytes themselves have to be compared.
        QTest::newRow("CR CR between is no CR LF") << QList<int>{2, 3} << 100 << QStringList{"e|f", crlf, "g|h"};
        // "a|b" has 3 bytes, and with the CR LF and "c|d" it has 8. That reaches the limit, so the
        // third record goes by itself.
        QTest::newRow("a run ends once it reaches runBytes")
            << QList<int>{0, 1, 2} << 8 << QStringList{"a|b\r\nc|d", crlf, "e|f"};
        QTest::newRow("no runs") << QList<int>{0, 1, 2} << 3 << QStringList{"a|b", crlf, "c|d", crlf, "e|f"};
        QTest::newRow("out of order") << QList<int>{2, 0, 1} << 100 << QStringList{"e|f", crlf, "a|b\r\nc|d"};
        // The second one begins where the first began, not after it, so it cannot extend the
        // piece.
        QTest::newRow("the same record twice") << QList<int>{0, 0} << 100 << QStringList{"a|b", crlf, "a|b"};
        QTest::newRow("a record from elsewhere between")
            << QList<int>{0, 4, 1} << 100 << QStringList{"a|b", crlf, "x|y", crlf, "c|d"};
    }

    void joinRecords()
    {
        QFETCH(QList<int>, order);
        QFETCH(int, runBytes);
        QFETCH(QStringList, pieces);
        const QByteArray pool("a|b\r\nc|d\r\ne|f\r\rg|h");
        const QByteArray elsewhere("x|y");
        // Records of three bytes at 0, 5, 10 and 15. They are views, so both arrays must live
        // until the join is done.
        const QByteArrayView all[] = {QByteArrayView(pool).sliced(0, 3), QByteArrayView(pool).sliced(5, 3),
                                      QByteArrayView(pool).sliced(10, 3), QByteArrayView(pool).sliced(15, 3), elsewhere};
        QStringList got;
        const bool ok = pellaro::joinRecords(
            order.size(), [&](qsizetype i) { return all[order[i]]; }, runBytes,
            [&](QByteArrayView piece) {
                // The piece is copied at once, as it is a view into text this callback does not
                // own.
                got << QString::fromLatin1(piece);
                return true;
            });
        QVERIFY(ok);
        QCOMPARE(got, pieces);
    }

    void joinRecordsStopsWhenRefused()
    {
        const QList<QByteArray> records{"a", "b", "c", "d"}; // apart: one piece each, CR LF between
        int calls = 0;
        const bool ok = pellaro::joinRecords(
            records.size(), [&](qsizetype i) { return QByteArrayView(records[i]); }, 100,
            [&](QByteArrayView) { return ++calls < 3; });
        QVERIFY(!ok);
        // The calls are "a", CR LF and "b", which is refused. Without the stop there would be
        // seven.
        QCOMPARE(calls, 3);
    }

    void loadAppendsAfterExistingRows()
    {
        QTemporaryDir dir;
        // The second line is short, so the load has to bring over padded text as well as text as
        // read.
        writeFile(dir.filePath("Data.txt"), "x|||||\r\ny");
        RecordFile file(dir.path());
        RecordTable table;
        table.appendRow({"old", "", "", "", "", ""});
        QVERIFY(file.loadData(table).ok);
        QCOMPARE(dump(table), (QStringList{"1:old|||||", "2:x|||||", "3:y|||||"}));

        // Long records on both sides: each keeps its own cells.
        const QString longOld(70000, u'o'), longNew(80000, u'n');
        writeFile(dir.filePath("Data.txt"), "x|||||" + longNew.toLatin1());
        // Both records pass 65,535 bytes, so both have ends kept apart. Those of the loaded one
        // must not be mixed up with those the table already had.
        RecordTable both;
        both.appendRow({"old", longOld, "", "", "", ""});
        QVERIFY(file.loadData(both).ok);
        QCOMPARE(dump(both), (QStringList{"1:old|" + longOld + "||||", "2:x|||||" + longNew}));
    }

    void saveWritesTheFormatExactly()
    {
        QTemporaryDir dir;
        RecordTable table;
        table.appendRow({"2026/12/16", "12345", "旺旺", "2026/12/23", "", "备注"});
        // An empty row is written as "|||||" and not as an empty line, which a load would skip.
        table.appendRow({"", "", "", "", "", ""});
        table.appendRow({"a", "b", "c", "d", "OK", "e"});
        RecordFile file(dir.path());
        QVERIFY(file.saveData(table).ok);
        // With no file in the directory yet, this is the name a save gives it.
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
        // Five records: a short line ended by a lone CR, a line with an empty seventh cell, "c"
        // after a blank line, a full line, and one after two CRs. Their text cannot simply be
        // written back as read.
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
        QVERIFY(store.loadData(table).ok);
        if (edit == "last to top") {
            // The last row's cells are taken before the insert moves it down. Afterwards count()
            // is one higher and so still names the old last row, which is then removed.
            table.insertRow(1, table.cells(table.count()));
            table.removeRowAt(table.count());
        } else if (edit == "change")
            table.setSubItem(2, RecordTable::Status, u"OK");
        else if (edit == "remove")
            table.removeRowAt(2);
        else if (edit == "append")
            table.appendRow({"2026/2/1", "9", "新", "2026/2/8", "", "末"});
        // The expected text is taken from the table after the edit and before the save, so the
        // file is held to what the table shows and not to where its text lies.
        QStringList lines;
        for (qsizetype r = 1; r <= table.count(); ++r)
            lines << table.joinedCells(r);
        QVERIFY(store.saveData(table).ok);
        QCOMPARE(readFile(dir.filePath("Data.txt")), gb(lines.join(QStringLiteral("\r\n"))));
    }

    void emptyTableSavesEmptyFile()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("Data.txt"), "a|b|c|d|e|f");
        RecordFile file(dir.path());
        RecordTable table;
        QVERIFY(file.loadData(table).ok);
        table.removeRowAt(1);
        QVERIFY(file.saveData(table).ok);
        // A save of no rows must empty the file, not leave the old record in it.
        QCOMPARE(readFile(dir.filePath("Data.txt")), QByteArray());
    }

    void manyRecordsBeyondSixteenBits()
    {
        QTemporaryDir dir;
        RecordTable table;
        // More than a signed 16-bit index can hold. The second cell carries the row's own number,
        // so an index cut short would find a row with the wrong one.
        const int n = 40000;
        for (int i = 1; i <= n; ++i)
            table.appendRow({"2026/1/1", QString::number(i), "w", "2026/1/8", "", ""});
        RecordFile file(dir.path());
        QVERIFY(file.saveData(table).ok);
        RecordTable back;
        QVERIFY(file.loadData(back).ok);
        QCOMPARE(back.count(), qsizetype(n));
        QCOMPARE(back.text(n), QString::number(n));
        QCOMPARE(back.subItem(n, 2), QString::number(n));
        QCOMPARE(back.subItem(32767, 2), QStringLiteral("32767"));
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
        QVERIFY(file.saveData(table).ok);
        RecordTable back;
        const StoreResult r = file.loadData(back);
        QVERIFY(r.ok);
        // A file the program wrote itself must give no notice when loaded.
        QVERIFY(r.notices.empty());
        QCOMPARE(back.count(), 3);
        QCOMPARE(back.cells(1), a);
        QCOMPARE(back.cells(2), b);
        QCOMPARE(back.cells(3), c);
    }

    // Saving and loading must give exactly the system converter's bytes and
    // characters, whichever path the text takes through the codec.
    void gb18030MatchesTheConverter_data()
    {
        QTest::addColumn<QString>("text");
        const QString mixed = QStringLiteral("2026/12/16 买家😀小王 ¥12.50 ❤ 縷纜觸詜 \uE5E5\uFE10 end");
        QString shifted; // every alignment of ASCII against the wide characters
        // The run of "x" grows by one each time, so the wide characters after it start at a
        // different place in any block the codec handles at once.
        for (int k = 0; k < 40; ++k)
            shifted += QString(k, u'x') + QStringLiteral("好😀億\u00A5");
        QTest::newRow("ASCII") << QStringLiteral("2026/12/16 12345 abc OK note ~!@#$%^&*()");
        QTest::newRow("begins like UTF-8") << QStringLiteral("小王"); // D0 A1 is a UTF-8 character
        // Searching for "|" byte by byte would cut these characters in two, so loading must go by
        // whole codes.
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
        // The text stands first, doubled, and last, so it meets the codec at several offsets and
        // with different neighbours.
        const RecordTable::Cells cells{text, "1", text + text, "2026/1/1", "", text};
        table.appendRow(cells);
        table.appendRow({"", "", "旺旺", "", "OK", text});
        RecordFile file(dir.path());
        QVERIFY(file.saveData(table).ok);
        const QByteArray bytes = readFile(file.path());
        // Compared with the converter's bytes before loading back: a codec that is wrong in the
        // same way in both directions would pass a round trip alone.
        QCOMPARE(bytes, gb(table.joinedCells(1) + "\r\n" + table.joinedCells(2)));
        RecordTable back;
        const StoreResult r = file.loadData(back);
        QVERIFY(r.ok);
        QVERIFY(r.notices.empty());
        QCOMPARE(back.count(), 2);
        QCOMPARE(back.cells(1), cells);
        QCOMPARE(back.subItem(2, 6), text);
    }

    void everyCharacterRoundTrips()
    {
        // Over 4 MB of text, so characters of every length also straddle the
        // blocks the loader reads. A second record puts a CR LF in the file,
        // without which each LF would end a line.
        const QString all = allCharacters(0, 0x10FFFF);
        QTemporaryDir dir;
        RecordTable table;
        table.appendRow({"", "", "", "", "", all});
        table.appendRow({"x", "", "", "", "", ""});
        RecordFile file(dir.path());
        QVERIFY(file.saveData(table).ok);
        const QByteArray bytes = readFile(file.path());
        const QString text = QStringLiteral("|||||") + all + QStringLiteral("\r\nx|||||");
        QVERIFY(bytes == gb(text));
        // Checks that the converter itself gives the text back, so a mismatch after the load lies
        // with the loader. QVERIFY reports just the expression, not megabytes of text.
        QVERIFY(fromGb(bytes) == text);
        RecordTable back;
        const StoreResult r = file.loadData(back);
        QVERIFY(r.ok);
        QVERIFY(r.notices.empty());
        QCOMPARE(back.count(), 2);
        QVERIFY(back.subItem(1, 6) == all);
    }

    // Whether the start-up check must write the file: only when a save of the
    // records would not give back the bytes as read.
    void asRead_data()
    {
        QTest::addColumn<QByteArray>("text");
        // True only where six cells a line and CR LF between lines are already in place, so that
        // joining the records again gives the same bytes.
        QTest::addColumn<bool>("same");
        QTest::newRow("as the program writes it") << QByteArray("a|b|c|d|e|f\r\n1|2|3|4|5|6") << true;
        QTest::newRow("empty") << QByteArray("") << true;
        // A save writes no line end after the last record, so these two bytes would be lost.
        QTest::newRow("break after the last") << QByteArray("a|b|c|d|e|f\r\n") << false;
        // A save would write "1|2||||" for the second line.
        QTest::newRow("short line") << QByteArray("a|b|c|d|e|f\r\n1|2") << false;
        QTest::newRow("lone CR") << QByteArray("a|b|c|d|e|f\r1|2|3|4|5|6") << false;
        QTest::newRow("blank line") << QByteArray("a|b|c|d|e|f\r\n\r\n1|2|3|4|5|6") << false;
        QTest::newRow("seven cells") << QByteArray("a|b|c|d|e|f|g") << false;
        QTest::newRow("LF line ends") << QByteArray("a|b|c|d|e|f\n1|2|3|4|5|6") << false;
    }

    void asRead()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, same);
        const SplitRecords split = pellaro::splitRecords(text);
        QCOMPARE(split.asRead, same);
    }
};

// Runs the tests with a core application and no window system. The moc file below is included
// because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(RecordFormatTest)
#include "recordformat_test.moc"
