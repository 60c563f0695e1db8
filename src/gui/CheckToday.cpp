/*
 * Lists the rows due today in the results window and puts their number on the status line, green
 * for none and red otherwise. A full check then shows the window if anything is due, and saves.
 */
#include "gui/CheckToday.h"

#include "core/DueRule.h"
#include "gui/ResultsWindow.h"
#include "core/RecordTable.h"
#include "gui/MainWindow.h"
#include "core/Clock.h"
#include "gui/ClickLabel.h"

namespace pellaro {

QString dueStatusText(qsizetype dueCount)
{
    if (dueCount == 0)
        return QStringLiteral("今日：无确认订单");
    return QStringLiteral("今日：有") + QString::number(dueCount) + QStringLiteral("单需要确认");
}

void CheckToday(MainWindow &main, CheckMode mode)
{
    ResultsWindow *view = main.resultsWindow(mode == CheckMode::Full);
    if (!view)
        return;
    RecordTable &results = view->model();
    // Emptied first, because the copies are appended and a repeated check would otherwise list
    // records twice.
    results.removeAll();
    const std::vector<qsizetype> due = dueRows(main.table(), Clock::instance().today());
    results.appendCopies(main.table(), due);

    ClickLabel *label = main.statusLabel();
    label->setText(dueStatusText(qsizetype(due.size())));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, due.empty() ? QColor(0, 255, 0) : QColor(255, 0, 0));
    label->setPalette(palette);

    // A refresh ends here, so it neither brings up the window nor writes the file.
    if (mode == CheckMode::RefreshOnly)
        return;
    // Nothing due leaves an open results window open, with its list empty.
    if (!due.empty())
        view->showResults();
    main.saveData(MainWindow::SaveCause::Check);
}

} // namespace pellaro
