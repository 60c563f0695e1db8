// The tray icon, the notifications when records fall due, closing to the
// tray and the 设置 window, on a fake tray.

#include "AddDialogTestSupport.h"

#include "core/Autostart.h"
#include "gui/SettingsDialog.h"
#include "support/FakeTray.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimeEdit>

using namespace pellaro;
using namespace pellaro::testing;

namespace {

QStringList twoDue()
{
    return {line("11", 0), line("22", -3), line("33", 4)};
}

QDateTime at(QDate day, int hour, int minute)
{
    return QDateTime(day, QTime(hour, minute));
}

QAction *menuAction(MainWindow &w, const char *name)
{
    return w.menuBar()->findChild<QMenu *>("file")->findChild<QAction *>(QString::fromLatin1(name));
}

} // namespace

class TrayTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The autostart entry goes to a test folder, never the user's own.
        QStandardPaths::setTestModeEnabled(true);
    }

    // The icon carries today's count and follows it; the start tells of due records.
    void iconAndStartNotification()
    {
        ScopedFakeTray fake;
        Fixture fx(twoDue());
        FakeTray *tray = fake.tray();
        QVERIFY(tray->shown);
        // In the status line's words: today's apart from the overdue.
        const QLabel *status = fx.main->findChild<QLabel *>(QStringLiteral("Label2"));
        QCOMPARE(status->text(), QStringLiteral("今日到期 1 单，已逾期 1 单"));
        QCOMPARE(tray->toolTip, QStringLiteral("Pellaro\n") + status->text());
        QCOMPARE(tray->messages, QStringList{status->text() + QStringLiteral("。")});
        QCOMPARE(tray->menu, fx.main->tray()->menu());

        fx.list()->selectPositions({1});
        fx.main->markSelected(true);
        QCOMPARE(tray->toolTip, QStringLiteral("Pellaro\n") + status->text());
        QCOMPARE(tray->messages.size(), 1); // a mark is no reason to notify
        QVERIFY(TrayReminder::countIcon(1).pixmap(32).toImage() != TrayReminder::countIcon(0).pixmap(32).toImage());
    }

    // A copy on another shop's folder names it in the title and the tooltip;
    // a long path keeps its drive and its last folder within Windows' 127
    // characters of tooltip.
    void folderNamedInTitleAndTooltip()
    {
        const QString longPath = QStringLiteral("D:\\") + QStringLiteral("很长的文件夹名\\").repeated(20)
                                 + QStringLiteral("二号店");
        const struct
        {
            QString folder, title, heading;
        } cases[] = {
            {QString(), QStringLiteral("Pellaro"), QStringLiteral("Pellaro")},
            {QStringLiteral("D:\\店铺数据\\二号店"), QStringLiteral("Pellaro - D:\\店铺数据\\二号店"),
             QStringLiteral("Pellaro - D:\\店铺数据\\二号店")},
            {longPath, QStringLiteral("Pellaro - ") + longPath,
             QStringLiteral("Pellaro - ") + longPath.first(29) + u'…' + longPath.last(30)},
        };
        for (const auto &c : cases) {
            ScopedFakeTray fake;
            Fixture fx(twoDue());
            fx.main->setShownFolder(c.folder);
            QCOMPARE(fx.main->windowTitle(), c.title);
            const QString status = fx.main->findChild<QLabel *>(QStringLiteral("Label2"))->text();
            QCOMPARE(fake.tray()->toolTip, c.heading + u'\n' + status);
            QVERIFY(fake.tray()->toolTip.size() <= 127);
            fx.main->tray()->setUnknown(QStringLiteral("正在连接"));
            QCOMPARE(fake.tray()->toolTip, c.heading + QStringLiteral("：正在连接"));
        }
    }

    void nothingDueNoNotification()
    {
        ScopedFakeTray fake;
        Fixture fx({line("33", 4)});
        QVERIFY(fake.tray()->shown);
        QVERIFY(fake.tray()->messages.isEmpty());
        fx.main->tray()->setDailyReminder(true, QTime(9, 0), at(Today, 8, 0));
        fx.main->tray()->tick(at(Today, 9, 0));
        QVERIFY(fake.tray()->messages.isEmpty());
    }

    // Without a tray nothing is shown or said, and closing ends the program as it always has.
    void noTrayWorksAsBefore()
    {
        ScopedFakeTray fake(false);
        Fixture fx(twoDue());
        QVERIFY(!fake.tray()->shown);
        QVERIFY(fake.tray()->messages.isEmpty());
        fx.main->show();
        QVERIFY(fx.main->close());
        QVERIFY(fx.prompts.shown().isEmpty());
        // A tray that comes later (the panel started after the program) gets the icon.
        fake.tray()->available = true;
        fx.main->tray()->tick(at(Today, 7, 0));
        QVERIFY(fake.tray()->shown);
    }

    void theDayTurnsAndTells()
    {
        ScopedFakeTray fake;
        Fixture fx({line("11", 1), line("22", 5)});
        QVERIFY(fake.tray()->messages.isEmpty());
        fx.clock.setToday(Today.addDays(1));
        fx.main->checkIfDayTurned();
        QCOMPARE(fake.tray()->messages, QStringList{TrayReminder::notificationText(1)});
        fx.main->checkIfDayTurned(); // the same day: said once
        QCOMPARE(fake.tray()->messages.size(), 1);
    }

    // The time of day the user picked: once a day, once its time has come.
    void timedNotification_data()
    {
        QTest::addColumn<QTime>("remindAt");
        QTest::addColumn<QDateTime>("setAt");
        QTest::addColumn<QList<QDateTime>>("ticks");
        QTest::addColumn<int>("told");
        const QDate next = Today.addDays(1);
        QTest::newRow("not yet") << QTime(9, 0) << at(Today, 8, 0) << QList{at(Today, 8, 59)} << 0;
        QTest::newRow("its time") << QTime(9, 0) << at(Today, 8, 0) << QList{at(Today, 9, 0)} << 1;
        QTest::newRow("once a day") << QTime(9, 0) << at(Today, 8, 0)
                                    << QList{at(Today, 9, 0), at(Today, 9, 1), at(Today, 17, 0)} << 1;
        QTest::newRow("again the next day")
            << QTime(9, 0) << at(Today, 8, 0) << QList{at(Today, 9, 0), at(next, 8, 0), at(next, 9, 0)} << 2;
        QTest::newRow("past when started: tomorrow")
            << QTime(9, 0) << at(Today, 10, 0) << QList{at(Today, 10, 1), at(Today, 23, 59)} << 0;
        QTest::newRow("woken days later") << QTime(9, 0) << at(Today, 10, 0) << QList{at(Today.addDays(3), 11, 0)} << 1;
        QTest::newRow("another time") << QTime(14, 30) << at(Today, 8, 0)
                                      << QList{at(Today, 9, 0), at(Today, 14, 29), at(Today, 14, 30)} << 1;
    }
    void timedNotification()
    {
        QFETCH(QTime, remindAt);
        QFETCH(QDateTime, setAt);
        QFETCH(QList<QDateTime>, ticks);
        QFETCH(int, told);
        ScopedFakeTray fake;
        Fixture fx(twoDue());
        fake.tray()->messages.clear();
        fx.main->tray()->setDailyReminder(true, remindAt, setAt);
        for (const QDateTime &t : ticks)
            fx.main->tray()->tick(t);
        QCOMPARE(fake.tray()->messages.size(), told);

        // Turned off, it says nothing.
        fake.tray()->messages.clear();
        fx.main->tray()->setDailyReminder(false, remindAt, setAt);
        for (const QDateTime &t : ticks)
            fx.main->tray()->tick(t);
        QVERIFY(fake.tray()->messages.isEmpty());
    }

    // A click on the notification opens 检查结果; a click on the icon brings the main window back.
    void clicksOpenTheWindows()
    {
        ScopedFakeTray fake;
        Fixture fx(twoDue());
        fx.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.main.get()));
        if (fx.results())
            fx.results()->close();
        QTRY_VERIFY(!fx.results() || !fx.results()->isVisible() || fx.results()->isClosing());
        fake.tray()->clickMessage();
        QVERIFY(fx.results());
        QVERIFY(fx.results()->isVisible());
        QCOMPARE(fx.resultNumbers().size(), 2);

        fx.main->hide();
        fake.tray()->click();
        QVERIFY(fx.main->isVisible());
        fx.main->hide();
        fx.main->tray()->menu()->findChild<QAction *>("trayShow")->trigger();
        QVERIFY(fx.main->isVisible());
    }

    // Closing with a tray asks once what to do; the answer is kept, in the
    // folder's settings file, and 退出 always ends the program.
    void closeAsksOnceAndRemembers_data()
    {
        QTest::addColumn<bool>("toTray");
        QTest::newRow("to the tray") << true;
        QTest::newRow("quit") << false;
    }
    void closeAsksOnceAndRemembers()
    {
        QFETCH(bool, toTray);
        ScopedFakeTray fake;
        Fixture fx({line("33", 4)});
        fx.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.main.get()));
        fx.prompts.answerNext(toTray ? QMessageBox::Yes : QMessageBox::No);
        QCOMPARE(fx.main->close(), !toTray);
        QCOMPARE(fx.prompts.shown(), QStringList{MainWindow::closeQuestion()});
        QCOMPARE(fx.main->isVisible(), false);
        const auto kept = toTray ? Preferences::CloseAction::HideToTray : Preferences::CloseAction::Quit;
        QCOMPARE(fx.main->preferences().closeAction, kept);

        // Asked no more, in this run or the next.
        fx.main->show();
        QCOMPARE(fx.main->close(), !toTray);
        MainWindow again(*fx.book);
        QCOMPARE(again.preferences().closeAction, kept);
        QCOMPARE(fx.prompts.shown().size(), 1);

        fx.main->show();
        menuAction(*fx.main, "quit")->trigger();
        QVERIFY(!fx.main->isVisible());
        QCOMPARE(fx.prompts.shown().size(), 1);
    }

    // 取消 leaves the window open and decides nothing: the question comes again.
    void closeCancelled()
    {
        ScopedFakeTray fake;
        Fixture fx({line("33", 4)});
        fx.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.main.get()));
        fx.prompts.answerNext(QMessageBox::Cancel);
        QVERIFY(!fx.main->close());
        QVERIFY(fx.main->isVisible());
        QCOMPARE(fx.main->preferences().closeAction, Preferences::CloseAction::Ask);
        fx.prompts.answerNext(QMessageBox::Cancel);
        QVERIFY(!fx.main->close());
        QCOMPARE(fx.prompts.shown(), (QStringList{MainWindow::closeQuestion(), MainWindow::closeQuestion()}));
    }

    // 设置 keeps its choices in the folder's settings file; the add dialog
    // starts from the chosen days, and the autostart entry comes and goes.
    void settingsApplyAndPersist()
    {
        ScopedFakeTray fake;
        Fixture fx({line("33", 4)});
        QFile::remove(Autostart().entryName());
        QAction *settings = menuAction(*fx.main, "settingsAction");
        QVERIFY(settings);
        QCOMPARE(settings->text(), QStringLiteral("设置…(&S)"));
        QCOMPARE(fx.main->menuBar()->actions().first()->menu()->objectName(), QStringLiteral("file"));
        settings->trigger();
        SettingsDialog *s = fx.main->findChild<SettingsDialog *>("settings");
        QVERIFY(s);
        QVERIFY(QTest::qWaitForWindowExposed(s));
        QCOMPARE(s->findChild<QTimeEdit *>("remindAt")->time(), QTime(9, 0));
        QCOMPARE(s->findChild<QSpinBox *>("defaultDays")->value(), 7);
        QVERIFY(!s->findChild<QCheckBox *>("autostart")->isChecked()); // off by default
        QVERIFY(!s->findChild<QLabel *>("noTray"));

        s->findChild<QTimeEdit *>("remindAt")->setTime(QTime(18, 15));
        s->findChild<QSpinBox *>("defaultDays")->setValue(3);
        s->findChild<QComboBox *>("closeAction")->setCurrentIndex(2);
        s->findChild<QCheckBox *>("autostart")->setChecked(true);
        s->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();

        const Preferences kept = Preferences::load(QDir(fx.dir.path()).filePath(".pellaro.ini"));
        QCOMPARE(kept.remindAt, QTime(18, 15));
        QCOMPARE(kept.defaultDays, 3);
        QCOMPARE(kept.closeAction, Preferences::CloseAction::Quit);
        QCOMPARE(kept, fx.main->preferences());
        const Dialog d = open(fx);
        QCOMPARE(d.days()->currentData().toInt(), 3);
        d.w->close();

        const QSettings entry(Autostart().entryName(), QSettings::IniFormat);
        QVERIFY2(entry.value("Desktop Entry/Exec").toString().contains(fx.dir.path()),
                 qPrintable(entry.value("Desktop Entry/Exec").toString()));
        QCOMPARE(entry.value("Desktop Entry/Type").toString(), QStringLiteral("Application"));

        // Turned off, the entry goes; opened again, the window shows what was kept.
        s = fx.main->showSettings();
        QVERIFY(s->findChild<QCheckBox *>("autostart")->isChecked());
        QCOMPARE(s->findChild<QTimeEdit *>("remindAt")->time(), QTime(18, 15));
        s->findChild<QCheckBox *>("autostart")->setChecked(false);
        s->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QVERIFY(!QFile::exists(Autostart().entryName()));
    }

    // A copy started on another folder with a team database: its entry has a
    // name of its own and starts it the same way, database included.
    void autostartStartsAsThisRun()
    {
        ScopedFakeTray fake;
        Fixture fx({line("33", 4)});
        const QString name = Autostart::nameFor(fx.dir.path(), false);
        const QStringList arguments{"--data-folder", fx.dir.path(), "--database", "postgresql://a@127.0.0.1/shop"};
        fx.main->setAutostart(name, arguments);
        const Autostart entry(QString(), name);
        QFile::remove(entry.entryName());
        QVERIFY(fx.main->applySettings(fx.main->preferences(), true));
        QVERIFY(entry.isEnabled());
        QVERIFY(!Autostart().isEnabled());
        const QSettings file(entry.entryName(), QSettings::IniFormat);
        QCOMPARE(file.value("Desktop Entry/Exec").toString(),
                 Autostart::desktopExec(QCoreApplication::applicationFilePath(), arguments));
        QVERIFY(fx.main->applySettings(fx.main->preferences(), false));
        QVERIFY(!entry.isEnabled());
    }

    // A settings file that cannot be written: the choices hold for this run,
    // and the user is told they will not be there next time, nor the team switch.
    void unsavedSettingsAreTold()
    {
        ScopedFakeTray fake;
        Fixture fx({line("33", 4)});
        const QString ini = QDir(fx.dir.path()).filePath(".pellaro.ini");
        QFile::remove(ini);
        QVERIFY(QDir().mkdir(ini)); // a folder where the file would go: no one can write it
        Preferences wanted = fx.main->preferences();
        wanted.defaultDays = 3;
        wanted.teamDatabase = QStringLiteral("postgresql://kefu@127.0.0.1/shop");
        QVERIFY(!fx.main->applySettings(wanted, false));
        QCOMPARE(fx.main->preferences().defaultDays, 3);
        QCOMPARE(fx.told().last(), MainWindow::settingsNotSavedText(ini, true));
        QVERIFY(!fx.told().contains(MainWindow::teamChoiceText(true)));
    }

    void settingsWithoutTraySaySo()
    {
        ScopedFakeTray fake(false);
        Fixture fx;
        SettingsDialog *s = fx.main->showSettings();
        QVERIFY(s->findChild<QLabel *>("noTray"));
        QVERIFY(!s->findChild<QComboBox *>("closeAction")->isEnabled());
        QVERIFY(s->findChild<QSpinBox *>("defaultDays")->isEnabled());
        s->close();
    }
};

QTEST_MAIN(TrayTest)
#include "tray_test.moc"
