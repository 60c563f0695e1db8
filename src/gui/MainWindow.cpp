#include "gui/MainWindow.h"

#include "core/Autostart.h"
#include "core/ChatText.h"
#include "core/Clock.h"
#include "core/DateText.h"
#include "core/OrderBook.h"
#include "core/ShownRows.h"
#include "gui/AboutWindow.h"
#include "gui/AddRecordDialog.h"
#include "gui/BookTexts.h"
#include "gui/BusyCursor.h"
#include "gui/ClickLabel.h"
#include "gui/MessageBar.h"
#include "gui/Prompt.h"
#include "gui/RecordTransfer.h"
#include "gui/ReportListView.h"
#include "gui/ResultsPlacer.h"
#include "gui/ResultsWindow.h"
#include "gui/SettingsDialog.h"
#include "gui/Shell.h"
#include "gui/TrayReminder.h"
#include "gui/WidgetHelpers.h"
#include "gui/WindowMemory.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

// The icons are compiled into this static library; a program linking it
// must register them itself.
static void initResources()
{
    Q_INIT_RESOURCE(pellaro);
}

namespace pellaro {

namespace {

// The search box's switch for remarks: "备", lit when on.
QIcon remarkSearchIcon(bool on, const QFont &font)
{
    QIcon icon;
    for (const int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette palette = QGuiApplication::palette();
        const QRectF box = QRectF(pixmap.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (on) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette.color(QPalette::Highlight));
        } else {
            painter.setPen(palette.color(QPalette::Mid));
            painter.setBrush(Qt::NoBrush);
        }
        painter.drawRoundedRect(box, size / 6.0, size / 6.0);
        QFont f = font;
        f.setPixelSize(size * 3 / 4);
        painter.setFont(f);
        painter.setPen(on ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::PlaceholderText));
        painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("备"));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

MainWindow::TrayHostFactory &trayHostFactory()
{
    static MainWindow::TrayHostFactory factory;
    return factory;
}

} // namespace

void MainWindow::setTrayHostFactory(TrayHostFactory factory)
{
    trayHostFactory() = std::move(factory);
}

