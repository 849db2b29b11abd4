/*
 * Coroutines for photos and their sources: listing, searching, rating, rotating, developing and
 * deleting photos, and adding or reindexing the places they come from. Photo lists and the
 * inspector's readings go through getOffMainThread, where a function that captures nothing decodes
 * the reply; the other calls await the reply first and then check or decode it. Most changes to a
 * single photo return it as the engine now sees it. sidecarCount turns its expected failures into
 * 0, and cacheURL builds an address without sending anything.
 */
#include "engine/EngineClient.h"

#include "engine/models/CollectionStats.h"
#include "engine/models/ImageItem.h"
#include "engine/models/ImagesResponse.h"
#include "engine/models/Job.h"
#include "engine/models/LearnSummary.h"
#include "engine/models/LightroomInfo.h"

// Every operation builds its request before its first suspension and touches only locals after
// it, so a temporary EngineClient may be gone by the time the reply arrives.

namespace {

// The suffix must start with its own slash: id 42 with "/cache" gives api/images/42/cache.
QString imagePath(qint64 id, const QString &suffix = {})
{
    return QStringLiteral("api/images/") + EngineClient::segment(id) + suffix;
}

} // namespace

// Used by imagesSince and open to other callers that need the same keys. The order is always
// added, and the two optionals are handed on untested.
QueryItems EngineClient::imagesQuery(const QString &order, std::optional<qint64> collection,
                                     std::optional<qint64> album, int limit, int offset)
{
    QueryItems query;
    query.add(QStringLiteral("order"), order);
    query.add(QStringLiteral("collection"), collection);
    query.add(QStringLiteral("album"), album);
    // A limit or offset of 0 or below leaves its key out: limit 200 with offset 0 sends only
    // limit=200, and limit 0 asks for the list without a limit.
    if (limit > 0)
        query.add(QStringLiteral("limit"), limit);
    if (offset > 0)
        query.add(QStringLiteral("offset"), offset);
    return query;
}

// Forwards to the overload that takes a function to run on the decoded list. The lambda returns
// its argument unchanged, since this caller wants the photos themselves and nothing derived from
// them.
QCoro::Task<QList<ImageItem>> EngineClient::images(QString order, std::optional<qint64> collection,
                                                   std::optional<qint64> album, int limit, int offset) const
{
    // A page, or every photo of a library: read and decoded off the UI thread in one piece.
    QList<ImageItem> photos = co_await images(order, collection, album, limit, offset,
                                              [](QList<ImageItem> decoded) { return decoded; });
    co_return photos;
}

// Returns the whole response and not just its photos, so the caller also gets whatever else
// ImagesResponse holds. The offset is fixed at 0 and no album is given.
QCoro::Task<ImagesResponse> EngineClient::imagesSince(QString order, std::optional<qint64> collection, int limit,
                                                      std::optional<QString> changedSince) const
{
    const std::optional<qint64> noAlbum;
    QueryItems query = imagesQuery(order, collection, noAlbum, limit, 0);
    // Without a value this is an ordinary listing. The test is for presence, so an empty string
    // still counts as given.
    if (changedSince)
        query.add(QStringLiteral("changed_since"), *changedSince);
    auto read = [](EngineReply reply) { return decodeReply<ImagesResponse>(reply, ReplyCheck::None); };
    const QString path = QStringLiteral("api/images");
    ImagesResponse response = co_await getOffMainThread(path, query, read);
    co_return response;
}

QCoro::Task<ImageItem> EngineClient::image(qint64 id) const
{
    const EngineReply reply = co_await get(imagePath(id));
    co_return co_await decoded<ImageItem>(reply, ReplyCheck::Status);
}

QCoro::Task<CollectionStats> EngineClient::stats(std::optional<qint64> collection) const
{
    const EngineReply reply = co_await get(QStringLiteral("api/stats"), QueryItems().add(QStringLiteral("collection"), collection));
    co_return co_await decoded<CollectionStats>(reply, ReplyCheck::None);
}

// Path and query come from searchPath() and searchQuery(), so a change to how a search is
// addressed belongs there.
QCoro::Task<QList<ImageItem>> EngineClient::search(QString query) const
{
    const EngineReply reply = co_await get(searchPath(), searchQuery(query));
    const ImagesResponse answer = co_await decoded<ImagesResponse>(reply, ReplyCheck::None);
    co_return answer.images;
}

// The inspector asks for a photo's caption, Lightroom reading and people each time the focus rests:
// they are sent, received and decoded off the UI thread, which only gets the answers.
QCoro::Task<QString> EngineClient::imageDescription(qint64 id) const
{
    struct Resp {
        QString text;
        static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(Resp, text)}; }
    };
    const QString path = imagePath(id, QStringLiteral("/description"));
    const QueryItems query;
    // Picks out the text while still off the UI thread, so the local Resp type never has to leave
    // this method.
    auto read = [](EngineReply reply) { return decodeReply<Resp>(reply, ReplyCheck::None).text; };
    QString text = co_await getOffMainThread(path, query, read);
    co_return text;
}

QCoro::Task<LightroomInfo> EngineClient::lightroomInfo(qint64 id) const
{
    const QString path = imagePath(id, QStringLiteral("/lightroom"));
    const QueryItems query;
    auto read = [](EngineReply reply) { return decodeReply<LightroomInfo>(reply, ReplyCheck::None); };
    LightroomInfo info = co_await getOffMainThread(path, query, read);
    co_return info;
}

