#pragma once

#include "engine/EngineError.h"
#include "engine/OffMainThread.h"
#include "engine/QueryItems.h"
#include "engine/WireCoding.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QJsonObject>
#include <QUrl>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QCoroFuture>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Wire models of the operations below; include the model's header where its value is used.
struct Album;
struct BackupEstimate;
struct Bookmarks;
struct CollectionStats;
struct ComputeProfile;
struct DupGroup;
struct DupReport;
struct EngineSettings;
struct FaceScanPayload;
struct FacesStatus;
struct ImageItem;
struct ImagesResponse;
struct InterruptedPass;
struct Job;
struct JobsResponse;
struct LearnSummary;
struct LightroomInfo;
struct NameProposal;
struct OllamaModel;
struct OllamaStatus;
struct Person;
struct PhotoCollection;
struct SmartCollection;
struct UsageStats;

// What came back for one request: the HTTP status (-1 when the reply was not HTTP) and the body.
struct EngineReply {
    int status = -1;
    QByteArray body;
};

// The engine's HTTP client: a plain value holding the base URL, built anew for every call.
// Operations are coroutines that return the decoded reply or throw EngineError, TransferError,
// DecodeError or EncodeError; all of them derive from DescribedError.
class EngineClient {
public:
    enum class ReplyCheck {
        None,        // the status is not looked at; the body is decoded
        Status,      // 2xx or EngineError::badStatus; the body of a failure is not read
        EngineError, // 2xx, or the engine's "error" text, or EngineError::badStatus
    };

    explicit EngineClient(QUrl baseURL);

    const QUrl &baseURL() const { return m_baseURL; }

    // The base URL followed directly by the relative path, and the query when there is one.
    QUrl url(const QString &path, const QueryItems &query = {}) const;
    // One path segment, percent-encoded so that "/", "?" or "#" cannot change the path; an empty,
    // "." or ".." value throws EncodeError.
    static QString segment(const QString &value);
    static QString segment(qint64 id) { return QString::number(id); }

    // A plain GET: no headers or body of its own.
    QCoro::Task<EngineReply> get(const QString &path, const QueryItems &query = {}) const;
    // The same GET for a reply that can hold a whole library: the body is read off the UI thread
    // into one buffer and handed to `work` on a pool thread; only what `work` answers comes back to
    // the caller's thread. No HTTP reply at all throws TransferError; what `work` throws is rethrown.
    template <class Work, class Result = std::invoke_result_t<Work &, EngineReply>>
    QCoro::Task<Result> getOffMainThread(QString path, QueryItems query, Work work) const
    {
        using Outcome = OffMainThreadOutcome<Result>;
        const auto promise = std::make_shared<QPromise<Outcome>>();
        QFuture<Outcome> future = promise->future();
        promise->start();
        readOffMainThread(url(path, query), [promise, work = std::move(work)](std::optional<EngineReply> reply,
                                                                               const QString &failure) mutable {
            Outcome outcome;
            try {
                if (!reply)
                    throw TransferError(failure);
                outcome.value->emplace(work(std::move(*reply)));
            } catch (...) {
                outcome.error = std::current_exception();
            }
            promise->addResult(std::move(outcome));
            promise->finish();
        });
        Outcome outcome = co_await future;
        co_return outcome.take();
    }
    // POST, PUT or DELETE with a 60-second timeout (or the one given) and a new Idempotency-Key;
    // "Content-Type" only when there is a body. A write whose answer did not come whole is sent again
    // (see resendBound).
    QCoro::Task<EngineReply> send(const QByteArray &method, const QString &path, const QueryItems &query = {},
                                  const std::optional<QByteArray> &body = std::nullopt,
                                  std::chrono::milliseconds timeout = requestTimeout) const;
    QCoro::Task<EngineReply> send(const QByteArray &method, const QString &path, const QueryItems &query,
                                  const QJsonObject &body) const;

    // Applies the check to the reply and decodes the body as T. A read without a check takes
    // whatever decodes, whatever the status; an error status whose body does not decode fails with
    // the status and the engine's own words (EngineError::failedRead), not with what the decoder
    // missed in an error page.
    template <class T>
    static T decodeReply(const EngineReply &reply, ReplyCheck check)
    {
        checkReply(reply, check);
        if (check != ReplyCheck::None || (reply.status >= 200 && reply.status <= 299))
            return wire::decode<T>(reply.body);
        try {
            return wire::decode<T>(reply.body);
        } catch (const DecodeError &) {
            throw EngineError::failedRead(reply.status, reply.body);
        }
    }
    // Applies the check; the body is not decoded.
    static void checkReply(const EngineReply &reply, ReplyCheck check);

