// The views of time beside the search, with today fixed: which records each
// shows, with the search too, and how the overdue ones stand out.

#include "GuiTestSupport.h"

#include "core/DueRule.h"
#include "core/ShownRows.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include <cmath>

using namespace pellaro;
using namespace pellaro::testing;

namespace {

// Today is 2026/12/16. A reminder with a time after midnight falls due the
// next day; an unreadable date never does.
QStringList records()
{
    return {
        line("1", -3, "", "a"),                              // three days late
        line("2", 0, "", "b"),                               // due today
        line("3", 2, "", "ab"),                              // in two days
        line("4", 3, "", "b"),                               // in three days
        line("5", 4, "", "a"),                               // in four days
        line("6", -5, "OK", "ab"),                           // handled
        QStringLiteral("2026/12/1|7|a|不是日期||"),           // unreadable
        QStringLiteral("2026/12/1|8|a|2026/12/16 13:00||"),  // due tomorrow
        QStringLiteral("2026/12/1|9|b|2026/12/15 10:00||"),  // due today, not late
    };
}

QStringList shownNumbers(Fixture &fx)
{
    QStringList out;
    QAbstractItemModel *m = fx.list()->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        // Row numbers stay the records' own: here the same as the QQ.
        const QString number = m->index(r, 0).data().toString();
        const QString qq = m->index(r, RecordTable::QQ).data().toString();
        out << (number == qq ? number : number + QStringLiteral(" shows QQ ") + qq);
    }
    return out;
}

void choose(Fixture &fx, const QString &text)
{
    auto *box = fx.main->findChild<QComboBox *>("timeView");
    const int i = box->findText(text);
    QVERIFY(i >= 0);
    box->setCurrentIndex(i);
    emit box->activated(i);
}

double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

} // namespace

class ViewsTest : public QObject
{
    Q_OBJECT

private slots:
    void theStatusLineCountsLateOrdersApart()
    {
        // Due: 1 (three days late), 2 and 9 (today, 9 with a time of day).
        Fixture fx(records());
        QCOMPARE(fx.status()->text(), QStringLiteral("今日到期 2 单，已逾期 1 单"));
        fx.list()->selectPositions({1});
        fx.main->markSelected(true);
        // Nothing late any more: the plain count again.
        QCOMPARE(fx.status()->text(), QStringLiteral("今日：有2单需要确认"));
        fx.main->undo();
        QCOMPARE(fx.status()->text(), QStringLiteral("今日到期 2 单，已逾期 1 单"));
    }

    void theFoundCountStaysTrueAfterMarks()
    {
        Fixture fx(records());
        auto *found = fx.main->findChild<QLabel *>("matchCount");
        choose(fx, QStringLiteral("未处理"));
        QCOMPARE(shownNumbers(fx), (QStringList{"1", "2", "3", "4", "5", "7", "8", "9"}));
        QCOMPARE(found->text(), QStringLiteral("找到 8 条"));
        // Marked: they stay in sight for the user, but are no longer found.
        fx.list()->selectPositions({1, 2});
        fx.main->markSelected(true);
        QCOMPARE(shownNumbers(fx).size(), 8);
        QCOMPARE(found->text(), QStringLiteral("找到 6 条"));
        QVERIFY2(found->toolTip().contains(QStringLiteral("另有 2 条")), qPrintable(found->toolTip()));
        fx.main->undo();
        QCOMPARE(found->text(), QStringLiteral("找到 8 条"));
        QVERIFY(found->toolTip().isEmpty());
        // With a search: an account edited out of it counts no more.
        auto *box = fx.main->findChild<QLineEdit *>("Text1");
        box->setText("ab");
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(shownNumbers(fx), QStringList{"3"});
        fx.table().setSubItem(3, RecordTable::WangWang, u"cd");
        QCOMPARE(found->text(), QStringLiteral("找到 0 条"));
        choose(fx, QStringLiteral("未处理"));
        QCOMPARE(shownNumbers(fx), QStringList{});
    }

