#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <vector>

namespace pellaro {

// The rows of a report list: each row has a number (its text, shown in column
// 1) and six sub-items (columns 2 to 7). Positions in this interface are
// 1-based, as the row numbers the user sees; Qt's own model interface stays
// 0-based.
//
// All text lives in one append-only pool; a row holds the offset of its six
// cells, stored one after another with one separator character between
// them. A million rows then cost one allocation instead of six million, and
// moving a record between rows moves a few numbers, not its text.
class RecordTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int SubItemCount = 6;
    static constexpr int ColumnTotal = 7;
    // Sub-item numbers of the record cells.
    enum SubItem { RecordDate = 1, QQ = 2, WangWang = 3, RemindDate = 4, Status = 5, Remark = 6 };

    using Cells = std::array<QString, SubItemCount>;

    // True on a RemindDate cell that cannot be read as a date (when marking is on).
    static constexpr int UnreadableDateRole = Qt::UserRole + 1;

    // Where a row's cells are in the pool; valid only for the model it came from.
    struct CellSpan
    {
        qint64 offset = 0;
        std::array<quint32, SubItemCount> length{};
    };

    explicit RecordTable(QObject *parent = nullptr);

    static QStringList columnHeaders();

    // List operations.
    qsizetype count() const { return qsizetype(m_rows.size()); }
    qsizetype appendRow(qint64 number); // returns the new row's position
    qsizetype appendRow(qint64 number, const Cells &cells);
    void removeRowAt(qsizetype position);
    void removeAll();
    // Takes over the rows of `other` (which is left empty).
    void takeRowsFrom(RecordTable &other);
    qint64 number(qsizetype position) const { return m_rows[size_t(position - 1)].number; }
    QString text(qsizetype position) const { return QString::number(number(position)); }
    void setNumber(qsizetype position, qint64 number);
    QString subItem(qsizetype position, int k) const { return subItemView(position, k).toString(); }
    // Valid until the model changes.
    QStringView subItemView(qsizetype position, int k) const;
    void setSubItem(qsizetype position, int k, QStringView text);
    Cells cells(qsizetype position) const;

    // Moving records between rows without copying their text.
    CellSpan cellSpan(qsizetype position) const { return m_rows[size_t(position - 1)].span; }
    void setCellSpan(qsizetype position, const CellSpan &span);

    // Appends copies of another model's rows, each numbered with its source position.
    void appendCopies(const RecordTable &source, const std::vector<qsizetype> &sourcePositions);

    // Appends rows whose cells are already laid out in `text`, "c1|c2|...|c6"
    // each (the record file's loader builds this). `text` is taken over.
    struct PendingRow
    {
        qint64 offset;
        std::array<quint32, SubItemCount> length;
    };
    void appendLaidOutRows(QString &&text, const std::vector<PendingRow> &rows);

    // The row's six cells joined by "|" (how the record file stores them).
    QStringView joinedCells(qsizetype position) const;

    // Changes made between beginBulkChange and endBulkChange are announced
    // with one dataChanged over the rows they touched, not one per cell.
    void beginBulkChange();
    void endBulkChange();

    // Characters held in the text pool, dead text included (for tests and measurements).
    qint64 poolChars() const { return m_pool.size(); }

    // Marks RemindDate cells that cannot be read as dates (main list only).
    void setMarkUnreadableDates(bool on) { m_markUnreadableDates = on; }

    // QAbstractItemModel
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Row
    {
        CellSpan span;
        qint64 number = 0;
    };

    static qint64 spanChars(const CellSpan &s);
    qint64 cellStart(const CellSpan &s, int k) const;
    CellSpan appendCellsToPool(const std::array<QStringView, SubItemCount> &cells);
    void replaceSpan(qsizetype position, const CellSpan &span);
    void touched(qsizetype position, int firstColumn, int lastColumn);
    void compactIfWasteful();

    QString m_pool;
    qint64 m_liveChars = 0;
    std::vector<Row> m_rows;
    int m_bulkDepth = 0;
    qsizetype m_bulkFirst = -1, m_bulkLast = -1;
    int m_bulkFirstColumn = ColumnTotal, m_bulkLastColumn = -1;
    bool m_markUnreadableDates = false;
};

} // namespace pellaro
