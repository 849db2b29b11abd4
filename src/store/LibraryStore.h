#pragma once

#include "engine/models/Album.h"
#include "engine/models/BackupEstimate.h"
#include "engine/models/CollectionStats.h"
#include "engine/models/ComputeProfile.h"
#include "engine/models/DupGroup.h"
#include "engine/models/DupReport.h"
#include "engine/models/EngineSettings.h"
#include "engine/models/ImageItem.h"
#include "engine/models/InterruptedPass.h"
#include "engine/models/Job.h"
#include "engine/models/Person.h"
#include "engine/models/PhotoCollection.h"
#include "engine/models/SmartCollection.h"
#include "engine/models/UsageStats.h"
#include "platform/Trasher.h"
#include "store/AppRelease.h"
#include "store/DupMemberIndex.h"
#include "store/DupScope.h"
#include "store/ListReads.h"
#include "store/LoadedList.h"
#include "store/MessageBoard.h"
#include "store/FaceScanner.h"
#include "store/ModelDownloadPrompt.h"
#include "store/OllamaSetupReason.h"
#include "store/OpenRequests.h"
#include "store/PhotoGroup.h"
#include "store/PhotoIndex.h"
#include "store/PhotoList.h"
#include "store/TaskHandle.h"
#include "store/TrashBatch.h"
#include "store/UserWrites.h"
#include "store/VisionCheckOutcome.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class Defaults;
class Diagnostics;
class EngineClient;
class EngineProcess;
class JobFollowLoop;
class KeychainBackend;
class PhotoLibrary;
class ReverseGeocoder;
struct JobsResponse;
struct LearnSummary;

// The one observable store that every view reads and every user action goes through. It lives for
// the whole process and is touched on the main thread only.
//
// Every observable property has a getter, a setter that emits `<name>Changed` only when the new
// value differs (the wire models' equality), and, for lists, sets and maps, an `edit<Name>` helper
// for in-place changes that always emits. Caches and counters are plain state: changing them
// redraws nothing.
//
// The class is spread over several sources, one per feature: LibraryStore.cpp (state, initialiser,
// engine supervisor), LibraryStoreNames.cpp, LibraryStoreUpdates.cpp, LibraryStoreHealth.cpp,
// LibraryStoreJobs.cpp, LibraryStoreDuplicates.cpp, LibraryStoreFaces.cpp, ... Each feature adds
// its methods in its own section below.
class LibraryStore : public QObject {
    Q_OBJECT
public:
    // ---- Nested types ----

    // The connection state: failed carries the sentence shown to the user.
    class Status {
    public:
        enum class Kind { failed, noLibrary, connecting, connected };

        static Status failed(QString message) { return Status(Kind::failed, std::move(message)); }
        static Status noLibrary() { return Status(Kind::noLibrary); }
        static Status connecting() { return Status(Kind::connecting); }
        static Status connected() { return Status(Kind::connected); }

        Kind kind() const { return m_kind; }
        bool is(Kind kind) const { return m_kind == kind; }
        // The failure's message; empty for the other cases.
        const QString &message() const { return m_message; }

        friend bool operator==(const Status &, const Status &) = default;

    private:
        explicit Status(Kind kind, QString message = {}) : m_kind(kind), m_message(std::move(message)) {}
        Kind m_kind;
        QString m_message;
    };

    enum class AIStatus { unknown, notInstalled, notRunning, ready };

    // Whether a photo must show any or all of the selected persons.
    enum class PeopleMatch { any, all };

    // Progress of one phase of an Apple Photos import.
    struct CloudPhase {
        int done = 0;
        int total = 0;
        qint64 bytes = 0;
        QDateTime startedAt;
        friend bool operator==(const CloudPhase &, const CloudPhase &) = default;
    };

    // One cell of photo positions; identified by id.
    struct Place {
        QString id; // "%.2f,%.2f" of the snapped latitude and longitude
        QString name;
        qint64 count = 0;
        double latitude = 0;
        double longitude = 0;
        QSet<qint64> fileIDs;
        friend bool operator==(const Place &, const Place &) = default;
        friend size_t qHash(const Place &p, size_t seed = 0)
        {
            return qHashMulti(seed, p.id, p.name, p.count, p.latitude, p.longitude, p.fileIDs);
        }
    };

    // One throughput sample of the followed job.
    struct RateSample {
        QDateTime t;
        qint64 done = 0;
        friend bool operator==(const RateSample &, const RateSample &) = default;
    };

    // One file of the last batch moved to the Trash: where it was and where it went.
    struct TrashRestoreEntry {
        QString original;
        QString location;
        friend bool operator==(const TrashRestoreEntry &, const TrashRestoreEntry &) = default;
    };

    // Progress of the on-device face scan.
    struct FaceScanProgress {
        qint64 done = 0;
        qint64 total = 0;
        friend bool operator==(const FaceScanProgress &, const FaceScanProgress &) = default;
    };

    using VisionAction = std::function<QCoro::Task<>()>;

    static constexpr int pageSize = 1000; // photos per page

    // ---- Construction ----

    // What the store takes from its surroundings; tests pass their own.
    struct Services {
        Defaults &defaults;
        Clock &clock;
        Diagnostics &diagnostics;
        // Builds the engine supervisor on first use; empty: the real one, with the host and port
        // of the defaults.
        std::function<std::unique_ptr<EngineProcess>()> makeEngine = {};
        // Whether a debugger traces this process; empty: isDebuggerAttached().
        std::function<bool()> debuggerAttached = {};
        // The version text of the log header; empty: the application's own.
        QString version = {};
        // The running build number; none: the application's own.
        std::optional<qint64> buildNumber = {};
        // Whether connecting starts the engine health monitor; tests turn it on only when they
        // exercise it.
        bool monitorHealth = true;
        // Names the places of photo positions; none: the offline geocoder over tzdata, made on
        // first use.
        std::shared_ptr<ReverseGeocoder> geocoder = {};
        // Where the external AI key is read; none: the process keyring.
        std::shared_ptr<KeychainBackend> keychain = {};
        // Moves photo files away; none: the desktop Trash on the system's mounts.
        std::shared_ptr<const Trasher> trasher = {};
        // The photo library the Apple Photos duplicates go back to; none: no access to one.
        std::shared_ptr<PhotoLibrary> photoLibrary = {};
        // Finds the faces in one picture for the on-device face scan; empty: FaceDetector's.
        FaceScanner::Analyser faceAnalyser = {};
        // Asks where to save a file (proposed name, message); an empty answer is a cancel. None:
        // every save is cancelled.
        std::function<QString(const QString &proposedName, const QString &message)> askSaveFile = {};
    };
    static Services systemServices();

    // The initialiser: initial state, session log, crash detection, activation and wake observers.
    explicit LibraryStore(Services services = systemServices(), QObject *parent = nullptr);
    ~LibraryStore() override;

    Defaults &defaults() const { return m_services.defaults; }
    Clock &clock() const { return m_services.clock; }
    Diagnostics &diagnostics() const { return m_services.diagnostics; }

    // The engine supervisor, created on first use with the host and port the defaults hold then.
    EngineProcess &engine();
    bool hasEngine() const { return m_engine != nullptr; }
    // "http://<engineHost>:<enginePort>/" from the defaults; kept until either key is written, since
    // views ask for it on every paint and request.
    QUrl engineBaseURL() const;
    static QUrl configuredEngineBaseURL(const Defaults &defaults);
    // A client for one request, on the current base URL.
    EngineClient client() const;
    // Whether this application is the active one, as last reported (false without a GUI).
    bool applicationIsActive() const { return m_applicationActive.value_or(false); }

    // ---- Connection and engine ----
    // Connection state.
    const Status &status() const { return m_status; }
    void setStatus(const Status &value) { assign(m_status, value, &LibraryStore::statusChanged); }
    // The library opened or being opened; none for an engine found running.
    const std::optional<QUrl> &currentLibrary() const { return m_currentLibrary; }
    void setCurrentLibrary(const std::optional<QUrl> &value)
    {
        assign(m_currentLibrary, value, &LibraryStore::currentLibraryChanged);
    }
    // Build id the engine reported at the last connect.
    const std::optional<QString> &engineBuild() const { return m_engineBuild; }
    void setEngineBuild(const std::optional<QString> &value)
    {
        assign(m_engineBuild, value, &LibraryStore::engineBuildChanged);
    }
    // The engine differs from the executable this application would start.
    bool engineOutdated() const { return m_engineOutdated; }
    void setEngineOutdated(bool value) { assign(m_engineOutdated, value, &LibraryStore::engineOutdatedChanged); }
    // Load figure of the last healthy check.
    const std::optional<qint64> &engineLoad() const { return m_engineLoad; }
    void setEngineLoad(const std::optional<qint64> &value)
    {
        assign(m_engineLoad, value, &LibraryStore::engineLoadChanged);
    }
    // The health monitor, started once. Plain state.
    const std::optional<TaskHandle> &healthMonitor() const { return m_healthMonitor; }
    void setHealthMonitor(const std::optional<TaskHandle> &value) { m_healthMonitor = value; }
    // A recovery is running. Plain state.
    bool recovering() const { return m_recovering; }
    void setRecovering(bool value) { m_recovering = value; }
    // Suppresses recovery. Plain state.
    bool engineStoppedByUser() const { return m_engineStoppedByUser; }
    void setEngineStoppedByUser(bool value) { m_engineStoppedByUser = value; }
    // The previous run ended without a clean shutdown.
    bool crashedLastSession() const { return m_crashedLastSession; }
    void setCrashedLastSession(bool value)
    {
        assign(m_crashedLastSession, value, &LibraryStore::crashedLastSessionChanged);
    }
    // Disk usage reported by the engine.
    const std::optional<UsageStats> &usage() const { return m_usage; }
    void setUsage(const std::optional<UsageStats> &value) { assign(m_usage, value, &LibraryStore::usageChanged); }
    // The engine's settings document as last read.
    const std::optional<EngineSettings> &engineSettings() const { return m_engineSettings; }
    void setEngineSettings(const std::optional<EngineSettings> &value)
    {
        assign(m_engineSettings, value, &LibraryStore::engineSettingsChanged);
    }
    // The engine's hardware profile.
    const std::optional<ComputeProfile> &compute() const { return m_compute; }
    void setCompute(const std::optional<ComputeProfile> &value)
    {
        assign(m_compute, value, &LibraryStore::computeChanged);
    }

