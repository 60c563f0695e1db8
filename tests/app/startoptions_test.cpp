// The command line and where the records live: beside a copy of the program
// in a folder of its own, in the user's data folder for an installed copy,
// wherever --data-folder says.

#include "app/StartOptions.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using pellaro::StartOptions;

// Checks how parseStartOptions turns a command line into an action, a data folder, a CSV file and
// a text to show, and how the folder helpers beside it behave on a real file system. initTestCase
// runs first and moves the user's folders into a temporary one, which the later slots rely on.
// Three of the tests are driven by tables: Qt Test runs the slot once for each row its _data slot
// adds. The current folder belongs to the whole process, so slots that change it put it back
// before comparing. The declaration here lets an Action be stored in those tables, and must come
// before its first use there.
Q_DECLARE_METATYPE(StartOptions::Action)

class StartOptionsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    // Set once in initTestCase, which does not create the folder; whereRecordsLive builds its
    // expected path from it.
    QString dataHome;

    // An install tree: <prefix>/bin for the program, the marker under share.
    static QString makeInstallTree(const QString &prefix)
    {
        QDir(prefix).mkpath(QStringLiteral("bin"));
        const QString bin = QDir(prefix).filePath(QStringLiteral("bin"));
        // The place of the marker is asked of the program's own code, so the tree fits wherever
        // isInstalledCopy looks. The check that follows keeps this helper from writing outside the
        // temporary folder. It ends the run with qFatal because QVERIFY returns without a value
        // and so cannot stand in a function that returns a QString.
        const QString marker = pellaro::installedMarker(bin);
        if (!marker.startsWith(prefix + QLatin1Char('/')))
            qFatal("the marker lies outside the install tree: %s", qPrintable(marker));
        QDir().mkpath(QFileInfo(marker).absolutePath());
        // The marker stays empty: a regular file at this path is enough for isInstalledCopy.
        QFile f(marker);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the marker");
        return bin;
    }

