/*
 * Coroutines that read and change collections, smart collections, bookmarks and albums by sending
 * requests to the engine. Each one builds a path and, where needed, a JSON body, awaits the reply,
 * then checks it or decodes it into a model type. Failures reach the caller as exceptions, save
 * that two album calls turn an unreadable answer into 0. Plain reads pass ReplyCheck::None and
 * plain changes pass Status; the calls that carry a password pass EngineError. Nothing is kept
 * between calls, so they need no set order among themselves.
 */
#include "engine/EngineClient.h"

#include "engine/models/Album.h"
#include "engine/models/AlbumsResponse.h"
#include "engine/models/Bookmarks.h"
#include "engine/models/CollectionsResponse.h"
#include "engine/models/Job.h"
#include "engine/models/PhotoCollection.h"
#include "engine/models/SmartCollection.h"
#include "engine/models/SmartCollectionsResponse.h"

// Every operation builds its request before its first suspension and touches only locals after
// it, so a temporary EngineClient may be gone by the time the reply arrives.

namespace {

// The suffix is appended unchanged, so it must bring its own leading slash: id 7 with "/move"
// gives api/collections/7/move. Without a suffix the path addresses the collection itself.
QString collectionPath(qint64 id, const QString &suffix = {})
{
    return QStringLiteral("api/collections/") + EngineClient::segment(id) + suffix;
}

QString smartCollectionPath(qint64 id)
{
    return QStringLiteral("api/smart-collections/") + EngineClient::segment(id);
}

QString albumPath(qint64 id, const QString &suffix = {})
{
    return QStringLiteral("api/albums/") + EngineClient::segment(id) + suffix;
}

QJsonObject nameBody(const QString &name)
{
    return QJsonObject{{QStringLiteral("name"), name}};
}

QJsonObject parentBody(qint64 parentID)
{
    return QJsonObject{{QStringLiteral("parent_id"), parentID}};
}

} // namespace

// Hands back the raw body once the status has passed, which leaves each caller to decide how much
// an unreadable body matters: createAlbum and addToAlbum turn it into 0, moveAlbum ignores the
// body. Path and body are taken by value, so they live in the coroutine's own frame and callers
// may pass temporaries.
QCoro::Task<QByteArray> EngineClient::post(QString path, QJsonObject body) const
{
    const EngineReply reply = co_await send("POST", path, {}, body);
    co_await checked(reply, ReplyCheck::Status);
    co_return reply.body;
}

QCoro::Task<QList<PhotoCollection>> EngineClient::collections() const
{
    const EngineReply reply = co_await get(QStringLiteral("api/collections"));
    const CollectionsResponse answer = co_await decoded<CollectionsResponse>(reply, ReplyCheck::None);
    // The answer is const, so the list is copied out of it; QList shares its data implicitly,
    // which keeps that copy cheap even for a long list.
    co_return answer.collections;
}

QCoro::Task<qint64> EngineClient::createCollection(QString name, qint64 parentID) const
{
    const QJsonObject body{{QStringLiteral("name"), name}, {QStringLiteral("parent_id"), parentID}};
    const EngineReply reply = co_await send("POST", QStringLiteral("api/collections"), {}, body);
    // Checked before the id is read, so a refused request is reported as a refusal and not as a
    // missing id.
    co_await checked(reply, ReplyCheck::Status);
    // Unlike the album calls, a reply that is not JSON at all is a failure here.
    const QString key = QStringLiteral("id");
    co_return co_await integerMemberOf(reply.body, key);
}

QCoro::Task<> EngineClient::renameCollection(qint64 id, QString name) const
{
    const EngineReply reply = co_await send("PUT", collectionPath(id), {}, nameBody(name));
    co_await checked(reply, ReplyCheck::Status);
}

QCoro::Task<> EngineClient::moveCollection(qint64 id, qint64 parentID) const
{
    const EngineReply reply = co_await send("POST", collectionPath(id, QStringLiteral("/move")), {}, parentBody(parentID));
    co_await checked(reply, ReplyCheck::Status);
}

