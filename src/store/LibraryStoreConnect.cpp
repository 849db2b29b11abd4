// Start-up, opening a library and the connect sequence that loads a library from the engine.
#include "store/LibraryStore.h"

#include "app/Diagnostics.h"
#include "core/Clock.h"
#include "core/Defaults.h"
#include "engine/EngineClient.h"
#include "engine/EngineError.h"
#include "engine/EngineProcess.h"

#include <QFileInfo>

namespace {

const QString currentLibraryKey = QStringLiteral("currentLibrary");

QString libraryPath(const QUrl &library)
{
    return library.isLocalFile() ? library.toLocalFile() : library.path();
}

// "." and ".." steps resolved, so that two spellings of one location compare equal.
QUrl standardized(const QUrl &library)
{
    return library.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
}

QString lastPathComponent(const QUrl &library)
{
    return standardized(library).fileName();
}

QString descriptionOf(const std::exception &error)
{
    if (const auto *described = dynamic_cast<const DescribedError *>(&error))
        return described->description();
    return QString::fromUtf8(error.what());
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

std::optional<QUrl> LibraryStore::savedLibraryURL() const
{
    if (!defaults().contains(currentLibraryKey))
        return std::nullopt;
    return QUrl::fromLocalFile(defaults().stringValue(currentLibraryKey));
}

QCoro::Task<> LibraryStore::bootstrap()
{
    if (const std::optional<QUrl> saved = savedLibraryURL(); saved && QFileInfo::exists(libraryPath(*saved))) {
        co_await openLibrary(*saved);
        co_return;
    }

    const quint64 generation = ++m_connectGeneration;
    setStatus(Status::connecting());
    const bool answers = co_await engine().isHealthy(probeTimeout);
    if (generation != m_connectGeneration)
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
    const quint64 generation = ++m_connectGeneration;

    setStatus(Status::connecting());
    setCurrentLibrary(library);
    rememberOpenedLibrary(library);

    const bool running = co_await engine().ensureRunning(libraryPath(library));
    if (generation != m_connectGeneration)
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
    setSearchResults({});
    setSelectedPeople({});
    setPeopleFilterFileIDs(std::nullopt);
    editPersonPhotoIDCache([](auto &cache) { cache.clear(); });
    setPeopleMatch(PeopleMatch::any);
    setSelectedPlaces({});
    setLocationFilterFileIDs(std::nullopt);
    setPersons({});
    setPersonPhotos({});
    setSuggestions({});
    setPlaces({});
    setUnlockedCollections({});
    setStickyEditIDs({});
    setDuplicatesActive(false);
    setDupScopeKey(QStringLiteral("all"));
    setDuplicateInspectorItem(std::nullopt);
    setActiveSmartCollectionID(std::nullopt);
    setSelectedAlbumID(std::nullopt);
    setSelectedCollectionID(std::nullopt);
}

QCoro::Task<> LibraryStore::connect()
{
    const quint64 generation = m_connectGeneration;
    const auto superseded = [this, generation] { return generation != m_connectGeneration; };

    QList<PhotoCollection> loaded;
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        loaded = co_await engine.collections();
    } catch (const std::exception &error) {
        failure = descriptionOf(error);
    }
    if (superseded())
        co_return;
    if (failure) {
        setStatus(Status::failed(QStringLiteral("Couldn't load library: ") + *failure));
        co_return;
    }

    setCollections(loaded);
    setStatus(Status::connected());
    m_engineStoppedByUser = false;
    diagnostics().log(QStringLiteral("engine: connected (%1 collections)").arg(loaded.size()));
    startHealthMonitor();
    applyThrottle(applicationIsActive());
    inBackground(loadPendingPasses());
    inBackground(loadDuplicates());

    // From here on every step fails silently and keeps what the store had.
    co_await checkEngineBuild();
    if (superseded())
        co_return;

    try {
        co_await reloadImages();
    } catch (const std::exception &) {
    }
    if (superseded())
        co_return;

    std::optional<UsageStats> usage;
    try {
        const EngineClient engine = client();
        usage = co_await engine.usage();
    } catch (const std::exception &) {
    }
    if (superseded())
        co_return;
    if (usage)
        setUsage(usage);

    co_await loadSettings();
    if (superseded())
        co_return;

    try {
        co_await loadBookmarks();
    } catch (const std::exception &) {
    }
    if (superseded())
        co_return;

    QList<SmartCollection> smart; // a failed read empties the list
    try {
        const EngineClient engine = client();
        smart = co_await engine.smartCollections();
    } catch (const std::exception &) {
        smart.clear();
    }
    if (superseded())
        co_return;
    setSmartCollections(smart);

    std::optional<QList<Album>> albums;
    try {
        const EngineClient engine = client();
        albums = co_await engine.albums();
    } catch (const std::exception &) {
    }
    if (superseded())
        co_return;
    if (albums)
        setAlbums(*albums);

    // The hardware profile does not change while the process runs: once loaded, never again.
    if (!m_compute)
        co_await refreshCompute();
}

QCoro::Task<> LibraryStore::checkEngineBuild()
{
    const quint64 generation = m_connectGeneration;
    const std::optional<EngineHealth> info = co_await engine().healthInfo(probeTimeout);
    if (generation != m_connectGeneration)
        co_return;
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
    if (generation != m_connectGeneration)
        co_return;
    setEngineOutdated(local && *reported != *local);
}

QCoro::Task<> LibraryStore::loadSettings()
{
    const quint64 generation = m_connectGeneration;
    std::optional<EngineSettings> settings;
    try {
        const EngineClient engine = client();
        settings = co_await engine.settings();
    } catch (const std::exception &) {
        co_return;
    }
    // Another library's engine-side name must not become this library's name.
    if (generation != m_connectGeneration)
        co_return;
    setEngineSettings(settings);
    if (m_currentLibrary && !settings->name.isEmpty())
        setLibraryName(settings->name, *m_currentLibrary);
}

QCoro::Task<> LibraryStore::refreshCompute()
{
    for (int attempt = 1; attempt <= computeTries; ++attempt) {
        std::optional<ComputeProfile> profile;
        try {
            const EngineClient engine = client();
            profile = co_await engine.computeProfile();
        } catch (const std::exception &) {
        }
        if (profile) {
            setCompute(profile);
            co_return;
        }
        if (attempt < computeTries)
            co_await clock().sleep(computeRetryPause);
    }
}