    // The same two off the main thread: a reply can be a large document (all photos of a library,
    // or a damaged reply with megabytes in one field), and the window keeps drawing meanwhile.
    // Every operation reads its reply through these.
    // A small body (a photo, the counts, a caption) is decoded where it arrives: handing it to
    // another thread and back would cost the window more than reading it.
    static constexpr qsizetype inlineDecodeBytes = 16 * 1024;
    template <class T>
    static QCoro::Task<T> decoded(EngineReply reply, ReplyCheck check)
    {
        if (reply.body.size() < inlineDecodeBytes)
            co_return decodeReply<T>(reply, check);
        auto work = [reply = std::move(reply), check] { return decodeReply<T>(reply, check); };
        co_return co_await offMainThread(std::move(work));
    }
    static QCoro::Task<> checked(EngineReply reply, ReplyCheck check);

    // The engine-error check.
    static void validate(const EngineReply &reply);

    // The one HTTP client of the process.
    static QNetworkAccessManager &network();
    // Ends it, with its transfer thread, once nothing waits for a reply any more: an application
    // quits with this before its QApplication goes, so that the thread never runs while the process
    // tears down Qt.
    static void releaseNetwork();
    // A request to the engine. A redirect is not followed but handed back as the reply it is: what
    // the engine answers is its own, and a redirect could carry the request, body and all, to any
    // host.
    static QNetworkRequest engineRequest(const QUrl &url);

    // Every request that changes the engine's state carries a key of its own in this header: Qt
    // sends a request again, body and all, when the connection closes after it was written and
    // before the answer's head came, and an engine that knows the key answers the repeat with the
    // answer it gave and changes nothing. The repeat carries the same header, so the same key.
    static constexpr char idempotencyKeyHeader[] = "Idempotency-Key";
    // The header's value for one request: a random UUID (without braces) as a quoted string.
    static QByteArray newIdempotencyKey();
    // The key of one write of the link: a new key that also names the library the engine was last
    // asked to serve (setLibrary), so that an engine serving another library by the time a repeat
    // comes refuses it rather than applying it there. Without a library, a plain new key.
    static QByteArray newWriteKey();
    // The library the supervisor has the engine serve; the link's writes from now on are made for
    // it. Empty: none known. Main thread only.
    static void setLibrary(const QString &library);
    // The same client whose writes carry this key (newWriteKey) instead of a new one each: a write
    // kept while no engine answered is sent again later as the same request, and an engine that
    // applied it meanwhile answers with what it answered then.
    EngineClient withWriteKey(QByteArray key) const;

    // A request whose answer did not come whole (the connection closed, the body was cut off, the
    // transfer timed out, the engine was restarted meanwhile) is sent again, with the same key and
    // body, after a pause that grows each time; no new try starts once this much time has passed
    // since the first failure, and the request then fails with a text that says a write may have
    // been applied. A request that never reached the engine (nothing listens) fails at once, unless
    // an earlier try of it did. KORIMBEL_ENGINE_RESEND_MS overrides the bound (0: no resend).
    static std::chrono::milliseconds resendBound();
    static void setResendBound(std::chrono::milliseconds bound);
    static constexpr std::chrono::milliseconds defaultResendBound{30000};
    static constexpr std::chrono::milliseconds firstResendPause{250};
    static constexpr std::chrono::milliseconds longestResendPause{4000};
    // Whether the transfer failed: no HTTP status came, or the connection failed after it and the
    // body was cut off. (Qt also sets error() for an HTTP error status, whose body came whole: that
    // is no transfer failure.)
    static bool transferFailed(const QNetworkReply &reply);
    // Of a failed transfer: whether the request may have reached the engine (it was sent, or
    // nothing says it was not), and whether another try may get the answer (the connection closed
    // or timed out, or nothing listened yet as while the engine starts again).
    static bool mayHaveReachedEngine(const QNetworkReply &reply);
    static bool answerMayComeOnRepeat(const QNetworkReply &reply);

