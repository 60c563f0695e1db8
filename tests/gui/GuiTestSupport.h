#pragma once

// A main window over a record file in a temporary folder, with today fixed
// and message boxes answered without a screen.

#include "core/OrderBook.h"
#include "core/RecordTable.h"
#include "gui/BookTexts.h"
#include "gui/ClickLabel.h"
#include "gui/MainWindow.h"
#include "gui/MessageBar.h"
#include "gui/ReportListView.h"
#include "gui/ResultsWindow.h"
#include "support/BookAccess.h"
#include "support/FixedClock.h"
#include "support/PromptCapture.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QStringEncoder>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace pellaro::testing {

inline const QDate Today(2026, 12, 16);

inline QByteArray gb18030(const QString &text)
{
    QStringEncoder enc("GB18030");
    return enc.encode(text);
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// A record line; `due` is a RemindDate relative to today in days.
inline QString line(const QString &qq, int dueInDays, const QString &status = QString(),
                    const QString &ww = QStringLiteral("旺旺"), const QString &remark = QString())
{
    const QDate due = Today.addDays(dueInDays);
    return QStringLiteral("2026/12/1|%1|%2|%3/%4/%5|%6|%7")
        .arg(qq, ww)
        .arg(due.year())
        .arg(due.month())
        .arg(due.day())
        .arg(status, remark);
}

class Fixture
{
public:
    explicit Fixture(const QStringList &lines = {}, bool startUp = true) : clock(Today)
    {
        if (!lines.isEmpty())
            writeAll(dataPath(), gb18030(lines.join(QStringLiteral("\r\n"))));
        book = std::make_unique<OrderBook>(dir.path());
        main = std::make_unique<MainWindow>(*book);
        if (startUp)
            main->startUp();
    }
    ~Fixture()
    {
        main.reset();
        book.reset();
    }

    QString dataPath() const { return dir.filePath(QStringLiteral("Data.txt")); }
    QByteArray fileBytes() const { return readAll(dataPath()); }
    QString fileText() const
    {
        QStringDecoder dec("GB18030");
        return dec.decode(fileBytes());
    }
    // The table behind the book, for states no command makes.
    RecordTable &table() { return BookAccess::table(*book); }
    ReportListView *list() { return main->findChild<ReportListView *>(QStringLiteral("ListView1")); }
    ResultsWindow *results() { return main->resultsWindow(false); }
    ClickLabel *status() { return main->findChild<ClickLabel *>(QStringLiteral("Label2")); }
    QColor statusColour() { return status()->palette().color(QPalette::WindowText); }
    // Everything the message bar has said since the start.
    QStringList told() { return main->messageBar()->history(); }

    // QQ cells of the main list, top to bottom.
    QStringList qqColumn()
    {
        QStringList out;
        for (qsizetype r = 1; r <= table().count(); ++r)
            out << table().subItem(r, RecordTable::QQ);
        return out;
    }
    // Row numbers the results list shows.
    QStringList resultNumbers()
    {
        QStringList out;
        if (results()) {
            const DueResults &m = book->results();
            for (int r = 0; r < m.rowCount(); ++r)
                out << m.index(r, 0).data().toString();
        }
        return out;
    }
    // A cell of a results row (1-based), as the list shows it.
    QString resultCell(int row, int column) { return book->results().index(row - 1, column).data().toString(); }

    QTemporaryDir dir;
    ScopedClock clock;
    ScopedPromptCapture prompts;
    std::unique_ptr<OrderBook> book;
    std::unique_ptr<MainWindow> main;
};

} // namespace pellaro::testing

namespace pellaro::testing {

// What a user sees of a window's controls, whatever the font: every label
// shows its whole text, and no two visible controls cover each other.
inline void verifyControlsFit(QWidget *area)
{
    QList<QWidget *> controls;
    for (QWidget *w : area->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isWindow() || w->isHidden())
            continue;
        controls << w;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName() + " cuts its text"));
            QVERIFY2(label->height() >= label->fontMetrics().height(),
                     qPrintable(label->objectName() + " cuts its text"));
        }
    }
    for (int i = 0; i < controls.size(); ++i) {
        for (int j = i + 1; j < controls.size(); ++j) {
            QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
                     qPrintable(controls[i]->objectName() + " overlaps " + controls[j]->objectName()));
        }
    }
}

// Every column of a report list is at least as wide as its header's text.
inline void verifyColumnsFitHeaders(ReportListView *list)
{
    QHeaderView *header = list->header();
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < header->count(); ++c) {
        const QString text = list->model()->headerData(c, Qt::Horizontal).toString();
        QVERIFY2(header->sectionSize(c) >= header->fontMetrics().horizontalAdvance(text) + margin,
                 qPrintable(QStringLiteral("column %1 (%2) is narrower than its header").arg(c).arg(text)));
    }
}

} // namespace pellaro::testing
