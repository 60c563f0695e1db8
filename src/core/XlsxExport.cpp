#include "core/XlsxExport.h"

#include "core/CsvFormat.h"
#include "core/DateText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <array>

namespace pellaro {

namespace {

// The path by its 8.3 short name on Windows; as it is elsewhere.
QString shortPath(const QString &path)
{
#ifdef Q_OS_WIN
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const DWORD needed = GetShortPathNameW(native.c_str(), nullptr, 0);
    if (needed > 0) {
        std::wstring out(needed, L'\0');
        const DWORD written = GetShortPathNameW(native.c_str(), out.data(), needed);
        if (written > 0 && written < needed) {
            out.resize(written);
            return QDir::fromNativeSeparators(QString::fromStdWString(out));
        }
    }
#endif
    return path;
}

// A sheet's rows, the header's included.
constexpr qsizetype MaxSheetRows = 1048576;
// Wider columns help nobody; a long remark is read in its cell.
constexpr double MaxColumnWidth = 60;

// A spreadsheet's width of a text, in widths of a digit: Chinese and other
// wide characters take two.
double textWidth(const QString &text)
{
    double width = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isLowSurrogate())
            continue; // counted with its high half
        width += text[i].unicode() >= 0x1100 ? 2 : 1;
    }
    return width;
}

bool isDateColumn(int k)
{
    return k == RecordTable::RecordDate || k == RecordTable::RemindDate;
}

Report failure(const QString &detail)
{
    Report r;
    r.kind = Report::Kind::XlsxFailed;
    r.detail = detail;
    return r;
}

} // namespace

std::optional<QByteArray> recordsToXlsx(const RecordTable &table, const std::vector<qsizetype> &positions,
                                        Report *error)
{
    if (qsizetype(positions.size()) + 1 > MaxSheetRows) {
        Report r;
        r.kind = Report::Kind::XlsxTooManyRows;
        r.count = qint64(positions.size());
        r.limit = MaxSheetRows - 1;
        *error = std::move(r);
        return std::nullopt;
    }
    // libxlsxwriter writes a file and keeps its parts in temporary files:
    // both in a folder of ours, gone when this returns.
    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        *error = failure(temporary.errorString());
        return std::nullopt;
    }
    const QString filePath = temporary.filePath(QStringLiteral("records.xlsx"));
    // libxlsxwriter built with MinGW opens its files by narrow names in the
    // system's ANSI code page, which cannot spell every folder's name (a
    // Chinese user name on a Windows set to another language): it is given
    // the folder's short name, plain ASCII, wherever Windows has one.
    const QString folder = shortPath(temporary.path());
    QByteArray fileName = QFile::encodeName(folder + QStringLiteral("/records.xlsx"));
    QByteArray tmpdir = QFile::encodeName(folder);
    lxw_workbook_options options{};
    options.constant_memory = 1; // rows go out as written: a big list needs no more memory
    options.tmpdir = tmpdir.data();
    lxw_workbook *book = workbook_new_opt(fileName.constData(), &options);
    if (!book) {
        *error = failure(QStringLiteral("libxlsxwriter"));
        return std::nullopt;
    }
    lxw_worksheet *sheet = workbook_add_worksheet(book, "订单记录");
    lxw_format *header = workbook_add_format(book);
    format_set_bold(header);
    lxw_format *text = workbook_add_format(book);
    format_set_num_format(text, "@");
    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "yyyy/m/d");
    lxw_format *dateTime = workbook_add_format(book);
    format_set_num_format(dateTime, "yyyy/m/d h:mm:ss");

    // Widths first: a sheet written row by row takes them before the rows.
    const QStringList names = csvHeader();
    std::array<double, RecordTable::SubItemCount> widths{};
    for (int k = 1; k <= RecordTable::SubItemCount; ++k)
        widths[size_t(k - 1)] = textWidth(names[k - 1]) + 2; // the bold header is a little wider
    for (qsizetype p : positions) {
        for (int k = 1; k <= RecordTable::SubItemCount; ++k) {
            double &w = widths[size_t(k - 1)];
            if (w < MaxColumnWidth)
                w = qMax(w, textWidth(table.subItem(p, k)) + 1);
        }
    }
    for (int k = 1; k <= RecordTable::SubItemCount; ++k)
        worksheet_set_column(sheet, lxw_col_t(k - 1), lxw_col_t(k - 1), qMin(widths[size_t(k - 1)], MaxColumnWidth),
                             isDateColumn(k) ? date : text);
    worksheet_freeze_panes(sheet, 1, 0);

    lxw_error failed = LXW_NO_ERROR;
    auto check = [&failed](lxw_error e) {
        if (failed == LXW_NO_ERROR)
            failed = e;
    };
    for (int k = 1; k <= RecordTable::SubItemCount; ++k)
        check(worksheet_write_string(sheet, 0, lxw_col_t(k - 1), names[k - 1].toUtf8().constData(), header));
    // A day count from 1899-12-30, as every spreadsheet keeps dates.
    const qint64 dayZero = QDate(1899, 12, 30).toJulianDay();
    lxw_row_t row = 1;
    for (qsizetype p : positions) {
        for (int k = 1; k <= RecordTable::SubItemCount && failed == LXW_NO_ERROR; ++k) {
            const QString cell = table.subItem(p, k);
            if (cell.isEmpty())
                continue;
            DateValue value;
            const lxw_col_t column = lxw_col_t(k - 1);
            if (isDateColumn(k) && parseDateText(cell, &value)) {
                const double serial = double(value.julianDay - dayZero) + value.secondsOfDay / 86400.0;
                check(worksheet_write_number(sheet, row, column, serial, value.secondsOfDay ? dateTime : date));
            } else {
                // A date the file holds as text the program cannot read stays that text.
                check(worksheet_write_string(sheet, row, column, cell.toUtf8().constData(), text));
            }
        }
        ++row;
    }
    // Closing writes the file; it frees the book whatever happens.
    check(workbook_close(book));
    if (failed != LXW_NO_ERROR) {
        *error = failure(QString::fromUtf8(lxw_strerror(failed)));
        return std::nullopt;
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = failure(file.errorString());
        return std::nullopt;
    }
    return file.readAll();
}

bool writeXlsxFile(const QString &path, const RecordTable &table, const std::vector<qsizetype> &positions,
                   Report *error)
{
    const std::optional<QByteArray> bytes = recordsToXlsx(table, positions, error);
    if (!bytes) {
        error->path = path;
        return false;
    }
    return writeCsvFile(path, *bytes, error);
}

} // namespace pellaro
