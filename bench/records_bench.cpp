// The record store at 1,000, 32,766 and 1,000,000 records: loading, the due
// check, saving and the three row commands, each with its save.
#include "BenchData.h"

#include "core/DueRule.h"
#include "core/RecordTable.h"
#include "core/RecordFile.h"
#include "core/RowOrder.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace pellaro;
using namespace pellaro::bench;

namespace {

struct DataSet
{
    qint64 records;
    Mix mix;
    QString label() const
    {
        return QString::number(records) + (mix == Mix::AllDue ? QStringLiteral("/alldue") : QString());
    }
};

// A folder holding a fresh copy of the generated file as "Data.txt", so
// every case starts from the same bytes whatever the one before it saved.
QString freshFolder(const DataSet &set)
{
    const QString source = ensureDataFile(set.records, set.mix);
    const QString folder = QDir(dataFolder()).filePath(QStringLiteral("work-") + dataFileName(set.records, set.mix));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(QStringLiteral("Data.txt"));
    if (!QFile::copy(source, target))
        qFatal("cannot copy %s", qPrintable(source));
    return folder;
}

std::unique_ptr<RecordTable> loaded(RecordFile &file, benchmark::State &state)
{
    auto table = std::make_unique<RecordTable>();
    const StoreResult r = file.LoadData(*table);
    if (!r.ok || !r.notice.isEmpty())
        state.SkipWithError("loading the generated file failed");
    return table;
}

void check(const RecordTable &table, RecordTable &results)
{
    results.removeAll();
    results.appendCopies(table, dueRows(table, benchToday()));
}

void saved(RecordFile &file, const RecordTable &table, benchmark::State &state)
{
    if (!file.SaveData(table).ok)
        state.SkipWithError("saving failed");
}

void loadData(benchmark::State &state, DataSet set)
{
    const QString folder = freshFolder(set);
    for (auto _ : state) {
        RecordFile file(folder);
        auto table = loaded(file, state);
        benchmark::DoNotOptimize(table->count());
        state.PauseTiming(); // freeing the table is not part of loading
        table.reset();
        state.ResumeTiming();
    }
}

// What the program does before its window shows: load, the due check with
// its results list, and the check's save.
void startUp(benchmark::State &state, DataSet set)
{
    const QString folder = freshFolder(set);
    qsizetype due = 0;
    for (auto _ : state) {
        RecordFile file(folder);
        auto table = loaded(file, state);
        auto results = std::make_unique<RecordTable>();
        check(*table, *results);
        saved(file, *table, state);
        due = results->count();
        state.PauseTiming();
        table.reset();
        results.reset();
        state.ResumeTiming();
    }
    state.SetLabel("due " + std::to_string(due));
}

void dueCheck(benchmark::State &state, DataSet set)
{
    const QString folder = freshFolder(set);
    RecordFile file(folder);
    auto table = loaded(file, state);
    RecordTable results;
    for (auto _ : state)
        check(*table, results);
    state.SetLabel("due " + std::to_string(results.count()));
}

void saveData(benchmark::State &state, DataSet set)
{
    const QString folder = freshFolder(set);
    RecordFile file(folder);
    auto table = loaded(file, state);
    for (auto _ : state)
        saved(file, *table, state);
}

// The add dialog's OK: a new record at the end, moved to the top, saved.
void addRecord(benchmark::State &state, DataSet set)
{
    const QString folder = freshFolder(set);
    RecordFile file(folder);
    auto table = loaded(file, state);
    const RecordTable::Cells cells{QStringLiteral("2026/12/16"),
                                       QStringLiteral("1234567890"),
                                       QStringLiteral("新买家小李"),
                                       QStringLiteral("2026/12/23"),
                                       QString(),
                                       QStringLiteral("刚下单，颜色：蓝色")};
    for (auto _ : state) {
        table->appendRow(table->count() + 1, cells);
        MoveLastToTop(*table);
        saved(file, *table, state);
        state.PauseTiming(); // back to the table we started with
        table->removeRowAt(1);
        state.ResumeTiming();
    }
}

// A due row marked handled: its save, then the check run again with its save.
void markRecord(benchmark::State &state, DataSet set)
{
    const QString folder = freshFolder(set);
    RecordFile file(folder);
    auto table = loaded(file, state);
    RecordTable results;
    check(*table, results);
    if (results.count() == 0) {
        state.SkipWithError("no due record to mark");
        return;
    }
    const qsizetype row = results.number(results.count() / 2 + 1);
    for (auto _ : state) {
        table->setSubItem(row, RecordTable::Status, u"OK");
        saved(file, *table, state);
        check(*table, results);
        saved(file, *table, state);
        state.PauseTiming();
        table->setSubItem(row, RecordTable::Status, u"");
        state.ResumeTiming();
    }
}

// A row deleted from the middle of the list, the rows renumbered, saved.
void deleteRecord(benchmark::State &state, DataSet set)
{
    const QString folder = freshFolder(set);
    RecordFile file(folder);
    auto table = loaded(file, state);
    const qsizetype row = table->count() / 2 + 1;
    for (auto _ : state) {
        state.PauseTiming();
        const RecordTable::Cells cells = table->cells(row);
        state.ResumeTiming();
        table->removeRowAt(row);
        PaiXu(*table);
        saved(file, *table, state);
        state.PauseTiming(); // the record comes back, at the end
        table->appendRow(table->count() + 1, cells);
        state.ResumeTiming();
    }
}

void registerAll()
{
    const qint64 sizes[] = {1000, 32766, 1000000};
    using Case = void (*)(benchmark::State &, DataSet);
    struct Named
    {
        const char *name;
        Case run;
        bool worstCaseToo;
    };
    const Named cases[] = {
        {"load", loadData, false},       {"startup", startUp, true}, {"duecheck", dueCheck, true},
        {"save", saveData, false},       {"add", addRecord, false},  {"mark", markRecord, true},
        {"delete", deleteRecord, false},
    };
    for (const Named &c : cases) {
        for (qint64 n : sizes) {
            for (Mix mix : {Mix::Realistic, Mix::AllDue}) {
                if (mix == Mix::AllDue && !c.worstCaseToo)
                    continue;
                const DataSet set{n, mix};
                const QString name = QString::fromLatin1(c.name) + u'/' + set.label();
                benchmark::RegisterBenchmark(name.toUtf8().constData(), c.run, set)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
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
