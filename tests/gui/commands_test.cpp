/*
 * Runs the commands of the main window and of the results window against a real record file: mark,
 * copy, delete with undo, reload and check. Most tests select rows by position, trigger a menu
 * action or call the window directly, and then compare the table, the file, the status line and
 * the prompts. Both windows work on one table, so much of the code checks that a results row still
 * reaches its own record after an add, a delete or a reload has moved the rows. Answers to prompts
 * have to be queued before the command that asks. Positions count from 1, while model indexes and
 * split file lines count from 0.
 */
#include "GuiTestSupport.h"

#include "gui/AddRecordDialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

using namespace pellaro;
using namespace pellaro::testing;

using Positions = std::vector<qsizetype>;
// Registers the vector type with Qt's meta-type system so it can be a test data column and be
// fetched by QFETCH. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Positions)

namespace {

// Five records, none due: a check finds nothing and leaves them alone.
QStringList fiveRecords()
{
    // The arguments are QQ, days from today to the reminder, status and WangWang. The records
    // differ on purpose: the second is already handled, the third has no WangWang and the fifth no
    // QQ, which gives the mark and copy tests their edge cases.
    return {line("11", 3, "", "a"), line("22", 3, "OK", "b"), line("33", 3, "", ""), line("44", 3, "", "d"),
            line("", 3, "", "e")};
}

// Reads the status from the table in memory, not from the file, so a test that cares about saving
// has to check the file as well.
QStringList statuses(Fixture &fx)
{
    QStringList out;
    for (qsizetype r = 1; r <= fx.table().count(); ++r)
        out << fx.table().subItem(r, RecordTable::Status);
    return out;
}

// Collects the number each row displays. Comparing it with 1, 2, 3 and so on shows that rows were
// renumbered after a removal or reload.
QStringList numbers(const RecordTable &m)
{
    QStringList out;
    for (qsizetype r = 1; r <= m.count(); ++r)
        out << m.text(r);
    return out;
}

} // namespace

