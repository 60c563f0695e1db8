#pragma once

namespace pellaro {

class MainWindow;

// For bench/run only, when PELLARO_BENCH_ACTION is set: once the main window
// answers after start-up, does one thing a user does, the way the window does
// it, prints how long it took until the window answered again (its save
// included), and ends the program. Does nothing otherwise.
void startBenchAction(MainWindow &window);

} // namespace pellaro
