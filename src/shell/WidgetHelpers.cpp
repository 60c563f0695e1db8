/*
 * Stateless helpers, each usable on its own, that name menu actions, recolour text, centre windows
 * and copy one list cell.
 */
#include "WidgetHelpers.h"

#include "listcontrol/ReportListModel.h"
#include "listcontrol/ReportListView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWidget>

namespace pellaro {

QAction *addNamedAction(QMenu *menu, const char *objectName, const QString &text)
{
    QAction *a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(objectName));
    return a;
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    // Changes a copy of the widget's palette, so its other colours stay as they were.
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    widget->setPalette(p);
}

void centreOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame includes title bar and borders, and move() places that frame's corner, so settle
    // the window's size first.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void copySelectedCell(const ReportListModel &model, const ReportListView &view, int subItem)
{
    if (model.count() == 0)
        return;
    const std::vector<qsizetype> selected = view.selectedPositions();
    if (selected.empty())
        return;
    const QString text = model.subItem(selected.back(), subItem);
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Cleared before the text is checked, so an empty cell empties the clipboard; the returns
    // above leave it untouched.
    clipboard->clear();
    if (!text.isEmpty())
        clipboard->setText(text);
}

} // namespace pellaro
