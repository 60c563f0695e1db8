#pragma once

#include <QMainWindow>
#include <QPointer>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace pellaro {

class AboutWindow;
class AddRecordDialog;
class ClickLabel;
class MessageBar;
class OrderBook;
class ReportListView;
class ResultsWindow;
struct Outcome;

// The main window: the record list, the status line with today's count, the
// menus. It shows the order book's table and hands every command to it.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(OrderBook &book, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Loads the record file and runs the due check; call before the first show.
    void startUp();

    OrderBook &book() { return m_book; }
    ReportListView *listView() const { return m_list; }
    ClickLabel *statusLabel() const { return m_status; }
    QMenu *popupMenu() const { return m_popup; }

    // The results window; created hidden when asked for and missing.
    ResultsWindow *resultsWindow(bool create);
    AddRecordDialog *showAddDialog();
    AboutWindow *showAbout();

    // Commands of the pop-up menu and the menu bar.
    void markSelected(bool handled);
    void copySelectedCell(int subItem);
    void deleteCurrent();
    void reload();
    void runCheck();

    // Errors and notices of a command, in the message bar.
    void report(const Outcome &outcome);
    MessageBar *messageBar() const { return m_bar; }
    static QString changedElsewhereText();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void buildControls();
    void showDueCount(qsizetype count);
    void checkRan(qsizetype count);
    void showUnsaved(bool unsaved);
    void showUnreadableDates(qsizetype count);
    void offerReload();
    void fitToContents();

    OrderBook &m_book;

    ReportListView *m_list = nullptr;
    QLabel *m_searchLabel = nullptr;
    QLineEdit *m_searchText = nullptr;
    QPushButton *m_searchButton = nullptr;
    ClickLabel *m_status = nullptr;
    QMenu *m_popup = nullptr;
    MessageBar *m_bar = nullptr;
    QString m_unreadableText;

    QPointer<ResultsWindow> m_view;
    QPointer<AddRecordDialog> m_add;
    QPointer<AboutWindow> m_about;
};

} // namespace pellaro
