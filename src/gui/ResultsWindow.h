#pragma once

#include "core/RecordTable.h"

#include <QWidget>

class QMenu;

namespace pellaro {

class MainWindow;
class ReportListView;

// The results window: the records due today, always on top. Closing it runs
// the due check once more.
class ResultsWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ResultsWindow(MainWindow &main);

    RecordTable &model() { return m_model; }
    ReportListView *listView() const { return m_list; }
    QMenu *popupMenu() const { return m_popup; }

    void showResults();
    // True once the user has closed it: it only waits to be deleted.
    bool isClosing() const { return m_closing; }

    // Commands of the pop-up menu.
    void markSelected(bool handled);
    void copySelectedCell(int subItem);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    MainWindow &m_main;
    RecordTable m_model;
    ReportListView *m_list = nullptr;
    QMenu *m_popup = nullptr;
    bool m_closing = false;
};

} // namespace pellaro
