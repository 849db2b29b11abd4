// Start-up, opening a library and the connect sequence that loads a library from the engine.
#include "store/LibraryStore.h"

#include "core/Diagnostics.h"
#include "core/Clock.h"
#include "core/Defaults.h"
#include "engine/EngineClient.h"
#include "engine/EngineError.h"
#include "engine/EngineProcess.h"

#include <QFileInfo>

namespace {

// "." and ".." steps resolved, so that two spellings of one location compare equal.
QUrl standardized(const QUrl &library)
{
    return library.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
}

QString lastPathComponent(const QUrl &library)
{
    return standardized(library).fileName();
}

// Runs a task nobody waits for; it must not take an exception down with it.
QCoro::Task<> inBackground(QCoro::Task<> task)
{
    try {
        co_await task;
    } catch (...) {
    }
}

} // namespace

QCoro::Task<> LibraryStore::bootstrap()
{
    if (const std::optional<QUrl> saved = savedLibraryURL(); saved && QFileInfo::exists(libraryPath(*saved))) {
        co_await openLibrary(*saved);
        co_return;
    }

    ++m_connectGeneration;
    // No library is kept: whatever was open is left, and the writes made in it are dropped with it.
    m_list.libraryChanged();
    const LibraryTicket ticket = libraryTicket();
    setStatus(Status::connecting());
    const bool answers = co_await engine().isHealthy(probeTimeout);
    if (ticket.superseded())
        co_return; // a library was opened meanwhile
    if (!answers) {
        setStatus(Status::noLibrary());
        co_return;
    }
    // An engine found running is used as it is: no library is recorded and nothing is compared.
    setCurrentLibrary(std::nullopt);
    co_await connect();
}

QCoro::Task<> LibraryStore::retryConnection()
{
    if (const std::optional<QUrl> library = m_currentLibrary)
        co_await openLibrary(*library);
    else
        co_await bootstrap();
}

QCoro::Task<> LibraryStore::openLibrary(QUrl library)
{
    const bool alreadyOpen = m_currentLibrary && standardized(*m_currentLibrary) == standardized(library);
    ++m_connectGeneration;
    // Interrupted passes are offered again each time a library is opened.
    m_settledPasses.clear();
    const LibraryTicket ticket = libraryTicket();

    setStatus(Status::connecting());
    setCurrentLibrary(library);
    rememberOpenedLibrary(library);

    const QString path = libraryPath(library);
    const bool running = co_await engine().ensureRunning(path);
    if (ticket.superseded())
        co_return; // the user picked another library meanwhile; that opening reports for itself
    if (!running) {
        setStatus(Status::failed(QStringLiteral("Couldn't start the engine for \u201C") + lastPathComponent(library) +
                                 QStringLiteral("\u201D.\nThe korimbel binary wasn't found or failed to launch.")));
        co_return;
    }
    if (!alreadyOpen)
        resetLibraryState();
    co_await connect();
}

void LibraryStore::resetLibraryState()
{
    // The words searched belong to the library left; a reply still on its way too.
    ++m_searchGeneration;
    m_runningSearch.reset();
    setSearchResults({});
    m_jobLabels.clear(); // job ids of another engine's queue
    setSelectedPeople({});
    setPeopleFilterFileIDs(std::nullopt);
    editPersonPhotoIDCache([](auto &cache) { cache.clear(); });
    setPeopleMatch(PeopleMatch::any);
    setSelectedPlaces({});
    setLocationFilterFileIDs(std::nullopt);
    setPersons({});
    setPersonPhotos({});
    setSuggestions({});
    m_personPage.reset();
    // An on-device scan of the library left must not go on: its faces belong to that catalog.
    if (m_faceScanTask)
        m_faceScanTask->cancel();
    setPlaces({});
    setUnlockedCollections({});
    setStickyEditIDs({});
    // What the user wrote in the library left holds nothing in this one, and its list is not
    // this library's.
    m_list.libraryChanged();
    m_bookmarkWrites.clear();
    m_dupMarks.clear();
    m_dupDismissals.clear();
    setDuplicatesActive(false);
    setDupScopeKey(QStringLiteral("all"));
    setDuplicateInspectorItem(std::nullopt);
    setCloudReconcile(std::nullopt);
    // The lists of the library left: what failed there.
    m_failedLists = FailedLists{};
    // A restore must never re-index the files of the library left into this one.
    setLastTrashRestore({});
    setPendingDupIDByPath({});
    setActiveSmartCollectionID(std::nullopt);
    setSelectedAlbumID(std::nullopt);
    setSelectedCollectionID(std::nullopt);
    // What waited for Ollama or a model belonged to the library left, and so did its questions.
    m_pendingVisionAction = nullptr;
    setOllamaSetup(std::nullopt);
    setModelDownloadPrompt(std::nullopt);
}