MainWindow::MainWindow(OrderBook &book, QWidget *parent)
    : QMainWindow(parent), m_book(book), m_memory(std::make_unique<WindowMemory>(book.file().folder()))
{
    initResources();
    setObjectName(QStringLiteral("Fmain"));
    setWindowTitle(QStringLiteral("Pellaro"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/pellaro.png")));
    m_shown = new ShownRows(m_book.table(), this);
    buildControls();
    buildMenus();
    m_placer = new ResultsPlacer(this, m_list, m_bar);
    // The first run opens at the classic size, centred; later runs where the
    // user left the window.
    resize(twips(8040), menuBar()->sizeHint().height() + twips(4590));
    if (!m_memory->restore(this, QStringLiteral("main"))) {
        fitColumnsOnScreen();
        centreOnScreen(this);
    }
    m_memory->restoreColumns(m_list->header(), QStringLiteral("main"));
    connect(m_bar, &MessageBar::visibilityChanged, this, &MainWindow::fitMessageBar);

    if (m_memory->problem().isEmpty())
        m_prefs = Preferences::load(m_memory->path());
    m_autostart = std::make_unique<Autostart>();
    m_autostartArguments = {QStringLiteral("--data-folder"), QDir::toNativeSeparators(m_book.file().folder())};
    m_tray = new TrayReminder(trayHostFactory() ? trayHostFactory()() : std::make_unique<SystemTray>(), this);
    connect(m_tray, &TrayReminder::showMainRequested, this, &MainWindow::showFromTray);
    connect(m_tray, &TrayReminder::showResultsRequested, this, &MainWindow::showResultsNow);
    connect(m_tray, &TrayReminder::settingsRequested, this, &MainWindow::showSettings);
    connect(m_tray, &TrayReminder::quitRequested, this, &MainWindow::quit);

    // A program left open over midnight, or a machine woken on another day,
    // counts the new day's orders without being asked.
    m_dayTimer = new QTimer(this);
    m_dayTimer->setInterval(30 * 1000);
    connect(m_dayTimer, &QTimer::timeout, this, &MainWindow::checkIfDayTurned);
    connect(m_dayTimer, &QTimer::timeout, m_tray, [this] { m_tray->tick(QDateTime::currentDateTime()); });
    m_dayTimer->start();
    connect(&m_book, &OrderBook::dueCountChanged, this, &MainWindow::showDueCount);
    connect(&m_book, &OrderBook::unreadableDatesChanged, this, &MainWindow::showUnreadableDates);
    connect(&m_book, &OrderBook::fileChangedElsewhere, this, &MainWindow::offerReload);
    connect(&m_book, &OrderBook::fileUnreadableChanged, this, &MainWindow::showFileUnreadable);
    // A save that failed (a full disk, a folder gone for a moment) is tried
    // again by itself, less often the longer it keeps failing.
    m_saveRetry = new QTimer(this);
    m_saveRetry->setSingleShot(true);
    m_saveRetry->setInterval(2000);
    connect(m_saveRetry, &QTimer::timeout, this, &MainWindow::retrySave);
    connect(&m_book, &OrderBook::checked, this, &MainWindow::checkRan);
    connect(&m_book, &OrderBook::unsavedChangesChanged, this, &MainWindow::showUnsaved);
    connect(&m_book, &OrderBook::historyChanged, this, &MainWindow::updateHistoryActions);
    // Work that ends later (a shop's database) reports as a command does.
    connect(&m_book, &OrderBook::reported, this, [this](const Outcome &outcome) { report(outcome); });
    connect(&m_book, &OrderBook::conflictFound, this, [this](quint64 conflict, const Report &what) {
        const QString text = reportText(what);
        m_conflictTexts.insert(conflict, text);
        m_bar->addMessage(MessageBar::Kind::Warning, text, applyMineText(), [this, conflict, text] {
            m_conflictTexts.remove(conflict);
            m_bar->removeMessage(text);
            report(m_book.applyMineAgain(conflict));
        });
    });
    // A line whose 仍用我的 would do nothing now goes.
    connect(&m_book, &OrderBook::conflictSettled, this, [this](quint64 conflict) {
        const QString text = m_conflictTexts.take(conflict);
        if (!text.isEmpty() && !m_conflictTexts.values().contains(text))
            m_bar->removeMessage(text);
    });
    connect(&m_book, &OrderBook::connectionChanged, this, [this](bool connected, const Report &why) {
        m_bar->removeMessage(m_connectionText);
        m_connectionText = connected ? QString() : reportText(why);
        if (!m_teamConnected && connected) {
            // The failures of the outage go with it; what fails now says so again.
            m_bar->removeMessages(MessageBar::Kind::Error);
            Report kept;
            kept.kind = Report::Kind::TeamKeptOffline;
            m_bar->removeMessage(reportText(kept));
        }
        // Away since the connection went, or since the first try failed.
        if (!connected && (m_teamConnected || !m_teamTold))
            m_awaySince = QDateTime::currentDateTime();
        m_teamConnected = connected;
        m_teamTold = true;
        showTitle();
        if (!connected)
            m_bar->addMessage(MessageBar::Kind::Error, m_connectionText);
        showDueCount(m_book.dueCount());
        updatePlaceholder();
    });
    connect(&m_book, &OrderBook::loaded, this, [this](bool ok) {
        m_teamLoaded = m_teamLoaded || ok;
        showDueCount(m_book.dueCount());
        updatePlaceholder();
        if (ok) {
            m_tray->setDueCount(m_book.dueCount(), m_book.overdueCount());
            m_tray->notifyDue(m_book.dueCount(), m_book.overdueCount());
        }
    });
    connect(&m_book, &OrderBook::waitingChanged, m_waiting, &QWidget::setVisible);
#ifdef PELLARO_HAVE_TEAM
    if (TeamLink *link = m_book.team()) {
        connect(link, &TeamLink::historyRead, this,
                [this](qint64 key, const std::shared_ptr<std::vector<TeamHistoryEntry>> &entries, const Report &error) {
                    if (!m_edit || m_editId == 0 || m_book.teamKey(m_book.currentId(m_editId)) != key)
                        return;
                    QStringList lines;
                    if (entries) {
                        for (const TeamHistoryEntry &entry : *entries)
                            lines << historyEntryText(entry, Clock::instance().today());
                    } else {
                        lines << QStringLiteral("无法读取改动记录：") + reportText(error);
                    }
                    m_edit->setHistory(lines);
                });
        connect(link, &TeamLink::markedByMeRead, this,
                [this](const std::shared_ptr<std::vector<qint64>> &keys, const Report &error) {
                    m_bar->removeMessage(m_markedByMeText);
                    m_markedByMeText.clear();
                    if (!keys) {
                        m_markedByMeText = QStringLiteral("无法读取“我处理的”记录：") + reportText(error);
                        if (m_shown->view() == TimeView::MarkedByMe)
                            m_bar->addMessage(MessageBar::Kind::Warning, m_markedByMeText);
                        return;
                    }
                    QSet<RecordId> ids;
                    for (qint64 key : *keys) {
                        if (const RecordId id = m_book.recordOfTeamKey(key))
                            ids.insert(id);
                    }
                    m_shown->setMarkedByMe(std::move(ids), m_reshowMarkedByMe);
                    m_reshowMarkedByMe = false;
                    updateMatchCount();
                });
        // Marks made here or by others change who handled what: looked at
        // again a moment after, while the view is shown.
        m_markedByMeRefresh = new QTimer(this);
        m_markedByMeRefresh->setSingleShot(true);
        m_markedByMeRefresh->setInterval(1000);
        connect(m_markedByMeRefresh, &QTimer::timeout, this, [this] {
            if (m_shown->view() == TimeView::MarkedByMe)
                readMarkedByMe(false);
        });
        // A busy shop changes records all the time: the look waits at most
        // a second, not for a quiet moment; and none while the server is away.
        const auto later = [this, link] {
            if (m_shown->view() == TimeView::MarkedByMe && link->isConnected() && !m_markedByMeRefresh->isActive())
                m_markedByMeRefresh->start();
        };
        connect(&m_book.table(), &QAbstractItemModel::dataChanged, this, later);
        connect(&m_book.table(), &QAbstractItemModel::rowsInserted, this, later);
        connect(&m_book.table(), &QAbstractItemModel::modelReset, this, later);
        connect(link, &TeamLink::clockChecked, this, [this](const std::optional<Report> &skew) {
            m_bar->removeMessage(m_clockText);
            m_clockText = skew ? reportText(*skew) : QString();
            if (skew)
                m_bar->addMessage(MessageBar::Kind::Warning, m_clockText);
        });
    }
#endif
    updateHistoryActions();
}

MainWindow::~MainWindow()
{
    // The other windows go with this one, without their own closing steps.
    delete m_view.data();
    delete m_add.data();
    delete m_edit.data();
    delete m_about.data();
    delete m_settings.data();
}

void MainWindow::buildControls()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    setCentralWidget(central);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *client = new QWidget(central);
    client->setObjectName(QStringLiteral("client"));
    column->addWidget(client, 1);
    // Below the list: a bar that comes and goes there leaves every row
    // where it was, under the user's pointer.
    m_bar = new MessageBar(central);
    column->addWidget(m_bar);
    auto *rows = new QVBoxLayout(client);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // The top row: the status line on the left, the search on the right; the
    // list below takes every pixel the window grows by.
    auto *top = new QWidget(client);
    top->setObjectName(QStringLiteral("searchRow"));
    top->setMinimumHeight(twips(480));
    auto *row = new QHBoxLayout(top);
    row->setContentsMargins(twips(120), 0, twips(105), 0);
    row->setSpacing(twips(90));
    rows->addWidget(top);

    m_status = new ClickLabel(dueStatusText(0), top);
    m_status->setObjectName(QStringLiteral("Label2"));
    m_status->setMinimumWidth(twips(2400));
    setTextColour(m_status, QColor(0, 128, 0));
    m_status->setCursor(Qt::PointingHandCursor);
    m_status->setToolTip(QStringLiteral("点击查看"));
    connect(m_status, &ClickLabel::clicked, this, &MainWindow::runCheck);
    row->addWidget(m_status, 1);

    m_matchCount = new QLabel(top);
    m_matchCount->setObjectName(QStringLiteral("matchCount"));
    m_matchCount->hide();
    // Its place is kept while it is hidden, wide enough for a million
    // records: the window never grows by itself when it appears.
    m_matchCount->setMinimumWidth(m_matchCount->fontMetrics().horizontalAdvance(QStringLiteral("找到 0000000 条")));
    QSizePolicy keepPlace = m_matchCount->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_matchCount->setSizePolicy(keepPlace);
    row->addWidget(m_matchCount);

    // Shown while the records' server has not answered yet.
    m_waiting = new QLabel(QStringLiteral("正在同步…"), top);
    m_waiting->setObjectName(QStringLiteral("waiting"));
    m_waiting->hide();
    QSizePolicy keepWaitingPlace = m_waiting->sizePolicy();
    keepWaitingPlace.setRetainSizeWhenHidden(true);
    m_waiting->setSizePolicy(keepWaitingPlace);
    row->addWidget(m_waiting);

    // What the list shows of time; it combines with the search.
    m_viewChoice = new QComboBox(top);
    m_viewChoice->setObjectName(QStringLiteral("timeView"));
    m_viewChoice->setToolTip(QStringLiteral("列表显示哪些记录"));
    for (const auto &[view, text] :
         {std::pair{TimeView::All, QStringLiteral("全部")}, std::pair{TimeView::Open, QStringLiteral("未处理")},
          std::pair{TimeView::DueByToday, QStringLiteral("今日及逾期")},
          std::pair{TimeView::DueSoon, QStringLiteral("三天内到期")},
          std::pair{TimeView::Overdue, QStringLiteral("已逾期")}})
        m_viewChoice->addItem(text, int(view));
    if (m_book.isTeam())
        m_viewChoice->addItem(QStringLiteral("我处理的"), int(TimeView::MarkedByMe));
    connect(m_viewChoice, &QComboBox::activated, this,
            [this](int i) { showView(TimeView(m_viewChoice->itemData(i).toInt())); });
    row->addWidget(m_viewChoice);

    auto *searchLabel = new QLabel(QStringLiteral("搜索："), top);
    searchLabel->setObjectName(QStringLiteral("Label1"));
    row->addWidget(searchLabel);

    m_searchText = new QLineEdit(top);
    m_searchText->setObjectName(QStringLiteral("Text1"));
    m_searchText->setPlaceholderText(QStringLiteral("QQ/旺旺"));
    m_searchText->setMaxLength(16);
    m_searchText->setClearButtonEnabled(true);
    m_searchText->setFixedWidth(twips(1815));
    m_searchText->installEventFilter(this);
    row->addWidget(m_searchText);

    // Buyers are often noted by name or order number in the remark. The
    // choice sits in the box itself: the row has no width to spare at the
    // window's first size.
    m_searchRemarks =
        m_searchText->addAction(remarkSearchIcon(false, m_searchText->font()), QLineEdit::TrailingPosition);
    m_searchRemarks->setObjectName(QStringLiteral("searchRemarks"));
    m_searchRemarks->setCheckable(true);
    m_searchRemarks->setToolTip(QStringLiteral("也在备注中查找（点击开关）"));
    connect(m_searchRemarks, &QAction::toggled, this, [this](bool on) {
        m_searchRemarks->setIcon(remarkSearchIcon(on, m_searchText->font()));
        m_searchText->setPlaceholderText(on ? QStringLiteral("QQ/旺旺/备注") : QStringLiteral("QQ/旺旺"));
        BusyCursor busy;
        m_shown->setSearchRemarks(on);
    });

    m_searchButton = new QPushButton(QStringLiteral("查找"), top);
    m_searchButton->setObjectName(QStringLiteral("Command1"));
    m_searchButton->setMinimumWidth(twips(735));
    m_searchButton->setAutoDefault(false);
    row->addWidget(m_searchButton);

    // As the user types, after a pause short enough not to be noticed and
    // long enough not to search a million records for every key.
    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(250);
    connect(m_searchTimer, &QTimer::timeout, this, &MainWindow::runSearch);
    connect(m_searchText, &QLineEdit::textChanged, m_searchTimer, qOverload<>(&QTimer::start));
    connect(m_searchText, &QLineEdit::returnPressed, this, &MainWindow::runSearch);
    connect(m_searchButton, &QPushButton::clicked, this, &MainWindow::runSearch);

    m_list = new ReportListView(client);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->resize(twips(8055), twips(4095));
    rows->addWidget(m_list, 1);
    m_list->setUpColumns(m_shown);
    connect(m_list->header(), &QHeaderView::sectionClicked, this, &MainWindow::sortByColumn);
    connect(m_list, &ReportListView::rowOpened, this, &MainWindow::showEditDialog);
    connect(m_shown, &QAbstractItemModel::rowsInserted, this, &MainWindow::updateMatchCount);
    connect(m_shown, &QAbstractItemModel::rowsRemoved, this, &MainWindow::updateMatchCount);
    connect(m_shown, &QAbstractItemModel::modelReset, this, &MainWindow::updateMatchCount);
    // A mark can take a record out of the view while it stays in sight.
    connect(m_shown, &QAbstractItemModel::dataChanged, this, &MainWindow::updateMatchCount);
    // Tab goes as the eye does: along the top row left to right, then the list.
    setTabOrder(m_viewChoice, m_searchText);
    connect(m_shown, &QAbstractItemModel::rowsInserted, this, &MainWindow::updatePlaceholder);
    connect(m_shown, &QAbstractItemModel::rowsRemoved, this, &MainWindow::updatePlaceholder);
    connect(m_shown, &QAbstractItemModel::modelReset, this, &MainWindow::updatePlaceholder);
    updatePlaceholder();
    setTabOrder(m_searchText, m_searchButton);
    setTabOrder(m_searchButton, m_list);
    m_list->setFocus();
}

int MainWindow::messageBarHeight() const
{
    if (!m_bar->isVisibleTo(this))
        return 0;
    return m_bar->hasHeightForWidth() ? m_bar->heightForWidth(width()) : m_bar->sizeHint().height();
}

void MainWindow::fitMessageBar()
{
    // The bar comes and goes below the list; the window grows and shrinks
    // by it, so the list keeps the size the user gave it, unless growing
    // would take the window's bottom off the screen: then the list makes room.
    int grown = messageBarHeight();
    if (grown > m_barHeight && isVisible() && screen()) {
        const int room = qMax(0, screen()->availableGeometry().bottom() - frameGeometry().bottom());
        grown = qMin(grown, m_barHeight + room);
    }
    const int change = grown - m_barHeight;
    m_barHeight = grown;
    if (change != 0 && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        resize(width(), height() + change);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Escape in the search box clears it and shows every record again.
    if (watched == m_searchText && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_searchText->clear();
        runSearch();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::runSearch()
{
    m_searchTimer->stop();
    const QString needle = m_searchText->text().trimmed();
    if (needle == m_shown->needle())
        return;
    BusyCursor busy;
    m_shown->setNeedle(needle);
}

void MainWindow::showView(TimeView view)
{
    const int i = m_viewChoice->findData(int(view));
    if (i >= 0 && i != m_viewChoice->currentIndex())
        m_viewChoice->setCurrentIndex(i);
    BusyCursor busy;
    m_shown->setView(view);
    updateMatchCount();
    if (view == TimeView::MarkedByMe)
        readMarkedByMe(true);
}

void MainWindow::readMarkedByMe(bool reshow)
{
#ifdef PELLARO_HAVE_TEAM
    // Which records are one's own only the database knows: asked now, shown
    // when it answers.
    if (TeamLink *link = m_book.team()) {
        m_reshowMarkedByMe = m_reshowMarkedByMe || reshow;
        link->readMarkedByMe();
    }
#else
    Q_UNUSED(reshow);
#endif
}

void MainWindow::updateMatchCount()
{
    if (m_shown->needle().isEmpty() && m_shown->view() == TimeView::All) {
        m_matchCount->hide();
        return;
    }
    // Rows that no longer belong stay in sight, but are not found.
    const qsizetype strays = m_shown->rowCount() - m_shown->matchCount();
    m_matchCount->setText(QStringLiteral("找到 %1 条").arg(m_shown->matchCount()));
    m_matchCount->setToolTip(strays > 0 ? QStringLiteral("另有 %1 条已不符合，重新查找或选择后移出列表").arg(strays)
                                        : QString());
    m_matchCount->show();
}

QString MainWindow::emptyListText()
{
    return QStringLiteral("还没有记录。点菜单栏的“添加任务”记下第一个要确认的订单。");
}

void MainWindow::updatePlaceholder()
{
    // An empty list says how to start; a search that finds nothing says so.
    if (m_book.isTeam() && !m_teamLoaded)
        m_list->setPlaceholderText(m_connectionText.isEmpty() ? teamConnectingText() : teamUnknownText());
    else if (m_book.table().count() == 0)
        m_list->setPlaceholderText(emptyListText());
    else
        m_list->setPlaceholderText(QStringLiteral("没有符合条件的记录"));
}

void MainWindow::fitColumnsOnScreen()
{
    const QScreen *on = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!on)
        return;
    QHeaderView *columns = m_list->horizontalHeader();
    // A few pixels spare: at fractional scales the edges round either way.
    int wanted = m_list->frameWidth() * 2 + m_list->verticalScrollBar()->sizeHint().width() + 4;
    for (int c = 0; c < columns->count(); ++c)
        wanted += columns->sectionSize(c);
    // Room for the window's frame, which is not known before the first show.
    const int room = on->availableGeometry().width() - 16;
    const int w = qMin(qMax(width(), wanted), room);
    if (w > width())
        resize(w, height());
    // A screen too narrow for them all: the remark, which takes what is
    // left anyway, gives up the difference and stays in sight.
    const int last = columns->count() - 1;
    if (wanted > w && last >= 0)
        columns->resizeSection(last, qMax(columns->minimumSectionSize(), columns->sectionSize(last) - (wanted - w)));
}

void MainWindow::sortByColumn(int column)
{
    const ShownRows::Order order = ShownRows::nextOrder(m_shown->sortColumn(), m_shown->order(), column);
    {
        BusyCursor busy;
        m_shown->sortBy(column, order);
    }
    showSortIndicator(*m_list, column, order);
}

std::vector<RecordId> MainWindow::selectedIds() const
{
    const std::vector<qsizetype> rows = m_list->selectedPositions();
    std::vector<RecordId> ids;
    ids.reserve(rows.size());
    for (qsizetype row : rows) {
        const qsizetype p = m_shown->positionAt(row);
        if (p != 0)
            ids.push_back(m_book.table().idAt(p));
    }
    return ids;
}

qsizetype MainWindow::currentTablePosition() const
{
    const qsizetype row = m_list->currentPosition();
    return row == 0 ? 0 : m_shown->positionAt(row);
}

void MainWindow::buildMenus()
{
    // The pop-up menu over the list; it never shows in the menu bar.
    m_popup = new QMenu(QStringLiteral("操作"), this);
    m_popup->setObjectName(QStringLiteral("menu"));
    addMarkAndCopyItems(
        m_popup, [this](bool handled) { markSelected(handled); }, [this](int k) { copySelectedCell(k); });
    m_popup->addSeparator()->setObjectName(QStringLiteral("fen2"));
    addRecordItems(
        m_popup, m_list, [this] { deleteSelected(); }, [this] { showEditDialog(); },
        [this](int days) { postponeSelected(days); });
    connect(m_list, &ReportListView::rightButtonReleased, this, [this](const QPoint &at) { m_popup->popup(at); });

    // Undo and redo say what they would take back; the shortcuts work in
    // both windows (the results window adds the same actions).
    m_undo = new QAction(QStringLiteral("撤销"), this);
    m_undo->setObjectName(QStringLiteral("undo"));
    m_undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    m_redo = new QAction(QStringLiteral("重做"), this);
    m_redo->setObjectName(QStringLiteral("redo"));
    m_redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    connect(m_undo, &QAction::triggered, this, &MainWindow::undo);
    connect(m_redo, &QAction::triggered, this, &MainWindow::redo);
    addAction(m_undo);
    addAction(m_redo);
    m_popup->addSeparator()->setObjectName(QStringLiteral("fen4"));
    m_popup->addAction(m_undo);
    m_popup->addAction(m_redo);

    QMenuBar *bar = menuBar();
    QMenu *file = bar->addMenu(QStringLiteral("文件(&F)"));
    file->setObjectName(QStringLiteral("file"));
    m_transfer = new RecordTransfer(m_book, *m_shown, *this);
    m_transfer->addFileItems(file);
    file->addSeparator();
    connect(addNamedAction(file, "settingsAction", QStringLiteral("设置…(&S)")), &QAction::triggered, this,
            &MainWindow::showSettings);
    file->addSeparator();
    // Closing the window may only hide it in the tray; this always ends the program.
    connect(addNamedAction(file, "quit", QStringLiteral("退出(&X)")), &QAction::triggered, this, &MainWindow::quit);

    QAction *add = bar->addAction(QStringLiteral("添加任务(&A)"));
    add->setObjectName(QStringLiteral("add"));
    add->setShortcut(QKeySequence::New);
    connect(add, &QAction::triggered, this, &MainWindow::showAddDialog);

    // A QQ number and a WangWang name copied out of a chat: into the add
    // dialog; several lines: into the import preview. Wherever the
    // program's windows have the keyboard, the add dialog's too.
    auto *fromClipboard = new QAction(QStringLiteral("从剪贴板添加"), this);
    fromClipboard->setObjectName(QStringLiteral("addFromClipboard"));
    fromClipboard->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    fromClipboard->setShortcutContext(Qt::ApplicationShortcut);
    connect(fromClipboard, &QAction::triggered, this, &MainWindow::addFromClipboard);
    addAction(fromClipboard);
    m_popup->insertAction(m_undo, fromClipboard);
    m_popup->insertSeparator(m_undo)->setObjectName(QStringLiteral("fen5"));

    auto *find = new QAction(QStringLiteral("搜索"), this);
    find->setObjectName(QStringLiteral("find"));
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] {
        m_searchText->setFocus(Qt::ShortcutFocusReason);
        m_searchText->selectAll();
    });
    addAction(find);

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
    showTitle();
    BusyCursor busy;
    report(m_book.startUp());
    const QString memoryProblem = m_memory->problem();
    if (!memoryProblem.isEmpty())
        m_bar->addMessage(MessageBar::Kind::Warning, memoryProblem);
    m_book.watchFile();
    // Team mode tells its count once the records are there (OrderBook::loaded).
    const bool countKnown = !m_book.isTeam() || m_teamLoaded;
    if (countKnown)
        m_tray->setDueCount(m_book.dueCount(), m_book.overdueCount());
    else
        showDueCount(0);
    m_tray->showIcon();
    m_tray->setDailyReminder(m_prefs.dailyReminder, m_prefs.remindAt, QDateTime::currentDateTime());
    if (countKnown)
        m_tray->notifyDue(m_book.dueCount(), m_book.overdueCount());
}

void MainWindow::report(const Outcome &outcome, const QStringList &first)
{
    // What happened to the file gathers in the message bar; boxes are kept
    // for questions the user must answer.
    // The newest failure is how the file stands now: older ones are stale.
    const QStringList errors = errorTexts(outcome);
    if (!errors.isEmpty())
        m_bar->removeMessages(MessageBar::Kind::Error);
    for (const QString &e : errors) {
        // With the button for what mends it: a change not saved is saved
        // again; a file that could not be read is read again.
        if (m_book.hasUnsavedChanges())
            m_bar->addMessage(MessageBar::Kind::Error, e, retrySaveText(), [this] { retrySave(); });
        else if (m_book.file().savesBlocked())
            m_bar->addMessage(MessageBar::Kind::Error, e, reloadText(), [this] { reload(); });
        else
            m_bar->addMessage(MessageBar::Kind::Error, e);
    }
    for (const QString &n : first + noticeTexts(outcome))
        m_bar->addMessage(MessageBar::Kind::Information, n);
    // A save or a reload may have settled an outside change.
    if (m_bar->hasMessage(changedElsewhereText()) && !m_book.fileChangedSinceRead())
        m_bar->removeMessage(changedElsewhereText());
}

void MainWindow::showUnreadableDates(qsizetype count)
{
    // One line about them at a time, with the number as it is now.
    m_bar->removeMessage(m_unreadableText);
    m_unreadableText = count > 0 ? unreadableDatesText(count) : QString();
    if (count > 0)
        m_bar->addMessage(MessageBar::Kind::Warning, m_unreadableText);
    showDueCount(m_book.dueCount());
}

void MainWindow::showDueCount(qsizetype count)
{
    if (m_book.isTeam() && !m_teamLoaded) {
        // Nothing is known yet: an empty list is no all-clear.
        m_status->setText(m_teamConnected || m_connectionText.isEmpty() ? teamConnectingText() : teamUnknownText());
        m_status->setToolTip(m_connectionText);
        setTextColour(m_status, m_connectionText.isEmpty() ? QColor(0, 0, 0) : QColor(255, 0, 0));
        if (m_tray)
            m_tray->setUnknown(m_connectionText.isEmpty() ? teamConnectingText() : teamUnknownText());
        return;
    }
    if (m_book.isTeam() && !m_teamConnected) {
        // The last counts known, told as such.
        const QDateTime at = m_awaySince.isValid() ? m_awaySince : QDateTime::currentDateTime();
        m_status->setText(dueStatusText(count, m_book.overdueCount())
                          + teamLastKnownText(QLocale::c().toString(at.time(), QStringLiteral("HH:mm"))));
        if (m_tray)
            m_tray->setDueCount(count, m_book.overdueCount());
        updateStatusToolTip();
        setTextColour(m_status, QColor(192, 96, 0));
        return;
    }
    m_status->setText(dueStatusText(count, m_book.overdueCount()));
    // The tray says it in the same words.
    if (m_tray)
        m_tray->setDueCount(count, m_book.overdueCount());
    updateStatusToolTip();
    // The window's own dark green reads on the grey; a bright green did not.
    setTextColour(m_status, count == 0 ? QColor(0, 128, 0) : QColor(255, 0, 0));
}

void MainWindow::updateStatusToolTip()
{
    QString tip = QStringLiteral("点击查看");
    if (m_checkedDay.isValid()) {
        tip +=
            QStringLiteral("\n统计日期：%1\n上次检查：%2")
                .arg(dateToText(m_checkedDay), QLocale::c().toString(m_checkedAt.time(), QStringLiteral("HH:mm:ss")));
    }
    const qsizetype unreadable = m_book.unreadableDateCount();
    if (unreadable > 0)
        tip += u'\n' + unreadableDatesText(unreadable);
    m_status->setToolTip(tip);
}

void MainWindow::checkIfDayTurned()
{
    // The new day's list comes up, but the keyboard stays where the user types.
    if (m_checkedDay.isValid() && Clock::instance().today() != m_checkedDay) {
        check(false);
        m_tray->notifyDue(m_book.dueCount(), m_book.overdueCount());
    }
}

void MainWindow::checkRan(qsizetype count, bool showResults)
{
    m_checkedDay = Clock::instance().today();
    m_checkedAt = QDateTime::currentDateTime();
    showDueCount(count);
    // A view of time chosen yesterday shows today's records after the day turned.
    if (m_shown->view() != TimeView::All && m_shown->viewDay() != m_checkedDay)
        showView(m_shown->view());
    // The check that a closing results window runs leaves that window to
    // close; it does not bring it back.
    if (m_view && m_view->isRunningCloseCheck())
        return;
    // The check after a change updates an open results window where it is
    // and leaves a closed one closed: only the start, a new day and the
    // user's own request bring it up.
    if (!showResults)
        return;
    ResultsWindow *view = resultsWindow(true);
    // Nothing due leaves an open results window open, with its list empty.
    if (count > 0)
        view->showResults(m_activateResults);
}

ResultsWindow *MainWindow::resultsWindow(bool create)
{
    // A closed window lingers until Qt deletes it; a check after the close
    // sets up a new one instead of showing that one again.
    if (m_view && m_view->isClosing() && create)
        m_view = nullptr;
    if (!m_view && create) {
        m_view = new ResultsWindow(m_book.results(), m_memory.get());
        // Beside the main window, where it leaves the list and the message
        // bar in sight, and kept there as the main window grows.
        m_placer->follow(m_view, !m_view->wasRestored());
        connect(m_view, &ResultsWindow::markRequested, this, [this](const std::vector<RecordId> &ids, bool handled) {
            BusyCursor busy;
            report(m_book.mark(ids, handled, OrderBook::MarkFrom::Results));
        });
        connect(m_view, &ResultsWindow::deleteRequested, this,
                [this](const std::vector<RecordId> &ids) { deleteRecords(ids, m_view); });
        connect(m_view, &ResultsWindow::editRequested, this, &MainWindow::showEditDialogFor);
        connect(m_view, &ResultsWindow::postponeRequested, this, [this](const std::vector<RecordId> &ids, int days) {
            BusyCursor busy;
            report(m_book.postpone(ids, days));
        });
        m_view->addHistoryActions(m_undo, m_redo);
        connect(m_view, &ResultsWindow::printRequested, m_transfer, &RecordTransfer::printResults);
        connect(m_view, &ResultsWindow::closing, this, [this] {
            BusyCursor busy;
            report(m_book.check(OrderBook::CheckMode::InPlace));
        });
    }
    return m_view;
}

AddRecordDialog *MainWindow::showAddDialog()
{
    if (!m_add) {
        m_add = new AddRecordDialog(nullptr, m_prefs.defaultDays);
        connect(m_add, &AddRecordDialog::addRequested, this, [this](const NewRecord &record) {
            BusyCursor busy;
            const Outcome out = m_book.addRecord(record);
            report(out);
            // Refused (no QQ and no WangWang): the dialog stays for a fix.
            // A record that is in the list but not yet saved closes it too
            // (or, after 保存并继续, empties it for the next).
            if (out.refusal != Outcome::Refusal::MissingAccount)
                m_add->addDone();
        });
    }
    m_add->show();
    m_add->raise();
    m_add->activateWindow();
    return m_add;
}

void MainWindow::addFromClipboard()
{
    const QStringList lines = chatLines(QGuiApplication::clipboard()->text());
    if (lines.size() > 1) {
        m_transfer->openImportText(QStringLiteral("剪贴板"), chatLinesAsTable(lines));
        return;
    }
    showAddDialog()->fillFromText(lines.value(0));
}

AboutWindow *MainWindow::showAbout()
{
    if (!m_about) {
        // In team mode the records are in the database, not in a file here.
        m_about = new AboutWindow(windowIcon(), m_book.isTeam() ? aboutTeamText(m_book.team()->address().toString())
                                                                : QDir::toNativeSeparators(m_book.file().path()));
    }
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
    return m_about;
}

AddRecordDialog *MainWindow::showEditDialog()
{
    const qsizetype p = currentTablePosition();
    if (p == 0)
        return nullptr;
    return showEditDialogFor(m_book.table().idAt(p));
}

AddRecordDialog *MainWindow::showEditDialogFor(RecordId id)
{
    const qsizetype p = m_book.table().positionOf(id);
    if (p == 0)
        return nullptr;
    // One edit at a time: asked for another record, the open dialog gives way.
    if (m_edit && m_editId != id) {
        delete m_edit.data();
        m_edit = nullptr;
    }
    if (!m_edit) {
        m_editCells = m_book.table().cells(p);
        m_edit = new AddRecordDialog(&m_editCells);
        m_editId = id;
        connect(m_edit, &AddRecordDialog::editRequested, this, &MainWindow::saveEdit);
        connect(m_edit, &QObject::destroyed, this, [this] { forgetGoneEdit(); });
        // Another agent's change, a reload: the open dialog shows it at once.
        const auto look = [this] {
            QMetaObject::invokeMethod(this, &MainWindow::editedRecordChanged, Qt::QueuedConnection);
        };
        const RecordTable *table = &m_book.table();
        connect(table, &QAbstractItemModel::dataChanged, m_edit, look);
        connect(table, &QAbstractItemModel::rowsRemoved, m_edit, look);
        connect(table, &QAbstractItemModel::modelReset, m_edit, look);
        requestEditHistory();
    }
    m_edit->show();
    m_edit->raise();
    m_edit->activateWindow();
    return m_edit;
}

void MainWindow::saveEdit(const RecordEdit &edit)
{
    Outcome out;
    if (!m_book.hasRecord(m_editId)) {
        // Gone (a refresh did not find it, or it was deleted): the typing
        // is not dropped; the dialog stays unless the user adds it as new.
        const QString question = QStringLiteral("%1\n要把它连同这次修改作为新记录添加吗？").arg(recordGoneText());
        if (Prompt::askYesNo(m_edit, QStringLiteral("提示"), question) != QMessageBox::Yes)
            return;
        BusyCursor busy;
        out = m_book.addEditedAsNew(m_editCells, edit);
    } else {
        RecordEdit mine = edit;
        EditBasis basis{m_editCells, false};
        {
            BusyCursor busy;
            out = m_book.editRecord(m_editId, mine, &basis);
        }
        if (out.refusal == Outcome::Refusal::EditConflict) {
            // Somebody changed what the user changed too: the user says which stands.
            const Report &clash = out.errors.front();
            const auto answer = Prompt::askMineOrTheirs(
                m_edit, reportText(clash) + QStringLiteral("\n\n要保留哪一个？其余改动照常保存。"));
            if (answer == QMessageBox::Cancel)
                return; // back to the dialog, the typing kept
            if (answer == QMessageBox::Yes) {
                basis.overrule = true;
            } else {
                for (const Report &field : clash.parts) {
                    const QString &theirs = field.detail;
                    switch (int(field.number)) {
                    case RecordTable::QQ:
                        mine.qq = theirs;
                        break;
                    case RecordTable::WangWang:
                        mine.wangWang = theirs;
                        break;
                    case RecordTable::Remark:
                        mine.remark = theirs;
                        break;
                    default:
                        mine.days = 0; // their reminder stands
                        break;
                    }
                }
            }
            BusyCursor busy;
            out = m_book.editRecord(m_editId, mine, &basis);
        }
    }
    report(out);
    if (out.refusal != Outcome::Refusal::MissingAccount && out.refusal != Outcome::Refusal::EditConflict)
        m_edit->close();
}

void MainWindow::editedRecordChanged()
{
    if (!m_edit || m_editId == 0)
        return;
    const qsizetype p = m_book.table().positionOf(m_book.currentId(m_editId));
    if (p == 0) {
        m_edit->setNote(QStringLiteral("这条记录刚被删除了。点“保存”可以把它连同你的修改作为新记录添加。"));
        return;
    }
    const RecordTable::Cells now = m_book.table().cells(p);
    if (now == m_editCells)
        return;
    m_edit->takeChange(now, m_editCells,
                       QStringLiteral("这条记录刚被修改过，没改动的栏已换成新内容；保存时只写入你改动的栏。"));
    requestEditHistory();
}

void MainWindow::requestEditHistory()
{
#ifdef PELLARO_HAVE_TEAM
    // Who changed the record and when, from the database's own history.
    if (!m_edit || !m_book.team())
        return;
    if (const qint64 key = m_book.teamKey(m_book.currentId(m_editId)))
        m_book.team()->readHistory(key);
#endif
}

void MainWindow::forgetGoneEdit()
{
    if (m_editGoneText.isEmpty())
        return;
    m_bar->removeMessage(m_editGoneText);
    m_editGoneText.clear();
}

void MainWindow::markSelected(bool handled)
{
    BusyCursor busy;
    report(m_book.mark(selectedIds(), handled, OrderBook::MarkFrom::MainList));
}

void MainWindow::postponeSelected(int days)
{
    const std::vector<RecordId> ids = selectedIds();
    if (ids.empty())
        return;
    BusyCursor busy;
    report(m_book.postpone(ids, days));
}

void MainWindow::copySelectedCell(int subItem)
{
    pellaro::copySelectedCell(*m_list, subItem);
}

QString MainWindow::deleteQuestion(const std::vector<RecordTable::Cells> &records)
{
    const QString undo = QStringLiteral("删除后可以用“撤销”（Ctrl+Z）恢复。");
    auto cell = [](const RecordTable::Cells &r, int k) { return RecordTable::shownText(r[size_t(k - 1)]); };
    if (records.size() == 1) {
        const RecordTable::Cells &r = records.front();
        return QStringLiteral("删除这条记录吗？%1\n\nQQ：%2\n旺旺：%3\n提醒时间：%4")
            .arg(undo, cell(r, RecordTable::QQ), cell(r, RecordTable::WangWang), cell(r, RecordTable::RemindDate));
    }
    // Enough to see which rows were selected; a box of a thousand lines helps nobody.
    constexpr size_t Listed = 5;
    QString text = QStringLiteral("删除选中的 %1 条记录？%2\n").arg(records.size()).arg(undo);
    for (size_t i = 0; i < records.size() && i < Listed; ++i) {
        const RecordTable::Cells &r = records[i];
        text += QStringLiteral("\nQQ：%1　旺旺：%2　提醒时间：%3")
                    .arg(cell(r, RecordTable::QQ), cell(r, RecordTable::WangWang), cell(r, RecordTable::RemindDate));
    }
    if (records.size() > Listed)
        text += QStringLiteral("\n……另有 %1 条").arg(records.size() - Listed);
    return text;
}

void MainWindow::deleteSelected()
{
    deleteRecords(selectedIds(), this);
}

void MainWindow::deleteRecords(const std::vector<RecordId> &ids, QWidget *asker)
{
    std::vector<RecordTable::Cells> records;
    for (RecordId id : ids) {
        const qsizetype p = m_book.table().positionOf(id);
        if (p != 0)
            records.push_back(m_book.table().cells(p));
    }
    if (records.empty())
        return;
    if (Prompt::askYesNo(asker, QStringLiteral("提示"), deleteQuestion(records)) != QMessageBox::Yes)
        return;
    BusyCursor busy;
    report(m_book.remove(ids));
}

void MainWindow::showUnsaved(bool unsaved)
{
    // Saved at last: the failures that led here are history.
    if (!unsaved) {
        m_bar->removeMessages(MessageBar::Kind::Error);
        m_saveRetry->stop();
    } else {
        m_saveRetry->setInterval(2000);
        m_saveRetry->start();
    }
    // Seen at a glance until a save succeeds (the next change or closing tries again).
    m_unsavedShown = unsaved;
    showTitle();
}

void MainWindow::showTitle()
{
    const QString title = m_unsavedShown ? QStringLiteral("Pellaro（有修改未保存）") : QStringLiteral("Pellaro");
#ifdef PELLARO_HAVE_TEAM
    // In team mode the title says where the records are, as whom, and
    // whether they can be reached now.
    if (const TeamLink *link = m_book.team()) {
        const TeamState state = !m_teamTold       ? TeamState::Connecting
                                : m_teamConnected ? TeamState::Connected
                                                  : TeamState::Away;
        setWindowTitle(title + QStringLiteral(" - ")
                       + teamTitleText(link->databaseName(), link->role(), state, m_awaySince.time()));
        return;
    }
#endif
    setWindowTitle(m_shownFolder.isEmpty() ? title : title + QStringLiteral(" - ") + m_shownFolder);
}

QString MainWindow::teamTitleText(const QString &database, const QString &agent, TeamState state, const QTime &since)
{
    QString where = QStringLiteral("团队");
    // Left to libpq (its defaults), a name is not known until the server says it.
    for (const QString &name : {database, agent}) {
        if (!name.isEmpty())
            where += QStringLiteral(" · ") + name;
    }
    switch (state) {
    case TeamState::Connecting:
        return where + QStringLiteral(" · 正在连接");
    case TeamState::Connected:
        return where + QStringLiteral(" · 已连接");
    case TeamState::Away:
        break;
    }
    return where + QStringLiteral(" · 未连接（自 %1）").arg(QLocale::c().toString(since, QStringLiteral("HH:mm")));
}

void MainWindow::setShownFolder(const QString &folder)
{
    m_shownFolder = folder;
    m_tray->setFolder(folder);
    showTitle();
}

QString MainWindow::changedElsewhereText()
{
    return QStringLiteral("数据文件被其他程序改动过。用“刷新数据”读取改动后的记录；"
                          "若不读取，下次保存前会先把改动后的文件原样备份。");
}

void MainWindow::offerReload()
{
    m_bar->addMessage(MessageBar::Kind::Warning, changedElsewhereText(), reloadText(), [this] { reload(); });
}

void MainWindow::showFileUnreadable(bool unreadable)
{
    const QString text = fileUnreadableText(m_book.file().path());
    if (unreadable)
        m_bar->addMessage(MessageBar::Kind::Error, text, reloadText(), [this] { reload(); });
    else
        m_bar->removeMessage(text);
}

void MainWindow::retrySave()
{
    m_saveRetry->stop();
    if (!m_book.hasUnsavedChanges())
        return;
    Outcome out;
    {
        BusyCursor busy;
        out = m_book.saveNow();
    }
    report(out);
    if (!out.ok) {
        m_saveRetry->setInterval(qMin(m_saveRetry->interval() * 2, 60 * 1000));
        m_saveRetry->start();
    }
}

int MainWindow::saveRetryDelay() const
{
    return m_saveRetry->isActive() ? m_saveRetry->interval() : 0;
}

void MainWindow::reload()
{
    if (m_book.hasUnsavedChanges()
        && Prompt::askYesNo(this, QStringLiteral("提示"),
                            QStringLiteral("有修改还没能保存到数据文件，重新读取会丢弃这些修改。\n仍要重新读取吗？"))
               != QMessageBox::Yes)
        return;
    BusyCursor busy;
    // An open edit follows its record into the new table.
    std::vector<RecordId> held;
    if (m_edit)
        held.push_back(m_editId);
    const Outcome out = m_book.reload(&held);
    // Read whole: what was said about the file before is history.
    if (out.ok) {
        m_bar->removeMessages(MessageBar::Kind::Error);
        m_bar->removeMessage(changedElsewhereText());
    }
    report(out);
    if (!m_edit || !out.ok)
        return;
    m_editId = held.front();
    forgetGoneEdit();
    if (m_editId == 0) {
        m_editGoneText = QStringLiteral("正在修改的记录（%1）在刷新后的数据文件中找不到了。"
                                        "在“修改记录”窗口点“保存”，可以把它作为新记录添加。")
                             .arg(recordName(m_editCells));
        m_bar->addMessage(MessageBar::Kind::Warning, m_editGoneText);
    }
}

void MainWindow::undo()
{
    BusyCursor busy;
    report(m_book.undo());
}

void MainWindow::redo()
{
    BusyCursor busy;
    report(m_book.redo());
}

void MainWindow::updateHistoryActions()
{
    if (!m_undo)
        return;
    m_undo->setText(undoText(m_book.nextUndo()));
    m_undo->setEnabled(m_book.canUndo());
    m_redo->setText(redoText(m_book.nextRedo()));
    m_redo->setEnabled(m_book.canRedo());
}

void MainWindow::runCheck()
{
    check(true);
}

void MainWindow::check(bool activateResults)
{
    BusyCursor busy;
    m_activateResults = activateResults;
    const Outcome out = m_book.check();
    m_activateResults = false;
    report(out);
}

void MainWindow::setAutostart(const QString &name, const QStringList &arguments)
{
    m_autostart = std::make_unique<Autostart>(QString(), name);
    m_autostartArguments = arguments;
}

SettingsDialog *MainWindow::showSettings()
{
    if (!m_settings) {
        m_settings = new SettingsDialog(m_prefs, m_autostart->isEnabled(), m_tray->isAvailable(), this);
        connect(m_settings, &QDialog::accepted, this,
                [this] { applySettings(m_settings->preferences(), m_settings->autostart()); });
    }
    bringForward(m_settings);
    return m_settings;
}

bool MainWindow::applySettings(const Preferences &preferences, bool autostart)
{
    const bool teamChanged = preferences.teamDatabase != m_prefs.teamDatabase;
    m_prefs = preferences;
    bool kept = true;
    if (!m_memory->problem().isEmpty() || !m_prefs.save(m_memory->path())) {
        kept = false;
        m_bar->addMessage(MessageBar::Kind::Error, settingsNotSavedText(m_memory->path(), teamChanged));
    } else if (teamChanged) {
        m_bar->addMessage(MessageBar::Kind::Information, teamChoiceText(!preferences.teamDatabase.isEmpty()));
    }
    m_tray->setDailyReminder(m_prefs.dailyReminder, m_prefs.remindAt, QDateTime::currentDateTime());
    if (autostart == m_autostart->isEnabled())
        return kept;
    // Started at login as now: the same folder, the same team database.
    Report error;
    const QString folder =
        m_autostart->name() == Autostart::defaultName() ? QString() : QDir::toNativeSeparators(m_book.file().folder());
    if (m_autostart->setEnabled(autostart, QCoreApplication::applicationFilePath(), m_autostartArguments, &error,
                                folder))
        return kept;
    m_bar->addMessage(MessageBar::Kind::Error, reportText(error));
    return false;
}

QString MainWindow::teamChoiceText(bool team)
{
    return team ? QStringLiteral("重新启动 Pellaro 后改用团队数据库（这个文件夹的数据文件 Data.txt 不会被改动）。")
                : QStringLiteral("重新启动 Pellaro 后改用这个文件夹的数据文件 Data.txt。");
}

QString MainWindow::aboutTeamText(const QString &address)
{
    return QStringLiteral("团队数据库 %1").arg(address);
}

QString MainWindow::settingsNotSavedText(const QString &path, bool teamChanged)
{
    return QStringLiteral("设置没有保存：无法写入“%1”。这次运行按新的设置工作，下次启动时仍是原来的设置%2。"
                          "请检查这个文件所在的文件夹能否写入。")
        .arg(QDir::toNativeSeparators(path),
             teamChanged ? QStringLiteral("，也不会改用（或停用）团队数据库") : QString());
}

QString MainWindow::closeQuestion()
{
    return QStringLiteral("关闭窗口后，让 Pellaro 留在系统托盘里继续提醒吗？\n\n"
                          "选“留在托盘”，窗口隐藏到托盘（从托盘菜单退出）；选“退出程序”，程序结束；"
                          "选“取消”，窗口保持打开。以后可以在“文件 → 设置”里更改。");
}

void MainWindow::showFromTray()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    bringForward(this);
}

