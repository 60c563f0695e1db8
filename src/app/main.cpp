#include "BenchHook.h"
#include "core/OrderBook.h"
#include "gui/FolderLock.h"
#include "gui/MainWindow.h"
#include "gui/Prompt.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellaro"));
    // The main window's close ends the program itself.
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt's own texts (standard buttons, a text box's menu) in Chinese, whatever
    // the machine's locale.
    QTranslator qtTranslator;
    if (qtTranslator.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || qtTranslator.load(QStringLiteral("qtbase_zh_CN"), QStringLiteral(PELLARO_QT_TRANSLATIONS_DIR)))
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

    const QString folder = QCoreApplication::applicationDirPath();

    // Two copies on one record file would overwrite each other's saves.
    pellaro::FolderLock lock(folder);
    const pellaro::FolderLock::State lockState = lock.acquire();
    if (lockState == pellaro::FolderLock::State::Refused) {
        pellaro::Prompt::error(nullptr, lock.refusal());
        return 1;
    }
    if (lockState == pellaro::FolderLock::State::HeldByAnother) {
        pellaro::Prompt::error(nullptr, QStringLiteral("Pellaro 已经在运行，它正在使用这个文件夹里的数据文件。\n"
                                                       "请切换到已经打开的 Pellaro 窗口。"));
        return 1;
    }

    pellaro::OrderBook book(folder);
    pellaro::MainWindow window(book);
    window.startUp();
    window.show();

    // For timing the start-up: leave as soon as the main window is on screen.
    if (qEnvironmentVariableIsSet("PELLARO_BENCH_QUIT_WHEN_SHOWN"))
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    pellaro::startBenchAction(window);

    return app.exec();
}
