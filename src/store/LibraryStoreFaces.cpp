// Faces and people: the store's side of the people filter, a person's photos and stopping a face
// scan.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"

QCoro::Task<> LibraryStore::togglePerson(qint64 personID)
{
    editSelectedPeople([&](QSet<qint64> &people) {
        if (!people.remove(personID))
            people.insert(personID);
    });
    co_await recomputePeopleFilter();
}

QCoro::Task<> LibraryStore::recomputePeopleFilter()
{
    // Quick toggles can finish out of order: only the latest recompute stores its result.
    const quint64 generation = ++m_peopleFilterGeneration;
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
    if (generation != m_peopleFilterGeneration)
        co_return;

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
    bool read = false;
    try {
        const EngineClient engine = client();
        const std::optional<qint64> wholeLibrary;
        const QList<ImageItem> photos = co_await engine.personPhotos(personID, wholeLibrary);
        for (const ImageItem &photo : photos)
            ids.insert(photo.id);
        read = true;
    } catch (const std::exception &) {
        ids.clear(); // counts as a person without photos this time
    }
    // A failure is not kept: one passing fault must not hide the person's photos until the cache
    // is emptied.
    if (ticket.superseded() || !read)
        co_return ids;
    editPersonPhotoIDCache([&](auto &cache) { cache.insert(personID, ids); });
    co_return ids;
}

QCoro::Task<> LibraryStore::loadPersonPhotos(qint64 personID)
{
    const LibraryTicket ticket = libraryTicket();
    QList<ImageItem> photos;
    try {
        const EngineClient engine = client();
        const std::optional<qint64> collection = m_selectedCollectionID;
        photos = co_await engine.personPhotos(personID, collection);
    } catch (const std::exception &) {
        photos.clear();
    }
    if (ticket.superseded())
        co_return;
    setPersonPhotos(photos);
}

void LibraryStore::stopFaceScan()
{
    if (m_faceScanTask)
        m_faceScanTask->cancel();
    if (m_activeJob && m_activeJob->kind == u"faces")
        cancelActiveJob(); // runs on by itself; it never throws
}
