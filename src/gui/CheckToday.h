#pragma once

#include <QString>

namespace pellaro {

class MainWindow;

enum class CheckMode {
    Full,       // fill the results, set the status line, show the window when due, save
    RefreshOnly // only bring an existing results window and the status line up to date
};

// The due-today check: lists the due records in the results window, reports
// their number on the main window's status line and rewrites the record file.
void CheckToday(MainWindow &main, CheckMode mode = CheckMode::Full);

// The status line's text for a number of due records.
QString dueStatusText(qsizetype dueCount);

} // namespace pellaro
