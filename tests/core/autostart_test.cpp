// Starting with the computer: the command line each system reads back, and
// the settings kept beside the record file.

#include "core/Autostart.h"
#include "core/Preferences.h"
#include "gui/BookTexts.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace pellaro;

namespace {

// A desktop entry's value as a reader takes it: the escapes \s, \n, \t, \r
// and \\ undone, any other backslash kept for the next reader.
QString unescapeValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        if (next == u's')
            out += u' ';
        else if (next == u'n')
            out += u'\n';
        else if (next == u't')
            out += u'\t';
        else if (next == u'r')
            out += u'\r';
        else if (next == u'\\')
            out += u'\\';
        else
            out += QString(c) + next;
    }
    return out;
}

// Exec's arguments as a launcher splits them: the value unescaped, then the
// double quotes read, then "%%" taken for "%". Reserved characters outside
// quotes and field codes fail the test: nothing may reach a shell or be
// replaced by a file name.
QStringList splitExec(const QString &value, QString *fault)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const QString text = unescapeValue(value);
    QStringList args;
    QString current;
    bool inArg = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u' ') {
            if (inArg)
                args << current;
            current.clear();
            inArg = false;
        } else if (c == u'"') {
            inArg = true;
            for (++i;; ++i) {
                if (i == text.size()) {
                    *fault = QStringLiteral("unclosed quote");
                    return {};
                }
                QChar q = text.at(i);
                if (q == u'"')
                    break;
                if (q == u'\\') {
                    const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
                    if (next != u'"' && next != u'`' && next != u'$' && next != u'\\') {
                        *fault = QStringLiteral("a lone backslash in quotes");
                        return {};
                    }
                    q = text.at(++i);
                }
                current += q;
            }
        } else if (reserved.contains(c)) {
            *fault = QStringLiteral("unquoted %1").arg(c);
            return {};
        } else {
            inArg = true;
            current += c;
        }
    }
    if (inArg)
        args << current;
    for (QString &a : args) {
        QString plain;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a.at(i) == u'%') {
                if (i + 1 == a.size() || a.at(i + 1) != u'%') {
                    *fault = QStringLiteral("a field code in %1").arg(a);
                    return {};
                }
                ++i;
            }
            plain += a.at(i);
        }
        a = plain;
    }
    return args;
}

