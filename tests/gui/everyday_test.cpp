// What a seller who keeps the program open all day relies on: fixing a
// record, postponing a reminder, a check when the day turns, Escape, and
// windows that fit, grow and are put back where they were.

#include "GuiTestSupport.h"

#include "core/DateText.h"
#include "gui/AboutWindow.h"
#include "gui/AddRecordDialog.h"
#include "gui/WidgetHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

using namespace pellaro;
using namespace pellaro::testing;

namespace {

// Looks the edit dialog up among the application's windows, since a menu entry, a double-click or
// a key press hands back no pointer to it. A dialog that was closed but not yet deleted is hidden
// and is passed over. The result is null when no edit dialog is open, so the caller checks it
// before use.
AddRecordDialog *openEditDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "Fedit" && w->isVisible())
            return qobject_cast<AddRecordDialog *>(w);
    }
    return nullptr;
}

} // namespace

// QtTest calls the private slots as tests and takes the rows of a test from the slot of the same
// name ending in _data. Each test sets up its own records and folder, so none leans on what
// another left behind.
class EverydayTest : public QObject
{
    Q_OBJECT

private slots:
    void editDialogOpensFilledFromMenuDoubleClickAndEnter_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("menu") << "menu";
        QTest::newRow("double-click") << "double-click";
        QTest::newRow("Enter") << "Enter";
    }

    // Opens the dialog in one of three ways and expects the same filled fields from each. The
    // record sought is the second of two, so a dialog filled from the first row would show 11
    // instead of 22.
    void editDialogOpensFilledFromMenuDoubleClickAndEnter()
    {
        QFETCH(QString, how);
        Fixture fx({line("11", 3, "", "aa"), line("22", 3, "OK", "买家", "备注")});
        fx.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.main.get()));
        ReportListView *list = fx.list();
        // Positions count from 1, so this picks the record with QQ 22.
        list->selectPositions({2});
        if (how == "menu") {
            fx.main->popupMenu()->findChild<QAction *>("edit")->trigger();
        } else if (how == "double-click") {
            // Model rows count from 0, so row 1 is the record at position 2. visualRect() answers
            // in viewport coordinates, and in an item view the viewport is the widget that takes
            // the mouse events.
            const QRect cell = list->visualRect(list->model()->index(1, RecordTable::QQ));
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        } else {
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Return);
        }
        AddRecordDialog *d = openEditDialog();
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QStringLiteral("修改记录"));
        QCOMPARE(d->findChild<QLineEdit *>("Tqq")->text(), QStringLiteral("22"));
        QCOMPARE(d->findChild<QLineEdit *>("Tww")->text(), QStringLiteral("买家"));
        QCOMPARE(d->findChild<QPlainTextEdit *>("Trec")->toPlainText(), QStringLiteral("备注"));
        auto *days = d->findChild<QComboBox *>("Combo1");
        // It names the reminder it keeps.
        QCOMPARE(days->currentText(), QStringLiteral("不变（12月19日）"));
        // The first entry leaves the reminder alone and the others postpone it by their index in
        // days, so 16 entries reach 15 days.
        QCOMPARE(days->count(), 16);
        QCOMPARE(d->findChild<QPushButton *>("Command1")->text(), QStringLiteral("保存"));
        verifyControlsFit(d);
        d->close();
    }

    void editSavesAtOnceAndChecks_data()
    {
        QTest::addColumn<QString>("qq");
        QTest::addColumn<QString>("ww");
        QTest::addColumn<int>("daysIndex"); // 0: unchanged, else that many days
        QTest::addColumn<QString>("line");  // the record in the file afterwards
        QTest::addColumn<QString>("status");
        // The bar separates the fields in the file, so a typed | has to come out as the full-width
        // ｜: 123|4 is stored as 123｜4 and the record keeps its six fields. The reminder stays at
        // today, 2026/12/16, so one order is still to be confirmed.
        QTest::newRow("typo fixed, reminder kept") << "123|4"
                                                   << "买家" << 0 << "2026/12/1|123｜4|买家|2026/12/16||"
                                                   << "今日：有1单需要确认";
        // Three days from 2026/12/16 give 2026/12/19, the day the other record is due too, so
        // nothing is left for today. The name may be empty because the QQ is there.
        QTest::newRow("reminder in 3 days") << "12"
                                            << "" << 3 << "2026/12/1|12||2026/12/19||"
                                            << "今日：无确认订单";
    }

    // Edits the first of two records with the dialog's own button and reads the file and the
    // status line straight after the click. Nothing waits in between, so saving and checking have
    // to happen within the click.
    void editSavesAtOnceAndChecks()
    {
        QFETCH(QString, qq);
        QFETCH(QString, ww);
        QFETCH(int, daysIndex);
        QFETCH(QString, line);
        QFETCH(QString, status);
        // The fetched variable line hides the helper of the same name, so the helper is called by
        // its full name here.
        Fixture fx({pellaro::testing::line("11", 0, "", "aa"), pellaro::testing::line("22", 3)});
        QCOMPARE(fx.status()->text(), QStringLiteral("今日：有1单需要确认"));
        fx.list()->selectPositions({1});
        QPointer<AddRecordDialog> d = fx.main->showEditDialog();
        d->findChild<QLineEdit *>("Tqq")->setText(qq);
        d->findChild<QLineEdit *>("Tww")->setText(ww);
        d->findChild<QComboBox *>("Combo1")->setCurrentIndex(daysIndex);
        QTest::mouseClick(d->findChild<QPushButton *>("Command1"), Qt::LeftButton);
        QCOMPARE(fx.fileText().split("\r\n").first(), line);
        QCOMPARE(fx.status()->text(), status);
        // The dialog may be hidden first and deleted later by the event loop, so either state
        // counts as closed. The QPointer turns null at the deletion instead of dangling.
        QTRY_VERIFY(d.isNull() || !d->isVisible());
        QCOMPARE(fx.table().count(), 2);
    }

    // Spaces alone do not count as an account: with the QQ cleared and two spaces as the name,
    // requestAdd() returns false, one message is shown and the dialog stays open. Escape then
    // drops the input and the file keeps its bytes.
    void editRefusesWithoutAccountAndEscapeDropsIt()
    {
        Fixture fx({line("11", 3, "", "aa")});
        const QByteArray before = fx.fileBytes();
        fx.list()->selectPositions({1});
        QPointer<AddRecordDialog> d = fx.main->showEditDialog();
        d->findChild<QLineEdit *>("Tqq")->clear();
        d->findChild<QLineEdit *>("Tww")->setText(QStringLiteral("  "));
        QVERIFY(!d->requestAdd());
        QCOMPARE(fx.prompts.shown(), QStringList{missingAccountText()});
        QVERIFY(d->isVisible());
        QTest::keyClick(d->findChild<QLineEdit *>("Tww"), Qt::Key_Escape);
        QTRY_VERIFY(d.isNull());
        QCOMPARE(fx.fileBytes(), before);
        // No current row: nothing to edit.
        fx.list()->selectionModel()->clear();
        fx.list()->setCurrentIndex(QModelIndex());
        QCOMPARE(fx.main->showEditDialog(), nullptr);
    }

    void anOpenEditReachesItsRecordAfterARefresh_data()
    {
        // What another program does to the file while the edit is open.
        QTest::addColumn<QStringList>("outside");
        QTest::addColumn<QStringList>("after"); // the file once the edit is saved
        // The edit changes the remark alone, so the name here has to equal the one line() fills in
        // when none is passed.
        const QString edited = line("22", 3, "", QStringLiteral("旺旺"), QStringLiteral("改过的备注"));
        QTest::newRow("a line appended") << QStringList{line("11", 3), line("22", 3), line("33", 3)}
                                         << QStringList{line("11", 3), edited, line("33", 3)};
        // The record moves from position 2 to position 4, so an edit that remembered its row would
        // overwrite another record.
        QTest::newRow("lines added on top") << QStringList{line("44", 3), line("33", 3), line("11", 3), line("22", 3)}
                                            << QStringList{line("44", 3), line("33", 3), line("11", 3), edited};
        // The OK set from outside has to survive: saving the edit must not put back the status the
        // record had when the dialog opened.
        QTest::newRow("marked handled there")
            << QStringList{line("11", 3), line("22", 3, "OK")}
            << QStringList{line("11", 3), line("22", 3, "OK", QStringLiteral("旺旺"), QStringLiteral("改过的备注"))};
    }

    // Changes the file under an open edit dialog, reloads, and then saves the edit. The whole file
    // is compared, so a lost outside change shows up as well as an edit that landed on the wrong
    // record.
    void anOpenEditReachesItsRecordAfterARefresh()
    {
        QFETCH(QStringList, outside);
        QFETCH(QStringList, after);
        Fixture fx({line("11", 3), line("22", 3)});
        fx.list()->selectPositions({2});
        QPointer<AddRecordDialog> d = fx.main->showEditDialog();
        d->findChild<QPlainTextEdit *>("Trec")->setPlainText(QStringLiteral("改过的备注"));
        writeAll(fx.dataPath(), gb18030(outside.join("\r\n")));
        fx.main->reload();
        QVERIFY(d && d->isVisible());
        QTest::mouseClick(d->findChild<QPushButton *>("Command1"), Qt::LeftButton);
        QCOMPARE(fx.fileText().split("\r\n"), after);
        QTRY_VERIFY(d.isNull() || !d->isVisible());
        QVERIFY(fx.prompts.shown().isEmpty());
    }

    void anOpenEditWhoseRecordIsGoneCanBeAddedAsNew()
    {
        // The second record is two days late, which makes it countable in the status line once it
        // has been added again.
        Fixture fx({line("11", 3), line("22", -2, "", QStringLiteral("买家"), QStringLiteral("备注"))});
        fx.list()->selectPositions({2});
        QPointer<AddRecordDialog> d = fx.main->showEditDialog();
        d->findChild<QPlainTextEdit *>("Trec")->setPlainText(QStringLiteral("改过的备注"));
        // Another program removes the record.
        const QByteArray outside = gb18030(QStringList{line("11", 3), line("33", 5)}.join("\r\n"));
        writeAll(fx.dataPath(), outside);
        fx.main->reload();
        // The reload itself tells once that the edited record has gone, and leaves the dialog open
        // so the typed text is not lost.
        QCOMPARE(fx.told().filter(QStringLiteral("QQ 22")).size(), 1);
        QVERIFY(d && d->isVisible());

        // Saved: the dialog says the record is gone and offers to add it.
        fx.prompts.answerNext(QMessageBox::No);
        // After No, the file stays as the other program left it and the dialog stays open, so the
        // same button can be pressed again below.
        QTest::mouseClick(d->findChild<QPushButton *>("Command1"), Qt::LeftButton);
        QCOMPARE(fx.prompts.shown().size(), 1);
        QVERIFY(fx.prompts.shown().first().contains(QStringLiteral("作为新记录添加")));
        QCOMPARE(fx.fileBytes(), outside);
        QVERIFY(d && d->isVisible());

        // Added as new on top: the record as it was, with the edit.
        fx.prompts.answerNext(QMessageBox::Yes);
        QTest::mouseClick(d->findChild<QPushButton *>("Command1"), Qt::LeftButton);
        QCOMPARE(fx.fileText().split("\r\n"),
                 (QStringList{line("22", -2, "", QStringLiteral("买家"), QStringLiteral("改过的备注")), line("11", 3),
                              line("33", 5)}));
        // The record came back with its old reminder, 2026/12/14, and is therefore late. The other
        // two are due in 3 and 5 days and do not count.
        QCOMPARE(fx.status()->text(), QStringLiteral("今日到期 0 单，已逾期 1 单"));
        QTRY_VERIFY(d.isNull() || !d->isVisible());
        // For undo this counts as an added record, not as a changed one.
        QCOMPARE(fx.main->undoAction()->text(), QStringLiteral("撤销 添加记录（QQ 22）"));
    }

    // Postponing counts from today, not from the old reminder: record 22 was due on 2026/12/14 and
    // moves to 2026/12/23, not to 2026/12/21. Record 33 is not selected and must stay as it is.
    void postponeEverySelectedRow()
    {
        Fixture fx({line("11", 0, "", "a"), line("22", -2, "OK", "b"), line("33", -1, "", "c")});
        // Record 22 is past its day but marked OK, so it is not counted: 11 is due today and 33 is
        // late.
        QCOMPARE(fx.status()->text(), QStringLiteral("今日到期 1 单，已逾期 1 单"));
        fx.list()->selectPositions({1, 2});
        fx.main->popupMenu()->findChild<QAction *>("postpone7")->trigger();
        const QStringList lines = fx.fileText().split("\r\n");
        QCOMPARE(lines[0], line("11", 7, "", "a"));
        QCOMPARE(lines[1], line("22", 7, "", "b")); // the handled flag is cleared
        QCOMPARE(lines[2], line("33", -1, "", "c"));
        QCOMPARE(fx.status()->text(), QStringLiteral("今日到期 0 单，已逾期 1 单"));
        QCOMPARE(fx.resultNumbers(), QStringList{"3"});
    }

    // Calls the day check directly and moves the test's clock by hand, so nothing has to wait for
    // midnight. The spy counts the checks that really ran.
    void aTurnedDayRunsTheCheck()
    {
        // Due on 2026/12/17, so it becomes due through the change of day alone.
        Fixture fx({line("11", 1)});
        QCOMPARE(fx.status()->text(), QStringLiteral("今日：无确认订单"));
        QSignalSpy checks(fx.book.get(), &OrderBook::checked);
        fx.main->checkIfDayTurned(); // the same day: nothing to do
        QCOMPARE(checks.count(), 0);
        fx.clock.setToday(Today.addDays(1));
        fx.main->checkIfDayTurned();
        QCOMPARE(checks.count(), 1);
        QCOMPARE(fx.status()->text(), QStringLiteral("今日：有1单需要确认"));
        QVERIFY(fx.results()->isVisible());
        QVERIFY(fx.status()->toolTip().contains(QStringLiteral("统计日期：2026/12/17")));
        // The new day has been noted by now, so asking again on the same day must not check a
        // second time.
        fx.main->checkIfDayTurned();
        QCOMPARE(checks.count(), 1);
    }

    void escapeClosesTheSecondaryWindows()
    {
        Fixture fx({line("11", 0)});
        QPointer<AddRecordDialog> add = fx.main->showAddDialog();
        QTest::keyClick(add->findChild<QLineEdit *>("Tqq"), Qt::Key_Escape);
        QTRY_VERIFY(add.isNull());
        QPointer<AboutWindow> about = fx.main->showAbout();
        QTest::keyClick(about, Qt::Key_Escape);
        QTRY_VERIFY(about.isNull());
        // The results window's close runs the check, as its close button does.
        QPointer<ResultsWindow> view = fx.results();
        // The spy starts after the other two windows have gone, so the one check it counts belongs
        // to the results window.
        QSignalSpy checks(fx.book.get(), &OrderBook::checked);
        QTest::keyClick(view->listView(), Qt::Key_Escape);
        // The count is read without waiting: the check runs while the key press is handled,
        // whereas the deletion of the window comes later from the event loop.
        QCOMPARE(checks.count(), 1);
        QTRY_VERIFY(view.isNull());
    }

    // With nothing left to confirm, a window that is already open stays visible with an empty
    // list, and the placeholder text explains the emptiness.
    void emptyResultsSaySo()
    {
        Fixture fx({line("11", 0)});
        ResultsWindow *view = fx.results();
        QCOMPARE(view->listView()->placeholderText(), QStringLiteral("今日无确认订单"));
        fx.table().setSubItem(1, RecordTable::Status, u"OK");
        fx.main->runCheck();
        QCOMPARE(view->listView()->model()->rowCount(), 0);
        QVERIFY(view->isVisible());
    }

    // Checks the sizes a window gets when no earlier ones are stored. The long QQ number and the
    // sample texts below stand for the widest content the columns have to show uncut.
    void firstRunSizesShowDatesNumbersAndQQWhole()
    {
        Fixture fx({line("888888888888", 0, "", "买家")});
        fx.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.main.get()));
        // The classic height; as wide as every column needs, on this screen.
        QCOMPARE(fx.main->findChild<QWidget *>("client")->height(), twips(4590));
        // If the columns together are no wider than the viewport, no horizontal scrolling is
        // needed.
        const QHeaderView *header = fx.list()->horizontalHeader();
        QVERIFY2(header->length() <= fx.list()->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(header->length()).arg(fx.list()->viewport()->width())));
        QVERIFY(header->sectionSize(RecordTable::Remark) >= 100);
        QVERIFY(fx.main->screen()->availableGeometry().contains(fx.main->geometry()));
        for (ReportListView *list : {fx.list(), fx.results()->listView()}) {
            const QFontMetrics fm = list->fontMetrics();
            // One sample for each of the first five columns, in column order. The empty one sets
            // no width for the name beyond the 8 pixels of margin added below; the status and
            // remark columns are not measured here.
            const QStringList widest = {"1000000", "2026/12/28", "888888888888", "", "2026/12/28"};
            for (int c = 0; c < widest.size(); ++c)
                QVERIFY2(list->columnWidth(c) >= fm.horizontalAdvance(widest[c]) + 8, qPrintable(QString::number(c)));
            verifyColumnsFitHeaders(list);
        }
        // They grow with the window.
        const int before = fx.list()->width();
        fx.main->resize(fx.main->width() + 200, fx.main->height() + 100);
        QTRY_COMPARE(fx.list()->width(), before + 200);
    }

    // Runs the program twice on one folder. The braces end the first window and its book before
    // the second pair is made, so the second run can know the sizes only from what the first one
    // stored. Sizes and column widths are compared, not positions.
    void placesAndColumnWidthsAreRemembered()
    {
        QTemporaryDir dir;
        writeAll(dir.filePath("Data.txt"), gb18030(line("11", 0)));
        ScopedClock clock(Today);
        ScopedPromptCapture prompts;
        {
            OrderBook book(dir.path());
            MainWindow w(book);
            w.startUp();
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.setGeometry(40, 50, 700, 450);
            w.listView()->header()->resizeSection(RecordTable::WangWang, 171);
            ResultsWindow *view = w.resultsWindow(false);
            // As the user's hand gives it: through the window system, not
            // the program's own placing.
            view->windowHandle()->setGeometry(60, 70, 650, 250);
            // The new size comes back from the window system as an event, so it is waited for.
            // Closing before it arrived could store the old size.
            QTRY_COMPARE(view->size(), QSize(650, 250));
            view->listView()->header()->resizeSection(RecordTable::QQ, 133);
            w.close();
        }
        {
            OrderBook book(dir.path());
            MainWindow w(book);
            w.startUp();
            QCOMPARE(w.size(), QSize(700, 450));
            QCOMPARE(w.listView()->columnWidth(RecordTable::WangWang), 171);
            ResultsWindow *view = w.resultsWindow(false);
            QCOMPARE(view->size(), QSize(650, 250));
            QCOMPARE(view->listView()->columnWidth(RecordTable::QQ), 133);
            QVERIFY(view->wasRestored());
        }
    }

    // A message makes the window taller instead of taking the space from the list. That extra
    // height must be left out of the stored size, or the window would gain the height of a bar
    // with each run that shows a message.
    void theMessageBarGrowsTheWindowWithoutBeingRemembered()
    {
        QTemporaryDir dir;
        ScopedClock clock(Today);
        ScopedPromptCapture prompts;
        QSize withoutBar;
        {
            OrderBook book(dir.path());
            MainWindow w(book);
            w.startUp();
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            withoutBar = w.size();
            const int list = w.listView()->height();
            w.messageBar()->addMessage(MessageBar::Kind::Information, QStringLiteral("说明"));
            QVERIFY(w.height() > withoutBar.height());
            // The layout settles in the event loop, so the list may have another height for a
            // moment.
            QTRY_COMPARE(w.listView()->height(), list);
            w.close();
        }
        OrderBook book(dir.path());
        MainWindow w(book);
        // startUp() is not called here: the size already has to be right once the window is
        // constructed.
        QCOMPARE(w.size(), withoutBar); // no taller at every start
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(EverydayTest)
#include "everyday_test.moc"