// An empty password, null included, means there is none to give: the DELETE then goes out without
// any body and gets the plain Status check. A non-empty one travels in the JSON body of the
// DELETE, and the reply is checked with EngineError instead.
QCoro::Task<> EngineClient::deleteCollection(qint64 id, QString password) const
{
    if (password.isEmpty()) {
        const EngineReply reply = co_await send("DELETE", collectionPath(id));
        co_await checked(reply, ReplyCheck::Status);
        // Without this return the coroutine would go on to send a second DELETE with an empty
        // password.
        co_return;
    }
    const QJsonObject body{{QStringLiteral("password"), password}};
    const EngineReply reply = co_await send("DELETE", collectionPath(id), {}, body);
    co_await checked(reply, ReplyCheck::EngineError);
}

// One path serves both uses and the HTTP method tells them apart: for id 7, "POST" and "DELETE"
// both go to api/collections/7/lock with the password in the body. A refused argument throws
// EncodeError before anything is sent; since this is a coroutine, the exception is delivered
// through the task to whoever awaits it.
QCoro::Task<Job> EngineClient::lockCollection(qint64 id, QString action, QString method, QString password) const
{
    // Setting and removing the password are the only two uses; anything else must not reach the
    // engine as some other path or method.
    if (action != u"lock")
        throw EncodeError(QStringLiteral("The request couldn't be written: \"%1\" is not a lock action.").arg(action));
    // The comparison is exact and case-sensitive, so "post" is refused. Past this test the method
    // is plain ASCII, and toLatin1() below cannot lose a character.
    if (method != u"POST" && method != u"DELETE")
        throw EncodeError(QStringLiteral("The request couldn't be written: \"%1\" is not a lock method.").arg(method));
    const QString path = collectionPath(id, QStringLiteral("/") + segment(action));
    const QJsonObject body{{QStringLiteral("password"), password}};
    const EngineReply reply = co_await send(method.toLatin1(), path, {}, body);
    co_return co_await decoded<Job>(reply, ReplyCheck::EngineError);
}

// The password is sent even when empty, unlike in deleteCollection, so the engine is the one to
// judge it.
QCoro::Task<> EngineClient::unlockCollection(qint64 id, QString password) const
{
    const QJsonObject body{{QStringLiteral("password"), password}};
    const EngineReply reply = co_await send("POST", collectionPath(id, QStringLiteral("/unlock")), {}, body);
    co_await checked(reply, ReplyCheck::EngineError);
}

// Takes its own timeout, which comes last in send(), so the query and body before it have to be
// spelled out. The body is an optional without a value, meaning no body, which is different from
// sending an empty JSON object.
QCoro::Task<> EngineClient::relockCollection(qint64 id, std::chrono::milliseconds timeout) const
{
    const QString path = collectionPath(id, QStringLiteral("/relock"));
    const QueryItems noQuery;
    const std::optional<QByteArray> noBody;
    const EngineReply reply = co_await send("POST", path, noQuery, noBody, timeout);
    co_await checked(reply, ReplyCheck::Status);
}

QCoro::Task<QList<SmartCollection>> EngineClient::smartCollections() const
{
    const EngineReply reply = co_await get(QStringLiteral("api/smart-collections"));
    const SmartCollectionsResponse answer = co_await decoded<SmartCollectionsResponse>(reply, ReplyCheck::None);
    co_return answer.smartCollections;
}

// All five fields go out in each request, zero minimums and an empty search included. The result
// is decoded from the reply, not assembled from the arguments, so a reply that doesn't decode
// fails the call even though its status was good.
QCoro::Task<SmartCollection> EngineClient::createSmartCollection(QString name, QString show, int minAI, int minUser,
                                                                 QString search) const
{
    const QJsonObject body{{QStringLiteral("name"), name},
                           {QStringLiteral("show"), show},
                           {QStringLiteral("min_ai"), minAI},
                           {QStringLiteral("min_user"), minUser},
                           {QStringLiteral("search"), search}};
    const EngineReply reply = co_await send("POST", QStringLiteral("api/smart-collections"), {}, body);
    co_return co_await decoded<SmartCollection>(reply, ReplyCheck::Status);
}

QCoro::Task<> EngineClient::renameSmartCollection(qint64 id, QString name) const
{
    const EngineReply reply = co_await send("PUT", smartCollectionPath(id), {}, nameBody(name));
    co_await checked(reply, ReplyCheck::Status);
}

QCoro::Task<> EngineClient::deleteSmartCollection(qint64 id) const
{
    const EngineReply reply = co_await send("DELETE", smartCollectionPath(id));
    co_await checked(reply, ReplyCheck::Status);
}

