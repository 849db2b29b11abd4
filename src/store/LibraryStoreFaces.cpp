// Faces and people: the face scans, by the engine or on this computer, and the people filter.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"
#include "engine/models/FacesStatus.h"
#include "engine/models/ImagesResponse.h"

namespace {

// Runs a task nobody waits for; it must not take an exception down with it.
QCoro::Task<> runInBackground(QCoro::Task<> task)
{
    try {
        // The callers drop the task returned here, so this coroutine's frame keeps the inner task
        // alive until it ends.
        co_await task;
    } catch (...) {
    }
}

bool saysNotBuiltIn(const QString &text)
{
    // The match is on the error's wording, in any case, so "Faces: Not Built In" counts too.
    // scanFacesWithEngine asks this both of a refused start and of a job that failed later.
    return text.contains(QStringLiteral("not built in"), Qt::CaseInsensitive);
}

const QString scanRunningMessage = QStringLiteral("A face scan is already running. Use Stop to cancel it first.");

} // namespace

// ---- Starting and stopping ----

bool LibraryStore::isFaceScanRunning() const
{
    // Progress stands for a scan on this computer, the active job for one in the engine. Neither
    // exists yet while a run still asks for the status or lists its photos; m_faceScanTask covers
    // that time in claimFaceScan.
    return m_faceScan.has_value() || (m_activeJob && m_activeJob->kind == u"faces");
}

std::optional<TaskHandle> LibraryStore::claimFaceScan(bool sayWhy)
{
    // Check and claim happen without a wait between them, so two quick starts cannot both get the
    // slot. A claim that succeeds must end in releaseFaceScan, or later scans are refused.
    if (m_faceScanTask || isFaceScanRunning()) {
        if (sayWhy)
            report(MessageBoard::Action::faceScan, scanRunningMessage);
        return std::nullopt;
    }
    const TaskHandle handle;
    setFaceScanTask(handle);
    return handle;
}

void LibraryStore::releaseFaceScan(const TaskHandle &handle)
{
    // A run that lost its slot (to the library switch) leaves the newer scan's handle alone.
    if (m_faceScanTask == handle)
        setFaceScanTask(std::nullopt);
}

void LibraryStore::clearFaceScanTask()
{
    // Empties the slot whoever holds it and does not cancel the handle. The run that held it finds
    // another handle or none in releaseFaceScan and changes nothing.
    if (m_faceScanTask)
        setFaceScanTask(std::nullopt);
}

void LibraryStore::startFaceScan(std::optional<qint64> collection)
{
    const std::optional<TaskHandle> handle = claimFaceScan(true);
    if (!handle)
        return;
    // Reported before the run is started, because the coroutine begins at once and may report a
    // message of its own.
    report(MessageBoard::Action::faceScan, QStringLiteral("Scanning faces\u2026"));
    runInBackground(runFaceScan(collection, *handle));
}

QCoro::Task<> LibraryStore::runFaceScan(std::optional<qint64> collection)
{
    // The version to wait for claims the slot itself; the overload taking a handle expects it to
    // be claimed already.
    const std::optional<TaskHandle> handle = claimFaceScan(true);
    if (!handle)
        co_return;
    co_await runFaceScan(collection, *handle);
}

void LibraryStore::startFaceScan(SmartCollection smart)
{
    // A smart collection's start is refused silently while another scan holds the slot.
    const std::optional<TaskHandle> handle = claimFaceScan(false);
    if (!handle)
        return;
    runInBackground(scanFaces(std::move(smart), *handle));
}

void LibraryStore::stopFaceScan()
{
    // Cancelling leaves the slot taken: the run gives it back once it has wound down, and until
    // then a new start is refused.
    if (m_faceScanTask)
        m_faceScanTask->cancel();
    if (m_activeJob && m_activeJob->kind == u"faces")
        runInBackground(cancelActiveJob());
}

FaceScanner::Progress LibraryStore::faceScanProgressHandler()
{
    const LibraryTicket ticket = libraryTicket();
    QPointer<LibraryStore> store(this);
    return [ticket, store](qint64 done, qint64 total) {
        // The ticket is tested before the pointer is used, and both are held by value, since the
        // scanner may call back after the library was switched or the store destroyed.
        if (!ticket.superseded())
            store->setFaceScan(FaceScanProgress{done, total});
    };
}

// ---- One run ----

