/*
 * Fills the results window's list with copies of the rows due today and shows their number in the
 * main window's status label, green for none and red otherwise; a full check then also shows the
 * window if rows are due, and saves.
 */
#include "CheckToday.h"

#include "DueRule.h"
#include "Fview.h"
#include "listcontrol/ReportListModel.h"
#include "mainwindow/Fmain.h"
#include "records/Clock.h"
#include "shell/ClickLabel.h"

namespace pellaro {

QString dueStatusText(qsizetype dueCount)
{
    if (dueCount == 0)
        return QStringLiteral("今日：无确认订单");
    return QStringLiteral("今日：有") + QString::number(dueCount) + QStringLiteral("单需要确认");
}

void CheckToday(Fmain &main, CheckMode mode)
{
    // Without a window the check ends here, so the label keeps its old text and nothing is saved.
    Fview *view = main.resultsWindow(mode == CheckMode::Full);
    if (!view)
        return;
    ReportListModel &results = view->model();
    results.removeAll();
    const std::vector<qsizetype> due = dueRows(main.table(), Clock::instance().today());
    results.appendCopies(main.table(), due);

    ClickLabel *label = main.statusLabel();
    label->setText(dueStatusText(qsizetype(due.size())));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, due.empty() ? QColor(0, 255, 0) : QColor(255, 0, 0));
    label->setPalette(palette);

    if (mode == CheckMode::RefreshOnly)
        return;
    // Nothing due leaves an open results window open, with its list empty.
    if (!due.empty())
        view->showResults();
    main.saveData(Fmain::SaveCause::Check);
}

} // namespace pellaro