class CommandsTest : public QObject
{
    Q_OBJECT

private slots:
    // The third point is the same as the first but on an empty list: the menu has to open whether
    // or not a row lies under the mouse.
    void popupOpensOnRightButtonRelease_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QPoint>("at");
        QTest::newRow("over a row") << fiveRecords() << QPoint(20, 10);
        QTest::newRow("below the rows") << fiveRecords() << QPoint(20, 250);
        QTest::newRow("empty list") << QStringList{} << QPoint(20, 10);
    }

    void popupOpensOnRightButtonRelease()
    {
        QFETCH(QStringList, lines);
        QFETCH(QPoint, at);
        Fixture fx(lines);
        fx.main->show();
        QWidget *viewport = fx.list()->viewport();
        // A left click must leave the menu closed, so the release of the right button below is
        // what opens it.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QVERIFY(!fx.main->popupMenu()->isVisible());
        QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
        QTRY_VERIFY(fx.main->popupMenu()->isVisible());
        fx.main->popupMenu()->hide();
    }

    // Marking changes the selected rows only and may be repeated without effect. Without a
    // selection the handled status of row 2 stays as it was.
    void mark_data()
    {
        QTest::addColumn<Positions>("selected");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none, handled") << Positions{} << true << QStringList{"", "OK", "", "", ""};
        QTest::newRow("one, handled") << Positions{3} << true << QStringList{"", "OK", "OK", "", ""};
        QTest::newRow("several, handled") << Positions{1, 4, 5} << true << QStringList{"OK", "OK", "", "OK", "OK"};
        QTest::newRow("already handled") << Positions{2} << true << QStringList{"", "OK", "", "", ""};
        QTest::newRow("several, not handled") << Positions{2, 3} << false << QStringList{"", "", "", "", ""};
    }

    void mark()
    {
        QFETCH(Positions, selected);
        QFETCH(bool, handled);
        QFETCH(QStringList, expected);
        Fixture fx(fiveRecords());
        // Moves record 1 to today behind the file's back. The check that follows a mark then has
        // one order to find, unless the mark handled record 1.
        fx.table().setSubItem(1, RecordTable::RemindDate, u"2026/12/16"); // due only in memory
        fx.list()->selectPositions(selected);
        fx.main->popupMenu()->findChild<QAction *>(handled ? "T" : "f")->trigger();
        QCOMPARE(statuses(fx), expected);
        // Records are joined by CR LF, and field 4, counted from 0, is the status. Comparing it
        // for all five lines shows that the mark was saved and touched no other record.
        const QStringList saved = fx.fileText().split("\r\n");
        for (int i = 0; i < 5; ++i)
            QCOMPARE(saved[i].section(u'|', 4, 4), expected[i]);
        // The check ran after the save.
        const bool firstDue = expected[0] != QStringLiteral("OK");
        // Selecting 1, 4 and 5 handles record 1 and leaves nothing to confirm; selecting 2 and 3
        // leaves record 1 due, so one order is reported.
        QCOMPARE(fx.status()->text(),
                 firstDue ? QStringLiteral("今日：有1单需要确认") : QStringLiteral("今日：无确认订单"));
    }

    // A mark with nothing to mark still runs one check and refreshes the status line, but must not
    // create an empty record file.
    void markOnEmptyListChecksAndWritesNothing()
    {
        Fixture fx;
        QSignalSpy checked(fx.book.get(), &OrderBook::checked);
        fx.main->markSelected(true);
        QCOMPARE(checked.count(), 1);
        QVERIFY(!QFileInfo::exists(fx.book->file().path())); // no file and no records: nothing to keep
        QCOMPARE(fx.status()->text(), QStringLiteral("今日：无确认订单"));
    }

    // Three rules are covered. No selection leaves the clipboard alone, a single empty cell
    // empties it, and empty cells among several are skipped, so no blank line appears between a
    // and d.
    void copy_data()
    {
        QTest::addColumn<Positions>("selected");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("clipboard");
        QTest::newRow("none keeps the clipboard") << Positions{} << "copyQQ"
                                                  << "before";
        QTest::newRow("one QQ") << Positions{1} << "copyQQ"
                                << "11";
        QTest::newRow("one WangWang") << Positions{4} << "copyWW"
                                      << "d";
        // Selected as 4, 1, 2 but copied as 1, 2, 4: the order of the rows in the list counts, not
        // the order of selection.
        QTest::newRow("several: one per line in list order") << Positions{4, 1, 2} << "copyQQ"
                                                             << "11\n22\n44";
        QTest::newRow("empty cell empties it") << Positions{5} << "copyQQ"
                                               << "";
        QTest::newRow("several with an empty cell") << Positions{1, 3, 4} << "copyWW"
                                                    << "a\nd";
    }

    void copy()
    {
        QFETCH(Positions, selected);
        QFETCH(QString, action);
        QFETCH(QString, clipboard);
        Fixture fx(fiveRecords());
        const QByteArray before = fx.fileBytes();
        // A known text tells the two quiet cases apart: it is still there if nothing was copied,
        // and gone if an empty cell was.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        fx.list()->selectPositions(selected);
        fx.main->popupMenu()->findChild<QAction *>(action)->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        QCOMPARE(fx.fileBytes(), before);
    }

    // One record is described on separate lines, several on one line each. An empty WangWang keeps
    // its label, as record 33 shows.
    void deleteAsksAndRemovesTheSelectedRows_data()
    {
        QTest::addColumn<Positions>("selected");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("qqAfter");
        QTest::addColumn<QString>("question");
        const QString undo = QStringLiteral("删除后可以用“撤销”（Ctrl+Z）恢复。");
        const QString one = QStringLiteral("删除这条记录吗？%1\n\nQQ：22\n旺旺：b\n提醒时间：2026/12/19").arg(undo);
        QTest::newRow("yes") << Positions{2} << int(QMessageBox::Yes) << QStringList{"11", "33", "44", ""} << one;
        QTest::newRow("no") << Positions{2} << int(QMessageBox::No) << QStringList{"11", "22", "33", "44", ""} << one;
        QTest::newRow("two selected, both go")
            << Positions{1, 3} << int(QMessageBox::Yes) << QStringList{"22", "44", ""}
            << QStringLiteral("删除选中的 2 条记录？%1\n\nQQ：11　旺旺：a　提醒时间：2026/12/19\n"
                              "QQ：33　旺旺：　提醒时间：2026/12/19")
                   .arg(undo);
        QTest::newRow("two selected, no") << Positions{1, 3} << int(QMessageBox::No)
                                          << QStringList{"11", "22", "33", "44", ""}
                                          << QStringLiteral("删除选中的 2 条记录？%1\n\nQQ：11　旺旺：a　提醒时间："
                                                            "2026/12/19\nQQ：33　旺旺：　提醒时间：2026/12/19")
                                                 .arg(undo);
    }

    void deleteAsksAndRemovesTheSelectedRows()
    {
        QFETCH(Positions, selected);
        QFETCH(int, answer);
        QFETCH(QStringList, qqAfter);
        QFETCH(QString, question);
        Fixture fx(fiveRecords());
        const QByteArray before = fx.fileBytes();
        fx.list()->selectPositions(selected);
        // The answer is queued first because the prompt comes up while the action is being
        // triggered.
        fx.prompts.answerNext(QMessageBox::StandardButton(answer));
        fx.main->popupMenu()->findChild<QAction *>("del")->trigger();
        QCOMPARE(fx.prompts.shown(), QStringList{question});
        QCOMPARE(fx.qqColumn(), qqAfter);
        // The numbers close up after a delete: with four records left they read 1 to 4.
        QCOMPARE(numbers(fx.table()), QStringList({"1", "2", "3", "4", "5"}).mid(0, qqAfter.size()));
        if (answer == QMessageBox::No) {
            QCOMPARE(fx.fileBytes(), before); // nothing written
            return;
        }
        // The last record has no line break after it, so the split yields exactly one part per
        // record.
        QCOMPARE(fx.fileText().split("\r\n").size(), qqAfter.size());
        // All of them come back with one undo, each in its row.
        fx.main->undo();
        QCOMPARE(fx.qqColumn(), (QStringList{"11", "22", "33", "44", ""}));
        QCOMPARE(fx.fileBytes(), before);
        // A delete of several records is one step to undo. After that step nothing is left to
        // undo, and the file is back to its old bytes.
        QVERIFY(!fx.main->undoAction()->isEnabled());
    }

    void deleteOfManyListsTheFirstFewAndTheDeleteKeyAsks()
    {
        QStringList lines;
        // Seven records with QQ 11 to 77. The question names the first five, up to 55, and sums up
        // the other two as a count.
        for (int i = 1; i <= 7; ++i)
            lines << line(QString::number(i * 11), 3);
        Fixture fx(lines);
        fx.main->show();
        // Key events and focus depend on an active window, so the test waits for it before
        // pressing Delete.
        QVERIFY(QTest::qWaitForWindowActive(fx.main.get()));
        fx.list()->setFocus();
        fx.list()->selectAll();
        fx.prompts.answerNext(QMessageBox::Yes);
        QTest::keyClick(fx.list(), Qt::Key_Delete);
        QCOMPARE(fx.prompts.shown().size(), 1);
        const QString question = fx.prompts.shown().first();
        QVERIFY2(question.startsWith(QStringLiteral("删除选中的 7 条记录？")), qPrintable(question));
        QVERIFY(question.contains(QStringLiteral("QQ：55")));
        QVERIFY(!question.contains(QStringLiteral("QQ：66")));
        QVERIFY(question.endsWith(QStringLiteral("……另有 2 条")));
        QCOMPARE(fx.table().count(), 0);
        QCOMPARE(fx.main->undoAction()->text(), QStringLiteral("撤销 删除记录（7 条记录）"));

        // Delete in the search box edits the text; it deletes no record.
        fx.main->undo();
        // All rows are selected again so that a Delete wrongly passed on to the list would have
        // records to ask about; the prompt count staying at 1 rules that out.
        fx.list()->selectAll();
        auto *search = fx.main->findChild<QLineEdit *>("Text1");
        search->setFocus();
        search->setText("11");
        // With the cursor at the front, Delete takes the first character of 11 and leaves 1.
        search->setCursorPosition(0);
        QTest::keyClick(search, Qt::Key_Delete);
        QCOMPARE(fx.prompts.shown().size(), 1);
        QCOMPARE(search->text(), QStringLiteral("1"));
        QCOMPARE(fx.table().count(), 7);
    }

    void deleteDoesNothingWithoutASelectedRow()
    {
        Fixture fx(fiveRecords());
        fx.list()->selectionModel()->setCurrentIndex(fx.table().index(3, 0), QItemSelectionModel::NoUpdate);
        fx.main->deleteSelected();
        QVERIFY(fx.prompts.shown().isEmpty());
        QCOMPARE(fx.table().count(), 5);
        // An empty list behaves the same: no question is asked when there is nothing to delete.
        Fixture empty;
        empty.main->deleteSelected();
        QVERIFY(empty.prompts.shown().isEmpty());
    }

    // A reload replaces the table with the file, so edits held only in memory are lost and the
    // numbers start again from 1.
    void reloadShowsTheFileAsItIsNow()
    {
        Fixture fx(fiveRecords());
        fx.table().setSubItem(1, RecordTable::Status, u"OK"); // not written: lost by the reload
        // The file is written in GB18030 with CR LF between records, the form the program reads.
        writeAll(fx.dataPath(), gb18030(line("77", 4) + "\r\n" + line("88", 4)));
        fx.main->findChild<QAction *>("refish")->trigger();
        QCOMPARE(fx.qqColumn(), (QStringList{"77", "88"}));
        QCOMPARE(numbers(fx.table()), (QStringList{"1", "2"}));
        QCOMPARE(fx.table().subItem(1, RecordTable::Status), QString());
    }

    void reloadOfAnUnreadableFileKeepsTheRows()
    {
        Fixture fx(fiveRecords());
        QVERIFY(QFile::remove(fx.dataPath()));
        // A directory under the file's name makes a path that exists but cannot be read as a file,
        // which is a different failure from a missing file.
        QVERIFY(QDir(fx.dir.path()).mkdir("Data.txt"));
        fx.main->reload();
        QCOMPARE(fx.told().size(), 1);
        QCOMPARE(fx.table().count(), 5);
        // Nothing may replace what could not be read.
        fx.list()->selectPositions({1});
        // Marking would normally save. The directory still being there afterwards shows that the
        // save did not replace it.
        fx.main->markSelected(true);
        QVERIFY(QFileInfo(fx.dataPath()).isDir());
    }

    void resultsMarksReachTheRightRecordAfterAdd()
    {
        Fixture fx({line("A", 0), line("B", 5), line("C", -2)});
        // Offsets are days from today: A is due today, C is two days overdue and B is still to
        // come, so the results list rows 1 and 3.
        QCOMPARE(fx.resultNumbers(), (QStringList{"1", "3"}));
        // An add moves every record down one row.
        AddRecordDialog *add = fx.main->showAddDialog();
        add->findChild<QLineEdit *>("Tqq")->setText("NEW");
        QVERIFY(add->requestAdd());
        QCOMPARE(fx.qqColumn(), (QStringList{"NEW", "A", "B", "C"}));
        QCOMPARE(fx.resultNumbers(), (QStringList{"2", "4"}));
        ResultsWindow *view = fx.results();
        // Row 2 of the results is table row 4 after the add. Using the old row number 3 would mark
        // B instead.
        view->listView()->selectPositions({2}); // record C
        view->markSelected(true);
        QCOMPARE(statuses(fx), (QStringList{"", "", "", "OK"}));
        // C is the last record, so its changed line must end the file, with no line break after
        // it.
        QVERIFY(fx.fileText().endsWith(line("C", -2, "OK")));
    }

    // Shows that results rows are tied to records, not to row numbers, across a delete, and that a
    // reload lets go of records that are gone.
    void resultsMarksAfterDeleteAndReload()
    {
        Fixture fx({line("A", 0), line("B", 5), line("C", -2)});
        fx.list()->selectPositions({1});
        fx.prompts.answerNext(QMessageBox::Yes);
        fx.main->deleteSelected(); // A goes; C moves up to row 2
        // A's row leaves the results with it.
        QCOMPARE(fx.resultNumbers(), (QStringList{"2"}));
        ResultsWindow *view = fx.results();
        view->listView()->selectPositions({1});
        view->markSelected(true);
        QCOMPARE(statuses(fx), (QStringList{"", "OK"}));
        // A handled record keeps its place in the results until the next check; only its status
        // cell changes.
        QCOMPARE(fx.resultCell(1, RecordTable::Status), QStringLiteral("OK"));

        // Reloaded from a file changed outside: C is no longer there, so its
        // row leaves; the next check lists what the file holds.
        writeAll(fx.dataPath(), gb18030(line("X", 1) + "\r\n" + line("Y", -1)));
        fx.main->reload();
        QCOMPARE(fx.resultNumbers(), QStringList{});
        // X is due tomorrow and Y was due yesterday, so the new check lists Y alone, as row 2.
        fx.main->runCheck();
        QCOMPARE(fx.resultNumbers(), QStringList{"2"});
        view = fx.results();
        view->listView()->selectPositions({1});
        view->markSelected(true);
        QCOMPARE(statuses(fx), (QStringList{"", "OK"}));
    }

    void removedRecordsLeaveTheResults()
    {
        // Removed by any way (a delete, a multi-delete, an undone add): the
        // row goes, the others keep their records, edits included.
        Fixture fx({line("A", 0), line("B", 0), line("C", 0), line("D", 0)});
        ResultsWindow *view = fx.results();
        fx.table().setSubItem(2, RecordTable::QQ, u"changed");
        // Removes A straight from the table, without a window or a prompt. The results must follow
        // the table itself rather than the delete command.
        fx.table().removeRowAt(1);
        QCOMPARE(fx.resultNumbers(), (QStringList{"1", "2", "3"}));
        QCOMPARE(fx.resultCell(1, RecordTable::QQ), QStringLiteral("changed"));
        // Rows 1 and 3 are now B, shown as changed, and D, so C is the only record left after the
        // delete.
        view->listView()->selectPositions({1, 3});
        fx.prompts.answerNext(QMessageBox::Yes);
        view->deleteSelected();
        QCOMPARE(fx.qqColumn(), QStringList{"C"});
        QCOMPARE(fx.resultNumbers(), QStringList{"1"});
        QCOMPARE(fx.resultCell(1, RecordTable::QQ), QStringLiteral("C"));
        // No row is left blank or unselectable.
        view->listView()->selectAll();
        // One row and one selected position: a leftover row of a removed record would make the two
        // differ.
        QCOMPARE(view->listView()->selectedPositions(), std::vector<qsizetype>{1});
    }

    // The selection and the current row must move down with their record. Left at 3, they would
    // point at 22 after the add, and the delete below would remove the wrong order.
    void selectionFollowsItsRecordThroughAnAdd()
    {
        Fixture fx(fiveRecords());
        fx.list()->selectPositions({3}); // "33", current and selected
        AddRecordDialog *add = fx.main->showAddDialog();
        add->findChild<QLineEdit *>("Tqq")->setText("NEW");
        QVERIFY(add->requestAdd());
        QCOMPARE(fx.qqColumn(), (QStringList{"NEW", "11", "22", "33", "44", ""}));
        QCOMPARE(fx.list()->selectedPositions(), std::vector<qsizetype>{4});
        QCOMPARE(fx.list()->currentPosition(), qsizetype(4));
        fx.prompts.answerNext(QMessageBox::Yes);
        fx.main->deleteSelected();
        QCOMPARE(fx.qqColumn(), (QStringList{"NEW", "11", "22", "44", ""}));
        const QStringList saved = fx.fileText().split("\r\n");
        QCOMPARE(saved.size(), 5);
        for (const QString &l : saved)
            QVERIFY(l.section(u'|', 1, 1) != QStringLiteral("33"));
        // 44 was pushed to row 6 - 1 = 5 by the add and moves up to 4 once 33 is gone; its number
        // has to match.
        QCOMPARE(fx.table().text(4), QStringLiteral("4"));
    }

    void statusLineCountsAfterEveryChange()
    {
        // The status line tells the count of the table as it is, after each change.
        Fixture fx({line("A", 0), line("B", 5), line("C", -2)});
        // A counts as due today and C as overdue; B, five days ahead, counts as neither.
        QCOMPARE(fx.status()->text(), QStringLiteral("今日到期 1 单，已逾期 1 单"));
        fx.results()->listView()->selectPositions({1});
        fx.results()->markSelected(true);
        // Handling A lowers today's count to 0, but the two-part wording stays as long as
        // something is overdue.
        QCOMPARE(fx.status()->text(), QStringLiteral("今日到期 0 单，已逾期 1 单"));
        fx.list()->selectPositions({3});
        fx.prompts.answerNext(QMessageBox::Yes);
        fx.main->deleteSelected();
        // With A handled and C deleted only B is left open, and it is not due, so the line turns
        // to the green message without counts.
        QCOMPARE(fx.status()->text(), QStringLiteral("今日：无确认订单"));
        QCOMPARE(fx.statusColour(), QColor(0, 128, 0));
        writeAll(fx.dataPath(), gb18030(line("X", 0) + "\r\n" + line("Y", -1)));
        fx.main->reload();
        // The reload alone updates the counts and the colour; no separate check is started here.
        QCOMPARE(fx.status()->text(), QStringLiteral("今日到期 1 单，已逾期 1 单"));
        QCOMPARE(fx.statusColour(), QColor(255, 0, 0));
    }

    // A missing file is not taken for an empty one. The user is told once and the rows in memory
    // stay, so they are not lost while, for example, a drive is disconnected.
    void reloadWhileTheFileIsAwayKeepsTheRows()
    {
        Fixture fx(fiveRecords());
        const QByteArray saved = fx.fileBytes();
        QVERIFY(QFile::rename(fx.dataPath(), fx.dir.filePath("moved-away")));
        fx.main->reload();
        QCOMPARE(fx.told().size(), 1);
        QCOMPARE(fx.table().count(), 5);
        // When the file comes back, the next save writes the same records.
        QVERIFY(QFile::rename(fx.dir.filePath("moved-away"), fx.dataPath()));
        // A check also saves. Identical bytes afterwards show that the rows kept in memory were
        // complete.
        fx.main->runCheck();
        QCOMPARE(fx.fileBytes(), saved);
    }

    void aFailedMarkIsReportedOnce()
    {
        Fixture fx(fiveRecords());
        const QString folder = fx.dir.path();
        QVERIFY(QDir(folder).removeRecursively());
        // A plain file now has the folder's path, so no file can be created below it and every
        // save fails.
        writeAll(folder, "a file where the folder was");
        fx.list()->selectPositions({1});
        fx.main->markSelected(true); // the mark's save and the check's save both fail
        // Two failed saves in a row have the same cause and give one message, not two.
        QCOMPARE(fx.told().size(), 1);
        QVERIFY(fx.told().first().contains(QStringLiteral("无法保存数据文件")));
        QVERIFY(fx.prompts.shown().isEmpty()); // in the bar, not in a box
        // The mark stays in memory although it could not be written.
        QCOMPARE(fx.table().subItem(1, RecordTable::Status), QStringLiteral("OK"));
        QFile::remove(folder);
    }

    // The copy commands follow the same rules here as in the main window: no selection changes
    // nothing, empty cells among several are skipped, and a lone empty cell empties the clipboard.
    void resultsCopyAndEmptyList()
    {
        Fixture fx({line("A", 0, "", "wa"), line("B", -1, "", "")});
        ResultsWindow *view = fx.results();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        view->copySelectedCell(RecordTable::QQ);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        view->listView()->selectPositions({1, 2});
        view->popupMenu()->findChild<QAction *>("copyQQ")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("A\nB"));
        view->popupMenu()->findChild<QAction *>("copyWW")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("wa"));
        view->listView()->selectPositions({2});
        view->popupMenu()->findChild<QAction *>("copyWW")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        QStringList items;
        for (QAction *a : view->popupMenu()->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        // The whole menu is compared, separators included, so an action that is added, dropped or
        // moved needs a change here too.
        QStringList expected{"标记为已操作", "标记为未操作", "-", "复制QQ", "复制旺旺", "-", "删除记录", "-",
                             "修改记录", "推迟提醒", "-", "撤销", "重做"};
#ifdef PELLARO_HAVE_PRINT
        // Builds with printing have one more group before undo. The separator goes in at 10 and
        // the action at 11, in that order, which pushes the old separator to 12.
        expected.insert(10, QStringLiteral("-"));
        expected.insert(11, QStringLiteral("打印…"));
#endif
        QCOMPARE(items, expected);
        QCOMPARE(view->popupMenu()->title(), QStringLiteral("菜单"));

        fx.table().setSubItem(1, RecordTable::Status, u"OK");
        fx.table().setSubItem(2, RecordTable::Status, u"OK");
        // Both records are handled, so the check leaves the results empty. The mark below then
        // runs on an open window without rows.
        fx.main->runCheck();
        QCOMPARE(fx.book->results().count(), 0);
        view->markSelected(true); // nothing to do, nothing fails
        QCOMPARE(statuses(fx), (QStringList{"OK", "OK"}));
    }

    void resultsMarkNotHandled()
    {
        Fixture fx({line("A", 0)});
        ResultsWindow *view = fx.results();
        view->listView()->selectPositions({1});
        view->popupMenu()->findChild<QAction *>("T")->trigger();
        // The row is still selected and listed after the first mark, so the second can take it
        // back without selecting again.
        view->popupMenu()->findChild<QAction *>("f")->trigger();
        QCOMPARE(fx.resultCell(1, RecordTable::Status), QString());
        QCOMPARE(statuses(fx), QStringList{""});
        // The text equals the original record, so setting and clearing the status leaves no trace
        // in the file.
        QCOMPARE(fx.fileText(), line("A", 0));
    }
};

QTEST_MAIN(CommandsTest)
#include "commands_test.moc"
