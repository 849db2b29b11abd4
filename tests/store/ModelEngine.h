#pragma once

// A model of the engine's photo list for the store's tests: the catalog in the engine's orders, an
// update clock that moves with every change of a photo, and (when `marks` is on) the answers to
// "changed since" a mark that an engine keeping marks gives. It answers the list, the counts, the
// user's writes and the forgetting of photos as the engine does, either to a test that calls it
// directly or through a fake engine. Everything it answers is computed from the catalog as it is
// at that moment.

#include "engine/WireCoding.h"
#include "engine/models/CollectionStats.h"
#include "engine/models/ImageItem.h"
#include "engine/models/ImagesResponse.h"
#include "support/FakeEngine.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <optional>

namespace testing {

class ModelEngine {
public:
    // The engine answers "changed since" a mark of its own.
    bool marks = true;
    // Past this many changes the list is answered whole, as the stand-in does; with
    // `changesUpToLimit` also past the number of photos asked for, as the stand-in does too.
    qint64 mostTold = 5000;
    bool changesUpToLimit = true;
    // The most photos one answer of the list holds, whatever was asked (none: as many as asked), as
    // an engine with pages of its own; `count` still tells the scope's size.
    std::optional<qint64> mostPerAnswer;

    // ---- The catalog ----

    const QList<ImageItem> &photos() const { return m_photos; }
    void add(const ImageItem &photo)
    {
        m_photos.append(photo);
        touch(photo.id);
    }
    // The engine changes a photo (a pass rates it again, a job reads it): `change` edits its record.
    bool change(qint64 id, const std::function<void(ImageItem &)> &change)
    {
        ImageItem *found = find(id);
        if (!found)
            return false;
        change(*found);
        touch(id);
        return true;
    }
    // The photo leaves the catalog (a job removes it, or the user's Trash run).
    void remove(qint64 id)
    {
        const auto gone = std::remove_if(m_photos.begin(), m_photos.end(), [id](const ImageItem &p) { return p.id == id; });
        if (gone == m_photos.end())
            return;
        m_photos.erase(gone, m_photos.end());
        touch(id);
    }
    const ImageItem *photo(qint64 id) const
    {
        for (const ImageItem &p : m_photos) {
            if (p.id == id)
                return &p;
        }
        return nullptr;
    }
    quint64 clock() const { return m_clock; }
    // A new engine process: marks of the one before are not its own, and it answers them whole.
    void relaunch() { ++m_process; }

    // ---- The user's writes: the stored record, or none for a photo the catalog lacks ----

    std::optional<ImageItem> setDecision(qint64 id, const QString &decision, qint64 stars)
    {
        return write(id, [&](ImageItem &p) {
            p.userDecision = decision;
            p.userStars = stars;
        });
    }
    std::optional<ImageItem> rotate(qint64 id, bool clockwise)
    {
        return write(id, [&](ImageItem &p) { p.userRotation = (p.userRotation + (clockwise ? 90 : 270)) % 360; });
    }
    // An EXIF save of the capture time, which the date order reads.
    std::optional<ImageItem> setCaptureTime(qint64 id, const QString &datetime)
    {
        return write(id, [&](ImageItem &p) { p.datetimeOriginal = datetime; });
    }
    void forget(const QList<qint64> &ids)
    {
        for (const qint64 id : ids)
            remove(id);
    }

    // ---- Reads ----

    // The scope's photos in the order: "name" (the path), "stars" (the AI rating, best first),
    // "date" (newest first) or "date_asc". Each ends on the id, so the order is total.
    QList<ImageItem> ordered(const QString &order, std::optional<qint64> collection = std::nullopt) const
    {
        QList<ImageItem> list;
        for (const ImageItem &p : m_photos) {
            if (!collection || p.collectionId == *collection)
                list.append(p);
        }
        std::sort(list.begin(), list.end(), [&](const ImageItem &a, const ImageItem &b) { return before(order, a, b); });
        return list;
    }
    static bool before(const QString &order, const ImageItem &a, const ImageItem &b)
    {
        if (order == u"stars") {
            if (a.stars != b.stars)
                return a.stars > b.stars;
            if (a.vlmRating != b.vlmRating)
                return a.vlmRating > b.vlmRating;
            return a.id < b.id;
        }
        if (order == u"date") {
            if (a.datetimeOriginal != b.datetimeOriginal)
                return a.datetimeOriginal > b.datetimeOriginal;
            return a.id > b.id;
        }
        if (order == u"date_asc") {
            if (a.datetimeOriginal != b.datetimeOriginal)
                return a.datetimeOriginal < b.datetimeOriginal;
            return a.id < b.id;
        }
        if (a.path != b.path)
            return a.path < b.path;
        return a.id < b.id;
    }

    QString mark() const { return QStringLiteral("model.%1.%2").arg(m_process).arg(m_clock); }

