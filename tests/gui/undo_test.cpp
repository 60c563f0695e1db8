// Undo and redo of every change, from both windows: each step saved at once,
// the file checked after it, and an undone delete back in its row.

#include "GuiTestSupport.h"

#include "core/ChangeHistory.h"
#include "gui/AddRecordDialog.h"
#include "gui/BookTexts.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

using namespace pellaro;
using namespace pellaro::testing;

namespace {

// 22 is due (a day late), 33 handled, the others not due yet.
QStringList records()
{
    // The records sit at positions 1 to 4 in this order, and the tests lean on that: 44 must come
    // back at position 4, and 22 is the one open record already due, so the check lists it alone.
    return {line("11", 3, "", "aa"), line("22", -1, "", "bb"), line("33", 0, "OK", "cc"), line("44", 5, "", "dd")};
}

// Walks the table for the first record with this QQ and gives its position, counted from 1. A 0
// means no such record, which the tests use to prove a delete; positions shift after one, so look
// the record up again instead of keeping the number.
qsizetype recordOf(Fixture &fx, const QString &qq)
{
    for (qsizetype p = 1; p <= fx.table().count(); ++p) {
        if (fx.table().subItem(p, RecordTable::QQ) == qq)
            return p;
    }
    return 0;
}

// Selects the shown rows of these records and makes the first current.
void selectRecords(Fixture &fx, const QStringList &qqs)
{
    // The list selects by shown row, not by table position, and a sort or a search makes the two
    // differ, so each position goes through rowOf first. Every QQ passed in must be in the table
    // and in sight.
    std::vector<qsizetype> rows;
    for (const QString &qq : qqs)
        rows.push_back(fx.main->shownRows().rowOf(recordOf(fx, qq)));
    fx.list()->selectPositions(rows);
}

// Enters the text and then presses Return in the box, as a user would. An empty text ends the
// search and brings all rows back.
void search(Fixture &fx, const QString &text)
{
    auto *box = fx.main->findChild<QLineEdit *>("Text1");
    box->setText(text);
    QTest::keyClick(box, Qt::Key_Return);
}

// Runs one change as the user makes it.
void makeChange(Fixture &fx, const QString &change)
{
    // The names are those of the "change" column below. An unknown name does nothing here, and the
    // caller then fails on its check that the file changed.
    if (change == "add") {
        AddRecordDialog *d = fx.main->showAddDialog();
        d->findChild<QLineEdit *>("Tqq")->setText("55");
        d->findChild<QLineEdit *>("Tww")->setText(QStringLiteral("新买家"));
        d->findChild<QPushButton *>("Command1")->click();
    } else if (change == "markMain") {
        selectRecords(fx, {"11", "22"});
        fx.main->popupMenu()->findChild<QAction *>("T")->trigger();
    } else if (change == "markResults") {
        // The check has to run first, since it fills the results list. With these records row 1
        // there is 22: 33 is due today but already handled.
        fx.main->runCheck();
        fx.results()->listView()->selectPositions({1});
        fx.results()->popupMenu()->findChild<QAction *>("T")->trigger();
    } else if (change == "unmark") {
        selectRecords(fx, {"33"});
        fx.main->popupMenu()->findChild<QAction *>("f")->trigger();
    } else if (change == "delete") {
        selectRecords(fx, {"22"});
        // The answer is queued before the trigger because the question comes up while the delete
        // is running.
        fx.prompts.answerNext(QMessageBox::Yes);
        fx.main->popupMenu()->findChild<QAction *>("del")->trigger();
    } else if (change == "edit") {
        selectRecords(fx, {"33"});
        AddRecordDialog *d = fx.main->showEditDialog();
        d->findChild<QLineEdit *>("Tqq")->setText("330");
        d->findChild<QPushButton *>("Command1")->click();
    } else if (change == "postpone") {
        // One late open record and one handled record together; the step is expected to count
        // both.
        selectRecords(fx, {"22", "33"});
        fx.main->popupMenu()->findChild<QAction *>("postpone3")->trigger();
    }
}

} // namespace

