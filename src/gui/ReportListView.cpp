/*
 * A table view that works in whole rows and speaks to its callers in positions counted from 1,
 * while Qt counts rows from 0; position 0 stands for no current row. The model arrives through
 * setUpColumns, and until then there is no selection, so the selection methods return empty or do
 * nothing. Mouse and keyboard end in the same two signals, one for opening a row and one for
 * asking for the menu at a screen point. Colours for unreadable dates and overdue records come
 * from model roles, read by the item delegate while painting.
 */
#include "gui/ReportListView.h"

#include "core/DueRule.h"
#include "core/RecordTable.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace pellaro {

namespace {

// Tints a date cell the due check cannot read, so the user can find and fix
// it, and writes the records overdue in red.
class ReportItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base class fills the option from the model, so the colours have to be set after it.
        // A model that lacks these roles returns invalid values, read as false and 0, and its
        // cells stay plain.
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(RecordTable::UnreadableDateRole).toBool())
            option->backgroundBrush = QColor(255, 210, 200);
        if (index.data(OverdueDaysRole).toLongLong() > 0)
            option->palette.setColor(QPalette::Text, ReportListView::overdueColour());
    }
};

} // namespace

QColor ReportListView::overdueColour()
{
    return QColor(176, 0, 32);
}

ReportListView::ReportListView(QWidget *parent) : QTableView(parent)
{
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false); // Tab leaves the list, as from any list
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false); // the window sorts the rows it shows itself
    setItemDelegate(new ReportItemDelegate(this));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    QHeaderView *rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // All rows share one fixed height and none is measured by its content. A font 16 pixels high
    // gives rows of 22 with a minimum of 18.
    rows->setDefaultSectionSize(fontMetrics().height() + 6);
    rows->setMinimumSectionSize(fontMetrics().height() + 2);

    QHeaderView *columns = horizontalHeader();
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setHighlightSections(false);
    columns->setSectionsMovable(false);
    columns->setSectionsClickable(true);
    columns->setStretchLastSection(true);
}

void ReportListView::setUpColumns(QAbstractItemModel *model)
{
    // The model has to be set first: it gives the header its sections to resize and the view its
    // selection model.
    setModel(model);
    // Each column starts with the view's width divided by its number: at 960 pixels the first gets
    // 80 and the fourth 240. This array and the next are indexed by column and hold seven entries,
    // so the model may have at most seven columns.
    static const int divisors[] = {12, 8, 6, 4, 8, 8, 2};
    // The widest text each column must show whole (dates with two-digit
    // months and days, a seven-digit row number, a twelve-digit QQ number).
    const QString widest[] = {QStringLiteral("1000000"), QStringLiteral("2026/12/28"), QStringLiteral("888888888888"),
                              QString(), QStringLiteral("2026/12/28"), QString(), QString()};
    const int cellMargin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 6;
    QHeaderView *columns = horizontalHeader();
    const int headerMargin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, columns) + 4;
    const double width = this->width();
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString title = model->headerData(c, Qt::Horizontal).toString();
        int w = int(width / divisors[c]);
        // The share gives way to the sample text when that is wider. If “1000000” measures 56
        // pixels and the margin is 12, the column needs 68: a share of 80 stands, but at a view
        // width of 480 the share of 40 is raised to 68.
        w = std::max(w, fontMetrics().horizontalAdvance(widest[c]) + cellMargin);
        // The title is measured in the header's own font, which can differ from that of the cells.
        w = std::max(w, columns->fontMetrics().horizontalAdvance(title) + headerMargin);
        columns->resizeSection(c, w);
    }
}

