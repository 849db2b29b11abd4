#pragma once

// A photo grid of its own for each test: a store talking to a fake engine that answers every
// thumbnail with a JPEG of the asked width, a thumbnail cache and loader of its own, and the
// culling state bound in.

#include "store/PhotoCatalog.h"
#include "store/StoreFixture.h"
#include "views/browse/CullState.h"
#include "views/browse/OverviewView.h"
#include "views/browse/PhotoListModel.h"
#include "views/browse/ThumbnailCache.h"
#include "views/browse/ThumbnailLoader.h"

#include <QBuffer>
#include <QHash>
#include <QUrlQuery>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <memory>

namespace testing {

inline QList<ImageItem> gridPhotos(int count, int firstID = 1)
{
    QList<ImageItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i)
        items.append(photo(firstID + i));
    return items;
}

// A colour of its own for each photo, far enough from its neighbours' to tell their pictures apart.
inline QColor photoColour(qint64 id)
{
    return QColor::fromHsv(int((id * 47) % 360), 160, 60 + int((id * 29) % 160));
}

inline QByteArray gridJpeg(int width, const QColor &colour = QColor(60, 90, 140))
{
    QImage image(width, std::max(1, width * 2 / 3), QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 70);
    return bytes;
}

// The width a preview request asks for ("w").
inline int askedWidth(const RecordedRequest &request)
{
    return QUrlQuery(request.rawQuery).queryItemValue(QStringLiteral("w")).toInt();
}

// The photo id of a preview request ("api/images/<id>/cache").
inline qint64 previewID(const RecordedRequest &request)
{
    const QStringList parts = request.path.split(u'/');
    return parts.size() == 4 && parts.at(3) == u"cache" ? parts.at(2).toLongLong() : -1;
}

// Answers every preview with a JPEG of the asked width, after `delay`; with `byPhoto`, in the
// photo's own colour. Each picture is encoded once: a scrolling grid asks for hundreds, and the
// encoding runs on the thread the test runs on.
inline void servePreviews(FakeEngine &engine, std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                          bool byPhoto = false)
{
    auto encoded = std::make_shared<QHash<std::pair<qint64, int>, QByteArray>>();
    engine.onPrefix("GET", QStringLiteral("api/images/"), [delay, encoded, byPhoto](const RecordedRequest &request) {
        const int width = askedWidth(request);
        const qint64 id = byPhoto ? previewID(request) : 0;
        auto it = encoded->find({id, width});
        if (it == encoded->end())
            it = encoded->insert({id, width}, byPhoto ? gridJpeg(width, photoColour(id)) : gridJpeg(width));
        return FakeResponse::raw(*it, 200, "image/jpeg").after(delay);
    });
}

struct GridRig {
    FakeEngine engine;
    StoreFixture fixture{&engine};
    std::unique_ptr<LibraryStore> store = fixture.makeStore();
    ThumbnailCache cache;
    ThumbnailLoader loader{cache};
    CullState state;
    std::unique_ptr<OverviewView> view;

    explicit GridRig(std::chrono::milliseconds previewDelay = std::chrono::milliseconds(0), bool picturesByPhoto = false)
    {
        loader.setDisplayScale([] { return 1.0; });
        servePreviews(engine, previewDelay, picturesByPhoto);
        engine.on("GET", QStringLiteral("api/images"), FakeResponse::json(imagesReply({})));
        view = std::make_unique<OverviewView>(store.get(), CullBindings::of(&state), loader);
    }

    ~GridRig()
    {
        // A page still loading would come back to a store that is gone.
        eventually([this] { return !store->loadingMore(); });
        engine.waitForQuiet();
    }

    void show(int width, int height)
    {
        view->resize(width, height);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // The grid centres its cursor again while it first settles: a scroll the test makes before
        // that ends would be undone, however fast or slow the build runs.
        QVERIFY(eventually([this] { return !view->centringOnAppearance(); }));
    }

    int pageRequests() const { return engine.count("GET", QStringLiteral("api/images")); }
    QPoint centreOf(int index) const { return view->visualRect(view->photoModel()->index(index)).center(); }
};

} // namespace testing
