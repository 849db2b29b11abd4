// The stand-in engine's catalog against the real process: import, paging, previews,
// persistence across restarts, an older catalog opened, and a kill in the middle of an import.

#include "CatalogRows.h"
#include "PhotoFixtures.h"
#include "StandinProcess.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include "engine/WireCoding.h"
#include "engine/models/CollectionStats.h"
#include "engine/models/CollectionsResponse.h"
#include "engine/models/ImageItem.h"
#include "engine/models/ImagesResponse.h"
#include "engine/models/Job.h"
#include "engine/models/JobsResponse.h"

#include <QImageReader>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using standin::HttpResult;
using standin::StandinProcess;

namespace {

// Twelve photos in a folder with a sub-folder, plus files that are not photos.
QStringList makeFixtureFolder(const QString &root)
{
    // Only the paths an import should bring in go on this list: eight photos at the top, three in
    // Trip and Trip/scan.png. The text file and the hidden photo are written but left off, so a
    // test comparing the catalog with the list fails if either one gets in.
    QStringList made;
    fixtures::Exif exif;
    exif.make = QStringLiteral("Korimbel Optics");
    exif.model = QStringLiteral("K-1");
    exif.dateTimeOriginal = QStringLiteral("2023:06:01 10:20:30");
    exif.iso = 400;
    // The two numbers are kept as whole parts of a fraction. 28 stands for 28 / 10 and reads back
    // as f/2.8; 250 stands for 1 / 250 of a second and reads back as 0.004. exifFieldsAreRead()
    // expects exactly these values.
    exif.fnumberTimes10 = 28;
    exif.exposureDenominator = 250;
    for (int i = 0; i < 8; ++i) {
        // The number is padded to two digits, so the first file is photo_00.jpg.
        // exifFieldsAreRead() finds its photo by that name.
        const QString path = root + QStringLiteral("/photo_%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        // Only the first photo carries the EXIF block. The seven after it get a null pointer,
        // which leaves a single photo with a capture time of its own to tell from the rest.
        fixtures::writePhoto(path, 100 + i, 320, 240, i == 0 ? &exif : nullptr);
        made << path;
    }
    for (int i = 0; i < 3; ++i) {
        const QString path = root + QStringLiteral("/Trip/trip_%1.jpg").arg(i);
        fixtures::writePhoto(path, 200 + i, 240, 320);
        made << path;
    }
    fixtures::writePhoto(root + QStringLiteral("/Trip/scan.png"), 300, 200, 200);
    made << root + QStringLiteral("/Trip/scan.png");
    // Not photos, or hidden: never imported.
    QFile note(root + QStringLiteral("/notes.txt"));
    note.open(QIODevice::WriteOnly);
    note.write("not a photo");
    fixtures::writePhoto(root + QStringLiteral("/.hidden/secret.jpg"), 400);
    return made;
}

// A library of its own with the fixture folder made; importPhotos() brings it in.
struct ImportedLibrary
{
    // The order of these members matters. The folders must exist before the photo list and the
    // engine are initialised from their paths, and since members are destroyed in reverse, the
    // engine goes before the folders are deleted from under it.
    QTemporaryDir library;
    QTemporaryDir photos;
    QStringList made = makeFixtureFolder(photos.path());
    // Made here but not started: each test calls start() itself and checks that it worked before
    // it imports.
    StandinProcess engine{library.filePath("L.korimbel")};

    // The import job as it ended.
    QJsonObject importPhotos() const { return standin::importFolder(engine, photos.path()); }
};

// A reply other than 200 comes back as an empty response instead of stopping the test, so a
// refused request shows up in the callers as a wrong count or a missing photo.
ImagesResponse page(const StandinProcess &engine, const QUrlQuery &query)
{
    const HttpResult reply = engine.get(QStringLiteral("api/images"), query);
    if (reply.status != 200)
        return {};
    return wire::decode<ImagesResponse>(reply.body);
}

// Walks the list by offset until a page comes back short, and returns the ids in the order they
// arrived. Twelve photos by 5 take offsets 0, 5 and 10 and give 5, 5 and 2. The page size must be
// above zero: with 0 the offset would stand still and no page could be shorter than it.
QList<qint64> allIdsPaged(const StandinProcess &engine, const QString &order, int pageSize, const QList<QPair<QString, QString>> &scope = {})
{
    QList<qint64> ids;
    for (int offset = 0;; offset += pageSize) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("order"), order);
        for (const auto &[name, value] : scope)
            query.addQueryItem(name, value);
        query.addQueryItem(QStringLiteral("limit"), QString::number(pageSize));
        // The first page is asked for with no offset at all, so the walk also covers the engine's
        // default start.
        if (offset > 0)
            query.addQueryItem(QStringLiteral("offset"), QString::number(offset));
        const ImagesResponse reply = page(engine, query);
        for (const ImageItem &item : reply.images)
            ids << item.id;
        // A full page can't tell whether it was the last. Twelve photos by 1 give twelve full
        // pages and then an empty one at offset 12, which ends the walk.
        if (reply.images.size() < pageSize)
            return ids;
    }
}

} // namespace