    // GET "api/images": a page (limit 0: all from the offset), or the changes since a mark of this
    // process when they can be told so.
    ImagesResponse list(const QString &order, std::optional<qint64> collection, qint64 limit, qint64 offset,
                        const std::optional<QString> &since = std::nullopt) const
    {
        const QList<ImageItem> all = ordered(order, collection);
        ImagesResponse answer;
        answer.count = all.size();
        if (marks)
            answer.mark = mark();
        if (since && offset == 0 && marks) {
            if (const std::optional<quint64> from = sinceClock(*since)) {
                ImagesResponse changes = changesSince(all, *from);
                const qint64 most = limit > 0 && changesUpToLimit ? std::min(limit, mostTold) : mostTold;
                if (changes.images.size() + changes.removed->size() <= most) {
                    changes.count = answer.count;
                    changes.mark = answer.mark;
                    return changes;
                }
            }
        }
        qint64 length = limit > 0 ? limit : -1;
        if (mostPerAnswer)
            length = length < 0 ? *mostPerAnswer : std::min(length, *mostPerAnswer);
        answer.images = all.mid(std::min<qsizetype>(offset, all.size()), length);
        return answer;
    }
    // The album's photos in the order, whole.
    QList<ImageItem> album(const QString &order, qint64 album) const
    {
        QList<ImageItem> list;
        for (const ImageItem &p : ordered(order)) {
            if (m_albums.value(album).contains(p.id))
                list.append(p);
        }
        return list;
    }
    void setAlbum(qint64 album, const QSet<qint64> &ids) { m_albums.insert(album, ids); }

    CollectionStats counts(std::optional<qint64> collection = std::nullopt) const
    {
        return countsOf(ordered(QStringLiteral("name"), collection));
    }
    // Counted as the engine counts: a decision first, then its own hard reject.
    static CollectionStats countsOf(const QList<ImageItem> &list)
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

    // ---- Through a fake engine ----

    // While set, the photo lists are answered as the catalog stands when asked, and held until the
    // gate opens; the same for the answers to writes (stored when asked).
    QPointer<AnswerGate> listGate;
    QPointer<AnswerGate> writeGate;
    // Writes the engine refuses (HTTP 409 with its text), the catalog unchanged (held by writeGate too).
    std::function<bool(const RecordedRequest &)> writeFails;
    // Writes the engine stores whose answer is lost: the connection drops (held by writeGate too).
    std::function<bool(const RecordedRequest &)> answerLost;
    // Reads of the counts that fail (the connection drops) while the list answers as usual.
    std::function<bool()> countsFail;
    // Every read of the counts, as the engine answered it or not.
    int countsReads = 0;

