#pragma once

#include <QString>

class QAction;
class QColor;
class QMenu;
class QWidget;

namespace pellaro {

class ReportListModel;
class ReportListView;

// Pixels for a length in twips (15 to the pixel at 96 dots per inch); Qt
// scales these logical pixels on high-dpi screens.
constexpr int twips(int t)
{
    return (t + 7) / 15;
}

QAction *addNamedAction(QMenu *menu, const char *objectName, const QString &text);
void setTextColour(QWidget *widget, const QColor &colour);
// Places a fixed-size window in the middle of its screen's free area.
void centreOnScreen(QWidget *window);

// Copies a cell of the last selected row (in list order) to the clipboard;
// an empty cell empties it, and with nothing selected it keeps what it held.
void copySelectedCell(const ReportListModel &model, const ReportListView &view, int subItem);

} // namespace pellaro
