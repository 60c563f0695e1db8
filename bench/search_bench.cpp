// The main list's search and sort at 1,000, 32,766 and 1,000,000 records, as
// the window runs them: over the loaded table, building the shown rows.
#include "BenchData.h"

#include "core/RecordFile.h"
#include "core/RecordTable.h"
#include "core/ShownRows.h"
#include "support/FixedClock.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace pellaro;
using namespace pellaro::bench;
using pellaro::testing::ScopedClock;

namespace {

// The generated file, copied as "Data.txt" into a folder of its own.
std::unique_ptr<RecordTable> loadedTable(qint64 records, benchmark::State &state)
{
    const QString source = ensureDataFile(records, Mix::Realistic);
    const QString folder =
        QDir(dataFolder()).filePath(QStringLiteral("search-") + dataFileName(records, Mix::Realistic));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    if (!QFile::copy(source, QDir(folder).filePath(QStringLiteral("Data.txt"))))
        qFatal("cannot copy %s", qPrintable(source));
    auto table = std::make_unique<RecordTable>();
    RecordFile file(folder);
    if (!file.loadData(*table).ok)
        state.SkipWithError("loading the generated file failed");
    return table;
}

// A search as typed: a few digits of a QQ number, or Latin letters of a
// WangWang account in the other case.
void search(benchmark::State &state, qint64 records, QString needle)
{
    auto table = loadedTable(records, state);
    ShownRows shown(*table);
    int found = 0;
    for (auto _ : state) {
        shown.setNeedle(needle);
        found = shown.rowCount();
        state.PauseTiming();
        shown.setNeedle(QString());
        state.ResumeTiming();
    }
    state.SetLabel("found " + std::to_string(found));
}

// A header click on all records: dates as dates, accounts as text.
void sort(benchmark::State &state, qint64 records, int column)
{
    auto table = loadedTable(records, state);
    ShownRows shown(*table);
    for (auto _ : state) {
        shown.sortBy(column, ShownRows::Order::Ascending);
        benchmark::DoNotOptimize(shown.positionAt(1));
        state.PauseTiming();
        shown.sortBy(column, ShownRows::Order::File);
        state.ResumeTiming();
    }
}

// Switching the list from 全部 to a view of time: the status and reminder
// date of every record, read from the bytes.
void view(benchmark::State &state, qint64 records, TimeView chosen)
{
    const ScopedClock clock(benchToday());
    auto table = loadedTable(records, state);
    ShownRows shown(*table);
    int found = 0;
    for (auto _ : state) {
        shown.setView(chosen);
        found = shown.rowCount();
        state.PauseTiming();
        shown.setView(TimeView::All);
        state.ResumeTiming();
    }
    state.SetLabel("shown " + std::to_string(found));
}

void registerAll()
{
    const qint64 sizes[] = {1000, 32766, 1000000};
    for (qint64 n : sizes) {
        const std::string size = std::to_string(n);
        benchmark::RegisterBenchmark(("search/digits/" + size).c_str(), search, n, QStringLiteral("5678"))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("search/letters/" + size).c_str(), search, n, QStringLiteral("TB12"))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("view/overdue/" + size).c_str(), view, n, TimeView::Overdue)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("sort/remind/" + size).c_str(), sort, n, int(RecordTable::RemindDate))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("sort/wangwang/" + size).c_str(), sort, n, int(RecordTable::WangWang))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

} // namespace

int main(int argc, char **argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
