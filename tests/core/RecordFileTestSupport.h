#pragma once

// Helpers of the record file's tests: GB18030 as the system's converter
// reads and writes it, files in temporary folders, and tables as text.

#include "core/RecordFile.h"
#include "core/RecordTable.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace pellaro::testing {

inline QByteArray gb(const QString &s)
{
    QStringEncoder enc("GB18030");
    return enc.encode(s);
}

// What the system's converter makes of bytes, read to the end as the loader
// reads them; `error` tells whether it met bytes it could not decode. CRs
// after the end make it give up a character cut off there; those that come
// back are taken off again.
inline QString fromGb(const QByteArray &bytes, bool *error = nullptr)
{
    QStringDecoder dec("GB18030");
    QString s = dec.decode(bytes);
    const qsizetype before = s.size();
    s += dec.decode(QByteArrayView("\r\r\r\r", 4));
    for (int k = 0; k < 4 && s.size() > before && s.back() == u'\r'; ++k)
        s.chop(1);
    if (error)
        *error = dec.hasError();
    return s;
}

// Every Unicode scalar value from `first` to `last` that a cell can hold.
inline QString allCharacters(char32_t first, char32_t last)
{
    QString s;
    for (char32_t u = first; u <= last; ++u) {
        if (u == u'|' || u == u'\r' || QChar::isSurrogate(u))
            continue;
        s += QString::fromUcs4(&u, 1);
    }
    return s;
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// A record file holding `bytes` in a temporary folder, loaded into a table.
struct LoadedFile
{
    explicit LoadedFile(const QByteArray &bytes) : file((writeFile(dir.filePath("Data.txt"), bytes), dir.path()))
    {
        result = file.loadData(table);
    }
    QTemporaryDir dir;
    RecordFile file;
    RecordTable table;
    StoreResult result;
};

// Rows as "c1|c2|c3|c4|c5|c6" with the row number in front: "1:...".
inline QStringList dump(const RecordTable &m)
{
    QStringList out;
    for (qsizetype r = 1; r <= m.count(); ++r) {
        QStringList cells;
        for (int k = 1; k <= 6; ++k)
            cells << m.subItem(r, k);
        out << m.text(r) + u':' + cells.join(u'|');
    }
    return out;
}

} // namespace pellaro::testing
