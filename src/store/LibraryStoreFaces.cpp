// Faces and people: the store's side of the people filter and stopping a face scan.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"

QCoro::Task<> LibraryStore::recomputePeopleFilter()
{
    if (m_selectedPeople.isEmpty()) {
        if (m_peopleFilterFileIDs)
            setPeopleFilterFileIDs(std::nullopt);
        co_return;
    }
    const LibraryTicket ticket = libraryTicket();
    const QSet<qint64> chosen = m_selectedPeople;
    QList<QSet<qint64>> sets;
    for (const qint64 person : chosen) {
        const QSet<qint64> photos = co_await personPhotoIDs(person);
        if (ticket.storeGone())
            co_return;
        sets.append(photos);
    }

    // The match mode as it is once the photo sets are in.
    QSet<qint64> result;
    if (m_peopleMatch == PeopleMatch::all) {
        if (!sets.isEmpty()) {
            result = sets.first();
            for (qsizetype i = 1; i < sets.size(); ++i)
                result.intersect(sets.at(i));
        }
    } else {
        for (const QSet<qint64> &set : sets)
            result.unite(set);
    }
    setPeopleFilterFileIDs(result);
}

QCoro::Task<QSet<qint64>> LibraryStore::personPhotoIDs(qint64 personID)
{
    if (const auto cached = m_personPhotoIDCache.constFind(personID); cached != m_personPhotoIDCache.cend())
        co_return *cached;
    const LibraryTicket ticket = libraryTicket();
    QSet<qint64> ids;
    try {
        const EngineClient engine = client();
        const std::optional<qint64> wholeLibrary;
        const QList<ImageItem> photos = co_await engine.personPhotos(personID, wholeLibrary);
        for (const ImageItem &photo : photos)
            ids.insert(photo.id);
    } catch (const std::exception &) {
        ids.clear(); // a person whose photos can't be read counts as one without photos, until the cache is emptied
    }
    if (ticket.storeGone())
        co_return ids;
    editPersonPhotoIDCache([&](auto &cache) { cache.insert(personID, ids); });
    co_return ids;
}

void LibraryStore::stopFaceScan()
{
    if (m_faceScanTask)
        m_faceScanTask->cancel();
    if (m_activeJob && m_activeJob->kind == u"faces")
        cancelActiveJob(); // runs on by itself; it never throws
}
