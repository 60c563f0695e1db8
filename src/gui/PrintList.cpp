#include "gui/PrintList.h"

#include "core/DueRule.h"
#include "core/RecordTable.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPen>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRawFont>
#include <QRegularExpression>
#include <QSaveFile>

#include <array>

namespace pellaro {

namespace {

PrintList::Handler &handler()
{
    static PrintList::Handler h;
    return h;
}

// The remark keeps at least this share of the page; an account longer
// than this share is cut instead.
constexpr int RemarkShare = 25;  // per cent
constexpr int AccountShare = 25; // per cent

// Code points that are look-alikes of characters in common text: the CJK
// radicals (the Kangxi ones fold back by NFKC, the supplement's simplified
// forms do not) and the control codes a space's glyph is also mapped from.
bool isLookAlike(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x2FDF) || c < 0x20;
}

} // namespace

QString overdueMark()
{
    return QStringLiteral("●");
}

PrintJob printJobFromModel(const QAbstractItemModel &model, const QString &title)
{
    PrintJob job;
    job.title = title;
    for (int c = 0; c < model.columnCount(); ++c)
        job.header << model.headerData(c, Qt::Horizontal).toString();
    qsizetype handled = 0;
    qsizetype late = 0;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model.columnCount(); ++c)
            row << model.data(model.index(r, c)).toString();
        if (row.value(RecordTable::Status) == QStringLiteral("OK"))
            ++handled;
        const bool overdue = model.data(model.index(r, 0), OverdueDaysRole).toLongLong() > 0;
        late += overdue;
        job.rows.push_back(row);
        job.overdue.push_back(overdue);
    }
    job.counts = QStringLiteral("共 %1 条：未操作 %2 条，已操作 %3 条")
                     .arg(job.rows.size())
                     .arg(qsizetype(job.rows.size()) - handled)
                     .arg(handled);
    if (late > 0)
        job.counts += QStringLiteral("；其中已逾期 %1 条（以“%2”标出，提醒时间加粗）").arg(late).arg(overdueMark());
    return job;
}

void preparePrinter(QPrinter &printer)
{
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                      QPageLayout::Millimeter));
}

namespace {

// Every character a job puts on paper.
QString printedText(const PrintJob &job)
{
    QString all = job.title + job.counts + QStringLiteral("第页，共") + job.header.join(QString());
    for (const QStringList &row : job.rows)
        all += row.join(QString());
    return all;
}

} // namespace