// Each function works on temporary folders and engine processes of its own, so no test depends on
// what another left behind. The exception is within pagingReturnsEveryPhotoOnce(), whose rows
// share one library. Functions ending in _data supply the rows for the function of the same name.
class StandinCatalogTest : public QObject
{
    Q_OBJECT

private slots:
    void importReachesDoneWithTheRightCount()
    {
        ImportedLibrary fixture;
        const StandinProcess &engine = fixture.engine;
        const QStringList &made = fixture.made;
        QVERIFY(fixture.engine.start());

        const QJsonObject done = fixture.importPhotos();
        const Job job = wire::decode<Job>(done);
        QCOMPARE(job.kind, QStringLiteral("import"));
        QCOMPARE(job.state, QStringLiteral("done"));
        // The job counts photos, not files found: 12, although the folder tree holds 14 files with
        // the note and the hidden photo.
        QCOMPARE(job.total, made.size());
        QCOMPARE(job.done, made.size());

        const JobsResponse queue = wire::decode<JobsResponse>(engine.get(QStringLiteral("api/jobs")).body);
        // A finished job stays in the list, so the one import is still there after it ended.
        QCOMPARE(queue.jobs.size(), 1);
        QVERIFY(queue.paused.has_value());

        // No limit is given, so the whole list comes in one page and its size must equal the
        // count.
        const ImagesResponse all = page(engine, standin::query({{"order", "name"}}));
        QCOMPARE(all.count, made.size());
        QCOMPARE(all.images.size(), made.size());
        QSet<QString> paths;
        for (const ImageItem &item : all.images) {
            paths.insert(item.path);
            QVERIFY(QFileInfo::exists(item.cachePath));
            QCOMPARE(item.phash.size(), 16);
            QVERIFY(item.stars >= 1 && item.stars <= 5);
        }
        // Compared as sets because the list is sorted by name while the fixture's is in the order
        // of writing. Together with the two size checks above this means each photo is there
        // exactly once.
        QCOMPARE(paths, QSet<QString>(made.cbegin(), made.cend()));

        // The folder and its sub-folder became a small collection tree.
        const CollectionsResponse tree = wire::decode<CollectionsResponse>(engine.get(QStringLiteral("api/collections")).body);
        // One for the folder itself and one for Trip. A third would mean the hidden folder had
        // been taken in.
        QCOMPARE(tree.collections.size(), 2);
        qint64 top = 0;
        for (const PhotoCollection &c : tree.collections)
            if (c.parentId == 0)
                top = c.id;
        // A second pass, because the parent's id has to be known before the child is checked and
        // the reply isn't assumed to list parents first. Trip holds the three trip photos and the
        // scan, hence 4.
        for (const PhotoCollection &c : tree.collections) {
            if (c.parentId != 0) {
                QCOMPARE(c.parentId, top);
                QCOMPARE(c.name, QStringLiteral("Trip"));
                QCOMPARE(c.fileCount, 4);
            }
        }
        // A collection's scope holds everything below it.
        QCOMPARE(page(engine, standin::query({{"order", "name"}, {"collection", QString::number(top)}})).count, made.size());

        // Importing the same folder again adds nothing.
        const Job again = wire::decode<Job>(fixture.importPhotos());
        // The second job must end well too, not fail on photos it already knows; the unchanged
        // count then shows that none was added twice.
        QCOMPARE(again.state, QStringLiteral("done"));
        QCOMPARE(page(engine, standin::query({{"order", "name"}})).count, made.size());
    }

    void exifFieldsAreRead()
    {
        ImportedLibrary fixture;
        QVERIFY(fixture.engine.start());
        QCOMPARE(fixture.importPhotos().value("state").toString(), QStringLiteral("done"));
        const ImagesResponse all = page(fixture.engine, standin::query({{"order", "date_asc"}}));
        const auto withExif = std::find_if(all.images.cbegin(), all.images.cend(),
                                           [](const ImageItem &item) { return item.path.endsWith("photo_00.jpg"); });
        // Has to come before the iterator is used: a failed QVERIFY leaves the function, so a
        // photo that wasn't found is never read through the end iterator.
        QVERIFY(withExif != all.images.cend());
        QCOMPARE(withExif->make, QStringLiteral("Korimbel Optics"));
        QCOMPARE(withExif->model, QStringLiteral("K-1"));
        QCOMPARE(withExif->iso, 400);
        QCOMPARE(withExif->fnumber, 2.8);
        QCOMPARE(withExif->exposureTime, 0.004);
        // EXIF writes the date with colons and no time zone. The engine gives the same digits back
        // in ISO form with a Z, with no shift from the test machine's local time.
        QCOMPARE(withExif->datetimeOriginal, QStringLiteral("2023-06-01T10:20:30Z"));
        // Its 2023 capture time sorts it before photos dated by their new files.
        QCOMPARE(all.images.first().id, withExif->id);
        QCOMPARE(withExif->width, 320);
        QCOMPARE(withExif->height, 240);
    }

