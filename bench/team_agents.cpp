// Many agents on one server: order books without windows, each with a link
// of its own, as a shop's PCs would run them, on N records. Measures what an
// agent waits for:
// - a mark made by one agent, until every other agent's list has it (each
//   round another agent marks another record): median and worst;
// - Ctrl+A (one agent marks every record): until its commit is answered,
//   and until every other agent's list has the marks;
// and what the server spends: its connections, and its processes' CPU time
// in each part. Runs beside a server of its own:
//
//     tests/team/with_postgres.sh build/bench/bench/team_agents [records] [agents] [rounds]

#include "BenchData.h"
#include "core/OrderBook.h"
#include "core/RecordTable.h"
#include "core/TeamDatabase.h"
#include "core/TeamLink.h"
#include "gui/BookTexts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace pellaro;

namespace {

int fail(const QString &why)
{
    std::fprintf(stderr, "team_agents: %s\n", qPrintable(why));
    return 1;
}

// The flags -XAtq leave out the user's psqlrc, column alignment, headers and chatter, so the bare
// value comes back, ready to be split or printed.
QString psql(const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("psql"), {QStringLiteral("-XAtq"), QStringLiteral("-c"), sql});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// CPU seconds the server's processes (the postmaster and its children) have used.
double serverCpuSeconds()
{
    const QString pids = psql(QStringLiteral("SELECT string_agg(pid::text, ' ') FROM pg_stat_activity"));
    const long ticks = sysconf(_SC_CLK_TCK);
    double total = 0;
    for (const QString &pid : pids.split(u' ', Qt::SkipEmptyParts)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may have ended since the query listed it, as the backend that served the query
        // itself does; it is passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The second field, the program's name in parentheses, may itself hold spaces or
        // parentheses, so the split starts after the last ')' and its space. Index 0 is then the
        // third field of the stat line, and 11 and 12 are the 14th and 15th: user and system time,
        // in clock ticks.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            total += double(fields[11].toLongLong() + fields[12].toLongLong()) / double(ticks);
    }
    return total;
}

// Runs the event loop until `done` holds or `limitMs` passes; false on time-out.
bool waitFor(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        // Takes the events pending now, for about 1 ms at most, and returns at once when there are
        // none, so the loop polls without sleeping and a change is noticed soon after the event
        // that brought it.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Nearest rank, on a sorted copy, so the caller's order stays. With 760 values, q 0.5 gives index
// 0.5 * 759 + 0.5 = 380, q 0.95 gives 721 (from 721.55) and q 1.0 gives 759, the largest.
double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

struct Agent
{
    // Declared before the book so that it is destroyed after it: the book's folder stays as long
    // as the book does.
    QTemporaryDir dir;
    std::unique_ptr<OrderBook> book;
    // True once the agent is connected and owes the server nothing: no commit waits for its answer
    // and no change is unsaved. The book and its link must be set before this is asked.
    bool settled() const
    {
        return book->canChange() && book->team()->isConnected() && book->team()->pendingCommits() == 0
               && !book->hasUnsavedChanges();
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 n = args.size() > 1 ? args[1].toLongLong() : 100000;
    const int agents = args.size() > 2 ? args[2].toInt() : 20;
    const int rounds = args.size() > 3 ? args[3].toInt() : 40;
    Report error;
    const auto address = TeamAddress::parse(qEnvironmentVariable("PELLARO_TEST_DATABASE"), &error);
    if (!address)
        return fail(QStringLiteral("run under tests/team/with_postgres.sh: ") + reportText(error));

    {
        RecordTable table;
        QString why;
        if (!bench::loadDataTable(n, bench::Mix::Realistic, table, &why))
            return fail(why);
        TeamDatabase db(QStringLiteral("bench@localhost"));
        qint64 added = 0;
        if (!db.open(*address, &error) || !db.importRecords(table, &added, &error))
            return fail(reportText(error));
    }
    // Nothing is marked at the start, so each mark is a change.
    psql(QStringLiteral("UPDATE pellaro.records SET status = '' WHERE status <> ''"));

    std::vector<std::unique_ptr<Agent>> desks;
    QElapsedTimer timer;
    timer.start();
    for (int a = 0; a < agents; ++a) {
        auto desk = std::make_unique<Agent>();
        desk->book = std::make_unique<OrderBook>(desk->dir.path());
        desk->book->useTeam(new TeamLink(*address, QStringLiteral("agent%1@bench").arg(a)));
        desk->book->startUp();
        desks.push_back(std::move(desk));
    }
    // Being settled is not enough: the record count is compared too, so an agent that is connected
    // but still lacks records keeps the clock running.
    if (!waitFor(
            [&] {
                return std::all_of(desks.begin(), desks.end(),
                                   [&](const auto &d) { return d->settled() && d->book->table().count() == n; });
            },
            600000))
        return fail(QStringLiteral("the agents did not all get the records"));
    const double startAll = timer.elapsed() / 1000.0;
    const QString connections = psql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'client backend'"));

    // One agent's mark, seen by each of the others.
    std::vector<double> seen;
    double cpu = serverCpuSeconds();
    for (int r = 0; r < rounds; ++r) {
        Agent &marker = *desks[size_t(r % agents)];
        // Positions count from 1. The step scatters the rounds over the list (1, 7920, 15839 and
        // so on, wrapping at n). With 100000 records it shares no factor with n, so no position
        // returns before round 100000.
        const qsizetype p = 1 + (qsizetype(r) * 7919) % n;
        // The mark is the opposite of what the record has now, so a round changes something even
        // when its position has come up before.
        const bool handled = marker.book->table().subItem(p, RecordTable::Status).isEmpty();
        const QString want = handled ? QStringLiteral("OK") : QString();
        // One flag per agent, set at the first sight of the new status, so each gives one time per
        // round. The marker's own is set beforehand and adds none: 20 agents and 40 rounds give 19
        // * 40 = 760 times.
        std::vector<bool> got(size_t(agents), false);
        got[size_t(r % agents)] = true;
        QElapsedTimer since;
        since.start();
        if (!marker.book->mark({marker.book->table().idAt(p)}, handled, OrderBook::MarkFrom::MainList).ok)
            return fail(QStringLiteral("a mark was refused"));
        const bool all = waitFor(
            [&] {
                bool every = true;
                for (int a = 0; a < agents; ++a) {
                    if (got[size_t(a)])
                        continue;
                    // Reads the same position in every list, so it relies on all agents holding
                    // the records in the same order.
                    if (desks[size_t(a)]->book->table().subItem(p, RecordTable::Status) == want) {
                        got[size_t(a)] = true;
                        seen.push_back(since.nsecsElapsed() / 1e6);
                    } else {
                        every = false;
                    }
                }
                return every;
            },
            60000);
        if (!all)
            return fail(QStringLiteral("a mark did not reach every agent within a minute"));
        // Seeing the mark in the other lists does not say that the marker has its answer; waiting
        // for it keeps this commit out of the next round.
        waitFor([&] { return marker.settled(); }, 60000);
    }
    const double roundsCpu = serverCpuSeconds() - cpu;

    // Ctrl+A: every record marked by one agent.
    Agent &first = *desks.front();
    // The ids are gathered before the clock starts, so this walk over the list is not part of the
    // measured time.
    std::vector<RecordId> ids;
    ids.reserve(size_t(n));
    for (qsizetype p = 1; p <= n; ++p)
        ids.push_back(first.book->table().idAt(p));
    cpu = serverCpuSeconds();
    QElapsedTimer since;
    since.start();
    if (!first.book->mark(ids, true, OrderBook::MarkFrom::MainList).ok)
        return fail(QStringLiteral("Ctrl+A's mark was refused"));
    if (!waitFor([&] { return first.settled(); }, 600000))
        return fail(QStringLiteral("Ctrl+A's mark was not answered"));
    const double committed = since.elapsed() / 1000.0;
    // While the clock runs, only these positions are polled (1, 33333, 50000 and 100000 of 100000
    // records), since walking whole lists at each turn would slow the event loop being measured.
    const qsizetype samples[] = {1, n / 3, n / 2, n};
    const auto hasAll = [&](const Agent &d) {
        for (qsizetype p : samples) {
            if (d.book->table().subItem(p, RecordTable::Status) != QLatin1String("OK"))
                return false;
        }
        return true;
    };
    if (!waitFor([&] { return std::all_of(desks.begin(), desks.end(), [&](const auto &d) { return hasAll(*d); }); },
                 600000))
        return fail(QStringLiteral("Ctrl+A's marks did not reach every agent"));
    const double seenAll = since.elapsed() / 1000.0;
    const double markCpu = serverCpuSeconds() - cpu;
    // The full check comes after the last time and CPU readings, so its 20 * 100000 = 2000000
    // cells, by default, do not count in them.
    for (const auto &d : desks) {
        for (qsizetype p = 1; p <= n; ++p) {
            if (d->book->table().subItem(p, RecordTable::Status) != QLatin1String("OK"))
                return fail(QStringLiteral("an agent missed a mark of Ctrl+A"));
        }
    }

    std::printf("%d agents on %lld records, %s connections; all started in %.1f s\n", agents, qlonglong(n),
                qPrintable(connections), startAll);
    std::printf("a mark seen by each other agent (%zu times): median %.0f ms, 95th %.0f ms, worst %.0f ms; "
                "server CPU %.1f s for %d marks\n",
                seen.size(), percentile(seen, 0.5), percentile(seen, 0.95), percentile(seen, 1.0), roundsCpu, rounds);
    std::printf("Ctrl+A mark of %lld records: committed in %.2f s, seen by all %d others in %.2f s; server CPU %.1f s\n",
                qlonglong(n), committed, agents - 1, seenAll, markCpu);
    desks.clear();
    return 0;
}
