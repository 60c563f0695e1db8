#include "gui/MainWindow.h"

#include "gui/AddRecordDialog.h"
#include "gui/CheckToday.h"
#include "gui/ResultsWindow.h"
#include "gui/ReportListView.h"
#include "core/RowOrder.h"
#include "gui/ClickLabel.h"
#include "gui/AboutWindow.h"
#include "gui/Prompt.h"
#include "gui/WidgetHelpers.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

// The icons are compiled into this static library; a program linking it
// must register them itself.
static void initResources()
{
    Q_INIT_RESOURCE(pellaro);
}

namespace pellaro {

MainWindow::MainWindow(const QString &dataFolder, QWidget *parent)
    : QMainWindow(parent), m_file(std::make_unique<RecordFile>(dataFolder))
{
    initResources();
    setObjectName(QStringLiteral("Fmain"));
    setWindowTitle(QStringLiteral("Pellaro"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/pellaro.png")));
    // Minimise and close only: the window has a fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    m_table.setMarkUnreadableDates(true);
    buildControls();
    buildMenus();
    // The client area is 8040 x 4590 twips below the menu bar.
    centralWidget()->setFixedSize(twips(8040), twips(4590));
    setFixedSize(twips(8040), twips(4590) + menuBar()->sizeHint().height());
    centreOnScreen(this);
}

MainWindow::~MainWindow()
{
    // The other windows go with this one, without their own closing steps.
    delete m_view.data();
    delete m_add.data();
    delete m_about.data();
}

void MainWindow::buildControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    m_list = new ReportListView(client);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setGeometry(0, twips(480), twips(8055), twips(4095));

    m_searchLabel = new QLabel(QStringLiteral("搜索："), client);
    m_searchLabel->setObjectName(QStringLiteral("Label1"));
    m_searchLabel->setGeometry(twips(4800), twips(120), twips(615), twips(255));

    m_searchText = new QLineEdit(QStringLiteral("QQ/旺旺"), client);
    m_searchText->setObjectName(QStringLiteral("Text1"));
    m_searchText->setGeometry(twips(5280), twips(52), twips(1815), twips(340));
    m_searchText->setMaxLength(16);
    m_searchText->setEnabled(false);

    m_searchButton = new QPushButton(QStringLiteral("查找"), client);
    m_searchButton->setObjectName(QStringLiteral("Command1"));
    m_searchButton->setGeometry(twips(7200), 0, twips(735), twips(375));
    m_searchButton->setEnabled(false);

    m_status = new ClickLabel(QStringLiteral("今日：无确认订单"), client);
    m_status->setObjectName(QStringLiteral("Label2"));
    m_status->setGeometry(twips(120), twips(120), twips(4575), twips(255));
    setTextColour(m_status, QColor(0, 128, 0));
    m_status->setCursor(Qt::PointingHandCursor);
    m_status->setToolTip(QStringLiteral("点击查看"));
    connect(m_status, &ClickLabel::clicked, this, &MainWindow::runCheck);

    m_list->setFocus();
}

void MainWindow::buildMenus()
{
    // The pop-up menu over the list; it never shows in the menu bar.
    m_popup = new QMenu(QStringLiteral("操作"), this);
    m_popup->setObjectName(QStringLiteral("menu"));
    addMarkAndCopyItems(
        m_popup, [this](bool handled) { markSelected(handled); }, [this](int k) { copySelectedCell(k); });
    m_popup->addSeparator()->setObjectName(QStringLiteral("fen2"));
    connect(addNamedAction(m_popup, "del", QStringLiteral("删除记录")), &QAction::triggered, this,
            &MainWindow::deleteCurrent);
    connect(m_list, &ReportListView::rightButtonReleased, this, [this](const QPoint &at) { m_popup->popup(at); });

    QMenuBar *bar = menuBar();
    QAction *add = bar->addAction(QStringLiteral("添加任务(&A)"));
    add->setObjectName(QStringLiteral("add"));
    connect(add, &QAction::triggered, this, &MainWindow::showAddDialog);

    QMenu *cm = bar->addMenu(QStringLiteral("检查(&C)"));
    cm->setObjectName(QStringLiteral("cm"));
    connect(addNamedAction(cm, "check", QStringLiteral("检查今日确认任务(&C)")), &QAction::triggered, this,
            &MainWindow::runCheck);
    connect(addNamedAction(cm, "refish", QStringLiteral("刷新数据(&R)")), &QAction::triggered, this, &MainWindow::reload);

    QMenu *help = bar->addMenu(QStringLiteral("帮助(&H)"));
    help->setObjectName(QStringLiteral("help"));
    connect(addNamedAction(help, "about", QStringLiteral("关于(&A)")), &QAction::triggered, this, &MainWindow::showAbout);
}

void MainWindow::startUp()
{
    setWindowTitle(QStringLiteral("Pellaro"));
    m_list->setUpColumns(&m_table);
    LoadData();
    CheckToday(*this);
}

bool MainWindow::LoadData()
{
    const StoreResult r = m_file->LoadData(m_table);
    if (!r.ok)
        Prompt::error(this, r.error);
    else if (!r.notice.isEmpty())
        Prompt::info(this, r.notice);
    return r.ok;
}

void MainWindow::PaiXu()
{
    pellaro::PaiXu(m_table);
}

bool MainWindow::saveData(SaveCause cause)
{
    const StoreResult r = m_file->SaveData(m_table);
    // Told even when the save then fails: it says where a backup now lies.
    if (!r.notice.isEmpty())
        Prompt::info(this, r.notice);
    if (r.ok) {
        m_lastCheckError.clear();
        return true;
    }
    // A check saves even when nothing changed; repeating the same failure on
    // every check would only nag, and a file that could not be read was
    // reported when it was loaded. A user's change is always reported.
    if (cause == SaveCause::Check && m_file->savesBlocked())
        return false;
    if (cause == SaveCause::Change || r.error != m_lastCheckError)
        Prompt::error(this, r.error);
    // A change's save is followed at once by a check's: one box is enough.
    m_lastCheckError = r.error;
    return false;
}

ResultsWindow *MainWindow::resultsWindow(bool create)
{
    // A closed window lingers until Qt deletes it; a check after the close
    // sets up a new one instead of showing that one again.
    if (m_view && m_view->isClosing() && create)
        m_view = nullptr;
    if (!m_view && create)
        m_view = new ResultsWindow(*this);
    return m_view;
}

AddRecordDialog *MainWindow::showAddDialog()
{
    if (!m_add)
        m_add = new AddRecordDialog(*this);
    m_add->show();
    m_add->raise();
    m_add->activateWindow();
    return m_add;
}

AboutWindow *MainWindow::showAbout()
{
    if (!m_about)
        m_about = new AboutWindow(windowIcon());
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
    return m_about;
}

void MainWindow::refreshResults()
{
    if (m_view)
        CheckToday(*this, CheckMode::RefreshOnly);
}

void MainWindow::markSelected(bool handled)
{
    const QString status = handled ? QStringLiteral("OK") : QString();
    m_table.beginBulkChange();
    for (qsizetype p : m_list->selectedPositions())
        m_table.setSubItem(p, RecordTable::Status, status);
    m_table.endBulkChange();
    saveData(SaveCause::Change);
    CheckToday(*this);
}

void MainWindow::copySelectedCell(int subItem)
{
    pellaro::copySelectedCell(m_table, *m_list, subItem);
}

void MainWindow::deleteCurrent()
{
    const qsizetype current = m_list->currentPosition();
    if (m_table.count() == 0 || current == 0 || !m_list->isPositionSelected(current))
        return;
    if (Prompt::askYesNo(this, QStringLiteral("提示"), QStringLiteral("不可恢复操作！")) != QMessageBox::Yes)
        return;
    m_table.removeRowAt(current);
    PaiXu();
    saveData(SaveCause::Change);
    refreshResults();
}

void MainWindow::reload()
{
    // Read into a fresh table first: when the file cannot be read, the rows
    // on screen stay instead of an empty list.
    if (!m_file->exists() && m_table.count() > 0) {
        // Gone for a moment (moved, or a sync tool at work): an empty list
        // now would be written over the file when it comes back.
        Prompt::error(
            this, QStringLiteral("找不到数据文件“%1”，列表保持不变。").arg(QDir::toNativeSeparators(m_file->path())));
        return;
    }
    RecordTable fresh;
    const StoreResult r = m_file->LoadData(fresh);
    if (!r.ok) {
        Prompt::error(this, r.error);
        return;
    }
    m_table.takeRowsFrom(fresh);
    if (!r.notice.isEmpty())
        Prompt::info(this, r.notice);
    refreshResults();
}

void MainWindow::runCheck()
{
    CheckToday(*this);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Closing the main window ends the program and takes every other window
    // with it; they are removed without running their own closing steps.
    delete m_view.data();
    delete m_add.data();
    delete m_about.data();
    QCoreApplication::exit(0);
}

} // namespace pellaro
