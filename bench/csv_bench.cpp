// CSV out and in at 1,000, 32,766 and 1,000,000 records: the export of every
// record (GB18030, written to a file), the reading of such a file, and the
// import of a shop's day of 1,000 orders into a list of that size (read,
// columns guessed, copies looked for, added as one change with its save and
// check).
#include "BenchData.h"

#include "core/CsvFormat.h"
#include "core/CsvImport.h"
#include "core/OrderBook.h"
#include "support/FixedClock.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

using namespace pellaro;
using namespace pellaro::bench;
using pellaro::testing::ScopedClock;

namespace {

QString freshFolder(qint64 records)
{
    const QString source = ensureDataFile(records, Mix::Realistic);
    const QString folder = QDir(dataFolder()).filePath(QStringLiteral("csv-work-%1").arg(records));
    // Clears what earlier cases left, and QFile::copy refuses to overwrite an existing Data.txt.
    // Cases of one size share this folder, so only one such book may be in use at a time.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    if (!QFile::copy(source, QDir(folder).filePath(QStringLiteral("Data.txt"))))
        qFatal("cannot copy %s", qPrintable(source));
    return folder;
}

struct StartedBook
{
    StartedBook(qint64 records, benchmark::State &state) : clock(benchToday()), book(freshFolder(records))
    {
        if (!book.startUp().ok)
            state.SkipWithError("start-up failed");
    }
    // Declared before the book so that today is already fixed when the book is built, and stays
    // fixed until it is destroyed.
    ScopedClock clock;
    OrderBook book;
};

std::vector<qsizetype> allPositions(const RecordTable &table)
{
    std::vector<qsizetype> positions(size_t(table.count()));
    // Positions count from 1 while the vector counts from 0: three records give {1, 2, 3}, an
    // empty table an empty list.
    for (qsizetype p = 1; p <= table.count(); ++p)
        positions[size_t(p - 1)] = p;
    return positions;
}

void exportAll(benchmark::State &state, qint64 records)
{
    StartedBook b(records, state);
    const QString out = QDir(b.book.file().folder()).filePath(QStringLiteral("export.csv"));
    // Listing the positions and building the CSV text are timed along with the write; starting the
    // book is not.
    for (auto _ : state) {
        Report error;
        if (!writeCsvFile(out, recordsToCsv(b.book.table(), allPositions(b.book.table()), CsvEncoding::Gb18030),
                          &error))
            state.SkipWithError("the export failed");
    }
}

void readExport(benchmark::State &state, qint64 records)
{
    StartedBook b(records, state);
    const QString out = QDir(b.book.file().folder()).filePath(QStringLiteral("export.csv"));
    Report error;
    // Written once, outside the loop, so only the reading is timed.
    writeCsvFile(out, recordsToCsv(b.book.table(), allPositions(b.book.table()), CsvEncoding::Gb18030), &error);
    for (auto _ : state) {
        const CsvTable csv = readCsvFile(out);
        // The header must stay out of rows, or the count would be one too high.
        if (csv.error || qint64(csv.rows.size()) != records)
            state.SkipWithError("the export did not read back");
    }
}

// 1,000 new orders as a shop's back office lists them.
QByteArray dayOfOrders()
{
    // Order 61 becomes T61 with QQ 800000061 at 10:01:00, as the minutes wrap at 60 and are padded
    // to two digits. The remark holds a comma inside quotes, so reading it takes real CSV quoting
    // rather than a plain split.
    QString text = QStringLiteral("订单编号,买家会员名,联系QQ,订单创建时间,买家留言\r\n");
    for (int i = 0; i < 1000; ++i)
        text += QStringLiteral("T%1,新买家%1,%2,2026-12-15 10:%3:00,\"颜色:蓝,尺码:M\"\r\n")
                    .arg(i)
                    .arg(800000000 + i)
                    .arg(i % 60, 2, 10, QLatin1Char('0'));
    QByteArray bytes;
    encodeGb18030(text, bytes);
    return bytes;
}

void importDay(benchmark::State &state, qint64 records)
{
    StartedBook b(records, state);
    const QString in = QDir(b.book.file().folder()).filePath(QStringLiteral("orders.csv"));
    Report error;
    writeCsvFile(in, dayOfOrders(), &error);
    for (auto _ : state) {
        const CsvTable csv = readCsvFile(in);
        const ImportPlan plan = planImport(csv, guessColumns(csv.header), b.book.table(), benchToday());
        const Outcome out = b.book.addRecords(plan.records);
        // All 1,000 orders must come through as new. That depends on the undo below: without it
        // the next round would look for copies in a list that already holds them, and the list
        // would grow from round to round.
        if (!out.ok || plan.records.size() != 1000)
            state.SkipWithError("the import failed");
        state.PauseTiming(); // back to the records we started with, and to their file
        if (!b.book.undo().ok)
            state.SkipWithError("the undo failed");
        state.ResumeTiming();
    }
}

void registerAll()
{
    using Case = void (*)(benchmark::State &, qint64);
    const std::pair<const char *, Case> cases[] = {
        {"export", exportAll}, {"readexport", readExport}, {"import1000", importDay}};
    for (const auto &[name, run] : cases) {
        for (qint64 n : {1000, 32766, 1000000}) {
            // Gives names such as "import1000/32766", which the library's filter option can
            // select. Real time is used because waiting for the disk does not show in CPU time.
            // The temporary name bytes last only for this statement, which is enough as the
            // library keeps its own copy.
            benchmark::RegisterBenchmark(QStringLiteral("%1/%2").arg(QLatin1String(name)).arg(n).toUtf8().constData(),
                                         run, n)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Cases must be registered before the run below. Initialize takes the library's own options
    // out of argv, so whatever is left is a mistake and ends the program with 1.
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
