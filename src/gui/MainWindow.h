#pragma once

#include "core/DueRule.h"
#include "core/Preferences.h"
#include "core/RecordTable.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

namespace pellaro {

class AboutWindow;
class AddRecordDialog;
class Autostart;
class ClickLabel;
class MessageBar;
class OrderBook;
class RecordTransfer;
class ReportListView;
class ResultsPlacer;
class ResultsWindow;
class SettingsDialog;
class ShownRows;
class TrayHost;
class TrayReminder;
class WindowMemory;
struct Outcome;
struct RecordEdit;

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
    // How "开机时启动" starts the program: the entry's name (Autostart::nameFor)
    // and the arguments after the program, as this run was started. Without
    // it, "Pellaro" on this folder alone.
    void setAutostart(const QString &name, const QStringList &arguments);
    // The data folder the title and the tray's tooltip name, as the user
    // writes it, when it is not the default one: two copies on two shops'
    // folders then look different. Empty names none.
    void setShownFolder(const QString &folder);

    // The rows the list shows: the table, narrowed by the search and sorted.
    ShownRows &shownRows() { return *m_shown; }
    ReportListView *listView() const { return m_list; }
    QMenu *popupMenu() const { return m_popup; }

    // The results window; created hidden when asked for and missing.
    ResultsWindow *resultsWindow(bool create);
    AddRecordDialog *showAddDialog();
    // 从剪贴板添加: the add dialog filled from a line copied out of a chat,
    // or the import preview for several lines.
    void addFromClipboard();
    AboutWindow *showAbout();
    // The edit dialog for the current row's record; null when there is none.
    AddRecordDialog *showEditDialog();
    AddRecordDialog *showEditDialogFor(RecordId id);

    // Commands of the pop-up menu and the menu bar.
    void markSelected(bool handled);
    void copySelectedCell(int subItem);
    // Deletes the selected rows' records after a question that names them;
    // the results window's deletes come here too, asked over `asker`.
    void deleteSelected();
    void deleteRecords(const std::vector<RecordId> &ids, QWidget *asker);
    void postponeSelected(int days);
    void reload();
    void runCheck();
    void undo();
    void redo();
    QAction *undoAction() const { return m_undo; }
    QAction *redoAction() const { return m_redo; }
    // Chooses what the list shows of time (the choice beside the search).
    void showView(TimeView view);
    // Shows the records whose QQ or WangWang contains the search box's text.
    void runSearch();
    // A click on a column header: ascending, descending, then the file's order.
    void sortByColumn(int column);
    // Runs the check when the day has turned since the last one.
    void checkIfDayTurned();
    static QString deleteQuestion(const std::vector<RecordTable::Cells> &records);

    // The tray icon and its notifications (they do nothing without a tray).
    TrayReminder *tray() const { return m_tray; }
    // What stands in for the desktop's tray in every main window made after
    // it is set; an empty one puts the system's back.
    using TrayHostFactory = std::function<std::unique_ptr<TrayHost>()>;
    static void setTrayHostFactory(TrayHostFactory factory);
    const Preferences &preferences() const { return m_prefs; }
    // Keeps the choices and puts them to work; false (and a line in the
    // message bar) when the autostart entry could not be changed.
    bool applySettings(const Preferences &preferences, bool autostart);
    SettingsDialog *showSettings();
    static QString closeQuestion();
    // Brings the main window back from the tray or from behind others.
    void showFromTray();
    // Opens 检查结果 with the check run now, in front.
    void showResultsNow();
    // Ends the program, as closing the main window does where no tray is.
    void quit();

    // Tries a failed save again (the bar's 重试保存, and a timer that waits
    // longer after each failure).
    void retrySave();
    int saveRetryDelay() const;

    // Errors and notices of a command, in the message bar; `first` are the
    // window's own notices about it, shown before the book's.
    void report(const Outcome &outcome, const QStringList &first = {});
    MessageBar *messageBar() const { return m_bar; }
    // The 文件 menu's export, import and printing.
    RecordTransfer *transfer() const { return m_transfer; }
    static QString changedElsewhereText();
    static QString reloadText() { return QStringLiteral("刷新数据"); }
    static QString retrySaveText() { return QStringLiteral("重试保存"); }
    // The message bar's choice after another agent's change met ours.
    static QString applyMineText() { return QStringLiteral("仍用我的"); }
    static QString teamChoiceText(bool team);
    // The title's part in team mode: the database, the agent and whether
    // the server can be reached, since when not.
    enum class TeamState { Connecting, Connected, Away };
    static QString teamTitleText(const QString &database, const QString &agent, TeamState state, const QTime &since);
    // What 关于 names as where the records are, in team mode.
    static QString aboutTeamText(const QString &address);
    // The settings file could not be written.
    static QString settingsNotSavedText(const QString &path, bool teamChanged);