    // ---- Photo list: scopes, paging, sort order, search, bookmarks, decisions ----
    // The list of the current scope has one owner, the LoadedList: the rows, their counts, the
    // pages, the engine's mark and the user's writes held against the reads. The store does the
    // I/O and hands it each event; these read what it holds.
    const LoadedList &loadedList() const { return m_list; }
    // Photos of the current scope loaded so far (a PhotoList: every view holds copies of it
    // instead of copying photos), and where each photo sits in it.
    const PhotoList &images() const { return m_list.rows(); }
    const PhotoIndex &imagesIndex() const { return m_list.index(); }
    // Puts a list in place as it is, as the list of the scope selected (a list equal to the shown
    // one notifies nothing): it pages on as a list read from the engine does.
    void setImages(const PhotoList &value)
    {
        m_list.showAs(selectedListKey());
        m_list.replaceRows(value);
    }
    // Edits a plain copy of the list and shows the result as a new list.
    template <class Edit>
    void editImages(Edit &&edit)
    {
        QList<ImageItem> list = images().toList();
        edit(list);
        m_list.showRows(PhotoList(list));
    }
    // The list of the scope selected, in its order.
    LoadedList::Key selectedListKey() const { return {m_selectedCollectionID, m_selectedAlbumID, m_sortOrder}; }
    // Counts of the current scope.
    const CollectionStats &stats() const { return m_list.stats(); }
    void setStats(const CollectionStats &value) { m_list.setStats(value); }
    // Selected collection; its change handler reloads the list.
    const std::optional<qint64> &selectedCollectionID() const { return m_selectedCollectionID; }
    void setSelectedCollectionID(const std::optional<qint64> &value);
    const std::optional<qint64> &activeSmartCollectionID() const { return m_activeSmartCollectionID; }
    void setActiveSmartCollectionID(const std::optional<qint64> &value)
    {
        assign(m_activeSmartCollectionID, value, &LibraryStore::activeSmartCollectionIDChanged);
    }
    const std::optional<qint64> &selectedAlbumID() const { return m_selectedAlbumID; }
    void setSelectedAlbumID(const std::optional<qint64> &value)
    {
        assign(m_selectedAlbumID, value, &LibraryStore::selectedAlbumIDChanged);
    }
    bool hasMoreImages() const { return m_list.hasMore(); }
    void setHasMoreImages(bool value)
    {
        m_list.showAs(selectedListKey());
        m_list.setHasMore(value);
    }
    bool loadingMore() const { return m_list.loadingMore(); }
    // Generation number of the photo list.
    qint64 imagesLoadToken() const { return m_list.loadToken(); }
    void setImagesLoadToken(qint64 value) { m_list.setLoadToken(value); }
    // Why the first page of the scope shown could not be loaded; the list is empty meanwhile.
    const std::optional<QString> &imagesLoadError() const { return m_list.loadError(); }
    // The first page of the scope picked is on its way and no list of that scope is shown yet.
    bool imagesPending() const { return m_list.pending(); }
    const QString &sortOrder() const { return m_sortOrder; }
    // Remembers the order for the current scope and reloads the list; the current order does nothing.
    void setSortOrder(const QString &order);
    const std::optional<QString> &bookmarkedGroupID() const { return m_bookmarkedGroupID; }
    void setBookmarkedGroupID(const std::optional<QString> &value)
    {
        assign(m_bookmarkedGroupID, value, &LibraryStore::bookmarkedGroupIDChanged);
    }
    const std::optional<qint64> &bookmarkedPhotoID() const { return m_bookmarkedPhotoID; }
    void setBookmarkedPhotoID(const std::optional<qint64> &value)
    {
        assign(m_bookmarkedPhotoID, value, &LibraryStore::bookmarkedPhotoIDChanged);
    }
    const PhotoList &searchResults() const { return m_searchResults; }
    const PhotoIndex &searchResultsIndex() const { return m_searchResultsIndex; }
    void setSearchResults(const PhotoList &value)
    {
        if (value == m_searchResults) {
            m_searchResults = value;
            return;
        }
        m_searchResults = value;
        m_searchResultsIndex = PhotoIndex(m_searchResults);
        emit searchResultsChanged();
    }
    template <class Edit>
    void editSearchResults(Edit &&edit)
    {
        QList<ImageItem> list = m_searchResults.toList();
        edit(list);
        m_searchResults = PhotoList(list);
        m_searchResultsIndex = PhotoIndex(m_searchResults);
        emit searchResultsChanged();
    }
    const QSet<qint64> &stickyEditIDs() const { return m_stickyEditIDs; }
    void setStickyEditIDs(const QSet<qint64> &value)
    {
        assign(m_stickyEditIDs, value, &LibraryStore::stickyEditIDsChanged);
    }
    template <class Edit>
    void editStickyEditIDs(Edit &&edit)
    {
        edit(m_stickyEditIDs);
        emit stickyEditIDsChanged();
    }

    // ---- Collections, albums and smart collections ----
    const QList<PhotoCollection> &collections() const { return m_collections; }
    void setCollections(const QList<PhotoCollection> &value)
    {
        assign(m_collections, value, &LibraryStore::collectionsChanged);
    }
    template <class Edit>
    void editCollections(Edit &&edit)
    {
        edit(m_collections);
        emit collectionsChanged();
    }
    const QList<Album> &albums() const { return m_albums; }
    void setAlbums(const QList<Album> &value) { assign(m_albums, value, &LibraryStore::albumsChanged); }
    template <class Edit>
    void editAlbums(Edit &&edit)
    {
        edit(m_albums);
        emit albumsChanged();
    }
    const QList<SmartCollection> &smartCollections() const { return m_smartCollections; }
    void setSmartCollections(const QList<SmartCollection> &value)
    {
        assign(m_smartCollections, value, &LibraryStore::smartCollectionsChanged);
    }
    template <class Edit>
    void editSmartCollections(Edit &&edit)
    {
        edit(m_smartCollections);
        emit smartCollectionsChanged();
    }
    // Collections unlocked in this session.
    const QSet<qint64> &unlockedCollections() const { return m_unlockedCollections; }
    void setUnlockedCollections(const QSet<qint64> &value)
    {
        assign(m_unlockedCollections, value, &LibraryStore::unlockedCollectionsChanged);
    }
    template <class Edit>
    void editUnlockedCollections(Edit &&edit)
    {
        edit(m_unlockedCollections);
        emit unlockedCollectionsChanged();
    }

    // ---- Photo group caches (plain: filling them redraws nothing) ----
    // Plain state.
    const QList<PhotoGroup> &groupsCache() const { return m_groupsCache; }
    void setGroupsCache(const QList<PhotoGroup> &value)
    {
        m_groupsCache = value;
        m_groupPhotos.reset(); // groups from elsewhere: never updated in place
    }
    // Plain state.
    qint64 groupsCacheKey() const { return m_groupsCacheKey; }
    void setGroupsCacheKey(qint64 value) { m_groupsCacheKey = value; }
    // Plain state.
    const PhotoRowList &groupFlatCache() const { return m_groupFlatCache; }
    void setGroupFlatCache(const PhotoRowList &value) { m_groupFlatCache = value; }
    // Plain state.
    qint64 groupFlatKey() const { return m_groupFlatKey; }
    void setGroupFlatKey(qint64 value) { m_groupFlatKey = value; }
    // Plain state.
    const QHash<qint64, qint64> &groupIndexCache() const { return m_groupIndexCache; }
    void setGroupIndexCache(const QHash<qint64, qint64> &value) { m_groupIndexCache = value; }
    // Plain state.
    qint64 groupIndexKey() const { return m_groupIndexKey; }
    void setGroupIndexKey(qint64 value) { m_groupIndexKey = value; }
    // Plain state.
    qint64 siblingsCacheID() const { return m_siblingsCacheID; }
    void setSiblingsCacheID(qint64 value) { m_siblingsCacheID = value; }
    // Plain state.
    qint64 siblingsCacheKey() const { return m_siblingsCacheKey; }
    void setSiblingsCacheKey(qint64 value) { m_siblingsCacheKey = value; }
    // Plain state.
    const QList<ImageItem> &siblingsCache() const { return m_siblingsCache; }
    void setSiblingsCache(const QList<ImageItem> &value) { m_siblingsCache = value; }

    // ---- Places ----
    const QList<Place> &places() const { return m_places; }
    void setPlaces(const QList<Place> &value) { assign(m_places, value, &LibraryStore::placesChanged); }
    template <class Edit>
    void editPlaces(Edit &&edit)
    {
        edit(m_places);
        emit placesChanged();
    }
    const QSet<QString> &selectedPlaces() const { return m_selectedPlaces; }
    void setSelectedPlaces(const QSet<QString> &value)
    {
        assign(m_selectedPlaces, value, &LibraryStore::selectedPlacesChanged);
    }
    template <class Edit>
    void editSelectedPlaces(Edit &&edit)
    {
        edit(m_selectedPlaces);
        emit selectedPlacesChanged();
    }
    // None: the filter is off.
    const std::optional<QSet<qint64>> &locationFilterFileIDs() const { return m_locationFilterFileIDs; }
    void setLocationFilterFileIDs(const std::optional<QSet<qint64>> &value)
    {
        assign(m_locationFilterFileIDs, value, &LibraryStore::locationFilterFileIDsChanged);
    }
    template <class Edit>
    void editLocationFilterFileIDs(Edit &&edit)
    {
        edit(m_locationFilterFileIDs);
        emit locationFilterFileIDsChanged();
    }
    // Place id to geocoded name, kept for the process.
    const QHash<QString, QString> &placeNames() const { return m_placeNames; }
    void setPlaceNames(const QHash<QString, QString> &value)
    {
        assign(m_placeNames, value, &LibraryStore::placeNamesChanged);
    }
    template <class Edit>
    void editPlaceNames(Edit &&edit)
    {
        edit(m_placeNames);
        emit placeNamesChanged();
    }

    // ---- Jobs and AI passes ----
    const std::optional<Job> &activeJob() const { return m_activeJob; }
    void setActiveJob(const std::optional<Job> &value)
    {
        assign(m_activeJob, value ? std::optional<Job>(withOwnLabel(*value)) : std::nullopt, &LibraryStore::activeJobChanged);
    }
    const QList<Job> &jobs() const { return m_jobs; }
    void setJobs(const QList<Job> &value) { assign(m_jobs, withOwnLabels(value), &LibraryStore::jobsChanged); }
    // Names a job this application started for a purpose the engine does not know of (a backup is
    // sent as an export): every list of jobs shows it under that name from now on.
    void nameJob(qint64 id, const QString &label);
    template <class Edit>
    void editJobs(Edit &&edit)
    {
        edit(m_jobs);
        emit jobsChanged();
    }
    int maxConcurrent() const { return m_maxConcurrent; }
    void setMaxConcurrent(int value) { assign(m_maxConcurrent, value, &LibraryStore::maxConcurrentChanged); }
    bool jobsPaused() const { return m_jobsPaused; }
    // Only the flag; setJobsPaused is the queue command that also tells the engine.
    void setJobsPausedState(bool value) { assign(m_jobsPaused, value, &LibraryStore::jobsPausedChanged); }
    const std::optional<double> &jobItemsPerMinute() const { return m_jobItemsPerMinute; }
    void setJobItemsPerMinute(const std::optional<double> &value)
    {
        assign(m_jobItemsPerMinute, value, &LibraryStore::jobItemsPerMinuteChanged);
    }
    // Plain state.
    const std::optional<qint64> &rateJobID() const { return m_rateJobID; }
    void setRateJobID(const std::optional<qint64> &value) { m_rateJobID = value; }
    // Plain state.
    const QList<RateSample> &rateSamples() const { return m_rateSamples; }
    void setRateSamples(const QList<RateSample> &value) { m_rateSamples = value; }
    // Plain state.
    const QDateTime &concurrencyHoldUntil() const { return m_concurrencyHoldUntil; }
    void setConcurrencyHoldUntil(const QDateTime &value) { m_concurrencyHoldUntil = value; }
    AIStatus aiStatus() const { return m_aiStatus; }
    void setAiStatus(AIStatus value) { assign(m_aiStatus, value, &LibraryStore::aiStatusChanged); }
    const std::optional<qint64> &aiLoad() const { return m_aiLoad; }
    void setAiLoad(const std::optional<qint64> &value) { assign(m_aiLoad, value, &LibraryStore::aiLoadChanged); }
    // Checked cycles of the health monitor. Plain state.
    qint64 aiPollTick() const { return m_aiPollTick; }
    void setAiPollTick(qint64 value) { m_aiPollTick = value; }
    const QList<InterruptedPass> &pendingResume() const { return m_pendingResume; }
    void setPendingResume(const QList<InterruptedPass> &value)
    {
        assign(m_pendingResume, value, &LibraryStore::pendingResumeChanged);
    }
    template <class Edit>
    void editPendingResume(Edit &&edit)
    {
        edit(m_pendingResume);
        emit pendingResumeChanged();
    }
    const std::optional<OllamaSetupReason> &ollamaSetup() const { return m_ollamaSetup; }
    void setOllamaSetup(const std::optional<OllamaSetupReason> &value)
    {
        assign(m_ollamaSetup, value, &LibraryStore::ollamaSetupChanged);
    }
    const std::optional<ModelDownloadPrompt> &modelDownloadPrompt() const { return m_modelDownloadPrompt; }
    void setModelDownloadPrompt(const std::optional<ModelDownloadPrompt> &value)
    {
        assign(m_modelDownloadPrompt, value, &LibraryStore::modelDownloadPromptChanged);
    }
    // Plain state.
    const QSet<QString> &approvedModelPulls() const { return m_approvedModelPulls; }
    void setApprovedModelPulls(const QSet<QString> &value) { m_approvedModelPulls = value; }
    // Empty: none. Plain state.
    const VisionAction &pendingVisionAction() const { return m_pendingVisionAction; }
    void setPendingVisionAction(const VisionAction &value) { m_pendingVisionAction = value; }