void MainWindow::showResultsNow()
{
    runCheck();
    ResultsWindow *view = resultsWindow(true);
    view->showResults(true);
    bringForward(view);
}

void MainWindow::quit()
{
    m_quitting = true;
    if (!close())
        m_quitting = false;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // With a tray the window can go there instead, and keep reminding; the
    // user is asked once, and the answer kept.
    if (!m_quitting && m_tray->isAvailable()) {
        if (m_prefs.closeAction == Preferences::CloseAction::Ask) {
            const QMessageBox::StandardButton answer = Prompt::askCloseToTray(this, closeQuestion());
            // 取消: the window stays, and the question comes again next time.
            if (answer != QMessageBox::Yes && answer != QMessageBox::No) {
                event->ignore();
                return;
            }
            const bool toTray = answer == QMessageBox::Yes;
            Preferences chosen = m_prefs;
            chosen.closeAction = toTray ? Preferences::CloseAction::HideToTray : Preferences::CloseAction::Quit;
            applySettings(chosen, m_autostart->isEnabled());
        }
        if (m_prefs.closeAction == Preferences::CloseAction::HideToTray) {
            event->ignore();
            hide();
            return;
        }
    }
    // A change that could not be saved is tried once more, and never dropped
    // without the user's word.
    while (m_book.hasUnsavedChanges()) {
        Outcome out;
        {
            BusyCursor busy;
            out = m_book.saveBeforeClosing();
        }
        if (out.ok)
            break;
        const QMessageBox::StandardButton answer = Prompt::askUnsavedClose(
            this, QStringLiteral("有修改没能保存到数据文件：\n%1\n\n重新保存，还是不保存就关闭？")
                      .arg(errorTexts(out).join(u'\n')));
        if (answer == QMessageBox::Discard)
            break;
        if (answer != QMessageBox::Retry) {
            event->ignore();
            return;
        }
    }
    event->accept();
    // Remembered without the bar, which the next run shows only if it has
    // something to say.
    if (m_barHeight > 0 && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        resize(width(), height() - m_barHeight);
    m_memory->save(this, QStringLiteral("main"));
    m_memory->saveColumns(m_list->header(), QStringLiteral("main"));
    if (m_view && !m_view->isClosing() && m_view->isVisible())
        m_view->remember();
    // Closing the main window ends the program and takes every other window
    // with it; they are removed without running their own closing steps.
    delete m_view.data();
    delete m_add.data();
    delete m_edit.data();
    delete m_about.data();
    delete m_settings.data();
    QCoreApplication::exit(0);
}

} // namespace pellaro
