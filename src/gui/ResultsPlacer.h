#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QMainWindow;

namespace pellaro {

class MessageBar;
class ResultsWindow;

// Keeps 检查结果 clear of the main window and its message bar: places it
// when it opens, and again whenever the main window moves or grows (a
// message, a resize, a maximise) so that the two would overlap. The
// arithmetic is placeResultsWindow's; this only reads the windows' frames
// and applies the answer.
class ResultsPlacer : public QObject
{
    Q_OBJECT

public:
    // `list` is the main window's list, the part that may give up rows.
    ResultsPlacer(QMainWindow *main, QWidget *list, MessageBar *bar);

    // Follows `results` from now on; with `place`, places it at once.
    void follow(ResultsWindow *results, bool place);
    // Places it now (when it overlaps the main window, or has never been placed).
    void placeNow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMainWindow *m_main;
    QWidget *m_list;
    MessageBar *m_bar;
    QPointer<ResultsWindow> m_results;
    bool m_placed = false; // placed once since it was made
    bool m_applying = false;
    QTimer m_later; // the frames settle after the window manager's answer
};

} // namespace pellaro
