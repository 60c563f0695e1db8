#pragma once

#include <QTreeView>

#include <vector>

namespace pellaro {

// The report list: rows under column headers, whole rows selected, several
// with Ctrl and Shift, no editing in place, never sorted.
class ReportListView : public QTreeView
{
    Q_OBJECT

public:
    explicit ReportListView(QWidget *parent = nullptr);

    // Sets the model and the seven columns, each as wide as the list's width
    // divided by its divisor (the remark column runs past the right edge).
    void setUpColumns(QAbstractItemModel *model);

    // 1-based positions of the selected rows, in list order.
    std::vector<qsizetype> selectedPositions() const;
    // The current row (0 when there is none) and whether it is selected.
    qsizetype currentPosition() const;
    bool isPositionSelected(qsizetype position) const;
    void selectPositions(const std::vector<qsizetype> &positions); // for tests and commands

signals:
    // The right mouse button was released over the list (or the menu key pressed).
    void rightButtonReleased(const QPoint &globalPos);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};

} // namespace pellaro
