// The photo list asked for what changed since the catalog's mark, against the real stand-in engine:
// the answer holds the changed photos alone, and applied to the list read before it gives the list
// read whole now, whatever changed (a decision, a new capture date that moves a photo, photos
// removed or added); what decides a scope's photos (the collection tree, the locks) gets the whole
// list instead. The store
// asks for it when it reloads the list it shows.

#include "PhotoFixtures.h"
#include "StandinProcess.h"

#include "engine/WireCoding.h"
#include "engine/models/DupGroupsResponse.h"
#include "engine/models/ImagesResponse.h"
#include "store/ChangesApplied.h"
#include "store/ImageChanges.h"
#include "store/LibraryStore.h"
#include "store/StoreFixture.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using standin::StandinProcess;

class StandinChangesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_library;
    QTemporaryDir m_photos;
    std::unique_ptr<StandinProcess> m_engine;
    int m_folders = 0;

    const StandinProcess &engine() const { return *m_engine; }

    ImagesResponse list(const QString &order, const std::optional<QString> &since = std::nullopt, int limit = 1000) const
    {
        QUrlQuery query = standin::query({{"order", order}, {"limit", QString::number(limit)}});
        if (since)
            query.addQueryItem(QStringLiteral("changed_since"), *since);
        const standin::HttpResult reply = engine().get(QStringLiteral("api/images"), query);
        return reply.status == 200 ? wire::decode<ImagesResponse>(reply.body) : ImagesResponse{};
    }

    void importPhotos(int count)
    {
        const QString folder = m_photos.filePath(QStringLiteral("folder%1").arg(++m_folders));
        for (int i = 0; i < count; ++i)
            QVERIFY(fixtures::writePhoto(QStringLiteral("%1/shot_%2_%3.jpg").arg(folder).arg(m_folders).arg(i), 60 + i, 64, 48));
        QCOMPARE(standin::importFolder(engine(), folder).value("state").toString(), QStringLiteral("done"));
    }