    static constexpr std::chrono::milliseconds requestTimeout{60000};
    // The largest reply body read: one announced or grown past it ends as a failed transfer with
    // replyTooLarge() (a remote engine, or a damaged one, must not take the process's memory).
    static constexpr qint64 replyLimit = qint64(1) << 30;
    static QString replyTooLarge();

private:
    static QueryItems imagesQuery(const QString &order, std::optional<qint64> collection, std::optional<qint64> album,
                                  int limit, int offset);
    static QString searchPath() { return QStringLiteral("api/search"); }
    static QueryItems searchQuery(const QString &query) { return QueryItems().add(QStringLiteral("q"), query); }
    // Sends a plain GET from the transfer thread; `take` runs on a pool thread with the reply, or
    // without one and the transfer's error text.
    static void readOffMainThread(const QUrl &url, std::function<void(std::optional<EngineReply>, const QString &)> take);

public:

    // ---- Photos and sources (EngineClientPhotos.cpp) ----

    // Where a photo file that the library holds came from ("applephotos:<local id>" for Apple Photos).
    struct SourceRef {
        QString path;
        QString ref;
    };

    QCoro::Task<QList<ImageItem>> images(QString order, std::optional<qint64> collection, std::optional<qint64> album,
                                         int limit, int offset) const;
    // The same photos handed to `then` on the pool thread that decoded them (to be laid out there);
    // what `then` answers comes back. (The caller includes ImagesResponse.h.)
    template <class Then, class Response = ImagesResponse>
    auto images(QString order, std::optional<qint64> collection, std::optional<qint64> album, int limit, int offset,
                Then then) const
    {
        auto work = [then = std::move(then)](EngineReply reply) mutable {
            return then(decodeReply<Response>(reply, ReplyCheck::None).images);
        };
        return getOffMainThread(QStringLiteral("api/images"), imagesQuery(order, collection, album, limit, offset),
                                std::move(work));
    }
    // The same with the whole reply (its count and the engine's mark) handed to `then`.
    template <class Then, class Response = ImagesResponse>
    auto imagesAnswer(QString order, std::optional<qint64> collection, std::optional<qint64> album, int limit, int offset,
                      Then then) const
    {
        auto work = [then = std::move(then)](EngineReply reply) mutable {
            return then(decodeReply<Response>(reply, ReplyCheck::None));
        };
        return getOffMainThread(QStringLiteral("api/images"), imagesQuery(order, collection, album, limit, offset),
                                std::move(work));
    }
    // The first `limit` photos of the scope with the whole reply (its count and the engine's mark),
    // or, given the mark of an earlier reply, the engine's answer to "changed since" that mark: an
    // engine that keeps no marks answers a first page (see ImagesResponse). Read and decoded off the
    // UI thread. (The caller includes ImagesResponse.h.)
    QCoro::Task<ImagesResponse> imagesSince(QString order, std::optional<qint64> collection, int limit,
                                            std::optional<QString> changedSince) const;
    QCoro::Task<ImageItem> image(qint64 id) const;
    QCoro::Task<CollectionStats> stats(std::optional<qint64> collection) const;
    QCoro::Task<QList<ImageItem>> search(QString query) const;
    // The same search's reply handed whole to `work` on a pool thread (a search may find the whole
    // library); what `work` answers comes back.
    template <class Work>
    auto searchReply(QString query, Work work) const
    {
        return getOffMainThread(searchPath(), searchQuery(query), std::move(work));
    }
    QCoro::Task<QString> imageDescription(qint64 id) const;
    QCoro::Task<LightroomInfo> lightroomInfo(qint64 id) const;
    QCoro::Task<ImageItem> setDecision(qint64 id, QString decision, int stars) const;
    QCoro::Task<LearnSummary> learn() const;
    QCoro::Task<Job> addSource(QString path, QString purpose, std::optional<qint64> collection, bool flatten,
                               bool applyLightroomEdits) const;
    // A hint for the import sheet: 0 whenever the count can't be had; never fails.
    QCoro::Task<qint64> sidecarCount(QString path) const;
    QCoro::Task<Job> reindex(QStringList paths) const;
    // Sends nothing for an empty list.
    QCoro::Task<> setSourceRefs(QList<SourceRef> refs) const;
    // Removes the photos from the catalog only. Sends nothing for an empty list.
    QCoro::Task<> deleteImages(QList<qint64> ids) const;
    QCoro::Task<ImageItem> rotate(qint64 id, bool clockwise) const;
    QCoro::Task<ImageItem> develop(qint64 id, bool apply) const;
    // The address of a photo's cached preview; a version other than 0 makes a changed preview a new
    // address. Sends nothing.
    QUrl cacheURL(qint64 id, qint64 version) const;

    // ---- Collections, albums, smart collections and bookmarks (EngineClientCollections.cpp) ----

