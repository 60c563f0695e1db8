#include "app/StartOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace pellaro {

QString versionText()
{
    return QStringLiteral(PELLARO_VERSION);
}

QString installedMarker(const QString &executableFolder)
{
    return QDir::cleanPath(QDir(executableFolder).filePath(QStringLiteral(PELLARO_INSTALLED_MARKER)));
}

bool isInstalledCopy(const QString &executableFolder)
{
    return QFileInfo(installedMarker(executableFolder)).isFile();
}

QString defaultDataFolder(const QString &executableFolder)
{
    if (!isInstalledCopy(executableFolder))
        return QDir(executableFolder).absolutePath();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString resolvedFolder(const QString &path)
{
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
#ifdef Q_OS_UNIX
    // Cleaning the text would take "link/.." for nothing, where the system
    // goes up from wherever the link leads. The longest part that exists is
    // resolved by the system; only what is still to be made is cleaned as
    // text (a folder that does not exist yet is no link).
    const QStringList parts = absolute.split(u'/');
    for (qsizetype n = parts.size(); n > 1; --n) {
        const QString canonical = QFileInfo(parts.first(n).join(u'/')).canonicalFilePath();
        if (canonical.isEmpty())
            continue;
        const QString rest = parts.sliced(n).join(u'/');
        return QDir::cleanPath(rest.isEmpty() ? canonical : canonical + u'/' + rest);
    }
#endif
    return QDir::cleanPath(absolute);
}

StartOptions parseStartOptions(const QStringList &arguments, const QString &executableFolder)
{
    QCommandLineParser parser;
    const QCommandLineOption dataFolder(QStringLiteral("data-folder"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    const QCommandLineOption exportCsv(QStringLiteral("export-csv"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption importCsv(QStringLiteral("import-csv"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption exportXlsx(QStringLiteral("export-xlsx"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption utf8(QStringLiteral("utf8"), QString());
    const QCommandLineOption database(QStringLiteral("database"), QString(), QStringLiteral("URL"));
    const QCommandLineOption import(QStringLiteral("import"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption exportFile(QStringLiteral("export"), QString(), QStringLiteral("FILE"));
    parser.addOptions(
        {dataFolder, help, version, exportCsv, importCsv, exportXlsx, utf8, database, import, exportFile});

    StartOptions options;
    const QString program = arguments.isEmpty() ? QStringLiteral("pellaro") : QFileInfo(arguments.first()).fileName();
    if (!parser.parse(arguments)) {
        options.action = StartOptions::Action::Fail;
        options.text = QStringLiteral("命令行有误：%1").arg(parser.errorText());
    } else if (!parser.positionalArguments().isEmpty()) {
        options.action = StartOptions::Action::Fail;
        options.text = QStringLiteral("多余的参数：%1").arg(parser.positionalArguments().join(QLatin1Char(' ')));
    } else if (parser.isSet(dataFolder) && parser.value(dataFolder).trimmed().isEmpty()) {
        options.action = StartOptions::Action::Fail;
        options.text = QStringLiteral("--data-folder 后面要写一个文件夹。");
    } else if (int(parser.isSet(exportCsv)) + int(parser.isSet(importCsv)) + int(parser.isSet(exportXlsx)) > 1) {
        options.action = StartOptions::Action::Fail;
        options.text = QStringLiteral("--export-csv、--export-xlsx 和 --import-csv 一次只能用一个。");
    } else if ((parser.isSet(exportCsv) && parser.value(exportCsv).trimmed().isEmpty())
               || (parser.isSet(importCsv) && parser.value(importCsv).trimmed().isEmpty())
               || (parser.isSet(exportXlsx) && parser.value(exportXlsx).trimmed().isEmpty())) {
        options.action = StartOptions::Action::Fail;
        options.text = QStringLiteral("--export-csv、--export-xlsx 和 --import-csv 后面要写一个文件。");
    } else if (parser.isSet(utf8) && !parser.isSet(exportCsv)) {
        options.action = StartOptions::Action::Fail;
        options.text = QStringLiteral("--utf8 只和 --export-csv 一起用。");
    } else if (parser.isSet(database) && parser.value(database).trimmed().isEmpty()) {
        options.action = StartOptions::Action::Fail;
        options.text = QStringLiteral("--database 后面要写数据库地址，例如 postgresql://用户@主机:5432/数据库。");
    } else if ((parser.isSet(import) || parser.isSet(exportFile)) && !parser.isSet(database)) {
        options.action = StartOptions::Action::Fail;
        options.text = QStringLiteral("--import 和 --export 只和 --database 一起用。");
    } else if (parser.isSet(import) && parser.isSet(exportFile)) {
        options.action = StartOptions::Action::Fail;
        options.text = QStringLiteral("--import 和 --export 一次只能用一个。");
    } else if ((parser.isSet(import) && parser.value(import).trimmed().isEmpty())
               || (parser.isSet(exportFile) && parser.value(exportFile).trimmed().isEmpty())) {
        options.action = StartOptions::Action::Fail;
        options.text = QStringLiteral("--import 和 --export 后面要写一个文件。");
    } else if ((parser.isSet(import) || parser.isSet(exportFile))
               && (parser.isSet(exportCsv) || parser.isSet(importCsv) || parser.isSet(exportXlsx))) {
        options.action = StartOptions::Action::Fail;
        options.text = QStringLiteral("--import、--export 和 --export-csv、--export-xlsx、--import-csv 一次只能用一个。");
    }
    if (options.action == StartOptions::Action::Fail) {
        options.text += QStringLiteral("\n用 %1 --help 查看用法。").arg(program);
        return options;
    }

    if (parser.isSet(help)) {
        options.action = StartOptions::Action::ShowHelp;
        options.text =
            QStringLiteral("用法：%1 [--data-folder 文件夹] [--export-xlsx 文件 | --export-csv 文件 [--utf8] |\n"
                           "      %1                          --import-csv 文件]\n"
                           "      %1 [--data-folder 文件夹] --database 地址 [--import 文件 | --export 文件 |\n"
                           "      %1                          --export-xlsx 文件 | --export-csv 文件 [--utf8] |\n"
                           "      %1                          --import-csv 文件]\n"
                           "Pellaro 提醒哪些订单今天需要确认。\n"
                           "\n"
                           "  --data-folder 文件夹  数据文件 Data.txt 所在的文件夹，没有时新建。\n"
                           "                        不写时用：%2\n"
                           "                        （单独放在一个文件夹里的 Pellaro 用它自己的文件夹，\n"
                           "                        安装的 Pellaro 用这个用户的数据文件夹）\n"
                           "  --export-xlsx 文件    把全部记录导出为 .xlsx 表格，不打开窗口。\n"
                           "  --export-csv 文件     把全部记录导出为 CSV 表格（GB18030 编码），不打开窗口。\n"
                           "  --utf8                导出时改用带 BOM 的 UTF-8 编码。\n"
                           "  --import-csv 文件     从 CSV 或制表符分隔的表格导入记录，不打开窗口；\n"
                           "                        按标题认出各列，认不出QQ列或旺旺列时不导入；\n"
                           "                        列出不导入的行，有行被拒绝时退出码为 1。\n"
                           "  --database 地址       团队模式：记录在 PostgreSQL 数据库里，地址如\n"
                           "                        postgresql://用户@主机:5432/数据库?sslmode=verify-full；\n"
                           "                        密码不写在地址里，放在 %3。\n"
                           "                        和 --export-xlsx、--export-csv、--import-csv 一起时，\n"
                           "                        导出或导入的是数据库里的记录；导入时半年内被删除的\n"
                           "                        记录不会再加回来。\n"
                           "  --import 文件         （和 --database 一起）把 Data.txt 格式的文件里的记录\n"
                           "                        加进数据库，不打开窗口；同一文件再导入不会重复。\n"
                           "  --export 文件         （和 --database 一起）把数据库的全部记录写成\n"
                           "                        Data.txt 格式的文件（GB18030），不打开窗口。\n"
                           "  -h, --help            显示这段帮助。\n"
                           "  -v, --version         显示版本号。\n")
                .arg(program, QDir::toNativeSeparators(defaultDataFolder(executableFolder)),
#ifdef Q_OS_WIN
                     QStringLiteral("%APPDATA%\\postgresql\\pgpass.conf"));
#else
                     QStringLiteral("~/.pgpass 或 PGPASSWORD"));
#endif
        return options;
    }
    if (parser.isSet(version)) {
        options.action = StartOptions::Action::ShowVersion;
        options.text = QStringLiteral("Pellaro %1\n").arg(versionText());
        return options;
    }
    options.dataFolder =
        parser.isSet(dataFolder) ? resolvedFolder(parser.value(dataFolder)) : defaultDataFolder(executableFolder);
    options.database = parser.value(database).trimmed();
    if (parser.isSet(import)) {
        options.action = StartOptions::Action::TeamImport;
        options.recordFile = QFileInfo(parser.value(import)).absoluteFilePath();
    } else if (parser.isSet(exportFile)) {
        options.action = StartOptions::Action::TeamExport;
        options.recordFile = QFileInfo(parser.value(exportFile)).absoluteFilePath();
    } else if (parser.isSet(exportCsv)) {
        options.action = StartOptions::Action::ExportCsv;
        options.csvFile = QFileInfo(parser.value(exportCsv)).absoluteFilePath();
        options.csvUtf8 = parser.isSet(utf8);
    } else if (parser.isSet(exportXlsx)) {
        options.action = StartOptions::Action::ExportXlsx;
        options.csvFile = QFileInfo(parser.value(exportXlsx)).absoluteFilePath();
    } else if (parser.isSet(importCsv)) {
        options.action = StartOptions::Action::ImportCsv;
        options.csvFile = QFileInfo(parser.value(importCsv)).absoluteFilePath();
    }
    return options;
}

QStringList restartArguments(const StartOptions &options)
{
    QStringList arguments{QStringLiteral("--data-folder"), QDir::toNativeSeparators(options.dataFolder)};
    if (!options.database.isEmpty())
        arguments << QStringLiteral("--database") << options.database;
    return arguments;
}

bool isDefaultDataFolder(const QString &folder, const QString &executableFolder)
{
    const QFileInfo given(folder);
    const QFileInfo fallback(defaultDataFolder(executableFolder));
    // Where both exist QFileInfo compares as the system does (links
    // resolved, Windows' letter case ignored); it takes any two missing
    // folders for one, so those are compared as text.
    if (given.exists() && fallback.exists())
        return given == fallback;
    return QDir::cleanPath(given.absoluteFilePath()) == QDir::cleanPath(fallback.absoluteFilePath());
}

bool canWriteIn(const QString &folder)
{
    // Trying is the only sure test: Windows' access lists, a read-only
    // share or medium, a folder only an administrator may change.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".pellaro-write-test-XXXXXX")));
    return probe.open();
}

QString ownFolderUnwritableText(const QString &folder)
{
    return QStringLiteral("Pellaro 不能在它所在的文件夹 %1 里保存记录：这个文件夹不允许写入"
                          "（例如 C:\\Program Files 下的文件夹只有管理员才能写入）。\n\n"
                          "请用安装程序 pellaro-%2-setup.exe 安装 Pellaro（记录会放在 %APPDATA%\\Pellaro 里），"
                          "或者把整个 Pellaro 文件夹移到能写入的地方（如 D:\\Pellaro 或桌面），"
                          "或者用 --data-folder 指定一个能写入的文件夹。")
        .arg(QDir::toNativeSeparators(folder), versionText());
}

bool makeDataFolder(const QString &folder, QString *error)
{
    if (folder.isEmpty()) {
        *error = QStringLiteral("找不到这个用户的数据文件夹，请用 --data-folder 指定一个文件夹。");
        return false;
    }
    const QFileInfo info(folder);
    const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
    if (info.exists() && !info.isDir()) {
        *error = QStringLiteral("%1 不是文件夹，无法在里面保存数据文件。").arg(shown);
        return false;
    }
    if (!info.exists() && !QDir().mkpath(folder)) {
        *error = QStringLiteral("无法建立数据文件夹 %1，请检查它的上一级文件夹是否存在、能否写入。").arg(shown);
        return false;
    }
    return true;
}

} // namespace pellaro
