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
Q_DECLARE_METATYPE(Positions)

namespace {

// Five records, none due: a check finds nothing and leaves them alone.
QStringList fiveRecords()
{
    return {line("11", 3, "", "a"), line("22", 3, "OK", "b"), line("33", 3, "", ""), line("44", 3, "", "d"),
            line("", 3, "", "e")};
}

QStringList statuses(Fixture &fx)
{
    QStringList out;
    for (qsizetype r = 1; r <= fx.table().count(); ++r)
        out << fx.table().subItem(r, RecordTable::Status);
    return out;
}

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
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QVERIFY(!fx.main->popupMenu()->isVisible());
        QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
        QTRY_VERIFY(fx.main->popupMenu()->isVisible());
        fx.main->popupMenu()->hide();
    }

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
        fx.table().setSubItem(1, RecordTable::RemindDate, u"2026/12/16"); // due only in memory
        fx.list()->selectPositions(selected);
        fx.main->popupMenu()->findChild<QAction *>(handled ? "T" : "f")->trigger();
        QCOMPARE(statuses(fx), expected);
        const QStringList saved = fx.fileText().split("\r\n");
        for (int i = 0; i < 5; ++i)
            QCOMPARE(saved[i].section(u'|', 4, 4), expected[i]);
        // The check ran after the save.
        const bool firstDue = expected[0] != QStringLiteral("OK");
        QCOMPARE(fx.status()->text(),
                 firstDue ? QStringLiteral("今日：有1单需要确认") : QStringLiteral("今日：无确认订单"));
    }

    void markOnEmptyListChecksAndWritesNothing()
    {
        Fixture fx;
        QSignalSpy checked(fx.book.get(), &OrderBook::checked);
        fx.main->markSelected(true);
        QCOMPARE(checked.count(), 1);
        QVERIFY(!QFileInfo::exists(fx.book->file().path())); // no file and no records: nothing to keep
        QCOMPARE(fx.status()->text(), QStringLiteral("今日：无确认订单"));
    }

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
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        fx.list()->selectPositions(selected);
        fx.main->popupMenu()->findChild<QAction *>(action)->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        QCOMPARE(fx.fileBytes(), before);
    }

    void deleteAsksAndRemovesTheCurrentRowOnly_data()
    {
        QTest::addColumn<Positions>("selected"); // the last one becomes current
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("qqAfter");
        QTest::newRow("yes") << Positions{2} << int(QMessageBox::Yes) << QStringList{"11", "33", "44", ""};
        QTest::newRow("no") << Positions{2} << int(QMessageBox::No) << QStringList{"11", "22", "33", "44", ""};
        QTest::newRow("several selected, current goes")
            << Positions{1, 3} << int(QMessageBox::Yes) << QStringList{"11", "22", "44", ""};
        QTest::newRow("first row") << Positions{1} << int(QMessageBox::Yes) << QStringList{"22", "33", "44", ""};
    }

    void deleteAsksAndRemovesTheCurrentRowOnly()
    {
        QFETCH(Positions, selected);
        QFETCH(int, answer);
        QFETCH(QStringList, qqAfter);
        Fixture fx(fiveRecords());
        const QByteArray before = fx.fileBytes();
        fx.list()->selectPositions(selected);
        fx.prompts.answerNext(QMessageBox::StandardButton(answer));
        fx.main->popupMenu()->findChild<QAction *>("del")->trigger();
        // The question names the record that goes.
        const qsizetype current = selected.back();
        const QString question = QStringLiteral(
            "删除这条记录吗？删除后可以用“撤销”（Ctrl+Z）恢复。\n\nQQ：%1\n旺旺：%2\n提醒时间：2026/12/19");
        QCOMPARE(fx.prompts.shown(), QStringList{question.arg(fiveRecords()[current - 1].section(u'|', 1, 1),
                                                              fiveRecords()[current - 1].section(u'|', 2, 2))});
        QCOMPARE(fx.qqColumn(), qqAfter);
        QCOMPARE(numbers(fx.table()), QStringList({"1", "2", "3", "4", "5"}).mid(0, qqAfter.size()));
        if (answer == QMessageBox::No) {
            QCOMPARE(fx.fileBytes(), before); // nothing written
        } else {
            QCOMPARE(fx.fileText().split("\r\n").size(), qqAfter.size());
            QCOMPARE(fx.fileText().split("\r\n").first().section(u'|', 1, 1), qqAfter.first());
        }
    }

    void deleteDoesNothingWithoutASelectedCurrentRow()
    {
        Fixture fx(fiveRecords());
        fx.list()->selectPositions({2});
        fx.list()->selectionModel()->setCurrentIndex(fx.table().index(3, 0), QItemSelectionModel::NoUpdate);
        fx.main->deleteCurrent();
        QVERIFY(fx.prompts.shown().isEmpty());
        QCOMPARE(fx.table().count(), 5);
        Fixture empty;
        empty.main->deleteCurrent();
        QVERIFY(empty.prompts.shown().isEmpty());
    }

    void reloadShowsTheFileAsItIsNow()
    {
        Fixture fx(fiveRecords());
        fx.table().setSubItem(1, RecordTable::Status, u"OK"); // not written: lost by the reload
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
        QVERIFY(QDir(fx.dir.path()).mkdir("Data.txt"));
        fx.main->reload();
        QCOMPARE(fx.told().size(), 1);
        QCOMPARE(fx.table().count(), 5);
        // Nothing may replace what could not be read.
        fx.list()->selectPositions({1});
        fx.main->markSelected(true);
        QVERIFY(QFileInfo(fx.dataPath()).isDir());
    }

    void resultsMarksReachTheRightRecordAfterAdd()
    {
        Fixture fx({line("A", 0), line("B", 5), line("C", -2)});
        QCOMPARE(fx.resultNumbers(), (QStringList{"1", "3"}));
        // An add moves every record down one row.
        AddRecordDialog *add = fx.main->showAddDialog();
        add->findChild<QLineEdit *>("Tqq")->setText("NEW");
        QVERIFY(add->requestAdd());
        QCOMPARE(fx.qqColumn(), (QStringList{"NEW", "A", "B", "C"}));
        QCOMPARE(fx.resultNumbers(), (QStringList{"2", "4"}));
        ResultsWindow *view = fx.results();
        view->listView()->selectPositions({2}); // record C
        view->markSelected(true);
        QCOMPARE(statuses(fx), (QStringList{"", "", "", "OK"}));
        QVERIFY(fx.fileText().endsWith(line("C", -2, "OK")));
    }

    void resultsMarksAfterDeleteAndReload()
    {
        Fixture fx({line("A", 0), line("B", 5), line("C", -2)});
        fx.list()->selectPositions({1});
        fx.prompts.answerNext(QMessageBox::Yes);
        fx.main->deleteCurrent(); // A goes; C moves up to row 2
        QCOMPARE(fx.resultNumbers(), (QStringList{"", "2"}));
        QCOMPARE(fx.resultCell(1, RecordTable::Remark), DueResults::goneText());
        ResultsWindow *view = fx.results();
        view->listView()->selectPositions({1, 2});
        view->markSelected(true);
        QCOMPARE(statuses(fx), (QStringList{"", "OK"}));
        QCOMPARE(fx.resultCell(2, RecordTable::Status), QStringLiteral("OK"));

        // Reloaded from a file changed outside: C is no longer there, so its
        // row says so; the next check lists what the file holds.
        writeAll(fx.dataPath(), gb18030(line("X", 1) + "\r\n" + line("Y", -1)));
        fx.main->reload();
        QCOMPARE(fx.resultNumbers(), (QStringList{"", ""}));
        view->listView()->selectPositions({1, 2});
        view->markSelected(true);
        QCOMPARE(statuses(fx), (QStringList{"", ""}));
        fx.main->runCheck();
        QCOMPARE(fx.resultNumbers(), QStringList{"2"});
        view->listView()->selectPositions({1});
        view->markSelected(true);
        QCOMPARE(statuses(fx), (QStringList{"", "OK"}));
    }

    void goneResultsRowsTakeNoCommand()
    {
        Fixture fx({line("A", 0), line("B", 0)});
        ResultsWindow *view = fx.results();
        fx.table().setSubItem(2, RecordTable::QQ, u"changed");
        fx.table().removeRowAt(1);
        view->listView()->selectAll();
        // Only B's row can be selected; its record is the same one, edited.
        QCOMPARE(view->listView()->selectedPositions(), std::vector<qsizetype>{2});
        QCOMPARE(fx.resultCell(2, RecordTable::QQ), QStringLiteral("changed"));
        view->listView()->selectPositions({1, 2});
        view->markSelected(true);
        QCOMPARE(statuses(fx), QStringList{"OK"});
        QCOMPARE(fx.resultCell(1, RecordTable::Status), QString());
        QCOMPARE(fx.resultCell(2, RecordTable::Status), QStringLiteral("OK"));
    }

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
        fx.main->deleteCurrent();
        QCOMPARE(fx.qqColumn(), (QStringList{"NEW", "11", "22", "44", ""}));
        const QStringList saved = fx.fileText().split("\r\n");
        QCOMPARE(saved.size(), 5);
        for (const QString &l : saved)
            QVERIFY(l.section(u'|', 1, 1) != QStringLiteral("33"));
        QCOMPARE(fx.table().text(4), QStringLiteral("4"));
    }

    void statusLineCountsAfterEveryChange()
    {
        // The status line tells the count of the table as it is, after each change.
        Fixture fx({line("A", 0), line("B", 5), line("C", -2)});
        QCOMPARE(fx.status()->text(), QStringLiteral("今日：有2单需要确认"));
        fx.results()->listView()->selectPositions({1});
        fx.results()->markSelected(true);
        QCOMPARE(fx.status()->text(), QStringLiteral("今日：有1单需要确认"));
        fx.list()->selectPositions({3});
        fx.prompts.answerNext(QMessageBox::Yes);
        fx.main->deleteCurrent();
        QCOMPARE(fx.status()->text(), QStringLiteral("今日：无确认订单"));
        QCOMPARE(fx.statusColour(), QColor(0, 128, 0));
        writeAll(fx.dataPath(), gb18030(line("X", 0) + "\r\n" + line("Y", -1)));
        fx.main->reload();
        QCOMPARE(fx.status()->text(), QStringLiteral("今日：有2单需要确认"));
        QCOMPARE(fx.statusColour(), QColor(255, 0, 0));
    }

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
        fx.main->runCheck();
        QCOMPARE(fx.fileBytes(), saved);
    }

    void aFailedMarkIsReportedOnce()
    {
        Fixture fx(fiveRecords());
        const QString folder = fx.dir.path();
        QVERIFY(QDir(folder).removeRecursively());
        writeAll(folder, "a file where the folder was");
        fx.list()->selectPositions({1});
        fx.main->markSelected(true); // the mark's save and the check's save both fail
        QCOMPARE(fx.told().size(), 1);
        QVERIFY(fx.told().first().contains(QStringLiteral("无法保存数据文件")));
        QVERIFY(fx.prompts.shown().isEmpty()); // in the bar, not in a box
        QCOMPARE(fx.table().subItem(1, RecordTable::Status), QStringLiteral("OK"));
        QFile::remove(folder);
    }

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
        QStringList expected{"标记为已操作", "标记为未操作", "-", "复制QQ", "复制旺旺", "-", "撤销", "重做"};
#ifdef PELLARO_HAVE_PRINT
        expected.insert(5, QStringLiteral("-"));
        expected.insert(6, QStringLiteral("打印…"));
#endif
        QCOMPARE(items, expected);
        QCOMPARE(view->popupMenu()->title(), QStringLiteral("菜单"));

        fx.table().setSubItem(1, RecordTable::Status, u"OK");
        fx.table().setSubItem(2, RecordTable::Status, u"OK");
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
        view->popupMenu()->findChild<QAction *>("f")->trigger();
        QCOMPARE(fx.resultCell(1, RecordTable::Status), QString());
        QCOMPARE(statuses(fx), QStringList{""});
        QCOMPARE(fx.fileText(), line("A", 0));
    }
};

QTEST_MAIN(CommandsTest)
#include "commands_test.moc"
