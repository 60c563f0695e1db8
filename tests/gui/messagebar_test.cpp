// What the main window tells of the record file: the message bar, outside
// edits, odd files and cells too long to show.

#include "GuiTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>

using namespace pellaro;
using namespace pellaro::testing;

class MessageBarTest : public QObject
{
    Q_OBJECT

private slots:
    void theBarOffersToReadAnOutsideEdit()
    {
        Fixture fx({line("11", 3), line("22", 3)});
        fx.book->watchFile();
        writeAll(fx.dataPath(), gb18030(line("77", 4) + "\r\n" + line("88", 4)));
        MessageBar *bar = fx.main->messageBar();
        QTRY_VERIFY_WITH_TIMEOUT(bar->messages().contains(MainWindow::changedElsewhereText()), 5000);
        QVERIFY(!bar->isHidden());
        auto *action = bar->findChild<QPushButton *>("messageAction");
        QCOMPARE(action->text(), QStringLiteral("刷新数据"));
        QVERIFY(action->isVisibleTo(bar));
        action->click();
        QCOMPARE(fx.qqColumn(), (QStringList{"77", "88"}));
        QVERIFY(!bar->messages().contains(MainWindow::changedElsewhereText()));
        QVERIFY(!action->isVisibleTo(bar));
        QVERIFY(fx.prompts.shown().isEmpty());
    }

