#pragma once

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

// Pixels for a length in twips (15 to the pixel at 96 dots per inch); Qt
// scales these logical pixels on high-dpi screens.
constexpr int twips(int t)
{
    return (t + 7) / 15;
}

QAction *addNamedAction(QMenu *menu, const char *objectName, const QString &text);

// A secondary window: fixed client size in twips, close button only, always
// on top, centred, discarded when closed.
void setUpSecondaryWindow(QWidget *window, const char *objectName, const QString &title, const QIcon &icon,
                          int widthTwips, int heightTwips);

// The mark and copy items that both record lists' pop-up menus start with.
void addMarkAndCopyItems(QMenu *menu, const std::function<void(bool handled)> &mark,
                         const std::function<void(int subItem)> &copy);
void setTextColour(QWidget *widget, const QColor &colour);
// A label whose text is wider than its place (fonts differ from machine to
// machine) grows instead of cutting its text: leftwards when it names the
// control to its right, else rightwards up to the window's edge.
enum class Grow { Left, Right };
void fitLabel(QLabel *label, Grow direction);

// Places a fixed-size window in the middle of its screen's free area.
void centreOnScreen(QWidget *window);

// Copies a cell of the last selected row (in list order) to the clipboard;
// an empty cell empties it, and with nothing selected it keeps what it held.
void copySelectedCell(const ReportListView &view, int subItem);

} // namespace pellaro
