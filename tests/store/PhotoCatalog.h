#pragma once

// Photos for store tests: small builders, and a fake engine catalog that answers "api/images" and
// "api/stats" the way the engine does (sort order, collection, album, limit and offset).

#include "engine/WireCoding.h"
#include "engine/models/CollectionStats.h"
#include "engine/models/ImageItem.h"
#include "support/FakeEngine.h"
#include "StoreFixture.h"

#include <QJsonArray>
#include <QPointer>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <functional>

namespace testing {

inline ImageItem photo(qint64 id, const QString &path = {})
{
    ImageItem item;
    item.id = id;
    item.path = path.isEmpty() ? QStringLiteral("/photos/%1.jpg").arg(id, 6, 10, QLatin1Char('0')) : path;
    return item;
}

// Photos first..first + count - 1.
inline QList<ImageItem> numberedPhotos(int count, int first = 1)
{
    QList<ImageItem> photos;
    for (int i = first; i < first + count; ++i)
        photos.append(photo(i));
    return photos;
}

// The engine's record of a photo after the user's decision.
inline ImageItem decidedPhoto(qint64 id, const QString &decision, qint64 stars)
{
    ImageItem item = photo(id);
    item.userDecision = decision;
    item.userStars = stars;
    return item;
}

// A photo rated three stars (the Show filter's first choice, Suggested, lets it through).
inline ImageItem ratedPhoto(qint64 id)
{
    ImageItem p = photo(id);
    p.stars = 3;
    return p;
}

// Photos 1..count, each rated three stars.
inline QList<ImageItem> ratedPhotos(int count)
{
    QList<ImageItem> photos;
    for (int i = 1; i <= count; ++i)
        photos.append(ratedPhoto(i));
    return photos;
}

// A frame of an engine cluster.
inline ImageItem frame(qint64 id, const QString &cluster, qint64 size, qint64 rank = 0, bool representative = false)
{
    ImageItem item = photo(id);
    item.clusterId = cluster;
    item.clusterSize = size;
    item.rankInCluster = rank;
    item.representative = representative;
    return item;
}

// The ids of photos, collections, albums, ...
template <class Items>
QList<qint64> idsOf(const Items &items)
{
    QList<qint64> ids;
    for (const auto &item : items)
        ids.append(item.id);
    return ids;
}

inline QJsonObject imagesReply(const QList<ImageItem> &photos)
{
    QJsonArray list;
    for (const ImageItem &p : photos)
        list.append(wire::encodeObject(p));
    return QJsonObject{{QStringLiteral("count"), list.size()}, {QStringLiteral("images"), list}};
}

inline QJsonObject statsReply(qint64 total, qint64 kept = 0, qint64 rejects = 0)
{
    return wire::encodeObject(CollectionStats{total, total - rejects, kept, rejects, 0});
}

// All photos of a library as the engine holds them. Its answers follow the photos as they are at
// the moment of each request, so a test can change the order between two pages.
struct FakeCatalog {
    QList<ImageItem> photos;
    QHash<qint64, QList<qint64>> albums; // album id -> photo ids
    // Extra wait before a reply, chosen per request (for replies that must arrive late).
    std::function<std::chrono::milliseconds(const RecordedRequest &)> delay;
    // Requests that get HTTP 500 instead.
    std::function<bool(const RecordedRequest &)> fails;
    // While set, the photo lists are answered as the photos stand when asked for, and held until
    // the gate opens.
    QPointer<AnswerGate> listGate;

    FakeResponse answer(const RecordedRequest &request, const QJsonObject &body) const
    {
        const std::chrono::milliseconds wait = delay ? delay(request) : std::chrono::milliseconds(0);
        if (fails && fails(request))
            return FakeResponse::error(QStringLiteral("boom"), 500).after(wait);
        const FakeResponse response = FakeResponse::json(body).after(wait);
        if (listGate && request.path == u"api/images")
            return response.heldBy(*listGate);
        return response;
    }

