// The stand-in engine never gives an id twice, of photos, albums, smart collections, collections,
// persons or duplicate groups: not after the newest left the catalog, not across a restart, not in
// a catalog written before it kept its marks. A photo that comes back from the Trash joins no album
// and no person that was deleted meanwhile. A frame that leaves its cluster leaves the other
// frames' cluster fields true.

#include "CatalogRows.h"
#include "PhotoFixtures.h"
#include "StandinProcess.h"
#include "support/TestMain.h"

#include "catalog/Catalog.h"
#include "catalog/IdMarks.h"

#include "engine/WireCoding.h"
#include "engine/models/ImagesResponse.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using standin::StandinProcess;

namespace {

QList<ImageItem> allCatalogPhotos(const StandinProcess &engine)
{
    const standin::HttpResult reply =
        engine.get(QStringLiteral("api/images"), standin::query({{"order", "name"}, {"limit", "1000"}}));
    return reply.status == 200 ? wire::decode<ImagesResponse>(reply.body).images : QList<ImageItem>();
}

QSet<qint64> photoIDSet(const QList<ImageItem> &photos)
{
    QSet<qint64> ids;
    for (const ImageItem &photo : photos)
        ids.insert(photo.id);
    return ids;
}

qint64 highestID(const QSet<qint64> &ids)
{
    return ids.isEmpty() ? 0 : *std::max_element(ids.cbegin(), ids.cend());
}

// A catalog of the current schema in a file of its own.
struct ScratchCatalog {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("catalog.sqlite"));
};

bool runStatements(Catalog &catalog, const QStringList &statements)
{
    for (const QString &statement : statements) {
        catalog.run(statement);
        if (!catalog.ok()) {
            qWarning() << statement << catalog.lastError();
            return false;
        }
    }
    return true;
}

// Takes a catalog of the current schema back to schema 11, before albums, persons, smart
// collections, collections and duplicate groups had marks and removed photos' albums and faces had
// tables of their own.
bool asCatalogOfSchemaEleven(Catalog &catalog)
{
    QStringList statements = standin::sealedCollectionsSchema();
    for (const char *table : {"albums", "persons", "smart_collections", "collections", "dup_groups"})
        statements << QStringLiteral("DROP TRIGGER %1_id_unused").arg(QString::fromLatin1(table))
                   << QStringLiteral("DROP TRIGGER %1_id_marked").arg(QString::fromLatin1(table));
    statements << QStringLiteral("DELETE FROM id_marks WHERE name <> 'files'") << QStringLiteral("DROP TRIGGER removed_photo_gone")
               << QStringLiteral("DROP TABLE removed_photo_faces") << QStringLiteral("DROP TABLE removed_photo_albums")
               << QStringLiteral("PRAGMA user_version = 11");
    return runStatements(catalog, statements);
}

struct ClusterFrame {
    qint64 id;
    QString cluster;
    qint64 rank;
    qint64 size;
    bool representative;
    friend bool operator==(const ClusterFrame &, const ClusterFrame &) = default;
};

QList<ClusterFrame> clusterFrames(Catalog &catalog)
{
    QList<ClusterFrame> frames;
    QSqlQuery rows = catalog.run(
        QStringLiteral("SELECT id, cluster_id, rank_in_cluster, cluster_size, representative FROM files ORDER BY id"));
    while (rows.next())
        frames.append({rows.value(0).toLongLong(), rows.value(1).toString(), rows.value(2).toLongLong(),
                       rows.value(3).toLongLong(), rows.value(4).toBool()});
    return frames;
}

// A face whose print lies far from every other one of these tests: sixteen floats, 1 at `spot`.
QJsonObject faceOn(qint64 photo, int spot)
{
    QByteArray print(16 * 4, '\0');
    print.replace(spot * 4, 4, QByteArray::fromHex("0000803f"));
    return {{"file_id", photo}, {"kind", "human"}, {"bbox", QJsonArray{0.1, 0.2, 0.3, 0.4}}, {"quality", 0.9},
            {"embedding", QString::fromLatin1(print.toBase64())}};
}

// The persons on a photo, by id.
QList<qint64> personsOn(const StandinProcess &engine, qint64 photo)
{
    QList<qint64> ids;
    for (const QJsonValue &person : engine.get(QStringLiteral("api/images/%1/people").arg(photo)).object().value("persons").toArray())
        ids.append(person["id"].toInteger());
    return ids;
}

