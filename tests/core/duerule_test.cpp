/*
 * Pins down how date text is read and when a record counts as due. Tables of rows feed the test
 * slot of the same name, first through parseDateText and then through isDue with a fixed day, so
 * no result depends on the clock. Two further tests work without a table: one writes each day of a
 * range as text and reads it back, the other builds a RecordTable and runs scanDue over it. The
 * due cases lean on the parsing ones, since a reminder's time of day decides whether it has
 * arrived.
 */
#include "core/DateText.h"
#include "core/DueRule.h"
#include "core/RecordTable.h"

#include <QTest>

using namespace pellaro;

class DueRuleTest : public QObject
{
    Q_OBJECT

private slots:
    void dateText_data()
    {
        // QFETCH finds a column by its name and type, while the values streamed into a row must
        // follow the order of these addColumn calls.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("seconds");
        QTest::newRow("short form") << "2026/12/16" << true << QDate(2026, 12, 16) << 0;
        QTest::newRow("leading zeros") << "2026/01/05" << true << QDate(2026, 1, 5) << 0;
        QTest::newRow("dashes") << "2026-1-5" << true << QDate(2026, 1, 5) << 0;
        QTest::newRow("with time") << "2026/12/16 0:00:01" << true << QDate(2026, 12, 16) << 1;
        // Seconds since midnight: 13 * 3600 + 5 * 60 = 47100.
        QTest::newRow("hh:mm") << "2026-12-16 13:05" << true << QDate(2026, 12, 16) << 47100;
        QTest::newRow("midnight") << "2026/12/16 00:00:00" << true << QDate(2026, 12, 16) << 0;
        QTest::newRow("spaces around") << " 2026/12/16 " << true << QDate(2026, 12, 16) << 0;
        QTest::newRow("leap day") << "2028/2/29" << true << QDate(2028, 2, 29) << 0;
        // In the failing rows the date and seconds only fill the columns; dateText() doesn't
        // compare them.
        QTest::newRow("not a leap year") << "2026/2/29" << false << QDate() << 0;
        QTest::newRow("dots") << "2026.12.16" << true << QDate(2026, 12, 16) << 0;
        QTest::newRow("Chinese") << "2026年12月16日" << true << QDate(2026, 12, 16) << 0;
        QTest::newRow("Chinese, no 日") << "2026年1月5" << true << QDate(2026, 1, 5) << 0;
        QTest::newRow("Chinese with time") << "2026年12月16日 8:30" << true << QDate(2026, 12, 16) << 30600;
        // The second mark must belong with the first: 年 calls for 月, just as a slash, dash or dot
        // must be repeated.
        QTest::newRow("Chinese, wrong second mark") << "2026年12/16日" << false << QDate() << 0;
        QTest::newRow("mixed separators") << "2026/12-16" << false << QDate() << 0;
        QTest::newRow("dot and slash") << "2026.12/16" << false << QDate() << 0;
        QTest::newRow("day first") << "16/12/2026" << false << QDate() << 0;
        QTest::newRow("empty") << "" << false << QDate() << 0;
        QTest::newRow("words") << "明天" << false << QDate() << 0;
        QTest::newRow("bad time") << "2026/12/16 25:00" << false << QDate() << 0;
        QTest::newRow("trailing junk") << "2026/12/16x" << false << QDate() << 0;
        QTest::newRow("month 13") << "2026/13/1" << false << QDate() << 0;
    }

    void dateText()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QDate, date);
        QFETCH(int, seconds);
        DateValue v;
        QCOMPARE(parseDateText(text, &v), ok);
        // After a failed parse only the return value is checked, so callers get no promise here
        // about what v holds.
        if (ok) {
            QCOMPARE(v.julianDay, date.toJulianDay());
            QCOMPARE(v.secondsOfDay, seconds);
        }
    }

    void writtenDatesReadBack()
    {
        // The range crosses two year ends and takes in all of 2026, so one- and two-digit months
        // and days both occur.
        for (QDate d(2025, 12, 20); d <= QDate(2027, 1, 10); d = d.addDays(1)) {
            DateValue v;
            QVERIFY(parseDateText(dateToText(d), &v));
            QCOMPARE(v.julianDay, d.toJulianDay());
        }
        // The round trip can't show padding, because 2026/01/04 would read back equally well; this
        // fixes the form without leading zeros.
        QCOMPARE(dateToText(QDate(2026, 1, 4)), QStringLiteral("2026/1/4"));
    }

    void dueRule_data()
    {
        QTest::addColumn<QString>("remind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("due");
        QTest::newRow("today, not handled") << "2026/12/16"
                                            << "" << true;
        QTest::newRow("tomorrow") << "2026/12/17"
                                  << "" << false;
        QTest::newRow("long ago, handled") << "2025/12/16"
                                           << "OK" << false;
        QTest::newRow("long ago, not handled") << "2025/12/16"
                                               << "" << true;
        // Only the exact text OK marks a record as handled; another case or a stray space leaves
        // it due.
        QTest::newRow("lower-case ok") << "2026/12/1"
                                       << "ok" << true;
        QTest::newRow("space before OK") << "2026/12/1"
                                         << " OK" << true;
        QTest::newRow("OK with space after") << "2026/12/1"
                                             << "OK " << true;
        QTest::newRow("Ok") << "2026/12/1"
                            << "Ok" << true;
        // The limit is the first moment of the given day: 00:00 is still due, one second later is
        // not.
        QTest::newRow("today after midnight") << "2026/12/16 0:00:01"
                                              << "" << false;
        QTest::newRow("yesterday late") << "2026/12/15 23:59"
                                        << "" << true;
        QTest::newRow("today at midnight") << "2026/12/16 00:00"
                                           << "" << true;
        // Text that can't be read as a date is never due, even with an empty status.
        QTest::newRow("unreadable") << "16.12.2026"
                                    << "" << false;
        QTest::newRow("empty date") << ""
                                    << "" << false;
    }

    void dueRule()
    {
        QFETCH(QString, remind);
        QFETCH(QString, status);
        QFETCH(bool, due);
        QCOMPARE(isDue(remind, status, QDate(2026, 12, 16)), due);
    }

    void dueScanListsRowsInOrderAndCountsUnreadableDates()
    {
        RecordTable m;
        for (int i = 1; i <= 10; ++i) {
            const bool due = i == 2 || i == 5 || i == 9;
            m.appendRow({"2026/12/1", QString::number(i), "w", due ? "2026/12/16" : "2026/12/17", "", ""});
        }
        // Row 7 is past its date but handled, so it must appear neither in the due list nor in the
        // unreadable count.
        m.setSubItem(7, RecordTable::RemindDate, u"2026/12/1");
        m.setSubItem(7, RecordTable::Status, u"OK");
        // Row 3 held tomorrow's date and wasn't due before, so this edit changes only the
        // unreadable count.
        m.setSubItem(3, RecordTable::RemindDate, u"garbage");
        const DueScan scan = scanDue(m, QDate(2026, 12, 16));
        // Positions count from 1 and follow table order.
        QCOMPARE(scan.due, (std::vector<qsizetype>{2, 5, 9}));
        QCOMPARE(scan.unreadable, qsizetype(1)); // row 3
    }
};

QTEST_GUILESS_MAIN(DueRuleTest)
#include "duerule_test.moc"
