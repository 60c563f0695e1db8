#pragma once

#include <QColor>
#include <QTableView>

#include <vector>

class QHeaderView;

namespace pellaro {

// The report list: rows under column headers, whole rows selected, several
// with Ctrl and Shift, no editing in place, no grid. A table view rather
// than a tree view: a tree view keeps an item for every row, which at a
// million rows costs tens of megabytes and a pass over all of them whenever
// rows change. Rows all have one height, so nothing measures them.
class ReportListView : public QTableView
{
    Q_OBJECT

public:
    explicit ReportListView(QWidget *parent = nullptr);

    // Sets the model and the seven columns, each as wide as the list's width
    // divided by its divisor, and at least as wide as a row number up to
    // 1,000,000, a date or a QQ number needs in this font; the remark takes
    // what is left.
    void setUpColumns(QAbstractItemModel *model);
    QHeaderView *header() const { return horizontalHeader(); }

    // 1-based rows of the list (as shown) that are selected, top to bottom.
    std::vector<qsizetype> selectedPositions() const;
    // The current row (0 when there is none) and whether it is selected.
    qsizetype currentPosition() const;
    bool isPositionSelected(qsizetype position) const;
    // Selects these rows and makes the last one current, as clicks would; the
    // tests and the benchmark hook act on the list through it.
    void selectPositions(const std::vector<qsizetype> &positions);

    // The text colour of a record overdue: dark enough to read on the
    // list's white (at least 4.5 : 1), and plainly not the usual black.
    static QColor overdueColour();

    // Said in the list while it has no rows.
    void setPlaceholderText(const QString &text);
    QString placeholderText() const { return m_placeholder; }

signals:
    // The right mouse button was released over the list (or the menu key pressed).
    void rightButtonReleased(const QPoint &globalPos);
    // A row was double-clicked, or Enter pressed on the current row.
    void rowOpened();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_placeholder;
};

} // namespace pellaro
