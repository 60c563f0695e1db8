#pragma once

#include "core/RecordTable.h"
#include "core/RecordFile.h"

#include <QMainWindow>
#include <QPointer>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace pellaro {

class ClickLabel;
class AboutWindow;
class AddRecordDialog;
class ResultsWindow;
class ReportListView;

// The main window. Its list holds the record table: the one copy of the
// records in memory, written to the record file after every change.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(const QString &dataFolder, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Loads the record file and runs the due check; call before the first show.
    void startUp();

    RecordTable &table() { return m_table; }
    RecordFile &recordFile() { return *m_file; }
    ReportListView *listView() const { return m_list; }
    ClickLabel *statusLabel() const { return m_status; }
    QMenu *popupMenu() const { return m_popup; }

    // Appends the file's records to the list; reports a failure to the user.
    bool LoadData();
    void PaiXu();

    enum class SaveCause { Change, Check };
    // Writes the record file. A failure is shown to the user; one caused by
    // a due check is shown once until a save succeeds again.
    bool saveData(SaveCause cause);

    // The results window; created hidden when asked for and missing.
    ResultsWindow *resultsWindow(bool create);
    AddRecordDialog *showAddDialog();
    AboutWindow *showAbout();

    // Rows moved (add, delete, reload): an open results window names rows by
    // position, so bring it and the status line up to date.
    void refreshResults();

    // Commands of the pop-up menu and the menu bar.
    void markSelected(bool handled);
    void copySelectedCell(int subItem);
    void deleteCurrent();
    void reload();
    void runCheck();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void buildControls();

    RecordTable m_table;
    std::unique_ptr<RecordFile> m_file;
    QString m_lastCheckError;

    ReportListView *m_list = nullptr;
    QLabel *m_searchLabel = nullptr;
    QLineEdit *m_searchText = nullptr;
    QPushButton *m_searchButton = nullptr;
    ClickLabel *m_status = nullptr;
    QMenu *m_popup = nullptr;

    QPointer<ResultsWindow> m_view;
    QPointer<AddRecordDialog> m_add;
    QPointer<AboutWindow> m_about;
};

} // namespace pellaro
