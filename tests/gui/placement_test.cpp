// Where 检查结果 goes beside the main window: the placement is arithmetic on
// frames, tried here on screens and windows drawn to size. Every case holds
// the rule that matters (on the screen, clear of the main window and its
// message bar); where one answer is plainly right, the case names it.
#include "gui/WindowPlacement.h"

#include <QTest>

using namespace pellaro;

Q_DECLARE_METATYPE(pellaro::Placement::How)

namespace {

const QRect FullHd(0, 0, 1920, 1050);      // 1920x1080 with a panel of 30
const QRect Laptop(0, 0, 1366, 738);       // 1366x768 with a panel of 30
const QRect LaptopAtTwo(0, 0, 683, 369);   // the same at scale 2, in logical pixels
const QSize Results(620, 330);             // 检查结果's frame as its content wants it
const QSize Least(256, 160);

} // namespace

class PlacementTest : public QObject
{
    Q_OBJECT

private slots:
    void placedClearOfTheMainWindow_data()
    {
        QTest::addColumn<QRect>("free");
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QRect>("current");
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<int>("mainLeast");
        QTest::addColumn<Placement::How>("how");
        QTest::addColumn<QRect>("expected"); // null: only the rules are checked

        using How = Placement::How;
        const QRect firstRun(400, 360, 806, 370); // the first run's main window, centred
        QTest::newRow("first: at the right, level with the top")
            << FullHd << firstRun << QRect() << Results << 200 << How::Beside << QRect(QPoint(1210, 360), Results);
        QTest::newRow("first: left when the right is taken")
            << FullHd << QRect(1100, 100, 800, 400) << QRect() << Results << 200 << How::Beside
            << QRect(QPoint(476, 100), Results);
        QTest::newRow("first: below a window as wide as the screen")
            << FullHd << QRect(0, 0, 1920, 500) << QRect() << Results << 200 << How::Beside
            << QRect(QPoint(0, 504), Results);
        QTest::newRow("first: above when only the top has room")
            << FullHd << QRect(0, 600, 1920, 450) << QRect() << Results << 200 << How::Beside
            << QRect(QPoint(0, 266), Results);
        QTest::newRow("clear already: left where the user put it")
            << FullHd << firstRun << QRect(20, 20, 500, 300) << Results << 200 << How::Kept
            << QRect(20, 20, 500, 300);
        // The main window grew by its message bar into 检查结果 below it:
        // the nearest place is a little lower, not the other side of the screen.
        QTest::newRow("a message grew the main window: moved down")
            << FullHd << QRect(100, 100, 800, 460) << QRect(100, 504, 620, 330) << Results << 200 << How::Beside
            << QRect(100, 564, 620, 330);
        QTest::newRow("resized to the right over it: moved right")
            << FullHd << QRect(100, 100, 1000, 400) << QRect(908, 100, 620, 330) << Results << 200 << How::Beside
            << QRect(1104, 100, 620, 330);
        QTest::newRow("no side for the whole size: smaller")
            << Laptop << QRect(0, 0, 900, 500) << QRect() << QSize(620, 500) << 200 << How::Smaller
            << QRect(904, 0, 462, 500);
        QTest::newRow("at scale 2 on a laptop: docked below the bar")
            << LaptopAtTwo << QRect(70, 0, 543, 369) << QRect() << Results << 200 << How::Docked << QRect();
        QTest::newRow("docked: a message grew the main window again")
            << LaptopAtTwo << QRect(70, 0, 543, 230) << QRect(70, 200, 620, 165) << Results << 200 << How::Docked
            << QRect();
        QTest::newRow("maximised: over the list, the bar in sight")
            << FullHd << FullHd << QRect() << Results << 0 << How::Over << QRect();
        QTest::newRow("maximised on a small screen")
            << LaptopAtTwo << LaptopAtTwo << QRect(10, 10, 300, 200) << Results << 0 << How::Over << QRect();
    }

    void placedClearOfTheMainWindow()
    {
        QFETCH(QRect, free);
        QFETCH(QRect, main);
        QFETCH(QRect, current);
        QFETCH(QSize, wanted);
        QFETCH(int, mainLeast);
        QFETCH(Placement::How, how);
        QFETCH(QRect, expected);

        PlacementCase c;
        c.free = free;
        c.main = main;
        c.current = current;
        c.wanted = wanted;
        c.least = Least;
        c.mainLeast = mainLeast;
        c.barHeight = 40;
        const Placement p = placeResultsWindow(c);

        QCOMPARE(p.how, how);
        if (!expected.isNull())
            QCOMPARE(p.results, expected);
        QVERIFY2(free.contains(p.results), "检查结果 off the screen");
        QVERIFY2(free.contains(p.main), "the main window off the screen");
        QVERIFY(p.results.width() >= Least.width() && p.results.height() >= Least.height());
        QVERIFY(p.results.width() <= wanted.width() && p.results.height() <= wanted.height());
        if (how == Placement::How::Over) {
            // Only where nothing else can be: the bar and the list's top stay in sight.
            QVERIFY2(p.results.bottom() < main.bottom() - c.barHeight, "the message bar is covered");
            QCOMPARE(p.main, main);
            return;
        }
        QVERIFY2(!p.results.intersects(p.main), "检查结果 covers the main window");
        if (how == Placement::How::Docked) {
            QVERIFY(p.main.height() >= mainLeast);
            QVERIFY(p.main.height() < main.height() || p.main.top() < main.top());
            QCOMPARE(p.main.left(), main.left());
            QVERIFY2(p.results.top() > p.main.bottom(), "not below the main window's bar");
        } else {
            QCOMPARE(p.main, main);
        }
    }
};

QTEST_APPLESS_MAIN(PlacementTest)
#include "placement_test.moc"
