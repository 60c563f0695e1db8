#pragma once

namespace pellaro {

class MainWindow;
class OrderBook;

// For bench/run only, when PELLARO_BENCH_ACTION is set: once the main window
// answers after start-up (in team mode: once the records have arrived), does
// one thing a user does, the way the window does it, prints how long it took
// until the window answered again (its save included), and ends the program.
// "team-watch" instead waits for another agent's change to reach the list
// and prints when it did. Does nothing otherwise.
void startBenchAction(MainWindow &window, OrderBook &book);

} // namespace pellaro