    void install(FakeEngine &engine)
    {
        engine.on("GET", QStringLiteral("api/images"), [this](const RecordedRequest &request) {
            const QUrlQuery query(request.rawQuery);
            const QString order = query.queryItemValue(QStringLiteral("order"));
            QJsonObject body;
            if (query.hasQueryItem(QStringLiteral("album"))) {
                const QList<ImageItem> list = album(order, query.queryItemValue(QStringLiteral("album")).toLongLong());
                body = wire::encodeObject(ImagesResponse{list.size(), list, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
            } else {
                const std::optional<qint64> collection =
                    query.hasQueryItem(QStringLiteral("collection"))
                        ? std::optional<qint64>(query.queryItemValue(QStringLiteral("collection")).toLongLong())
                        : std::nullopt;
                const std::optional<QString> since =
                    query.hasQueryItem(QStringLiteral("changed_since"))
                        ? std::optional<QString>(query.queryItemValue(QStringLiteral("changed_since"), QUrl::FullyDecoded))
                        : std::nullopt;
                body = wire::encodeObject(list(order, collection, query.queryItemValue(QStringLiteral("limit")).toLongLong(),
                                               query.queryItemValue(QStringLiteral("offset")).toLongLong(), since));
            }
            const FakeResponse response = FakeResponse::json(body);
            return listGate ? response.heldBy(*listGate) : response;
        });
        engine.on("GET", QStringLiteral("api/stats"), [this](const RecordedRequest &request) {
            const QUrlQuery query(request.rawQuery);
            const std::optional<qint64> collection =
                query.hasQueryItem(QStringLiteral("collection"))
                    ? std::optional<qint64>(query.queryItemValue(QStringLiteral("collection")).toLongLong())
                    : std::nullopt;
            ++countsReads;
            if (countsFail && countsFail())
                return FakeResponse::dropped();
            return FakeResponse::json(wire::encodeObject(counts(collection)));
        });
        // One photo, as a write whose answer was lost reads it back.
        engine.onPrefix("GET", QStringLiteral("api/images/"), [this](const RecordedRequest &request) {
            const QStringList parts = request.path.split(u'/');
            const ImageItem *held = parts.size() == 3 ? photo(parts.at(2).toLongLong()) : nullptr;
            return held ? FakeResponse::json(wire::encodeObject(*held))
                        : FakeResponse::error(QStringLiteral("no photo with that id"), 404);
        });
        const auto written = [this](const RecordedRequest &request, const std::optional<ImageItem> &record) {
            if (!record)
                return FakeResponse::error(QStringLiteral("no photo with that id"), 404);
            const FakeResponse response = answerLost && answerLost(request) ? FakeResponse::dropped()
                                                                            : FakeResponse::json(wire::encodeObject(*record));
            return writeGate ? response.heldBy(*writeGate) : response;
        };
        const auto refused = [this] {
            const FakeResponse response = FakeResponse::error(QStringLiteral("the photo is busy"), 409);
            return writeGate ? response.heldBy(*writeGate) : response;
        };
        // A write comes again under its key (Qt sends it again when the connection closed before the
        // answer): it gets the record it was answered with and changes nothing, as the stand-in does.
        const auto once = [this](const RecordedRequest &request, const std::function<std::optional<ImageItem>()> &apply) {
            const QByteArray key = request.header("Idempotency-Key");
            if (key.isEmpty())
                return apply();
            if (!m_kept.contains(key))
                m_kept.insert(key, apply());
            return m_kept.value(key);
        };
        engine.onPrefix("PUT", QStringLiteral("api/images/"), [this, written, refused, once](const RecordedRequest &request) {
            if (writeFails && writeFails(request))
                return refused();
            const qint64 id = request.path.section(u'/', 2, 2).toLongLong();
            const QJsonObject body = request.json();
            if (request.path.endsWith(QStringLiteral("/exif")))
                return written(request, once(request, [&] {
                    return setCaptureTime(id, body.value(QStringLiteral("datetime_original")).toString());
                }));
            return written(request, once(request, [&] {
                return setDecision(id, body.value(QStringLiteral("decision")).toString(),
                                   body.value(QStringLiteral("stars")).toInteger());
            }));
        });
        engine.onPrefix("POST", QStringLiteral("api/images/"), [this, written, refused, once](const RecordedRequest &request) {
            if (request.path == u"api/images/delete") {
                QList<qint64> ids;
                for (const QJsonValue &id : request.json().value(QStringLiteral("ids")).toArray())
                    ids.append(id.toInteger());
                forget(ids);
                return FakeResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
            }
            if (writeFails && writeFails(request))
                return refused();
            const qint64 id = request.path.section(u'/', 2, 2).toLongLong();
            return written(request, once(request, [&] {
                return rotate(id, request.json().value(QStringLiteral("direction")).toString() == u"cw");
            }));
        });
    }

private:
    QHash<QByteArray, std::optional<ImageItem>> m_kept; // the record each keyed write was answered with
    ImageItem *find(qint64 id)
    {
        for (ImageItem &p : m_photos) {
            if (p.id == id)
                return &p;
        }
        return nullptr;
    }
    void touch(qint64 id) { m_changedAt.insert(id, ++m_clock); }
    std::optional<ImageItem> write(qint64 id, const std::function<void(ImageItem &)> &edit)
    {
        if (!change(id, edit))
            return std::nullopt;
        return *photo(id);
    }
    std::optional<quint64> sinceClock(const QString &mark) const
    {
        const QStringList parts = mark.split(u'.');
        if (parts.size() != 3 || parts.at(0) != u"model" || parts.at(1).toULongLong() != m_process)
            return std::nullopt;
        bool ok = false;
        const quint64 clock = parts.at(2).toULongLong(&ok);
        return ok && clock <= m_clock ? std::optional<quint64>(clock) : std::nullopt;
    }
    ImagesResponse changesSince(const QList<ImageItem> &all, quint64 from) const
    {
        ImagesResponse changes;
        changes.changes = true;
        changes.after = QList<qint64>();
        changes.removed = QList<qint64>();
        QSet<qint64> inScope;
        for (qsizetype i = 0; i < all.size(); ++i) {
            const ImageItem &p = all.at(i);
            inScope.insert(p.id);
            if (m_changedAt.value(p.id) > from) {
                changes.images.append(p);
                changes.after->append(i == 0 ? 0 : all.at(i - 1).id);
            }
        }
        for (auto it = m_changedAt.cbegin(); it != m_changedAt.cend(); ++it) {
            if (it.value() > from && !inScope.contains(it.key()))
                changes.removed->append(it.key());
        }
        std::sort(changes.removed->begin(), changes.removed->end());
        return changes;
    }

    QList<ImageItem> m_photos;
    QHash<qint64, quint64> m_changedAt; // every photo ever changed, removed ones too
    QHash<qint64, QSet<qint64>> m_albums;
    quint64 m_clock = 0;
    quint64 m_process = 1;
};

} // namespace testing