    void eachViewWithTheSearch_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("all") << "全部" << "" << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
        QTest::newRow("open") << "未处理" << "" << QStringList{"1", "2", "3", "4", "5", "7", "8", "9"};
        QTest::newRow("due by today") << "今日及逾期" << "" << QStringList{"1", "2", "9"};
        QTest::newRow("due soon") << "三天内到期" << "" << QStringList{"3", "4", "8"};
        QTest::newRow("overdue") << "已逾期" << "" << QStringList{"1"};
        QTest::newRow("open, searched") << "未处理" << "A" << QStringList{"1", "3", "5", "7", "8"};
        QTest::newRow("due by today, searched") << "今日及逾期" << "b" << QStringList{"2", "9"};
        QTest::newRow("due soon, searched") << "三天内到期" << "b" << QStringList{"3", "4"};
        QTest::newRow("overdue, searched") << "已逾期" << "b" << QStringList{};
    }

    void eachViewWithTheSearch()
    {
        QFETCH(QString, view);
        QFETCH(QString, needle);
        QFETCH(QStringList, shown);
        Fixture fx(records());
        // The view the check counts agrees with the check.
        if (view == "今日及逾期" && needle.isEmpty())
            QCOMPARE(fx.book->dueCount(), qsizetype(shown.size()));
        auto *box = fx.main->findChild<QLineEdit *>("Text1");
        box->setText(needle);
        QTest::keyClick(box, Qt::Key_Return);
        choose(fx, view);
        QCOMPARE(shownNumbers(fx), shown);
        QCOMPARE(fx.main->findChild<QLabel *>("matchCount")->isHidden(), view == "全部" && needle.isEmpty());
    }

    void commandsActOnTheRowsShownAndTheViewFollowsTheDay()
    {
        Fixture fx(records());
        QAbstractItemModelTester tester(&fx.main->shownRows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        fx.main->show();
        choose(fx, QStringLiteral("已逾期"));
        fx.list()->selectAll();
        fx.main->popupMenu()->findChild<QAction *>("T")->trigger();
        // Only record 1 was shown, so only it is marked; it stays in sight
        // until the view is chosen again.
        for (qsizetype p = 1; p <= fx.table().count(); ++p)
            QCOMPARE(fx.table().subItem(p, RecordTable::Status) == "OK", p == 1 || p == 6);
        QCOMPARE(shownNumbers(fx), QStringList{"1"});
        choose(fx, QStringLiteral("已逾期"));
        QCOMPARE(shownNumbers(fx), QStringList{});

        // Two days on: what was due today is late, and the check that the
        // turn of the day runs shows it.
        fx.clock.setToday(Today.addDays(2));
        fx.main->checkIfDayTurned();
        QCOMPARE(shownNumbers(fx), QStringList({"2", "8", "9"}));
    }

    void overdueRecordsStandOut()
    {
        Fixture fx(records());
        QAbstractItemModel *m = fx.list()->model();
        const QModelIndex late = m->index(0, RecordTable::RemindDate);
        QCOMPARE(late.data(OverdueDaysRole).toLongLong(), 3);
        QVERIFY(late.data(Qt::ToolTipRole).toString().endsWith(QStringLiteral("已逾期 3 天")));
        for (int row : {1, 5, 6, 8}) { // due today, handled, unreadable, due today with a time
            QCOMPARE(m->index(row, RecordTable::RemindDate).data(OverdueDaysRole).toLongLong(), 0);
            QVERIFY(!m->index(row, RecordTable::RemindDate).data(Qt::ToolTipRole).toString().contains("逾期"));
        }
        // The results window tells them apart too.
        QCOMPARE(fx.book->results().index(0, RecordTable::QQ).data(OverdueDaysRole).toLongLong(), 3);

        // Legible on the list's background, in either row colour.
        const QPalette p = fx.list()->palette();
        for (QPalette::ColorRole role : {QPalette::Base, QPalette::AlternateBase}) {
            const double ratio = contrast(ReportListView::overdueColour(), p.color(role));
            QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
        }
    }
};

QTEST_MAIN(ViewsTest)
#include "views_test.moc"
