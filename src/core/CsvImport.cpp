#include "core/CsvImport.h"

#include "core/DateText.h"
#include "core/OrderBook.h"
#include "core/TextDecoding.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <memory>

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

// A QQ number the same whatever the spreadsheet did to it: a column it took
// for numbers drops the leading zeros.
QString qqKey(const QString &qq)
{
    const QString t = qq.trimmed();
    if (t.isEmpty() || !std::all_of(t.cbegin(), t.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return t;
    qsizetype zeros = 0;
    while (zeros + 1 < t.size() && t[zeros] == u'0')
        ++zeros;
    return t.mid(zeros);
}

// qqKey of an ASCII cell, on its bytes and without a copy.
QByteArray qqKeyBytes(QByteArrayView cell)
{
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    qsizetype from = 0, to = cell.size();
    while (from < to && space(cell[from]))
        ++from;
    while (to > from && space(cell[to - 1]))
        --to;
    QByteArrayView t = cell.sliced(from, to - from);
    if (!t.isEmpty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        while (t.size() > 1 && t.front() == '0')
            t = t.sliced(1);
    }
    return QByteArray::fromRawData(t.data(), t.size());
}

// A WangWang account in the case the search ignores: Latin letters only.
QString wangWangKey(const QString &ww)
{
    QString t = ww.trimmed();
    for (QChar &c : t) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return t;
}

// A date of the record file by its day; one it cannot read by its text.
QString storedDateKey(const QString &cell)
{
    DateValue value;
    if (parseDateText(cell, &value))
        return QString::number(value.julianDay);
    return u'?' + cell.trimmed();
}

QString recordKey(const QString &qq, const QString &ww, const QString &placedKey, const QString &remindKey,
                  const QString &remark)
{
    return qqKey(qq) + u'\x1F' + wangWangKey(ww) + u'\x1F' + placedKey + u'\x1F' + remindKey + u'\x1F' + remark;
}

QString recordKey(const RecordTable::Cells &cells)
{
    return recordKey(cellAt(cells, RecordTable::QQ), cellAt(cells, RecordTable::WangWang),
                     storedDateKey(cellAt(cells, RecordTable::RecordDate)),
                     storedDateKey(cellAt(cells, RecordTable::RemindDate)), cellAt(cells, RecordTable::Remark));
}

} // namespace

QString sameRecordKey(const RecordTable::Cells &cells)
{
    return recordKey(cells);
}

RemovedRecordTest removedRecordTest(const std::vector<RecordTable::Cells> &removed)
{
    if (removed.empty())
        return {};
    auto keys = std::make_shared<QSet<QString>>();
    keys->reserve(qsizetype(removed.size()));
    for (const RecordTable::Cells &cells : removed)
        keys->insert(recordKey(cells));
    return [keys](const RecordTable::Cells &cells) { return keys->contains(recordKey(cells)); };
}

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

std::vector<qsizetype> ImportPlan::lines(ImportRow::Mark mark) const
{
    std::vector<qsizetype> out;
    for (const ImportRow &row : rows) {
        if (row.mark == mark)
            out.push_back(row.line);
    }
    return out;
}

ImportPlan planImport(const CsvTable &csv, const ImportColumns &columns, const RecordTable &existing, QDate today,
                      const RemovedRecordTest &removed)
{
    using Mark = ImportRow::Mark;
    ImportPlan plan;
    const int days = qBound(1, columns.days, 15);
    auto cellOf = [](const QStringList &row, int column) {
        return column >= 0 && column < row.size() ? row[column] : QString();
    };
    QHash<QString, size_t> byKey; // to the index in plan.rows of the first row with it
    QSet<QByteArray> qqs;         // the rows' QQ keys, to pass over most records of the list undecoded
    // The years the file writes in full: a two-digit year is read in their
    // century only when it falls among them (a year either side), else it
    // is a date the file does not say plainly.
    int firstYear = 0, lastYear = 0;
    for (const QStringList &row : csv.rows) {
        for (int column : {columns.recordDate, columns.remindDate}) {
            const SheetDate date = readSheetDate(cellOf(row, column), today);
            if (date.kind == SheetDate::Kind::Read) {
                firstYear = firstYear ? qMin(firstYear, date.date.year()) : date.date.year();
                lastYear = qMax(lastYear, date.date.year());
            }
        }
    }
    auto disagrees = [&](const SheetDate &date) {
        return date.kind == SheetDate::Kind::TwoDigitYear && firstYear
               && (date.date.year() < firstYear - 1 || date.date.year() > lastYear + 1);
    };
    plan.rows.reserve(csv.rows.size());
    for (size_t r = 0; r < csv.rows.size(); ++r) {
        const QStringList &row = csv.rows[r];
        ImportRow &out = plan.rows.emplace_back();
        out.line = r < csv.lines.size() ? csv.lines[r] : qsizetype(r) + 2;
        // Spreadsheets pad cells with spaces; a remark keeps its own.
        const QString qq = OrderBook::cleanEntry(cellOf(row, columns.qq).trimmed());
        const QString ww = OrderBook::cleanEntry(cellOf(row, columns.wangWang).trimmed());
        if (qq.isEmpty() && ww.isEmpty()) {
            out.mark = Mark::NoAccount;
            continue;
        }
        // Both dates by value, never guessed: a row whose date cannot be
        // read is refused rather than added with a date that never falls due.
        const QString placedCell = cellOf(row, columns.recordDate);
        const QString remindCell = cellOf(row, columns.remindDate);
        SheetDate placed = readSheetDate(placedCell, today);
        const SheetDate remind = readSheetDate(remindCell, today);
        const bool placedBad = placed.kind == SheetDate::Kind::Unreadable || disagrees(placed);
        if (placedBad || remind.kind == SheetDate::Kind::Unreadable || disagrees(remind)) {
            out.mark = Mark::Unreadable;
            out.badDate = (placedBad ? placedCell : remindCell).trimmed();
            continue;
        }
        if (placed.kind == SheetDate::Kind::Empty)
            placed.date = today;
        out.twoDigitYear =
            placed.kind == SheetDate::Kind::TwoDigitYear || remind.kind == SheetDate::Kind::TwoDigitYear;
        RecordTable::Cells &cells = out.cells;
        cellAt(cells, RecordTable::RecordDate) = dateValueText(placed.date, placed.secondsOfDay);
        cellAt(cells, RecordTable::QQ) = qq;
        cellAt(cells, RecordTable::WangWang) = ww;
        cellAt(cells, RecordTable::RemindDate) = remind.kind == SheetDate::Kind::Empty
                                                     ? dateToText(placed.date.addDays(days))
                                                     : dateValueText(remind.date, remind.secondsOfDay);
        cellAt(cells, RecordTable::Status) =
            meansHandled(cellOf(row, columns.status)) ? QStringLiteral("OK") : QString();
        cellAt(cells, RecordTable::Remark) = OrderBook::cleanEntry(cellOf(row, columns.remark));
        const QString key = recordKey(cells);
        if (const auto first = byKey.constFind(key); first != byKey.constEnd()) {
            out.mark = Mark::Copy;
            out.sameAsLine = plan.rows[*first].line;
            continue;
        }
        byKey.insert(key, plan.rows.size() - 1);
        qqs.insert(qqKey(qq).toUtf8());
    }
    // Records already in the list: a QQ of plain digits is looked at in
    // the table's own bytes; the whole record is decoded only where its QQ
    // is among the rows' (or is more than ASCII, which only decoding reads).
    for (qsizetype p = 1; p <= existing.count() && !byKey.isEmpty(); ++p) {
        const QByteArrayView qqBytes = existing.cellBytes(p, RecordTable::QQ);
        if (std::all_of(qqBytes.begin(), qqBytes.end(), [](char c) { return uchar(c) < 0x80; })
            && !qqs.contains(qqKeyBytes(qqBytes)))
            continue;
        const auto found = byKey.constFind(recordKey(existing.cells(p)));
        if (found != byKey.constEnd()) {
            plan.rows[*found].mark = Mark::Copy;
            byKey.erase(found);
        }
    }
    for (ImportRow &row : plan.rows) {
        if (row.mark == Mark::Added && removed && removed(row.cells))
            row.mark = Mark::Removed;
        // A reading only the user may accept; a copy needs no acceptance.
        if (row.mark == Mark::Added && row.twoDigitYear && !columns.acceptTwoDigitYears)
            row.mark = Mark::TwoDigitYear;
        switch (row.mark) {
        case Mark::Added:
            plan.records.push_back(row.cells);
            plan.twoDigitsRead += row.twoDigitYear;
            break;
        case Mark::Copy:
            ++plan.copies;
            break;
        case Mark::NoAccount:
            ++plan.noAccount;
            break;
        case Mark::Unreadable:
            ++plan.unreadableDates;
            break;
        case Mark::TwoDigitYear:
            ++plan.twoDigitYears;
            break;
        case Mark::Removed:
            ++plan.removed;
            break;
        }
    }
    return plan;
}

} // namespace pellaro
