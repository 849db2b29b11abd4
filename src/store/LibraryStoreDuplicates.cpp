// Duplicates and deletion: the store's side of duplicate scans and reviews.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"

QCoro::Task<> LibraryStore::loadDuplicates()
{
    try {
        const EngineClient engine = client();
        setDupReport(co_await engine.dedupReport(std::nullopt));
    } catch (const std::exception &) {
        setDupReport(std::nullopt);
    }

    QList<DupGroup> groups;
    int offset = 0;
    for (;;) {
        QList<DupGroup> page;
        try {
            const EngineClient engine = client();
            page = co_await engine.dedupGroups(offset, dupGroupsPageSize, std::nullopt);
        } catch (const std::exception &) {
            break; // keep the groups read so far
        }
        groups.append(page);
        if (page.size() < dupGroupsPageSize)
            break;
        offset += int(page.size());
    }
    setDupGroups(groups);
}

QSet<qint64> LibraryStore::collectionSubtreeIDs(qint64 collectionID) const
{
    QSet<qint64> ids{collectionID};
    QList<qint64> pending{collectionID};
    while (!pending.isEmpty()) {
        const qint64 parent = pending.takeFirst();
        for (const PhotoCollection &collection : m_collections) {
            // A collection already taken is not followed again, so a loop in the links ends.
            if (collection.parentId == parent && !ids.contains(collection.id)) {
                ids.insert(collection.id);
                pending.append(collection.id);
            }
        }
    }
    return ids;
}
