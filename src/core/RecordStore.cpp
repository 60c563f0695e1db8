#include "core/RecordStore.h"

#include "core/TextDecoding.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

namespace pellaro {

namespace {
constexpr char Separator = '|';
}

QByteArrayView RecordStore::cellBytes(qsizetype position, int k) const
{
    Q_ASSERT(k >= 1 && k <= SubItemCount);
    const CellRange r = cellRange(m_rows[size_t(position - 1)], k - 1, m_longEnds);
    if (r.length == 0)
        return {};
    return QByteArrayView(poolAt(r.start), qsizetype(r.length));
}

QString RecordStore::subItem(qsizetype position, int k) const
{
    return decodeGb18030(cellBytes(position, k));
}

QStringView RecordStore::cellText(qsizetype position, int k, CellText &buffer) const
{
    const QByteArrayView bytes = cellBytes(position, k);
    if (bytes.size() <= CellText::SmallChars) {
        qsizetype i = 0;
        for (; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b >= 0x80)
                break;
            buffer.small[i] = char16_t(b);
        }
        if (i == bytes.size())
            return QStringView(buffer.small, i);
    }
    buffer.spill = decodeGb18030(bytes);
    return buffer.spill;
}

QByteArrayView RecordStore::recordBytes(qsizetype position) const
{
    const CellSpan &s = m_rows[size_t(position - 1)];
    return QByteArrayView(poolAt(s.offset()), qsizetype(spanBytes(s)));
}

QString RecordStore::joinedCells(qsizetype position) const
{
    return decodeGb18030(recordBytes(position));
}

RecordStore::Cells RecordStore::cells(qsizetype position) const
{
    Cells c;
    for (int k = 1; k <= SubItemCount; ++k)
        c[size_t(k - 1)] = subItem(position, k);
    return c;
}

RecordStore::CellSpan RecordStore::appendCellsToPool(const std::array<QByteArrayView, SubItemCount> &cells)
{
    // The views may point into the pool itself: join them first, then append.
    qsizetype total = SubItemCount - 1;
    for (const QByteArrayView &c : cells)
        total += c.size();
    QByteArray joined;
    joined.reserve(total);
    std::array<quint32, SubItemCount> lengths{};
    for (int k = 0; k < SubItemCount; ++k) {
        if (k > 0)
            joined.append(Separator);
        joined.append(cells[size_t(k)]);
        lengths[size_t(k)] = quint32(cells[size_t(k)].size());
    }
    const CellSpan span = makeSpan(m_pool.size() + m_edits.size(), lengths, m_longEnds);
    if (m_edits.capacity() - m_edits.size() < joined.size()) {
        // Grown by hand: an append that runs out of room copies the edits
        // into a buffer twice as large while they are still held (during a
        // mark of a million records, tens of megabytes twice), where
        // reserving reallocates them in place.
        m_edits.reserve(qMax(2 * m_edits.capacity(), qsizetype(64) << 10) + joined.size());
    }
    m_edits.append(joined);
    return span;
}

RecordStore::CellSpan RecordStore::encodeCells(const Cells &cells, RecordId id)
{
    std::array<QByteArray, SubItemCount> bytes;
    std::array<QByteArrayView, SubItemCount> views;
    bool savable = true;
    for (size_t k = 0; k < views.size(); ++k) {
        savable = encodeGb18030(cells[k], bytes[k]) && savable;
        views[k] = bytes[k];
    }
    if (!savable)
        m_unsavable.insert(id);
    return appendCellsToPool(views);
}

RecordId RecordStore::newIds(qsizetype n)
{
    // One sequence for the whole program: a record read again by a reload
    // gets a new id, so nothing that held the old one can mistake it.
    static std::atomic<RecordId> next{1};
    return next.fetch_add(RecordId(n));
}

RecordId RecordStore::insertRow(qsizetype position, const Cells &cells)
{
    Q_ASSERT(position >= 1 && position <= count() + 1);
    const int row = int(position - 1);
    const RecordId id = newIds(1);
    RecordSpan r = encodeCells(cells, id);
    r.setId(id);
    m_liveBytes += spanBytes(r);
    // A full list grows by an eighth, not double: at a million rows doubling
    // would take 40 MB more than the next adds need.
    if (m_rows.size() == m_rows.capacity())
        m_rows.reserve(m_rows.size() + m_rows.size() / 8 + 64);
    m_rows.insert(m_rows.begin() + row, r);
    structureChanged();
    return r.id();
}

