#pragma once

#include "core/CsvFormat.h"
#include "core/RecordTable.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

namespace pellaro {

// Which column of an imported table (0-based; -1 for none) goes into which
// cell of a record, and when a record without a reminder column falls due.
struct ImportColumns
{
    int qq = -1;
    int wangWang = -1;
    int recordDate = -1; // the order's date; today when none
    int remark = -1;
    int remindDate = -1; // none: `days` after the order's date
    int status = -1;     // handled or not
    int days = 7;        // 1 to 15

    bool hasAccount() const { return qq >= 0 || wangWang >= 0; }
};

// The columns a header names: "QQ", "旺旺", "买家会员名", "下单时间",
// "备注", "买家留言", "提醒时间", "是否操作" and the like, the list's own
// names included. Each column is given to one cell at most.
ImportColumns guessColumns(const QStringList &header);

// The records an import would add, and what it leaves out and why.
struct ImportPlan
{
    std::vector<RecordTable::Cells> records; // in the file's order
    qsizetype copies = 0;                    // exact copies of a record in the list, or of an earlier row
    qsizetype noAccount = 0;                 // neither QQ nor WangWang
    // Added with a reminder date that cannot be read: kept as the file has
    // it, such a record never falls due until it is edited.
    qsizetype unreadableDates = 0;
};

ImportPlan planImport(const CsvTable &csv, const ImportColumns &columns, const RecordTable &existing, QDate today);

} // namespace pellaro
