#include "core/CsvFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

namespace pellaro {

namespace {

// A text or its GB18030 bytes: the characters looked at are ASCII.
template <typename Text> bool startsFormula(Text text)
{
    if (text.isEmpty())
        return false;
    const auto c = text.front();
    if (c == '=' || c == '+' || c == '-' || c == '@')
        return true;
    // "'=1" must also keep its apostrophe through a round trip.
    return c == '\'' && startsFormula(text.sliced(1));
}

// Big enough for years of a shop's orders, small enough that a wrong file
// chosen by mistake (a film, a disk image) is refused before it is read.
constexpr qint64 MaxImportBytes = 256 << 20;

Report report(Report::Kind kind)
{
    Report r;
    r.kind = kind;
    return r;
}

// A file that failed, in the library's own words: Qt's, not an errno.
Report fileReport(Report::Kind kind, const QString &path, const QFileDevice &file)
{
    Report r = report(kind);
    r.path = path;
    r.system.description = file.errorString();
    return r;
}

} // namespace

QString csvField(const QString &cell)
{
    QString text = startsFormula(QStringView(cell)) ? u'\'' + cell : cell;
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') && !text.contains(u'\n')
        && !text.contains(u'\t'))
        return text;
    text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

QString csvCellText(const QString &field)
{
    if (field.startsWith(u'\'') && startsFormula(QStringView(field).mid(1)))
        return field.mid(1);
    return field;
}

QStringList csvHeader()
{
    QStringList header = RecordTable::columnHeaders();
    header.removeFirst(); // the row number is the list's, not the record's
    return header;
}

QByteArray recordsToCsv(const RecordTable &table, const std::vector<qsizetype> &positions, CsvEncoding encoding)
{
    QByteArray out;
    if (encoding == CsvEncoding::Utf8WithBom) {
        out = "\xEF\xBB\xBF";
        out += csvHeader().join(u',').toUtf8() + "\r\n";
        for (qsizetype p : positions) {
            for (int k = 1; k <= RecordTable::SubItemCount; ++k) {
                if (k > 1)
                    out += ',';
                out += csvField(table.subItem(p, k)).toUtf8();
            }
            out += "\r\n";
        }
        return out;
    }
    // The table holds GB18030 already: its cells go out as they lie. Every
    // byte that matters here is ASCII, which GB18030 never uses inside a
    // character, except "|", which CSV does not care about.
    encodeGb18030(csvHeader().join(u','), out);
    out += "\r\n";
    out.reserve(out.size() + qsizetype(positions.size()) * 64);
    for (qsizetype p : positions) {
        for (int k = 1; k <= RecordTable::SubItemCount; ++k) {
            if (k > 1)
                out += ',';
            const QByteArrayView cell = table.cellBytes(p, k);
            const bool guard = startsFormula(cell);
            const bool quote = std::any_of(cell.begin(), cell.end(), [](char c) {
                return c == ',' || c == '"' || c == '\r' || c == '\n' || c == '\t';
            });
            if (quote)
                out += '"';
            if (guard)
                out += '\'';
            if (quote) {
                for (char c : cell) {
                    if (c == '"')
                        out += '"';
                    out += c;
                }
                out += '"';
            } else {
                out += cell;
            }
        }
        out += "\r\n";
    }
    return out;
}

bool writeCsvFile(const QString &path, const QByteArray &bytes, Report *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = fileReport(Report::Kind::CsvCreateFailed, path, file);
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        *error = fileReport(Report::Kind::CsvWriteFailed, path, file);
        return false;
    }
    return true;
}

CsvTable parseCsv(const QByteArray &bytes)
{
    CsvTable out;
    qint64 at = 0;
    ByteSource source;
    source.size = bytes.size();
    source.read = [&](char *data, qint64 maxSize) {
        const qint64 n = qMin(maxSize, qint64(bytes.size()) - at);
        memcpy(data, bytes.constData() + at, size_t(n));
        at += n;
        return n;
    };
    source.rewind = [&] {
        at = 0;
        return true;
    };
    const std::optional<DecodedText> decoded = decodeText(source);
    if (!decoded) {
        out.error = report(Report::Kind::CsvUnreadable);
        return out;
    }
    out.encoding = decoded->encoding;
    const QString &text = decoded->text;
    // Text files hold no NUL and few control characters or undecodable bytes.
    qsizetype odd = 0;
    for (QChar c : text) {
        if (c.unicode() == 0) {
            odd = text.size();
            break;
        }
        if ((c.unicode() < 0x20 && c != u'\t' && c != u'\r' && c != u'\n') || c == QChar::ReplacementCharacter)
            ++odd;
    }
    if (odd > text.size() / 50) {
        out.error = report(Report::Kind::CsvNotText);
        return out;
    }

    // The separator: whichever of tab and comma the first line has more of.
    qsizetype tabs = 0, commas = 0;
    for (QChar c : text) {
        if (c == u'\r' || c == u'\n')
            break;
        tabs += c == u'\t';
        commas += c == u',';
    }
    out.separator = tabs > commas ? u'\t' : u',';

    // RFC 4180, forgiving: a quote inside an unquoted cell is kept as it
    // is, and lines may end in CR LF, LF or CR.
    std::vector<QStringList> lines;
    QStringList cells;
    QString cell;
    bool quoted = false;    // inside a quoted cell
    bool wasQuoted = false; // the cell began with a quote
    auto endCell = [&] {
        cells << cell;
        cell.clear();
        wasQuoted = false;
    };
    auto endLine = [&] {
        endCell();
        const bool blank =
            std::all_of(cells.cbegin(), cells.cend(), [](const QString &c) { return c.trimmed().isEmpty(); });
        if (!blank)
            lines.push_back(cells);
        cells.clear();
    };
    const qsizetype n = text.size();
    qsizetype i = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && text[i + 1] == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // Up to the next quote in one piece.
                qsizetype j = text.indexOf(u'"', i);
                if (j < 0)
                    j = n;
                cell += QStringView(text).mid(i, j - i);
                i = j - 1;
            }
        } else if (c == u'"' && cell.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == out.separator) {
            endCell();
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            endLine();
        } else {
            // Up to the next separator or line end in one piece.
            qsizetype j = i + 1;
            while (j < n && text[j] != out.separator && text[j] != u'\r' && text[j] != u'\n')
                ++j;
            cell += QStringView(text).mid(i, j - i);
            i = j - 1;
        }
    }
    if (!cell.isEmpty() || wasQuoted || !cells.isEmpty())
        endLine();
    // The apostrophe the writer put before a formula goes, quoted or not.
    for (QStringList &line : lines) {
        for (QString &c : line)
            c = csvCellText(c);
    }

    if (lines.empty()) {
        out.error = report(Report::Kind::CsvEmpty);
        return out;
    }
    out.header = lines.front();
    lines.erase(lines.begin());
    if (lines.empty()) {
        out.error = report(Report::Kind::CsvHeaderOnly);
        return out;
    }
    out.rows = std::move(lines);
    return out;
}

CsvTable readCsvFile(const QString &path)
{
    CsvTable out;
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        out.error = fileReport(Report::Kind::CsvOpenFailed, path, file);
        return out;
    }
    if (file.size() > MaxImportBytes) {
        Report tooLarge = report(Report::Kind::CsvTooLarge);
        tooLarge.path = path;
        tooLarge.limit = MaxImportBytes;
        out.error = std::move(tooLarge);
        return out;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        out.error = fileReport(Report::Kind::CsvReadFailed, path, file);
        return out;
    }
    return parseCsv(bytes);
}

} // namespace pellaro
