#include "gui/MainWindow.h"

#include "core/OrderBook.h"
#include "gui/AboutWindow.h"
#include "gui/AddRecordDialog.h"
#include "gui/ClickLabel.h"
#include "gui/MessageBar.h"
#include "gui/Prompt.h"
#include "gui/ReportListView.h"
#include "gui/ResultsWindow.h"
#include "gui/WidgetHelpers.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

// The icons are compiled into this static library; a program linking it
// must register them itself.
static void initResources()
{
    Q_INIT_RESOURCE(pellaro);
}

namespace pellaro {

MainWindow::MainWindow(OrderBook &book, QWidget *parent) : QMainWindow(parent), m_book(book)
{
    initResources();
    setObjectName(QStringLiteral("Fmain"));
    setWindowTitle(QStringLiteral("Pellaro"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/pellaro.png")));
    // Minimise and close only: the window has a fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    buildControls();
    buildMenus();
    fitToContents();
    centreOnScreen(this);
    connect(m_bar, &MessageBar::visibilityChanged, this, &MainWindow::fitToContents);
    connect(&m_book, &OrderBook::dueCountChanged, this, &MainWindow::showDueCount);
    connect(&m_book, &OrderBook::unreadableDatesChanged, this, &MainWindow::showUnreadableDates);
    connect(&m_book, &OrderBook::fileChangedElsewhere, this, &MainWindow::offerReload);
    connect(&m_book, &OrderBook::checked, this, &MainWindow::checkRan);
    connect(&m_book, &OrderBook::unsavedChangesChanged, this, &MainWindow::showUnsaved);
}

MainWindow::~MainWindow()
{
    // The other windows go with this one, without their own closing steps.
    delete m_view.data();
    delete m_add.data();
    delete m_about.data();
}

void MainWindow::fitToContents()
{
    // The client area is 8040 x 4590 twips below the menu bar, and the
    // message bar above it when it has something to say.
    int bar = 0;
    if (m_bar->isVisible())
        bar = m_bar->hasHeightForWidth() ? m_bar->heightForWidth(twips(8040)) : m_bar->sizeHint().height();
    setFixedSize(twips(8040), menuBar()->sizeHint().height() + bar + twips(4590));
}

void MainWindow::buildControls()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    setCentralWidget(central);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new MessageBar(central);
    column->addWidget(m_bar);
    auto *client = new QWidget(central);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(twips(8040), twips(4590));
    column->addWidget(client);

    m_list = new ReportListView(client);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setGeometry(0, twips(480), twips(8055), twips(4095));

    m_searchLabel = new QLabel(QStringLiteral("搜索："), client);
    m_searchLabel->setObjectName(QStringLiteral("Label1"));
    // It names the search box to its right and ends where that box starts.
    m_searchLabel->setGeometry(twips(4800), twips(120), twips(5280) - twips(4800), twips(255));
    fitLabel(m_searchLabel, Grow::Left);

    m_searchText = new QLineEdit(QStringLiteral("QQ/旺旺"), client);
    m_searchText->setObjectName(QStringLiteral("Text1"));
    m_searchText->setGeometry(twips(5280), twips(52), twips(1815), twips(340));
    m_searchText->setMaxLength(16);
    m_searchText->setEnabled(false);

    m_searchButton = new QPushButton(QStringLiteral("查找"), client);
    m_searchButton->setObjectName(QStringLiteral("Command1"));
    m_searchButton->setGeometry(twips(7200), 0, twips(735), twips(375));
    m_searchButton->setEnabled(false);

    m_status = new ClickLabel(OrderBook::dueStatusText(0), client);
    m_status->setObjectName(QStringLiteral("Label2"));
    m_status->setGeometry(twips(120), twips(120), twips(4575), twips(255));
    setTextColour(m_status, QColor(0, 128, 0));
    m_status->setCursor(Qt::PointingHandCursor);
    m_status->setToolTip(QStringLiteral("点击查看"));
    connect(m_status, &ClickLabel::clicked, this, &MainWindow::runCheck);

    m_list->setUpColumns(&m_book.table());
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
    connect(addNamedAction(cm, "refish", QStringLiteral("刷新数据(&R)")), &QAction::triggered, this,
            &MainWindow::reload);

    QMenu *help = bar->addMenu(QStringLiteral("帮助(&H)"));
    help->setObjectName(QStringLiteral("help"));
    connect(addNamedAction(help, "about", QStringLiteral("关于(&A)")), &QAction::triggered, this,
            &MainWindow::showAbout);
}

void MainWindow::startUp()
{
    setWindowTitle(QStringLiteral("Pellaro"));
    report(m_book.startUp());
    m_book.watchFile();
}

void MainWindow::report(const Outcome &outcome)
{
    // What happened to the file gathers in the message bar; boxes are kept
    // for questions the user must answer.
    for (const QString &e : outcome.errors)
        m_bar->addMessage(MessageBar::Kind::Error, e);
    for (const QString &n : outcome.notices)
        m_bar->addMessage(MessageBar::Kind::Information, n);
    // A save or a reload may have settled an outside change.
    if (m_bar->messages().contains(changedElsewhereText()) && !m_book.file().changedElsewhere()) {
        m_bar->removeMessage(changedElsewhereText());
        m_bar->setAction(QString(), {});
    }
}

void MainWindow::showUnreadableDates(qsizetype count)
{
    // One line about them at a time, with the number as it is now.
    m_bar->removeMessage(m_unreadableText);
    m_unreadableText = count > 0 ? OrderBook::unreadableDatesText(count) : QString();
    if (count > 0)
        m_bar->addMessage(MessageBar::Kind::Warning, m_unreadableText);
    showDueCount(m_book.dueCount());
}

void MainWindow::showDueCount(qsizetype count)
{
    m_status->setText(OrderBook::dueStatusText(count));
    const qsizetype unreadable = m_book.unreadableDateCount();
    m_status->setToolTip(unreadable == 0 ? QStringLiteral("点击查看")
                                         : QStringLiteral("点击查看\n") + OrderBook::unreadableDatesText(unreadable));
    setTextColour(m_status, count == 0 ? QColor(0, 255, 0) : QColor(255, 0, 0));
}

void MainWindow::checkRan(qsizetype count)
{
    showDueCount(count);
    // The check that a closing results window runs leaves that window to
    // close; it does not bring it back.
    if (m_view && m_view->isRunningCloseCheck())
        return;
    ResultsWindow *view = resultsWindow(true);
    // Nothing due leaves an open results window open, with its list empty.
    if (count > 0)
        view->showResults();
}

ResultsWindow *MainWindow::resultsWindow(bool create)
{
    // A closed window lingers until Qt deletes it; a check after the close
    // sets up a new one instead of showing that one again.
    if (m_view && m_view->isClosing() && create)
        m_view = nullptr;
    if (!m_view && create) {
        m_view = new ResultsWindow(m_book.results());
        connect(m_view, &ResultsWindow::markRequested, this, [this](const std::vector<RecordId> &ids, bool handled) {
            report(m_book.mark(ids, handled, OrderBook::MarkFrom::Results));
        });
        connect(m_view, &ResultsWindow::closing, this, [this] { report(m_book.check()); });
    }
    return m_view;
}

AddRecordDialog *MainWindow::showAddDialog()
{
    if (!m_add) {
        m_add = new AddRecordDialog();
        connect(m_add, &AddRecordDialog::addRequested, this, [this](const NewRecord &record) {
            const Outcome out = m_book.addRecord(record);
            report(out);
            // Refused (no QQ and no WangWang): the dialog stays for a fix.
            // A record that is in the list but not yet saved closes it too.
            if (!out.errors.contains(OrderBook::missingAccountText()))
                m_add->close();
        });
    }
    m_add->show();
    m_add->raise();
    m_add->activateWindow();
    return m_add;
}

AboutWindow *MainWindow::showAbout()
{
    if (!m_about)
        m_about = new AboutWindow(windowIcon(), m_book.file().path());
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
    return m_about;
}

void MainWindow::markSelected(bool handled)
{
    std::vector<RecordId> ids;
    for (qsizetype p : m_list->selectedPositions())
        ids.push_back(m_book.table().idAt(p));
    report(m_book.mark(ids, handled, OrderBook::MarkFrom::MainList));
}

void MainWindow::copySelectedCell(int subItem)
{
    pellaro::copySelectedCell(*m_list, subItem);
}

void MainWindow::deleteCurrent()
{
    const qsizetype current = m_list->currentPosition();
    if (current == 0 || !m_list->isPositionSelected(current))
        return;
    const RecordId id = m_book.table().idAt(current);
    if (Prompt::askYesNo(this, QStringLiteral("提示"), QStringLiteral("不可恢复操作！")) != QMessageBox::Yes)
        return;
    report(m_book.remove(id));
}

void MainWindow::showUnsaved(bool unsaved)
{
    // Saved at last: the failures that led here are history.
    if (!unsaved)
        m_bar->removeMessages(MessageBar::Kind::Error);
    // Seen at a glance until a save succeeds (the next change or closing tries again).
    setWindowTitle(unsaved ? QStringLiteral("Pellaro（有修改未保存）") : QStringLiteral("Pellaro"));
}

QString MainWindow::changedElsewhereText()
{
    return QStringLiteral("数据文件被其他程序改动过。用“刷新数据”读取改动后的记录；"
                          "若不读取，下次保存前会先把改动后的文件原样备份。");
}

void MainWindow::offerReload()
{
    m_bar->removeMessage(changedElsewhereText());
    m_bar->addMessage(MessageBar::Kind::Warning, changedElsewhereText());
    m_bar->setAction(QStringLiteral("刷新数据"), [this] { reload(); });
}

void MainWindow::reload()
{
    if (m_book.hasUnsavedChanges()
        && Prompt::askYesNo(this, QStringLiteral("提示"),
                            QStringLiteral("有修改还没能保存到数据文件，重新读取会丢弃这些修改。\n仍要重新读取吗？"))
               != QMessageBox::Yes)
        return;
    report(m_book.reload());
}

void MainWindow::runCheck()
{
    report(m_book.check());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A change that could not be saved is tried once more, and never dropped
    // without the user's word.
    while (m_book.hasUnsavedChanges()) {
        const Outcome out = m_book.saveNow();
        if (out.ok)
            break;
        const QMessageBox::StandardButton answer = Prompt::askUnsavedClose(
            this, QStringLiteral("有修改没能保存到数据文件：\n%1\n\n重新保存，还是不保存就关闭？")
                      .arg(out.errors.join(u'\n')));
        if (answer == QMessageBox::Discard)
            break;
        if (answer != QMessageBox::Retry) {
            event->ignore();
            return;
        }
    }
    event->accept();
    // Closing the main window ends the program and takes every other window
    // with it; they are removed without running their own closing steps.
    delete m_view.data();
    delete m_add.data();
    delete m_about.data();
    QCoreApplication::exit(0);
}

} // namespace pellaro
