#pragma once

#include "core/RecordTable.h"

#include <QByteArray>
#include <QString>

namespace pellaro {

// The search's test of one record: its QQ or WangWang (and with `remarks`
// its remark) contains `needle`, Latin letters in any case. An empty needle
// matches every record.
bool recordMatches(const RecordTable &table, qsizetype position, const QString &needle, bool remarks = false);

// The same test prepared once for many records: the needle's GB18030 bytes
// are looked for in the cells' own bytes, at character boundaries, with
// nothing decoded or copied.
class RecordSearch
{
public:
    explicit RecordSearch(const QString &needle, bool remarks = false);
    bool matches(const RecordTable &table, qsizetype position) const;

private:
    bool inCell(QByteArrayView cell) const;

    QByteArray m_bytes;    // Latin capitals folded where they are characters
    QByteArray m_foldHere; // 1 where m_bytes holds an ASCII character
    bool m_remarks = false;
};

// Whether `haystack` contains `needle` (not empty), Latin letters in any
// case: a search text that contains the last one can only narrow its rows.
bool containsFolded(QStringView haystack, QStringView needle);

} // namespace pellaro