    QCoro::Task<QList<PhotoCollection>> collections() const;
    // The new collection's id; 0 when the reply carries none.
    QCoro::Task<qint64> createCollection(QString name, qint64 parentID) const;
    QCoro::Task<> renameCollection(qint64 id, QString name) const;
    QCoro::Task<> moveCollection(qint64 id, qint64 parentID) const;
    // A protected collection, or one above or holding one, goes only with the password of its
    // protection, sent as {"password"}; the engine's own refusal is the error's description.
    QCoro::Task<> deleteCollection(qint64 id, QString password = QString()) const;
    // Sets (POST "lock") or removes (DELETE "lock") a collection's password. Any other method or
    // action throws EncodeError before anything is sent.
    QCoro::Task<Job> lockCollection(qint64 id, QString action, QString method, QString password) const;
    QCoro::Task<> unlockCollection(qint64 id, QString password) const;
    // `timeout` bounds the wait where the caller cannot wait long (at quit).
    QCoro::Task<> relockCollection(qint64 id, std::chrono::milliseconds timeout = requestTimeout) const;
    QCoro::Task<QList<SmartCollection>> smartCollections() const;
    QCoro::Task<SmartCollection> createSmartCollection(QString name, QString show, int minAI, int minUser,
                                                       QString search) const;
    QCoro::Task<> renameSmartCollection(qint64 id, QString name) const;
    QCoro::Task<> deleteSmartCollection(qint64 id) const;
    QCoro::Task<Bookmarks> bookmarks(qint64 collection) const;
    QCoro::Task<> setBookmark(qint64 collection, QString kind, QString ref) const;
    QCoro::Task<QList<Album>> albums() const;
    // The new album's id; 0 when the reply carries none.
    QCoro::Task<qint64> createAlbum(QString name, qint64 parentID) const;
    QCoro::Task<> renameAlbum(qint64 id, QString name) const;
    QCoro::Task<> deleteAlbum(qint64 id) const;
    QCoro::Task<> moveAlbum(qint64 id, qint64 parentID) const;
    // Adds the photos, or with a collection that collection's photos (the ids are then not sent);
    // answers how many the engine added, 0 when the reply carries none.
    QCoro::Task<qint64> addToAlbum(qint64 id, QList<qint64> fileIDs, std::optional<qint64> collectionID) const;
    QCoro::Task<QList<qint64>> albumFileIDs(qint64 id) const;

    // ---- Duplicates, persons and faces (EngineClientPeople.cpp) ----

    QCoro::Task<Job> startDedupScan(std::optional<qint64> collection) const;
    QCoro::Task<DupReport> dedupReport(std::optional<qint64> collection) const;
    QCoro::Task<QList<DupGroup>> dedupGroups(int offset, int limit, std::optional<qint64> collection) const;
    // The same page with its reply checked but not yet decoded, and the number of groups it holds
    // as read off the text (none when the text does not plainly say): a caller reading every page
    // knows whether another follows and asks for it while this one is decoded. Throws like
    // dedupGroups for a failed request.
    struct DupGroupsPage {
        EngineReply reply;
        std::optional<qsizetype> count;
    };
    QCoro::Task<DupGroupsPage> dedupGroupsPage(int offset, int limit, std::optional<qint64> collection) const;
    // The groups of such a page, as dedupGroups answers them; throws DecodeError. Takes as long as
    // the whole decode; safe on any thread.
    static QList<DupGroup> decodeDupGroups(const DupGroupsPage &page);
    // Sends nothing for an empty list.
    QCoro::Task<> markDuplicates(QList<qint64> fileIDs, QString action) const;
    // Sends nothing for fewer than two ids.
    QCoro::Task<> dismissDuplicates(qint64 groupID, QList<qint64> fileIDs) const;
    QCoro::Task<> clearDuplicates(std::optional<qint64> collection) const;
    QCoro::Task<QList<Person>> persons(std::optional<qint64> collection) const;
    QCoro::Task<QList<Person>> imagePeople(qint64 id) const;
    QCoro::Task<QList<ImageItem>> personPhotos(qint64 id, std::optional<qint64> collection) const;
    QCoro::Task<QList<Person>> personSuggestions(qint64 id, std::optional<int> limit, bool strict, bool named,
                                                 std::optional<double> max) const;
    QCoro::Task<QList<NameProposal>> nameProposals(std::optional<double> max) const;
    // How many persons were merged; 0 when a 2xx reply does not say.
    QCoro::Task<qint64> consolidatePersons(std::optional<double> max) const;
    // The id of the new person.
    QCoro::Task<qint64> splitPerson(qint64 id, qint64 collection, QString name) const;
    QCoro::Task<> renamePerson(qint64 id, QString name) const;
    QCoro::Task<> deletePerson(qint64 id) const;
    QCoro::Task<> mergePerson(qint64 id, qint64 from) const;
    QCoro::Task<> dismissPerson(qint64 id, qint64 other) const;
    QCoro::Task<FacesStatus> facesStatus() const;
    QCoro::Task<Job> startFaceScan(std::optional<QList<qint64>> fileIDs) const;
    QCoro::Task<> importFaces(FaceScanPayload payload) const;

