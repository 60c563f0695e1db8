#include "core/RecordMatch.h"

#include <QHash>
#include <QMultiHash>

namespace pellaro {

namespace {

// Records are compared by their cells' bytes; a hash of them finds the
// candidates without building a key for each of a million rows.
size_t hashOf(const RecordTable &t, qsizetype p)
{
    size_t h = 0;
    for (int c = 1; c <= RecordTable::SubItemCount; ++c) {
        if (c != RecordTable::Status)
            h = qHashMulti(h, qHash(t.cellBytes(p, c)), c);
    }
    return h;
}

bool sameRecord(const RecordTable &a, qsizetype pa, const RecordTable &b, qsizetype pb)
{
    if (a.recordBytes(pa) == b.recordBytes(pb))
        return true; // most are: one comparison instead of five
    for (int c = 1; c <= RecordTable::SubItemCount; ++c) {
        if (c != RecordTable::Status && a.cellBytes(pa, c) != b.cellBytes(pb, c))
            return false;
    }
    return true;
}

} // namespace

std::vector<RecordId> findRecordsAgain(const RecordTable &old, const std::vector<SoughtRecord> &sought,
                                       qsizetype oldCount, const RecordTable &fresh)
{
    std::vector<RecordId> found(sought.size(), 0);
    struct Wanted
    {
        size_t index;       // in sought
        qsizetype position; // in old
    };
    // Most reloads find the records where they were, or moved down by the
    // records added on top since: try those rows first, so a million rows
    // are hashed only when records were really moved.
    const qsizetype shift = fresh.count() - oldCount;
    std::vector<bool> taken(size_t(fresh.count()) + 1);
    QMultiHash<size_t, Wanted> wanted;
    for (size_t k = 0; k < sought.size(); ++k) {
        const SoughtRecord &s = sought[k];
        bool there = false;
        for (const qsizetype q : {s.wasAt, s.wasAt + shift}) {
            if (q >= 1 && q <= fresh.count() && !taken[size_t(q)] && sameRecord(old, s.position, fresh, q)) {
                found[k] = fresh.idAt(q);
                taken[size_t(q)] = true;
                there = true;
                break;
            }
        }
        if (!there)
            wanted.insert(hashOf(old, s.position), {k, s.position});
    }
    for (qsizetype p = 1; p <= fresh.count() && !wanted.isEmpty(); ++p) {
        if (taken[size_t(p)])
            continue;
        const size_t h = hashOf(fresh, p);
        // QMultiHash hands the most recently inserted first: take the
        // earliest sought record that matches.
        auto first = wanted.end();
        for (auto j = wanted.find(h); j != wanted.end() && j.key() == h; ++j) {
            if (sameRecord(old, j->position, fresh, p) && (first == wanted.end() || j->index < first->index))
                first = j;
        }
        if (first == wanted.end())
            continue;
        found[first->index] = fresh.idAt(p);
        wanted.erase(first);
    }
    return found;
}

} // namespace pellaro