// Gives the photo one face of a person of its own; that person's id (0 when it failed).
qint64 newPersonOn(const StandinProcess &engine, qint64 photo, int spot)
{
    const QJsonObject body{{"people", QJsonArray{QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", QJsonArray{faceOn(photo, spot)}}}}},
                           {"file_ids", QJsonArray{photo}}};
    if (engine.send("POST", "api/faces/import", body).status != 200)
        return 0;
    return personsOn(engine, photo).value(0);
}

// The photos of the library by file name.
QHash<QString, qint64> photoIdsByName(const StandinProcess &engine)
{
    QHash<QString, qint64> ids;
    for (const ImageItem &photo : allCatalogPhotos(engine))
        ids.insert(QFileInfo(photo.path).fileName(), photo.id);
    return ids;
}

// Makes and deletes the things of one id kind through the engine's routes, on a library that holds
// p0.jpg, p1.jpg, p2.jpg and a copy of p0.jpg.
class KindOfId
{
public:
    KindOfId(const StandinProcess &engine, QString kind) : m_engine(engine), m_kind(std::move(kind)) {}

    // The n-th new one's id, 0 when it could not be made.
    qint64 make(int n) const
    {
        const QString name = QStringLiteral("%1 %2").arg(m_kind).arg(n);
        if (m_kind == u"album" || m_kind == u"collection") {
            const QString path = m_kind == u"album" ? QStringLiteral("api/albums") : QStringLiteral("api/collections");
            return m_engine.send("POST", path, {{"name", name}, {"parent_id", 0}}).object().value("id").toInteger();
        }
        if (m_kind == u"smart collection") {
            return m_engine
                .send("POST", "api/smart-collections", {{"name", name}, {"show", "all"}, {"min_ai", 0}, {"min_user", 0}, {"search", ""}})
                .object()
                .value("id")
                .toInteger();
        }
        if (m_kind == u"person")
            return newPersonOn(m_engine, photoIdsByName(m_engine).value(QStringLiteral("p%1.jpg").arg(n)), n);
        // A duplicate group: the copies of p0.jpg, found by a scan.
        const qint64 scan = m_engine.send("POST", "api/dedup/scan", {{"collection", 0}}).object().value("id").toInteger();
        if (standin::waitForJob(m_engine, scan).value("state").toString() != u"done")
            return 0;
        const QJsonArray groups = m_engine.get("api/dedup/groups").object().value("groups").toArray();
        return groups.size() == 1 ? groups.at(0)["id"].toInteger() : 0;
    }
    bool remove(qint64 id) const
    {
        if (m_kind == u"duplicate group")
            return m_engine.request("DELETE", "api/dedup").status == 200;
        const QString path = m_kind == u"album"             ? QStringLiteral("api/albums/%1")
                             : m_kind == u"collection"       ? QStringLiteral("api/collections/%1")
                             : m_kind == u"smart collection" ? QStringLiteral("api/smart-collections/%1")
                                                            : QStringLiteral("api/persons/%1");
        return m_engine.request("DELETE", path.arg(id)).status == 200;
    }

private:
    const StandinProcess &m_engine;
    QString m_kind;
};

} // namespace

QT_BEGIN_NAMESPACE
namespace QTest {
template <>
inline char *toString(const ClusterFrame &frame)
{
    return qstrdup(QStringLiteral("%1 %2 %3/%4%5")
                       .arg(frame.id)
                       .arg(frame.cluster)
                       .arg(frame.rank)
                       .arg(frame.size)
                       .arg(frame.representative ? QStringLiteral(" keeper") : QString())
                       .toUtf8()
                       .constData());
}
} // namespace QTest
QT_END_NAMESPACE

class StandinIdsTest : public QObject {
    Q_OBJECT
private slots:
    // Trash and forget the newest photos, import new ones: none of the forgotten ids comes back,
    // before or after a restart.
    void forgottenIdsNeverComeBack()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        for (int i = 0; i < 4; ++i)
            QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("first_%1.jpg").arg(i)), 10 + i));
        StandinProcess engine(library.filePath(QStringLiteral("L.korimbel")));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        const QSet<qint64> first = photoIDSet(allCatalogPhotos(engine));
        QCOMPARE(first.size(), 4);

        // The two newest leave the folder and the catalog.
        QList<qint64> sorted(first.cbegin(), first.cend());
        std::sort(sorted.begin(), sorted.end());
        const QList<qint64> forgotten = sorted.mid(2);
        for (const ImageItem &photo : allCatalogPhotos(engine)) {
            if (forgotten.contains(photo.id))
                QVERIFY(QFile::remove(photo.path));
        }
        QJsonArray ids;
        for (const qint64 id : forgotten)
            ids.append(id);
        QCOMPARE(engine.send("POST", QStringLiteral("api/images/delete"), {{"ids", ids}}).status, 200);
        QCOMPARE(allCatalogPhotos(engine).size(), 2);

        QSet<qint64> given = first;
        const auto importNew = [&](const QString &name, quint32 seed) {
            QVERIFY(fixtures::writePhoto(photos.filePath(name), seed));
            QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
            const QSet<qint64> now = photoIDSet(allCatalogPhotos(engine));
            const QSet<qint64> added = now - given;
            QCOMPARE(added.size(), 1);
            QVERIFY2(*added.cbegin() > highestID(given), qPrintable(QString::number(*added.cbegin())));
            given += added;
        };
        importNew(QStringLiteral("second_0.jpg"), 40);
        importNew(QStringLiteral("second_1.jpg"), 41);

        // The newest of these leaves too; a restart keeps the mark.
        const qint64 newest = highestID(given);
        for (const ImageItem &photo : allCatalogPhotos(engine)) {
            if (photo.id == newest)
                QVERIFY(QFile::remove(photo.path));
        }
        QCOMPARE(engine.send("POST", QStringLiteral("api/images/delete"), {{"ids", QJsonArray{newest}}}).status, 200);
        QVERIFY(engine.shutdown());
        QVERIFY(engine.start());
        importNew(QStringLiteral("third_0.jpg"), 50);
    }

    // The newest of each kind goes and a new one comes, before and after a restart: the new one's id
    // is above every id given before.
    void noIdOfAnyKindIsGivenTwice_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"album", "smart collection", "collection", "person", "duplicate group"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void noIdOfAnyKindIsGivenTwice()
    {
        QFETCH(QString, kind);
        QTemporaryDir library;
        QTemporaryDir photos;
        for (int i = 0; i < 3; ++i)
            QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("p%1.jpg").arg(i)), 60 + i));
        QVERIFY(QFile::copy(photos.filePath("p0.jpg"), photos.filePath("p0 copy.jpg")));
        StandinProcess engine(library.filePath(QStringLiteral("K.korimbel")));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        const KindOfId things(engine, kind);

        const qint64 first = things.make(0);
        QVERIFY(first > 0);
        QVERIFY(things.remove(first));
        const qint64 second = things.make(1);
        QVERIFY2(second > first, qPrintable(QStringLiteral("%1 after %2").arg(second).arg(first)));
        QVERIFY(engine.shutdown());
        QVERIFY(engine.start());
        QVERIFY(things.remove(second));
        const qint64 third = things.make(2);
        QVERIFY2(third > second, qPrintable(QStringLiteral("%1 after %2").arg(third).arg(second)));
    }

    // A photo that holds an album or a person is forgotten (its file went to the Trash), the album or
    // person is deleted and a new one made; when the photo is indexed again it joins neither.
    void aPhotoComesBackToNothingDeletedMeanwhile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("album") << QStringLiteral("album");
        QTest::newRow("person") << QStringLiteral("person");
    }
    void aPhotoComesBackToNothingDeletedMeanwhile()
    {
        QFETCH(QString, kind);
        QTemporaryDir library;
        QTemporaryDir photos;
        QVERIFY(fixtures::writePhoto(photos.filePath("beach.jpg"), 71));
        QVERIFY(fixtures::writePhoto(photos.filePath("desk.jpg"), 72));
        const QString package = library.filePath(QStringLiteral("V.korimbel"));
        StandinProcess engine(package);
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        const QHash<QString, qint64> ids = photoIdsByName(engine);
        const qint64 beach = ids.value("beach.jpg");
        const qint64 desk = ids.value("desk.jpg");
        const auto forget = [&](qint64 photo) {
            return engine.send("POST", "api/images/delete", {{"ids", QJsonArray{photo}}}).object().value("deleted").toInteger() == 1;
        };

        qint64 deleted = 0;
        qint64 made = 0;
        if (kind == u"album") {
            deleted = engine.send("POST", "api/albums", {{"name", "Vacation"}, {"parent_id", 0}}).object().value("id").toInteger();
            QCOMPARE(engine.send("POST", QStringLiteral("api/albums/%1/files").arg(deleted), {{"file_ids", QJsonArray{beach}}}).status, 200);
            QVERIFY(forget(beach));
            QCOMPARE(engine.request("DELETE", QStringLiteral("api/albums/%1").arg(deleted)).status, 200);
            QCOMPARE(standin::catalogRows(package, QStringLiteral("SELECT COUNT(*) FROM removed_photo_albums")).value(0).value(0).toInt(), 0);
            made = engine.send("POST", "api/albums", {{"name", "Work (unrelated)"}, {"parent_id", 0}}).object().value("id").toInteger();
        } else {
            deleted = newPersonOn(engine, beach, 1);
            QCOMPARE(engine.send("PUT", QStringLiteral("api/persons/%1").arg(deleted), {{"name", "Anna"}}).status, 200);
            QVERIFY(forget(beach));
            QCOMPARE(engine.request("DELETE", QStringLiteral("api/persons/%1").arg(deleted)).status, 200);
            // A new person whose own photo then goes to the Trash as well, which leaves it without faces.
            made = newPersonOn(engine, desk, 2);
            QCOMPARE(engine.send("PUT", QStringLiteral("api/persons/%1").arg(made), {{"name", "Carl"}}).status, 200);
            QVERIFY(forget(desk));
        }

        const QJsonObject job = engine.send("POST", "api/reindex", {{"paths", QJsonArray{photos.filePath("beach.jpg")}}}).object();
        QCOMPARE(standin::waitForJob(engine, job.value("id").toInteger()).value("state").toString(), QStringLiteral("done"));
        const qint64 back = photoIdsByName(engine).value("beach.jpg");
        QVERIFY(back > 0);
        if (kind == u"album") {
            QCOMPARE(engine.get(QStringLiteral("api/albums/%1/file-ids").arg(made)).object().value("file_ids").toArray(), QJsonArray());
        } else {
            QCOMPARE(personsOn(engine, back), QList<qint64>());
            QCOMPARE(engine.get("api/persons").object().value("persons").toArray(), QJsonArray());
        }
        QVERIFY2(made > deleted, qPrintable(QStringLiteral("%1 after %2").arg(made).arg(deleted)));
    }

    // A photo whose person was merged into another while the photo was in the Trash comes back to
    // the person it was merged into.
    void aPhotoComesBackToThePersonItsPersonWentInto()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        QVERIFY(fixtures::writePhoto(photos.filePath("beach.jpg"), 73));
        QVERIFY(fixtures::writePhoto(photos.filePath("desk.jpg"), 74));
        StandinProcess engine(library.filePath(QStringLiteral("P.korimbel")));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        const QHash<QString, qint64> ids = photoIdsByName(engine);
        const qint64 anna = newPersonOn(engine, ids.value("beach.jpg"), 1);
        const qint64 annaS = newPersonOn(engine, ids.value("desk.jpg"), 2);
        QCOMPARE(engine.send("PUT", QStringLiteral("api/persons/%1").arg(anna), {{"name", "Anna"}}).status, 200);
        QCOMPARE(engine.send("PUT", QStringLiteral("api/persons/%1").arg(annaS), {{"name", "Anna S."}}).status, 200);
        QCOMPARE(engine.send("POST", "api/images/delete", {{"ids", QJsonArray{ids.value("beach.jpg")}}}).status, 200);
        QCOMPARE(engine.send("POST", QStringLiteral("api/persons/%1/merge").arg(annaS), {{"from", anna}}).status, 200);

        const QJsonObject job = engine.send("POST", "api/reindex", {{"paths", QJsonArray{photos.filePath("beach.jpg")}}}).object();
        QCOMPARE(standin::waitForJob(engine, job.value("id").toInteger()).value("state").toString(), QStringLiteral("done"));
        QCOMPARE(personsOn(engine, photoIdsByName(engine).value("beach.jpg")), QList<qint64>{annaS});
        const QJsonArray persons = engine.get("api/persons").object().value("persons").toArray();
        QCOMPARE(persons.size(), 1);
        QCOMPARE(persons.at(0)["count"].toInteger(), 2);
    }

    // A catalog written before the mark was kept goes on from the highestID photo id it still knows of,
    // in its photos or in what refers to photos gone.
    void anOlderCatalogGoesOnFromItsHighestId()
    {
        ScratchCatalog file;
        {
            Catalog catalog(file.path);
            QVERIFY(catalog.migrate());
            QVERIFY(asCatalogOfSchemaEleven(catalog));
            QVERIFY(runStatements(catalog, {QStringLiteral("DROP TRIGGER files_id_marked"), QStringLiteral("DROP TRIGGER files_cluster_left"),
                                     QStringLiteral("DROP INDEX files_cluster"), QStringLiteral("DROP TABLE id_marks"),
                                     QStringLiteral("INSERT INTO collections (id, name) VALUES (1, 'c')"),
                                     QStringLiteral("INSERT INTO files (id, path, name, collection_id) VALUES (3, '/a', 'a', 1)"),
                                     QStringLiteral("INSERT INTO files (id, path, name, collection_id) VALUES (5, '/b', 'b', 1)"),
                                     QStringLiteral("INSERT INTO albums (id, name) VALUES (1, 'x')"),
                                     QStringLiteral("INSERT INTO album_files (album_id, file_id, added_seq) VALUES (1, 9, 1)"),
                                     QStringLiteral("PRAGMA user_version = 10")}));
        }
        Catalog catalog(file.path);
        QVERIFY(catalog.migrate());
        QCOMPARE(catalog.scalar(QStringLiteral("SELECT last FROM id_marks WHERE name = 'files'")).toLongLong(), 9);
        // Any insert moves the mark on, whatever id it took.
        QVERIFY(runStatements(catalog, {QStringLiteral("INSERT INTO files (id, path, name, collection_id) VALUES (12, '/c', 'c', 1)")}));
        QCOMPARE(catalog.scalar(QStringLiteral("SELECT last FROM id_marks WHERE name = 'files'")).toLongLong(), 12);
    }

    // A catalog written before albums, persons, smart collections, collections and duplicate groups
    // had marks starts each above every id it knows of, in its rows or in what points to them; the
    // albums and faces its removed photos keep become rows of their own.
    void anOlderCatalogMarksEveryKindAboveTheIdsItKnows()
    {
        ScratchCatalog file;
        {
            Catalog catalog(file.path);
            QVERIFY(catalog.migrate());
            QVERIFY(asCatalogOfSchemaEleven(catalog));
            QVERIFY(runStatements(
                catalog,
                {QStringLiteral("INSERT INTO collections (id, name) VALUES (3, 'c')"),
                 QStringLiteral("INSERT INTO files (id, path, name, collection_id) VALUES (1, '/a', 'a', 3)"),
                 QStringLiteral("INSERT INTO bookmarks (collection_id, kind, ref) VALUES (17, 'photo', '1')"),
                 QStringLiteral("INSERT INTO jobs (kind, state, resume_info) VALUES ('dedup', 'interrupted',"
                                " '{\"resume\":\"dedup\",\"collection\":23}')"),
                 QStringLiteral("INSERT INTO albums (id, name) VALUES (2, 'x')"),
                 QStringLiteral("INSERT INTO album_files (album_id, file_id, added_seq) VALUES (8, 1, 1)"),
                 QStringLiteral("INSERT INTO persons (id, name, kind) VALUES (4, 'Anna', 'human')"),
                 QStringLiteral("INSERT INTO smart_collections (id, name, show, min_ai, min_user) VALUES (6, 's', 'all', 0, 0)"),
                 QStringLiteral("INSERT INTO dup_groups (id, kind) VALUES (5, 'exact')"),
                 QStringLiteral("INSERT INTO dup_members (group_id, file_id, suggested) VALUES (11, 1, 'keep')"),
                 QStringLiteral("INSERT INTO removed_photos (content_hash, path, data) VALUES ('h', '/gone', json_object('decision', 'keep',"
                                " 'albums', json('[{\"album\":13,\"seq\":2}]'), 'faces', json('[{\"person\":21,\"name\":\"Bo\","
                                "\"person_kind\":\"human\",\"kind\":\"human\",\"x\":0.1,\"y\":0.2,\"w\":0.3,\"h\":0.4,"
                                "\"quality\":0.9,\"embedding\":\"0000803f\"}]'), 'face_scanned', 1))")}));
        }
        Catalog catalog(file.path);
        QVERIFY(catalog.migrate());
        const auto mark = [&](const char *table) {
            return catalog.scalar(QStringLiteral("SELECT last FROM id_marks WHERE name = ?"), {QString::fromLatin1(table)}).toLongLong();
        };
        QCOMPARE(mark("collections"), 23);
        QCOMPARE(mark("albums"), 13);
        QCOMPARE(mark("persons"), 21);
        QCOMPARE(mark("smart_collections"), 6);
        QCOMPARE(mark("dup_groups"), 11);
        QCOMPARE(catalog.scalar(QStringLiteral("SELECT album_id || ':' || added_seq FROM removed_photo_albums")).toString(),
                 QStringLiteral("13:2"));
        QCOMPARE(catalog.scalar(QStringLiteral("SELECT person_id || ':' || person_name || ':' || embedding FROM removed_photo_faces")).toString(),
                 QStringLiteral("21:Bo:0000803f"));
        QCOMPARE(catalog.scalar(QStringLiteral("SELECT data FROM removed_photos")).toString(),
                 QStringLiteral(R"({"decision":"keep","face_scanned":1})"));
        // An album that names no id, or one at or below the mark, is refused; the next one is 14.
        const auto inserted = [&](const QString &sql) {
            return catalog.write([&] {
                catalog.run(sql);
                return catalog.ok();
            });
        };
        QVERIFY(!inserted(QStringLiteral("INSERT INTO albums (name) VALUES ('y')")));
        QVERIFY(!inserted(QStringLiteral("INSERT INTO albums (id, name) VALUES (9, 'y')")));
        QVERIFY(inserted(QStringLiteral("INSERT INTO albums (id, name) VALUES (") + IdMarks::next(QStringLiteral("albums"))
                         + QStringLiteral(", 'y')")));
        QCOMPARE(mark("albums"), 14);
    }

    // The frames left in a cluster keep a true size, ranks without a gap and a keeper; one frame
    // alone is in no cluster.
    void framesLeftInAClusterStayTrue()
    {
        ScratchCatalog file;
        Catalog catalog(file.path);
        QVERIFY(catalog.migrate());
        QVERIFY(runStatements(catalog, {QStringLiteral("INSERT INTO collections (id, name) VALUES (1, 'c')")}));
        const auto add = [&](qint64 id, const QString &cluster, qint64 rank, qint64 size) {
            QVERIFY(runStatements(catalog, {QStringLiteral("INSERT INTO files (id, path, name, collection_id, cluster_id, rank_in_cluster,"
                                                    " cluster_size, representative) VALUES (%1, '/%1', '%1', 1, '%2', %3, %4, %5)")
                                         .arg(id)
                                         .arg(cluster)
                                         .arg(rank)
                                         .arg(size)
                                         .arg(rank == 1 ? 1 : 0)}));
        };
        add(1, QStringLiteral("c1"), 1, 3);
        add(2, QStringLiteral("c1"), 2, 3);
        add(3, QStringLiteral("c1"), 3, 3);
        add(4, QStringLiteral("c4"), 1, 2);
        add(5, QStringLiteral("c4"), 2, 2);
        add(6, QString(), 0, 1);

        QVERIFY(runStatements(catalog, {QStringLiteral("DELETE FROM files WHERE id IN (1, 5)")}));
        QCOMPARE(clusterFrames(catalog), (QList<ClusterFrame>{{2, QStringLiteral("c1"), 1, 2, true},
                                                  {3, QStringLiteral("c1"), 2, 2, false},
                                                  {4, QString(), 0, 1, false},
                                                  {6, QString(), 0, 1, false}}));
        QVERIFY(runStatements(catalog, {QStringLiteral("DELETE FROM files WHERE id = 3")}));
        QCOMPARE(clusterFrames(catalog).first(), (ClusterFrame{2, QString(), 0, 1, false}));
    }
};

KORIMBEL_TEST_MAIN(StandinIdsTest)
#include "tst_standinids.moc"
