#include "gui/ResultsWindow.h"

#include "gui/CheckToday.h"
#include "gui/ReportListView.h"
#include "gui/MainWindow.h"
#include "gui/ClickLabel.h"
#include "gui/Shell.h"
#include "gui/WidgetHelpers.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>

namespace pellaro {

namespace {

// The record a results row was copied from, if the main row at its
// position still holds it (the Status may differ: that is what marks change).
bool sameRecord(const RecordTable &results, qsizetype resultRow, const RecordTable &table, qsizetype p)
{
    if (p < 1 || p > table.count())
        return false;
    for (int k = 1; k <= RecordTable::SubItemCount; ++k) {
        if (k != RecordTable::Status && results.subItemView(resultRow, k) != table.subItemView(p, k))
            return false;
    }
    return true;
}

} // namespace

ResultsWindow::ResultsWindow(MainWindow &main) : QWidget(nullptr), m_main(main)
{
    setUpSecondaryWindow(this, "Fview", QStringLiteral("检查结果"), QIcon(QStringLiteral(":/icons/view.png")), 8400,
                         2295);

    m_list = new ReportListView(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setGeometry(0, 0, twips(8415), twips(2295));
    m_list->setUpColumns(&m_model);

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
    if (m_model.count() == 0)
        return;
    const std::vector<qsizetype> selected = m_list->selectedPositions();
    if (selected.empty())
        return;
    const QString status = handled ? QStringLiteral("OK") : QString();
    RecordTable &table = m_main.table();
    m_model.beginBulkChange();
    table.beginBulkChange();
    for (qsizetype r : selected) {
        const qsizetype p = m_model.number(r);
        // Change exactly the record this row was copied from, or nothing:
        // the row then keeps showing what its record holds.
        if (!sameRecord(m_model, r, table, p))
            continue;
        table.setSubItem(p, RecordTable::Status, status);
        m_model.setSubItem(r, RecordTable::Status, status);
    }
    table.endBulkChange();
    m_model.endBulkChange();
    // Written at once, so closing the main window cannot lose the mark.
    m_main.saveData(MainWindow::SaveCause::Change);
}

void ResultsWindow::copySelectedCell(int subItem)
{
    pellaro::copySelectedCell(m_model, *m_list, subItem);
}

void ResultsWindow::closeEvent(QCloseEvent *event)
{
    // The check runs while this window still exists; the close goes on
    // whatever it finds.
    CheckToday(m_main);
    m_closing = true;
    event->accept();
}

} // namespace pellaro
