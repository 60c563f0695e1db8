#include "core/CsvImport.h"

#include "core/DateText.h"
#include "core/OrderBook.h"
#include "core/TextDecoding.h"

#include <QHash>
#include <QSet>

#include <array>

namespace pellaro {

namespace {

enum Field { Remark, RemindDate, Status, QQ, WangWang, RecordDate, FieldCount };

// Looked at in this order, so that "买家留言" is a remark, "提醒时间" no
// order date and "联系QQ账号" no WangWang account.
const std::array<QStringList, FieldCount> &fieldWords()
{
    static const std::array<QStringList, FieldCount> words = {
        QStringList{QStringLiteral("备注"), QStringLiteral("留言"), QStringLiteral("说明"), QStringLiteral("remark"),
                    QStringLiteral("note"), QStringLiteral("memo")},
        QStringList{QStringLiteral("提醒"), QStringLiteral("到期"), QStringLiteral("remind"), QStringLiteral("due")},
        QStringList{QStringLiteral("是否操作"), QStringLiteral("状态"), QStringLiteral("处理"),
                    QStringLiteral("status"), QStringLiteral("handled")},
        QStringList{QStringLiteral("qq")},
        QStringList{QStringLiteral("旺旺"), QStringLiteral("wangwang"), QStringLiteral("买家"),
                    QStringLiteral("会员名"), QStringLiteral("昵称"), QStringLiteral("buyer")},
        QStringList{QStringLiteral("日期"), QStringLiteral("时间"), QStringLiteral("下单"), QStringLiteral("date"),
                    QStringLiteral("time")},
    };
    return words;
}

bool meansHandled(const QString &cell)
{
    static const QStringList yes = {QStringLiteral("ok"),     QStringLiteral("是"),     QStringLiteral("已操作"),
                                    QStringLiteral("已处理"), QStringLiteral("已确认"), QStringLiteral("已完成"),
                                    QStringLiteral("√"),      QStringLiteral("yes"),    QStringLiteral("y"),
                                    QStringLiteral("true"),   QStringLiteral("1")};
    return yes.contains(cell.trimmed(), Qt::CaseInsensitive);
}

QByteArray recordKey(const RecordTable::Cells &cells)
{
    QByteArray key;
    for (size_t k = 0; k < cells.size(); ++k) {
        if (k > 0)
            key += '|';
        encodeGb18030(cells[k], key);
    }
    return key;
}

} // namespace

ImportColumns guessColumns(const QStringList &header)
{
    std::array<int, FieldCount> found;
    found.fill(-1);
    for (int column = 0; column < int(header.size()); ++column) {
        QString name = header[column].toLower();
        name.remove(u' ');
        if (name == QStringLiteral("ww"))
            name = QStringLiteral("旺旺");
        for (int f = 0; f < FieldCount; ++f) {
            if (found[size_t(f)] >= 0)
                continue;
            const QStringList &words = fieldWords()[size_t(f)];
            if (std::any_of(words.cbegin(), words.cend(), [&](const QString &w) { return name.contains(w); })) {
                found[size_t(f)] = column;
                break;
            }
        }
    }
    ImportColumns columns;
    columns.remark = found[Remark];
    columns.remindDate = found[RemindDate];
    columns.status = found[Status];
    columns.qq = found[QQ];
    columns.wangWang = found[WangWang];
    columns.recordDate = found[RecordDate];
    return columns;
}

ImportPlan planImport(const CsvTable &csv, const ImportColumns &columns, const RecordTable &existing, QDate today)
{
    ImportPlan plan;
    const int days = qBound(1, columns.days, 15);
    auto cellOf = [](const QStringList &row, int column) {
        return column >= 0 && column < row.size() ? row[column] : QString();
    };
    QHash<QByteArray, size_t> byKey; // to the index in plan.records
    for (const QStringList &row : csv.rows) {
        RecordTable::Cells cells;
        // Spreadsheets pad cells with spaces; a remark keeps its own.
        const QString qq = OrderBook::cleanEntry(cellOf(row, columns.qq).trimmed());
        const QString ww = OrderBook::cleanEntry(cellOf(row, columns.wangWang).trimmed());
        if (qq.isEmpty() && ww.isEmpty()) {
            ++plan.noAccount;
            continue;
        }
        QString placed = OrderBook::cleanEntry(cellOf(row, columns.recordDate).trimmed());
        if (placed.isEmpty())
            placed = dateToText(today);
        QString remind = OrderBook::cleanEntry(cellOf(row, columns.remindDate).trimmed());
        if (remind.isEmpty()) {
            DateValue date;
            const QDate from = parseDateText(placed, &date) ? QDate::fromJulianDay(date.julianDay) : today;
            remind = dateToText(from.addDays(days));
        }
        cells[RecordTable::RecordDate - 1] = placed;
        cells[RecordTable::QQ - 1] = qq;
        cells[RecordTable::WangWang - 1] = ww;
        cells[RecordTable::RemindDate - 1] = remind;
        cells[RecordTable::Status - 1] = meansHandled(cellOf(row, columns.status)) ? QStringLiteral("OK") : QString();
        cells[RecordTable::Remark - 1] = OrderBook::cleanEntry(cellOf(row, columns.remark));
        QByteArray key = recordKey(cells);
        if (byKey.contains(key)) {
            ++plan.copies;
            continue;
        }
        byKey.insert(key, plan.records.size());
        plan.records.push_back(std::move(cells));
    }
    // Records already in the list: one look-up each, on the bytes the table holds.
    std::vector<bool> inList(plan.records.size());
    for (qsizetype p = 1; p <= existing.count() && !byKey.isEmpty(); ++p) {
        const QByteArrayView bytes = existing.recordBytes(p);
        const auto found = byKey.constFind(QByteArray::fromRawData(bytes.data(), bytes.size()));
        if (found != byKey.constEnd()) {
            inList[*found] = true;
            byKey.erase(found);
        }
    }
    std::vector<RecordTable::Cells> kept;
    kept.reserve(plan.records.size());
    for (size_t i = 0; i < plan.records.size(); ++i) {
        if (inList[i]) {
            ++plan.copies;
            continue;
        }
        if (!parseDateText(plan.records[i][RecordTable::RemindDate - 1], nullptr))
            ++plan.unreadableDates;
        kept.push_back(std::move(plan.records[i]));
    }
    plan.records = std::move(kept);
    return plan;
}

} // namespace pellaro