    QList<ImageItem> ordered(const QString &order, const QUrlQuery &query) const
    {
        QList<ImageItem> list;
        if (query.hasQueryItem(QStringLiteral("album"))) {
            const QList<qint64> members = albums.value(query.queryItemValue(QStringLiteral("album")).toLongLong());
            for (const ImageItem &p : photos) {
                if (members.contains(p.id))
                    list.append(p);
            }
        } else if (query.hasQueryItem(QStringLiteral("collection"))) {
            const qint64 collection = query.queryItemValue(QStringLiteral("collection")).toLongLong();
            for (const ImageItem &p : photos) {
                if (p.collectionId == collection)
                    list.append(p);
            }
        } else {
            list = photos;
        }
        std::stable_sort(list.begin(), list.end(), [&](const ImageItem &a, const ImageItem &b) {
            if (order == u"date")
                return a.datetimeOriginal > b.datetimeOriginal;
            if (order == u"stars")
                return a.vlmRating > b.vlmRating;
            return a.path < b.path;
        });
        return list;
    }

    void install(FakeEngine &engine)
    {
        engine.on("GET", QStringLiteral("api/images"), [this](const RecordedRequest &request) {
            const QUrlQuery query(request.rawQuery);
            QList<ImageItem> list = ordered(query.queryItemValue(QStringLiteral("order")), query);
            const qsizetype offset = query.queryItemValue(QStringLiteral("offset")).toLongLong();
            const qsizetype limit = query.hasQueryItem(QStringLiteral("limit"))
                                        ? query.queryItemValue(QStringLiteral("limit")).toLongLong()
                                        : list.size();
            list = list.mid(std::min(offset, list.size()), limit);
            return answer(request, imagesReply(list));
        });
        engine.on("GET", QStringLiteral("api/stats"), [this](const RecordedRequest &request) {
            const QUrlQuery query(request.rawQuery);
            return answer(request, wire::encodeObject(counts(ordered(QStringLiteral("name"), query))));
        });
    }

    // Counted as the engine counts: a decision first, then its own hard reject.
    static CollectionStats counts(const QList<ImageItem> &list)
    {
        CollectionStats stats;
        stats.total = list.size();
        for (const ImageItem &p : list) {
            if (p.userDecision == u"keep")
                ++stats.kept;
            else if (p.userDecision == u"delete")
                ++stats.rejects;
            else if (p.hardReject)
                ++stats.aiRejects;
        }
        stats.survivors = stats.total - stats.rejects - stats.aiRejects;
        return stats;
    }

    // Saves decisions as the engine does and answers the stored photo. While `decisionsWait` says
    // so, a decision is neither stored nor answered: the engine is still at it.
    std::function<bool()> decisionsWait;
    // While set, a decision is stored at once and its answer held until the gate opens.
    QPointer<AnswerGate> decisionGate;
    void installDecisions(FakeEngine &engine)
    {
        engine.onPrefix("PUT", QStringLiteral("api/images/"), [this](const RecordedRequest &request) {
            const qint64 id = request.path.section(u'/', 2, 2).toLongLong();
            const QJsonObject body = request.json();
            const auto save = [this, id, body]() -> std::optional<FakeResponse> {
                if (decisionsWait && decisionsWait())
                    return std::nullopt;
                for (ImageItem &p : photos) {
                    if (p.id == id) {
                        p.userDecision = body.value(QStringLiteral("decision")).toString();
                        p.userStars = body.value(QStringLiteral("stars")).toInt();
                        return FakeResponse::json(wire::encodeObject(p));
                    }
                }
                return FakeResponse::error(QStringLiteral("not found"), 404);
            };
            if (std::optional<FakeResponse> now = save())
                return decisionGate ? now->heldBy(*decisionGate) : *now;
            return FakeResponse::when(save);
        });
    }
};

// Answers "api/bookmarks" with the group bookmark "read-<n>" for the n-th read, so that a test can
// wait until the n-th read has reached the store (the last step of a scope change).
inline void answerBookmarks(FakeEngine &engine)
{
    engine.on("GET", QStringLiteral("api/bookmarks"), [&engine](const RecordedRequest &) {
        const int n = engine.count("GET", QStringLiteral("api/bookmarks"));
        return FakeResponse::json(QJsonObject{{QStringLiteral("group"), QStringLiteral("read-%1").arg(n)},
                                              {QStringLiteral("photo"), QString()}});
    });
}

template <class Store>
bool bookmarksRead(const Store &store, int n)
{
    return eventually([&] { return store.bookmarkedGroupID() == QStringLiteral("read-%1").arg(n); });
}

// "order=name&limit=1000" -> the value of one item; empty when absent.
inline QString queryValue(const RecordedRequest &request, const QString &name)
{
    return QUrlQuery(request.rawQuery).queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace testing