QCoro::Task<> LibraryStore::runFaceScan(std::optional<qint64> collection, TaskHandle handle)
{
    // The ticket is taken before the first wait. After a wait, storeGone() means no member may be
    // touched, while superseded() alone still allows the release at the end.
    const LibraryTicket ticket = libraryTicket();
    co_await refreshFaceStatus();
    if (ticket.storeGone())
        co_return;
    bool onDevice = !m_engineFaceRecognition;
    if (!onDevice && !ticket.superseded()) {
        const bool scanned = co_await scanFacesWithEngine(collection);
        if (ticket.storeGone())
            co_return;
        // False means the engine has no face recognition after all, whatever its status said. The
        // flag is corrected and the same run goes on to scan on this computer, under the same
        // handle.
        if (!scanned && !ticket.superseded()) {
            setEngineFaceRecognition(false);
            onDevice = true;
        }
    }
    if (onDevice && !ticket.superseded()) {
        const std::optional<QList<qint64>> noList;
        co_await scanFacesOnDevice(collection, noList, handle);
        if (ticket.storeGone())
            co_return;
    }
    // Reached after a library switch too, as long as the store lives; otherwise the slot would
    // stay taken if nobody had cleared it.
    releaseFaceScan(handle);
}

QCoro::Task<> LibraryStore::refreshFaceStatus()
{
    const LibraryTicket ticket = libraryTicket();
    bool recognition = false;
    try {
        const EngineClient engine = client();
        const FacesStatus status = co_await engine.facesStatus();
        recognition = status.engineRecognition;
    } catch (const std::exception &) {
        // No answer counts as no recognition, which sends runFaceScan to this computer.
        recognition = false;
    }
    // An answer from the engine of a library left meanwhile must not set the flag for the new one.
    if (!ticket.superseded())
        setEngineFaceRecognition(recognition);
}

QCoro::Task<QList<qint64>> LibraryStore::collectionImageIDs(qint64 collection)
{
    const EngineClient engine = client();
    const QString order = QStringLiteral("name");
    const std::optional<qint64> scope = collection;
    const std::optional<qint64> noAlbum;
    // Reduces the photos to their ids, so the full records need not be kept for the scan request.
    auto ids = [](QList<ImageItem> photos) {
        QList<qint64> listed;
        listed.reserve(photos.size());
        for (const ImageItem &photo : std::as_const(photos))
            listed.append(photo.id);
        return listed;
    };
    // Errors are not caught here; they reach the try block in scanFacesWithEngine, which reports
    // them as a failed scan.
    QList<qint64> listed = co_await engine.images(order, scope, noAlbum, 0, 0, ids);
    co_return listed;
}

// The result tells whether the matter is settled, not whether faces were found. False is kept for
// an engine without face recognition; an empty collection, another error or a library switch gives
// true, so that no scan on this computer follows.
QCoro::Task<bool> LibraryStore::scanFacesWithEngine(std::optional<qint64> collection)
{
    const LibraryTicket ticket = libraryTicket();
    std::optional<Job> job;
    try {
        // The engine scans the whole library when it is named no photos: a collection's scan names
        // the collection's own, the same list the scan on this computer reads.
        std::optional<QList<qint64>> photos;
        if (collection) {
            photos = co_await collectionImageIDs(*collection);
            if (ticket.superseded())
                co_return true;
            if (photos->isEmpty()) {
                report(MessageBoard::Action::faceScan, QStringLiteral("Nothing to scan for faces here."));
                co_return true;
            }
        }
        const EngineClient engine = client();
        job = co_await engine.startFaceScan(photos);
    } catch (const std::exception &error) {
        const QString description = DescribedError::describe(error);
        // Asked before the ticket: runFaceScan checks its own ticket before it acts on false.
        if (saysNotBuiltIn(description))
            co_return false;
        if (!ticket.superseded())
            report(MessageBoard::Action::faceScan, QStringLiteral("Face scan failed: ") + description);
        co_return true;
    }
    // The job id names another job, or none, in another library's engine.
    if (ticket.superseded())
        co_return true;
    const std::optional<qint64> focus = job->id;
    co_await followJobs(focus, MessageBoard::Action::faceScan);
    if (ticket.superseded())
        co_return true;
    for (const Job &listed : std::as_const(m_jobs)) {
        // A job can start and only then fail for want of recognition, which also gives false.
        // Without an error text the empty string does not match, so the result is true.
        if (listed.id == job->id && listed.state == u"failed")
            co_return !saysNotBuiltIn(listed.error.value_or(QString()));
    }
    co_await refreshPersons();
    if (ticket.superseded())
        co_return true;
    const std::optional<double> enginesOwn;
    co_await consolidatePersons(enginesOwn);
    if (ticket.superseded())
        co_return true;
    if (m_persons.isEmpty())
        reportDone(MessageBoard::Action::faceScan, QStringLiteral("Face scan finished \u2014 no faces detected."));
    else
        reportPersonsFound();
    co_return true;
}