    void pagingReturnsEveryPhotoOnce_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("pageSize");
        // Five orders at two page sizes make ten rows. By 5 the walk of twelve photos ends on a
        // page of 2; by 1 it ends on an empty page, so both ways of reaching the end are covered
        // in every order.
        for (const char *order : {"name", "date", "date_asc", "stars", "sharpness"}) {
            QTest::addRow("%s by 5", order) << QString::fromLatin1(order) << 5;
            QTest::addRow("%s by 1", order) << QString::fromLatin1(order) << 1;
        }
    }
    void pagingReturnsEveryPhotoOnce()
    {
        QFETCH(QString, order);
        QFETCH(int, pageSize);
        // One library serves every row.
        static std::unique_ptr<ImportedLibrary> fixture;
        // Qt Test calls this function once for each row. The static pointer lets the first row pay
        // for the start and the import while the later ones only read, so nothing here may change
        // the library.
        if (!fixture) {
            fixture = std::make_unique<ImportedLibrary>();
            QVERIFY(fixture->engine.start());
            QCOMPARE(fixture->importPhotos().value("state").toString(), QStringLiteral("done"));
        }
        const QList<qint64> ids = allIdsPaged(fixture->engine, order, pageSize);
        QCOMPARE(ids.size(), fixture->made.size());
        // As many different ids as photos, after the check of the list's length, means that no
        // photo came twice and none was skipped between two pages.
        QCOMPARE(QSet<qint64>(ids.cbegin(), ids.cend()).size(), fixture->made.size());
        // The same order read in one page is the same sequence.
        QList<qint64> whole;
        for (const ImageItem &item : page(fixture->engine, standin::query({{"order", order}})).images)
            whole << item.id;
        // This catches an order that isn't settled among equal keys. Stars run from 1 to 5, so
        // among twelve photos some must share a value, and their order has to be the same in every
        // request for the pages to join up.
        QCOMPARE(ids, whole);
    }

    void pagingAnAlbumAndACollection()
    {
        ImportedLibrary fixture;
        const StandinProcess &engine = fixture.engine;
        QVERIFY(fixture.engine.start());
        QCOMPARE(fixture.importPhotos().value("state").toString(), QStringLiteral("done"));
        const ImagesResponse all = page(engine, standin::query({{"order", "name"}}));
        const qint64 album = engine.send("POST", "api/albums", {{"name", "Best"}, {"parent_id", 0}}).object().value("id").toInteger();
        // A refused request has no id in its reply and reads as 0, so this also checks that the
        // album was made.
        QVERIFY(album > 0);
        QJsonArray chosen{all.images.at(1).id, all.images.at(3).id, all.images.at(5).id};
        QCOMPARE(engine.send("POST", QStringLiteral("api/albums/%1/files").arg(album), {{"file_ids", chosen}}).object().value("added").toInt(), 3);
        // Adding again adds nothing new.
        QCOMPARE(engine.send("POST", QStringLiteral("api/albums/%1/files").arg(album), {{"file_ids", chosen}}).object().value("added").toInt(), 0);
        // Three photos by 2 give a page of 2 and a page of 1, so the album's scope has to hold on
        // the second page as well.
        const QList<qint64> inAlbum = allIdsPaged(engine, "stars", 2, {{"album", QString::number(album)}});
        // Compared as a set because the test doesn't know which stars the engine gave. The
        // parentheses around the expected set keep its commas from splitting the macro's
        // arguments.
        QCOMPARE(QSet<qint64>(inAlbum.cbegin(), inAlbum.cend()),
                 (QSet<qint64>{all.images.at(1).id, all.images.at(3).id, all.images.at(5).id}));

        const CollectionsResponse tree = wire::decode<CollectionsResponse>(engine.get(QStringLiteral("api/collections")).body);
        const auto trip = std::find_if(tree.collections.cbegin(), tree.collections.cend(),
                                       [](const PhotoCollection &c) { return c.name == u"Trip"; });
        QVERIFY(trip != tree.collections.cend());
        // Trip's four photos by 3 make a full page and then one of 1.
        const QList<qint64> inTrip = allIdsPaged(engine, "date", 3, {{"collection", QString::number(trip->id)}});
        QCOMPARE(inTrip.size(), 4);
        // The statistics take the same collection scope as the list, and both must agree on four
        // photos.
        const CollectionStats stats = wire::decode<CollectionStats>(engine.get("api/stats", standin::query({{"collection", QString::number(trip->id)}})).body);
        QCOMPARE(stats.total, 4);
    }

    // Pages seek to where the page before them ended; any other offset starts from the nearest
    // end before it. Whatever the order of the requests, equal sort keys, decisions, changed dates
    // and removed photos in between, a page is the same stretch of the one whole read.
    void anyPageIsAStretchOfTheWholeList()
    {
        ImportedLibrary fixture;
        const StandinProcess &engine = fixture.engine;
        QVERIFY(fixture.engine.start());
        QCOMPARE(fixture.importPhotos().value("state").toString(), QStringLiteral("done"));
        // Read once, before anything changes. The indexes used further down point into this
        // snapshot, so they keep naming the same photos after dates move and one photo is gone.
        const QList<ImageItem> photos = page(engine, standin::query({{"order", "name"}})).images;
        QCOMPARE(photos.size(), 12);
        // Sends a whole EXIF record with everything but the date empty or zero, and returns the
        // status so that the caller can check it.
        const auto setDate = [&](qint64 id, const QString &date) {
            const QJsonObject exif{{"make", ""}, {"model", ""}, {"iso", 0}, {"datetime_original", date}, {"fnumber", 0},
                                   {"exposure_time", 0}, {"focal_length", 0}, {"latitude", 0}, {"longitude", 0}};
            return engine.send("PUT", QStringLiteral("api/images/%1/exif").arg(id), exif).status;
        };
        // Five photos taken in the same second: the date orders meet equal keys.
        for (int i = 2; i < 7; ++i)
            QCOMPARE(setDate(photos.at(i).id, QStringLiteral("2021-03-04T05:06:07Z")), 200);

        // Pairs of offset and limit. The first four follow on from each other; the rest jump back
        // and forth. {10, 5} runs over the end, {12, 3} starts past it, and a limit of 0 asks for
        // everything from the offset on.
        const QList<std::pair<int, int>> requests{{0, 3}, {3, 3}, {6, 3}, {9, 3}, {7, 3}, {4, 2},  {1, 5},
                                                  {10, 5}, {12, 3}, {5, 0}, {0, 0}, {8, 1}, {2, 4}};
        // Compares each request with the matching stretch of a whole read made anew for each
        // order, so it needs only the expected number of photos. A failed check in here leaves the
        // lambda, not the test function: the test is marked as failed but goes on to its next
        // step.
        const auto checkEveryOrder = [&](qsizetype expected, const QList<std::pair<QString, QString>> &scope) {
            for (const char *order : {"name", "date", "date_asc", "stars", "sharpness"}) {
                QUrlQuery whole = standin::query({{"order", order}});
                for (const auto &[name, value] : scope)
                    whole.addQueryItem(name, value);
                QList<qint64> all;
                for (const ImageItem &item : page(engine, whole).images)
                    all << item.id;
                QCOMPARE(all.size(), expected);
                for (const auto &[offset, limit] : requests) {
                    QUrlQuery query = whole;
                    query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
                    query.addQueryItem(QStringLiteral("offset"), QString::number(offset));
                    const ImagesResponse reply = page(engine, query);
                    QList<qint64> ids;
                    for (const ImageItem &item : reply.images)
                        ids << item.id;
                    // mid() takes -1 as "to the end", which is what a limit of 0 means to the
                    // engine. With twelve photos {5, 0} gives seven ids, {10, 5} gives two and
                    // {12, 3} none.
                    QVERIFY2(ids == all.mid(offset, limit > 0 ? limit : -1),
                             qPrintable(QStringLiteral("%1 at %2 by %3").arg(QLatin1String(order)).arg(offset).arg(limit)));
                    // The count is that of the whole scope, whatever the page holds, even when the
                    // page is empty.
                    QCOMPARE(reply.count, expected);
                }
            }
        };
        // Run before any further change, so that the engine has already answered in every order
        // when the decision, the dates and the removal come. Without it the later rounds would
        // start with nothing known that could be out of date.
        checkEveryOrder(12, {});
        // A decision keeps what is known of the orders; a new date and a removed photo drop it.
        QCOMPARE(engine.send("PUT", QStringLiteral("api/images/%1/decision").arg(photos.at(4).id), {{"decision", "keep"}, {"stars", 3}}).status,
                 200);
        checkEveryOrder(12, {});
        // The photos at 2 to 6 share one second. This one joins them, and the next line takes the
        // photo at 3 out of the group to 1999, so one date change makes a tie and the other breaks
        // one.
        QCOMPARE(setDate(photos.at(8).id, QStringLiteral("2021-03-04T05:06:07Z")), 200);
        QCOMPARE(setDate(photos.at(3).id, QStringLiteral("1999-01-01T00:00:00Z")), 200);
        checkEveryOrder(12, {});
        // The photo at 5 is one of those with equal dates, so the removal falls inside a run of
        // ties, and every offset after it moves up by one.
        QCOMPARE(engine.send("POST", "api/images/delete", {{"ids", QJsonArray{photos.at(5).id}}}).status, 200);
        checkEveryOrder(11, {});

        // A collection's pages, and its count kept by the catalog.
        const CollectionsResponse tree = wire::decode<CollectionsResponse>(engine.get(QStringLiteral("api/collections")).body);
        for (const PhotoCollection &collection : tree.collections) {
            // The top folder's scope includes Trip, so it has all 11 that are left. Trip still has
            // its 4, because the removed photo was one of the top folder's. With so few, most of
            // the offsets asked for lie past the end and must give empty pages.
            const qsizetype inside = collection.parentId == 0 ? 11 : 4;
            checkEveryOrder(inside, {{QStringLiteral("collection"), QString::number(collection.id)}});
        }
    }

    // A catalog written before the engine kept its counts gets them when it is opened.
    void anOlderCatalogIsCountedWhenOpened()
    {
        ImportedLibrary fixture;
        QVERIFY(fixture.engine.start());
        QCOMPARE(fixture.importPhotos().value("state").toString(), QStringLiteral("done"));
        // The engine has to be gone before the test opens its database file and rewrites the
        // schema by hand.
        QVERIFY(fixture.engine.shutdown());
        const QString catalog = fixture.library.filePath("L.korimbel/catalog.sqlite");
        {
            // The connection and its query live only inside these braces. Qt wants both gone
            // before removeDatabase() is called, or it warns that the connection is still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
            db.setDatabaseName(catalog);
            QVERIFY(db.open());
            // The statements below run in order, and the order counts. The triggers are dropped
            // before trip_1.jpg is deleted, so nothing records that removal, and the index on
            // changes goes before the column, as SQLite won't drop a column that is still indexed.
            // The version is set last, on a schema that is already the older one.
            QSqlQuery query(db);
            for (const QString &statement : standin::sealedCollectionsSchema())
                QVERIFY2(query.exec(statement), qPrintable(statement));
            // What the engine added since: the counts, the catalog's mark of changes, the removed
            // photos' data and the duplicate lookup, then the mark of photo ids given, then the marks
            // of the other ids and the removed photos' albums and faces.
            for (const char *statement : {"DROP TRIGGER albums_id_unused", "DROP TRIGGER albums_id_marked",
                                          "DROP TRIGGER persons_id_unused", "DROP TRIGGER persons_id_marked",
                                          "DROP TRIGGER smart_collections_id_unused", "DROP TRIGGER smart_collections_id_marked",
                                          "DROP TRIGGER collections_id_unused", "DROP TRIGGER collections_id_marked",
                                          "DROP TRIGGER dup_groups_id_unused", "DROP TRIGGER dup_groups_id_marked",
                                          "DROP TRIGGER removed_photo_gone", "DROP TABLE removed_photo_faces",
                                          "DROP TABLE removed_photo_albums", "DROP TRIGGER files_id_marked", "DROP TRIGGER files_cluster_left",
                                          "DROP INDEX files_cluster", "DROP TABLE id_marks",
                                          "DROP INDEX dup_members_file", "DROP TABLE removed_photos", "DROP TRIGGER dup_member_added",
                                          "DROP TRIGGER dup_member_changed", "DROP TRIGGER dup_member_removed",
                                          "DROP TRIGGER files_counted_in", "DROP TRIGGER files_counted_out",
                                          "DROP TRIGGER files_counted_moved", "DROP TABLE collection_counts",
                                          "DROP TRIGGER files_changed", "DROP TRIGGER files_added", "DROP TRIGGER files_removed",
                                          "DROP TRIGGER scopes_collection_moved", "DROP TRIGGER scopes_lock_added",
                                          "DROP TRIGGER scopes_lock_changed", "DROP TRIGGER scopes_lock_removed",
                                          "DROP INDEX files_changed", "DROP TABLE files_gone", "DROP TABLE catalog_changes",
                                          "ALTER TABLE files DROP COLUMN changed_seq",
                                          "DELETE FROM files WHERE name = 'trip_1.jpg'", "PRAGMA user_version = 7"})
                QVERIFY2(query.exec(QString::fromLatin1(statement)), statement);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("older"));

        // The second process opens the same library with the counts table gone and one photo
        // fewer. The right answers are therefore 12 - 1 = 11 for the whole and 4 - 1 = 3 for Trip,
        // which only a fresh count can give.
        StandinProcess again(fixture.library.filePath("L.korimbel"));
        QVERIFY(again.start());
        QCOMPARE(page(again, standin::query({{"order", "name"}})).count, 11);
        const CollectionsResponse tree = wire::decode<CollectionsResponse>(again.get(QStringLiteral("api/collections")).body);
        for (const PhotoCollection &collection : tree.collections) {
            const ImagesResponse inside = page(again, standin::query({{"order", "date"}, {"collection", QString::number(collection.id)}}));
            QCOMPARE(inside.count, collection.parentId == 0 ? 11 : 3);
            // Holds the count against the rows really read, so a count that is wrong can't pass
            // just because it is consistent with itself.
            QCOMPARE(inside.images.size(), inside.count);
        }
    }

    // A page is written from records the engine keeps between requests: every change shows in
    // the next page, whether this request thread or an import job made it, and names that JSON
    // must escape arrive as they are.
    void aPageShowsEveryChangeAtOnce()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        // A quote, a backslash and a tab must be escaped in JSON. The last name mixes accented,
        // Chinese and emoji characters; the emoji takes two UTF-16 units, so it would break if the
        // units were handled one at a time.
        const QStringList names{QStringLiteral("plain.jpg"), QStringLiteral("say \"cheese\".jpg"),
                                QStringLiteral("back\\slash.jpg"), QStringLiteral("tab\there.jpg"),
                                QStringLiteral("été 写真 😀.jpg")};
        for (qsizetype i = 0; i < names.size(); ++i)
            QVERIFY(fixtures::writePhoto(photos.filePath(names.at(i)), 500 + quint32(i)));
        StandinProcess engine(library.filePath("L.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));

        // Keyed by path, so two reads in different orders can be compared as a whole: the records
        // must be equal, and only their sequence may differ.
        const auto byPath = [&](const QString &order) {
            QHash<QString, ImageItem> items;
            for (const ImageItem &item : page(engine, standin::query({{"order", order}})).images)
                items.insert(item.path, item);
            return items;
        };
        QHash<QString, ImageItem> items = byPath(QStringLiteral("name"));
        QCOMPARE(items.size(), names.size());
        for (const QString &name : names)
            QVERIFY2(items.contains(photos.filePath(name)), qPrintable(name));
        QCOMPARE(byPath(QStringLiteral("stars")), items); // the same records in another order

        // A copy from before any change. Its path finds the photo later on, and its cache version
        // is the base for the check after the reindex.
        const ImageItem chosen = items.value(photos.filePath(names.at(1)));
        QCOMPARE(engine.send("PUT", QStringLiteral("api/images/%1/decision").arg(chosen.id), {{"decision", "delete"}, {"stars", 2}}).status, 200);
        items = byPath(QStringLiteral("name"));
        QCOMPARE(items.value(chosen.path).userDecision, QStringLiteral("delete"));
        QCOMPARE(items.value(chosen.path).userStars, 2);
        // A second photo's write on top: both show, and every other record is the one from before.
        const ImageItem turned = items.value(photos.filePath(names.at(3)));
        QCOMPARE(engine.send("POST", QStringLiteral("api/images/%1/rotate").arg(turned.id), {{"direction", "cw"}}).status, 200);
        const QHash<QString, ImageItem> afterTurn = byPath(QStringLiteral("stars"));
        // A clockwise turn adds 90 and wraps at 360, so 270 would become 0.
        QCOMPARE(afterTurn.value(turned.path).userRotation, (turned.userRotation + 90) % 360);
        QCOMPARE(afterTurn.value(chosen.path).userDecision, QStringLiteral("delete"));
        // Compared with the records read just before the turn. The photo with the decision is
        // among them, so the turn must not have undone its decision or its stars.
        for (const QString &name : names) {
            if (name != names.at(3))
                QCOMPARE(afterTurn.value(photos.filePath(name)), items.value(photos.filePath(name)));
        }
        items = afterTurn;

        // Read again by an import job, on its own connection to the catalog: its picture at twice
        // the size, still this photo.
        QVERIFY(fixtures::writePhoto(chosen.path, 500 + 1, 640, 480));
        // The reply gives only the job's id. The picture is read again in the background, so the
        // test has to wait for the job to end before it asks for the page.
        const HttpResult started = engine.send("POST", QStringLiteral("api/reindex"), {{"paths", QJsonArray{chosen.path}}});
        QCOMPARE(started.status, 200);
        QCOMPARE(standin::waitForJob(engine, started.object().value("id").toInteger()).value("state").toString(), QStringLiteral("done"));
        const ImageItem reread = byPath(QStringLiteral("date")).value(chosen.path);
        QCOMPARE(reread.width, 640);
        // The version may be missing, which counts as 0, so the first rereading gives 1. The base
        // was taken before the decision was saved: exactly one step up means that the decision
        // itself didn't raise it.
        QCOMPARE(reread.cacheVersion, chosen.cacheVersion.value_or(0) + 1);
        // Rereading the file replaces what comes from the picture, such as its width, but must
        // leave what the user decided.
        QCOMPARE(reread.userDecision, QStringLiteral("delete"));
    }

    void decisionSurvivesARestart()
    {
        ImportedLibrary fixture;
        StandinProcess &engine = fixture.engine;
        QVERIFY(engine.start());
        QCOMPARE(fixture.importPhotos().value("state").toString(), QStringLiteral("done"));
        // The id is kept as the way to find the photo in the second process, so it must also stay
        // the same over the restart.
        const qint64 id = page(engine, standin::query({{"order", "name"}})).images.at(2).id;
        const HttpResult saved = engine.send("PUT", QStringLiteral("api/images/%1/decision").arg(id), {{"decision", "keep"}, {"stars", 4}});
        QCOMPARE(saved.status, 200);
        const ImageItem stored = wire::decode<ImageItem>(saved.body);
        QCOMPARE(stored.userDecision, QStringLiteral("keep"));
        QCOMPARE(stored.userStars, 4);
        const HttpResult rotated = engine.send("POST", QStringLiteral("api/images/%1/rotate").arg(id), {{"direction", "ccw"}});
        // A turn against the clock from 0 is stored as 270, not as -90.
        QCOMPARE(wire::decode<ImageItem>(rotated.body).userRotation, 270);
        // The clean counterpart to the kill test: the first process must have ended before the
        // second opens the same library.
        QVERIFY(engine.shutdown());

        StandinProcess again(fixture.library.filePath("L.korimbel"));
        QVERIFY(again.start());
        const HttpResult read = again.get(QStringLiteral("api/images/%1").arg(id));
        QCOMPARE(read.status, 200);
        const ImageItem item = wire::decode<ImageItem>(read.body);
        QCOMPARE(item.userDecision, QStringLiteral("keep"));
        QCOMPARE(item.userStars, 4);
        QCOMPARE(item.userRotation, 270);
        const CollectionStats stats = wire::decode<CollectionStats>(again.get("api/stats").body);
        // One decision was saved, so the statistics must count one photo, which shows that they
        // too come from what was stored.
        QCOMPARE(stats.kept, 1);
    }

    void killDuringImportLeavesACatalogThatOpens()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        // Enough photos, and larger than the usual fixtures, that the import is likely to be still
        // running when the first one is done.
        const int count = 120;
        for (int i = 0; i < count; ++i)
            fixtures::writePhoto(photos.filePath(QStringLiteral("big_%1.jpg").arg(i, 3, 10, QLatin1Char('0'))), 1000 + i, 800, 600);
        {
            StandinProcess engine(library.filePath("L.korimbel"));
            QVERIFY(engine.start());
            // Started by a plain request because importFolder() returns only when the job has
            // ended, and here it has to be interrupted.
            const HttpResult started = engine.send("POST", "api/sources", {{"path", photos.path()}, {"purpose", "analyze"}});
            QCOMPARE(started.status, 200);
            const qint64 job = started.object().value("id").toInteger();
            // Kill as soon as some photos are in, while the rest are being written.
            QDeadlineTimer deadline(testing::hangGuardMs);
            // Asks until the job reports its first finished photo. If that never happens the
            // deadline ends the loop, and the test goes on to the kill instead of hanging.
            while (!deadline.hasExpired() && engine.get(QStringLiteral("api/jobs/%1").arg(job)).object().value("done").toInt() == 0)
                QTest::qWait(5);
            // The health check answers while the import runs on worker threads.
            QCOMPARE(engine.get("healthz").status, 200);
            engine.kill();
        }
        StandinProcess again(library.filePath("L.korimbel"));
        QVERIFY(again.start());
        const ImagesResponse partial = page(again, standin::query({{"order", "name"}}));
        // How many got in depends on timing, so only the upper bound is fixed. The number is
        // logged below to show how far a given run came.
        QVERIFY(partial.count <= count);
        qInfo("photos in the catalog after the kill: %lld of %d", qint64(partial.count), count);
        for (const ImageItem &item : partial.images)
            QVERIFY(QFileInfo::exists(item.path));
        // Running the import again completes the library.
        QCOMPARE(standin::importFolder(again, photos.path()).value("state").toString(), QStringLiteral("done"));
        // Exactly 120: the photos from before the kill aren't added again, and those it cut off
        // are made up for.
        QCOMPARE(page(again, standin::query({{"order", "name"}})).count, count);
    }

    void previewIsRenderedAtTheAskedWidthAndRotation()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        fixtures::writePhoto(photos.filePath("wide.jpg"), 7, 1200, 600);
        StandinProcess engine(library.filePath("L.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        const qint64 id = page(engine, standin::query({{"order", "name"}})).images.first().id;
        // Gives an invalid size when the reply isn't a 200 or isn't a JPEG, so that a refused
        // request fails the comparison instead of being decoded.
        auto sizeOf = [&](const QUrlQuery &query) {
            const HttpResult reply = engine.get(QStringLiteral("api/images/%1/cache").arg(id), query);
            if (reply.status != 200 || reply.contentType != "image/jpeg")
                return QSize();
            return QImage::fromData(reply.body, "JPEG").size();
        };
        QCOMPARE(sizeOf({}), QSize(1200, 600));
        // 300 is rounded up to 512, and the long side fits it.
        QCOMPARE(sizeOf(standin::query({{"w", "300"}})), QSize(512, 256));
        // A width beyond the photo's own doesn't enlarge it.
        QCOMPARE(sizeOf(standin::query({{"w", "100000"}})), QSize(1200, 600));
        engine.send("POST", QStringLiteral("api/images/%1/rotate").arg(id), {{"direction", "cw"}});
        // The long side is upright after the turn, so it is the height that gets 256 and the width
        // 256 * 600 / 1200 = 128. The saved turn and the r in the request must count as one: two
        // quarter turns would give 256 by 128 again.
        QCOMPARE(sizeOf(standin::query({{"w", "256"}, {"r", "90"}})), QSize(128, 256));
        // A width that isn't a number is the caller's mistake and gets 400; an id that no photo
        // has gets 404.
        QCOMPARE(engine.get(QStringLiteral("api/images/%1/cache").arg(id), standin::query({{"w", "abc"}})).status, 400);
        QCOMPARE(engine.get(QStringLiteral("api/images/99999/cache")).status, 404);
    }

    void photoWithNothingToShowIsNotFound()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        fixtures::writePhoto(photos.filePath("gone.jpg"), 8);
        StandinProcess engine(library.filePath("L.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        // value(0) gives an empty item if the list is empty, where first() would stop the program.
        const ImageItem item = page(engine, standin::query({{"order", "name"}})).images.value(0);
        QVERIFY(QFile::remove(photos.filePath("gone.jpg")));
        QCOMPARE(engine.get(QStringLiteral("api/images/%1/cache").arg(item.id)).status, 200); // the preview is kept
        // Removed in two steps: without the original the kept preview still answers, and only with
        // both gone is there nothing left to show.
        QVERIFY(QFile::remove(item.cachePath));
        const HttpResult reply = engine.get(QStringLiteral("api/images/%1/cache").arg(item.id), standin::query({{"w", "512"}}));
        QCOMPARE(reply.status, 404);
        QVERIFY(!reply.object().value("error").toString().isEmpty());
    }

    void veryThinPhotosAreImportedAndPreviewed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        // The expected size at a width of 256. Scaled exactly, the short side of 4000 by 2 would
        // be 2 * 256 / 4000 = 0.128 pixels, which rounds to none, so it has to be held at 1. The
        // upright photo checks the same for the width.
        QTest::addColumn<QSize>("at256");
        QTest::newRow("wide jpeg") << QStringLiteral("line.jpg") << QSize(4000, 2) << QSize(256, 1);
        // Even the import's preview would lose its only row.
        QTest::newRow("one-pixel jpeg") << QStringLiteral("hair.jpg") << QSize(5000, 1) << QSize(256, 1);
        QTest::newRow("tall png") << QStringLiteral("post.png") << QSize(2, 4000) << QSize(1, 256);
    }
    void veryThinPhotosAreImportedAndPreviewed()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(QSize, at256);
        QTemporaryDir library;
        QTemporaryDir photos;
        QVERIFY(fixtures::writePhoto(photos.filePath(name), 9, size.width(), size.height()));
        StandinProcess engine(library.filePath("L.korimbel"));
        QVERIFY(engine.start());
        const QJsonObject finished = standin::importFolder(engine, photos.path());
        // An empty object means the wait ran out. Checked first, so that a hang is reported as one
        // and not as a wrong state.
        QVERIFY2(!finished.isEmpty(), "the import did not end");
        const Job job = wire::decode<Job>(finished);
        QCOMPARE(job.state, QStringLiteral("done"));
        QCOMPARE(job.result, std::optional<QString>(QStringLiteral("1 added")));
        const ImageItem item = page(engine, standin::query({{"order", "name"}})).images.value(0);
        // The catalog keeps the photo's true size; only the preview's short side is held at one
        // pixel.
        QCOMPARE(QSize(item.width, item.height), size);
        const HttpResult preview = engine.get(QStringLiteral("api/images/%1/cache").arg(item.id), standin::query({{"w", "256"}}));
        QCOMPARE(preview.status, 200);
        QCOMPARE(QImage::fromData(preview.body, "JPEG").size(), at256);
    }
};

// Supplies main() for the class above. The class is defined in a source file and not in a header,
// so the code moc generates for it has to be included after it.
KORIMBEL_TEST_MAIN(StandinCatalogTest)
#include "tst_standincatalog.moc"
