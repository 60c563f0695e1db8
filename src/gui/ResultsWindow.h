#pragma once

#include "core/RecordTable.h"

#include <QWidget>

#include <vector>

class QAction;
class QMenu;

namespace pellaro {

class DueResults;
class ReportListView;
class WindowMemory;

// The results window: the records the last due check found, always on top.
// It shows the order book's results and asks for the commands of the main
// list (mark, delete, edit, postpone); closing it runs the due check once
// more (whoever listens to closing()).
class ResultsWindow : public QWidget
{
    Q_OBJECT

public:
    // `memory`, when given, puts the window back where the user left it and
    // keeps its place when it closes.
    explicit ResultsWindow(DueResults &results, const WindowMemory *memory = nullptr);

    // True when a place and size were remembered (and restored).
    bool wasRestored() const { return m_restored; }
    // The size it should have: the one the user gave it (remembered from
    // one run to the next), else its content's.
    QSize wantedSize() const { return m_wanted; }
    // What the list needs: every column readable, the remark 20 characters
    // wide, ten rows.
    QSize contentSize() const;
    // The smallest it is still a list at: its header and two rows, where a
    // small screen at a large scale leaves no more beside the main window.
    QSize leastSize() const;
    // Moves the window's frame to `at` with the client size `size`, on the
    // program's behalf: not taken for a size the user chose.
    void placeFrame(QPoint at, QSize size);
    // Remembers the window's place and column widths.
    void remember() const;
    static QString emptyText();

    DueResults &results() { return m_results; }
    ReportListView *listView() const { return m_list; }
    QMenu *popupMenu() const { return m_popup; }

    // Shows the window; only with `activate` (the user asked) does it take
    // the keyboard, else the window being worked in keeps it.
    void showResults(bool activate);
    // The order book's undo and redo: shortcuts in this window too, and
    // items at the end of the pop-up menu.
    void addHistoryActions(QAction *undo, QAction *redo);
    // True once the user has closed it: it only waits to be deleted.
    bool isClosing() const { return m_closing; }
    // True while the check that its close runs is under way.
    bool isRunningCloseCheck() const { return m_inCloseCheck; }

    // Commands of the pop-up menu.
    void markSelected(bool handled);
    void copySelectedCell(int subItem);
    void deleteSelected();
    void editCurrent();
    void postponeSelected(int days);

signals:
    // The records of the selected rows that are still there.
    void markRequested(const std::vector<RecordId> &ids, bool handled);
    void deleteRequested(const std::vector<RecordId> &ids);
    void editRequested(RecordId id);
    void postponeRequested(const std::vector<RecordId> &ids, int days);
    // 打印… (where Qt can print): the rows listed, on paper.
    void printRequested();
    void closing();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::vector<RecordId> selectedIds() const;

    DueResults &m_results;
    ReportListView *m_list = nullptr;
    QMenu *m_popup = nullptr;
    const WindowMemory *m_memory = nullptr;
    bool m_restored = false;
    QSize m_wanted;
    QSize m_placedSize; // the last size the program gave it
    bool m_closing = false;
    bool m_inCloseCheck = false;
};

} // namespace pellaro