// A command line as CommandLineToArgvW splits it: the program up to the next
// quote, then arguments where 2n backslashes before a quote are n and the
// quote opens or closes, 2n+1 are n and a literal quote.
QStringList splitWindows(const QString &line)
{
    QStringList args;
    qsizetype i = 0;
    if (line.startsWith(u'"')) {
        const qsizetype close = line.indexOf(u'"', 1);
        args << line.mid(1, close - 1);
        i = close + 1;
    } else {
        i = line.indexOf(u' ');
        args << line.left(i);
    }
    QString current;
    bool inArg = false;
    bool quoted = false;
    while (i < line.size()) {
        const QChar c = line.at(i);
        if (c == u'\\') {
            qsizetype n = 0;
            while (i < line.size() && line.at(i) == u'\\') {
                ++n;
                ++i;
            }
            if (i < line.size() && line.at(i) == u'"') {
                current += QString(n / 2, u'\\');
                if (n % 2) {
                    current += u'"';
                    ++i;
                }
            } else {
                current += QString(n, u'\\');
            }
            inArg = true;
            continue;
        }
        if (c == u'"') {
            quoted = !quoted;
            inArg = true;
        } else if ((c == u' ' || c == u'\t') && !quoted) {
            if (inArg)
                args << current;
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
        ++i;
    }
    if (inArg)
        args << current;
    return args;
}

// Folder names that try to break out of their place in either system's line.
const QStringList &hostileFolders()
{
    static const QStringList folders{
        QStringLiteral("a\nExec=touch x\nX="),
        QStringLiteral("/home/u/my orders"),
        QStringLiteral("/home/u/100%f %% %U"),
        QStringLiteral("/a/\"x\"$y"),
        QStringLiteral("/a/$(touch x)"),
        QStringLiteral("/a/`touch x`"),
        QStringLiteral("/a/b;touch x;"),
        QStringLiteral("C:\\shop\\"),
        QStringLiteral("C:\\a\\\\\"b\\"),
        QStringLiteral("/a/tab\there"),
        QStringLiteral("/a/cr\rX=1"),
        QStringLiteral(" /a/leading space"),
        QStringLiteral("/home/u/订单"),
        QStringLiteral("/a/it's ~ <in> | & * ? # (x)"),
        QStringLiteral("/a/\\s\\n\\\\"),
        QString(),
    };
    return folders;
}

const QString Url = QStringLiteral("postgresql://店员@127.0.0.1:5432/shop?sslmode=require");

} // namespace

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
        QTest::newRow("newline") << QStringList{"a\nExec=x"} << "/opt/pellaro \"a\\nExec=x\"";
        QTest::newRow("empty") << QStringList{""} << "/opt/pellaro \"\"";
    }
    void desktopExec()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, exec);
        QCOMPARE(Autostart::desktopExec("/opt/pellaro", arguments), exec);
    }

    // Every hostile folder comes back from Exec as one argument, whole.
    void desktopExecReadsBack()
    {
        for (const QString &folder : hostileFolders()) {
            const QStringList args{"--data-folder", folder, "--database", Url};
            const QString exec = Autostart::desktopExec("/opt/my apps/pellaro", args);
            QVERIFY2(!exec.contains(u'\n') && !exec.contains(u'\r'), qPrintable(folder));
            QString fault;
            QCOMPARE(splitExec(exec, &fault), QStringList{"/opt/my apps/pellaro"} + args);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
    }

    // Every part quoted, as Windows' own parser splits a command line.
    void windowsCommand_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("command");
        QTest::newRow("spaces") << "C:/Program Files/Pellaro/pellaro.exe"
                                << QStringList{"--data-folder", "D:\\my orders"}
                                << "\"C:\\Program Files\\Pellaro\\pellaro.exe\" \"--data-folder\" \"D:\\my orders\"";
        QTest::newRow("folder ends in a backslash")
            << "C:/p.exe" << QStringList{"D:\\a b\\"} << "\"C:\\p.exe\" \"D:\\a b\\\\\"";
        QTest::newRow("quote") << "C:/p.exe" << QStringList{"a\"b"} << "\"C:\\p.exe\" \"a\\\"b\"";
        QTest::newRow("backslashes before a quote")
            << "C:/p.exe" << QStringList{"a\\\\\"b"} << "\"C:\\p.exe\" \"a\\\\\\\\\\\"b\"";
        QTest::newRow("empty") << "C:/p.exe" << QStringList{""} << "\"C:\\p.exe\" \"\"";
    }
    void windowsCommand()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, command);
        QCOMPARE(Autostart::windowsCommand(program, arguments), command);
        QCOMPARE(splitWindows(command), QStringList{QString(program).replace(u'/', u'\\')} + arguments);
    }

    void windowsCommandReadsBack()
    {
        for (const QString &folder : hostileFolders()) {
            const QStringList args{"--data-folder", folder, "--database", Url};
            const QString command = Autostart::windowsCommand("C:/Program Files/Pellaro/pellaro.exe", args);
            QCOMPARE(splitWindows(command), QStringList{"C:\\Program Files\\Pellaro\\pellaro.exe"} + args);
        }
    }

    // The default folder keeps the one name entries always had; any other
    // folder an entry of its own, the same however its path is written.
    void entryNames()
    {
        QCOMPARE(Autostart::nameFor("/home/u/.local/share/Pellaro", true), QStringLiteral("Pellaro"));
        const QString a = Autostart::nameFor("/srv/shop-a", false);
        const QString b = Autostart::nameFor("/srv/shop-b", false);
        QVERIFY2(QRegularExpression("^Pellaro-[0-9a-f]{8}$").match(a).hasMatch(), qPrintable(a));
        QVERIFY(a != b);
        QCOMPARE(Autostart::nameFor("/srv/shop-a/", false), a);
        QCOMPARE(Autostart::nameFor("/srv/./shop-a", false), a);
        QCOMPARE(Autostart::nameFor("a\nExec=touch x\nX=", false).size(), a.size());
        QCOMPARE(Autostart().name(), QStringLiteral("Pellaro"));
    }