    // ---- Jobs, AI models, export, settings and library (EngineClientJobs.cpp) ----

    // One web gallery to publish: every member goes on the wire, none left out or null.
    struct WebPublish {
        QList<qint64> fileIDs;
        QString subdomain;
        QString title;
        bool includeOriginals = false;
        QString password; // empty: no password
        bool watermark = false;
        QString watermarkText;
        QString serverURL;    // sent unchanged
        QString publishToken; // empty when there is none
    };

    // Fire and forget: every failure is dropped.
    QCoro::Task<> setThrottle(QString level, bool appActive) const;
    QCoro::Task<QList<InterruptedPass>> pendingPasses() const;
    QCoro::Task<> resumePendingPasses(QList<qint64> ids) const;
    QCoro::Task<JobsResponse> jobs() const;
    QCoro::Task<Job> job(qint64 id) const;
    // "hold" or "resume"; any other action throws EncodeError before anything is sent.
    QCoro::Task<> jobAction(qint64 id, QString action) const;
    QCoro::Task<> cancelJob(qint64 id) const;
    QCoro::Task<> reorderJobs(QList<qint64> ids) const;
    QCoro::Task<> setJobsPaused(bool paused) const;
    QCoro::Task<> setJobConcurrency(int max) const;
    QCoro::Task<> clearFinishedJobs() const;
    QCoro::Task<OllamaStatus> ollamaStatus() const;
    QCoro::Task<OllamaStatus> startOllama() const;
    // The engine's complaint about the vision model, or none when it reported none; never fails.
    QCoro::Task<std::optional<QString>> checkVisionModel(QString model) const;
    QCoro::Task<QList<OllamaModel>> models() const;
    QCoro::Task<Job> pullModel(QString model) const;
    QCoro::Task<Job> startExport(QString dest, QString format, int quality, std::optional<qint64> collection,
                                 std::optional<QList<qint64>> fileIDs) const;
    QCoro::Task<BackupEstimate> exportEstimate(std::optional<qint64> collection,
                                               std::optional<QList<qint64>> fileIDs) const;
    QCoro::Task<> saveLibraryAs(QString dest) const;
    QCoro::Task<EngineSettings> settings() const;
    // Answers the document as the engine stored it.
    QCoro::Task<EngineSettings> saveSettings(EngineSettings settings) const;
    QCoro::Task<UsageStats> usage() const;
    QCoro::Task<ComputeProfile> computeProfile() const;
    QCoro::Task<QStringList> applePhotosIDs() const;
    // Queues the web-publish job; a refusal carries the engine's own text.
    QCoro::Task<Job> webPublish(WebPublish gallery) const;

private:
    // Sends the request until an answer comes whole, under the rule of resendBound. A write carries
    // `key` on every try; a plain GET has none.
    static QCoro::Task<EngineReply> perform(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                            std::optional<QByteArray> key, std::chrono::milliseconds timeout = requestTimeout);
    // What came of one try.
    struct Attempt {
        std::optional<EngineReply> reply; // the answer, whole
        QString failure;                  // else why not
        bool reachedEngine = false;       // the request may have reached the engine
        bool worthRepeating = false;      // another try may get the answer
    };
    static QCoro::Task<Attempt> attempt(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                        std::optional<QByteArray> key, std::chrono::milliseconds timeout);

    // POST of a JSON object with the status check; the reply body unread (album operations).
    QCoro::Task<QByteArray> post(QString path, QJsonObject body) const;
    // The value of `key` in a reply that is an object of integers only; 0 when the reply is anything
    // else or lacks the key.
    static qint64 integerMember(const QJsonValue &document, const QString &key);
    // The same of a reply body, read off the main thread; throws DecodeError when it is not JSON.
    static QCoro::Task<qint64> integerMemberOf(QByteArray body, QString key);

    QUrl m_baseURL;
    std::optional<QByteArray> m_writeKey; // none: every write a key of its own
};