    // ---- Duplicates and deletion ----
    bool duplicatesActive() const { return m_duplicatesActive; }
    void setDuplicatesActive(bool value)
    {
        assign(m_duplicatesActive, value, &LibraryStore::duplicatesActiveChanged);
    }
    const QString &dupScopeKey() const { return m_dupScopeKey; }
    void setDupScopeKey(const QString &value) { assign(m_dupScopeKey, value, &LibraryStore::dupScopeKeyChanged); }
    const std::optional<DupReport> &dupReport() const { return m_dupReport; }
    void setDupReport(const std::optional<DupReport> &value)
    {
        assign(m_dupReport, value, &LibraryStore::dupReportChanged);
    }
    const QList<DupGroup> &dupGroups() const { return m_dupGroups; }
    void setDupGroups(const QList<DupGroup> &value) { assign(m_dupGroups, value, &LibraryStore::dupGroupsChanged); }
    template <class Edit>
    void editDupGroups(Edit &&edit)
    {
        edit(m_dupGroups);
        emit dupGroupsChanged();
    }
    const std::optional<TaskHandle> &dedupTask() const { return m_dedupTask; }
    void setDedupTask(const std::optional<TaskHandle> &value)
    {
        assign(m_dedupTask, value, &LibraryStore::dedupTaskChanged);
    }
    const std::optional<ImageItem> &duplicateInspectorItem() const { return m_duplicateInspectorItem; }
    void setDuplicateInspectorItem(const std::optional<ImageItem> &value)
    {
        assign(m_duplicateInspectorItem, value, &LibraryStore::duplicateInspectorItemChanged);
    }
    const QHash<QString, qint64> &pendingDupIDByPath() const { return m_pendingDupIDByPath; }
    void setPendingDupIDByPath(const QHash<QString, qint64> &value)
    {
        assign(m_pendingDupIDByPath, value, &LibraryStore::pendingDupIDByPathChanged);
    }
    template <class Edit>
    void editPendingDupIDByPath(Edit &&edit)
    {
        edit(m_pendingDupIDByPath);
        emit pendingDupIDByPathChanged();
    }
    const QList<TrashRestoreEntry> &lastTrashRestore() const { return m_lastTrashRestore; }
    void setLastTrashRestore(const QList<TrashRestoreEntry> &value)
    {
        assign(m_lastTrashRestore, value, &LibraryStore::lastTrashRestoreChanged);
    }
    template <class Edit>
    void editLastTrashRestore(Edit &&edit)
    {
        edit(m_lastTrashRestore);
        emit lastTrashRestoreChanged();
    }
    const std::optional<qint64> &cloudReconcile() const { return m_cloudReconcile; }
    void setCloudReconcile(const std::optional<qint64> &value)
    {
        assign(m_cloudReconcile, value, &LibraryStore::cloudReconcileChanged);
    }

    // ---- Faces and people ----
    const QList<Person> &persons() const { return m_persons; }
    void setPersons(const QList<Person> &value) { assign(m_persons, value, &LibraryStore::personsChanged); }
    template <class Edit>
    void editPersons(Edit &&edit)
    {
        edit(m_persons);
        emit personsChanged();
    }
    const PhotoList &personPhotos() const { return m_personPhotos; }
    const PhotoIndex &personPhotosIndex() const { return m_personPhotosIndex; }
    void setPersonPhotos(const PhotoList &value)
    {
        if (value == m_personPhotos) {
            m_personPhotos = value;
            return;
        }
        m_personPhotos = value;
        m_personPhotosIndex = PhotoIndex(m_personPhotos);
        emit personPhotosChanged();
    }
    template <class Edit>
    void editPersonPhotos(Edit &&edit)
    {
        QList<ImageItem> list = m_personPhotos.toList();
        edit(list);
        m_personPhotos = PhotoList(list);
        m_personPhotosIndex = PhotoIndex(m_personPhotos);
        emit personPhotosChanged();
    }
    const QList<Person> &suggestions() const { return m_suggestions; }
    void setSuggestions(const QList<Person> &value)
    {
        assign(m_suggestions, value, &LibraryStore::suggestionsChanged);
    }
    template <class Edit>
    void editSuggestions(Edit &&edit)
    {
        edit(m_suggestions);
        emit suggestionsChanged();
    }
    const QSet<qint64> &selectedPeople() const { return m_selectedPeople; }
    void setSelectedPeople(const QSet<qint64> &value)
    {
        assign(m_selectedPeople, value, &LibraryStore::selectedPeopleChanged);
    }
    template <class Edit>
    void editSelectedPeople(Edit &&edit)
    {
        edit(m_selectedPeople);
        emit selectedPeopleChanged();
    }
    // A change recomputes the people filter.
    PeopleMatch peopleMatch() const { return m_peopleMatch; }
    void setPeopleMatch(PeopleMatch value);
    // None: the filter is off.
    const std::optional<QSet<qint64>> &peopleFilterFileIDs() const { return m_peopleFilterFileIDs; }
    void setPeopleFilterFileIDs(const std::optional<QSet<qint64>> &value)
    {
        assign(m_peopleFilterFileIDs, value, &LibraryStore::peopleFilterFileIDsChanged);
    }
    template <class Edit>
    void editPeopleFilterFileIDs(Edit &&edit)
    {
        edit(m_peopleFilterFileIDs);
        emit peopleFilterFileIDsChanged();
    }
    const QHash<qint64, QSet<qint64>> &personPhotoIDCache() const { return m_personPhotoIDCache; }
    void setPersonPhotoIDCache(const QHash<qint64, QSet<qint64>> &value)
    {
        assign(m_personPhotoIDCache, value, &LibraryStore::personPhotoIDCacheChanged);
    }
    template <class Edit>
    void editPersonPhotoIDCache(Edit &&edit)
    {
        edit(m_personPhotoIDCache);
        emit personPhotoIDCacheChanged();
    }
    const std::optional<FaceScanProgress> &faceScan() const { return m_faceScan; }
    void setFaceScan(const std::optional<FaceScanProgress> &value)
    {
        assign(m_faceScan, value, &LibraryStore::faceScanChanged);
    }
    const std::optional<TaskHandle> &faceScanTask() const { return m_faceScanTask; }
    void setFaceScanTask(const std::optional<TaskHandle> &value)
    {
        assign(m_faceScanTask, value, &LibraryStore::faceScanTaskChanged);
    }
    bool engineFaceRecognition() const { return m_engineFaceRecognition; }
    void setEngineFaceRecognition(bool value)
    {
        assign(m_engineFaceRecognition, value, &LibraryStore::engineFaceRecognitionChanged);
    }

    // ---- Apple Photos import ----
    const std::optional<CloudPhase> &cloudDownload() const { return m_cloudDownload; }
    void setCloudDownload(const std::optional<CloudPhase> &value)
    {
        assign(m_cloudDownload, value, &LibraryStore::cloudDownloadChanged);
    }
    const std::optional<CloudPhase> &cloudProcess() const { return m_cloudProcess; }
    void setCloudProcess(const std::optional<CloudPhase> &value)
    {
        assign(m_cloudProcess, value, &LibraryStore::cloudProcessChanged);
    }
    const QSet<qint64> &cloudBatchJobIDs() const { return m_cloudBatchJobIDs; }
    void setCloudBatchJobIDs(const QSet<qint64> &value)
    {
        assign(m_cloudBatchJobIDs, value, &LibraryStore::cloudBatchJobIDsChanged);
    }
    template <class Edit>
    void editCloudBatchJobIDs(Edit &&edit)
    {
        edit(m_cloudBatchJobIDs);
        emit cloudBatchJobIDsChanged();
    }
    // Plain state.
    const std::optional<TaskHandle> &cloudImportTask() const { return m_cloudImportTask; }
    void setCloudImportTask(const std::optional<TaskHandle> &value) { m_cloudImportTask = value; }

    // ---- Message line, sheets and updates ----
    // The one message line (MessageBoard): the newest text wins, and nothing older comes back.
    const std::optional<QString> &lastMessage() const { return m_messages.text(); }
    const MessageBoard &messages() const { return m_messages; }
    // Puts up a text of the action as the newest: its failure or a refusal, or (`success`) what
    // it got done.
    void report(MessageBoard::Action action, const QString &text,
                MessageBoard::Tone tone = MessageBoard::Tone::problem)
    {
        m_messages.post(action, text, tone);
        emit lastMessageChanged(); // the same words again are a new text, newer than any notice
    }
    void reportDone(MessageBoard::Action action, const QString &text)
    {
        report(action, text, MessageBoard::Tone::success);
    }
    // The action succeeded with nothing to say: its earlier text goes while it is still the newest.
    void reportSuccess(MessageBoard::Action action)
    {
        if (m_messages.succeeded(action))
            emit lastMessageChanged();
    }
    // The user closed the line: the text up goes.
    void closeLastMessage()
    {
        if (m_messages.clear())
            emit lastMessageChanged();
    }
    // A stamp for a window's notice going up now, ordered with the texts (MessageBoard::shown).
    quint64 stampNotice() { return m_messages.stampNotice(); }
    bool showFeatureTour() const { return m_showFeatureTour; }
    void setShowFeatureTour(bool value) { assign(m_showFeatureTour, value, &LibraryStore::showFeatureTourChanged); }
    bool showWhatsNew() const { return m_showWhatsNew; }
    void setShowWhatsNew(bool value) { assign(m_showWhatsNew, value, &LibraryStore::showWhatsNewChanged); }
    const std::optional<AppRelease> &availableUpdate() const { return m_availableUpdate; }
    void setAvailableUpdate(const std::optional<AppRelease> &value)
    {
        assign(m_availableUpdate, value, &LibraryStore::availableUpdateChanged);
    }
    const std::optional<QString> &updateCheckMessage() const { return m_updateCheckMessage; }
    void setUpdateCheckMessage(const std::optional<QString> &value)
    {
        assign(m_updateCheckMessage, value, &LibraryStore::updateCheckMessageChanged);
    }
    // A new library whose name is being asked for.
    const std::optional<QUrl> &namingNewLibrary() const { return m_namingNewLibrary; }
    void setNamingNewLibrary(const std::optional<QUrl> &value)
    {
        assign(m_namingNewLibrary, value, &LibraryStore::namingNewLibraryChanged);
    }

    // ---- Library names and recent libraries (LibraryStoreNames.cpp) ----

    // Makes the library the "currentLibrary" default and the first of the recent ones.
    void rememberOpenedLibrary(const QUrl &library);
    // The recent libraries, newest first; paths that no longer exist are kept.
    QList<QUrl> recentLibraryURLs() const;
    // Stores the name trimmed of spaces and tabs; a blank name removes the library's entry.
    void setLibraryName(const QString &name, const QUrl &library);
    // The stored name, else the package name without ".korimbel", else the folder or file name.
    QString libraryDisplayName(const QUrl &library) const;
    // Whether the open library is a package file rather than an older photo folder.
    bool currentLibraryIsFile() const;
    // The library's local path (the URL's path when it is not a file URL).
    static QString libraryPath(const QUrl &library);
    // The last component of the library's path ("/a/b/" names b, as "/a/b" does); the path itself
    // when it has none.
    static QString libraryFileName(const QUrl &library);
    // Spaces and tabs trimmed off both ends: a line break is part of a name.
    static QString trimmedOfBlanks(const QString &text);
    // Whether the text is spaces, tabs and other space separators only (line breaks are not).
    static bool isBlank(const QString &text);

    static constexpr int maxRecentLibraries = 10;

    // ---- Update check, app flags and the diagnostic summary (LibraryStoreUpdates.cpp) ----

    QCoro::Task<> checkForUpdates(bool userInitiated);
    // A short plain-text state summary for bug reports, scrubbed like the session log.
    QString diagnosticsSummary() const;

    // ---- Start-up, opening a library and the connect sequence (LibraryStoreConnect.cpp) ----

    // The launch step: opens the saved library, else adopts an engine already listening, else
    // ends in noLibrary.
    QCoro::Task<> bootstrap();
    // The disconnected screen's retry: reopens the current library, or bootstraps without one.
    QCoro::Task<> retryConnection();
    // The file URL of the "currentLibrary" default; none when it is absent.
    std::optional<QUrl> savedLibraryURL() const;
    // Opens or switches to a library: makes sure an engine serves it, then connects.
    QCoro::Task<> openLibrary(QUrl library);
    // Forgets the selections, filters and caches of the previous library.
    void resetLibraryState();
    // Loads the library from the engine: the store's general reload.
    using QObject::connect;
    QCoro::Task<> connect();
    // Compares the running engine's build with the engine executable this application would start.
    QCoro::Task<> checkEngineBuild();
    // Reads the engine settings and takes the engine-side library name as the display name.
    QCoro::Task<> loadSettings();
    // Reads the engine's disk usage; a failed read keeps the figures shown. Never fails.
    QCoro::Task<> loadUsage();
    // Reads the engine's hardware profile, with retries; never fails.
    QCoro::Task<> refreshCompute();
    // Raised whenever the user picks a library (or none): replies of a connect, recovery or
    // restart begun for an older pick are dropped. Plain state.
    quint64 connectGeneration() const { return m_connectGeneration; }

