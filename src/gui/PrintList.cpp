#include "gui/PrintList.h"

#include "core/RecordTable.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPen>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <array>

namespace pellaro {

namespace {

PrintList::Handler &handler()
{
    static PrintList::Handler h;
    return h;
}

// Shares of the page's width, by list column: a date or a QQ number fits
// its share at 9 points, the remark takes what is left.
constexpr std::array<int, RecordTable::ColumnTotal> ColumnShares = {6, 13, 14, 20, 13, 10, 24};

} // namespace

PrintJob printJobFromModel(const QAbstractItemModel &model, const QString &title)
{
    PrintJob job;
    job.title = title;
    for (int c = 0; c < model.columnCount(); ++c)
        job.header << model.headerData(c, Qt::Horizontal).toString();
    qsizetype handled = 0;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model.columnCount(); ++c)
            row << model.data(model.index(r, c)).toString();
        if (row.value(RecordTable::Status) == QStringLiteral("OK"))
            ++handled;
        job.rows.push_back(row);
    }
    job.counts = QStringLiteral("共 %1 条：未操作 %2 条，已操作 %3 条")
                     .arg(job.rows.size())
                     .arg(qsizetype(job.rows.size()) - handled)
                     .arg(handled);
    return job;
}

void preparePrinter(QPrinter &printer)
{
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                      QPageLayout::Millimeter));
}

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

    int shares = 0;
    for (int s : ColumnShares)
        shares += s;
    std::vector<int> left, width;
    int x = 0;
    for (int c = 0; c < job.header.size(); ++c) {
        const int w = area.width() * (c < int(ColumnShares.size()) ? ColumnShares[size_t(c)] : 10) / shares;
        left.push_back(x);
        width.push_back(w);
        x += w;
    }
    const int pad = bodyMetrics.averageCharWidth() / 2;

    const int firstRows = qMax(1, (area.height() - titleHeight - line - footHeight) / line);
    const int laterRows = qMax(1, (area.height() - line - footHeight) / line);
    const qsizetype total = qsizetype(job.rows.size());
    const int pages = total <= firstRows ? 1 : 1 + int((total - firstRows + laterRows - 1) / laterRows);

    auto drawRow = [&](int y, const QStringList &cells, const QFontMetrics &metrics) {
        for (int c = 0; c < cells.size() && c < int(left.size()); ++c) {
            const QString text = metrics.elidedText(cells[c], Qt::ElideRight, width[size_t(c)] - 2 * pad);
            painter.drawText(QRect(left[size_t(c)] + pad, y, width[size_t(c)] - 2 * pad, line),
                             Qt::AlignLeft | Qt::AlignVCenter, text);
        }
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
        painter.setFont(bold);
        drawRow(y, job.header, QFontMetrics(bold, &printer));
        y += line;
        painter.drawLine(0, y, area.width(), y);
        painter.setFont(body);
        const int rows = p == 1 ? firstRows : laterRows;
        for (int r = 0; r < rows && next < total; ++r, ++next) {
            drawRow(y, job.rows[size_t(next)], bodyMetrics);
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
    preview.exec();
}

PrintList::Handler PrintList::setHandler(Handler h)
{
    Handler previous = std::move(handler());
    handler() = std::move(h);
    return previous;
}

} // namespace pellaro
