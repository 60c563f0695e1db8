#include "gui/ReportListView.h"

#include "core/RecordTable.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace pellaro {

namespace {

// Tints a date cell the due check cannot read, so the user can find and fix it.
class ReportItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(RecordTable::UnreadableDateRole).toBool())
            option->backgroundBrush = QColor(255, 210, 200);
    }
};

} // namespace

ReportListView::ReportListView(QWidget *parent) : QTreeView(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true); // a million rows scroll without measuring each
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    setItemDelegate(new ReportItemDelegate(this));
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void ReportListView::setUpColumns(QAbstractItemModel *model)
{
    setModel(model);
    static const int divisors[] = {12, 8, 6, 4, 8, 8, 2};
    const double width = this->width();
    for (int c = 0; c < RecordTable::ColumnTotal; ++c)
        header()->resizeSection(c, int(width / divisors[c]));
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
    std::sort(ranges.begin(), ranges.end());
    int next = 0;
    for (const auto &[top, bottom] : ranges) {
        for (int row = std::max(top, next); row <= bottom; ++row) {
            // A select-all takes rows that cannot be selected into its range.
            if (model()->flags(model()->index(row, 0)) & Qt::ItemIsSelectable)
                out.push_back(row + 1);
        }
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
    if (!selectionModel() || !model() || position < 1 || position > model()->rowCount())
        return false;
    return selectionModel()->isRowSelected(int(position - 1), QModelIndex());
}

void ReportListView::selectPositions(const std::vector<qsizetype> &positions)
{
    if (!selectionModel())
        return;
    QItemSelection selection;
    for (qsizetype p : positions)
        selection.select(model()->index(int(p - 1), 0), model()->index(int(p - 1), model()->columnCount() - 1));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!positions.empty())
        selectionModel()->setCurrentIndex(model()->index(int(positions.back() - 1), 0), QItemSelectionModel::NoUpdate);
}

void ReportListView::mouseReleaseEvent(QMouseEvent *event)
{
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton)
        emit rightButtonReleased(event->globalPosition().toPoint());
}

void ReportListView::contextMenuEvent(QContextMenuEvent *event)
{
    // The mouse opens the menu on release; this is only the keyboard's menu key.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        QPoint at = viewport()->rect().topLeft();
        if (currentIndex().isValid())
            at = visualRect(currentIndex()).bottomLeft();
        emit rightButtonReleased(viewport()->mapToGlobal(at));
    }
    event->accept();
}

} // namespace pellaro