    // The photos the user is looking at: a collection (none: all photos), an album or a smart
    // collection. The duplicate review and the filters leave it as it is.
    struct PhotoScope {
        std::optional<qint64> collection;
        std::optional<qint64> album;
        std::optional<qint64> smartCollection;
        friend bool operator==(const PhotoScope &, const PhotoScope &) = default;
    };
    PhotoScope photoScope() const { return {m_selectedCollectionID, m_selectedAlbumID, m_activeSmartCollectionID}; }

    // Every await is a point where the world may change: the window closes and the store goes,
    // another library opens, the user picks another collection. The rule for every co_await in the
    // store and the views: take a ticket before the first await, and after each await end quietly
    // once it is superseded, having moved, deleted, published or reported nothing further. A view
    // checks its own QPointer as well.
    //
    //     const LibraryTicket ticket = scopeTicket();   // the scope the user confirmed
    //     co_await loadAllImages();
    //     if (ticket.superseded())
    //         co_return;                                // another library or scope: nothing moves
    //     co_await trashPhotos(photosMarkedDelete());
    //
    // libraryTicket() is superseded when the store is destroyed (a task may be resumed after that,
    // when its reply comes in: `storeGone()` then says that nothing of the store may be touched)
    // or the user picks another library (or none). scopeTicket() is superseded as well when the
    // user picks another photo scope; it is for work on "the photos shown", such as trashing the
    // rejects. duplicatesTicket() is the same for the duplicate review's scope. Work on a target
    // named when it started (a collection's backup, a lock, a gallery's photo ids) holds a library
    // ticket: browsing elsewhere meanwhile changes nothing of it.
    class LibraryTicket {
    public:
        bool superseded() const
        {
            return libraryChanged() || (m_scope && *m_scope != m_store->photoScope())
                   || (m_dupScope && *m_dupScope != m_store->m_dupScopeKey);
        }
        bool libraryChanged() const { return storeGone() || m_generation != m_store->m_connectGeneration; }
        bool storeGone() const { return m_store.isNull(); }

    private:
        friend class LibraryStore;
        LibraryTicket(const LibraryStore &store, std::optional<PhotoScope> scope, std::optional<QString> dupScope)
            : m_store(&store), m_generation(store.m_connectGeneration), m_scope(std::move(scope)),
              m_dupScope(std::move(dupScope))
        {
        }
        QPointer<const LibraryStore> m_store;
        quint64 m_generation;
        std::optional<PhotoScope> m_scope;  // none: any photo scope
        std::optional<QString> m_dupScope; // none: any duplicate scope
    };
    LibraryTicket libraryTicket() const { return LibraryTicket(*this, std::nullopt, std::nullopt); }
    LibraryTicket scopeTicket() const { return LibraryTicket(*this, photoScope(), std::nullopt); }
    LibraryTicket duplicatesTicket() const { return LibraryTicket(*this, std::nullopt, m_dupScopeKey); }

    static constexpr int computeTries = 3;
    static constexpr std::chrono::milliseconds computeRetryPause{500};
    static constexpr std::chrono::milliseconds probeTimeout{1000};

    // ---- Engine health, recovery and throttle (LibraryStoreHealth.cpp) ----

    // Sends the background-utilization level and whether the application is active; fire and forget.
    void applyThrottle(bool appActive);
    // The machine woke from sleep.
    void handleWake();
    // Starts the health monitor once per process, for a local engine only.
    void startHealthMonitor();
    // Waits for a slow engine, restarts a dead or hung one for the open library and reconnects,
    // or reports the engine as failed.
    QCoro::Task<> recoverEngine();
    // The user's "Restart Engine".
    QCoro::Task<> restartEngine();
    // The user's "Stop Engine".
    QCoro::Task<> stopEngine();

    static constexpr std::chrono::milliseconds monitorInterval{3000};
    static constexpr std::chrono::milliseconds healthCheckTimeout{5000};
    static constexpr std::chrono::milliseconds recheckPause{400};
    static constexpr int aiStatusEveryCycles = 5;
    static constexpr std::chrono::milliseconds ownEngineRecoveryStep{2000};
    static constexpr std::chrono::milliseconds ownEngineRecoveryLimit{60000};
    static constexpr std::chrono::milliseconds recoveryStep{1000};
    static constexpr std::chrono::milliseconds recoveryLimit{8000};

private:
    // The monitor holds the store weakly: it ends once the store is gone.
    static QCoro::Task<> runHealthMonitor(QPointer<LibraryStore> store, TaskHandle handle);
    // Follows the queue (followJobs) and answers the focus job as last seen; none without one, or
    // once the library was left.
    QCoro::Task<std::optional<Job>> followQueue(std::optional<qint64> focus);
    // The one poll loop of the job followers; it holds the store weakly.
    static QCoro::Task<> runJobFollowLoop(QPointer<LibraryStore> store, std::shared_ptr<JobFollowLoop> loop);
    // Applies one queue read (none: it failed) to the job fields; true while a job is active.
    bool applyFollowedQueue(const std::optional<JobsResponse> &reply);
    // Sends one describe request and follows its job; a failure goes to lastMessage after the prefix.
    QCoro::Task<> startDescribe(QJsonObject body, QString failurePrefix);
    // Runs a waiting AI action in a task of its own.
    static QCoro::Task<> runVisionAction(VisionAction action);
    std::shared_ptr<JobFollowLoop> m_followLoop;
    // Passes resumed, skipped or dismissed since the library was opened.
    QSet<qint64> m_settledPasses;
    bool m_externalAIKeyKept{false};
    quint64 m_connectGeneration{0};

public:

    // ---- Photo list: scopes, paging, sort order, search, bookmarks (LibraryStoreImages.cpp) ----

    // Runs after every assignment of selectedCollectionID, with the previous value.
    void selectedCollectionIDDidChange(std::optional<qint64> previous);
    // Leaves the duplicate, smart-collection and album scopes for the collection (none: all photos).
    void selectCollection(std::optional<qint64> id);
    // Leaves the duplicate and smart-collection scopes for the album.
    void selectAlbum(qint64 id);
    // The first page (or the whole album) of the current scope and its statistics; never fails.
    QCoro::Task<> reloadImages();
    // Appends the next page of the current scope; never fails.
    QCoro::Task<> loadMoreImages();
    // Loads every remaining page of the current list, waiting for a page or reload already under
    // way instead of asking twice. Stops after a failed page; true when every page arrived.
    QCoro::Task<bool> loadAllImages();
    // The defaults key of the current scope's sort order.
    QString sortOrderKey() const;
    // Fills searchResults; never fails. Of overlapping searches, only the latest one's reply is
    // kept. The words become the running search (blank words end it).
    QCoro::Task<> search(QString text);
    // The words of the running search, whose results are shown; none while no search runs.
    const std::optional<QString> &runningSearch() const { return m_runningSearch; }
    // Asks the engine again for the running search: the photos it covers changed (a collection
    // opened or closed, photos trashed, restored or imported). Nothing without a running search.
    QCoro::Task<> refreshSearch();
    // Reads the bookmarks of the selected collection (0: all photos and albums); never fails.
    QCoro::Task<> loadBookmarks();
    // Reads again every list whose latest read failed: the photos (or their failed next page), the
    // albums, the smart collections, the bookmarks. Asked by the user, a failure that comes again
    // is reported again; run after the engine answered a health check (at most one at a time),
    // a repeated failure stays quiet. Never fails.
    QCoro::Task<> retryFailedLists(bool asked);
    // Sets the bookmark, or clears it when it is the bookmarked one; never fails.
    QCoro::Task<> bookmarkGroup(QString groupID);
    QCoro::Task<> bookmarkPhoto(qint64 photoID);
    void clearPeopleFilter();
    void clearPlaceFilter();
    // The counts of a list of photos: a decision counts first, then the engine's hard reject.
    static CollectionStats localCollectionStats(const PhotoList &photos) { return LoadedList::localCounts(photos); }

    // ---- Decisions, rotation and edit render (LibraryStoreDecisions.cpp) ----

    // Each saves through the engine and puts the engine's record in place; a failure goes to
    // lastMessage and leaves the photo as it was. None of them throws.
    QCoro::Task<> setDecision(qint64 id, QString decision, int stars);
    QCoro::Task<> setDecision(QList<qint64> items, QString decision, int stars);
    QCoro::Task<> rotate(QList<ImageItem> photos, bool clockwise);
    QCoro::Task<> setEditRender(ImageItem photo, bool apply);
    // Replaces the first photo with the item's id in images, personPhotos and searchResults, each
    // list notifying once. The groups show the new record at once; they rebuild at their next read
    // only when it moves the photo to another group, place or kind.
    void applyUpdatedItem(const ImageItem &item);
    // The same for several photos in one pass over each list; the latest record of a photo wins.
    void applyUpdatedItems(const QList<ImageItem> &items);
    // A write of a photo the user makes elsewhere (the EXIF editor's save) goes through the list's
    // owner as the decisions do: wanted when the user makes it (from then on no read takes the
    // photo's row), sent once its turn comes (every earlier write of the photo settled; false when
    // it was dropped with its library or the store went), then handed back with its outcome.
    LoadedList::Write photoWriteWanted(qint64 id, LoadedList::WriteKind kind = LoadedList::WriteKind::record)
    {
        return m_list.writeWanted(id, kind);
    }
    QCoro::Task<bool> photoWriteTurn(LoadedList::Write write);
    void photoWriteAnswered(const LoadedList::Write &write, const ImageItem &record);
    // How a write failed, and the text the message line puts after the operation's prefix: the
    // engine's refusal as described (the photo stays as it was), or any other failure, after which
    // the engine may hold the write: "the save could not be confirmed", and the photo and the
    // counts are read again once the writes settle.
    struct PhotoWriteFailure {
        LoadedList::WriteFailure kind = LoadedList::WriteFailure::refused;
        QString text;
        static PhotoWriteFailure of(const std::exception &error);
    };
    void photoWriteFailed(const LoadedList::Write &write, LoadedList::WriteFailure failure);
    // Until no write of a photo is out (a decision made just before the rejects go to the Trash):
    // each settles, answered, failed, or dropped with its library. Ends as well when the store goes.
    QCoro::Task<> waitForPhotoWrites();
    // One wait of those: until a write of a photo settles, or the pause that re-checks; false when
    // the store went meanwhile.
    QCoro::Task<bool> nextPhotoWriteSettled();

    // ---- Photo groups and siblings (LibraryStoreGroups.cpp) ----

    // Keys the group and sibling caches: changes with every reload and every change of length.
    qint64 imageListKey() const;
    // The groups of the loaded photos, in the order of their earliest loaded frame; cached. The
    // groups refer to the store's rows instead of copying them (PhotoRowList).
    QList<PhotoGroup> groups();
    // The members of all groups, group after group; cached.
    PhotoRowList flattenedGroups();
    // Whether groups() answers from its cache for the list loaded now.
    bool groupsCached() const;
    // Groups the loaded photos off the UI thread and keeps the groups when the list is still the
    // one they were built from; true when the cache then holds the groups of the current list.
    QCoro::Task<bool> prepareGroups();
    // Photo id to its position in flattenedGroups(); cached.
    QHash<qint64, qint64> groupIndex();
    std::optional<PhotoGroup> group(const QString &id);
    // The other loaded frames of the photo's cluster, suggested frame first; the last answer is cached.
    QList<ImageItem> siblings(const ImageItem &photo);
    // None when the photo has no siblings.
    std::optional<GroupKind> siblingKind(const ImageItem &photo);
    // The clusters the loaded photos of `ids` are frames of.
    QSet<QString> clustersOfLoaded(const QSet<qint64> &ids) const;
    // The loaded frames of the clusters read again from the engine, which renumbers a cluster a
    // frame left (its size, the ranks, the keeper); a frame the user changed meanwhile keeps the change.
    QCoro::Task<> rereadClusterFrames(QSet<QString> clusters);
    static QList<PhotoGroup> buildPhotoGroups(const PhotoList &photos);
    static bool isBurst(const QList<ImageItem> &photos);
    static bool isPHashIdentical(const QList<ImageItem> &photos);

    // ---- Jobs, queue control and interrupted passes (LibraryStoreJobs.cpp) ----
    // None of these throws; engine failures are handled as each says.