QCoro::Task<> LibraryStore::connect()
{
    const LibraryTicket ticket = libraryTicket();

    QList<PhotoCollection> loaded;
    std::optional<QString> failure;
    const ListReads::Read read = m_collectionReads.sent();
    try {
        const EngineClient engine = client();
        loaded = co_await engine.collections();
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return;
    if (failure) {
        setStatus(Status::failed(QStringLiteral("Couldn't load library: ") + *failure));
        co_return;
    }

    // A read sent before the collections shown now (a rename's reload) is older than they are.
    if (m_collectionReads.answered(read))
        setCollections(loaded);
    // The engine answered: writes kept while it was away may go.
    ++m_engineAnswers;
    setEngineAnswering(true);
    setStatus(Status::connected());
    m_engineStoppedByUser = false;
    diagnostics().log(QStringLiteral("engine: connected (%1 collections)").arg(loaded.size()));
    startHealthMonitor();
    applyThrottle(applicationIsActive());
    inBackground(loadPendingPasses());
    inBackground(loadDuplicates());

    // From here on every step fails silently and keeps what the store had (a failed read of the
    // smart collections empties them); each drops a reply that comes after the user picked another
    // library, and the sequence ends there. The running search is part of what is shown: a
    // collection opened or closed changes what it finds.
    using Step = QCoro::Task<> (LibraryStore::*)();
    static constexpr Step steps[] = {&LibraryStore::checkEngineBuild, &LibraryStore::reloadImages,
                                     &LibraryStore::refreshSearch,
                                     &LibraryStore::loadUsage,        &LibraryStore::loadSettings,
                                     &LibraryStore::refreshExternalAIKey,
                                     &LibraryStore::loadBookmarks,    &LibraryStore::reloadSmartCollections,
                                     &LibraryStore::reloadAlbums};
    for (const Step step : steps) {
        co_await (this->*step)();
        if (ticket.superseded())
            co_return;
    }

    // The hardware profile does not change while the process runs: once loaded, never again.
    if (!m_compute)
        co_await refreshCompute();
}

QCoro::Task<> LibraryStore::loadUsage()
{
    const LibraryTicket ticket = libraryTicket();
    std::optional<UsageStats> usage;
    try {
        const EngineClient engine = client();
        usage = co_await engine.usage();
    } catch (const std::exception &) {
    }
    if (usage && !ticket.superseded())
        setUsage(usage);
}

QCoro::Task<> LibraryStore::checkEngineBuild()
{
    const LibraryTicket ticket = libraryTicket();
    const std::optional<EngineHealth> info = co_await engine().healthInfo(probeTimeout);
    if (ticket.superseded())
        co_return;
    // An engine started again since the store last spoke to it closed what the session opened.
    if (info)
        noteEngineInstance(info->instance);
    const std::optional<QString> reported = info ? info->build : std::nullopt;
    setEngineBuild(reported);
    if (!reported) {
        setEngineOutdated(false);
        co_return;
    }
    const std::optional<QString> executable = engine().findEngineExecutable();
    if (!executable) {
        setEngineOutdated(false);
        co_return;
    }
    const std::optional<QString> local = co_await EngineProcess::buildID(*executable);
    if (ticket.superseded())
        co_return;
    setEngineOutdated(local && *reported != *local);
}

QCoro::Task<> LibraryStore::loadSettings()
{
    const LibraryTicket ticket = libraryTicket();
    std::optional<EngineSettings> settings;
    try {
        const EngineClient engine = client();
        settings = co_await engine.settings();
    } catch (const std::exception &) {
        co_return;
    }
    // Another library's engine-side name must not become this library's name.
    if (ticket.superseded())
        co_return;
    setEngineSettings(settings);
    if (m_currentLibrary && !settings->name.isEmpty())
        setLibraryName(settings->name, *m_currentLibrary);
}

QCoro::Task<> LibraryStore::refreshCompute()
{
    const LibraryTicket ticket = libraryTicket();
    for (int attempt = 1; attempt <= computeTries; ++attempt) {
        std::optional<ComputeProfile> profile;
        try {
            const EngineClient engine = client();
            profile = co_await engine.computeProfile();
        } catch (const std::exception &) {
        }
        if (ticket.superseded())
            co_return; // the connect of the library picked now asks for itself
        if (profile) {
            setCompute(profile);
            co_return;
        }
        if (attempt < computeTries) {
            co_await clock().sleep(computeRetryPause, m_ending);
            if (ticket.superseded())
                co_return;
        }
    }
}