std::vector<qsizetype> ReportListView::selectedPositions() const
{
    std::vector<qsizetype> out;
    if (!selectionModel())
        return out;
    // Walk the selection's ranges rather than asking for every index: a
    // select-all on a million rows is one range.
    std::vector<std::pair<int, int>> ranges;
    for (const QItemSelectionRange &r : selectionModel()->selection())
        ranges.emplace_back(r.top(), r.bottom());
    // Ranges come in the order they were selected; sorting them makes the result ascending and
    // lets one running row number catch overlaps.
    std::sort(ranges.begin(), ranges.end());
    // Sized once: doubling a million rows' list holds it one and a half times.
    size_t rows = 0;
    for (const auto &[top, bottom] : ranges)
        rows += size_t(bottom - top + 1);
    // This is an upper bound, since overlapping ranges and rows that cannot be selected are
    // counted too.
    out.reserve(rows);
    // The first row not yet handled. Ranges 2–5 and 4–7 give rows 2 to 5, then 6 and 7, so
    // positions 3 to 8 come out once each.
    int next = 0;
    for (const auto &[top, bottom] : ranges) {
        for (int row = std::max(top, next); row <= bottom; ++row) {
            // A select-all takes rows that cannot be selected into its range.
            if (model()->flags(model()->index(row, 0)) & Qt::ItemIsSelectable)
                out.push_back(row + 1);
        }
        // max() matters for a range inside an earlier one: after 2–9, a range 3–4 must not pull
        // the mark back from 10 to 5.
        next = std::max(next, bottom + 1);
    }
    return out;
}

qsizetype ReportListView::currentPosition() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : 0;
}

bool ReportListView::isPositionSelected(qsizetype position) const
{
    // The range is checked before the position is narrowed to int for Qt.
    if (!selectionModel() || !model() || position < 1 || position > model()->rowCount())
        return false;
    return selectionModel()->isRowSelected(int(position - 1), QModelIndex());
}

void ReportListView::selectPositions(const std::vector<qsizetype> &positions)
{
    if (!selectionModel())
        return;
    // The rows are collected first and applied in one call, replacing the old selection; an empty
    // list therefore clears it.
    QItemSelection selection;
    for (qsizetype p : positions)
        selection.select(model()->index(int(p - 1), 0), model()->index(int(p - 1), model()->columnCount() - 1));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // The last position becomes the current row, where the keyboard goes on from. NoUpdate keeps
    // this step from altering the selection just made.
    if (!positions.empty())
        selectionModel()->setCurrentIndex(model()->index(int(positions.back() - 1), 0), QItemSelectionModel::NoUpdate);
}

void ReportListView::setPlaceholderText(const QString &text)
{
    m_placeholder = text;
    // The text is painted on the viewport, so that is the widget to repaint.
    viewport()->update();
}

void ReportListView::mouseReleaseEvent(QMouseEvent *event)
{
    QTableView::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton)
        emit rightButtonReleased(event->globalPosition().toPoint());
}

void ReportListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTableView::mouseDoubleClickEvent(event);
    // A double click on the empty area below the rows hits no valid index and opens nothing.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        emit rowOpened();
}

void ReportListView::keyPressEvent(QKeyEvent *event)
{
    // With a current row, Enter is accepted here and goes no further; without one it is left to
    // the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        emit rowOpened();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void ReportListView::contextMenuEvent(QContextMenuEvent *event)
{
    // The mouse opens the menu on release; this is only the keyboard's menu key.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The menu opens under the current cell, or at the list's top left corner when there is
        // none. Both points are in viewport coordinates and are mapped to the screen, as the mouse
        // signal's point is.
        QPoint at = viewport()->rect().topLeft();
        if (currentIndex().isValid())
            at = visualRect(currentIndex()).bottomLeft();
        emit rightButtonReleased(viewport()->mapToGlobal(at));
    }
    // Accepted for mouse events too, so that no parent widget opens a menu of its own.
    event->accept();
}

void ReportListView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    // Shown only for a model without rows; a view that has no model yet stays blank.
    if (m_placeholder.isEmpty() || !model() || model()->rowCount() > 0)
        return;
    // A scroll area's paint event is for its viewport, so the painter has to open on that and not
    // on the view.
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignHCenter | Qt::AlignTop, m_placeholder);
}

} // namespace pellaro