    // How the focus job stands to the action that started it.
    enum class FollowedJob {
        whole, // the job is the action: its success is the action's
        step,  // one of several: the action reports its own end
    };
    // Follows the engine's queue until nothing is queued or running, reloading the library once per
    // cycle, then reports the focus job's failure on the message line as `action`'s, or its success
    // (when it is the whole action). All followers share one poll loop (one queue read and one
    // connect() per cycle). Returns without a report when the library is left meanwhile.
    QCoro::Task<> followJobs(std::optional<qint64> focus, MessageBoard::Action action,
                             FollowedJob job = FollowedJob::whole);
    // The same with no job of its own: it reports nothing.
    QCoro::Task<> followJobs();
    // One read of the queue into jobs, activeJob, jobsPaused and maxConcurrent; a failed read
    // changes nothing.
    QCoro::Task<> refreshJobs();
    // Sets jobsPaused at once and tells the engine; errors are ignored.
    QCoro::Task<> setJobsPaused(bool paused);
    // Three jobs at once or one; the engine's reported value is ignored for the next 3 seconds.
    QCoro::Task<> setParallelJobs(bool parallel);
    // Drops the finished jobs from the list at once, asks the engine to do the same, then refreshes.
    QCoro::Task<> clearFinishedJobs();
    // Cancels activeJob, if there is one; errors are ignored and nothing is refreshed.
    QCoro::Task<> cancelActiveJob();
    // Running engine jobs (not the Apple Photos import's batches) plus on-device tasks in progress.
    int runningWorkCount() const;
    // The engine's settings were saved: shown, and what the engine started for them (rating every
    // photo again after the culling checks changed) is followed until it ends, so that every view
    // shows its outcome.
    void engineSettingsSaved(const EngineSettings &saved);
    // Takes the engine's concurrency unless the user's last change is younger than the hold.
    void applyServerConcurrency(int reported);
    // Samples the active job's progress into jobItemsPerMinute.
    void updateJobRate(const std::optional<Job> &job);
    // Loads the passes the last quit interrupted into pendingResume, without the ones already
    // resumed, skipped or dismissed while this library is open; never fails.
    QCoro::Task<> loadPendingPasses();
    // Empties pendingResume, has the engine continue the listed passes (none: forget them all),
    // refreshes the queue and follows it when a job is active and no duplicate scan follows already.
    QCoro::Task<> resumeInterruptedPasses(QList<qint64> ids);
    // The resume sheet went away without a choice: the passes are not offered again, and the
    // engine is told nothing.
    void dismissInterruptedPasses();

    static constexpr std::chrono::milliseconds followPollInterval{600};
    static constexpr std::chrono::milliseconds concurrencyHold{3000};
    static constexpr std::chrono::milliseconds rateWindow{20000};
    static constexpr int parallelJobLimit = 3;

    // ---- Local AI readiness, description passes and learning (LibraryStoreAI.cpp) ----

    // Sets aiStatus and aiLoad from the engine's Ollama status; never fails.
    QCoro::Task<> refreshAIStatus();
    // Runs the action when Ollama is installed; otherwise keeps it waiting and asks for the setup.
    QCoro::Task<> ensureOllamaInstalled(std::function<void()> then);
    // The setup sheet's check: true when Ollama runs now (the waiting action has then started).
    QCoro::Task<bool> recheckOllama();
    // True when the pass can run; otherwise keeps the retry waiting behind the setup sheet or the
    // download question, or writes why to lastMessage.
    QCoro::Task<bool> ensureVisionReady(QString model, VisionAction retry);
    QCoro::Task<VisionCheckOutcome> visionCheck(QString model);
    // Whether Ollama lists the model, or another tag of it; false when the list can't be read.
    QCoro::Task<bool> installedModelsContain(QString model);
    // None when the model loads; else what to tell the user. Downloads a missing model first.
    QCoro::Task<std::optional<QString>> modelLoadCheck(QString model);
    // Downloads the model as an engine job and follows it; none when the model is there afterwards.
    QCoro::Task<std::optional<QString>> pullModel(QString model);
    // The download question's "Download & Continue".
    void approveModelDownload();
    // The settings window's plain download.
    QCoro::Task<> downloadModel(QString model);
    static bool isModelMissingError(const QString &error);
    static QString modelDownloadSizeText(const QString &model);

    QCoro::Task<> describeLibrary(QString model, QString theme, bool all);
    QCoro::Task<> describeCollection(qint64 collectionID, QString model, QString theme);
    QCoro::Task<> describeSmartCollection(SmartCollection smart, QString model, QString theme);
    // The ids of the photos the window shows when it opens the smart collection, the set every job
    // and count of it takes (SmartCollectionMatch): the engine's answer to its search, unfiltered and
    // in that answer's order, or without a search the library's photos by name that pass its status
    // and star tests; empty when they can't be read.
    QCoro::Task<QList<qint64>> imageIDs(SmartCollection smart);
    // Whether photos would go to an external AI service: the setting on and a key kept.
    bool externalAIActive() const;
    // Reads whether an external AI key is kept (only while the setting is on); call after the
    // settings or the key changed. Never fails.
    QCoro::Task<> refreshExternalAIKey();
    // Has the engine learn from the decisions, reloads the library, and answers the summary; none
    // (and a message) when it failed.
    QCoro::Task<std::optional<LearnSummary>> learnFromDecisions();

    // ---- Duplicates and deletion (LibraryStoreDuplicates.cpp) ----
    // None of these throws; failures are reported as each says.

    // One collection of the sidebar's duplicates tree; compared over all fields, children included.
    struct DupTreeNode {
        qint64 id = 0;
        QString name;
        qint64 subtreeCount = 0; // groups lying wholly in this subtree
        qint64 directExact = 0;  // exact groups lying directly in this collection
        qint64 directLikely = 0; // likely groups lying directly in this collection
        QList<DupTreeNode> children; // ordered by name
        friend bool operator==(const DupTreeNode &a, const DupTreeNode &b)
        {
            // Spelled out: a defaulted comparison cannot see through the list of its own type.
            return a.id == b.id && a.name == b.name && a.subtreeCount == b.subtreeCount && a.directExact == b.directExact
                   && a.directLikely == b.directLikely
                   && std::equal(a.children.begin(), a.children.end(), b.children.begin(), b.children.end());
        }
    };
    struct DupTree {
        QList<DupTreeNode> nodes;
        qint64 across = 0; // groups whose members share no collection
        friend bool operator==(const DupTree &a, const DupTree &b)
        {
            return a.across == b.across && std::equal(a.nodes.begin(), a.nodes.end(), b.nodes.begin(), b.nodes.end());
        }
    };

    // Enters duplicate mode for a scope key ("all", "across", "c<id>", "c<id>|exact",
    // "c<id>|likely") and reloads the duplicates.
    void showDuplicates(const QString &scope);
    // Loads the library's duplicate report and all its groups; never fails.
    QCoro::Task<> loadDuplicates();
    // Has the engine scan the library (none) or a collection, and follows the scan; one follower.
    QCoro::Task<> startDuplicateScan(std::optional<qint64> collection);
    // Asks the engine to cancel every scan that has not ended, in the order of jobs.
    QCoro::Task<> cancelDedupJobs();
    // Deletes the engine's results and forgets them here, whether or not the engine answered.
    QCoro::Task<> clearDuplicates();
    // Fetches the photo record of the member selected in the review (none: clears it).
    QCoro::Task<> fetchDuplicateInspectorItem(std::optional<qint64> id);
    bool isDedupRunning() const;

    // Scopes and the tree. What the review reads at every redraw is kept until the groups, the scope
    // or the collections change; a decision updates it in place.
    QList<DupGroup> scopedDupGroups() const;
    // The members of the scoped groups marked "delete", group by group; a photo marked "keep" in
    // any group is not among them.
    QList<DupMember> scopedDupMembers() const;
    // How many members of the scope are marked "delete", and how many of those live in the photo library.
    qsizetype scopedDupDeleteCount() const;
    qsizetype scopedDupCloudDeleteCount() const;
    QString dupScopeTitle(const QString &key) const;
    DupTree dupTree() const;
    // The group holding the file, as the store has it now; the first when there are several.
    std::optional<DupGroup> dupGroupOfMember(qint64 fileId) const;
    // Raised by every change of dupGroups.
    quint64 dupGroupsRevision() const { return m_dupGroupsRevision; }
    // The groups the latest change of dupGroups touched, as they are now, when all it did was set
    // members' actions (a decision); none after any other change.
    const std::optional<QList<DupGroup>> &lastDupActionEdit() const { return m_lastDupActionEdit; }
    // Collection id to its parent (0 at the top); a repeated id keeps the later entry.
    static QHash<qint64, qint64> collectionParentMap(const QList<PhotoCollection> &collections);
    // The deepest collection holding every member, directly or below; 0 when none does.
    static qint64 commonCollection(const DupGroup &group, const QHash<qint64, qint64> &parents);
    // From the top-level collection down to the id; stops at an id met before.
    static QList<qint64> collectionRootPath(qint64 id, const QHash<qint64, qint64> &parents);

    // Decisions: written into dupGroups first, then sent to the engine.
    QCoro::Task<> markDuplicates(QList<qint64> fileIDs, QString action);
    QCoro::Task<> keepOnly(qint64 fileID, QList<DupMember> members);
    // "Accept Suggestions" over the groups: the suggested keeps, then the suggested deletes except
    // a photo that any group suggests keeping.
    QCoro::Task<> acceptDuplicateSuggestions(QList<DupGroup> groups);
    QCoro::Task<> dismissDuplicateGroup(DupGroup group);
    // One mark sent, its failure reported; whether the engine took it (false also once the library
    // was left). Its success is the caller's to report.
    QCoro::Task<bool> sendDuplicateMarks(QList<qint64> fileIDs, QString action);

    static constexpr int dupGroupsPageSize = 500;
    static constexpr int duplicatePageSize = dupGroupsPageSize;
    // Pages of groups fetched while earlier ones are still being decoded.
    static constexpr int dupGroupsPagesAhead = 4;
    static inline const QStringList dedupCancelStates{QStringLiteral("running"), QStringLiteral("queued"),
                                                      QStringLiteral("held")};

    // ---- Moving photos to the Trash and back (LibraryStoreTrash.cpp) ----

    // The loaded photos marked "delete", in list order.
    QList<ImageItem> photosMarkedDelete() const;
    // The bytes of the members the current scope marks "delete" (kept with the scope's reads).
    qint64 scopedDupDeleteBytes() const;
    // Moves the photos' files away (off the UI thread), but never an original of the photo library,
    // and forgets the ones that left their place; a catalog that could not follow is reported in
    // lastMessage.
    QCoro::Task<TrashOutcome> trashPhotos(QList<ImageItem> photos);
    // The statistics of the current scope again: an album counted from its list, else the engine's
    // counts of the selected collection; a failure keeps the old ones.
    QCoro::Task<> reloadStats();
    // Moves the scope's members marked "delete", but never an original of the photo library;
    // remembers the moves for one restore.
    QCoro::Task<TrashOutcome> trashDuplicates();
    // The second pass once the user approved fallback folders on these volumes.
    QCoro::Task<TrashOutcome> trashApprovedFallbacks(QSet<QString> approvedRoots, QStringList paths);
    QCoro::Task<> forgetDeletedFiles(QStringList trashed, QList<Trasher::Move> fallbackMoves);
    // Puts the last batch back and has the engine index it again; reports through lastMessage.
    QCoro::Task<> restoreFromTrash();
    const Trasher &trasher() const;

    // ---- Apple Photos duplicates (LibraryStoreCloudDuplicates.cpp) ----

