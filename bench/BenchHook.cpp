#include "BenchHook.h"

#include "core/OrderBook.h"
#include "gui/AddRecordDialog.h"
#include "gui/MainWindow.h"
#include "gui/Prompt.h"
#include "gui/ReportListView.h"
#include "gui/ResultsWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

namespace pellaro {

namespace {

// The monotonic clock in nanoseconds, the one the benchmark script reads
// (steady_clock is CLOCK_MONOTONIC here, as Python's time.monotonic_ns).
long long monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void triggerNamed(QObject *owner, const char *name)
{
    if (auto *action = owner->findChild<QAction *>(QString::fromLatin1(name)))
        action->trigger();
    else
        std::fprintf(stderr, "bench: no action %s\n", name);
}

// Lets the windows finish what start-up and the last step asked of them (the
// first paint, a dialog's layout), as they have before a user acts.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Runs `act`, then waits for the event loop to come round (the window answers),
// prints the milliseconds and ends the program.
void timeAndQuit(const char *name, const std::function<void()> &act)
{
    settle();
    auto timer = std::make_shared<QElapsedTimer>();
    // When it began, for a second program that times when it saw the change.
    std::printf("bench %s-from %lld\n", name, monotonicNs());
    std::fflush(stdout);
    timer->start();
    act();
    QTimer::singleShot(0, qApp, [timer, name] {
        std::printf("bench %s %.3f ms\n", name, double(timer->nsecsElapsed()) / 1e6);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
}

} // namespace

static void runBenchAction(MainWindow &window, OrderBook &book, const QByteArray &action);

void startBenchAction(MainWindow &window, OrderBook &book)
{
    const QByteArray action = qgetenv("PELLARO_BENCH_ACTION");
    if (action.isEmpty())
        return;
    if (book.isTeam()) {
        // The records come from the server after the window shows.
        QObject::connect(&book, &OrderBook::loaded, &window, [&window, &book, action](bool ok) {
            if (!ok) {
                std::fprintf(stderr, "bench: the team's records did not load\n");
                QCoreApplication::exit(2);
                return;
            }
            runBenchAction(window, book, action);
        });
        return;
    }
    runBenchAction(window, book, action);
}

static void runBenchAction(MainWindow &window, OrderBook &book, const QByteArray &action)
{
    // Questions (the delete's confirmation) are answered Yes, unseen; the
    // program ends after its one action, so the handler stays.
    Prompt::setHandler([](const Prompt::Box &) { return QMessageBox::Yes; });
    // After the start-up's events: the window answers first.
    QTimer::singleShot(0, &window, [&window, &book, action] {
        ReportListView *list = window.listView();
        if (action == "shown") {
            settle();
            QCoreApplication::exit(0);
        } else if (action == "team-watch") {
            settle();
            // The first change another agent makes, as it reaches the list.
            auto seen = [] {
                std::printf("bench seen %lld\n", monotonicNs());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            };
            const RecordTable *table = &book.table();
            QObject::connect(table, &QAbstractItemModel::dataChanged, qApp, seen);
            QObject::connect(table, &QAbstractItemModel::rowsInserted, qApp, seen);
            QObject::connect(table, &QAbstractItemModel::rowsRemoved, qApp, seen);
            std::printf("bench watching %lld\n", monotonicNs());
            std::fflush(stdout);
        } else if (action == "reload") {
            timeAndQuit("reload", [&] { triggerNamed(&window, "refish"); });
        } else if (action == "mark-main") {
            list->selectPositions({1});
            timeAndQuit("mark-main", [&] { triggerNamed(window.popupMenu(), "T"); });
        } else if (action == "mark-results") {
            ResultsWindow *results = window.resultsWindow(false);
            if (!results) {
                std::fprintf(stderr, "bench: no results window\n");
                QCoreApplication::exit(2);
                return;
            }
            results->findChild<ReportListView *>(QStringLiteral("ListView1"))->selectPositions({1});
            timeAndQuit("mark-results", [&] { triggerNamed(results, "T"); });
        } else if (action == "delete") {
            list->selectPositions({1});
            timeAndQuit("delete", [&] { triggerNamed(window.popupMenu(), "del"); });
        } else if (action == "add") {
            QWidget *dialog = window.showAddDialog();
            dialog->findChild<QLineEdit *>(QStringLiteral("Tqq"))->setText(QStringLiteral("20261216"));
            dialog->findChild<QLineEdit *>(QStringLiteral("Tww"))->setText(QStringLiteral("买家bench"));
            auto *button = dialog->findChild<QAbstractButton *>(QStringLiteral("Command1"));
            timeAndQuit("add", [button] { button->click(); });
        } else if (action == "mark-all-rounds") {
            // Ctrl+A, mark, unmark, five times: what undo's history keeps of
            // a million cells a step. The peak memory is what counts.
            timeAndQuit("mark-all-rounds", [&] {
                for (int round = 0; round < 5; ++round) {
                    list->selectAll();
                    triggerNamed(window.popupMenu(), "T");
                    settle();
                    list->selectAll();
                    triggerNamed(window.popupMenu(), "f");
                    settle();
                }
            });
        } else if (action == "close") {
            // Closing is timed from outside, until the process has ended.
            settle();
            std::printf("bench close-from %lld\n", monotonicNs());
            std::fflush(stdout);
            window.close();
        } else {
            std::fprintf(stderr, "bench: unknown action %s\n", action.constData());
            QCoreApplication::exit(2);
        }
    });
}

} // namespace pellaro
