/*
 * Drives the main window and its secondary windows as a user would, and compares what they show
 * with what reaches the record file. Fixture writes the given lines, fixes the day and starts the
 * window, and the start already runs a check, so the status line and the results are filled before
 * a test takes its first step. Tests that need an unusual folder build OrderBook and MainWindow
 * themselves and have to call startUp(). Failed saves are produced by putting a plain file where
 * the folder was.
 */
#include "GuiTestSupport.h"

#include "gui/AboutWindow.h"
#include "gui/AddRecordDialog.h"

#include <QApplication>

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#ifdef Q_OS_UNIX
#include "../PipeWatchdog.h"
#endif

using namespace pellaro;
using namespace pellaro::testing;

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Pins down the titles, menus, columns and object names of the window. Other tests find
    // widgets and actions by these object names, so renaming one breaks them as well.
    void windowMenusAndColumns()
    {
        Fixture fx;
        MainWindow &w = *fx.main;
        QCOMPARE(w.windowTitle(), QStringLiteral("Pellaro"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        verifyControlsFit(w.findChild<QWidget *>("client"));
        verifyControlsFit(w.findChild<QWidget *>("searchRow"));
        QVERIFY(w.minimumSize() != w.maximumSize()); // resizable
        QCOMPARE(w.windowIcon().pixmap(24).size(), QSize(24, 24)); // the icon really loads

        QStringList bar;
        for (QAction *a : w.menuBar()->actions())
            bar << a->text();
        QCOMPARE(bar, (QStringList{"文件(&F)", "添加任务(&A)", "检查(&C)", "帮助(&H)"}));
        // Turns a menu into a list of name=text entries, with - as the text of a separator, so
        // that one comparison covers order, names and wording. An action without an object name
        // begins with =, as the postpone submenu does below.
        auto names = [](QMenu *m) {
            QStringList out;
            for (QAction *a : m->actions())
                out << a->objectName() + u'=' + (a->isSeparator() ? QStringLiteral("-") : a->text());
            return out;
        };
        QCOMPARE(names(w.findChild<QMenu *>("cm")), (QStringList{"check=检查今日确认任务(&C)", "refish=刷新数据(&R)"}));
        QCOMPARE(names(w.findChild<QMenu *>("help")), QStringList{"about=关于(&A)"});
        QCOMPARE(names(w.popupMenu()),
                 (QStringList{"T=标记为已操作", "f=标记为未操作", "fen=-", "copyQQ=复制QQ", "copyWW=复制旺旺", "fen2=-",
                              "del=删除记录", "fen3=-", "edit=修改记录", "=推迟提醒", "fen4=-", "addFromClipboard=从剪贴板添加", "fen5=-", "undo=撤销",
                              "redo=重做"}));
        QCOMPARE(names(w.findChild<QMenu *>("postpone")),
                 (QStringList{"postpone1=明天", "postpone3=3天后", "postpone7=7天后"}));
        QCOMPARE(w.popupMenu()->objectName(), QStringLiteral("menu"));

        auto *search = w.findChild<QLineEdit *>("Text1");
        QCOMPARE(search->placeholderText(), QStringLiteral("QQ/旺旺"));
        QVERIFY(search->isEnabled());
        QCOMPARE(search->maxLength(), 16);
        QVERIFY(w.findChild<QPushButton *>("Command1")->isEnabled());
        QCOMPARE(w.findChild<QLabel *>("Label1")->text(), QStringLiteral("搜索："));
        // The tooltip names the day counted and when the check ran.
        QVERIFY2(fx.status()->toolTip().startsWith(QStringLiteral("点击查看\n统计日期：2026/12/16\n上次检查：")),
                 qPrintable(fx.status()->toolTip()));
        QCOMPARE(fx.status()->cursor().shape(), Qt::PointingHandCursor);

        ReportListView *list = fx.list();
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(list->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed); // no row is measured
        QVERIFY(list->verticalHeader()->isHidden());
        QVERIFY(!list->showGrid());
        QVERIFY(!list->isSortingEnabled());
        verifyColumnsFitHeaders(list);
        QStringList headers;
        for (int c = 0; c < 7; ++c)
            headers << list->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"编号", "记录日期", "QQ", "拍下旺旺", "提醒时间", "是否操作", "备注"}));
    }

    void statusLine_data()
    {
        QTest::addColumn<int>("dueCount");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("none") << 0 << "今日：无确认订单" << QColor(0, 128, 0);
        QTest::newRow("one") << 1 << "今日：有1单需要确认" << QColor(255, 0, 0);
        // The records are due 0 to 11 days ago: one today and eleven late.
        QTest::newRow("twelve, eleven of them late") << 12 << "今日到期 1 单，已逾期 11 单" << QColor(255, 0, 0);
    }

    // Builds as many due records as the row asks for and checks text, colour and results window
    // together. With nothing due, the results window may be missing or hidden; both count as not
    // shown.
    void statusLine()
    {
        QFETCH(int, dueCount);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QStringList lines;
        for (int i = 0; i < dueCount; ++i)
            lines << line(QString::number(1000 + i), -i);
        // Two records that must not be counted: one due tomorrow, and one three days late but
        // marked OK.
        lines << line("future", 1) << line("handled", -3, "OK");
        Fixture fx(lines);
        QCOMPARE(fx.status()->text(), text);
        QCOMPARE(fx.statusColour(), colour);
        QCOMPARE(fx.results() && fx.results()->isVisible(), dueCount > 0);
    }

    void withoutARecordFileTheListStartsEmptyAndNothingIsWritten()
    {
        Fixture fx;
        QCOMPARE(fx.table().count(), 0);
        QCOMPARE(fx.status()->text(), QStringLiteral("今日：无确认订单"));
        QVERIFY(!fx.results()->isVisible());                 // created hidden, never shown
        QVERIFY(!QFileInfo::exists(fx.book->file().path())); // nothing to keep, nothing written
        // The empty list says how to start; once there is a record, a search
        // that finds nothing says that instead.
        QCOMPARE(fx.list()->placeholderText(), MainWindow::emptyListText());
        QVERIFY(MainWindow::emptyListText().contains(QStringLiteral("添加任务")));
        // showAddDialog() returns the dialog that is already open, so the second call submits the
        // QQ filled in by the first.
        fx.main->showAddDialog()->findChild<QLineEdit *>("Tqq")->setText("5");
        QVERIFY(fx.main->showAddDialog()->requestAdd());
        QVERIFY(fx.list()->placeholderText() != MainWindow::emptyListText());
    }

    // At its narrowest, the window does not grow when "找到 N 条" appears.
    void theMatchCountDoesNotWidenTheWindow()
    {
        Fixture fx({line("1", 5), line("2", 6)});
        fx.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.main.get()));
        fx.main->resize(fx.main->minimumSizeHint().width(), fx.main->height());
        QTRY_COMPARE(fx.main->width(), fx.main->minimumSizeHint().width());
        const int narrowest = fx.main->width();
        auto *label = fx.main->findChild<QLabel *>("matchCount");
        // Neither QQ contains 1000, so the search ends with no match and the count still has to
        // appear.
        fx.main->findChild<QLineEdit *>("Text1")->setText("1000");
        fx.main->runSearch();
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), QStringLiteral("找到 0 条"));
        // Gives the layout time to widen the window if it is going to. A check that retries would
        // pass at once, before any late growth.
        QTest::qWait(50);
        QCOMPARE(fx.main->width(), narrowest);
        QCOMPARE(fx.main->minimumSizeHint().width(), narrowest);
        // The label shows its whole text, so the width was not kept by cutting the count short.
        QVERIFY(label->width() >= label->sizeHint().width());
    }

    // Records 2, 5 and 9 are late by as many days as their number, and the others lie as far
    // ahead. The results must keep the order of the main list.
    void resultsListTheDueRowsInOrder()
    {
        QStringList lines;
        for (int i = 1; i <= 10; ++i) {
            const bool due = i == 2 || i == 5 || i == 9;
            lines << line(QString::number(i), due ? -i : i, QString(), QStringLiteral("买家%1").arg(i));
        }
        Fixture fx(lines);
        QCOMPARE(fx.resultNumbers(), (QStringList{"2", "5", "9"}));
        QCOMPARE(fx.status()->text(), QStringLiteral("今日到期 0 单，已逾期 3 单"));
        for (int r = 1; r <= 3; ++r) {
            // The first column holds the record's number in the main list, not its row in the
            // results: row 1 shows 2, so its other cells are compared with record 2.
            const int number = fx.resultCell(r, 0).toInt();
            for (int c = 1; c <= RecordTable::SubItemCount; ++c)
                QCOMPARE(fx.resultCell(r, c), fx.table().subItem(number, c));
        }
        QVERIFY(fx.results()->isVisible());
        QCOMPARE(fx.results()->windowTitle(), QStringLiteral("检查结果"));
        QVERIFY(fx.results()->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(fx.results()->windowFlags() & Qt::WindowMaximizeButtonHint);
        verifyColumnsFitHeaders(fx.results()->listView());
        QVERIFY(!fx.results()->windowIcon().pixmap(32).isNull());
    }

    void dueRuleDetails_data()
    {
        QTest::addColumn<QString>("remind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("due");
        QTest::newRow("today") << "2026/12/16"
                               << "" << true;
        QTest::newRow("tomorrow") << "2026/12/17"
                                  << "" << false;
        // A record counts as handled when its status is exactly OK. Lower case or a leading space
        // leaves it due.
        QTest::newRow("ok lower case") << "2026/12/10"
                                       << "ok" << true;
        QTest::newRow("space OK") << "2026/12/10"
                                  << " OK" << true;
        // A reminder is compared with the midnight that begins today. 08:00 today lies after it
        // and is not yet due, while 08:00 yesterday lies before it and is.
        QTest::newRow("after midnight today") << "2026/12/16 08:00:00"
                                              << "" << false;
        QTest::newRow("after midnight yesterday") << "2026/12/15 08:00:00"
                                                  << "" << true;
    }

    // The record is written out by hand because line() takes the reminder as a number of days and
    // cannot express a time or an odd status day by day.
    void dueRuleDetails()
    {
        QFETCH(QString, remind);
        QFETCH(QString, status);
        QFETCH(bool, due);
        Fixture fx({QStringLiteral("2026/12/1|1|w|%1|%2|").arg(remind, status)});
        QCOMPARE(fx.resultNumbers(), due ? QStringList{"1"} : QStringList{});
    }

    // A reminder that cannot be read as a date is not due and does not stop the check: record 2
    // after it is still found. The cell is marked for the user, and its text goes back to the file
    // unchanged.
    void unreadableDateCompletesAndIsMarked()
    {
        Fixture fx({"2026/12/1|1|w|下周三||", line("2", 0)});
        QCOMPARE(fx.resultNumbers(), QStringList{"2"});
        QCOMPARE(fx.status()->text(), QStringLiteral("今日：有1单需要确认"));
        // The model counts rows from 0, so this is record 1.
        const QModelIndex bad = fx.table().index(0, RecordTable::RemindDate);
        QCOMPARE(bad.data(Qt::ToolTipRole).toString(), QStringLiteral("无法识别的日期"));
        QVERIFY(bad.data(RecordTable::UnreadableDateRole).toBool());
        QVERIFY(!fx.table().index(1, RecordTable::RemindDate).data(RecordTable::UnreadableDateRole).toBool());
        QVERIFY(fx.fileText().startsWith(QStringLiteral("2026/12/1|1|w|下周三||\r\n"))); // saved as it was
    }

    void aCheckSavesOnlyWhatTheFileDoesNotHold()
    {
        // Read as it would be written: no check writes, so another program's
        // version (here one with a trailing line break) is left alone.
        Fixture fx({line("1", 5), line("2", 5)});
        // The trailing line break serves as a marker: a save would drop it, so finding it after
        // two checks shows that neither wrote the file.
        writeAll(fx.dataPath(), gb18030(line("1", 5) + "\r\n" + line("2", 5) + "\r\n"));
        QTest::mouseClick(fx.status(), Qt::LeftButton); // status line click
        fx.main->findChild<QAction *>("check")->trigger();
        QVERIFY(fx.fileBytes().endsWith("\r\n"));

        // Lines a save writes otherwise (a short line, a trailing break) are
        // written by the start-up check, after a copy of the file as it was,
        // which the message bar names.
        Fixture odd({line("1", 5), QStringLiteral("2026/12/1|2"), QString()});
        // The short line has two fields and is filled up to six, which gives five bars. The empty
        // line at the end disappears.
        QCOMPARE(odd.fileText(), line("1", 5) + "\r\n2026/12/1|2||||");
        const QStringList backups = QDir(odd.dir.path()).entryList({"*.bak"}, QDir::Files);
        QCOMPARE(backups.size(), 1);
        // The copy holds the bytes from before the save, with the short line and the trailing
        // break.
        QCOMPARE(readAll(odd.dir.filePath(backups.first())), gb18030(line("1", 5) + "\r\n2026/12/1|2\r\n"));
        QCOMPARE(odd.told().filter(backups.first()).size(), 1);
        QVERIFY(fx.prompts.shown().isEmpty());
        QVERIFY(odd.prompts.shown().isEmpty()); // the newest capture takes the boxes

        // No file and no records: nothing is written.
        Fixture none;
        none.main->runCheck();
        QVERIFY(!QFileInfo::exists(none.dataPath()));
        QVERIFY(QDir(none.dir.path()).entryList({"*.txt"}, QDir::Files).isEmpty());
    }

    void resultsWindowReusedWhileOpenAndNewAfterClose()
    {
        Fixture fx({line("1", 0)});
        // A QPointer turns null when the window is deleted, which lets the test tell a closed
        // window from a deleted one.
        QPointer<ResultsWindow> first = fx.results();
        QVERIFY(first && first->isVisible());
        fx.main->runCheck();
        QCOMPARE(fx.results(), first.data());

        // Nothing due any more: the open window stays, empty; the line turns green.
        fx.table().setSubItem(1, RecordTable::Status, u"OK");
        fx.main->runCheck();
        QVERIFY(first->isVisible());
        QCOMPARE(first->results().count(), 0);
        QCOMPARE(fx.statusColour(), QColor(0, 128, 0));

        // Closing runs the check; the window is gone; a new one is set up afresh.
        fx.table().setSubItem(1, RecordTable::Status, u"");
        first->close();
        // A check before Qt has deleted the closed window sets up a new one.
        fx.main->runCheck();
        // The closed window still exists here because its deletion waits for the event loop, so a
        // different pointer really means a new window.
        QVERIFY(fx.results() != first.data());
        QVERIFY(fx.results()->isVisible());
        QTRY_VERIFY(first.isNull());
        fx.results()->close();
        // Either state will do: the window is already deleted, or it is closing and must not be
        // used for the next check.
        QTRY_VERIFY(fx.results() == nullptr || fx.results()->isClosing());
        QCOMPARE(fx.status()->text(), QStringLiteral("今日：有1单需要确认"));
        fx.main->runCheck();
        ResultsWindow *second = fx.results();
        QVERIFY(second && second->isVisible());
        QVERIFY(!second->isClosing());
        QCOMPARE(second->listView()->model()->columnCount(), 7);
        QCOMPARE(second->listView()->header()->count(), 7);
    }

    // A mark set in the results window goes to the record and to the file at once, but the row
    // stays listed until a check builds the list again. Closing the window runs that check.
    void resultsMarksAreSavedAtOnceAndClosingChecks()
    {
        Fixture fx({line("1", 0), line("2", -1)});
        ResultsWindow *view = fx.results();
        view->listView()->selectPositions({1});
        view->markSelected(true);
        QCOMPARE(fx.resultCell(1, RecordTable::Status), QStringLiteral("OK"));
        QCOMPARE(fx.table().subItem(1, RecordTable::Status), QStringLiteral("OK"));
        QCOMPARE(fx.resultNumbers(), (QStringList{"1", "2"})); // stays until the next check
        QVERIFY(fx.fileText().startsWith(line("1", 0, "OK"))); // written at once
        view->close();
        QCOMPARE(fx.resultNumbers(), QStringList{"2"}); // checked again: only 2 is due now
        // Record 2 was due yesterday, so it counts as late and nothing is left for today.
        QCOMPARE(fx.status()->text(), QStringLiteral("今日到期 0 单，已逾期 1 单"));
    }

    void unreadableFileIsReportedAndNeverOverwritten()
    {
        QTemporaryDir dir;
        // A folder with the name of the record file exists but cannot be read as a file, whatever
        // rights the user running the test has.
        QVERIFY(QDir(dir.path()).mkdir("Data.txt"));
        ScopedClock clock(Today);
        ScopedPromptCapture prompts;
        {
            OrderBook book(dir.path());
            MainWindow w(book);
            w.startUp();
            QCOMPARE(w.messageBar()->history().size(), 1); // told once, at the load
            QVERIFY(w.messageBar()->history().first().contains(QStringLiteral("无法读取数据文件")));
            QVERIFY(prompts.shown().isEmpty());
            QVERIFY(QFileInfo(dir.filePath("Data.txt")).isDir());
            // A further check must neither repeat the message nor write over what could not be
            // read.
            w.runCheck();
            QCOMPARE(w.messageBar()->history().size(), 1);
        }
    }

    void checkSaveFailureShownOnce()
    {
        Fixture fx({line("1", 5)});
        QVERIFY(fx.told().isEmpty());
        // The folder goes away under the program: a mark cannot be saved, and
        // the checks after it try again, failing the same way.
        const QString folder = fx.dir.path();
        // With a plain file in its place, nothing can be created under the folder's path, so
        // saving fails even for a user with full rights.
        QVERIFY(QDir(folder).removeRecursively());
        writeAll(folder, "a file where the folder was");
        fx.list()->selectPositions({1});
        fx.main->markSelected(true);
        fx.main->runCheck();
        fx.main->runCheck();
        // The mark and two checks make three failed attempts, but the same failure is told once.
        QCOMPARE(fx.told().size(), 1);
        QVERIFY(fx.told().first().contains(QStringLiteral("无法保存数据文件")));
        QCOMPARE(fx.table().count(), 1);
        // The folder is back: the next check saves the mark.
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkdir(folder));
        // The mark stayed in memory through the failures, so this check still has it to save.
        fx.main->runCheck();
        QCOMPARE(fx.told().size(), 1);
        QCOMPARE(readAll(fx.dataPath()), gb18030(line("1", 5, "OK")));
        // After a save that worked, the same failure is news again.
        QVERIFY(QDir(folder).removeRecursively());
        writeAll(folder, "a file where the folder was");
        fx.main->markSelected(false);
        QCOMPARE(fx.told().size(), 2);
        // The path now holds a plain file, so it is removed here rather than left to the clean-up
        // of the temporary folder.
        QFile::remove(folder);
    }

    // The settings file and its lock file are separate paths, and either of them could block the
    // program, so each gets a row.
    void aPipeInPlaceOfTheWindowSettingsIsLeftAlone_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("the settings") << ".pellaro.ini";
        QTest::newRow("their lock file") << ".pellaro.ini.lock";
    }

    void aPipeInPlaceOfTheWindowSettingsIsLeftAlone()
    {
#ifndef Q_OS_UNIX
        QSKIP("named pipes are a Unix thing");
#else
        // Opening a named pipe waits for its other end: the start, or the
        // close, would never finish.
        QFETCH(QString, name);
        QTemporaryDir dir;
        writeAll(dir.filePath("Data.txt"), gb18030(line("1", 5)));
        const QString pipe = dir.filePath(name);
        QVERIFY(makePipe(pipe));
        ScopedClock clock(Today);
        ScopedPromptCapture prompts;
        QStringList told;
        // Watches from before the window is made until after it has gone, so a hang at the start
        // or at the close is covered. It has to exist before startUp(), which might otherwise wait
        // on the pipe without end.
        PipeWatchdog watchdog({pipe});
        {
            OrderBook book(dir.path());
            MainWindow main(book);
            main.startUp();
            main.show();
            // A changed size gives the close something new to store.
            main.resize(main.width() + 40, main.height());
            // Copied now because the window and its message bar end with this block.
            told = main.messageBar()->history();
            main.close();
        }
        QVERIFY(!watchdog.stop());
        QCOMPARE(told.filter(QDir::toNativeSeparators(pipe)).size(), 1);
        // The pipe must not have been replaced by an ordinary settings file.
        QVERIFY(!QFileInfo(pipe).isFile());
        QVERIFY(prompts.shown().isEmpty());
#endif
    }

    // Closed on its own, the results window would run a check, and that check would save the OK
    // set below. When the main window closes, the others have to be gone by the time close()
    // returns, with that step left out and the half-typed record dropped.
    void closingTheMainWindowTakesTheOthersWithoutTheirClosingSteps()
    {
        Fixture fx({line("1", 0)});
        QPointer<ResultsWindow> view = fx.results();
        QPointer<AddRecordDialog> add = fx.main->showAddDialog();
        add->findChild<QLineEdit *>("Tqq")->setText("12345");
        QPointer<AboutWindow> about = fx.main->showAbout();
        fx.table().setSubItem(1, RecordTable::Status, u"OK"); // in memory only
        const QByteArray before = fx.fileBytes();
        fx.main->close();
        QVERIFY(view.isNull());
        QVERIFY(add.isNull());
        QVERIFY(about.isNull());
        QCOMPARE(fx.fileBytes(), before); // no check ran, no record was added
        QCOMPARE(fx.table().count(), 1);
    }

    void closingWithUnsavedChanges_data()
    {
        QTest::addColumn<bool>("diskBack"); // the folder is back before the close
        QTest::addColumn<int>("answer");    // to the question, when asked
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("linesSaved"); // -1: no file
        // The folder works again, so the close saves without asking and the answer in this row is
        // not used.
        QTest::newRow("saved on close") << true << int(QMessageBox::Cancel) << false << true << 2;
        QTest::newRow("still failing, close without") << false << int(QMessageBox::Discard) << true << true << -1;
        QTest::newRow("still failing, cancel") << false << int(QMessageBox::Cancel) << true << false << -1;
    }

    // Adds a record while the folder is broken, then closes the window with the folder repaired or
    // still broken. The question may appear only if saving fails again, and Cancel must keep the
    // window open.
    void closingWithUnsavedChanges()
    {
        QFETCH(bool, diskBack);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, closes);
        QFETCH(int, linesSaved);
        Fixture fx({line("1", 5)});
        fx.main->show();
        const QString folder = fx.dir.path();
        QVERIFY(QDir(folder).removeRecursively());
        writeAll(folder, "a file where the folder was");
        QPointer<AddRecordDialog> add = fx.main->showAddDialog();
        add->findChild<QLineEdit *>("Tqq")->setText("2");
        // The add succeeds although the save fails: the record is kept in memory and the title
        // shows that it is unsaved.
        QVERIFY(add->requestAdd());
        QCOMPARE(fx.main->windowTitle(), QStringLiteral("Pellaro（有修改未保存）"));
        // Drops whatever was asked or told so far, so that the prompts counted below come from the
        // close.
        fx.prompts.clearShown();
        if (diskBack) {
            QVERIFY(QFile::remove(folder));
            QVERIFY(QDir().mkdir(folder));
        }
        // An answer is queued only where a question is expected, so none is left over for a later
        // box.
        if (asked)
            fx.prompts.answerNext(QMessageBox::StandardButton(answer));
        fx.main->close();
        QCOMPARE(!fx.prompts.shown().isEmpty(), asked);
        if (asked)
            QVERIFY(fx.prompts.shown().first().contains(QStringLiteral("无法保存数据文件")));
        QCOMPARE(fx.main->isVisible(), !closes);
        // Discard closes the window but does not clear the mark for unsaved changes; a save that
        // worked does.
        QCOMPARE(fx.book->hasUnsavedChanges(), !diskBack);
        // The old file went away with the folder, so two lines show that the whole table was
        // written and not just the new record.
        if (linesSaved > 0)
            QCOMPARE(fx.fileText().split("\r\n").size(), linesSaved);
        if (!diskBack)
            QFile::remove(folder);
    }

    // Asking for a window that is already open returns the same one, by call or by menu. Counting
    // the top-level windows by object name would also find a second one that the calls did not
    // return.
    void secondaryWindowsExistOnceEach()
    {
        Fixture fx;
        QCOMPARE(fx.main->showAddDialog(), fx.main->showAddDialog());
        QCOMPARE(fx.main->showAbout(), fx.main->showAbout());
        fx.main->findChild<QAction *>("add")->trigger();
        fx.main->findChild<QAction *>("about")->trigger();
        const QWidgetList windows = QApplication::topLevelWidgets();
        QCOMPARE(std::count_if(windows.begin(), windows.end(), [](QWidget *w) { return w->objectName() == "Fadd"; }),
                 1);
        QCOMPARE(std::count_if(windows.begin(), windows.end(), [](QWidget *w) { return w->objectName() == "Fabout"; }),
                 1);
    }

    // The first number includes the late ones: 38 due with 33 late leaves 5 for today. The split
    // wording appears as soon as one record is late; otherwise the short form is used.
    void dueStatusTextCountsLateOnesApart_data()
    {
        QTest::addColumn<int>("due");
        QTest::addColumn<int>("overdue");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << 0 << 0 << "今日：无确认订单";
        QTest::newRow("only today's") << 3 << 0 << "今日：有3单需要确认";
        QTest::newRow("both") << 38 << 33 << "今日到期 5 单，已逾期 33 单";
        QTest::newRow("only late ones") << 2 << 2 << "今日到期 0 单，已逾期 2 单";
    }

    void dueStatusTextCountsLateOnesApart()
    {
        QFETCH(int, due);
        QFETCH(int, overdue);
        QFETCH(QString, text);
        QCOMPARE(dueStatusText(due, overdue), text);
    }

    // Large counts are written without group separators. With one argument, nothing counts as
    // late.
    void dueStatusTextHasPlainDigits()
    {
        QCOMPARE(dueStatusText(32767), QStringLiteral("今日：有32767单需要确认"));
        QCOMPARE(dueStatusText(1000000), QStringLiteral("今日：有1000000单需要确认"));
    }
};

// Provides main() with a QApplication for the widgets. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
