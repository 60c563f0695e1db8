/*
 * Tests whether a record's searched cells contain a piece of text, in one of two ways.
 * RecordSearch encodes and folds the needle once in its constructor, and matches() then runs
 * inCell() over the raw bytes of each cell searched, stopping at the first hit. containsFolded()
 * compares UTF-16 text instead and needs no table.
 */
#include "core/RecordSearch.h"

#include "core/Gb18030Shape.h"
#include "core/TextDecoding.h"

namespace pellaro {

namespace {

// Latin letters in either case are the same letter; nothing else changes.
// (Qt's case-insensitive search folds every script and costs most of a
// search over a million records.)
inline char16_t foldLatin(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

} // namespace

bool containsFolded(QStringView haystack, QStringView needle)
{
    const qsizetype n = needle.size();
    // Read before any length check, so the needle must not be empty.
    const char16_t first = foldLatin(needle[0].unicode());
    for (qsizetype i = 0; i + n <= haystack.size(); ++i) {
        if (foldLatin(haystack[i].unicode()) != first)
            continue;
        qsizetype j = 1;
        while (j < n && foldLatin(haystack[i + j].unicode()) == foldLatin(needle[j].unicode()))
            ++j;
        if (j == n)
            return true;
    }
    return false;
}

// Encodes the needle again on each call; a loop over rows should keep one RecordSearch.
bool recordMatches(const RecordTable &table, qsizetype position, const QString &needle, bool remarks)
{
    return RecordSearch(needle, remarks).matches(table, position);
}

RecordSearch::RecordSearch(const QString &needle, bool remarks) : m_remarks(remarks)
{
    encodeGb18030(needle, m_bytes);
    m_foldHere = QByteArray(m_bytes.size(), '\0');
    auto *b = reinterpret_cast<unsigned char *>(m_bytes.data());
    const unsigned char *end = b + m_bytes.size();
    for (unsigned char *p = b; p < end;) {
        const int n = gb18030CodeLength(p, end);
        // A two-byte code's second byte may equal a letter: folding 0x81 0x41 to 0x81 0x61 would
        // make it another character.
        if (n == 1 && *p < 0x80) {
            *p = foldAsciiByte(*p);
            m_foldHere[qsizetype(p - b)] = 1;
        }
        p += n;
    }
}

bool RecordSearch::inCell(QByteArrayView cell) const
{
    const qsizetype m = m_bytes.size();
    const auto *c = reinterpret_cast<const unsigned char *>(cell.data());
    const auto *needle = reinterpret_cast<const unsigned char *>(m_bytes.constData());
    const char *fold = m_foldHere.constData();
    const unsigned char *end = c + cell.size();
    // Starts at character boundaries only: a match from the middle of a
    // code would be other text.
    for (const unsigned char *p = c; end - p >= m; p += gb18030CodeLength(p, end)) {
        qsizetype j = 0;
        // The mask is the needle's, yet fits the cell: both start on a character, and equal bytes
        // so far mean equal code lengths.
        while (j < m && (fold[j] ? foldAsciiByte(p[j]) : p[j]) == needle[j])
            ++j;
        if (j == m)
            return true;
    }
    return false;
}

bool RecordSearch::matches(const RecordTable &table, qsizetype position) const
{
    if (m_bytes.isEmpty())
        return true;
    return inCell(table.cellBytes(position, RecordTable::QQ))
           || inCell(table.cellBytes(position, RecordTable::WangWang))
           || (m_remarks && inCell(table.cellBytes(position, RecordTable::Remark)));
}

} // namespace pellaro
