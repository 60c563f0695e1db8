#include "core/RowOrder.h"

#include "core/RecordTable.h"

namespace pellaro {

void PaiXu(RecordTable &table)
{
    const qsizetype n = table.count();
    table.beginBulkChange();
    for (qsizetype i = 1; i <= n; ++i)
        table.setNumber(i, i);
    table.endBulkChange();
}

void MoveLastToTop(RecordTable &table)
{
    qsizetype p = table.count();
    if (p < 1)
        return;
    // One pass from the bottom up, each row taking the cells of the row
    // above; only the cells' places in the text pool move, never the text.
    table.beginBulkChange();
    const RecordTable::CellSpan last = table.cellSpan(p);
    while (p > 1) {
        table.setCellSpan(p, table.cellSpan(p - 1));
        --p;
    }
    table.setCellSpan(1, last);
    table.endBulkChange();
}

} // namespace pellaro