    enum class CloudDeleteMode { album, systemDelete, report };
    static const QList<CloudDeleteMode> allCloudDeleteModes;
    static QString rawValue(CloudDeleteMode mode);
    static std::optional<CloudDeleteMode> cloudDeleteMode(const QString &rawValue);
    struct CloudCullResult {
        CloudDeleteMode mode = CloudDeleteMode::album;
        qint64 total = 0;
        qint64 matched = 0;
        qint64 missing = 0;
        bool reportSaved = false;
        std::optional<QString> error;
        friend bool operator==(const CloudCullResult &, const CloudCullResult &) = default;
    };
    // The member's photo library identifier: its source reference after "applephotos:".
    static std::optional<QString> applePhotosIdentifier(const DupMember &member);
    // The identifiers of the scope's members marked "delete", in member order.
    QStringList applePhotosIdentifiers() const;
    static QString cloudDeleteModeText(CloudDeleteMode mode);
    QCoro::Task<CloudCullResult> cullApplePhotosDuplicates(CloudDeleteMode mode);
    // Drops the duplicates whose photos the user has deleted in the photo library.
    QCoro::Task<> recheckApplePhotos();
    // Removes the photos from the duplicates, the loaded photos and the engine's catalog.
    QCoro::Task<> deleteDuplicates(QList<qint64> fileIDs);
    // Asks where to save the report and writes it; whether it was written.
    bool saveCloudDuplicatesReport(const QString &text);

private:
    // One Apple Photos import run (LibraryStorePhotosImport.cpp): the task holds the store weakly.
    struct ApplePhotosRun;
    static QCoro::Task<> applePhotosImportTask(QPointer<LibraryStore> store, std::shared_ptr<ApplePhotosRun> run);
    void applePhotosDownloadProgress(int done, int total, qint64 bytes);
    static QCoro::Task<> applePhotosBatchTask(QPointer<LibraryStore> store, std::shared_ptr<ApplePhotosRun> run,
                                              QStringList paths, QStringList assetIDs);
    void finishApplePhotosImport();

    // Follows a scan, reloads the duplicates, then lets dedupTask go; it holds the store weakly.
    static QCoro::Task<> runDedupFollower(QPointer<LibraryStore> store, qint64 jobID, TaskHandle handle);
    // Calls the function with the position of each group of the current scope, in order.
    void visitScopedDupGroups(const std::function<void(qsizetype)> &visit) const;
    // The current scope's reads, built when none are kept.
    const DupScope &dupScope() const;
    // Sets the action of every member that is one of the files, in every group, and says which
    // groups changed; what the review keeps follows.
    void setDupActions(const QSet<qint64> &fileIDs, const QString &action);
    // Lets the kept reads go when the groups, the scope or the collections change otherwise.
    void observeDuplicates();
    // Indexes where each file sits among the groups, sorting on the pool.
    void indexDupMembersOffThread();
    // That index, made here when the pool has not made it yet.
    const DupMemberIndex &dupMembers() const;
    // The file ids of the members of every group whose "action" or "suggested" is the value.
    QSet<qint64> dupFileIDsWith(const QString &field, const QString &value) const;
    // Sets dupReport from the engine (none when that fails); drops a reply for a library left.
    QCoro::Task<> reloadDupReport();
    // The user's marks and dismissals made since a load of the groups was sent, or still out then,
    // put back into what it read: a reply that left before them never undoes them.
    void keepUserDupWrites(QList<DupGroup> &groups, UserWrites::Mark marksRead, UserWrites::Mark dismissalsRead);
    // Runs the Trasher off the UI thread on the paths that are not originals of the photo library;
    // every route to the Trash goes through here.
    QCoro::Task<TrashOutcome> trashOffThread(QStringList paths, QSet<QString> approvedRoots);
    // Removes the photos with these ids from images (one change) and from the engine's catalog;
    // the engine's error text when the catalog refused, else none.
    QCoro::Task<std::optional<QString>> forgetPhotos(QList<qint64> ids);
    mutable std::shared_ptr<const Trasher> m_systemTrasher;
    // Raised by every inspector fetch: only the latest one writes.
    quint64 m_inspectorFetch{0};
    // The user's keep and delete marks (by file id) and dismissed groups (by group id), set against
    // the loads of the groups; a load older than the list shown (one sent before another load that
    // landed, or before the results were cleared) is dropped whole.
    UserWrites m_dupMarks;
    UserWrites m_dupDismissals;
    ListReads m_dupGroupReads;

public:

    // ---- Faces and people (LibraryStoreFaces.cpp) ----

    // Adds the person to selectedPeople, or takes it out, then recomputes the people filter.
    QCoro::Task<> togglePerson(qint64 personID);
    // Sets peopleFilterFileIDs from selectedPeople and peopleMatch; never fails. Only the latest
    // of overlapping recomputes stores its result.
    QCoro::Task<> recomputePeopleFilter();
    // The ids of the person's photos across the library, cached; empty when they can't be read
    // (not cached then, so the next call asks again).
    QCoro::Task<QSet<qint64>> personPhotoIDs(qint64 personID);

    // Face scans (LibraryStoreFaces.cpp). Every scan start takes the one guard: while a scan runs
    // (faceScanTask set, or faceScan, or an engine "faces" job active) another start only says so
    // in lastMessage. Each run keeps its handle in faceScanTask, so Stop reaches it, and lets go of
    // faceScanTask at its end only while it still holds its own handle. None of them throws.

    // faceScan set, or the active engine job is a face scan.
    bool isFaceScanRunning() const;
    // The people screen's and the sidebar's scan (none: the whole library), with "Scanning faces…".
    void startFaceScan(std::optional<qint64> collection);
    // The same scan awaited by its caller (the empty state's button, the import's faces step),
    // without "Scanning faces…".
    QCoro::Task<> runFaceScan(std::optional<qint64> collection);
    // The sidebar's scan of a smart collection's photos; a running scan makes it do nothing.
    void startFaceScan(SmartCollection smart);
    // Stops the face scan: the on-device scan at its next photo, the engine's by cancelling its job.
    void stopFaceScan();
    // Sets engineFaceRecognition from the engine's face status; false when it can't be read.
    QCoro::Task<> refreshFaceStatus();
    // The engine's scan of the library, or of the collection's own photos; false when the engine
    // lacks face recognition (the caller then scans on this computer), true otherwise (done, or a
    // failure already reported).
    QCoro::Task<bool> scanFacesWithEngine(std::optional<qint64> collection = std::nullopt);
    // Lets go of faceScanTask when it is set.
    void clearFaceScanTask();
    // Sets faceScan to (done, total); holds the store weakly.
    FaceScanner::Progress faceScanProgressHandler();

    // Person operations (LibraryStorePeople.cpp). Each one that changes the catalog's persons ends
    // with the persons refresh: the people filter's cache emptied, the filter off, persons
    // reloaded. Of overlapping persons reloads only the latest one sent is kept.

    // The number of persons merged away; 0 on failure (nothing is refreshed then).
    QCoro::Task<qint64> consolidatePersons(std::optional<double> max);
    QCoro::Task<> deletePersons(QSet<qint64> ids);
    // Merges the picked persons into the best of them: named before unnamed, then more photos,
    // then the earlier one. Fewer than two picked: nothing.
    QCoro::Task<> mergeSelectedPersons(QSet<qint64> ids);
    // Trims the name; a clash with another person's name (case aside) merges that person in
    // first. True when the name was saved; a failure goes to lastMessage.
    QCoro::Task<bool> renamePerson(qint64 id, QString name);
    // Moves the person's faces of the selected collection to a person of that name; that person's
    // id, none without a selected collection or on failure (then lastMessage says why).
    QCoro::Task<std::optional<qint64>> nameInCollection(qint64 id, QString name);
    // The names of persons, in plain (case-sensitive) order, repeats kept.
    QStringList personNames() const;
    // The nearest named look-alike within 0.46; none when there is none or on failure.
    QCoro::Task<std::optional<Person>> bestMatch(qint64 id);
    // The face distance between two persons, as the engine suggests it; none when unknown.
    QCoro::Task<std::optional<double>> distance(qint64 from, qint64 to);
    QCoro::Task<> mergePerson(qint64 from, qint64 into);
    QCoro::Task<> mergePersons(QList<qint64> ids, qint64 into);
    // The persons of the selected collection (read now) into persons; empty on failure.
    QCoro::Task<> reloadPersons();

    // Person pages and suggestions (LibraryStorePeople.cpp). A page's photos and suggestions are
    // only written while that page is the last one opened; an older page's late reply is dropped.

    // Fills personPhotos (of the selected collection, when one is selected) and the page's
    // suggestions; empty when they can't be read. Never fails.
    QCoro::Task<> loadPersonPhotos(qint64 personID);
    // Inside a collection: the suggestions among its persons, and named ones from anywhere.
    QList<Person> scopedSuggestions(const QList<Person> &list) const;
    // Takes the suggestion off the list at once and tells the engine in the background.
    void dismissSuggestion(qint64 suggestedID, qint64 personID);
    QCoro::Task<> dismissAllSuggestions(qint64 personID);
    QCoro::Task<> mergeSuggestions(QSet<qint64> ids, qint64 personID);
    // Up to 40 strict candidates for the Train sheet; the store is not touched.
    QCoro::Task<QList<Person>> loadSuggestions(qint64 personID);
    QCoro::Task<> confirmCandidates(QSet<qint64> ids, qint64 personID);

    static constexpr double bestMatchMax = 0.46;
    static constexpr double distanceMax = 0.6;
    static constexpr int distanceLimit = 50;
    static constexpr int trainLimit = 40;

private:
    // One scan run, under its own handle in faceScanTask.
    QCoro::Task<> runFaceScan(std::optional<qint64> collection, TaskHandle handle);
    // The ids of the photos the smart collection selects, scanned by the engine or on this computer.
    QCoro::Task<> scanFaces(SmartCollection smart, TaskHandle handle);
    // The ids of the collection's photos as the engine lists them; throws when they can't be read.
    QCoro::Task<QList<qint64>> collectionImageIDs(qint64 collection);
    // Scans the previews of the collection's or the listed photos (a list wins; neither: the whole
    // library) on this computer and hands the faces to the engine.
    QCoro::Task<> scanFacesOnDevice(std::optional<qint64> collection, std::optional<QList<qint64>> fileIDs,
                                    TaskHandle handle);
    // Claims faceScanTask for a new run; none (and the reason in lastMessage when `sayWhy`) while
    // a scan runs.
    std::optional<TaskHandle> claimFaceScan(bool sayWhy);
    // Lets go of faceScanTask when it still holds this run's handle.
    void releaseFaceScan(const TaskHandle &handle);
    // Cache emptied, filter off, persons reloaded.
    QCoro::Task<> refreshPersons();
    // "Face scan finished — n people found." for the persons listed now.
    void reportPersonsFound();
    // The plain suggestion read; throws on failure.
    QCoro::Task<QList<Person>> readSuggestions(qint64 personID, bool train);
    // Whether the page of this person may still be written.
    bool personPageOpen(qint64 personID) const { return !m_personPage || *m_personPage == personID; }
    quint64 m_personsReload{0};  // raised by every persons reload
    quint64 m_personPageLoad{0}; // raised by every page load
    std::optional<qint64> m_personPage; // the page last opened

public:

    // ---- Places and the location filter (LibraryStorePlaces.cpp) ----

    // Pools the positions of the loaded photos into places, most photos first, then names them.
    QCoro::Task<> rebuildPlaces();
    // Asks the geocoder, one place at a time, for every place without a remembered name.
    QCoro::Task<> resolvePlaceNames();
    // The town, else the district, region or country at the position; none when unknown.
    QCoro::Task<std::optional<QString>> reverseGeocodeName(double latitude, double longitude);
    void togglePlace(const QString &placeID);
    // locationFilterFileIDs from selectedPlaces and places.
    void updateLocationFilter();
    // The geocoder of the services, else the offline one, made on first use.
    std::shared_ptr<ReverseGeocoder> geocoder();
    static constexpr double placeCellDegrees = 0.05;

    // ---- Collections, albums and smart collections (LibraryStoreCollections.cpp) ----
    // Each runs its requests in order, reloads the list it changed, fixes the selection and writes
    // its outcome to lastMessage; none of them throws. A name is trimmed first; a blank one does
    // nothing.

