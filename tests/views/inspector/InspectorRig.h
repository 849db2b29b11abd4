#pragma once

// A store talking to a fake engine that answers the inspector's three readings per photo, its
// decisions and statistics; photos of its own.

#include "engine/models/Job.h"
#include "engine/models/LightroomInfo.h"
#include "engine/models/Person.h"
#include "store/PhotoCatalog.h"
#include "store/StoreFixture.h"
#include "views/inspector/InspectorView.h"

#include <QJsonArray>
#include <QtTest>

#include <chrono>
#include <functional>

namespace testing {

inline ImageItem inspectedPhoto(qint64 id, const QString &path = {})
{
    ImageItem item = photo(id, path);
    item.vlmRating = -1;
    return item;
}

struct InspectorRig {
    FakeEngine engine;
    StoreFixture fixture{&engine};
    std::unique_ptr<LibraryStore> store;
    QHash<qint64, QString> descriptions;
    QHash<qint64, std::chrono::milliseconds> delays;
    QHash<qint64, QJsonObject> lightroom;
    QHash<qint64, QJsonArray> people;
    int cleared = 0;
    bool down = false; // the readings get no answer at all
    QList<qint64> openedPersons;
    std::unique_ptr<InspectorView> view;

    // `adjust` changes the store's services before it is made.
    explicit InspectorRig(const std::function<void(LibraryStore::Services &)> &adjust = {})
    {
        LibraryStore::Services services = fixture.services();
        if (adjust)
            adjust(services);
        store = std::make_unique<LibraryStore>(services);
        engine.onPrefix("GET", QStringLiteral("api/images/"), [this](const RecordedRequest &r) {
            const QStringList parts = r.path.split(u'/');
            const qint64 id = parts.value(2).toLongLong();
            const QString what = parts.value(3);
            const std::chrono::milliseconds delay = delays.value(id, std::chrono::milliseconds(0));
            if (down)
                return FakeResponse::dropped();
            if (what == u"description")
                return FakeResponse::json(QJsonObject{{QStringLiteral("text"), descriptions.value(id)}}).after(delay);
            if (what == u"lightroom")
                return FakeResponse::json(lightroom.value(id, QJsonObject{{QStringLiteral("present"), false}})).after(delay);
            if (what == u"people")
                return FakeResponse::json(QJsonObject{{QStringLiteral("persons"), people.value(id)}}).after(delay);
            return FakeResponse::error(QStringLiteral("no preview"), 404);
        });
        engine.onPrefix("PUT", QStringLiteral("api/images/"), [this](const RecordedRequest &r) {
            ImageItem item = imageOf(r.path.section(u'/', 2, 2).toLongLong());
            item.userDecision = r.json().value("decision").toString();
            item.userStars = r.json().value("stars").toInteger();
            return FakeResponse::json(wire::encodeObject(item));
        });
        engine.on("GET", QStringLiteral("api/stats"), FakeResponse::json(statsReply(5)));
        view = std::make_unique<InspectorView>(store.get(), InspectorView::Actions{
                                                                {}, [this](qint64 id) { openedPersons.append(id); }, {},
                                                                [this] { ++cleared; }});
        view->resize(300, 900);
    }

    ~InspectorRig()
    {
        view.reset();
        engine.waitForQuiet();
    }

    ImageItem imageOf(qint64 id) const
    {
        if (!store)
            return inspectedPhoto(id); // a test let it go while a request was out
        for (const ImageItem &item : store->images())
            if (item.id == id)
                return item;
        return inspectedPhoto(id);
    }

    // Shows the photo and waits for its readings.
    bool show(const ImageItem &item)
    {
        QSignalSpy finished(view.get(), &InspectorView::loadFinished);
        view->setInputs(item, {item});
        return eventually([&] { return !finished.isEmpty(); });
    }

    int reads(qint64 id, const QString &what) const
    {
        return engine.count("GET", QStringLiteral("api/images/%1/%2").arg(id).arg(what));
    }
};

} // namespace testing
