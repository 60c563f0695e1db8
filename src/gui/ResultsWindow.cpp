#include "gui/ResultsWindow.h"

#include "core/DueResults.h"
#include "gui/ReportListView.h"
#include "gui/Shell.h"
#include "gui/WidgetHelpers.h"

#include <QCloseEvent>
#include <QMenu>

namespace pellaro {

ResultsWindow::ResultsWindow(DueResults &results) : QWidget(nullptr), m_results(results)
{
    setUpSecondaryWindow(this, "Fview", QStringLiteral("检查结果"), QIcon(QStringLiteral(":/icons/view.png")), 8400,
                         2295);

    m_list = new ReportListView(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setGeometry(0, 0, twips(8415), twips(2295));
    m_list->setUpColumns(&m_results);

    m_popup = new QMenu(QStringLiteral("菜单"), this);
    m_popup->setObjectName(QStringLiteral("menu"));
    addMarkAndCopyItems(
        m_popup, [this](bool handled) { markSelected(handled); }, [this](int k) { copySelectedCell(k); });
    connect(m_list, &ReportListView::rightButtonReleased, this, [this](const QPoint &at) { m_popup->popup(at); });
}

void ResultsWindow::showResults()
{
    show();
    raise();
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
    // The check runs while this window still exists; the close goes on
    // whatever it finds.
    m_inCloseCheck = true;
    emit closing();
    m_inCloseCheck = false;
    m_closing = true;
    event->accept();
}

} // namespace pellaro
