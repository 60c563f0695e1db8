// The main list's search and sort, and the commands on its rows while a
// search or a sort is active: each must reach the records the user sees.

#include "GuiTestSupport.h"

#include "core/DateText.h"
#include "core/ShownRows.h"
#include "gui/AddRecordDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolTip>

using namespace pellaro;
using namespace pellaro::testing;

using Positions = std::vector<qsizetype>;
// Makes the vector usable as a QTest data column, since addColumn and QFETCH pass values through
// the meta-type system. It has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Positions)

namespace {

// Five records, none due. Searching "b" finds 22 and 44.
QStringList records()
{
    // The order matters: QQ 5 stands last, so sorting as numbers puts it first while sorting as
    // text would leave it last. Only 22 starts as OK, which gives "not handled" and postponing a
    // status to clear.
    return {line("11", 3, "", "aa"), line("22", 3, "OK", "Bb"), line("33", 3, "", "cc"), line("44", 3, "", "ab"),
            line("5", 3, "", "x")};
}

// The record (1-based position) whose QQ is `qq`.
qsizetype recordOf(Fixture &fx, const QString &qq)
{
    // Searches the table and not the list, so an active search or sort has no effect on the
    // answer. Returns the first match, or 0 when there is none; positions start at 1, and the
    // delete case relies on 0 meaning gone.
    for (qsizetype p = 1; p <= fx.table().count(); ++p) {
        if (fx.table().subItem(p, RecordTable::QQ) == qq)
            return p;
    }
    return 0;
}

// Reads the display text from the list's own model, top to bottom, so the result reflects the
// search and sort in force. Model rows count from 0, unlike table positions; column 0 gives the
// record's own number.
QStringList shownColumn(Fixture &fx, int column)
{
    QStringList out;
    QAbstractItemModel *m = fx.list()->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, column).data().toString();
    return out;
}

void clickHeader(Fixture &fx, int column)
{
    QHeaderView *header = fx.list()->header();
    // The header is a scroll area, so the click must go to its viewport. Five pixels past the
    // section's left edge lands inside the section and not on the border with its neighbour.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
}

// Replaces the box's text and presses Return, which applies it without the pause that follows
// typing, so callers can compare straight away. An empty text leaves every record shown.
void search(Fixture &fx, const QString &text)
{
    auto *box = fx.main->findChild<QLineEdit *>("Text1");
    box->setText(text);
    QTest::keyClick(box, Qt::Key_Return);
}

} // namespace

