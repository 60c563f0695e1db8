// The results window as a seller works beside it: it comes up by itself only
// at the start, on a new day and when asked, never takes the keyboard
// unasked, and offers the main list's commands for the orders it lists.

#include "GuiTestSupport.h"
#include "gui/AddRecordDialog.h"
#include "gui/WindowMemory.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QHeaderView>
#include <QScrollBar>
#include <QWindow>
#include <QSignalSpy>

using namespace pellaro;
using namespace pellaro::testing;

namespace {

bool anyResultsWindowVisible()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<ResultsWindow *>(w) && w->isVisible())
            return true;
    }
    return false;
}

// The main window shown and holding the keyboard, as a seller works in it.
void workInMainWindow(Fixture &fx)
{
    fx.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(fx.main.get()));
    fx.main->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), fx.main.get());
    fx.list()->setFocus();
}

AddRecordDialog *editDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QStringLiteral("Fedit") && w->isVisible())
            return qobject_cast<AddRecordDialog *>(w);
    }
    return nullptr;
}

} // namespace

class ResultsWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void aClosedResultsWindowStaysClosed_data()
    {
        // Each change reaches the first record (due today; the second is late).
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("listed"); // what the results hold, unseen
        const QString both = QStringLiteral("今日到期 1 单，已逾期 1 单");
        const QString lateOnly = QStringLiteral("今日到期 0 单，已逾期 1 单");
        QTest::newRow("mark") << "mark" << lateOnly << QStringList{"2"};
        QTest::newRow("edit") << "edit" << both << QStringList{"1", "2"};
        QTest::newRow("postpone") << "postpone" << lateOnly << QStringList{"2"};
        QTest::newRow("undo") << "undo" << both << QStringList{"1", "2"};
        QTest::newRow("add") << "add" << both << QStringList{"2", "3"};
        QTest::newRow("delete") << "delete" << lateOnly << QStringList{"1"};
    }

    void aClosedResultsWindowStaysClosed()
    {
        QFETCH(QString, change);
        QFETCH(QString, status);
        QFETCH(QStringList, listed);
        Fixture fx({line("11", 0), line("22", -4), line("33", 5)});
        workInMainWindow(fx);
        QPointer<ResultsWindow> view = fx.results();
        QVERIFY(view->isVisible());
        QTest::keyClick(view->listView(), Qt::Key_Escape);
        QTRY_VERIFY(view.isNull());

        fx.list()->selectPositions({1});
        if (change == "mark") {
            fx.main->markSelected(true);
        } else if (change == "edit") {
            AddRecordDialog *d = fx.main->showEditDialog();
            d->findChild<QLineEdit *>("Tww")->setText(QStringLiteral("改"));
            d->findChild<QPushButton *>("Command1")->click();
        } else if (change == "postpone") {
            fx.main->postponeSelected(1);
        } else if (change == "undo") {
            fx.main->markSelected(true);
            fx.main->undo();
        } else if (change == "add") {
            AddRecordDialog *d = fx.main->showAddDialog();
            d->findChild<QLineEdit *>("Tqq")->setText(QStringLiteral("44"));
            QVERIFY(d->requestAdd());
        } else {
            fx.prompts.answerNext(QMessageBox::Yes);
            fx.main->deleteSelected();
        }
        QVERIFY(!anyResultsWindowVisible());
        // Checked all the same: the count and the list are the table's.
        QCOMPARE(fx.status()->text(), status);
        QStringList numbers;
        for (int r = 0; r < fx.book->results().rowCount(); ++r)
            numbers << fx.book->results().index(r, 0).data().toString();
        QCOMPARE(numbers, listed);

        // Asked for, it comes back, and takes the keyboard.
        fx.main->runCheck();
        QVERIFY(fx.results()->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), fx.results());
    }

    void anOpenResultsWindowUpdatesWithoutTakingTheKeyboard()
    {
        Fixture fx({line("11", 0), line("22", -4), line("33", 5)});
        workInMainWindow(fx);
        ResultsWindow *view = fx.results();
        QVERIFY(view->isVisible());
        QCOMPARE(fx.resultNumbers(), (QStringList{"1", "2"}));
        fx.list()->selectPositions({1});
        fx.main->markSelected(true);
        // In place: the marked order left the list, the window stayed where it was.
        QCOMPARE(fx.results(), view);
        QCOMPARE(fx.resultNumbers(), QStringList{"2"});
        QTest::qWait(50);
        QCOMPARE(QApplication::activeWindow(), fx.main.get());
        QCOMPARE(QApplication::focusWidget(), fx.list());
        // The next Down moves in the main list.
        QTest::keyClick(fx.list(), Qt::Key_Down);
        QCOMPARE(fx.list()->currentPosition(), qsizetype(2));
    }

    void aNewDayBringsTheResultsUpButNotTheKeyboard()
    {
        Fixture fx({line("11", 1)});
        workInMainWindow(fx);
        QVERIFY(!anyResultsWindowVisible());
        fx.clock.setToday(Today.addDays(1));
        fx.main->checkIfDayTurned();
        QVERIFY(fx.results()->isVisible());
        // Shown without activation (the offscreen platform activates every
        // window it shows, so the e2e test checks the focus itself).
        QVERIFY(fx.results()->testAttribute(Qt::WA_ShowWithoutActivating));
        // The status line is asking: now it may take the keyboard.
        fx.status()->clicked();
        QTRY_COMPARE(QApplication::activeWindow(), fx.results());
    }

    void theResultsOfferWhatIsDoneWithADueOrder()
    {
        Fixture fx({line("11", 0, "", "a"), line("22", -1, "", "b"), line("33", 0, "", "c"), line("44", 5, "", "d")});
        ResultsWindow *view = fx.results();
        QCOMPARE(fx.resultNumbers(), (QStringList{"1", "2", "3"}));
        auto trigger = [view](const char *name) { view->popupMenu()->findChild<QAction *>(name)->trigger(); };

        // Postponed: off today's list, on the one of the day it falls due.
        view->listView()->selectPositions({1});
        trigger("postpone3");
        QCOMPARE(fx.fileText().split("\r\n").first(), line("11", 3, "", "a"));
        QCOMPARE(fx.resultNumbers(), (QStringList{"2", "3"}));

        // Edited: the dialog is the record's, and its save reaches the file.
        view->listView()->selectPositions({2});
        trigger("edit");
        AddRecordDialog *d = editDialog();
        QVERIFY(d);
        QCOMPARE(d->findChild<QLineEdit *>("Tqq")->text(), QStringLiteral("33"));
        d->findChild<QLineEdit *>("Tww")->setText(QStringLiteral("改过"));
        d->findChild<QPushButton *>("Command1")->click();
        QCOMPARE(fx.fileText().split("\r\n")[2], line("33", 0, "", QStringLiteral("改过")));
        QCOMPARE(fx.resultCell(2, RecordTable::WangWang), QStringLiteral("改过"));

        // Deleted, both at once, after the question; one undo brings both back.
        view->listView()->selectPositions({1, 2});
        fx.prompts.answerNext(QMessageBox::Yes);
        trigger("del");
        QVERIFY(fx.prompts.shown().last().startsWith(QStringLiteral("删除选中的 2 条记录？")));
        QCOMPARE(fx.qqColumn(), (QStringList{"11", "44"}));
        QCOMPARE(fx.resultNumbers(), QStringList{});
        fx.main->undo();
        QCOMPARE(fx.qqColumn(), (QStringList{"11", "22", "33", "44"}));
        QCOMPARE(fx.resultNumbers(), (QStringList{"2", "3"}));

        // The Delete key there asks too; No keeps the record.
        view->show();
        view->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), view);
        view->listView()->setFocus();
        view->listView()->selectPositions({1});
        fx.prompts.answerNext(QMessageBox::No);
        QTest::keyClick(view->listView(), Qt::Key_Delete);
        QVERIFY(fx.prompts.shown().last().startsWith(QStringLiteral("删除这条记录吗？")));
        QCOMPARE(fx.table().count(), 4);
    }

    // Sized for what it lists: ten rows and every column whole, the remark
    // 20 characters wide. A size the user gave it is the one it comes back with.
    void sizedForItsContentAndTheUsersSize()
    {
        QStringList due;
        for (int i = 0; i < 12; ++i)
            due << line(QString::number(10000 + i), 0);
        Fixture fx(due);
        workInMainWindow(fx);
        ResultsWindow *view = fx.results();
        QVERIFY(view);
        QTRY_VERIFY(view->isVisible());
        QCOMPARE(view->wantedSize(), view->contentSize());
        // At that size (the small offscreen screen may have made it smaller
        // to keep clear of the main window).
        view->resize(view->contentSize());
        ReportListView *list = view->listView();
        const int rowHeight = list->verticalHeader()->defaultSectionSize();
        // The offscreen screen (800 wide) takes a little off the width: a
        // scroll bar across may come, but never at the cost of a row.
        const QScrollBar *across = list->horizontalScrollBar();
        QTRY_VERIFY(list->viewport()->height() + (across->isVisible() ? across->height() : 0) >= 10 * rowHeight);
        QVERIFY(list->header()->sectionSize(6) >= list->fontMetrics().horizontalAdvance(QString(20, QChar(0x4E2D))));

        // A size the user gave it, kept with the windows' places, comes back.
        QPointer<ResultsWindow> closed = view;
        view->close();
        QTRY_VERIFY(closed.isNull());
        const QSize chosen(520, 300);
        WindowMemory(fx.dir.path()).saveSize(QStringLiteral("results"), chosen);
        fx.main->runCheck();
        QVERIFY(fx.results());
        QCOMPARE(fx.results()->wantedSize(), chosen);
        QCOMPARE(fx.results()->size(), chosen);
    }
};

QTEST_MAIN(ResultsWindowTest)
#include "resultswindow_test.moc"
