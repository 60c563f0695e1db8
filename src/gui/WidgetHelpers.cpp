#include "gui/WidgetHelpers.h"

#include "core/RecordTable.h"
#include "gui/ReportListView.h"
#include "gui/Shell.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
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

void setUpSecondaryWindow(QWidget *window, const char *objectName, const QString &title, const QIcon &icon,
                          int widthTwips, int heightTwips)
{
    window->setObjectName(QString::fromLatin1(objectName));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    window->setWindowIcon(icon);
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint);
    window->setFixedSize(twips(widthTwips), twips(heightTwips));
    SetTopMost(window, true);
    centreOnScreen(window);
}

void addMarkAndCopyItems(QMenu *menu, const std::function<void(bool)> &mark, const std::function<void(int)> &copy)
{
    QObject::connect(addNamedAction(menu, "T", QStringLiteral("标记为已操作")), &QAction::triggered, menu,
                     [mark] { mark(true); });
    QObject::connect(addNamedAction(menu, "f", QStringLiteral("标记为未操作")), &QAction::triggered, menu,
                     [mark] { mark(false); });
    menu->addSeparator()->setObjectName(QStringLiteral("fen"));
    QObject::connect(addNamedAction(menu, "copyQQ", QStringLiteral("复制QQ")), &QAction::triggered, menu,
                     [copy] { copy(RecordTable::QQ); });
    QObject::connect(addNamedAction(menu, "copyWW", QStringLiteral("复制旺旺")), &QAction::triggered, menu,
                     [copy] { copy(RecordTable::WangWang); });
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    widget->setPalette(p);
}

void fitLabel(QLabel *label, Grow direction)
{
    const int needed = label->sizeHint().width();
    QRect g = label->geometry();
    if (needed <= g.width())
        return;
    if (direction == Grow::Left) {
        g.setLeft(qMax(0, g.right() + 1 - needed));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    } else {
        const int room = label->parentWidget() ? label->parentWidget()->width() - g.left() - 2 : needed;
        g.setWidth(qMin(needed, qMax(room, g.width())));
    }
    label->setGeometry(g);
}

void centreOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void copySelectedCell(const ReportListView &view, int subItem)
{
    const std::vector<qsizetype> selected = view.selectedPositions();
    if (selected.empty())
        return;
    const QString text =
        view.model()->index(int(selected.back() - 1), subItem).data(RecordTable::FullTextRole).toString();
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    if (!text.isEmpty())
        clipboard->setText(text);
}

} // namespace pellaro
