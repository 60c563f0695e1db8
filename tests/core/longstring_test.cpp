#include "core/TextAccumulator.h"

#include <QTest>

using pellaro::TextAccumulator;

class LongStringTest : public QObject
{
    Q_OBJECT

private slots:
    void newAccumulatorIsEmpty()
    {
        TextAccumulator s;
        QCOMPARE(s.StringLenB(), 0);
        QCOMPARE(s.StringLen(false), 0);
        QCOMPARE(s.StringLen(true), 0);
        QString out = QStringLiteral("x");
        QVERIFY(s.GetString(out, false));
        QVERIFY(out.isEmpty());
        QCOMPARE(s.BuffLength(), 10240);
        QCOMPARE(s.BuffExpandStepBytes(), 1048576);
    }

    void growth_data()
    {
        QTest::addColumn<int>("firstBytes"); // fill first with this many bytes
        QTest::addColumn<int>("pieceBytes"); // then append this
        QTest::addColumn<int>("expectedLength");
        // 240 free bytes left, then a piece of 300: one step.
        QTest::newRow("one step") << 10000 << 300 << 10240 + 1048576;
        // Two steps would leave 2,097,392 free bytes: 3,000,000 needs three.
        QTest::newRow("three steps") << 10000 << 3000000 << 10240 + 3 * 1048576;
        // Exactly the free space: no growth.
        QTest::newRow("exact fit") << 10000 << 240 << 10240;
        // Empty piece in a full buffer: nothing happens.
        QTest::newRow("empty into full") << 10240 << 0 << 10240;
        // A piece that would leave no free byte after one step takes two.
        QTest::newRow("step plus free exactly") << 10000 << 240 + 1048576 << 10240 + 2 * 1048576;
    }

    void growth()
    {
        QFETCH(int, firstBytes);
        QFETCH(int, pieceBytes);
        QFETCH(int, expectedLength);
        TextAccumulator s;
        QVERIFY(s.CatString(QString(firstBytes / 2, QChar(u'a'))));
        QVERIFY(s.CatString(QString(pieceBytes / 2, QChar(u'b'))));
        QCOMPARE(s.BuffLength(), expectedLength);
        QCOMPARE(s.StringLenB(), firstBytes + pieceBytes);
        QString out;
        QVERIFY(s.GetString(out, true));
        QCOMPARE(out.size(), (firstBytes + pieceBytes) / 2);
        QCOMPARE(out.count(QChar(u'b')), pieceBytes / 2);
    }

    void fullBufferGrowsOnNextAppend()
    {
        TextAccumulator s;
        QVERIFY(s.CatString(QString(5120, QChar(u'x'))));
        QCOMPARE(s.BuffLength(), 10240);
        QVERIFY(s.CatString(u"y"));
        QCOMPARE(s.BuffLength(), 10240 + 1048576);
    }

    void getStringTrimsAndLaterAppendsContinue()
    {
        TextAccumulator s;
        QVERIFY(s.CatString(u"你好|world"));
        const int used = s.StringLenB();
        QString out;
        QVERIFY(s.GetString(out, false));
        QCOMPARE(out, QStringLiteral("你好|world"));
        QCOMPARE(s.StringLenB(), used);
        QCOMPARE(s.BuffLength(), used);
        // The text goes on after a non-preview take-out, growing by one step;
        // the string already taken out stays as it was.
        QVERIFY(s.CatString(u"!"));
        QCOMPARE(out, QStringLiteral("你好|world"));
        QCOMPARE(s.BuffLength(), used + 1048576);
        QVERIFY(s.GetString(out, true));
        QCOMPARE(out, QStringLiteral("你好|world!"));
    }

    void stringTakenOutNeverChanges()
    {
        // Writing back over the text through the position property, without
        // any growth, must not reach a string already taken out.
        TextAccumulator s;
        QVERIFY(s.CatString(u"abcdef"));
        QString out;
        QVERIFY(s.GetString(out, false));
        s.setBuffNextUsePtr(3);
        QVERIFY(s.CatString(u"X"));
        QCOMPARE(out, QStringLiteral("abcdef"));
        QString now;
        QVERIFY(s.GetString(now, true));
        QCOMPARE(now, QStringLiteral("aX"));
    }

    void clearKeepsTrimmedCapacity()
    {
        TextAccumulator s;
        QVERIFY(s.CatString(u"abc"));
        QString out;
        s.GetString(out, false);
        s.Clear();
        QCOMPARE(s.BuffLength(), 6);
        QCOMPARE(s.StringLenB(), 0);
        QCOMPARE(s.StringLen(false), 0);
        QCOMPARE(s.BuffExpandStepBytes(), 1048576);
        QVERIFY(s.CatString(u"xyz"));
        QCOMPARE(s.BuffLength(), 6);
        s.GetString(out, true);
        QCOMPARE(out, QStringLiteral("xyz"));
    }

    void previewChangesNothing()
    {
        TextAccumulator s;
        s.CatString(u"abc");
        const int len = s.BuffLength(), next = s.BuffNextUsePtr();
        QString out;
        QVERIFY(s.GetString(out, true));
        QCOMPARE(out, QStringLiteral("abc"));
        QCOMPARE(s.BuffLength(), len);
        QCOMPARE(s.BuffNextUsePtr(), next);
    }

    void lengthsCountUtf16Units()
    {
        TextAccumulator s;
        s.CatString(u"中");         // one unit
        s.CatString(u"\U0001F600"); // emoji: two units
        s.CatString(u"a");
        QCOMPARE(s.StringLen(false), 4);
        QCOMPARE(s.StringLen(true), 4);
        QCOMPARE(s.StringLenB(), 8);
    }

    void allocateRejectsNonPositive()
    {
        TextAccumulator s;
        s.CatString(u"ab");
        QVERIFY(!s.AllocateBuffer(0, true));
        QVERIFY(!s.AllocateBuffer(-5, false));
        QCOMPARE(s.BuffLength(), 10240);
        QCOMPARE(s.StringLenB(), 4);
    }

    void badPropertyValuesFailInsteadOfCorrupting()
    {
        TextAccumulator s;
        s.setBuffExpandStepBytes(0);
        QVERIFY(!s.CatString(QString(6000, QChar(u'x'))));
        QCOMPARE(s.StringLenB(), 0);
        s.setBuffExpandStepBytes(1048576);
        s.setBuffNextUsePtr(20000); // beyond the buffer
        QVERIFY(!s.CatString(u"x"));
    }
};

QTEST_GUILESS_MAIN(LongStringTest)
#include "longstring_test.moc"
