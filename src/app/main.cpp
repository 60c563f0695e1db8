#include "app/CsvCommand.h"
#include "app/FolderLock.h"
#include "app/Handover.h"
#include "app/StartOptions.h"
#ifdef PELLARO_HAVE_TEAM
#include "app/TeamCommand.h"
#include "core/TeamLink.h"
#endif
#include "core/Autostart.h"
#include "core/OrderBook.h"
#include "core/Platform.h"
#include "core/Preferences.h"
#include "gui/BookTexts.h"
#include "gui/MainWindow.h"
#include "gui/MessageBar.h"
#include "gui/Prompt.h"
#include "gui/Shell.h"

#ifdef PELLARO_BENCH_HOOK
#include "BenchHook.h"
#endif

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>
#endif

namespace {

#ifndef PELLARO_HAVE_TEAM
QString teamMissingText()
{
    return QStringLiteral("这个版本的 Pellaro 没有团队模式（PostgreSQL），只能使用数据文件。");
}
#endif

// The command line as the user typed it. On Windows argv is in the ANSI code
// page, which turns a Chinese folder name into "??"; the wide command line
// holds it whole.
QStringList commandLine(int argc, char *argv[])
{
    QStringList arguments;
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    int count = 0;
    if (LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            arguments << QString::fromWCharArray(wide[i]);
        LocalFree(wide);
    }
#else
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
#endif
    return arguments;
}

// The program's own folder, found before any QApplication exists: --help and
// --version need no screen. Linux and Windows name the running executable
// itself; elsewhere argv[0] is looked up as the system would.
QString executableFolder(const char *argv0)
{
#ifdef Q_OS_WIN
    Q_UNUSED(argv0);
    // Long paths are rare, but a cut one would be a wrong folder: grow until it fits.
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, self.data(), DWORD(self.size()));
        if (n == 0)
            return {};
        if (n < self.size())
            return QFileInfo(QString::fromWCharArray(self.data(), int(n))).absolutePath();
        self.resize(self.size() * 2);
    }
#else
#ifdef Q_OS_LINUX
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!self.isEmpty())
        return QFileInfo(self).absolutePath();
#endif
    QString path = QString::fromLocal8Bit(argv0);
    if (!path.contains(QLatin1Char('/')) && !path.contains(QLatin1Char('\\'))) {
        for (const QString &dir : qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
            const QFileInfo candidate(QDir(dir).filePath(path));
            if (candidate.isFile() && candidate.isExecutable()) {
                path = candidate.filePath();
                break;
            }
        }
    }
    return QFileInfo(QFileInfo(path).canonicalFilePath()).absolutePath();
#endif
}

pellaro::ExportFormat exportFormat(const pellaro::StartOptions &options)
{
    if (options.action == pellaro::StartOptions::Action::ExportXlsx)
        return pellaro::ExportFormat::Xlsx;
    return options.csvUtf8 ? pellaro::ExportFormat::CsvUtf8 : pellaro::ExportFormat::CsvGb18030;
}

// --export-csv and --import-csv: the records in and out without a window,
// under the folder's lock as the window would hold it.
int runCsvCommand(int argc, char *argv[], const pellaro::StartOptions &options)
{
    QCoreApplication app(argc, argv);
    const bool importing = options.action == pellaro::StartOptions::Action::ImportCsv;
    QString folderError;
    if (importing && !pellaro::makeDataFolder(options.dataFolder, &folderError)) {
        pellaro::writeText(stderr, folderError + u'\n');
        return 1;
    }
    // An export only reads, and every save replaces the file whole: it
    // needs no lock and does not keep a running copy from starting.
    pellaro::FolderLock lock(options.dataFolder);
    pellaro::FolderLock::State state = importing ? lock.acquire() : pellaro::FolderLock::State::Unavailable;
    // A lock left by a crash is taken over; a running Pellaro keeps its own.
    if (state == pellaro::FolderLock::State::HeldByAnother && lock.takeOverUnheld())
        state = pellaro::FolderLock::State::Acquired;
    if (state == pellaro::FolderLock::State::Refused || state == pellaro::FolderLock::State::HeldByAnother) {
        const QString why = state == pellaro::FolderLock::State::Refused
                                ? lock.refusal()
                                : QStringLiteral("Pellaro 正在使用这个数据文件夹，没有导入。请关闭它再导入，"
                                                 "或在它的“文件 → 导入…”里导入。");
        pellaro::writeText(stderr, why + u'\n');
        return 1;
    }
    const pellaro::CommandResult result =
        importing ? pellaro::importCsvCommand(options.dataFolder, options.csvFile)
                  : pellaro::exportCsvCommand(options.dataFolder, options.csvFile, exportFormat(options));
    pellaro::writeText(stdout, result.output);
    if (!result.error.isEmpty())
        pellaro::writeText(stderr, result.error + u'\n');
    return result.status;
}