// The slots share no state: each one that needs the windows builds its own Fixture, with its own
// data file and an empty history, so they can run alone or in any order.
class UndoTest : public QObject
{
    Q_OBJECT

private slots:
    // The menus word what a step says of itself: the record it names (by
    // its QQ, else its WangWang, a long one cut short) or how many.
    void theMenusNameEachStep_data()
    {
        using Action = ChangeStep::Action;
        // The action travels as an int and is cast back in the test, which spares the enum a
        // metatype of its own.
        QTest::addColumn<int>("action");
        QTest::addColumn<qsizetype>("records");
        QTest::addColumn<QStringList>("named"); // QQ and WangWang, none when empty
        QTest::addColumn<QString>("undoText");
        // Thirty characters, well past the 24 that a name may take in the menu.
        const QString nines = QString(30, u'9');
        // Both names are given, so the QQ wins, and the spaces around it are dropped.
        QTest::newRow("add, by QQ") << int(Action::Add) << qsizetype(1) << QStringList{" 12345 ", "旺旺"}
                                    << QStringLiteral("撤销 添加记录（QQ 12345）");
        // A QQ of blanks alone counts as empty, so the text falls back to the WangWang, trimmed as
        // well.
        QTest::newRow("delete, by WangWang only") << int(Action::Delete) << qsizetype(1) << QStringList{"  ", " 买家 "}
                                                  << QStringLiteral("撤销 删除记录（旺旺 买家）");
        QTest::newRow("edit, a long QQ cut short") << int(Action::Edit) << qsizetype(1) << QStringList{nines, ""}
                                                   << "撤销 修改记录（QQ " + QString(24, u'9') + "…）";
        // The edge of the cut: 24 characters stay whole without an ellipsis, while the 25 of the
        // next row lose one and gain it.
        QTest::newRow("a QQ of 24 whole") << int(Action::Edit) << qsizetype(1) << QStringList{nines.left(24), ""}
                                          << "撤销 修改记录（QQ " + QString(24, u'9') + "）";
        QTest::newRow("a long WangWang cut short")
            << int(Action::Postpone) << qsizetype(1) << QStringList{"", QString(25, u'买')}
            << "撤销 推迟提醒（旺旺 " + QString(24, u'买') + "…）";
        QTest::newRow("mark one") << int(Action::MarkHandled) << qsizetype(1) << QStringList{"3", "c"}
                                  << QStringLiteral("撤销 标记为已操作（QQ 3）");
        QTest::newRow("unmark one") << int(Action::MarkNotHandled) << qsizetype(1) << QStringList{"3", "c"}
                                    << QStringLiteral("撤销 标记为未操作（QQ 3）");
        QTest::newRow("mark several") << int(Action::MarkHandled) << qsizetype(3) << QStringList()
                                      << QStringLiteral("撤销 标记为已操作（3 条记录）");
        QTest::newRow("unmark several") << int(Action::MarkNotHandled) << qsizetype(2) << QStringList()
                                        << QStringLiteral("撤销 标记为未操作（2 条记录）");
        QTest::newRow("delete several") << int(Action::Delete) << qsizetype(1000000) << QStringList()
                                        << QStringLiteral("撤销 删除记录（1000000 条记录）");
        QTest::newRow("postpone several")
            << int(Action::Postpone) << qsizetype(2) << QStringList() << QStringLiteral("撤销 推迟提醒（2 条记录）");
        // An import always gives its count, even for a single record as in the next row, and words
        // it more briefly than the other steps do.
        QTest::newRow("import") << int(Action::Import) << qsizetype(2) << QStringList()
                                << QStringLiteral("撤销 导入记录（2 条）");
        QTest::newRow("import of one") << int(Action::Import) << qsizetype(1) << QStringList()
                                       << QStringLiteral("撤销 导入记录（1 条）");
    }

    void theMenusNameEachStep()
    {
        QFETCH(int, action);
        QFETCH(qsizetype, records);
        QFETCH(QStringList, named);
        QFETCH(QString, undoText);
        ChangeStep step;
        step.action = ChangeStep::Action(action);
        step.records = records;
        // The cells follow the column order of the table, so the QQ and the WangWang go second and
        // third. Rows without names leave the field as constructed, and the text must then come
        // from the count.
        if (!named.isEmpty())
            step.named = RecordTable::Cells{"2026/12/1", named[0], named[1], "2026/12/8", "", "备注"};
        QCOMPARE(pellaro::undoText(&step), undoText);
        // Only the verb differs between the menus. From "撤销 导入记录（2 条）", mid(2) drops the verb and
        // keeps the space for the redo text; mid(3) drops the space too and leaves the bare step
        // text.
        QCOMPARE(pellaro::redoText(&step), QStringLiteral("重做") + undoText.mid(2));
        QCOMPARE(stepText(step), undoText.mid(3));
    }

    void theMenusWithNothingToTakeBack()
    {
        // A null step stands for an empty history: the verb alone, with no space or brackets after
        // it.
        QCOMPARE(undoText(nullptr), QStringLiteral("撤销"));
        QCOMPARE(redoText(nullptr), QStringLiteral("重做"));
    }