// Each test builds its own Fixture, so records, sort and search never carry over from one to the
// next. A slot ending in _data supplies the rows for the slot of the same name.
class SearchSortTest : public QObject
{
    Q_OBJECT

private slots:
    void theKeyboardReachesSearchAddAndTheTopRowInOrder()
    {
        Fixture fx(records());
        fx.main->show();
        // Keyboard focus exists only in an active window; without this wait focusWidget() could be
        // null below.
        QVERIFY(QTest::qWaitForWindowActive(fx.main.get()));
        auto *box = fx.main->findChild<QLineEdit *>("Text1");
        // The box needs some text before Ctrl+F, or there would be nothing for the shortcut to
        // select.
        box->setText("22");
        fx.list()->setFocus();
        QTest::keyClick(fx.list(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), box);
        QCOMPARE(box->selectedText(), QStringLiteral("22")); // typing replaces it
        // Sent to the search box, so the shortcut must work while the cursor is in a text field.
        QTest::keyClick(box, Qt::Key_N, Qt::ControlModifier);
        QPointer<QWidget> add;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QStringLiteral("Fadd") && w->isVisible())
                add = w;
        }
        QVERIFY(add);
        add->close();
        // The QPointer turns null once the dialog is destroyed, which happens only as events are
        // processed, hence the retrying check.
        QTRY_VERIFY(add.isNull());
        // Tab goes along the top row as it reads, left to right, then to the list.
        fx.main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fx.main.get()));
        fx.main->findChild<QWidget *>("timeView")->setFocus();
        QStringList order;
        for (int i = 0; i < 3; ++i) {
            // Each Tab goes to whichever widget holds the focus at that moment, so the loop walks
            // the chain from timeView and notes each stop.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, (QStringList{"Text1", "Command1", "ListView1"}));
    }

    void aCopySaysSo()
    {
        Fixture fx(records());
        fx.main->show();
        QVERIFY(QTest::qWaitForWindowActive(fx.main.get()));
        fx.list()->selectPositions({2});
        // Triggering the action by its object name runs the command without opening the menu,
        // which would block on user input.
        fx.main->popupMenu()->findChild<QAction *>("copyWW")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Bb"));
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("已复制"));
        // An empty cell copies nothing and claims nothing.
        QToolTip::hideText();
        // A hidden tip may linger a moment. It must be gone before the second copy, or the final
        // check would see the old one.
        QTRY_VERIFY(!QToolTip::isVisible());
        fx.list()->selectPositions({5});
        fx.table().setSubItem(5, RecordTable::WangWang, u"");
        fx.main->popupMenu()->findChild<QAction *>("copyWW")->trigger();
        // Nothing can be waited for when no tip is expected, so a fixed pause gives a wrong one
        // time to appear.
        QTest::qWait(50);
        QVERIFY(!QToolTip::isVisible());
    }

    void theSearchCanLookInTheRemarks()
    {
        // The needle 发票 is in the first record's remark, in the second's 旺旺 and nowhere in the
        // third. The default search therefore finds only 22, and with remarks included it finds 11
        // and 22.
        Fixture fx({line("11", 3, "", "aa", QStringLiteral("要发票")), line("22", 3, "", "发票", QString()),
                    line("33", 3, "", "cc", QStringLiteral("退款"))});
        auto *box = fx.main->findChild<QLineEdit *>("Text1");
        auto *remarks = box->findChild<QAction *>("searchRemarks");
        QVERIFY(remarks && remarks->isCheckable() && !remarks->isChecked());
        search(fx, QStringLiteral("发票"));
        QCOMPARE(shownColumn(fx, RecordTable::QQ), QStringList{"22"});
        // The toggle repeats the current search by itself: the list is compared at once, with no
        // Return in between.
        remarks->trigger();
        QCOMPARE(shownColumn(fx, RecordTable::QQ), (QStringList{"11", "22"}));
        QCOMPARE(box->placeholderText(), QStringLiteral("QQ/旺旺/备注"));
        QCOMPARE(fx.main->findChild<QLabel *>("matchCount")->text(), QStringLiteral("找到 2 条"));
        remarks->trigger();
        QCOMPARE(shownColumn(fx, RecordTable::QQ), QStringList{"22"});
        QCOMPARE(box->placeholderText(), QStringLiteral("QQ/旺旺"));
    }

    void searchAsTypedOnEnterAndCleared()
    {
        Fixture fx(records());
        fx.main->show();
        auto *box = fx.main->findChild<QLineEdit *>("Text1");
        auto *count = fx.main->findChild<QLabel *>("matchCount");
        // Typed key by key without Return, so only the delayed search can answer. Capital B has to
        // find both "Bb" and "ab".
        QTest::keyClicks(box, "B");
        // As typed, after a short pause; Latin letters in any case.
        QTRY_COMPARE(shownColumn(fx, RecordTable::QQ), (QStringList{"22", "44"}));
        QCOMPARE(shownColumn(fx, 0), (QStringList{"2", "4"})); // the records' own numbers
        QVERIFY(count->isVisible());
        QCOMPARE(count->text(), QStringLiteral("找到 2 条"));

        // Enter answers at once.
        box->setText(QStringLiteral("cc"));
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(shownColumn(fx, RecordTable::QQ), QStringList{"33"});
        // So does 查找.
        box->setText(QStringLiteral("zz"));
        QTest::mouseClick(fx.main->findChild<QPushButton *>("Command1"), Qt::LeftButton);
        // No match means an empty list with a count of 0 still displayed; the count is hidden only
        // once the search is cleared.
        QCOMPARE(fx.list()->model()->rowCount(), 0);
        QCOMPARE(count->text(), QStringLiteral("找到 0 条"));

        // Escape clears the box and shows every record.
        QTest::keyClick(box, Qt::Key_Escape);
        QCOMPARE(box->text(), QString());
        QCOMPARE(fx.list()->model()->rowCount(), 5);
        QVERIFY(!count->isVisible());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr); // the busy cursor is gone again
    }

    void headerClicksSortThenReverseThenRestore()
    {
        Fixture fx(records());
        fx.main->show();
        // Taken before the first click, to show at the end that sorting changed only the view.
        const QByteArray file = fx.fileBytes();
        QHeaderView *header = fx.list()->header();
        clickHeader(fx, RecordTable::QQ);
        QCOMPARE(shownColumn(fx, RecordTable::QQ), (QStringList{"5", "11", "22", "33", "44"})); // as numbers
        QCOMPARE(shownColumn(fx, 0), (QStringList{"5", "1", "2", "3", "4"}));
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        clickHeader(fx, RecordTable::QQ);
        QCOMPARE(shownColumn(fx, RecordTable::QQ), (QStringList{"44", "33", "22", "11", "5"}));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        // The third click on the same header drops the sort: the indicator goes and the records
        // return to table order.
        clickHeader(fx, RecordTable::QQ);
        QCOMPARE(shownColumn(fx, RecordTable::QQ), (QStringList{"11", "22", "33", "44", "5"}));
        QVERIFY(!header->isSortIndicatorShown());
        // Another column starts ascending.
        clickHeader(fx, RecordTable::QQ);
        // QQ is already ascending here, so a cycle shared between columns would give descending.
        // Each newly clicked column starts afresh.
        clickHeader(fx, RecordTable::WangWang);
        // Case is ignored: by character code "Bb" would come before "aa".
        QCOMPARE(shownColumn(fx, RecordTable::WangWang), (QStringList{"aa", "ab", "Bb", "cc", "x"}));
        // The table and the file keep their order.
        QCOMPARE(fx.qqColumn(), (QStringList{"11", "22", "33", "44", "5"}));
        QCOMPARE(fx.fileBytes(), file);
        // A search keeps the sort.
        search(fx, "b");
        // In table order the matches would read "Bb", "ab"; the reverse shows that the 旺旺 sort
        // still holds.
        QCOMPARE(shownColumn(fx, RecordTable::WangWang), (QStringList{"ab", "Bb"}));
    }

    void commandsReachTheShownRecords_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<int>("qqClicks");       // on the QQ header: 1 ascending, 2 descending
        QTest::addColumn<Positions>("selected"); // rows as shown; the last is current
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("reached"); // QQ of the records the command reaches, in list order
        QTest::newRow("search, mark one") << "b" << 0 << Positions{2} << "T" << QStringList{"44"};
        QTest::newRow("search, mark several") << "b" << 0 << Positions{1, 2} << "T" << QStringList{"22", "44"};
        // Ascending, the list begins 5, 11, so rows 1 and 2 are those two. Taken as table
        // positions they would wrongly mean 11 and 22.
        QTest::newRow("sort, mark") << "" << 1 << Positions{1, 2} << "T" << QStringList{"5", "11"};
        // The matches 22 and 44 read 44, 22 when descending, so row 2 is 22, the one record whose
        // OK can be cleared.
        QTest::newRow("search and sort, not handled") << "b" << 2 << Positions{2} << "f" << QStringList{"22"};
        QTest::newRow("search and sort, copy") << "b" << 2 << Positions{1, 2} << "copyQQ" << QStringList{"44", "22"};
        QTest::newRow("sort, copy one") << "" << 2 << Positions{3} << "copyWW" << QStringList{"22"};
        QTest::newRow("sort, delete") << "" << 2 << Positions{1} << "del" << QStringList{"44"};
        QTest::newRow("search, delete") << "b" << 0 << Positions{1} << "del" << QStringList{"22"};
        QTest::newRow("search, postpone") << "b" << 0 << Positions{1, 2} << "postpone3" << QStringList{"22", "44"};
        QTest::newRow("sort, postpone") << "" << 1 << Positions{1} << "postpone1" << QStringList{"5"};
        QTest::newRow("search and sort, edit") << "b" << 2 << Positions{2} << "edit" << QStringList{"22"};
    }

    void commandsReachTheShownRecords()
    {
        QFETCH(QString, needle);
        QFETCH(int, qqClicks);
        QFETCH(Positions, selected);
        QFETCH(QString, action);
        QFETCH(QStringList, reached);
        Fixture fx(records());
        fx.main->show();
        search(fx, needle);
        for (int i = 0; i < qqClicks; ++i)
            clickHeader(fx, RecordTable::QQ);
        fx.list()->selectPositions(selected);
        // Taken after searching, sorting and selecting, so any difference later comes from the
        // command alone.
        const QStringList before = fx.fileText().split("\r\n");
        // A known text keeps a copy that does nothing from passing on what an earlier row left in
        // the clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // The answer must be queued before the trigger, because the question is asked while the
        // command runs.
        if (action == "del")
            fx.prompts.answerNext(QMessageBox::Yes);
        fx.main->popupMenu()->findChild<QAction *>(action)->trigger();
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

        // Every record not reached is as it was, in the file too.
        const QStringList after = fx.fileText().split("\r\n");
        // QQ is the second field of a line, index 1 between the bars. Lines are looked up by
        // content and not by index, since a deletion shifts those below it.
        for (const QString &l : before) {
            if (!reached.contains(l.section(u'|', 1, 1)))
                QVERIFY2(after.contains(l), qPrintable(l));
        }
        if (action == "T" || action == "f") {
            for (const QString &qq : reached)
                QCOMPARE(fx.table().subItem(recordOf(fx, qq), RecordTable::Status),
                         action == "T" ? QStringLiteral("OK") : QString());
        } else if (action.startsWith("copy")) {
            // Cells are joined in the order shown, one per line: descending under "b" the
            // clipboard holds 44, then 22.
            QStringList cells;
            for (const QString &qq : reached)
                cells << fx.table().subItem(recordOf(fx, qq),
                                            action == "copyQQ" ? RecordTable::QQ : RecordTable::WangWang);
            QCOMPARE(QGuiApplication::clipboard()->text(), cells.join(u'\n'));
        } else if (action == "del") {
            QCOMPARE(recordOf(fx, reached.first()), 0);
            QCOMPARE(fx.table().count(), 4);
            QVERIFY(fx.prompts.shown().first().contains(QStringLiteral("QQ：") + reached.first()));
        } else if (action.startsWith("postpone")) {
            // "postpone" has 8 letters, so mid(8) leaves the number of days. They count from Today
            // and not from the record's own date: postpone1 brings QQ 5, due in three days, to
            // tomorrow.
            const QString due = dateToText(Today.addDays(action.mid(8).toInt()));
            for (const QString &qq : reached) {
                QCOMPARE(fx.table().subItem(recordOf(fx, qq), RecordTable::RemindDate), due);
                // Postponing also clears the status, which shows on 22, the record that started as
                // OK.
                QCOMPARE(fx.table().subItem(recordOf(fx, qq), RecordTable::Status), QString());
            }
        } else if (action == "edit") {
            QWidget *edit = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->objectName() == "Fedit" && w->isVisible())
                    edit = w;
            }
            QVERIFY(edit);
            // The dialog must hold the record in the chosen row: row 2 of 44, 22 is 22, whereas
            // table position 2 among the matches would be 44.
            QCOMPARE(edit->findChild<QLineEdit *>("Tqq")->text(), reached.first());
            edit->close();
        }
    }

    void resultsSortByHeaderAndMarkTheRightRecords()
    {
        // Three records are due or late; QQ 9, due in two days, stays out of the results.
        Fixture fx({line("300", -1, "", "c"), line("5", 0, "", "a"), line("40", -2, "", "b"), line("9", 2)});
        ResultsWindow *view = fx.results();
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QHeaderView *header = view->listView()->header();
        auto click = [header](int column) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        };
        auto column = [&fx](int c) {
            QStringList out;
            for (int r = 1; r <= fx.book->results().count(); ++r)
                out << fx.resultCell(r, c);
            return out;
        };
        QCOMPARE(column(RecordTable::QQ), (QStringList{"300", "5", "40"}));
        click(RecordTable::QQ);
        // Compared as numbers; as text the order would be 300, 40, 5.
        QCOMPARE(column(RecordTable::QQ), (QStringList{"5", "40", "300"}));
        QCOMPARE(column(0), (QStringList{"2", "3", "1"})); // the records' own numbers
        // Rows 2 and 3 as sorted are QQ 40 and 300, which are table records 3 and 1. Record 2 must
        // stay unmarked.
        view->listView()->selectPositions({2, 3});
        view->markSelected(true);
        QCOMPARE(fx.table().subItem(3, RecordTable::Status), QStringLiteral("OK"));
        QCOMPARE(fx.table().subItem(1, RecordTable::Status), QStringLiteral("OK"));
        QCOMPARE(fx.table().subItem(2, RecordTable::Status), QString());
        // A new check keeps the sort; a third click returns to the file's order.
        fx.table().setSubItem(1, RecordTable::Status, u"");
        fx.main->runCheck();
        QCOMPARE(column(RecordTable::QQ), (QStringList{"5", "300"}));
        click(RecordTable::RemindDate);
        // Ascending by date puts 300, due yesterday, before 5, due today.
        QCOMPARE(column(RecordTable::QQ), (QStringList{"300", "5"}));
        click(RecordTable::RemindDate);
        click(RecordTable::RemindDate);
        QCOMPARE(column(RecordTable::QQ), (QStringList{"300", "5"}));
        QVERIFY(!header->isSortIndicatorShown());
        // A record gone since the check leaves the sorted list too.
        click(RecordTable::QQ);
        // Position 2 is QQ 5. Its row must go without a new check, and the next click must sort
        // the shortened list without reaching for it.
        fx.table().removeRowAt(2);
        QCOMPARE(column(RecordTable::QQ), QStringList{"300"});
        click(RecordTable::QQ);
        QCOMPARE(column(RecordTable::QQ), QStringList{"300"});
    }

    void aNewRecordUnderASearch()
    {
        Fixture fx(records());
        search(fx, "b");
        QPointer<AddRecordDialog> add = fx.main->showAddDialog();
        add->findChild<QLineEdit *>("Tww")->setText(QStringLiteral("bob"));
        QVERIFY(add->requestAdd());
        // It matches: shown first, numbered 1; the others follow their records.
        QCOMPARE(shownColumn(fx, RecordTable::WangWang), (QStringList{"bob", "Bb", "ab"}));
        // The new record takes position 1 and pushes the rest down one: "Bb" moves from 2 to 3 and
        // "ab" from 4 to 5. The search stays in force and the count follows without another
        // Return.
        QCOMPARE(shownColumn(fx, 0), (QStringList{"1", "3", "5"}));
        QCOMPARE(fx.main->findChild<QLabel *>("matchCount")->text(), QStringLiteral("找到 3 条"));
    }
};

// Supplies a main() that creates the QApplication widgets need. The moc file is included after it
// because a class with Q_OBJECT declared in a .cpp needs its generated code in the same unit.
QTEST_MAIN(SearchSortTest)
#include "searchsort_test.moc"