    QCoro::Task<> createAlbum(QString name, std::optional<qint64> parent);
    // A top-level album holding the photos.
    QCoro::Task<> createAlbum(QString name, QList<qint64> fileIDs);
    QCoro::Task<> renameAlbum(qint64 id, QString name);
    QCoro::Task<> deleteAlbum(qint64 id);
    // None: to the top level.
    QCoro::Task<> moveAlbum(qint64 id, std::optional<qint64> parent);
    QCoro::Task<> addToAlbum(qint64 id, QList<qint64> fileIDs);
    QCoro::Task<> addCollectionToAlbum(qint64 id, qint64 collectionID);
    QCoro::Task<> renameSmartCollection(qint64 id, QString name);
    QCoro::Task<> renameCollection(qint64 id, QString name);
    QCoro::Task<> createCollection(QString name, std::optional<qint64> parent);
    // None: to the top level.
    QCoro::Task<> moveCollection(qint64 id, std::optional<qint64> parent);
    // Deletes the collection with everything below it, then reloads the whole library. A protected
    // one (collectionTreeProtected) needs the password of its protection.
    QCoro::Task<> deleteCollection(PhotoCollection collection, QString password = QString());
    // Whether the collection, one above it or one below it is protected.
    bool collectionTreeProtected(qint64 collectionID) const;
    // The photos of the collection and of every collection below it.
    qint64 subtreePhotoCount(qint64 collectionID) const;
    // Protected and not opened in this session: the engine withholds its photos, its count and the
    // collections below it.
    bool collectionClosed(const PhotoCollection &collection) const;
    // Whether the collection or one listed below it is closed: subtreePhotoCount leaves out what
    // the engine withholds.
    bool collectionTreeClosed(qint64 collectionID) const;
    // The album and every album below it.
    QSet<qint64> albumSubtreeIDs(qint64 albumID) const;
    // The collection and every collection below it.
    QSet<qint64> collectionSubtreeIDs(qint64 collectionID) const;
    // The lists as the engine has them now; a failed read keeps the albums and collections and
    // empties the smart collections.
    QCoro::Task<> reloadAlbums();
    QCoro::Task<> reloadCollections();
    QCoro::Task<> reloadSmartCollections();
    // The counts of photos after some left the catalog: the statistics, and the photo counts of
    // every collection and album.
    QCoro::Task<> reloadPhotoCounts();

    // ---- Web publishing (LibraryStorePublishing.cpp) ----

    // The publishing service's address: the "publishServerURL" default when not empty, else
    // defaultPublishServerURL(). Read anew at every call; views call it while they draw.
    static QString publishServerURL(const Defaults &defaults);
    // KORIMBEL_PUBLISH_URL when set and not empty, else the built-in address of the build.
    static QString defaultPublishServerURL();
    // Whether the engine may be handed this service address: https, or http to this machine.
    static bool isAcceptedPublishServerURL(const QString &address);
    // Has the engine publish the photos as a web gallery and follows its job; the page's address,
    // or none (lastMessage then says why when there is anything to say). Never throws.
    QCoro::Task<std::optional<QString>> publish(QList<qint64> fileIDs, QString subdomain, QString title,
                                                bool includeOriginals, QString password, bool watermark,
                                                QString watermarkText);

    // ---- Collection locks (LibraryStoreLocks.cpp) ----
    // Passwords go to the engine in NFC, so a differently composed spelling opens the same lock.
    // None of these throws; failures go to lastMessage.

    // How an unlock went: opened; refused by the engine (its text in lastMessage); or no answer
    // came at all (the transfer failed).
    enum class UnlockOutcome { unlocked, refused, noAnswer };
    // True when the engine accepted the password; the collection is then open for the session.
    QCoro::Task<bool> unlockCollection(qint64 id, QString password);
    QCoro::Task<UnlockOutcome> unlockCollectionOutcome(qint64 id, QString password);
    // Protects the collection; it stays open for this session.
    QCoro::Task<> lockCollection(qint64 id, QString password);
    QCoro::Task<> removeProtection(qint64 id, QString password);
    // Closes a collection opened in this session. It is shown closed only once the engine said so:
    // a refusal or no answer leaves it open here and says why in lastMessage.
    QCoro::Task<> relockCollection(qint64 id);
    // Before the application quits: closes again every collection opened in this session, and
    // every one it asked to open whatever the answer, also in an engine that goes with the
    // application (its own close at the stop could not tell this session of a failure, which the
    // session log records from here). Each request waits at most `limit`; never throws.
    QCoro::Task<> relockOpenedCollectionsBeforeQuit(std::chrono::milliseconds limit);

private:
    // Adds the id to, or takes it from, the collections open for the session.
    void setCollectionOpen(qint64 id, bool open);
    // A new engine process starts with every lock closed: nothing opened before is open in it.
    void forgetOpenedCollections();
    // One quit re-lock; the collection leaves the set once the engine confirmed it.
    QCoro::Task<> relockBeforeQuit(qint64 id, std::chrono::milliseconds limit);
    // Sends the lock request with the given method and follows its job; false when it failed
    // (lastMessage then starts with the prefix) or the library changed meanwhile.
    QCoro::Task<bool> runLockJob(qint64 id, QString method, QString password, MessageBoard::Action action,
                                 QString failurePrefix);

public:

    // ---- Renaming and saving a library (LibraryStoreLibraryFile.cpp) ----

    // Renames the open library locally and in the engine's settings; never reports a failure.
    QCoro::Task<> renameLibrary(QString name);
    // Has the engine copy the open library to the destination and opens the copy; false when
    // nothing is open or the copy failed (then lastMessage says why and the old library reconnects).
    QCoro::Task<bool> saveLibraryAs(QUrl destination);

    // ---- Apple Photos import (LibraryStorePhotosImport.cpp) ----

    // True while an import's phases (or a backup's download) are shown.
    bool isApplePhotosImportActive() const { return m_cloudDownload.has_value() || m_cloudProcess.has_value(); }
    // Starts importing the photo library through the subfolder "Apple Photos" of the chosen folder;
    // returns at once. Does nothing while an import runs.
    void importFromApplePhotos(QString folder);
    // Deletes the files the import wrote; a failure is dropped. Folders are never removed.
    static void removeWorkingCopies(const QStringList &paths);
    // The import writes only here, so nothing else in the chosen folder is analysed or deleted.
    static QString applePhotosWorkingFolder(const QString &chosenFolder);
    static constexpr int applePhotosBatchSize = 200;

    // ---- Adding folders to a collection (LibraryStoreFolders.cpp) ----

    // Has the engine analyse the folder into the collection and follows the queue; never throws.
    QCoro::Task<> addFolders(QString folder, qint64 collectionID, bool flatten);

    // ---- Collection backup (LibraryStoreBackup.cpp) ----

    enum class BackupMode { originals, cached };
    static QString rawValue(BackupMode mode);
    static std::optional<BackupMode> backupMode(const QString &rawValue);
    // A collection by id, or a list of photos (an album's or a smart collection's).
    class BackupScope {
    public:
        static BackupScope collection(qint64 id) { return BackupScope(id, {}); }
        static BackupScope files(QList<qint64> ids) { return BackupScope(std::nullopt, std::move(ids)); }
        const std::optional<qint64> &collectionID() const { return m_collection; }
        const QList<qint64> &fileIDs() const { return m_files; }
        friend bool operator==(const BackupScope &, const BackupScope &) = default;

    private:
        BackupScope(std::optional<qint64> collection, QList<qint64> files)
            : m_collection(collection), m_files(std::move(files))
        {
        }
        std::optional<qint64> m_collection;
        QList<qint64> m_files;
    };
    // The engine's estimate; none when it could not be had (nothing is reported).
    QCoro::Task<std::optional<BackupEstimate>> backupEstimate(BackupScope scope);
    // Writes the backup into the folder and reports the outcome in lastMessage; never throws.
    // `jobStarted` learns the id of each engine job the backup starts.
    QCoro::Task<> backup(BackupScope scope, QString scopeName, BackupMode mode, QString folder,
                         std::function<void(qint64 jobID)> jobStarted = {});
    // Starts the engine's export of the scope (quality 90); throws the client's error.
    QCoro::Task<Job> requestExport(BackupScope scope, QString format, QString folder);
    // The photo-library identifiers of a collection's photos and the ids of its other photos, in
    // the engine's name order; empty for a list of photos and when the photos cannot be read.
    struct ApplePhotosSplit {
        QStringList identifiers;
        QList<qint64> otherFileIDs;
    };
    QCoro::Task<ApplePhotosSplit> applePhotosRefs(BackupScope scope);
    void backupDownloadProgress(int done, int total);
    // "“<folder>” is not a writable folder." when the folder cannot take new files; else none.
    static std::optional<QString> unwritableFolderText(const QString &folder);
    // What a finished engine job tells of a backup or an export.
    struct JobEnd {
        std::optional<QString> failure; // none when it is done, else why not
        qsizetype notWritten = 0;       // done: the photos it did not write, missing from disk
    };
    // Reads the job back from the engine: its failure (its error, or "“<label>” failed."), or how
    // many photos it left out.
    QCoro::Task<JobEnd> jobEnd(qint64 jobID);
    QCoro::Task<std::optional<QString>> jobFailure(qint64 jobID);

private:
    // Starts an engine job of the backup, follows the queue and reads the job back.
    QCoro::Task<JobEnd> runBackupJob(BackupScope scope, QString format, QString folder, QString label,
                                     std::function<void(qint64)> jobStarted);

signals:
    // Connection and engine
    void statusChanged();
    void currentLibraryChanged();
    // A library's stored display name was set or removed (setLibraryName).
    void libraryNamesChanged();
    void engineBuildChanged();
    void engineOutdatedChanged();
    void engineLoadChanged();
    void crashedLastSessionChanged();
    void usageChanged();
    void engineSettingsChanged();
    void computeChanged();
    // Photo list: scopes, paging, sort order, search, bookmarks, decisions
    void imagesChanged();
    // Sent just before the imagesChanged of a change that only replaced these rows (ascending) or
    // only appended rows from `from` on, for readers that follow the list row by row.
    void imageRowsReplaced(const QList<qsizetype> &rows);
    void imagesAppended(qsizetype from);
    // The photos left the catalog (moved to the Trash, forgotten, or gone with their collection):
    // nothing of them, such as a cached picture, may be shown again.
    void photosLeftCatalog(const QList<qint64> &ids);
    void statsChanged();
    void selectedCollectionIDChanged();
    void activeSmartCollectionIDChanged();
    void selectedAlbumIDChanged();
    void hasMoreImagesChanged();
    void loadingMoreChanged();
    void imagesLoadTokenChanged();
    // A reload of the photo list ended, with or without a new list.
    void imagesLoadFinished();
    // A write of a photo was answered or failed.
    void photoWriteSettled();
    // A health check found the engine answering; failed lists and thumbnails are asked for again.
    void engineAnswered();
    void imagesLoadErrorChanged();
    void imagesPendingChanged();
    void sortOrderChanged();
    void bookmarkedGroupIDChanged();
    void bookmarkedPhotoIDChanged();
    void searchResultsChanged();
    void stickyEditIDsChanged();
    // Collections, albums and smart collections
    void collectionsChanged();
    void albumsChanged();
    void smartCollectionsChanged();
    void unlockedCollectionsChanged();
    // Photo group caches (plain: filling them redraws nothing)
    // Places
    void placesChanged();
    void selectedPlacesChanged();
    void locationFilterFileIDsChanged();
    void placeNamesChanged();
    // Jobs and AI passes
    void activeJobChanged();
    void jobsChanged();
    void maxConcurrentChanged();
    void jobsPausedChanged();
    void jobItemsPerMinuteChanged();
    void aiStatusChanged();
    void aiLoadChanged();
    void pendingResumeChanged();
    void ollamaSetupChanged();
    void modelDownloadPromptChanged();
    // Duplicates and deletion
    void duplicatesActiveChanged();
    void dupScopeKeyChanged();
    void dupReportChanged();
    void dupGroupsChanged();
    void dedupTaskChanged();
    void duplicateInspectorItemChanged();
    void pendingDupIDByPathChanged();
    void lastTrashRestoreChanged();
    void cloudReconcileChanged();
    // Faces and people
    void personsChanged();
    void personPhotosChanged();
    void suggestionsChanged();
    void selectedPeopleChanged();
    void peopleMatchChanged();
    void peopleFilterFileIDsChanged();
    void personPhotoIDCacheChanged();
    void faceScanChanged();
    void faceScanTaskChanged();
    void engineFaceRecognitionChanged();
    // Apple Photos import
    void cloudDownloadChanged();
    void cloudProcessChanged();
    void cloudBatchJobIDsChanged();
    // Message line, sheets and updates
    void lastMessageChanged();
    void showFeatureTourChanged();
    void showWhatsNewChanged();
    void availableUpdateChanged();
    void updateCheckMessageChanged();
    void namingNewLibraryChanged();

private:
    template <class T>
    void assign(T &member, const T &value, void (LibraryStore::*changed)())
    {
        const bool same = member == value;
        member = value; // an equal value is stored too, without notifying
        if (!same)
            emit(this->*changed)();
    }

    static QDateTime distantPast();

