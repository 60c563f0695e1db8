#pragma once

#include "core/ShownRows.h"

#include <QString>

#include <functional>

class QAction;
class QColor;
class QIcon;
class QLabel;
class QMenu;
class QWidget;

namespace pellaro {

class ReportListView;

// The header's arrow for a sort (none for the file's order); the current row stays in sight.
void showSortIndicator(ReportListView &list, int column, ShownRows::Order order);

// Pixels for a length in twips (15 to the pixel at 96 dots per inch); Qt
// scales these logical pixels on high-dpi screens.
constexpr int twips(int t)
{
    return (t + 7) / 15;
}

QAction *addNamedAction(QMenu *menu, const char *objectName, const QString &text);

// A secondary window: client size in twips (fixed, or the first size of a
// resizable one), always on top, centred, discarded when closed, closed by
// Escape. A fixed one has a close button only.
enum class Sizing { Fixed, Resizable };
void setUpSecondaryWindow(QWidget *window, const char *objectName, const QString &title, const QIcon &icon,
                          int widthTwips, int heightTwips, Sizing sizing = Sizing::Fixed);

// The mark and copy items that both record lists' pop-up menus start with.
void addMarkAndCopyItems(QMenu *menu, const std::function<void(bool handled)> &mark,
                         const std::function<void(int subItem)> &copy);
// The items both lists' pop-up menus go on with: 删除记录 (also the Delete
// key over `list`), 修改记录 and 推迟提醒 → 明天 / 3天后 / 7天后.
void addRecordItems(QMenu *menu, QWidget *list, const std::function<void()> &remove,
                    const std::function<void()> &edit, const std::function<void(int days)> &postpone);
void setTextColour(QWidget *widget, const QColor &colour);
// A label whose text is wider than its place (fonts differ from machine to
// machine) grows instead of cutting its text: leftwards when it names the
// control to its right, else rightwards up to the window's edge.
enum class Grow { Left, Right };
void fitLabel(QLabel *label, Grow direction);

// Places a fixed-size window in the middle of its screen's free area.
void centreOnScreen(QWidget *window);

// Copies a cell of the selected rows to the clipboard, one per line in list
// order, empty cells left out. One row's empty cell empties it; with nothing
// selected it keeps what it held. copiedText() shows a moment by the current row.
void copySelectedCell(const ReportListView &view, int subItem);
QString copiedText();

} // namespace pellaro