private slots:
    void initTestCase()
    {
        m_engine = std::make_unique<StandinProcess>(m_library.filePath("Changes.korimbel"));
        QVERIFY(m_engine->start());
        importPhotos(12);
    }

    void nothingChangedAnswersNothing()
    {
        const ImagesResponse first = list(QStringLiteral("name"));
        QVERIFY(first.mark);
        const ImagesResponse answer = list(QStringLiteral("name"), first.mark);
        QCOMPARE(answer.changes, std::optional<bool>(true));
        QVERIFY(answer.images.isEmpty());
        QCOMPARE(answer.removed, std::optional<QList<qint64>>(QList<qint64>()));
        QCOMPARE(answer.count, first.count);
        QCOMPARE(answer.mark, first.mark);
    }

    void answersApplyToTheListReadBefore_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("whole"); // answered with the whole list
        for (const QString &order : {QStringLiteral("name"), QStringLiteral("date")}) {
            for (const int limit : {1000, 6}) {
                const QString tail = QStringLiteral("%1 order, %2").arg(order, limit == 6 ? QStringLiteral("6 loaded") : QStringLiteral("all loaded"));
                QTest::addRow("a decision, %s", qPrintable(tail)) << QStringLiteral("decision") << order << limit << false;
                QTest::addRow("a new capture date, %s", qPrintable(tail)) << QStringLiteral("date") << order << limit << false;
                QTest::addRow("photos removed, %s", qPrintable(tail)) << QStringLiteral("removed") << order << limit << false;
                QTest::addRow("photos added, %s", qPrintable(tail)) << QStringLiteral("added") << order << limit << false;
            }
        }
        QTest::addRow("the collection tree changed") << QStringLiteral("tree") << QStringLiteral("name") << 1000 << true;
    }
    void answersApplyToTheListReadBefore()
    {
        QFETCH(QString, change);
        QFETCH(QString, order);
        QFETCH(int, limit);
        QFETCH(bool, whole);
        const ImagesResponse before = list(order, std::nullopt, limit);
        QVERIFY(before.mark);
        QVERIFY(!before.images.isEmpty());
        const qint64 some = before.images.at(before.images.size() / 2).id;
        if (change == u"decision") {
            QCOMPARE(engine().send("PUT", QStringLiteral("api/images/%1/decision").arg(some), {{"decision", "keep"}, {"stars", 4}}).status, 200);
        } else if (change == u"date") {
            // Taken long before every other photo: first in the date order, last when oldest last.
            const ImageItem photo = wire::decode<ImageItem>(engine().get(QStringLiteral("api/images/%1").arg(some)).body);
            QJsonObject exif{{"make", photo.make}, {"model", photo.model}, {"iso", 100}, {"fnumber", 2.8}, {"exposure_time", 0.01},
                             {"focal_length", 35.0}, {"latitude", 0.0}, {"longitude", 0.0}, {"datetime_original", "1990-01-01T10:00:00Z"}};
            QCOMPARE(engine().send("PUT", QStringLiteral("api/images/%1/exif").arg(some), exif).status, 200);
        } else if (change == u"removed") {
            const QJsonArray ids{before.images.first().id, some};
            QCOMPARE(engine().send("POST", QStringLiteral("api/images/delete"), {{"ids", ids}}).status, 200);
        } else if (change == u"added") {
            importPhotos(3);
        } else if (change == u"tree") {
            // A collection moved under another: the photos of the one it went under are more now.
            const qint64 parent = engine().send("POST", QStringLiteral("api/collections"), {{"name", "Parent"}, {"parent_id", 0}}).object().value("id").toInteger();
            const qint64 child = engine().send("POST", QStringLiteral("api/collections"), {{"name", "Child"}, {"parent_id", 0}}).object().value("id").toInteger();
            QVERIFY(parent > 0 && child > 0);
            QCOMPARE(engine().send("POST", QStringLiteral("api/collections/%1/move").arg(child), {{"parent_id", parent}}).status, 200);
        }
        const ImagesResponse answer = list(order, before.mark, limit);
        const ImagesResponse now = list(order, std::nullopt, limit);
        // An import writes its photos again as it analyses them: more changes than photos loaded
        // are answered with the whole list.
        if (whole || (change == u"added" && !answer.changes.value_or(false))) {
            QVERIFY(!answer.changes.value_or(false));
            QCOMPARE(answer.images, now.images);
        } else {
            QCOMPARE(answer.changes, std::optional<bool>(true));
            QVERIFY(ImageChanges::wellFormed(answer));
            // The changes alone, not the list: the photos changed, and for a removal the frames of
            // their bursts, whose size and ranks changed with them.
            if (change == u"decision" || change == u"date")
                QVERIFY(answer.images.size() <= 2);
            for (const ImageItem &changed : answer.images) {
                const auto was = std::find_if(before.images.begin(), before.images.end(),
                                              [&](const ImageItem &item) { return item.id == changed.id; });
                QVERIFY2(was == before.images.end() || *was != changed, qPrintable(QString::number(changed.id)));
            }
            const bool more = before.images.size() < before.count;
            const QList<ImageItem> after = testing::appliedChanges(before.images, answer, more);
            // The first photos of the order now: all of them when all were loaded.
            QCOMPARE(after, now.images.mid(0, after.size()));
            if (!more)
                QCOMPARE(after, now.images);
        }
        QVERIFY(answer.mark);
        QCOMPARE(now.count, answer.count);
    }

    // Whether a photo is an extra copy is part of its record (the filter that hides duplicates
    // reads it): a scan, a mark and a dismissal are changes of the photos they touch.
    void duplicateChoicesAreChangesOfTheirPhotos()
    {
        const QString folder = m_photos.filePath(QStringLiteral("copies"));
        QVERIFY(fixtures::writePhoto(folder + QStringLiteral("/original.jpg"), 7, 64, 48));
        QVERIFY(QFile::copy(folder + QStringLiteral("/original.jpg"), folder + QStringLiteral("/copy.jpg")));
        QCOMPARE(standin::importFolder(engine(), folder).value("state").toString(), QStringLiteral("done"));

        const auto appliedEqualsWhole = [this](const ImagesResponse &before) {
            const ImagesResponse answer = list(QStringLiteral("name"), before.mark);
            QCOMPARE(answer.changes, std::optional<bool>(true));
            QVERIFY(!answer.images.isEmpty());
            QCOMPARE(testing::appliedChanges(before.images, answer, false), list(QStringLiteral("name")).images);
        };
        // One of the two is the extra copy while the group stands and neither is kept.
        const auto isExtra = [this, folder] {
            for (const ImageItem &photo : list(QStringLiteral("name")).images) {
                if (photo.path.startsWith(folder) && photo.reasons.startsWith(u"duplicate"))
                    return true;
            }
            return false;
        };

        ImagesResponse before = list(QStringLiteral("name"));
        const standin::HttpResult scan = engine().send("POST", QStringLiteral("api/dedup/scan"), {{"collection", 0}});
        QCOMPARE(standin::waitForJob(engine(), scan.object().value("id").toInteger()).value("state").toString(), QStringLiteral("done"));
        QVERIFY(isExtra());
        appliedEqualsWhole(before);

        const DupGroupsResponse groups = wire::decode<DupGroupsResponse>(
            engine().get(QStringLiteral("api/dedup/groups"), standin::query({{"offset", "0"}, {"limit", "500"}})).body);
        const auto ours = std::find_if(groups.groups.begin(), groups.groups.end(), [&](const DupGroup &group) {
            return group.kind == u"exact" && group.members.first().path.startsWith(folder);
        });
        QVERIFY(ours != groups.groups.end());
        const DupGroup group = *ours;
        before = list(QStringLiteral("name"));
        QJsonArray both;
        for (const DupMember &member : group.members)
            both.append(member.fileId);
        QCOMPARE(engine().send("POST", QStringLiteral("api/dedup/mark"), {{"file_ids", both}, {"action", "keep"}}).status, 200);
        QVERIFY(!isExtra());
        appliedEqualsWhole(before);

        QCOMPARE(engine().send("POST", QStringLiteral("api/dedup/mark"), {{"file_ids", both}, {"action", ""}}).status, 200);
        QVERIFY(isExtra());
        before = list(QStringLiteral("name"));
        QCOMPARE(engine().send("POST", QStringLiteral("api/dedup/dismiss"), {{"group_id", group.id}, {"file_ids", both}}).status, 200);
        QVERIFY(!isExtra());
        appliedEqualsWhole(before);
    }

    // A mark the engine cannot place (another catalog's, garbled) gets the whole list.
    void anUnknownMarkGetsTheWholeList_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::newRow("another catalog's") << QStringLiteral("0123456789abcdef.0.1");
        QTest::newRow("garbled") << QStringLiteral("not a mark");
        QTest::newRow("from the future") << QString();
    }
    void anUnknownMarkGetsTheWholeList()
    {
        QFETCH(QString, mark);
        const ImagesResponse now = list(QStringLiteral("name"));
        if (mark.isEmpty()) {
            const QStringList parts = now.mark.value_or(QString()).split(u'.');
            QCOMPARE(parts.size(), 3);
            mark = parts.at(0) + u'.' + parts.at(1) + u'.' + QString::number(parts.at(2).toLongLong() + 1000);
        }
        const ImagesResponse answer = list(QStringLiteral("name"), mark);
        QVERIFY(!answer.changes.value_or(false));
        QCOMPARE(answer.images, now.images);
    }

    // The store reloads the list it shows by asking for what changed since, and shows what a
    // whole read shows.
    void theStoreReloadsTheListItShowsByItsChanges()
    {
        testing::StoreFixture fixture;
        fixture.defaults->setValue(QStringLiteral("enginePort"), engine().port);
        LibraryStore store(fixture.services());
        testing::await(store.reloadImages());
        const qint64 some = store.images().at(2).id;
        QCOMPARE(engine().send("PUT", QStringLiteral("api/images/%1/decision").arg(some), {{"decision", "delete"}, {"stars", 0}}).status, 200);
        importPhotos(2);
        testing::await(store.reloadImages());
        QCOMPARE(store.images(), list(QStringLiteral("name")).images);
        QCOMPARE(store.images().at(2).userDecision, QStringLiteral("delete"));
        QCOMPARE(store.stats().rejects, 1);
        // One more decision alone: written in place, the rest of the list as it was.
        QCOMPARE(engine().send("PUT", QStringLiteral("api/images/%1/decision").arg(some), {{"decision", "keep"}, {"stars", 0}}).status, 200);
        QSignalSpy rows(&store, &LibraryStore::imageRowsReplaced);
        QSignalSpy lists(&store, &LibraryStore::imagesChanged);
        testing::await(store.reloadImages());
        QCOMPARE(store.images().at(2).userDecision, QStringLiteral("keep"));
        QCOMPARE(store.images(), list(QStringLiteral("name")).images);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.last().at(0).value<QList<qsizetype>>(), QList<qsizetype>{2});
        QCOMPARE(lists.size(), 1);
    }
};

KORIMBEL_TEST_GUILESS_MAIN(StandinChangesTest)
#include "tst_standinchanges.moc"