QCoro::Task<Bookmarks> EngineClient::bookmarks(qint64 collection) const
{
    const EngineReply reply = co_await get(QStringLiteral("api/bookmarks"), QueryItems().add(QStringLiteral("collection"), collection));
    co_return co_await decoded<Bookmarks>(reply, ReplyCheck::None);
}

// The collection goes into the body here, while bookmarks() puts it into the query. Kind and ref
// are passed on unchecked.
QCoro::Task<> EngineClient::setBookmark(qint64 collection, QString kind, QString ref) const
{
    const QJsonObject body{
        {QStringLiteral("collection"), collection}, {QStringLiteral("kind"), kind}, {QStringLiteral("ref"), ref}};
    const EngineReply reply = co_await send("PUT", QStringLiteral("api/bookmarks"), {}, body);
    co_await checked(reply, ReplyCheck::Status);
}

QCoro::Task<QList<Album>> EngineClient::albums() const
{
    const EngineReply reply = co_await get(QStringLiteral("api/albums"));
    const AlbumsResponse answer = co_await decoded<AlbumsResponse>(reply, ReplyCheck::None);
    co_return answer.albums;
}

// A result of 0 means the album was accepted but its id couldn't be read. A refusal still throws,
// because post() checks the status outside the try and only DecodeError is caught.
QCoro::Task<qint64> EngineClient::createAlbum(QString name, qint64 parentID) const
{
    const QJsonObject body{{QStringLiteral("name"), name}, {QStringLiteral("parent_id"), parentID}};
    const QByteArray answer = co_await post(QStringLiteral("api/albums"), body);
    try {
        const QString key = QStringLiteral("id");
        // The co_await must stay inside the try: a failure in the awaited task is rethrown at this
        // point, when the coroutine resumes.
        co_return co_await integerMemberOf(answer, key);
    } catch (const DecodeError &) {
        co_return 0;
    }
}

QCoro::Task<> EngineClient::renameAlbum(qint64 id, QString name) const
{
    const EngineReply reply = co_await send("PUT", albumPath(id), {}, nameBody(name));
    co_await checked(reply, ReplyCheck::Status);
}

QCoro::Task<> EngineClient::deleteAlbum(qint64 id) const
{
    const EngineReply reply = co_await send("DELETE", albumPath(id));
    co_await checked(reply, ReplyCheck::Status);
}

QCoro::Task<> EngineClient::moveAlbum(qint64 id, qint64 parentID) const
{
    co_await post(albumPath(id, QStringLiteral("/move")), parentBody(parentID));
}

// A result of 0 is ambiguous: either the engine reported that nothing was added, or its answer
// couldn't be read. Refusals throw from post(). With no collection, an empty fileIDs still leads
// to a request, so callers who want none must test the list first.
QCoro::Task<qint64> EngineClient::addToAlbum(qint64 id, QList<qint64> fileIDs, std::optional<qint64> collectionID) const
{
    // Exactly one of the two keys: a collection stands for all of its photos. (No conditional
    // temporaries in a coroutine: GCC 12 mis-scopes them.)
    QJsonObject body;
    // Presence decides, not the value, so an id of 0 still counts as a collection. The collection
    // wins over the list: fileIDs 4 and 5 with collectionID 9 sends only collection_id 9.
    if (collectionID)
        body.insert(QStringLiteral("collection_id"), *collectionID);
    else
        body.insert(QStringLiteral("file_ids"), wire::encodeValue(fileIDs));
    const QString path = albumPath(id, QStringLiteral("/files"));
    const QByteArray answer = co_await post(path, body);
    try {
        const QString key = QStringLiteral("added");
        co_return co_await integerMemberOf(answer, key);
    } catch (const DecodeError &) {
        co_return 0;
    }
}

QCoro::Task<QList<qint64>> EngineClient::albumFileIDs(qint64 id) const
{
    const EngineReply reply = co_await get(albumPath(id, QStringLiteral("/file-ids")));
    // Envelope used by this one call. wireFields() names the members the decoder fills, so a new
    // member must be added there too.
    struct Resp {
        QList<qint64> fileIds;
        static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(Resp, fileIds)}; }
    };
    const Resp answer = co_await decoded<Resp>(reply, ReplyCheck::None);
    co_return answer.fileIds;
}
