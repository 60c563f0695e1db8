#pragma once

#include "core/DueRule.h"
#include "core/RecordSearch.h"
#include "core/RecordSort.h"
#include "core/RecordTable.h"
#include "core/TableRows.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QString>

#include <vector>

namespace pellaro {

// The rows the main list shows: the record table, narrowed by a search and
// a view of time and put in a column's order, as a vector of table positions. Without a search
// or a sort it is the table itself, row for row, and costs nothing. Row
// numbers stay the records' own; the table and the file never change order.
//
// Rows keep what they show between searches: a record edited out of the
// search, or to another place in the sort, stays where it is until the next
// search or sort, so the rows do not jump away from under the user.
class ShownRows : public TableRows
{
    Q_OBJECT

public:
    using Order = SortOrder;

    explicit ShownRows(const RecordTable &table, QObject *parent = nullptr);

    const RecordTable &table() const { return m_table; }
    QString needle() const { return m_needle; }
    int sortColumn() const { return m_sortColumn; }
    Order order() const { return m_order; }

    // Shows the records that match; an empty text shows all.
    void setNeedle(const QString &needle);
    // Whether the search looks in the remarks too.
    void setSearchRemarks(bool on);
    bool searchesRemarks() const { return m_remarks; }
    // Shows only the records of a view of time (with the search), as they
    // stand on today's date; asked again on another day, it looks again.
    void setView(TimeView view);
    TimeView view() const { return m_view; }
    QDate viewDay() const { return m_viewDay; }
    // The records of the view 我处理的, as the team's database said last.
    // `reshow` lays the rows out again (the view was just chosen); else the
    // rows stay and those no longer among them stay in sight, uncounted.
    void setMarkedByMe(QSet<RecordId> ids, bool reshow);
    // Orders the shown rows by a column (dates as dates, numbers as numbers);
    // Order::File returns to the table's order.
    void sortBy(int column, Order order);

    // What a click on a column's header asks for: a new column ascending,
    // the sorted one reversed, then the file's order again.
    static Order nextOrder(int sortedColumn, Order current, int clicked);

    // The shown rows whose records still belong: a record marked, edited or
    // postponed out of the search or the view stays in sight, uncounted,
    // until the next search or view.
    qsizetype matchCount() const { return rowCount() - m_strays.size(); }

    // The table position of a shown row (1-based both), and back (0: not shown).
    qsizetype positionAt(qsizetype row) const override;
    qsizetype rowOf(qsizetype position) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;

private:
    bool isIdentity() const { return m_needle.isEmpty() && m_order == Order::File && m_view == TimeView::All; }
    bool shows(qsizetype position) const;
    bool inView(qsizetype position, qint64 todayJd) const;
    void recheckStrays(qsizetype firstPosition, qsizetype lastPosition);
    std::vector<quint32> matchingPositions() const;
    void sortPositions(std::vector<quint32> &positions) const;
    void rebuild();
    void eraseRows(int row, int count) override;

    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);
    void sourceRowsAboutToBeInserted(const QModelIndex &parent, int first, int last);
    void sourceRowsInserted(const QModelIndex &parent, int first, int last);
    void sourceRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void sourceRowsRemoved(const QModelIndex &parent, int first, int last);

    const RecordTable &m_table;
    QString m_needle;
    bool m_remarks = false;
    // Records shown that no longer belong (see matchCount()).
    QSet<RecordId> m_strays;
    int m_sortColumn = -1;
    Order m_order = Order::File;
    TimeView m_view = TimeView::All;
    QDate m_viewDay;
    QSet<RecordId> m_markedByMe;
    // Table positions of the shown rows, when not the identity.
    std::vector<quint32> m_positions;
    // Every record that matches the search is shown (no account was edited
    // since): a longer needle need only test the rows shown.
    bool m_shownStillMatch = true;
};

} // namespace pellaro