void LibraryStore::reportPersonsFound()
{
    // Counts the store's persons, not the faces of this scan: 1 gives "1 person found.", 3 gives
    // "3 people found."
    const qsizetype count = m_persons.size();
    reportDone(MessageBoard::Action::faceScan,
               QStringLiteral("Face scan finished \u2014 %1 %2 found.")
               .arg(count)
               .arg(count == 1 ? QStringLiteral("person") : QStringLiteral("people")));
}

QCoro::Task<> LibraryStore::scanFacesOnDevice(std::optional<qint64> collection, std::optional<QList<qint64>> fileIDs,
                                              TaskHandle handle)
{
    const LibraryTicket ticket = libraryTicket();
    // One read of the whole list, unpaged; a failure is an empty list.
    QList<ImageItem> photos;
    try {
        const EngineClient engine = client();
        QueryItems query;
        query.add(QStringLiteral("order"), QStringLiteral("name"));
        // With a list of ids the collection is left out of the query, and the loop below picks the
        // wanted photos.
        if (!fileIDs)
            query.add(QStringLiteral("collection"), collection);
        const EngineReply reply = co_await engine.get(QStringLiteral("api/images"), query);
        ImagesResponse listed = co_await EngineClient::decoded<ImagesResponse>(reply, EngineClient::ReplyCheck::None);
        photos = std::move(listed.images);
    } catch (const std::exception &) {
        photos.clear();
    }
    // No progress has been set yet, so there is none to clear on this way out.
    if (ticket.superseded() || handle.isCancelled())
        co_return; // stopped before anything was analysed

    // The listed photos only, in the engine's order; each perceptual hash once.
    const QSet<qint64> wanted = fileIDs ? QSet<qint64>(fileIDs->cbegin(), fileIDs->cend()) : QSet<qint64>();
    QSet<QString> hashes;
    QList<FaceScanner::Item> items;
    for (const ImageItem &photo : std::as_const(photos)) {
        if (fileIDs && !wanted.contains(photo.id))
            continue;
        // Photos 1 and 2 with hash "a" and photo 3 without one give the items 1 and 3. An empty
        // hash says nothing about likeness, so such photos are all kept.
        if (!photo.phash.isEmpty()) {
            if (hashes.contains(photo.phash))
                continue;
            hashes.insert(photo.phash);
        }
        items.append({photo.id, client().cacheURL(photo.id, 0)});
    }
    photos.clear();
    if (items.isEmpty()) {
        report(MessageBoard::Action::faceScan,
               !fileIDs && !collection ? QStringLiteral("No photos to scan for faces yet \u2014 import some first.")
                                       : QStringLiteral("Nothing to scan for faces here."));
        co_return;
    }

    // Taken before the items are moved into the scanner; the closing message needs the number too.
    const qint64 analysed = items.size();
    // From here on, each way out with the store still alive has to clear the progress, or
    // isFaceScanRunning stays true and blocks later scans.
    setFaceScan(FaceScanProgress{0, analysed});
    FaceScanPayload payload;
    {
        FaceScanner scanner(m_services.faceAnalyser);
        payload = co_await scanner.scan(std::move(items), faceScanProgressHandler(), handle);
    }
    if (ticket.storeGone())
        co_return;
    if (ticket.superseded() || handle.isCancelled()) {
        setFaceScan(std::nullopt);
        co_return; // nothing is sent
    }

    // The payload names what was asked for, not what was analysed: of photos 1, 2 and 3, where 1
    // and 2 share a hash, only 1 and 3 were scanned, but all three ids are sent.
    if (fileIDs) {
        if (!fileIDs->isEmpty())
            payload.fileIds = *fileIDs;
    } else {
        payload.collection = collection;
    }
    // Counted before the payload is moved away. Two groups with 3 and 1 faces give 4; later only
    // zero or more matters.
    qsizetype faces = 0;
    for (const FaceScanPayload::PersonGroup &group : std::as_const(payload.people))
        faces += group.faces.size();
    try {
        const EngineClient engine = client();
        co_await engine.importFaces(std::move(payload));
    } catch (const std::exception &error) {
        // The store is checked apart from the ticket, because the progress below is cleared even
        // when the message is withheld.
        if (ticket.storeGone())
            co_return;
        if (!ticket.superseded())
            report(MessageBoard::Action::faceScan,
                   QStringLiteral("Couldn't save detected faces: ") + DescribedError::describe(error));
        setFaceScan(std::nullopt);
        co_return;
    }
    if (ticket.storeGone())
        co_return;
    if (!ticket.superseded()) {
        co_await refreshPersons();
        const std::optional<double> enginesOwn;
        if (!ticket.superseded())
            co_await consolidatePersons(enginesOwn);
        if (ticket.storeGone())
            co_return;
    }
    if (!ticket.superseded()) {
        if (faces > 0)
            reportPersonsFound();
        else
            reportDone(MessageBoard::Action::faceScan,
                   QStringLiteral("Scanned %1 photo%2 \u2014 no faces or pets detected.")
                       .arg(analysed)
                       .arg(analysed == 1 ? QString() : QStringLiteral("s")));
    }
    setFaceScan(std::nullopt);
}