void RecordStore::appendParsed(QByteArray &&bytes, std::vector<RecordSpan> &&rows, std::vector<LongCellEnds> &&longEnds)
{
    qint64 base = 0;
    if (m_rows.empty() && m_pool.isEmpty() && m_edits.isEmpty()) {
        m_pool = std::move(bytes); // the common case at start-up: no copy at all
    } else {
        base = m_pool.size() + m_edits.size();
        m_edits.append(bytes);
        bytes.clear();
    }
    if (rows.empty())
        return;
    RecordId id = newIds(qsizetype(rows.size()));
    const size_t longBase = m_longEnds.size();
    for (RecordSpan &r : rows) {
        r.setOffset(r.offset() + base);
        r.setId(id++);
        m_liveBytes += spanBytes(r);
        if (r.isLong() && longBase > 0) {
            const size_t index = (size_t(r.ends[0]) | (size_t(r.ends[1]) << 16)) + longBase;
            r.ends[0] = quint16(index & 0xFFFF);
            r.ends[1] = quint16(index >> 16);
        }
    }
    if (longBase == 0)
        m_longEnds = std::move(longEnds);
    else
        m_longEnds.insert(m_longEnds.end(), longEnds.begin(), longEnds.end());
    if (m_rows.empty()) {
        m_rows = std::move(rows); // a million rows: no second list beside the first
    } else {
        m_rows.insert(m_rows.end(), rows.begin(), rows.end());
        rows = std::vector<RecordSpan>();
    }
    structureChanged();
}

RecordId RecordStore::insertRowsAt(qsizetype position, const std::vector<Cells> &rows)
{
    Q_ASSERT(position >= 1 && position <= count() + 1);
    if (rows.empty())
        return 0;
    const RecordId first = newIds(qsizetype(rows.size()));
    std::vector<RecordSpan> spans;
    spans.reserve(rows.size());
    RecordId id = first;
    for (const Cells &cells : rows) {
        RecordSpan r = encodeCells(cells, id);
        r.setId(id++);
        m_liveBytes += spanBytes(r);
        spans.push_back(r);
    }
    const int row = int(position - 1);
    m_rows.insert(m_rows.begin() + row, spans.begin(), spans.end());
    structureChanged();
    return first;
}

void RecordStore::removeRowsAt(qsizetype position, qsizetype n)
{
    Q_ASSERT(position >= 1 && n >= 0 && position + n - 1 <= count());
    if (n == 0)
        return;
    const auto from = m_rows.begin() + (position - 1);
    for (auto it = from; it != from + n; ++it) {
        m_liveBytes -= spanBytes(*it);
        m_unsavable.remove(it->id());
    }
    m_rows.erase(from, from + n);
    structureChanged();
}

void RecordStore::shareRows(const RecordStore &other, const std::vector<qsizetype> &positions)
{
    Q_ASSERT(m_rows.empty() && m_pool.isEmpty() && m_edits.isEmpty());
    // The buffers are shared, not copied: their bytes stay until both stores let go.
    m_pool = other.m_pool;
    m_edits = other.m_edits;
    m_longEnds = other.m_longEnds;
    m_rows.reserve(positions.size());
    for (const qsizetype p : positions) {
        m_rows.push_back(other.m_rows[size_t(p - 1)]);
        m_liveBytes += spanBytes(m_rows.back());
    }
    structureChanged();
}

qsizetype RecordStore::positionOf(RecordId id) const
{
    // Rows loaded together got consecutive ids in their order, and keep it
    // until a row is inserted or removed before them: the id then says the
    // row, and a million rows need no index (4 MB) at all.
    if (!m_rows.empty() && id >= m_rows.front().id()) {
        const RecordId slot = id - m_rows.front().id();
        if (slot < m_rows.size() && m_rows[size_t(slot)].id() == id)
            return qsizetype(slot) + 1;
    }
    if (!m_indexValid) {
        // Ids are handed out in blocks, so one vector over their range is
        // small and needs no hashing: 4 bytes a row.
        RecordId lo = std::numeric_limits<RecordId>::max(), hi = 0;
        for (const RecordSpan &r : m_rows) {
            lo = std::min(lo, r.id());
            hi = std::max(hi, r.id());
        }
        m_positionById.assign(m_rows.empty() ? 0 : size_t(hi - lo + 1), 0);
        m_indexBase = lo;
        for (size_t i = 0; i < m_rows.size(); ++i)
            m_positionById[size_t(m_rows[i].id() - lo)] = quint32(i + 1);
        m_indexValid = true;
    }
    if (id < m_indexBase || id - m_indexBase >= m_positionById.size())
        return 0;
    return m_positionById[size_t(id - m_indexBase)];
}