#ifndef Q_OS_WIN
    void entryComesAndGoes()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("config/autostart"); // made when needed
        Autostart a(folder);
        QCOMPARE(a.entryName(), QDir(folder).filePath("pellaro.desktop"));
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
        QVERIFY(lines.contains(QStringLiteral("Name=Pellaro")));

        // A second shop's folder: an entry of its own, beside the first.
        Autostart other(folder, Autostart::nameFor("/srv/shop-b", false));
        QVERIFY(!other.isEnabled());
        QVERIFY(other.setEnabled(true, "/opt/pellaro", {"--data-folder", "/srv/shop-b"}, &error, "/srv/shop-b"));
        QCOMPARE(QFileInfo(other.entryName()).fileName(), other.name().toLower() + ".desktop");
        QVERIFY(a.isEnabled() && other.isEnabled());
        QVERIFY(a.setEnabled(false, {}, {}, &error));
        QVERIFY(!a.isEnabled());
        QVERIFY(other.isEnabled());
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

    // A hostile folder name yields an entry with its keys and no other, each
    // once, whose Exec starts the program on that folder and nothing else;
    // desktop-file-validate, where installed, finds nothing to say.
    void hostileFolderEntries()
    {
        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        if (validator.isEmpty())
            qWarning("desktop-file-validate is not installed: the entries are not validated");
        const QSet<QString> keys{"Type", "Name", "Comment", "Exec", "Icon", "Terminal", "X-GNOME-Autostart-enabled"};
        for (const QString &folder : hostileFolders()) {
            QTemporaryDir dir;
            Autostart a(dir.path(), Autostart::nameFor(folder, false));
            const QStringList args{"--data-folder", folder, "--database", Url};
            Report error;
            QVERIFY(a.setEnabled(true, "/opt/my apps/pellaro", args, &error, folder));
            QFile file(a.entryName());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY2(!bytes.contains('\r'), qPrintable(folder)); // some readers end a line there too
            const QStringList lines = QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
            QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
            QHash<QString, QString> values;
            for (const QString &line : lines.mid(1)) {
                const qsizetype eq = line.indexOf(u'=');
                QVERIFY2(eq > 0, qPrintable(line));
                const QString key = line.left(eq);
                QVERIFY2(keys.contains(key) && !values.contains(key), qPrintable(line));
                values.insert(key, line.mid(eq + 1));
            }
            QCOMPARE(values.size(), keys.size());
            QString fault;
            QCOMPARE(splitExec(values.value("Exec"), &fault), QStringList{"/opt/my apps/pellaro"} + args);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            QCOMPARE(unescapeValue(values.value("Name")),
                     folder.isEmpty() ? QStringLiteral("Pellaro") : QStringLiteral("Pellaro（%1）").arg(folder));

            if (validator.isEmpty())
                continue;
            QProcess validate;
            validate.start(validator, {a.entryName()});
            QVERIFY(validate.waitForFinished(30000));
            const QByteArray said = validate.readAllStandardOutput() + validate.readAllStandardError();
            QVERIFY2(validate.exitCode() == 0 && said.trimmed().isEmpty(),
                     qPrintable(folder + u'\n' + QString::fromUtf8(bytes) + QString::fromUtf8(said)));
        }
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
        QVERIFY(p.save(path));
        QCOMPARE(Preferences::load(path), p);
        // Where nothing can be written (a folder stands in the file's place), saving says so.
        const QString blocked = dir.filePath("blocked.ini");
        QVERIFY(QDir().mkdir(blocked));
        QVERIFY(!p.save(blocked));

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