QCoro::Task<> LibraryStore::scanFaces(SmartCollection smart, TaskHandle handle)
{
    const LibraryTicket ticket = libraryTicket();
    const QList<qint64> ids = co_await imageIDs(smart);
    if (ticket.storeGone())
        co_return;
    if (ticket.superseded()) {
        // Unlike a destroyed store, a switched library leaves a slot to give back; the handle
        // comparison protects a newer scan's claim.
        releaseFaceScan(handle);
        co_return;
    }
    if (ids.isEmpty()) {
        report(MessageBoard::Action::faceScan,
               QStringLiteral("\u201C") + smart.name + QStringLiteral("\u201D matches no photos to scan."));
        releaseFaceScan(handle);
        co_return;
    }
    co_await refreshFaceStatus();
    if (ticket.storeGone())
        co_return;
    if (ticket.superseded()) {
        releaseFaceScan(handle);
        co_return;
    }
    // The status alone decides here: a start the engine refuses is reported and ends the run.
    if (m_engineFaceRecognition) {
        std::optional<Job> job;
        try {
            const EngineClient engine = client();
            const std::optional<QList<qint64>> listed = ids;
            job = co_await engine.startFaceScan(listed);
        } catch (const std::exception &error) {
            if (!ticket.superseded())
                report(MessageBoard::Action::faceScan,
                       QStringLiteral("Face scan failed: ") + DescribedError::describe(error));
        }
        // The job is empty if the start threw; the run then goes straight to the release.
        if (job && !ticket.superseded()) {
            const std::optional<qint64> focus = job->id;
            co_await followJobs(focus, MessageBoard::Action::faceScan);
            if (!ticket.superseded())
                co_await refreshPersons();
        }
    } else {
        const std::optional<qint64> noCollection;
        co_await scanFacesOnDevice(noCollection, ids, handle);
    }
    if (ticket.storeGone())
        co_return;
    releaseFaceScan(handle);
}

// ---- The people filter ----

QCoro::Task<> LibraryStore::togglePerson(qint64 personID)
{
    editSelectedPeople([&](QSet<qint64> &people) {
        // remove() returns false for a person not yet chosen, who is then added.
        if (!people.remove(personID))
            people.insert(personID);
    });
    co_await recomputePeopleFilter();
}

QCoro::Task<> LibraryStore::recomputePeopleFilter()
{
    // Quick toggles can finish out of order: only the latest recompute stores its result.
    const quint64 generation = ++m_peopleFilterGeneration;
    // No filter and an empty set differ: nullopt shows everything, an empty set matches no photo.
    // The generation was raised before this, so an older recompute still waiting cannot bring its
    // filter back.
    if (m_selectedPeople.isEmpty()) {
        if (m_peopleFilterFileIDs)
            setPeopleFilterFileIDs(std::nullopt);
        co_return;
    }
    const LibraryTicket ticket = libraryTicket();
    // A copy, since the selection may change during the waits in the loop.
    const QSet<qint64> chosen = m_selectedPeople;
    QList<QSet<qint64>> sets;
    for (const qint64 person : chosen) {
        const QSet<qint64> photos = co_await personPhotoIDs(person);
        if (ticket.superseded())
            co_return; // the persons chosen were the library left's
        sets.append(photos);
    }
    if (generation != m_peopleFilterGeneration)
        co_return;

    // The match mode as it is once the photo sets are in.
    QSet<qint64> result;
    // With photos {1, 2, 3} and {2, 3, 4}, matching all gives {2, 3}; otherwise the union {1, 2,
    // 3, 4}.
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
    // Tells a person who really has no photos, whose empty set is cached, from a failed read.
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
