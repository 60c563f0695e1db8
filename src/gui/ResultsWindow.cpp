#include "gui/ResultsWindow.h"

#include "core/DueResults.h"
#include "gui/BusyCursor.h"
#include "gui/ReportListView.h"
#include "gui/Shell.h"
#include "gui/WidgetHelpers.h"
#include "gui/WindowMemory.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QMenu>
#include <QVBoxLayout>

namespace pellaro {

ResultsWindow::ResultsWindow(DueResults &results, const WindowMemory *memory)
    : QWidget(nullptr), m_results(results), m_memory(memory)
{
    setUpSecondaryWindow(this, "Fview", QStringLiteral("检查结果"), QIcon(QStringLiteral(":/icons/view.png")), 8400,
                         2295, Sizing::Resizable);

    m_list = new ReportListView(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->resize(twips(8415), twips(2295));
    m_list->setUpColumns(&m_results);
    m_list->setPlaceholderText(emptyText());
    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        const ShownRows::Order order = ShownRows::nextOrder(m_results.sortColumn(), m_results.order(), column);
        {
            BusyCursor busy;
            m_results.sortBy(column, order);
        }
        showSortIndicator(*m_list, column, order);
    });
    // A window set up again shows the order the list kept.
    if (m_results.order() != ShownRows::Order::File)
        showSortIndicator(*m_list, m_results.sortColumn(), m_results.order());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    // Sized for what it lists; a size the user gave it comes back instead.
    m_wanted = contentSize();
    resize(m_wanted);
    if (m_memory) {
        m_restored = m_memory->restore(this, QStringLiteral("results"));
        m_memory->restoreColumns(m_list->header(), QStringLiteral("results"));
        const QSize chosen = m_memory->size(QStringLiteral("results"));
        // The place as it was left; the size the user gave it (the place's
        // own may have been made smaller to keep clear of the main window).
        if (chosen.isValid()) {
            m_wanted = chosen;
            resize(chosen);
        } else if (m_restored) {
            m_wanted = size();
        }
    }

    m_popup = new QMenu(QStringLiteral("菜单"), this);
    m_popup->setObjectName(QStringLiteral("menu"));
    addMarkAndCopyItems(
        m_popup, [this](bool handled) { markSelected(handled); }, [this](int k) { copySelectedCell(k); });
    // What a seller does with a due order, here where it is listed.
    m_popup->addSeparator()->setObjectName(QStringLiteral("fen2"));
    addRecordItems(
        m_popup, m_list, [this] { deleteSelected(); }, [this] { editCurrent(); },
        [this](int days) { postponeSelected(days); });
#ifdef PELLARO_HAVE_PRINT
    m_popup->addSeparator();
    QAction *print = addNamedAction(m_popup, "printList", QStringLiteral("打印…"));
    print->setShortcut(QKeySequence::Print);
    addAction(print);
    connect(print, &QAction::triggered, this, &ResultsWindow::printRequested);
#endif
    connect(m_list, &ReportListView::rightButtonReleased, this, [this](const QPoint &at) { m_popup->popup(at); });
    connect(m_list, &ReportListView::rowOpened, this, &ResultsWindow::editCurrent);
}

QSize ResultsWindow::contentSize() const
{
    // Measured as it will be drawn: the style's frame and scroll bar.
    m_list->ensurePolished();
    const QHeaderView *columns = m_list->header();
    const int last = columns->count() - 1;
    int width = 0;
    for (int c = 0; c < last; ++c)
        width += columns->sectionSize(c);
    // A remark is read, not guessed at: room for 20 characters of it.
    const int remark = m_list->fontMetrics().horizontalAdvance(QString(20, QChar(0x4E2D))) + 12;
    width += qMax(remark, last >= 0 ? columns->sectionSize(last) : 0);
    // A few pixels spare: at fractional scales the edges round either way.
    const int frame = 2 * qMax(m_list->frameWidth(), m_list->style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
    width += frame + m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list) + 4;
    const int height = frame + columns->sizeHint().height() + 10 * m_list->verticalHeader()->defaultSectionSize() + 2;
    return QSize(width, height);
}

QSize ResultsWindow::leastSize() const
{
    const int height = 2 * m_list->frameWidth() + m_list->header()->sizeHint().height()
        + 2 * m_list->verticalHeader()->defaultSectionSize();
    return minimumSize().expandedTo(QSize(240, height));
}

void ResultsWindow::placeFrame(QPoint at, QSize size)
{
    m_placedSize = size;
    resize(size);
    move(at);
}

void ResultsWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The user's hand (a drag of the border, a window manager's answer to
    // it): that size is the one to keep. The program's own placing is not.
    if (event->spontaneous() && isVisible() && event->size() != m_placedSize && !isMaximized())
        m_wanted = event->size();
}

QString ResultsWindow::emptyText()
{
    return QStringLiteral("今日无确认订单");
}

void ResultsWindow::remember() const
{
    if (!m_memory)
        return;
    m_memory->save(this, QStringLiteral("results"));
    m_memory->saveSize(QStringLiteral("results"), m_wanted);
    m_memory->saveColumns(m_list->header(), QStringLiteral("results"));
}

void ResultsWindow::showResults(bool activate)
{
    setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    if (!activate) {
        // Always on top already: shown as it is, without a raise that some
        // systems take as a reason to activate.
        show();
        return;
    }
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void ResultsWindow::addHistoryActions(QAction *undo, QAction *redo)
{
    addAction(undo);
    addAction(redo);
    m_popup->addSeparator()->setObjectName(QStringLiteral("fen4"));
    m_popup->addAction(undo);
    m_popup->addAction(redo);
}

std::vector<RecordId> ResultsWindow::selectedIds() const
{
    std::vector<RecordId> ids;
    for (qsizetype r : m_list->selectedPositions()) {
        // A row whose record is gone takes no command.
        if (m_results.tablePosition(r) != 0)
            ids.push_back(m_results.idAt(r));
    }
    return ids;
}

void ResultsWindow::markSelected(bool handled)
{
    const std::vector<RecordId> ids = selectedIds();
    if (!ids.empty())
        emit markRequested(ids, handled);
}

void ResultsWindow::deleteSelected()
{
    const std::vector<RecordId> ids = selectedIds();
    if (!ids.empty())
        emit deleteRequested(ids);
}

void ResultsWindow::editCurrent()
{
    const qsizetype row = m_list->currentPosition();
    if (row != 0 && m_results.tablePosition(row) != 0)
        emit editRequested(m_results.idAt(row));
}

void ResultsWindow::postponeSelected(int days)
{
    const std::vector<RecordId> ids = selectedIds();
    if (!ids.empty())
        emit postponeRequested(ids, days);
}

void ResultsWindow::copySelectedCell(int subItem)
{
    pellaro::copySelectedCell(*m_list, subItem);
}

void ResultsWindow::closeEvent(QCloseEvent *event)
{
    remember();
    // The check runs while this window still exists; the close goes on
    // whatever it finds.
    m_inCloseCheck = true;
    emit closing();
    m_inCloseCheck = false;
    m_closing = true;
    event->accept();
}

} // namespace pellaro