void paintPrintJob(QPrinter &printer, const PrintJob &job)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return;
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRect area(0, 0, page.width(), page.height());

    QFont body = painter.font();
    body.setPointSizeF(9);
    QFont bold = body;
    bold.setBold(true);
    QFont titleFont = body;
    titleFont.setPointSizeF(14);
    titleFont.setBold(true);
    // Metrics for the printer's resolution, not the screen's.
    const QFontMetrics bodyMetrics(body, &printer);
    const QFontMetrics titleMetrics(titleFont, &printer);
    const int line = bodyMetrics.height() * 3 / 2;
    const int titleHeight = titleMetrics.height() + line * 2;
    const int footHeight = line * 2;

    // Each column as wide as its widest cell or its name; the remark (the
    // last) takes what is left, and an empty column gives up its room.
    const QFontMetrics boldMetrics(bold, &printer);
    const int pad = bodyMetrics.averageCharWidth() / 2;
    const int columns = int(job.header.size());
    std::vector<int> width(size_t(columns), 0);
    for (int c = 0; c < columns; ++c)
        width[size_t(c)] = boldMetrics.horizontalAdvance(job.header[c]);
    const QString mark = overdueMark() + u' ';
    for (size_t r = 0; r < job.rows.size(); ++r) {
        const QStringList &row = job.rows[r];
        const bool late = r < job.overdue.size() && job.overdue[r];
        for (int c = 0; c + 1 < columns && c < row.size(); ++c) {
            const QFontMetrics &m = late && c == RecordTable::RemindDate ? boldMetrics : bodyMetrics;
            const int w = m.horizontalAdvance(c == 0 && late ? mark + row[c] : row[c]);
            width[size_t(c)] = qMax(width[size_t(c)], w);
        }
    }
    // A column empty on every row (是否操作 of due orders, which are all
    // open) is left off the page: its name alone would take the remark's room.
    std::vector<bool> empty(size_t(columns), true);
    for (const QStringList &row : job.rows)
        for (int c = 0; c < columns && c < row.size(); ++c)
            empty[size_t(c)] = empty[size_t(c)] && row[c].isEmpty();
    int used = 0;
    for (int c = 0; c + 1 < columns; ++c) {
        if (empty[size_t(c)] && !job.rows.empty()) {
            width[size_t(c)] = 0;
            continue;
        }
        // A little over the widest: eliding measures the text its own way,
        // and a cell that only just fits would lose its last digit.
        int &w = width[size_t(c)];
        w += 3 * pad;
        if (c == RecordTable::WangWang)
            w = qMin(w, area.width() * AccountShare / 100);
        used += w;
    }
    // Too wide for the page (long accounts at a large font): every column
    // but the remark shrinks alike; the remark keeps its share.
    const int room = area.width() * (100 - RemarkShare) / 100;
    if (used > room) {
        for (int c = 0; c + 1 < columns; ++c)
            width[size_t(c)] = width[size_t(c)] * room / used;
        used = room;
    }
    if (columns > 0)
        width[size_t(columns - 1)] = area.width() - used;
    std::vector<int> left;
    int x = 0;
    for (int c = 0; c < columns; ++c) {
        left.push_back(x);
        x += width[size_t(c)];
    }

    const int firstRows = qMax(1, (area.height() - titleHeight - line - footHeight) / line);
    const int laterRows = qMax(1, (area.height() - line - footHeight) / line);
    const qsizetype total = qsizetype(job.rows.size());
    const int pages = total <= firstRows ? 1 : 1 + int((total - firstRows + laterRows - 1) / laterRows);

    auto drawRow = [&](int y, const QStringList &cells, bool header, bool late) {
        for (int c = 0; c < cells.size() && c < int(left.size()); ++c) {
            if (width[size_t(c)] == 0)
                continue;
            const bool strong = header || (late && c == RecordTable::RemindDate);
            painter.setFont(strong ? bold : body);
            const QFontMetrics &metrics = strong ? boldMetrics : bodyMetrics;
            const QString cell = c == 0 && late ? mark + cells[c] : cells[c];
            const QString text = metrics.elidedText(cell, Qt::ElideRight, width[size_t(c)] - 2 * pad);
            painter.drawText(QRect(left[size_t(c)] + pad, y, width[size_t(c)] - 2 * pad, line),
                             Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        painter.setFont(body);
    };

    qsizetype next = 0;
    for (int p = 1; p <= pages; ++p) {
        if (p > 1)
            printer.newPage();
        int y = 0;
        if (p == 1) {
            painter.setFont(titleFont);
            painter.drawText(QRect(0, 0, area.width(), titleMetrics.height()), Qt::AlignLeft, job.title);
            painter.setFont(body);
            painter.drawText(QRect(0, titleMetrics.height() + line / 2, area.width(), line), Qt::AlignLeft, job.counts);
            y = titleHeight;
        }
        drawRow(y, job.header, true, false);
        y += line;
        painter.drawLine(0, y, area.width(), y);
        painter.setFont(body);
        const int rows = p == 1 ? firstRows : laterRows;
        for (int r = 0; r < rows && next < total; ++r, ++next) {
            drawRow(y, job.rows[size_t(next)], false, size_t(next) < job.overdue.size() && job.overdue[size_t(next)]);
            y += line;
            // A faint rule under each row keeps the eye on its line across the page.
            painter.save();
            painter.setPen(QPen(QColor(200, 200, 200), 0));
            painter.drawLine(0, y, area.width(), y);
            painter.restore();
        }
        painter.drawText(QRect(0, area.height() - line, area.width(), line), Qt::AlignHCenter | Qt::AlignVCenter,
                         QStringLiteral("第 %1 页，共 %2 页").arg(p).arg(pages));
    }
    painter.end();
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        mendPdfText(printer.outputFileName(), printedText(job));
}

bool mendPdfText(const QString &path, const QString &printed)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray pdf = file.readAll();
    file.close();
    // What each look-alike stands for: its compatibility form where Unicode
    // has one, else the character printed that the font draws the same.
    const QFont cjk = QFont(QStringLiteral("sans-serif"));
    const QRawFont raw = QRawFont::fromFont(cjk, QFontDatabase::SimplifiedChinese);
    auto glyphOf = [&raw](char32_t c) {
        const QList<quint32> g = raw.glyphIndexesForString(QString::fromUcs4(&c, 1));
        return g.isEmpty() ? 0u : g.front();
    };
    // Glyph 0 is "no glyph": characters the font lacks say nothing.
    QHash<quint32, char32_t> printedByGlyph;
    for (const char32_t c : printed.toUcs4()) {
        const quint32 glyph = c >= 0x3000 && !isLookAlike(c) ? glyphOf(c) : 0;
        if (glyph != 0)
            printedByGlyph.insert(glyph, c);
    }
    auto standsFor = [&](char32_t c) -> char32_t {
        if (c < 0x20)
            return c == 0 ? 0 : U' '; // a space's glyph, also a tab's
        const QString folded = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KC);
        if (folded.size() == 1 && folded[0].unicode() != c)
            return folded[0].unicode();
        const quint32 glyph = glyphOf(c);
        return glyph != 0 ? printedByGlyph.value(glyph, c) : c;
    };
    // The maps are plain text between "begincmap" and "endcmap"; each code
    // is four hex digits, and a fix of the same length leaves every offset
    // in the file as it was.
    static const QRegularExpression code(QStringLiteral("<([0-9A-Fa-f]{4})>"));
    bool changed = false;
    qsizetype from = 0;
    while ((from = pdf.indexOf("begincmap", from)) >= 0) {
        const qsizetype end = pdf.indexOf("endcmap", from);
        if (end < 0)
            break;
        // Only the codes a glyph maps to: in "<0001> <000C> [<0009> ...]"
        // and "<0003> <2F47>", every code after the first on a line.
        QString map = QString::fromLatin1(pdf.mid(from, end - from));
        const QStringList lines = map.split(u'\n');
        QStringList mended;
        for (const QString &l : lines) {
            QString out = l;
            const int codes = int(l.count(u'<'));
            const bool list = l.contains(u'[');
            // "<lo> <hi> <first>" maps a run of glyphs to a run of codes:
            // only a run of one can be mended alone.
            if (!list && codes == 3) {
                const QStringList parts = l.split(u' ', Qt::SkipEmptyParts);
                if (parts.size() < 2 || parts[0] != parts[1]) {
                    mended << out;
                    continue;
                }
            }
            auto it = code.globalMatch(l);
            int index = 0;
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                ++index;
                // The glyphs' own numbers: the first, and the second of a range.
                if (index == 1 || (codes >= 3 && index == 2))
                    continue;
                const char32_t c = m.captured(1).toUInt(nullptr, 16);
                if (!isLookAlike(c))
                    continue;
                const char32_t fixed = standsFor(c);
                if (fixed == c || fixed > 0xFFFF)
                    continue;
                out.replace(m.capturedStart(1), 4,
                            QStringLiteral("%1").arg(uint(fixed), 4, 16, QLatin1Char('0')).toUpper());
                changed = true;
            }
            mended << out;
        }
        const QByteArray bytes = mended.join(u'\n').toLatin1();
        pdf.replace(from, end - from, bytes);
        from = end;
    }
    if (!changed)
        return true;
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(pdf) == pdf.size() && out.commit();
}

void PrintList::print(QWidget *parent, const PrintJob &job)
{
    if (handler()) {
        handler()(job);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(QStringLiteral("打印预览"));
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&job](QPrinter *p) { paintPrintJob(*p, job); });
    // The preview prints the pages it has drawn, not through paintPrintJob:
    // a PDF it wrote (print to file; on Windows, where no printer is) is
    // mended here.
    if (preview.exec() == QDialog::Accepted && printer.outputFormat() == QPrinter::PdfFormat
        && !printer.outputFileName().isEmpty())
        mendPdfText(printer.outputFileName(), printedText(job));
}

PrintList::Handler PrintList::setHandler(Handler h)
{
    Handler previous = std::move(handler());
    handler() = std::move(h);
    return previous;
}

} // namespace pellaro