void RecordStore::takeRowsFrom(RecordStore &other)
{
    m_rows = std::move(other.m_rows);
    m_pool = std::move(other.m_pool);
    m_edits = std::move(other.m_edits);
    other.m_edits = QByteArray();
    m_liveBytes = other.m_liveBytes;
    m_unsavable = std::move(other.m_unsavable);
    m_longEnds = std::move(other.m_longEnds);
    other.m_longEnds.clear();
    other.m_rows.clear();
    other.m_pool = QByteArray();
    other.m_liveBytes = 0;
    other.m_unsavable.clear();
    structureChanged();
    other.structureChanged();
}

void RecordStore::replaceSpan(qsizetype position, const CellSpan &span)
{
    RecordSpan &r = m_rows[size_t(position - 1)];
    m_liveBytes += spanBytes(span) - spanBytes(r);
    const RecordId id = r.id();
    r = span;
    r.setId(id);
}

bool RecordStore::setSubItem(qsizetype position, int k, QStringView text)
{
    Q_ASSERT(k >= 1 && k <= SubItemCount);
    QByteArray bytes;
    const bool savable = encodeGb18030(text, bytes);
    if (savable && cellBytes(position, k) == QByteArrayView(bytes))
        return false;
    if (!savable)
        m_unsavable.insert(idAt(position));
    compactIfWasteful();
    std::array<QByteArrayView, SubItemCount> views;
    for (int j = 1; j <= SubItemCount; ++j)
        views[size_t(j - 1)] = j == k ? QByteArrayView(bytes) : cellBytes(position, j);
    replaceSpan(position, appendCellsToPool(views));
    return true;
}

void RecordStore::compactIfWasteful()
{
    // Edits append; once a third of what the pool holds is dead records,
    // the live ones are moved together, in place: a fresh pool beside the
    // old one and its edits would hold every record three times at once (a
    // mark of all of a million records). Amortised over the edits that made
    // the waste.
    if (2 * poolBytes() <= 3 * m_liveBytes + (2 << 20))
        return;
    // The rows in the file's bytes, in the order they lie there: each moves
    // down (or stays), never over one not moved yet.
    const qint64 poolSize = m_pool.size();
    std::vector<quint32> inPool;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].offset() < poolSize)
            inPool.push_back(quint32(i));
    }
    std::sort(inPool.begin(), inPool.end(),
              [this](quint32 a, quint32 b) { return m_rows[a].offset() < m_rows[b].offset(); });
    char *const pool = m_pool.data();
    qint64 at = 0;
    for (const quint32 i : inPool) {
        RecordSpan &r = m_rows[i];
        const qint64 n = spanBytes(r);
        if (r.offset() != at)
            std::memmove(pool + at, pool + r.offset(), size_t(n));
        r.setOffset(at);
        at += n;
    }
    inPool = std::vector<quint32>();
    // Then the edited rows after them, as many as the pool's own buffer
    // holds: growing it moves it to a new one, copied while the old is still
    // held (twice the file's bytes at once, when a mark made every record
    // longer). The rest stay in the edits, packed.
    m_pool.truncate(qsizetype(at));
    qint64 room = m_pool.capacity() - at;
    qint64 rest = 0;
    for (const RecordSpan &r : m_rows) {
        if (r.offset() < poolSize)
            continue;
        const qint64 n = spanBytes(r);
        if (n <= room)
            room -= n;
        else
            rest += n;
    }
    QByteArray edits;
    edits.reserve(qsizetype(rest));
    room = m_pool.capacity() - at;
    std::vector<std::pair<quint32, qint64>> later; // rows in the new edits, at their offset there
    for (size_t i = 0; i < m_rows.size(); ++i) {
        RecordSpan &r = m_rows[i];
        if (r.offset() < poolSize)
            continue; // moved above
        const qint64 n = spanBytes(r);
        const char *from = m_edits.constData() + (r.offset() - poolSize);
        if (n <= room) {
            room -= n;
            r.setOffset(m_pool.size());
            m_pool.append(from, qsizetype(n));
        } else {
            later.emplace_back(quint32(i), edits.size());
            edits.append(from, qsizetype(n));
        }
    }
    for (const auto &[i, offset] : later)
        m_rows[i].setOffset(m_pool.size() + offset);
    m_edits = std::move(edits);
    // Many records removed: their room goes back rather than waiting for edits.
    if (m_pool.capacity() - m_pool.size() > m_pool.size() / 4 + (1 << 20))
        m_pool.squeeze();
}

} // namespace pellaro
