/*
 * Gives the program's windows, menus and lists the set-up and small touches they share. The menu
 * builders create named items and connect them to functions the caller passes in, so marking,
 * copying or postponing is the caller's work. Those functions are copied into connections that
 * last as long as the menu, and whatever they refer to has to last as long. The other helpers
 * adjust a widget in place or copy from a list; nothing here keeps state between calls.
 */
#include "gui/WidgetHelpers.h"

#include "core/RecordTable.h"
#include "gui/ReportListView.h"
#include "gui/Shell.h"

#include <QClipboard>
#include <QToolTip>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QKeyEvent>
#include <QStringList>
#include <QWidget>

namespace pellaro {

namespace {

// Escape closes the window. A key its controls leave unused comes up to the
// window; caught there, it works whichever control has the focus.
class EscapeCloses : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                static_cast<QWidget *>(watched)->close();
                // Taken here, the key does not go on to the window's own handling, such as
                // QDialog's reject().
                return true;
            }
        }
        return false;
    }
};

} // namespace

QAction *addNamedAction(QMenu *menu, const char *objectName, const QString &text)
{
    QAction *a = menu->addAction(text);
    // fromLatin1() copies the name, so a pointer into a temporary will do, as the postpone items
    // pass.
    a->setObjectName(QString::fromLatin1(objectName));
    return a;
}

// The window has to come from new, since closing it deletes it; a plain pointer the caller kept is
// dead after that.
void setUpSecondaryWindow(QWidget *window, const char *objectName, const QString &title, const QIcon &icon,
                          int widthTwips, int heightTwips, Sizing sizing)
{
    window->setObjectName(QString::fromLatin1(objectName));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    window->setWindowIcon(icon);
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint;
    if (sizing == Sizing::Resizable) {
        flags |= Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
        window->resize(twips(widthTwips), twips(heightTwips));
    } else {
        window->setFixedSize(twips(widthTwips), twips(heightTwips));
    }
    // This replaces the whole set of flags, so it comes before setTopMost(), which adds one.
    // Centring comes last because it needs the final size.
    window->setWindowFlags(flags);
    window->installEventFilter(new EscapeCloses(window));
    setTopMost(window, true);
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

void addRecordItems(QMenu *menu, QWidget *list, const std::function<void()> &remove,
                    const std::function<void()> &edit, const std::function<void(int)> &postpone)
{
    QAction *del = addNamedAction(menu, "del", QStringLiteral("删除记录"));
    // The Delete key over the list, not in a text box beside it.
    del->setShortcut(QKeySequence::Delete);
    // A widget shortcut works where its action was added, hence list->addAction(). Two living
    // menus set up for one list would make Delete ambiguous, and Qt then triggers neither.
    del->setShortcutContext(Qt::WidgetShortcut);
    list->addAction(del);
    QObject::connect(del, &QAction::triggered, menu, [remove] { remove(); });
    menu->addSeparator()->setObjectName(QStringLiteral("fen3"));
    QObject::connect(addNamedAction(menu, "edit", QStringLiteral("修改记录")), &QAction::triggered, menu,
                     [edit] { edit(); });
    QMenu *later = menu->addMenu(QStringLiteral("推迟提醒"));
    later->setObjectName(QStringLiteral("postpone"));
    for (const auto &[days, text] : {std::pair{1, QStringLiteral("明天")}, std::pair{3, QStringLiteral("3天后")},
                                     std::pair{7, QStringLiteral("7天后")}}) {
        const int d = days;
        QObject::connect(addNamedAction(later, QStringLiteral("postpone%1").arg(d).toLatin1().constData(), text),
                         &QAction::triggered, menu, [postpone, d] { postpone(d); });
    }
}

// Sets the header's arrow and does not sort. Call it once the rows are in their new order, so that
// the scroll brings the current row back into view. File order has no arrow and no column (-1).
void showSortIndicator(ReportListView &list, int column, ShownRows::Order order)
{
    QHeaderView *header = list.header();
    header->setSortIndicatorShown(order != ShownRows::Order::File);
    header->setSortIndicator(order == ShownRows::Order::File ? -1 : column,
                             order == ShownRows::Order::Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (list.currentIndex().isValid())
        list.scrollTo(list.currentIndex());
}

// Changes just the WindowText role, which labels draw with; text painted with another role keeps
// its colour.
void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    widget->setPalette(p);
}

// Widens a label whose text does not fit, and never narrows it. It is for labels placed by hand,
// called after the text is set; a layout would override the geometry.
void fitLabel(QLabel *label, Grow direction)
{
    const int needed = label->sizeHint().width();
    QRect g = label->geometry();
    if (needed <= g.width())
        return;
    if (direction == Grow::Left) {
        // The right edge stays: a label at x 100, 50 wide and needing 80, moves to 149 + 1 - 80 =
        // 70. It stops at the parent's left edge.
        g.setLeft(qMax(0, g.right() + 1 - needed));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    } else {
        // Growing right stops 2 pixels short of the parent's edge: in a parent 200 wide, a label
        // at 100 that needs 120 gets 98.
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
    // move() places the frame's corner, so it is the frame that is centred, not the contents.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void copySelectedCell(const ReportListView &view, int subItem)
{
    const std::vector<qsizetype> selected = view.selectedPositions();
    if (selected.empty())
        return;
    QStringList cells;
    for (qsizetype row : selected) {
        // Selected positions count from 1, model rows from 0.
        const QString cell = view.model()->index(int(row - 1), subItem).data(RecordTable::FullTextRole).toString();
        // Pasted as a list of accounts, an empty line would only be in the way.
        if (!cell.isEmpty() || selected.size() == 1)
            cells << cell;
    }
    const QString text = cells.join(u'\n');
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Cleared even when the text is empty, so a paste cannot bring back an earlier copy. With no
    // row selected the clipboard is left as it was.
    clipboard->clear();
    if (text.isEmpty())
        return;
    clipboard->setText(text);
    // Nothing else shows that the copy worked; a moment is enough.
    QRect at = view.visualRect(view.currentIndex());
    if (!at.isValid())
        at = QRect(view.viewport()->rect().center(), QSize(1, 1));
    QToolTip::showText(view.viewport()->mapToGlobal(at.bottomLeft()), copiedText(), view.viewport(), {}, 1500);
}

QString copiedText()
{
    return QStringLiteral("已复制");
}

} // namespace pellaro
