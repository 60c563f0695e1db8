#include "core/CsvFormat.h"

#include "core/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pellaro {

namespace {

// A text or its GB18030 bytes: the characters looked at are ASCII.
template <typename Text> bool startsFormula(Text text)
{
    if (text.isEmpty())
        return false;
    const auto c = text.front();
    // A tab or CR in front hides the rest from a check of the first
    // character, and some spreadsheets drop it and run what follows.
    if (c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r')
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

bool writeCsvFile(const QString &path, const QByteArray &bytes, Report *error, const FileWriter &write)
{
    auto failed = [&](Report::Kind kind, const QFileDevice &file, int code) {
        *error = fileReport(kind, path, file);
        error->system.code = code;
        return false;
    };
    QSaveFile file(path);
    errno = 0;
    if (QFileInfo(path).isDir()) {
        *error = report(Report::Kind::CsvCreateFailed);
        error->path = path;
        error->system.code = EISDIR;
        return false;
    }
    if (!file.open(QIODevice::WriteOnly))
        return failed(Report::Kind::CsvCreateFailed, file, errno);
    errno = 0;
    const qint64 written = write ? write(file, bytes.constData(), bytes.size()) : file.write(bytes);
    if (written != bytes.size() || !file.flush()) {
        const int code = errno;
        file.cancelWriting();
        return failed(Report::Kind::CsvWriteFailed, file, code);
    }
    int syncError = 0;
    if (!syncFile(file, &syncError)) {
        file.cancelWriting();
        return failed(Report::Kind::CsvWriteFailed, file, syncError);
    }
    errno = 0;
    if (!file.commit())
        return failed(Report::Kind::CsvWriteFailed, file, errno);
    // The replace itself survives a power cut, as the record file's does.
    int folderError = 0;
    if (!syncFolder(QFileInfo(path).absolutePath(), &folderError)) {
        *error = report(Report::Kind::CsvUnsynced);
        error->path = path;
        error->system.code = folderError;
        return false;
    }
    return true;
}

namespace {

// The file's line (1-based) at `pos`: CR LF, LF and CR each end one.
qsizetype lineAt(const QString &text, qsizetype pos)
{
    qsizetype line = 1;
    for (qsizetype i = 0; i < pos && i < text.size(); ++i) {
        if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n')))
            ++line;
    }
    return line;
}

// Valid UTF-8 that is not plain ASCII and has no byte-order mark.
bool plainUtf8(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return false;
    if (std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; }))
        return false;
    Utf8Scanner scan;
    scan.feed(bytes);
    scan.finish();
    return scan.valid() && !scan.cutOffAtEnd();
}

} // namespace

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
    const std::optional<DecodedText> decoded =
        decodeText(source, plainUtf8(bytes) ? KnownEncoding::Utf8 : KnownEncoding::Unknown);
    if (!decoded) {
        out.error = report(Report::Kind::CsvUnreadable);
        return out;
    }
    out.encoding = decoded->encoding;
    const QString &text = decoded->text;
    // Text files hold no NUL and few control characters or undecodable bytes.
    // One stray NUL is a damaged line, named below; more of such codes make
    // a picture or a program.
    qsizetype odd = 0;
    for (QChar c : text) {
        if ((c.unicode() < 0x20 && c != u'\t' && c != u'\r' && c != u'\n') || c == QChar::ReplacementCharacter)
            ++odd;
    }
    const qsizetype nul = text.indexOf(QChar(0));
    if (odd > qMax<qsizetype>(1, text.size() / 50)) {
        out.error = report(Report::Kind::CsvNotText);
        return out;
    }
    if (nul >= 0) {
        Report r = report(Report::Kind::CsvNulByte);
        r.number = lineAt(text, nul);
        out.error = std::move(r);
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
    std::vector<qsizetype> lineNumbers;
    QStringList cells;
    QString cell;
    bool quoted = false;    // inside a quoted cell
    bool wasQuoted = false; // the cell began with a quote
    qsizetype line = 1;     // the file's line at the parser
    qsizetype rowLine = 1;  // where the row being read began
    qsizetype quoteLine = 0;
    auto endCell = [&] {
        cells << cell;
        cell.clear();
        wasQuoted = false;
    };
    auto endLine = [&] {
        endCell();
        const bool blank =
            std::all_of(cells.cbegin(), cells.cend(), [](const QString &c) { return c.trimmed().isEmpty(); });
        if (!blank) {
            lines.push_back(cells);
            lineNumbers.push_back(rowLine);
        }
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
                const QStringView piece = QStringView(text).mid(i, j - i);
                for (qsizetype k = 0; k < piece.size(); ++k) {
                    if (piece[k] == u'\n' || (piece[k] == u'\r' && (i + k + 1 >= n || text[i + k + 1] != u'\n')))
                        ++line;
                }
                cell += piece;
                i = j - 1;
            }
        } else if (c == u'"' && cell.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
            quoteLine = line;
        } else if (c == out.separator) {
            endCell();
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            endLine();
            rowLine = ++line;
        } else {
            // Up to the next separator or line end in one piece.
            qsizetype j = i + 1;
            while (j < n && text[j] != out.separator && text[j] != u'\r' && text[j] != u'\n')
                ++j;
            cell += QStringView(text).mid(i, j - i);
            i = j - 1;
        }
    }
    if (quoted) {
        // The rest of the file would be one cell: refused, not guessed.
        Report r = report(Report::Kind::CsvOpenQuote);
        r.number = quoteLine;
        out.error = std::move(r);
        return out;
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
    lineNumbers.erase(lineNumbers.begin());
    if (lines.empty()) {
        out.error = report(Report::Kind::CsvHeaderOnly);
        return out;
    }
    // Empty cells past the header's are a spreadsheet's padding; a cell with
    // text there means a separator or quote went astray, and every cell
    // after it on that row would land in the wrong column.
    for (size_t r = 0; r < lines.size(); ++r) {
        QStringList &row = lines[r];
        while (row.size() > out.header.size() && row.back().trimmed().isEmpty())
            row.removeLast();
        if (row.size() > out.header.size()) {
            Report extra = report(Report::Kind::CsvExtraCells);
            extra.number = lineNumbers[r];
            extra.count = row.size();
            extra.limit = out.header.size();
            out.error = std::move(extra);
            return out;
        }
    }
    out.rows = std::move(lines);
    out.lines = std::move(lineNumbers);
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