    void everyChangeUndoneAndRedone_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("undoText");
        QTest::newRow("add") << "add" << QStringLiteral("撤销 添加记录（QQ 55）");
        QTest::newRow("mark in the main list") << "markMain" << QStringLiteral("撤销 标记为已操作（2 条记录）");
        QTest::newRow("mark in the results") << "markResults" << QStringLiteral("撤销 标记为已操作（QQ 22）");
        QTest::newRow("mark not handled") << "unmark" << QStringLiteral("撤销 标记为未操作（QQ 33）");
        QTest::newRow("delete") << "delete" << QStringLiteral("撤销 删除记录（QQ 22）");
        // The step names the record as it was before the edit, so 33 and not the new 330.
        QTest::newRow("edit") << "edit" << QStringLiteral("撤销 修改记录（QQ 33）");
        QTest::newRow("postpone") << "postpone" << QStringLiteral("撤销 推迟提醒（2 条记录）");
    }

    void everyChangeUndoneAndRedone()
    {
        QFETCH(QString, change);
        QFETCH(QString, undoText);
        Fixture fx(records());
        QAction *undo = fx.main->undoAction();
        QAction *redo = fx.main->redoAction();
        QVERIFY(!undo->isEnabled());
        QCOMPARE(undo->text(), QStringLiteral("撤销"));
        const QByteArray before = fx.fileBytes();
        const QString statusBefore = fx.status()->text();

        makeChange(fx, change);
        const QByteArray after = fx.fileBytes();
        // Without this, a change that did nothing would pass the undo checks below, as both states
        // of the file would be equal.
        QVERIFY(after != before);
        QCOMPARE(undo->text(), undoText);
        QVERIFY(fx.main->popupMenu()->actions().contains(undo));

        // Back and forth twice: the file follows every step at once.
        for (int round = 0; round < 2; ++round) {
            // There is just one step in the history, so an undo must leave nothing more to undo
            // and a redo nothing more to redo. The second round shows that a redone step can be
            // taken back again with the same bytes.
            undo->trigger();
            QCOMPARE(fx.fileBytes(), before);
            QCOMPARE(fx.status()->text(), statusBefore); // the check ran
            QVERIFY(!undo->isEnabled());
            QCOMPARE(redo->text(), QStringLiteral("重做") + undoText.mid(2));
            redo->trigger();
            QCOMPARE(fx.fileBytes(), after);
            QVERIFY(!redo->isEnabled());
        }
        // No message shown along the way may speak of a failure, even where the file ended up
        // right.
        QVERIFY(fx.told().filter(QStringLiteral("失败")).isEmpty());
    }

    void aRecordPutBackIsFoundByOlderSteps()
    {
        // Edit a record, delete it, then undo both: the delete's undo gives
        // the record a new id, and the edit's undo must still find it.
        Fixture fx(records());
        const QByteArray original = fx.fileBytes();
        makeChange(fx, "edit");
        const QByteArray edited = fx.fileBytes();
        selectRecords(fx, {"330"});
        fx.prompts.answerNext(QMessageBox::Yes);
        fx.main->deleteSelected();
        QCOMPARE(recordOf(fx, "330"), 0);
        fx.main->undo();
        QCOMPARE(fx.fileBytes(), edited);
        // The redo must find the record under the id the undo gave it, and the next undo puts it
        // back once more. Only then is the older edit step undone, after the record has been
        // replaced twice.
        fx.main->redo();
        fx.main->undo();
        QCOMPARE(fx.fileBytes(), edited);
        fx.main->undo();
        QCOMPARE(fx.fileBytes(), original);
        // Forward through the whole history: the edit makes 33 into 330 and the delete removes it,
        // which leaves three of the four records.
        fx.main->redo();
        fx.main->redo();
        QCOMPARE(recordOf(fx, "330"), 0);
        QCOMPARE(fx.table().count(), 3);
    }

    // The dialog is opened before the delete and stays open through the undo. Its save must then
    // change the record that came back, in its old second place, and not add a fifth one.
    void anEditDialogFollowsItsRecordBack()
    {
        Fixture fx(records());
        selectRecords(fx, {"22"});
        AddRecordDialog *d = fx.main->showEditDialog();
        fx.prompts.answerNext(QMessageBox::Yes);
        fx.main->deleteSelected();
        fx.main->undo();
        d->findChild<QLineEdit *>("Tqq")->setText("220");
        d->findChild<QPushButton *>("Command1")->click();
        QCOMPARE(fx.qqColumn(), QStringList({"11", "220", "33", "44"}));
        // The bars are the field separators of the file, so 220 must fill a whole field and cannot
        // match as part of a longer number.
        QVERIFY(fx.fileText().contains(QStringLiteral("|220|")));
    }

    void aDeleteUndoneAfterASortAndASearch()
    {
        Fixture fx(records());
        // Watches the model through all the steps below and turns any inconsistent row signal into
        // a test failure, which matters as rows leave and return under a sort and a filter.
        QAbstractItemModelTester tester(&fx.main->shownRows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        fx.main->show();
        const QByteArray before = fx.fileBytes();
        fx.main->sortByColumn(RecordTable::QQ);
        fx.main->sortByColumn(RecordTable::QQ); // descending: 44, 22, 11
        search(fx, QStringLiteral("4"));
        QCOMPARE(fx.list()->model()->rowCount(), 1);
        selectRecords(fx, {"44"});
        fx.prompts.answerNext(QMessageBox::Yes);
        fx.main->deleteSelected();
        QCOMPARE(fx.list()->model()->rowCount(), 0);
        QCOMPARE(fx.main->undoAction()->text(), QStringLiteral("撤销 删除记录（QQ 44）"));

        fx.main->undo();
        // The bytes were taken before the sort, so this also shows that sorting the view leaves
        // the order in the file alone.
        QCOMPARE(fx.fileBytes(), before); // back in its row, row 4
        QCOMPARE(recordOf(fx, "44"), 4);
        // The search for 4 is still in force, and the returned record must show under it at once.
        // Its first column gives the record's own number, 4, though it is the only row shown.
        QCOMPARE(fx.list()->model()->rowCount(), 1);
        QCOMPARE(fx.list()->model()->index(0, 0).data().toString(), QStringLiteral("4"));
        search(fx, QString());
        // With the search cleared, the descending order must still hold and the returned record
        // must have its place in it, at the top.
        QStringList shown;
        for (int r = 0; r < fx.list()->model()->rowCount(); ++r)
            shown << fx.list()->model()->index(r, RecordTable::QQ).data().toString();
        QCOMPARE(shown, QStringList({"44", "33", "22", "11"}));
    }

    void shortcutsWorkInBothWindows()
    {
        Fixture fx(records());
        fx.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.main.get()));
        const QByteArray before = fx.fileBytes();
        makeChange(fx, "markResults");
        const QByteArray marked = fx.fileBytes();
        // The very same action object hangs in both windows, so they share one history and one
        // enabled state.
        QVERIFY(fx.results()->popupMenu()->actions().contains(fx.main->undoAction()));

        // Shortcuts go to the active window, and the window system may activate late or not at
        // all, so Qt is also told directly which window is active.
        fx.results()->activateWindow();
        QApplication::setActiveWindow(fx.results());
        QTest::keyClick(fx.results()->listView(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(fx.fileBytes(), before);
        QTest::keyClick(fx.results()->listView(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(fx.fileBytes(), marked);

        QApplication::setActiveWindow(fx.main.get());
        QTest::keyClick(fx.list(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(fx.fileBytes(), before);
        // Ctrl+Shift+Z is the second key for redo, beside the Ctrl+Y used above.
        QTest::keyClick(fx.list(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(fx.fileBytes(), marked);
    }

    void anUndoKeepsAnOutsideEditAndARefreshEndsTheHistory()
    {
        Fixture fx(records());
        makeChange(fx, "delete");
        // Another program writes the file in between: its version is kept
        // in a backup before the undo's save.
        const QByteArray outside = gb18030(QStringList{line("11", 3, "", "aa"), line("99", 1)}.join("\r\n"));
        writeAll(fx.dataPath(), outside);
        fx.main->undo();
        QStringList backups = QDir(fx.dir.path()).entryList({"Data.txt.*.bak"});
        // Exactly one backup, equal byte for byte to what the other program wrote, while the data
        // file itself has 22 again.
        QCOMPARE(backups.size(), 1);
        QCOMPARE(readAll(fx.dir.filePath(backups.first())), outside);
        QVERIFY(fx.fileText().contains(QStringLiteral("|22|")));

        // The undo above left the delete waiting to be redone, so it is the disabled redo that
        // shows the history was dropped; there was nothing left to undo in either case.
        fx.main->reload();
        QVERIFY(!fx.main->undoAction()->isEnabled());
        QVERIFY(!fx.main->redoAction()->isEnabled());
        QCOMPARE(fx.main->undoAction()->text(), QStringLiteral("撤销"));
    }
};

QTEST_MAIN(UndoTest)
#include "undo_test.moc"
