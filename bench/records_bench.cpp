// The record store at 1,000, 32,766 and 1,000,000 records: loading, the due
// rule, saving, and the order book's start-up, check and row commands, each
// with its save, called as the windows call them.
#include "BenchData.h"

#include "core/DueRule.h"
#include "core/OrderBook.h"
#include "core/RecordFile.h"
#include "core/RecordTable.h"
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
    const StoreResult r = file.loadData(*table);
    if (!r.ok || !r.notices.empty())
        state.SkipWithError("loading the generated file failed");
    return table;
}

// An order book over a fresh copy of the data set, started as the program
// starts it, with today fixed.
struct StartedBook
{
    StartedBook(const DataSet &set, benchmark::State &state) : clock(benchToday()), book(freshFolder(set))
    {
        if (!book.startUp().ok)
            state.SkipWithError("start-up failed");
    }
    ScopedClock clock;
    OrderBook book;
};

void expectOk(const Outcome &out, benchmark::State &state)
{
    if (!out.ok)
        state.SkipWithError("the command failed");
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
// its results, and the check's save.
void startUp(benchmark::State &state, DataSet set)
{
    const QString folder = freshFolder(set);
    const ScopedClock clock(benchToday());
    qsizetype due = 0;
    for (auto _ : state) {
        auto book = std::make_unique<OrderBook>(folder);
        expectOk(book->startUp(), state);
        due = book->dueCount();
        state.PauseTiming();
        book.reset();
        state.ResumeTiming();
    }
    state.SetLabel("due " + std::to_string(due));
}

// 刷新数据: the file read again into the started book, its due rows
// followed to their records, the old table let go.
void reloadData(benchmark::State &state, DataSet set)
{
    StartedBook b(set, state);
    for (auto _ : state)
        expectOk(b.book.reload(), state);
    state.SetLabel("due " + std::to_string(b.book.dueCount()));
}

// The due rule alone over the whole table.
void dueRule(benchmark::State &state, DataSet set)
{
    const QString folder = freshFolder(set);
    RecordFile file(folder);
    auto table = loaded(file, state);
    size_t due = 0;
    for (auto _ : state)
        due = scanDue(*table, benchToday()).due.size();
    state.SetLabel("due " + std::to_string(due));
}

// The check as the menu runs it: rule, results, count and save.
void dueCheck(benchmark::State &state, DataSet set)
{
    StartedBook b(set, state);
    for (auto _ : state)
        expectOk(b.book.check(), state);
    state.SetLabel("due " + std::to_string(b.book.dueCount()));
}

void saveData(benchmark::State &state, DataSet set)
{
    const QString folder = freshFolder(set);
    RecordFile file(folder);
    auto table = loaded(file, state);
    for (auto _ : state) {
        if (!file.saveData(*table).ok)
            state.SkipWithError("saving failed");
    }
}

// The add dialog's 填加: a new record on top, saved.
void addRecord(benchmark::State &state, DataSet set)
{
    StartedBook b(set, state);
    const NewRecord record{QStringLiteral("1234567890"), QStringLiteral("新买家小李"), 7,
                           QStringLiteral("刚下单，颜色：蓝色")};
    for (auto _ : state) {
        expectOk(b.book.addRecord(record), state);
        state.PauseTiming(); // back to the table we started with, and to its file
        expectOk(b.book.undo(), state);
        state.ResumeTiming();
    }
}

// A due record marked handled in the main list: its save, then the check
// with its save.
void markRecord(benchmark::State &state, DataSet set)
{
    StartedBook b(set, state);
    const DueResults &results = b.book.results();
    if (results.count() == 0) {
        state.SkipWithError("no due record to mark");
        return;
    }
    const RecordId id = results.idAt(results.count() / 2 + 1);
    for (auto _ : state) {
        expectOk(b.book.mark({id}, true, OrderBook::MarkFrom::MainList), state);
        state.PauseTiming(); // due again, in the table and in the file
        expectOk(b.book.undo(), state);
        state.ResumeTiming();
    }
}

// A record deleted from the middle of the list and saved.
void deleteRecord(benchmark::State &state, DataSet set)
{
    StartedBook b(set, state);
    const RecordTable &table = b.book.table();
    const qsizetype row = table.count() / 2 + 1;
    for (auto _ : state) {
        state.PauseTiming(); // the undo brings the record back under a new id
        const RecordId id = table.idAt(row);
        state.ResumeTiming();
        expectOk(b.book.remove(id), state);
        state.PauseTiming(); // the record comes back in its row
        expectOk(b.book.undo(), state);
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
        {"load", loadData, false},  {"startup", startUp, true}, {"reload", reloadData, true},
        {"duerule", dueRule, true}, {"check", dueCheck, true},  {"save", saveData, false},
        {"add", addRecord, false},  {"mark", markRecord, true}, {"delete", deleteRecord, false},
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
