#pragma once

// A store talking to a fake engine that answers full previews (1200 px wide, or photo 404 with an
// error), thumbnails ("w"), decisions and statistics, with the culling state bound in.

#include "GridRig.h"

#include "views/browse/CullTexts.h"

#include <QHash>

namespace testing {

struct CullRig {
    FakeEngine engine;
    StoreFixture fixture{&engine};
    std::unique_ptr<LibraryStore> store = fixture.makeStore();
    CullState state;
    QHash<qint64, std::chrono::milliseconds> previewDelays;
    bool picturesByPhoto = false; // each photo's pictures in its own colour

    CullRig()
    {
        engine.onPrefix("GET", QStringLiteral("api/images/"), [this](const RecordedRequest &request) {
            const qint64 id = previewID(request);
            if (id == 404)
                return FakeResponse::error(QStringLiteral("no preview"), 404);
            const int width = askedWidth(request);
            const QByteArray picture = picturesByPhoto ? gridJpeg(width > 0 ? width : 1200, photoColour(id))
                                                       : gridJpeg(width > 0 ? width : 1200);
            return FakeResponse::raw(picture, 200, "image/jpeg")
                .after(previewDelays.value(id, std::chrono::milliseconds(0)));
        });
        engine.onPrefix("PUT", QStringLiteral("api/images/"), [](const RecordedRequest &r) {
            ImageItem item = photo(r.path.section(u'/', 2, 2).toLongLong());
            item.userDecision = r.json().value("decision").toString();
            item.userStars = r.json().value("stars").toInteger();
            return FakeResponse::json(wire::encodeObject(item));
        });
        engine.on("GET", QStringLiteral("api/stats"), FakeResponse::json(statsReply(5)));
        engine.on("GET", QStringLiteral("api/images"), FakeResponse::json(imagesReply({})));
    }

    ~CullRig() { engine.waitForQuiet(); }

    // The preview address of the photo, or of photo(id).
    QUrl previewURL(const ImageItem &item) const { return CullTexts::previewURL(engine.baseURL(), item); }
    QUrl previewURL(qint64 id) const { return previewURL(photo(id)); }
    // Full previews asked for the photo (no "w").
    int previewFetches(qint64 id) const
    {
        int count = 0;
        for (const RecordedRequest &r : engine.requestsTo("GET", QStringLiteral("api/images/%1/cache").arg(id)))
            count += askedWidth(r) == 0;
        return count;
    }
    // Thumbnail requests, by photo id, in the order they came.
    QList<qint64> thumbnailRequests() const
    {
        QList<qint64> ids;
        for (const RecordedRequest &r : engine.requests()) {
            if (r.method == "GET" && previewID(r) > 0 && askedWidth(r) > 0)
                ids.append(previewID(r));
        }
        return ids;
    }

    void sendKey(QWidget *to, int key, const QString &text = {}, bool autoRepeat = false)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text, autoRepeat);
        QApplication::sendEvent(to, &event);
    }
};

} // namespace testing
