#include "gui/ResultsWindow.h"

#include "core/DueResults.h"
#include "gui/BusyCursor.h"
#include "gui/ReportListView.h"
#include "gui/Shell.h"
#include "gui/WidgetHelpers.h"
#include "gui/WindowMemory.h"

#include <QCloseEvent>
#include <QHeaderView>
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
    if (m_memory) {
        m_restored = m_memory->restore(this, QStringLiteral("results"));
        m_memory->restoreColumns(m_list->header(), QStringLiteral("results"));
    }

    m_popup = new QMenu(QStringLiteral("菜单"), this);
    m_popup->setObjectName(QStringLiteral("menu"));
    addMarkAndCopyItems(
        m_popup, [this](bool handled) { markSelected(handled); }, [this](int k) { copySelectedCell(k); });
#ifdef PELLARO_HAVE_PRINT
    m_popup->addSeparator();
    QAction *print = addNamedAction(m_popup, "printList", QStringLiteral("打印…"));
    print->setShortcut(QKeySequence::Print);
    addAction(print);
    connect(print, &QAction::triggered, this, &ResultsWindow::printRequested);
#endif
    connect(m_list, &ReportListView::rightButtonReleased, this, [this](const QPoint &at) { m_popup->popup(at); });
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
    m_memory->saveColumns(m_list->header(), QStringLiteral("results"));
}

void ResultsWindow::showResults()
{
    show();
    raise();
}

void ResultsWindow::addHistoryActions(QAction *undo, QAction *redo)
{
    addAction(undo);
    addAction(redo);
    m_popup->addSeparator()->setObjectName(QStringLiteral("fen3"));
    m_popup->addAction(undo);
    m_popup->addAction(redo);
}

void ResultsWindow::markSelected(bool handled)
{
    std::vector<RecordId> ids;
    for (qsizetype r : m_list->selectedPositions()) {
        // A row whose record is gone takes no command.
        if (m_results.tablePosition(r) != 0)
            ids.push_back(m_results.idAt(r));
    }
    if (!ids.empty())
        emit markRequested(ids, handled);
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
