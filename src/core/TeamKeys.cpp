/*
 * Maps record ids to database keys and back. The assigned block is a flat array indexed by id,
 * with a sorted reverse index built when first needed; later additions go into side maps, whose
 * entries by key override that index.
 */
#include "core/TeamLink.h"

#include <algorithm>

namespace pellaro {

void TeamKeys::clear()
{
    m_first = 0;
    m_flat.clear();
    m_flat.shrink_to_fit();
    m_byKey.clear();
    m_byKey.shrink_to_fit();
    m_more.clear();
    m_moreByKey.clear();
}

void TeamKeys::assign(RecordId firstId, std::vector<TeamKey> &&keys)
{
    clear();
    m_first = firstId;
    m_flat = std::move(keys);
}

void TeamKeys::set(RecordId id, const TeamKey &key)
{
    if (TeamKey *known = find(id)) {
        // The replaced key is masked with 0 before being overwritten, or idOf() could still find
        // it in the sorted index.
        if (known->key != key.key)
            m_moreByKey.insert(known->key, 0);
        *known = key;
    } else {
        m_more.insert(id, key);
    }
    m_moreByKey.insert(key.key, id);
}

const TeamKey *TeamKeys::find(RecordId id) const
{
    // With m_first 100, id 102 is m_flat[2].
    if (id >= m_first && id - m_first < m_flat.size() && m_first != 0)
        return &m_flat[size_t(id - m_first)];
    auto it = m_more.constFind(id);
    return it == m_more.constEnd() ? nullptr : &*it;
}

TeamKey *TeamKeys::find(RecordId id)
{
    return const_cast<TeamKey *>(static_cast<const TeamKeys *>(this)->find(id));
}

void TeamKeys::prepare() const
{
    // Equal sizes mean already built: set() overwrites m_flat entries but never resizes it.
    if (m_byKey.size() == m_flat.size())
        return;
    m_byKey.reserve(m_flat.size());
    for (size_t i = 0; i < m_flat.size(); ++i)
        m_byKey.emplace_back(m_flat[i].key, m_first + RecordId(i));
    std::sort(m_byKey.begin(), m_byKey.end());
}

RecordId TeamKeys::idOf(qint64 key) const
{
    auto more = m_moreByKey.constFind(key);
    if (more != m_moreByKey.constEnd())
        return *more;
    prepare();
    auto it = std::lower_bound(m_byKey.begin(), m_byKey.end(), std::make_pair(key, RecordId(0)));
    return it != m_byKey.end() && it->first == key ? it->second : 0;
}

void TeamKeys::forgetKey(qint64 key)
{
    // Only idOf() forgets the key; find() still returns it by id.
    m_moreByKey.insert(key, 0);
}

} // namespace pellaro
