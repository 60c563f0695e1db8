// Starting with the computer: the command line each system reads back, and
// the settings kept beside the record file.

#include "core/Autostart.h"
#include "core/Preferences.h"
#include "gui/BookTexts.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace pellaro;

class AutostartTest : public QObject
{
    Q_OBJECT

private slots:
    // A desktop entry's Exec is unescaped twice (as a string, then as a
    // quoted argument): a folder with spaces, quotes or "%" must survive both.
    void desktopExec_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << QStringList{"--data-folder", "/home/u/orders"}
                               << "/opt/pellaro --data-folder /home/u/orders";
        QTest::newRow("space") << QStringList{"/home/u/my orders"} << "/opt/pellaro \"/home/u/my orders\"";
        QTest::newRow("Chinese") << QStringList{QStringLiteral("/home/u/订单")}
                                 << QStringLiteral("/opt/pellaro /home/u/订单");
        QTest::newRow("percent") << QStringList{"/a/100%"} << "/opt/pellaro /a/100%%";
        QTest::newRow("quote and dollar") << QStringList{"/a/\"x\"$y"} << "/opt/pellaro \"/a/\\\\\"x\\\\\"\\\\$y\"";
        QTest::newRow("backslash") << QStringList{"/a\\b"} << "/opt/pellaro \"/a\\\\\\\\b\"";
        QTest::newRow("empty") << QStringList{""} << "/opt/pellaro \"\"";
    }
    void desktopExec()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, exec);
        QCOMPARE(Autostart::desktopExec("/opt/pellaro", arguments), exec);
    }

    // As Windows' own parser splits a command line.
    void windowsCommand_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("command");
        QTest::newRow("spaces") << "C:/Program Files/Pellaro/pellaro.exe"
                                << QStringList{"--data-folder", "D:\\my orders"}
                                << "\"C:\\Program Files\\Pellaro\\pellaro.exe\" --data-folder \"D:\\my orders\"";
        QTest::newRow("folder ends in a backslash")
            << "C:/p.exe" << QStringList{"D:\\a b\\"} << "C:\\p.exe \"D:\\a b\\\\\"";
        QTest::newRow("quote") << "C:/p.exe" << QStringList{"a\"b"} << "C:\\p.exe \"a\\\"b\"";
    }
    void windowsCommand()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, command);
        QCOMPARE(Autostart::windowsCommand(program, arguments), command);
    }

#ifndef Q_OS_WIN
    void entryComesAndGoes()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("config/autostart"); // made when needed
        Autostart a(folder);
        QVERIFY(!a.isEnabled());
        Report error;
        QVERIFY(a.setEnabled(true, "/opt/pellaro", {"--data-folder", "/home/u/my orders"}, &error));
        QVERIFY(a.isEnabled());
        QFile entry(a.entryName());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(entry.readAll()).split(u'\n');
        QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
        QVERIFY(lines.contains(QStringLiteral("Exec=/opt/pellaro --data-folder \"/home/u/my orders\"")));
        QVERIFY(lines.contains(QStringLiteral("Type=Application")));
        QVERIFY(a.setEnabled(false, {}, {}, &error));
        QVERIFY(!a.isEnabled());
        QVERIFY(a.setEnabled(false, {}, {}, &error)); // already off

        // A file where the folder should be: refused, and said.
        QFile blocker(dir.filePath("blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Autostart b(dir.filePath("blocked"));
        QVERIFY(!b.setEnabled(true, "/opt/pellaro", {}, &error));
        QVERIFY2(reportText(error).contains(QStringLiteral("开机启动")), qPrintable(reportText(error)));
        QVERIFY(!b.isEnabled());
    }
#endif

    void preferencesRoundTripAndDefaults()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(".pellaro.ini");
        const Preferences defaults = Preferences::load(path);
        QCOMPARE(defaults.closeAction, Preferences::CloseAction::Ask);
        QCOMPARE(defaults.remindAt, QTime(9, 0));
        QCOMPARE(defaults.defaultDays, 7);
        QVERIFY(defaults.dailyReminder);

        Preferences p;
        p.closeAction = Preferences::CloseAction::HideToTray;
        p.dailyReminder = false;
        p.remindAt = QTime(7, 45);
        p.defaultDays = 15;
        p.save(path);
        QCOMPARE(Preferences::load(path), p);

        // Hand-edited nonsense falls back value by value.
        {
            QSettings s(path, QSettings::IniFormat);
            s.setValue("settings/defaultDays", 99);
            s.setValue("settings/remindAt", "25:00");
            s.setValue("settings/closeAction", "maybe");
        }
        const Preferences odd = Preferences::load(path);
        QCOMPARE(odd.defaultDays, 7);
        QCOMPARE(odd.remindAt, QTime(9, 0));
        QCOMPARE(odd.closeAction, Preferences::CloseAction::Ask);
        QVERIFY(!odd.dailyReminder);
    }
};

QTEST_GUILESS_MAIN(AutostartTest)
#include "autostart_test.moc"