// --database with --import or --export (a record file), or with a
// spreadsheet's options: into or out of the team's database, without a window.
int runTeamCommand(int argc, char *argv[], const pellaro::StartOptions &options)
{
    QCoreApplication app(argc, argv);
#ifdef PELLARO_HAVE_TEAM
    using Action = pellaro::StartOptions::Action;
    pellaro::CommandResult result;
    switch (options.action) {
    case Action::TeamImport:
        result = pellaro::teamImportCommand(options.database, options.recordFile);
        break;
    case Action::TeamExport:
        result = pellaro::teamExportCommand(options.database, options.recordFile);
        break;
    case Action::ImportCsv:
        result = pellaro::teamImportCsvCommand(options.database, options.csvFile);
        break;
    default:
        result = pellaro::teamExportCsvCommand(options.database, options.csvFile, exportFormat(options));
        break;
    }
    pellaro::writeText(stdout, result.output);
    if (!result.error.isEmpty())
        pellaro::writeText(stderr, result.error + u'\n');
    return result.status;
#else
    Q_UNUSED(options);
    pellaro::writeText(stderr, teamMissingText() + u'\n');
    return 1;
#endif
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef __GLIBC__
    // Buffers of a megabyte and more (a million records' lists, the edits of
    // a mark of all of them) come from the system and go back to it when
    // freed. Left to itself, glibc raises that bar to each large buffer freed
    // (up to 32 MB), and the next ones then come from the heap, whose freed
    // middle stays in memory: a few marks of a million records kept some 80 MB
    // that no longer held anything.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    QApplication::setApplicationName(QStringLiteral("Pellaro"));
    QApplication::setApplicationVersion(pellaro::versionText());

    const QString programFolder = executableFolder(argc > 0 ? argv[0] : "");
    const pellaro::StartOptions options = pellaro::parseStartOptions(commandLine(argc, argv), programFolder);
    // A windowed program has no console of its own: --help, --version, the
    // commands and a wrong command line write to the console it was started
    // from.
    if (options.action != pellaro::StartOptions::Action::Run)
        pellaro::useParentConsole();
    switch (options.action) {
    case pellaro::StartOptions::Action::ShowHelp:
    case pellaro::StartOptions::Action::ShowVersion:
        pellaro::writeText(stdout, options.text);
        return 0;
    case pellaro::StartOptions::Action::Fail:
        pellaro::writeText(stderr, options.text + u'\n');
        return 2;
    case pellaro::StartOptions::Action::ExportCsv:
    case pellaro::StartOptions::Action::ExportXlsx:
    case pellaro::StartOptions::Action::ImportCsv:
        return options.database.isEmpty() ? runCsvCommand(argc, argv, options) : runTeamCommand(argc, argv, options);
    case pellaro::StartOptions::Action::TeamImport:
    case pellaro::StartOptions::Action::TeamExport:
        return runTeamCommand(argc, argv, options);
    case pellaro::StartOptions::Action::Run:
        break;
    }

    QApplication app(argc, argv);
    // Lets the desktop match the window to the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(PELLARO_APP_ID));
    // The main window's close ends the program itself.
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt's own texts (standard buttons, a text box's menu) in Chinese, whatever
    // the machine's locale.
    QTranslator qtTranslator;
    // A copy deployed with its Qt (windeployqt) has them in translations/ beside it.
    if (qtTranslator.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || qtTranslator.load(QStringLiteral("qtbase_zh_CN"), QStringLiteral(PELLARO_QT_TRANSLATIONS_DIR))
        || qtTranslator.load(QStringLiteral("qtbase_zh_CN"),
                             QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))))
        QApplication::installTranslator(&qtTranslator);

    // A Chinese interface font where the machine has one: its Latin letters
    // are narrower than the usual fallback, so dates fit their columns.
    QFont font = QApplication::font();
    const QStringList installed = QFontDatabase::families();
    for (const QString &family : {QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
                                  QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Source Han Sans SC")}) {
        if (installed.contains(family)) {
            font.setFamily(family);
            break;
        }
    }
    font.setPointSize(9);
    QApplication::setFont(font);

    const QString folder = options.dataFolder;
    QString folderError;
    if (!pellaro::makeDataFolder(folder, &folderError)) {
        pellaro::Prompt::error(nullptr, folderError);
        return 1;
    }
    // A copy whose records would live beside it, in a folder the user may
    // not write (under C:\Program Files), says so now rather than at the
    // first save.
    if (!pellaro::isInstalledCopy(programFolder) && pellaro::isDefaultDataFolder(folder, programFolder)
        && !pellaro::canWriteIn(folder)) {
        pellaro::Prompt::error(nullptr, pellaro::ownFolderUnwritableText(folder));
        return 1;
    }

    // Two copies on one record file would overwrite each other's saves. The
    // second start hands over to the first, which comes forward; only when
    // it does not answer is the user told.
    pellaro::FolderLock lock(folder);
    const pellaro::FolderLock::State lockState = lock.acquire();
    if (lockState == pellaro::FolderLock::State::Refused) {
        pellaro::Prompt::error(nullptr, lock.refusal());
        return 1;
    }
    const QString handoverName = pellaro::handoverName(folder);
    bool tookOverStaleLock = false;
    if (lockState == pellaro::FolderLock::State::HeldByAnother) {
        pellaro::allowAnotherCopyForward();
        // Only the running copy's own answer ends this start quietly. A copy
        // still reading a large record file answers once it has read it.
        const pellaro::RaiseResult raised = pellaro::askToRaise(handoverName, 10000);
        if (raised == pellaro::RaiseResult::Raised)
            return 0;
        // Nobody on this folder's socket: the lock's process id may belong to
        // another program by now (ids wrap), even to a Pellaro on another
        // folder. Its lock goes only when no one holds it.
        tookOverStaleLock = raised == pellaro::RaiseResult::NotListening && lock.takeOverUnheld();
        if (!tookOverStaleLock) {
            pellaro::Prompt::error(nullptr, lock.refusal().isEmpty() ? pellaro::raiseFailure(raised) : lock.refusal());
            return 1;
        }
    }

    pellaro::RaiseServer raiseServer;
    if (!raiseServer.listen(handoverName))
        qWarning("Pellaro: a second start cannot bring this window forward: %s", qPrintable(raiseServer.errorString()));

    pellaro::OrderBook book(folder);
    // The command line's choice, else the one kept in 设置.
    const QString database =
        !options.database.isEmpty()
            ? options.database
            : pellaro::Preferences::load(QDir(folder).filePath(QStringLiteral(".pellaro.ini"))).teamDatabase;
    if (!database.isEmpty()) {
#ifdef PELLARO_HAVE_TEAM
        pellaro::Report error;
        const std::optional<pellaro::TeamAddress> address = pellaro::TeamAddress::parse(database, &error);
        if (!address) {
            pellaro::Prompt::error(nullptr, pellaro::reportText(error));
            return 1;
        }
        if (!pellaro::TeamDatabase::driverAvailable()) {
            pellaro::Prompt::error(nullptr, QStringLiteral("没有找到 Qt 的 PostgreSQL 驱动（Debian 的 libqt6sql6-psql），"
                                                           "无法使用团队模式。"));
            return 1;
        }
        book.useTeam(new pellaro::TeamLink(*address, pellaro::teamAgentName()));
#else
        pellaro::Prompt::error(nullptr, teamMissingText());
        return 1;
#endif
    }
    pellaro::MainWindow window(book);
    const bool defaultFolder = pellaro::isDefaultDataFolder(folder, programFolder);
    window.setAutostart(pellaro::Autostart::nameFor(folder, defaultFolder), pellaro::restartArguments(options));
    if (!defaultFolder)
        window.setShownFolder(QDir::toNativeSeparators(folder));
    QObject::connect(&raiseServer, &pellaro::RaiseServer::raiseRequested, &window,
                     [&window] { pellaro::bringForward(&window); });
    window.startUp();
    if (lock.recordFileHasOtherNames())
        window.messageBar()->addMessage(
            pellaro::MessageBar::Kind::Warning,
            QStringLiteral(
                "此文件还有其他名称（硬链接）：另一个文件夹可能用着同一个文件，在那里做的修改会被这里的保存覆盖；"
                "保存后两处不再是同一个文件。"));
    if (tookOverStaleLock)
        window.messageBar()->addMessage(
            pellaro::MessageBar::Kind::Information,
            QStringLiteral("文件夹锁 .pellaro.lock 是上次留下的：它记的进程已不在使用这个文件夹，Pellaro 已接管它。"));
    window.show();

#ifdef PELLARO_BENCH_HOOK
    // For timing the start-up: leave as soon as the main window is on screen.
    if (qEnvironmentVariableIsSet("PELLARO_BENCH_QUIT_WHEN_SHOWN"))
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    pellaro::startBenchAction(window, book);
#endif

    return app.exec();
}