// Decision and stars go out together each time, so a caller changing one must also pass the value
// the other should have. The updated photo in the reply is what to display afterwards.
QCoro::Task<ImageItem> EngineClient::setDecision(qint64 id, QString decision, int stars) const
{
    const QJsonObject body{{QStringLiteral("decision"), decision}, {QStringLiteral("stars"), stars}};
    const EngineReply reply = co_await send("PUT", imagePath(id, QStringLiteral("/decision")), {}, body);
    co_return co_await decoded<ImageItem>(reply, ReplyCheck::Status);
}

QCoro::Task<LearnSummary> EngineClient::learn() const
{
    const EngineReply reply = co_await send("POST", QStringLiteral("api/learn"));
    co_return co_await decoded<LearnSummary>(reply, ReplyCheck::Status);
}

// Keys are added only where they apply, so with no collection even flatten set to true isn't sent.
// With a collection, flatten goes out whether true or false.
QCoro::Task<Job> EngineClient::addSource(QString path, QString purpose, std::optional<qint64> collection, bool flatten,
                                         bool applyLightroomEdits) const
{
    QJsonObject body{{QStringLiteral("path"), path}, {QStringLiteral("purpose"), purpose}};
    if (collection) {
        // "flatten" only means something together with a target collection.
        body.insert(QStringLiteral("collection"), *collection);
        body.insert(QStringLiteral("flatten"), flatten);
    }
    // Sent only when true, so the engine must read a missing key as false.
    if (applyLightroomEdits)
        body.insert(QStringLiteral("apply_lightroom_edits"), true);
    const EngineReply reply = co_await send("POST", QStringLiteral("api/sources"), {}, body);
    co_return co_await decoded<Job>(reply, ReplyCheck::Status);
}

// The status isn't checked: whatever the reply, the result is the "count" in its body if that can
// be read, and 0 otherwise. Hence 0 can mean no sidecars or no answer, and shouldn't be shown as a
// firm finding.
QCoro::Task<qint64> EngineClient::sidecarCount(QString path) const
{
    // Declared before the first try because the second one reads it. They stay separate as they
    // catch different failures: no reply at all, and a reply without a usable count.
    EngineReply reply;
    try {
        reply = co_await get(QStringLiteral("api/sidecars"), QueryItems().add(QStringLiteral("path"), path));
    } catch (const DescribedError &) {
        co_return 0; // a hint only: an unreachable engine means no hint
    }
    try {
        const QString key = QStringLiteral("count");
        co_return co_await integerMemberOf(reply.body, key);
    } catch (const DecodeError &) {
        co_return 0;
    }
}

// An empty list of paths is sent too, unlike in deleteImages, which stops at an empty list.
QCoro::Task<Job> EngineClient::reindex(QStringList paths) const
{
    const QJsonObject body{{QStringLiteral("paths"), wire::encodeValue(QList<QString>(paths))}};
    const EngineReply reply = co_await send("POST", QStringLiteral("api/reindex"), {}, body);
    co_return co_await decoded<Job>(reply, ReplyCheck::Status);
}

// All pairs travel in one request with a single status, so the caller learns only whether the
// batch as a whole was accepted. An empty list counts as done without a request.
QCoro::Task<> EngineClient::setSourceRefs(QList<SourceRef> refs) const
{
    if (refs.isEmpty())
        co_return;
    QJsonArray list;
    for (const SourceRef &ref : refs)
        list.append(QJsonObject{{QStringLiteral("path"), ref.path}, {QStringLiteral("ref"), ref.ref}});
    const QJsonObject body{{QStringLiteral("refs"), list}};
    const EngineReply reply = co_await send("POST", QStringLiteral("api/source-refs"), {}, body);
    co_await checked(reply, ReplyCheck::Status);
}

QCoro::Task<> EngineClient::deleteImages(QList<qint64> ids) const
{
    // Nothing to delete is a success without a request, so an empty list never reaches the engine
    // for it to interpret.
    if (ids.isEmpty())
        co_return;
    const QJsonObject body{{QStringLiteral("ids"), wire::encodeValue(ids)}};
    const EngineReply reply = co_await send("POST", QStringLiteral("api/images/delete"), {}, body);
    co_await checked(reply, ReplyCheck::Status);
}

QCoro::Task<ImageItem> EngineClient::rotate(qint64 id, bool clockwise) const
{
    const QJsonObject body{{QStringLiteral("direction"), clockwise ? QStringLiteral("cw") : QStringLiteral("ccw")}};
    const EngineReply reply = co_await send("POST", imagePath(id, QStringLiteral("/rotate")), {}, body);
    co_return co_await decoded<ImageItem>(reply, ReplyCheck::Status);
}

// Turning the development on and off is the same request with a different flag; the returned photo
// shows the outcome.
QCoro::Task<ImageItem> EngineClient::develop(qint64 id, bool apply) const
{
    const QJsonObject body{{QStringLiteral("apply"), apply}};
    const EngineReply reply = co_await send("POST", imagePath(id, QStringLiteral("/develop")), {}, body);
    co_return co_await decoded<ImageItem>(reply, ReplyCheck::Status);
}

// Sends nothing itself. Version 0 leaves the r item out, while version 3 adds r=3. A new version
// thus gives a new address, and a cache keyed by URL won't hand back the older picture.
QUrl EngineClient::cacheURL(qint64 id, qint64 version) const
{
    QueryItems query;
    if (version != 0)
        query.add(QStringLiteral("r"), version);
    return url(imagePath(id, QStringLiteral("/cache")), query);
}