    void oneOddFileGivesOneBarAndNoBox()
    {
        // Read as UTF-8 (a notice), and a reminder date nobody can read (a warning):
        // before, two boxes stood in the way before the window showed.
        QTemporaryDir dir;
        writeAll(dir.filePath("Data.txt"),
                 (line("中文买家", 0) + "\r\n2026/12/1|2|w|下周三||\r\n" + line("3", 0, "", "w", "2026年12月16日"))
                     .toUtf8());
        ScopedClock clock(Today);
        ScopedPromptCapture prompts;
        OrderBook book(dir.path());
        MainWindow w(book);
        w.startUp();
        QVERIFY(prompts.shown().isEmpty());
        // Read as UTF-8, backed up by the start-up save, one date unreadable.
        const QStringList said = w.messageBar()->messages();
        QCOMPARE(said.size(), 3);
        QCOMPARE(said.filter(QStringLiteral("UTF-8")).size(), 1);
        QCOMPARE(said.filter(QStringLiteral("备份为")).size(), 1);
        QVERIFY(said.contains(unreadableDatesText(1)));
        QVERIFY(w.findChild<QLabel *>("Label2")->toolTip().contains(unreadableDatesText(1)));
        // The bar sits below the list; the window grows by it, the list keeps its size.
        QVERIFY(w.messageBar()->isVisibleTo(&w));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.messageBar()->geometry().top() > w.findChild<QWidget *>("client")->geometry().bottom());
        QCOMPARE(w.findChild<QWidget *>("client")->height(), 306);
        // Marking that record handled takes its warning away.
        w.listView()->selectPositions({2});
        w.markSelected(true);
        QVERIFY(!w.messageBar()->messages().contains(unreadableDatesText(1)));
    }

    // One line per condition: a read that fails again does not stack, a good
    // reload takes the failure and its button away and leaves no empty bar.
    void aFailedReadIsOneLineUntilMended()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("Data.txt"));
        ScopedClock clock(Today);
        ScopedPromptCapture prompts;
        OrderBook book(dir.path());
        MainWindow w(book);
        w.startUp();
        MessageBar *bar = w.messageBar();
        QCOMPARE(bar->messages().size(), 1);
        QCOMPARE(bar->kind(), MessageBar::Kind::Error);
        QCOMPARE(bar->actionText(), MainWindow::reloadText());
        const QStringList first = bar->messages();
        for (int i = 0; i < 2; ++i) {
            bar->findChild<QPushButton *>("messageAction")->click();
            QCOMPARE(bar->messages(), first);
        }
        QVERIFY(QDir(dir.path()).rmdir("Data.txt"));
        writeAll(dir.filePath("Data.txt"), gb18030(line("11", 0)));
        bar->findChild<QPushButton *>("messageAction")->click();
        QCOMPARE(book.table().count(), 1);
        QCOMPARE(bar->messages(), QStringList());
        QVERIFY(bar->isHidden());
        QVERIFY(bar->actionText().isEmpty());
    }

    // Taken read permission is told as it is, with 刷新数据, never as another
    // program's change; the line goes when the file can be read again.
    void anUnreadableFileIsToldAsSuch()
    {
        Fixture fx({line("11", 3)});
        MessageBar *bar = fx.main->messageBar();
        emit fx.book->fileUnreadableChanged(true);
        const QString text = fileUnreadableText(fx.dataPath());
        QCOMPARE(bar->messages(), QStringList{text});
        QCOMPARE(bar->actionText(), MainWindow::reloadText());
        QVERIFY(!fx.told().contains(MainWindow::changedElsewhereText()));
        emit fx.book->fileUnreadableChanged(false);
        QVERIFY(bar->isHidden());
    }

    // The book gives a reason when it refuses a command; the bar words it as
    // it always has, ahead of anything else that went wrong.
    void aRefusedCommandIsWordedInTheBar_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("text");
        QTest::newRow("no QQ and no WangWang") << 0 << QStringLiteral("请至少填写QQ号码或旺旺账号。");
        QTest::newRow("the edited record is gone")
            << 1 << QStringLiteral("要修改的记录已不在列表中（已被删除，或刷新数据后找不到它）。");
        // Team mode's, as the book refuses a change before the records arrive.
        QTest::newRow("team records still loading") << 2 << QStringLiteral("正在从团队数据库读取记录，请稍候再修改。");
    }

    void aRefusedCommandIsWordedInTheBar()
    {
        QFETCH(int, command);
        QFETCH(QString, text);
        Fixture fx({line("11", 3)});
        const QByteArray before = fx.fileBytes();
        Outcome out;
        if (command == 0) {
            out = fx.book->addRecord({QString(), QStringLiteral(" "), 7, QString()});
        } else if (command == 1) {
            out = fx.book->editRecord(987654, {QStringLiteral("11"), QString(), QString(), 0});
        } else {
            out.ok = false;
            out.refusal = Outcome::Refusal::StillLoading;
        }
        QVERIFY(!out.ok);
        QCOMPARE(errorTexts(out), QStringList{text});
        Report other;
        other.kind = Report::Kind::FileNotFound;
        other.path = fx.dir.filePath(QStringLiteral("Data.txt"));
        out.errors.push_back(other);
        emit fx.book->reported(out);
        QCOMPARE(fx.main->messageBar()->messages(), (QStringList{text, reportText(other)}));
        QCOMPARE(fx.fileBytes(), before);
    }

    // A save that failed offers 重试保存 and is tried again by itself, each
    // time a little later, until the folder can be written again.
    void aFailedSaveIsRetried()
    {
        Fixture fx({line("1", 5)});
        const QString folder = fx.dir.path();
        QVERIFY(QDir(folder).removeRecursively());
        writeAll(folder, "a file where the folder was");
        fx.main->postponeSelected(1); // nothing selected: nothing to save
        fx.list()->selectPositions({1});
        fx.main->postponeSelected(1);
        QVERIFY(fx.book->hasUnsavedChanges());
        MessageBar *bar = fx.main->messageBar();
        QCOMPARE(bar->messages().size(), 1);
        QCOMPARE(bar->actionText(), MainWindow::retrySaveText());
        QCOMPARE(fx.main->saveRetryDelay(), 2000);
        bar->findChild<QPushButton *>("messageAction")->click();
        QCOMPARE(bar->messages().size(), 1);
        QCOMPARE(fx.main->saveRetryDelay(), 4000);

        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkdir(folder));
        QTRY_VERIFY_WITH_TIMEOUT(!fx.book->hasUnsavedChanges(), 6000);
        QVERIFY(bar->isHidden());
        QCOMPARE(fx.main->saveRetryDelay(), 0);
        QCOMPARE(fx.fileText(), line("1", 1));
    }

    // The bar comes below the list: the rows stay where they were on screen.
    void theListDoesNotMoveForTheBar()
    {
        Fixture fx({line("1", 5), line("2", 6)});
        fx.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.main.get()));
        const QPoint before = fx.list()->viewport()->mapTo(fx.main.get(), QPoint(0, 0));
        const int listHeight = fx.list()->height();
        fx.main->messageBar()->addMessage(MessageBar::Kind::Warning, QStringLiteral("一条消息"));
        QTRY_COMPARE(fx.list()->height(), listHeight);
        QCOMPARE(fx.list()->viewport()->mapTo(fx.main.get(), QPoint(0, 0)), before);
        fx.main->messageBar()->clear();
        QTRY_COMPARE(fx.list()->height(), listHeight);
        QCOMPARE(fx.list()->viewport()->mapTo(fx.main.get(), QPoint(0, 0)), before);
    }

    void aHugeCellStartsAndCopiesWhole()
    {
        // A file that is not ours can hold a line of megabytes: the window
        // starts and lays it out as usual, and a copy takes the whole cell.
        const QString huge(4 << 20, u'9');
        Fixture fx({line(huge, 3), line("22", 3)});
        fx.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.main.get()));
        fx.list()->resizeColumnToContents(RecordTable::QQ);
        QVERIFY(fx.list()->columnWidth(RecordTable::QQ) < 10000);
        fx.list()->selectPositions({1});
        fx.main->popupMenu()->findChild<QAction *>("copyQQ")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text().size(), huge.size());
    }
};

QTEST_MAIN(MessageBarTest)
#include "messagebar_test.moc"
