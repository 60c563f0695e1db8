// Writes a generated record file: gen_records RECORDS [alldue] OUTPUT
#include "BenchData.h"

#include <QCoreApplication>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    const qint64 records = args.size() >= 3 ? args.at(1).toLongLong(&ok) : 0;
    const bool allDue = args.size() == 4 && args.at(2) == QLatin1String("alldue");
    // Too few arguments leave ok false, so they end here just as a malformed number does. Zero
    // records is accepted and gives an empty file.
    if (!ok || records < 0 || !(args.size() == 3 || allDue)) {
        std::fprintf(stderr, "usage: gen_records RECORDS [alldue] OUTPUT\n");
        return 2;
    }
    const QByteArray bytes =
        pellaro::bench::makeRecordFile(records, allDue ? pellaro::bench::Mix::AllDue : pellaro::bench::Mix::Realistic);
    QSaveFile out(args.last());
    // The steps stop at the first failure, and without the commit a file already at the output
    // path keeps its old content.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        std::fprintf(stderr, "gen_records: cannot write %s\n", qPrintable(args.last()));
        return 1;
    }
    return 0;
}