private slots:
    void initTestCase()
    {
        // Without this, Qt takes the application name from the executable, which here is the
        // test's own name and not the program's.
        QCoreApplication::setApplicationName(QStringLiteral("Pellaro"));
        // Never the real user's folders.
        dataHome = QDir(home.path()).filePath(QStringLiteral("data"));
        // The environment is the whole process's and is not restored, so every later slot sees
        // these values.
        qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());
        qputenv("HOME", home.path().toLocal8Bit());
    }

    void whereRecordsLive()
    {
        QTemporaryDir dir;
        const QString ownFolder = QDir(dir.path()).filePath(QStringLiteral("portable"));
        QDir().mkpath(ownFolder);
        const QString installedBin = makeInstallTree(QDir(dir.path()).filePath(QStringLiteral("usr")));

        // With no marker made for it, the folder counts as a copy in a folder of its own, and the
        // records go right beside the program.
        QVERIFY(!pellaro::isInstalledCopy(ownFolder));
        QCOMPARE(pellaro::defaultDataFolder(ownFolder), ownFolder);

        QVERIFY(pellaro::isInstalledCopy(installedBin));
        // Nothing has created this folder; only the path is compared.
        const QString userData = QDir(dataHome).filePath(QStringLiteral("Pellaro"));
        QCOMPARE(pellaro::defaultDataFolder(installedBin), userData);

        // A folder in the marker's place is not an install.
        const QString other = QDir(dir.path()).filePath(QStringLiteral("other/bin"));
        // mkpath makes a folder at the marker's full path, not just its parents. A check for mere
        // existence would take this for an install.
        QDir().mkpath(pellaro::installedMarker(other));
        QVERIFY(!pellaro::isInstalledCopy(other));

        // --data-folder wins over both, made absolute.
        for (const QString &exeFolder : {ownFolder, installedBin}) {
            // The relative folder goes against the current folder, not against exeFolder, so both
            // rounds must give the same path. It does not have to exist. The plain run after it
            // shows that the default still depends on exeFolder.
            const StartOptions o = pellaro::parseStartOptions(
                {QStringLiteral("pellaro"), QStringLiteral("--data-folder"), QStringLiteral("rel/records")}, exeFolder);
            QCOMPARE(o.action, StartOptions::Action::Run);
            QCOMPARE(o.dataFolder, QDir::current().absoluteFilePath(QStringLiteral("rel/records")));
            const StartOptions plain = pellaro::parseStartOptions({QStringLiteral("pellaro")}, exeFolder);
            QCOMPARE(plain.action, StartOptions::Action::Run);
            QCOMPARE(plain.dataFolder, pellaro::defaultDataFolder(exeFolder));
        }
        // The form with an equals sign arrives as one argument and must mean the same as two. An
        // absolute path comes through unchanged, Chinese characters included.
        const StartOptions equals = pellaro::parseStartOptions(
            {QStringLiteral("pellaro"), QStringLiteral("--data-folder=/srv/订单")}, ownFolder);
        QCOMPARE(equals.dataFolder, QStringLiteral("/srv/订单"));
    }

    void dataFolderIsResolvedAsTheSystemDoes_data()
    {
        // In a folder holding a/b/inner and lnk -> a/b/inner.
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("resolved"); // under the folder
        // ".." after a link goes up from where the link leads, not back over it.
        QTest::newRow("link then ..") << "lnk/../real"
                                      << "a/b/real";
        QTest::newRow("link then .., missing below") << "lnk/../real/new/sub"
                                                     << "a/b/real/new/sub";
        QTest::newRow("through the link") << "lnk/records"
                                          << "a/b/inner/records";
        // The system itself would refuse to walk through a missing folder. Here the ".." simply
        // cancels it: a/missing/.. is a, and b below it gives a/b.
        QTest::newRow("missing then ..") << "a/missing/../b"
                                         << "a/b";
        QTest::newRow("plain") << "a/b/./inner//"
                               << "a/b/inner";
    }

    void dataFolderIsResolvedAsTheSystemDoes()
    {
        QFETCH(QString, given);
        QFETCH(QString, resolved);
        QTemporaryDir dir;
        // The temporary folder may itself be reached through a link. The parsed folder has its
        // links resolved, so the expected paths must start from the resolved root too.
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        QVERIFY(QDir(root).mkpath(QStringLiteral("a/b/inner")));
        QVERIFY(
            QFile::link(QDir(root).filePath(QStringLiteral("a/b/inner")), QDir(root).filePath(QStringLiteral("lnk"))));
        // For "lnk/../real" the link leads to root/a/b/inner, ".." goes up to root/a/b, and the
        // result is root/a/b/real. Tidying the text alone would drop "lnk/.." and give root/real,
        // a different folder.
        const QString expected = QDir(root).filePath(resolved);
        // Given whole, and relative to the current folder.
        const StartOptions absolute = pellaro::parseStartOptions(
            {QStringLiteral("pellaro"), QStringLiteral("--data-folder"), root + u'/' + given}, root);
        QCOMPARE(absolute.dataFolder, expected);
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root));
        const StartOptions relative =
            pellaro::parseStartOptions({QStringLiteral("pellaro"), QStringLiteral("--data-folder"), given}, root);
        // Put back before the comparison: a failing QCOMPARE leaves the function at once, and the
        // later tests would then run in a folder that has been deleted.
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(relative.dataFolder, expected);
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<StartOptions::Action>("action");
        QTest::addColumn<QString>("says"); // a part of the text shown

        using A = StartOptions::Action;
        // The expected version comes from the build as a string literal. This row also fixes the
        // line end after the version; the next one looks for the number alone.
        QTest::newRow("version") << QStringList{"--version"} << A::ShowVersion
                                 << QStringLiteral("Pellaro %1\n").arg(QStringLiteral(PELLARO_EXPECTED_VERSION));
        QTest::newRow("-v") << QStringList{"-v"} << A::ShowVersion << QStringLiteral(PELLARO_EXPECTED_VERSION);
        QTest::newRow("help") << QStringList{"--help"} << A::ShowHelp << QStringLiteral("--data-folder");
        // commandLine passes /own as the program's folder. It has no install marker, so the help
        // must name /own itself as the default.
        QTest::newRow("-h names the default folder") << QStringList{"-h"} << A::ShowHelp << QStringLiteral("/own");
        QTest::newRow("help wins over a folder")
            << QStringList{"--data-folder", "/x", "--help"} << A::ShowHelp << QStringLiteral("--version");
        QTest::newRow("unknown option") << QStringList{"--dta-folder", "/x"} << A::Fail << QStringLiteral("dta-folder");
        QTest::newRow("folder missing") << QStringList{"--data-folder"} << A::Fail << QStringLiteral("--help");
        // A name of blanks only counts as empty, and the message speaks of the folder.
        QTest::newRow("folder empty") << QStringList{"--data-folder", " "} << A::Fail << QStringLiteral("文件夹");
        QTest::newRow("stray argument") << QStringList{"Data.txt"} << A::Fail << QStringLiteral("Data.txt");
        QTest::newRow("help names the CSV options")
            << QStringList{"-h"} << A::ShowHelp << QStringLiteral("--import-csv");
        QTest::newRow("export and import at once") << QStringList{"--export-csv", "a.csv", "--import-csv", "b.csv"}
                                                   << A::Fail << QStringLiteral("一次只能用一个");
        // An option without its value and, in the next row, one with an empty value are both
        // refused, but with different messages: the first points to --help, the second asks for a
        // file.
        QTest::newRow("export without a file") << QStringList{"--export-csv"} << A::Fail << QStringLiteral("--help");
        QTest::newRow("import of an empty name")
            << QStringList{"--import-csv", ""} << A::Fail << QStringLiteral("一个文件");
        // --utf8 goes only with --export-csv. Alone, with an import or with an .xlsx export it is
        // refused, and the message names the option it belongs to.
        QTest::newRow("utf8 alone") << QStringList{"--utf8"} << A::Fail << QStringLiteral("--export-csv");
        QTest::newRow("utf8 with an import")
            << QStringList{"--import-csv", "b.csv", "--utf8"} << A::Fail << QStringLiteral("--export-csv");
        QTest::newRow("utf8 with an .xlsx export")
            << QStringList{"--export-xlsx", "b.xlsx", "--utf8"} << A::Fail << QStringLiteral("--export-csv");
        QTest::newRow("two exports at once") << QStringList{"--export-xlsx", "a.xlsx", "--export-csv", "b.csv"}
                                             << A::Fail << QStringLiteral("一次只能用一个");
        // --import takes part in the same rule as the spreadsheet options: even with a database
        // named, only one of them may be given.
        QTest::newRow("a record file and a spreadsheet at once")
            << QStringList{"--database", "postgresql://a@127.0.0.1/shop", "--import", "a.txt", "--export-csv", "b.csv"}
            << A::Fail << QStringLiteral("一次只能用一个");
        QTest::newRow("help names the .xlsx export")
            << QStringList{"-h"} << A::ShowHelp << QStringLiteral("--export-xlsx 文件");
    }

    void csvOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<StartOptions::Action>("action");
        QTest::addColumn<bool>("utf8");
        using A = StartOptions::Action;
        QTest::newRow("export") << QStringList{"--export-csv", "订单.csv"} << A::ExportCsv << false;
        // Here --utf8 stands before the option it belongs to; the order does not matter.
        QTest::newRow("export as UTF-8") << QStringList{"--utf8", "--export-csv", "订单.csv"} << A::ExportCsv << true;
        QTest::newRow("import") << QStringList{"--import-csv", "订单.csv"} << A::ImportCsv << false;
        // The option decides the action, not the file's ending. Keeping the same name in each row
        // lets csvOptions compare them all with one path.
        QTest::newRow("export as .xlsx") << QStringList{"--export-xlsx", "订单.csv"} << A::ExportXlsx << false;
        // The team's list, the same way.
        const QString url = QStringLiteral("postgresql://a@127.0.0.1/shop");
        // --database stands before the file option here and after it in the next row; both orders
        // must parse.
        QTest::newRow("team export") << QStringList{"--database", url, "--export-csv", "订单.csv"} << A::ExportCsv << false;
        QTest::newRow("team import") << QStringList{"--import-csv", "订单.csv", "--database", url} << A::ImportCsv << false;
    }
    // The file is taken from the current folder; the data folder is the usual one.
    void csvOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(StartOptions::Action, action);
        QFETCH(bool, utf8);
        QTemporaryDir dir;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // The first argument is the program's own path, as in a real command line, and is not
        // taken for a stray argument.
        arguments.prepend(QStringLiteral("/usr/bin/pellaro"));
        arguments << QStringLiteral("--data-folder") << dir.path();
        const StartOptions o = pellaro::parseStartOptions(arguments, QStringLiteral("/own"));
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(o.action, action);
        QCOMPARE(o.csvUtf8, utf8);
        // The current folder is already put back, so this can match only if the name was made
        // absolute during parsing.
        QCOMPARE(o.csvFile, QDir(dir.path()).filePath(QStringLiteral("订单.csv")));
        QCOMPARE(o.dataFolder, QFileInfo(dir.path()).canonicalFilePath());
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(StartOptions::Action, action);
        QFETCH(QString, says);
        arguments.prepend(QStringLiteral("/usr/bin/pellaro"));
        const StartOptions o = pellaro::parseStartOptions(arguments, QStringLiteral("/own"));
        QCOMPARE(o.action, action);
        // Only a part of the text is looked for, so the rest of the wording may change without
        // breaking the row.
        QVERIFY2(o.text.contains(says), qPrintable(o.text));
        // Each row ends in help, version or failure, and none of these hands out a data folder,
        // not even "--data-folder /x --help".
        QVERIFY(o.dataFolder.isEmpty());
    }

    // The autostart entry starts the program as this run was started: the
    // folder always, the team database when the command line named it.
    void restartArguments()
    {
        QTemporaryDir own;
        QTemporaryDir other;
        // restartArguments is compared as text and carries the resolved folder, so the expected
        // ones are resolved as well.
        const QString ownFolder = QFileInfo(own.path()).canonicalFilePath();
        const QString otherFolder = QFileInfo(other.path()).canonicalFilePath();
        const QString url = QStringLiteral("postgresql://店员@127.0.0.1:5432/shop?sslmode=require");
        // The arguments leave out the program's path, which the loop puts in front. In the third
        // case own.path() + "/." resolves to ownFolder and so still counts as the default. In the
        // last one the database is given first, yet the folder comes first in the result: the
        // order is fixed, whatever the command line had.
        const struct
        {
            QStringList arguments;
            QStringList restart;
            bool defaultFolder;
        } cases[] = {
            {{}, {"--data-folder", ownFolder}, true},
            {{"--data-folder", otherFolder}, {"--data-folder", otherFolder}, false},
            {{"--data-folder", own.path() + "/."}, {"--data-folder", ownFolder}, true},
            {{"--database", url}, {"--data-folder", ownFolder, "--database", url}, true},
            {{"--database", url, "--data-folder", otherFolder},
             {"--data-folder", otherFolder, "--database", url},
             false},
        };
        for (const auto &c : cases) {
            const StartOptions o = pellaro::parseStartOptions(QStringList{"/usr/bin/pellaro"} + c.arguments, ownFolder);
            QCOMPARE(o.action, StartOptions::Action::Run);
            QCOMPARE(pellaro::restartArguments(o), c.restart);
            QCOMPARE(pellaro::isDefaultDataFolder(o.dataFolder, ownFolder), c.defaultFolder);
        }
        // Two folders that do not exist yet are two folders.
        QVERIFY(!pellaro::isDefaultDataFolder(QDir(own.path()).filePath("a"), QDir(own.path()).filePath("b")));
    }

    void makeDataFolder()
    {
        QTemporaryDir dir;
        QString error;
        // None of the three levels exists yet; the parents must be made along with the folder.
        const QString nested = QDir(dir.path()).filePath(QStringLiteral("a/b/Pellaro"));
        QVERIFY(pellaro::makeDataFolder(nested, &error));
        QVERIFY(QFileInfo(nested).isDir());
        QVERIFY(pellaro::makeDataFolder(nested, &error)); // there already

        const QString file = QDir(dir.path()).filePath(QStringLiteral("a file"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(!pellaro::makeDataFolder(file, &error));
        QVERIFY2(error.contains(QStringLiteral("不是文件夹")) && error.contains(file), qPrintable(error));
        // Nothing can be made below a regular file, even by root, so this failure does not depend
        // on permissions. It has its own message, apart from the one for a file at the very name.
        QVERIFY(!pellaro::makeDataFolder(QDir(file).filePath(QStringLiteral("below")), &error));
        QVERIFY2(error.contains(QStringLiteral("无法建立")), qPrintable(error));
        // With no name there is no path to report, so the message points to the option that sets
        // one.
        QVERIFY(!pellaro::makeDataFolder(QString(), &error));
        QVERIFY2(error.contains(QStringLiteral("--data-folder")), qPrintable(error));
    }

    // The start's look at its own folder tries a file there and leaves
    // nothing behind; a file is no folder to write in. (Permissions do not
    // stop the root these tests may run as: the Windows tests make a folder
    // that cannot be written.)
    void canWriteIn()
    {
        QTemporaryDir dir;
        QVERIFY(pellaro::canWriteIn(dir.path()));
        // Hidden entries are listed too, or a trial file whose name starts with a dot would go
        // unnoticed.
        QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        QFile file(QDir(dir.path()).filePath(QStringLiteral("a file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(!pellaro::canWriteIn(file.fileName()));
        QVERIFY(!pellaro::canWriteIn(QDir(dir.path()).filePath(QStringLiteral("missing"))));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(StartOptionsTest)
#include "startoptions_test.moc"
