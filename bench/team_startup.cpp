// Team mode's start against its floor: a program's open() and fetchAll() of
// N records against `psql -c "COPY (SELECT ...) TO STDOUT"` of the same rows,
// the server's own fastest export. Runs beside a server of its own:
//
//     tests/team/with_postgres.sh build/bench/bench/team_startup 1000000 [repetitions]
//
// Fills the database with the generated record file of N records (timing
// the import), then alternates the two sides and prints their medians.

#include "BenchData.h"
#include "core/RecordTable.h"
#include "core/TeamDatabase.h"
#include "gui/BookTexts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace pellaro;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int fail(const QString &why)
{
    std::fprintf(stderr, "team_startup: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 n = args.size() > 1 ? args[1].toLongLong() : 100000;
    const int reps = args.size() > 2 ? args[2].toInt() : 5;
    Report error;
    const auto address = TeamAddress::parse(qEnvironmentVariable("PELLARO_TEST_DATABASE"), &error);
    if (!address)
        return fail(QStringLiteral("run under tests/team/with_postgres.sh: ") + reportText(error));

    RecordTable table;
    QString why;
    if (!bench::loadDataTable(n, bench::Mix::Realistic, table, &why))
        return fail(why);

    {
        TeamDatabase db(QStringLiteral("bench@localhost"));
        if (!db.open(*address, &error))
            return fail(reportText(error));
        // A database that holds these records already (a second run on a
        // kept server) is measured as it is; otherwise it is filled anew.
        TeamSnapshot there;
        if (!db.fetchAll(there, &error))
            return fail(reportText(error));
        if (qint64(there.keys.size()) != n || !there.bytes.startsWith(table.recordBytes(1).toByteArray())) {
            QProcess::execute(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-c"),
                                                       QStringLiteral("TRUNCATE pellaro.records, pellaro.journal")});
            QElapsedTimer timer;
            timer.start();
            qint64 added = 0;
            if (!db.importRecords(table, &added, &error))
                return fail(reportText(error));
            std::printf("import of %lld records: %.2f s (%lld added)\n", qlonglong(n), timer.elapsed() / 1000.0,
                        qlonglong(added));
        }
    }

    const QString copy = QStringLiteral("COPY (SELECT record_date, qq, wangwang, remind_date, status, remark, key, "
                                        "seq, version FROM pellaro.records ORDER BY seq DESC) TO STDOUT");
    std::vector<double> ours, floor;
    qint64 bytesOut = 0;
    for (int r = 0; r < reps; ++r) {
        QElapsedTimer timer;
        timer.start();
        QProcess psql;
        psql.setStandardOutputFile(QProcess::nullDevice());
        psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-c"), copy});
        if (!psql.waitForFinished(600000) || psql.exitCode() != 0)
            return fail(QStringLiteral("psql failed"));
        floor.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        TeamDatabase db(QStringLiteral("bench@localhost"));
        TeamSnapshot snapshot;
        if (!db.open(*address, &error) || !db.fetchAll(snapshot, &error))
            return fail(reportText(error));
        ours.push_back(timer.nsecsElapsed() / 1e6);
        if (qint64(snapshot.keys.size()) != n)
            return fail(QStringLiteral("fetched %1 records, not %2").arg(snapshot.keys.size()).arg(n));
        bytesOut = snapshot.bytes.size();
    }
    std::printf("%lld records (%lld bytes), median of %d: open+fetchAll %.0f ms, psql COPY %.0f ms, ratio %.2f\n",
                qlonglong(n), qlonglong(bytesOut), reps, median(ours), median(floor), median(ours) / median(floor));
    return 0;
}
