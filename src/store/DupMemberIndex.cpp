/*
 * Finds where a file sits in the groups by binary search over one flat list. unsorted fills the
 * list, sort orders it by file id and sets m_ready, and places relies on that order.
 */
#include "store/DupMemberIndex.h"

#include <algorithm>

DupMemberIndex DupMemberIndex::unsorted(const QList<DupGroup> &groups)
{
    DupMemberIndex index;
    qsizetype members = 0;
    for (const DupGroup &group : groups)
        members += group.members.size();
    index.m_places.reserve(size_t(members));
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const QList<DupMember> &list = groups.at(g).members;
        for (qsizetype m = 0; m < list.size(); ++m)
            index.m_places.push_back(Place{list.at(m).fileId, qint32(g), qint32(m)});
    }
    return index;
}

void DupMemberIndex::sort()
{
    // Stable, so places of the same file stay in group and member order.
    std::stable_sort(m_places.begin(), m_places.end(), [](const Place &a, const Place &b) { return a.fileId < b.fileId; });
    m_ready = true;
}

QList<std::pair<qsizetype, qsizetype>> DupMemberIndex::places(qint64 fileId) const
{
    QList<std::pair<qsizetype, qsizetype>> found;
    // With ids 3, 5, 5, 9, asking for 5 starts at index 1 and collects two; an unknown id collects
    // none.
    auto it = std::lower_bound(m_places.begin(), m_places.end(), fileId, [](const Place &p, qint64 id) { return p.fileId < id; });
    for (; it != m_places.end() && it->fileId == fileId; ++it)
        found.append({it->group, it->member});
    return found;
}