    // Photo groups: the caches let go of the rows they share with images, so that an edit that
    // changes the list's key writes in place instead of copying every photo (LibraryStoreGroups.cpp).
    void releaseGroupCaches();
    // A reload starts while the list stays as it is: caches made from this very list (sharing its
    // rows) answer under the key the new load token gives it, until the reply changes the list.
    void carryGroupCaches(qint64 keyBefore);
    // The groups follow rows the list's owner wrote in place: only the groups the new records
    // change are built anew (`shared`: the cached groups shared the rows before they were written).
    void regroupReplacedRows(const QList<LoadedList::ReplacedRow> &rows, bool shared);
    void observeApplication();
    void applicationStateChanged(Qt::ApplicationState state);
    void observeWake();
    Q_SLOT void prepareForSleep(bool sleeping);
    QCoro::Task<> sendThrottle(QString level, bool appActive);
    // Photo list and decisions
    QCoro::Task<> reloadImagesAndBookmarks();
    // Until a reload or page ends, the store is destroyed, or imagesLoadRecheck has passed.
    QCoro::Task<> waitForImagesLoad();
    static constexpr std::chrono::milliseconds imagesLoadRecheck{1000};
    QCoro::Task<> reloadStatsAfterDecisions();
    // Reads the list the user looks at, or its counts, again when the list's owner asks (after
    // writes that a read crossed settle), on the next turn of the event loop. A write's own task
    // that settled the last write takes the counts read over, so that it ends with the counts read.
    void askForCountsRead();
    void askForListRead();
    QCoro::Task<> readAskedCounts();
    // The records of photos whose writes could not be confirmed, read again for the search results
    // and a person's photos (the list's rows come with its own read).
    QCoro::Task<> readRecordsAgain(QList<qint64> ids);
    // Reads one list answer into the owner (whole, changes laid out off the UI thread, or the
    // failure); the counts read after it, none for a page's prefix read.
    QCoro::Task<> takeListAnswer(LoadedList::Read read, ImagesResponse answer, std::optional<LoadedList::Counts> counts);
    // Sends a bookmark the store shows already.
    QCoro::Task<> saveBookmark(QString kind, QString ref);
    // The record the store shows for a photo now (the list, then the search results, then a
    // person's photos); none when no list shows it.
    const ImageItem *shownRecord(qint64 id) const;
    // A list read at `read`, with the rows the user wrote since as the store shows them.
    QList<ImageItem> withUserWrites(QList<ImageItem> photos, UserWrites::Mark read) const;
    // Puts the records in place in the search results and a person's photos.
    void replaceInOtherLists(const QList<ImageItem> &items);
    // A batch of writes (the several-photo decision, a rotation of several photos) tells the views
    // once, when it ends, which rows and lists its answers changed.
    void beginWriteBatch() { ++m_writeBatches; }
    void endWriteBatch();
    void flushBatchedRows();
    int m_writeBatches{0};
    QList<qsizetype> m_batchedRows;
    bool m_batchedPersonPhotos{false};
    bool m_batchedSearchResults{false};
    // One write of a photo through the engine: wanted, sent in its turn, answered or failed (the
    // message then starts with `failurePrefix`, as `action`'s). The saved record, or none. The
    // action's success is its caller's to report: a batch succeeds only when every write did.
    QCoro::Task<std::optional<ImageItem>> writePhoto(LoadedList::Write write,
                                                     std::function<QCoro::Task<ImageItem>()> send,
                                                     MessageBoard::Action action, QString failurePrefix);
    // The same for the bookmarks, keyed by collection and kind.
    UserWrites m_bookmarkWrites;
    static qint64 bookmarkKey(qint64 collection, bool photo) { return collection * 2 + (photo ? 1 : 0); }
    // The lists whose failure the store reports (message line and session log).
    enum class ListKind { photos, albums, smartCollections, bookmarks };
    // Reports the first failure of a list; a repeated one only stays marked.
    void reportListFailure(ListKind list, const QString &reason);
    // The list was read: its failure mark, and a report of it still on the message line, go.
    void listLoaded(ListKind list);
    bool &failedMark(ListKind list);
    static QString listFailurePrefix(ListKind list);
    static MessageBoard::Action listAction(ListKind list);
    // Tells the views what the list's owner changed (LibraryStoreImages.cpp).
    class ListEvents : public LoadedList::Observer {
    public:
        explicit ListEvents(LibraryStore &store) : m_store(store) {}
        void rowsWillChange(bool appending) override;
        void rowsReplaced(const QList<LoadedList::ReplacedRow> &rows) override;
        void rowsAppended(qsizetype from) override;
        void listReplaced(PhotoList previous) override;
        void changed(LoadedList::Property property) override;
        void writeSettled() override;
        void turnCame(UserWrites::Mark write) override;
        void listWanted() override;
        void countsWanted() override;
        void recordsWanted(const QList<qint64> &ids) override;
        const ImageItem *shownRecord(qint64 id) const override;

    private:
        LibraryStore &m_store;
        bool m_groupsShareRows = false; // the cached groups shared the rows before they changed
    };

    Services m_services;
    mutable std::optional<QUrl> m_engineBaseURL;
    std::unique_ptr<EngineProcess> m_engine;
    std::optional<bool> m_applicationActive; // last state sent to the throttle

    // Connection and engine
    Status m_status{Status::connecting()};
    std::optional<QUrl> m_currentLibrary;
    std::optional<QString> m_engineBuild;
    bool m_engineOutdated{false};
    std::optional<qint64> m_engineLoad;
    std::optional<TaskHandle> m_healthMonitor;
    // Woken as the store is destroyed: ends the pauses of its own tasks, which no event loop would
    // end at quit.
    WakeUp m_ending;
    bool m_recovering{false};
    bool m_engineStoppedByUser{false};
    bool m_crashedLastSession{false};
    std::optional<UsageStats> m_usage;
    std::optional<EngineSettings> m_engineSettings;
    std::optional<ComputeProfile> m_compute;

    // Photo list: scopes, paging, sort order, search, bookmarks, decisions
    LoadedList m_list;
    ListEvents m_listEvents{*this};
    // A read of the list or its counts the owner asked for is posted already.
    bool m_listReadPosted{false};
    // A list read from the engine is being handed to the owner.
    bool m_takingRead{false};
    bool m_countsReadPosted{false};
    // Per write waiting its turn, what wakes it.
    QHash<UserWrites::Mark, WakeUp> m_writeTurns;
    std::optional<qint64> m_selectedCollectionID;
    std::optional<qint64> m_activeSmartCollectionID;
    std::optional<qint64> m_selectedAlbumID;
    QString m_sortOrder{QStringLiteral("name")};
    std::optional<QString> m_bookmarkedGroupID;
    std::optional<qint64> m_bookmarkedPhotoID;
    PhotoList m_searchResults;
    PhotoIndex m_searchResultsIndex;
    QSet<qint64> m_stickyEditIDs;
    // The lists whose latest read failed, reported once until one is read again. Plain state.
    struct FailedLists {
        bool photos = false;
        bool albums = false;
        bool smartCollections = false;
        bool bookmarks = false;
    };
    FailedLists m_failedLists;
    int m_listRetries{0}; // retries of failed lists under way
    // Raised by every search; a reply for an older one is dropped. Plain state.
    quint64 m_searchGeneration{0};
    // The words the latest search ran with, while they were not blank. Plain state: the results
    // are what the views follow.
    std::optional<QString> m_runningSearch;

    // Collections, albums and smart collections
    QList<PhotoCollection> m_collections;
    QList<Album> m_albums;
    QList<SmartCollection> m_smartCollections;
    QSet<qint64> m_unlockedCollections;
    // What the engine may hold open at this session's asking, answered or not: re-locked at quit.
    OpenRequests m_openRequests;
    ListReads m_collectionReads;
    ListReads m_albumReads;
    ListReads m_smartCollectionReads;

    // Photo group caches (plain: filling them redraws nothing)
    QList<PhotoGroup> m_groupsCache;
    qint64 m_groupsCacheKey{-1};
    PhotoRowList m_groupFlatCache;
    qint64 m_groupFlatKey{-1};
    // The photo list the cached groups refer to: a copy of m_images, pointed at the store's newer
    // copy whenever the store writes a photo, so that the groups show the new record.
    std::shared_ptr<PhotoList> m_groupPhotos;
    // Where each cached group is placed (PhotoGrouper::Grouping), for updating groups in place.
    QList<qsizetype> m_groupPlaces;
    bool m_groupIDsUnique{true};
    QHash<qint64, qint64> m_groupIndexCache;
    qint64 m_groupIndexKey{-1};
    qint64 m_siblingsCacheID{-1};
    qint64 m_siblingsCacheKey{-1};
    QList<ImageItem> m_siblingsCache;
    QString m_siblingsCluster;
    PhotoList m_siblingsFrom; // the list the cached siblings were read from

    // Places
    QList<Place> m_places;
    QSet<QString> m_selectedPlaces;
    std::optional<QSet<qint64>> m_locationFilterFileIDs;
    QHash<QString, QString> m_placeNames;
    std::shared_ptr<ReverseGeocoder> m_geocoder;

    // Jobs and AI passes
    std::optional<Job> m_activeJob;
    QList<Job> m_jobs;
    // The names this application gave to jobs it started (nameJob), by job id. Plain state: the
    // jobs carry them.
    QHash<qint64, QString> m_jobLabels;
    Job withOwnLabel(Job job) const;
    QList<Job> withOwnLabels(QList<Job> jobs) const;
    int m_maxConcurrent{1};
    bool m_jobsPaused{false};
    std::optional<double> m_jobItemsPerMinute;
    std::optional<qint64> m_rateJobID;
    QList<RateSample> m_rateSamples;
    QDateTime m_concurrencyHoldUntil{distantPast()};
    AIStatus m_aiStatus{AIStatus::unknown};
    std::optional<qint64> m_aiLoad;
    qint64 m_aiPollTick{0};
    QList<InterruptedPass> m_pendingResume;
    std::optional<OllamaSetupReason> m_ollamaSetup;
    std::optional<ModelDownloadPrompt> m_modelDownloadPrompt;
    QSet<QString> m_approvedModelPulls;
    VisionAction m_pendingVisionAction;

    // Duplicates and deletion
    bool m_duplicatesActive{false};
    QString m_dupScopeKey{QStringLiteral("all")};
    std::optional<DupReport> m_dupReport;
    QList<DupGroup> m_dupGroups;
    mutable std::optional<DupScope> m_dupScope;
    mutable std::optional<DupTree> m_dupTree;
    mutable DupMemberIndex m_dupMembers;
    quint64 m_dupLayout{0}; // raised by every change of the groups other than actions
    quint64 m_dupGroupsRevision{0};
    // The revision of the groups when the duplicate review was last entered.
    quint64 m_dupGroupsRevisionEntered{0};
    std::optional<QList<DupGroup>> m_lastDupActionEdit;
    bool m_settingDupActions{false};
    std::optional<TaskHandle> m_dedupTask;
    std::optional<ImageItem> m_duplicateInspectorItem;
    QHash<QString, qint64> m_pendingDupIDByPath;
    QList<TrashRestoreEntry> m_lastTrashRestore;
    std::optional<qint64> m_cloudReconcile;

    // Faces and people
    QList<Person> m_persons;
    PhotoList m_personPhotos;
    PhotoIndex m_personPhotosIndex;
    QList<Person> m_suggestions;
    QSet<qint64> m_selectedPeople;
    PeopleMatch m_peopleMatch{PeopleMatch::any};
    std::optional<QSet<qint64>> m_peopleFilterFileIDs;
    QHash<qint64, QSet<qint64>> m_personPhotoIDCache;
    quint64 m_peopleFilterGeneration{0}; // raised by every recompute
    std::optional<FaceScanProgress> m_faceScan;
    std::optional<TaskHandle> m_faceScanTask;
    bool m_engineFaceRecognition{false};

    // Apple Photos import
    std::optional<CloudPhase> m_cloudDownload;
    std::optional<CloudPhase> m_cloudProcess;
    QSet<qint64> m_cloudBatchJobIDs;
    std::optional<TaskHandle> m_cloudImportTask;

    // Message line, sheets and updates
    MessageBoard m_messages;
    bool m_showFeatureTour{false};
    bool m_showWhatsNew{false};
    std::optional<AppRelease> m_availableUpdate;
    std::optional<QString> m_updateCheckMessage;
    std::optional<QUrl> m_namingNewLibrary;
};

Q_DECLARE_METATYPE(LibraryStore::Status)