    static QString emptyListText();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void buildControls();
    void showDueCount(qsizetype count);
    void checkRan(qsizetype count, bool showResults);
    void check(bool activateResults);
    void showUnsaved(bool unsaved);
    // "Pellaro", marked while changes are unsaved, then the shown folder.
    void showTitle();
    void showUnreadableDates(qsizetype count);
    void offerReload();
    void showFileUnreadable(bool unreadable);
    void saveEdit(const RecordEdit &edit);
    void forgetGoneEdit();
    // The record the edit dialog is open on changed or went: the dialog shows it.
    void editedRecordChanged();
    void requestEditHistory();
    // Team mode: asks the database which records this agent marked handled.
    void readMarkedByMe(bool reshow);
    void updateStatusToolTip();
    int messageBarHeight() const;
    void fitMessageBar();
    void updateMatchCount();
    void updatePlaceholder();
    // The first run's width: every column in sight, as far as the screen allows.
    void fitColumnsOnScreen();
    void updateHistoryActions();
    // The ids of the selected rows' records, in list order.
    std::vector<RecordId> selectedIds() const;
    qsizetype currentTablePosition() const;
    bool eventFilter(QObject *watched, QEvent *event) override;

    OrderBook &m_book;
    ShownRows *m_shown = nullptr;
    std::unique_ptr<WindowMemory> m_memory;
    QDate m_checkedDay;
    QDateTime m_checkedAt;
    QTimer *m_dayTimer = nullptr;
    QTimer *m_searchTimer = nullptr;
    QTimer *m_saveRetry = nullptr;
    QLabel *m_matchCount = nullptr;
    QLabel *m_waiting = nullptr;
    QString m_connectionText; // the message bar's line while the records' server is away
    // Team mode: whether the records have arrived and the server is there;
    // while it is away the counts shown are those of m_awaySince.
    bool m_teamLoaded = false;
    bool m_teamConnected = false;
    bool m_teamTold = false;         // whether the link has said yet how the first try went
    bool m_reshowMarkedByMe = false; // the view 我处理的 was chosen and waits for its records
    QTimer *m_markedByMeRefresh = nullptr;
    QString m_markedByMeText; // why they could not be read, in the message bar
    QHash<quint64, QString> m_conflictTexts; // the message bar's 仍用我的 lines, by conflict
    QDateTime m_awaySince;
    QString m_clockText; // the message bar's line while this computer's clock is off the server's
    int m_barHeight = 0; // what the window grew by for the message bar

    ReportListView *m_list = nullptr;
    QLineEdit *m_searchText = nullptr;
    QPushButton *m_searchButton = nullptr;
    QComboBox *m_viewChoice = nullptr;
    QAction *m_searchRemarks = nullptr; // in the search box: search the remarks too
    bool m_activateResults = false;     // the check under way was asked for by the user
    QAction *m_undo = nullptr;
    QAction *m_redo = nullptr;
    ClickLabel *m_status = nullptr;
    QMenu *m_popup = nullptr;
    MessageBar *m_bar = nullptr;
    RecordTransfer *m_transfer = nullptr;
    QString m_unreadableText;

    QPointer<ResultsWindow> m_view;
    ResultsPlacer *m_placer = nullptr;
    QPointer<AddRecordDialog> m_add;
    QPointer<AboutWindow> m_about;
    QPointer<AddRecordDialog> m_edit;
    RecordId m_editId = 0;
    RecordTable::Cells m_editCells; // the record as the edit dialog was filled
    QString m_editGoneText;         // the message bar's line about it, while it is gone

    Preferences m_prefs;
    TrayReminder *m_tray = nullptr;
    std::unique_ptr<Autostart> m_autostart;
    QStringList m_autostartArguments;
    QString m_shownFolder;
    bool m_unsavedShown = false;
    QPointer<SettingsDialog> m_settings;
    bool m_quitting = false;
};

} // namespace pellaro
