// A protected collection stays private on the real stand-in engine: whatever job touches its photos
// (import, reading again, rating, face scan, develop, publishing), no picture of them rests in the
// clear in the package; its web galleries follow the lock across a restart; and writes by id to a
// photo of a closed collection (delete, album, duplicate choice, faces) answer as writes to an id
// never given and change nothing of it: opened, it is back as it was.

#include "CatalogRows.h"
#include "NeverGiven.h"
#include "SlowJobs.h"

#include "support/TestMain.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

using standin::HttpResult;
using standin::StandinProcess;

namespace {

const QString familyPassword = QStringLiteral("family only");
const QString guestPassword = QStringLiteral("guests");

QJsonObject withPassword(const QString &text)
{
    return {{QStringLiteral("password"), text}};
}

QString onId(const char *format, qint64 id)
{
    return QString::fromLatin1(format).arg(id);
}

// "Family" (3 photos) holding "Kids" (2 photos), and "Other" (2 photos) beside it, each imported
// on its own.
struct PrivateLibrary {
    QTemporaryDir dir;
    QString library = dir.filePath(QStringLiteral("Private.korimbel"));
    QString family = dir.filePath(QStringLiteral("Family"));
    QString other = dir.filePath(QStringLiteral("Other"));

    PrivateLibrary()
    {
        QDir().mkpath(family + QStringLiteral("/Kids"));
        QDir().mkpath(other);
        standin::writePhotos(family, 3, 40);
        standin::writePhotos(family + QStringLiteral("/Kids"), 2, 50);
        standin::writePhotos(other, 2, 60);
    }

    QList<QVariantList> rows(const QString &sql) const { return standin::catalogRows(library, sql); }
    qint64 photoNamed(const QString &path) const
    {
        return rows(QStringLiteral("SELECT id FROM files WHERE path = '%1'").arg(path)).value(0).value(0).toLongLong();
    }

    // Every file of the package (galleries, caches, exports, hidden files too) whose first bytes
    // are those of a JPEG, PNG or TIFF picture, when it lies where a protected photo's pictures
    // would: everything but the previews and renderings of "Other".
    QStringList clearPictures(const QSet<QString> &allowed = {}) const
    {
        QStringList found;
        QDirIterator it(library, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || allowed.contains(QFileInfo(path).fileName()))
                continue;
            const QByteArray head = file.read(8);
            if (head.startsWith("\xFF\xD8") || head.startsWith("\x89PNG") || head.startsWith("II*") || head.startsWith("MM\0*"))
                found << path;
        }
        return found;
    }
    // The file names of the previews and renderings of the photos of "Other".
    QSet<QString> otherPictures() const
    {
        QSet<QString> names;
        for (const QVariantList &row : rows(QStringLiteral("SELECT f.id, f.cache_path FROM files f JOIN collections c"
                                                           " ON c.id = f.collection_id WHERE c.name = 'Other'"))) {
            names.insert(row.value(1).toString());
            const QStringList renderings = QDir(library + QStringLiteral("/cache/thumbnails"))
                                               .entryList({QStringLiteral("%1_*").arg(row.value(0).toLongLong())});
            for (const QString &rendering : renderings)
                names.insert(rendering);
        }
        return names;
    }
};

// Turns one culling check over, which rates every photo again.
bool ratePass(const StandinProcess &engine)
{
    QJsonObject settings = engine.get(QStringLiteral("api/settings")).object();
    QJsonObject checks = settings.value("checks").toObject();
    checks.insert("noise", !checks.value("noise").toBool());
    settings.insert("checks", checks);
    return engine.send("PUT", QStringLiteral("api/settings"), settings).status == 200 && standin::waitUntilIdle(engine);
}

QJsonObject galleryBody(const StandinProcess &engine, const QList<qint64> &ids, const QString &subdomain, const QString &password)
{
    QJsonArray list;
    for (const qint64 id : ids)
        list.append(id);
    return {{"file_ids", list},         {"subdomain", subdomain},        {"title", "Family"},
            {"include_originals", false}, {"password", password},         {"watermark", false},
            {"watermark_text", ""},       {"server_url", engine.url({}).toString()}, {"publish_token", ""}};
}

HttpResult galleryGet(const StandinProcess &engine, const QString &path, const QString &password)
{
    const QByteArray auth = "Basic " + ("guest:" + password.toUtf8()).toBase64();
    return engine.request("GET", path, {}, {}, 30000, {{"Authorization", auth}});
}

} // namespace

class StandinPrivacyTest : public QObject {
    Q_OBJECT
private slots:
    void noJobLeavesAPictureOfAProtectedPhotoInTheClear()
    {
        PrivateLibrary lib;
        auto engine = std::make_unique<StandinProcess>(lib.library, standin::slowJobs(0));
        QVERIFY(engine->start());
        QCOMPARE(standin::importFolder(*engine, lib.family).value("state").toString(), u"done"_qs);
        QCOMPARE(standin::importFolder(*engine, lib.other).value("state").toString(), u"done"_qs);
        const qint64 family = standin::collectionIdNamed(*engine, "Family");
        const QString firstPath = lib.family + QStringLiteral("/p000.jpg");
        const qint64 first = lib.photoNamed(firstPath);
        QVERIFY(family > 0 && first > 0);
        QCOMPARE(standin::jobEnd(*engine, engine->send("POST", onId("api/collections/%1/lock", family), withPassword(familyPassword))),
                 u"done"_qs);

        // Open for this run: every job that makes a picture of its photos seals it.
        QStringList familyPaths;
        for (const QVariantList &row : lib.rows("SELECT path FROM files WHERE path LIKE '%/Family/%'"))
            familyPaths << row.value(0).toString();
        QCOMPARE(familyPaths.size(), 5);
        QCOMPARE(standin::jobEnd(*engine, engine->send("POST", "api/reindex", {{"paths", QJsonArray::fromStringList(familyPaths)}})), u"done"_qs);
        standin::writePhotos(lib.family + QStringLiteral("/Kids/new"), 1, 70); // a new folder below, met by the next import
        QCOMPARE(standin::importFolder(*engine, lib.family).value("state").toString(), u"done"_qs);
        QCOMPARE(lib.rows("SELECT COUNT(*) FROM files WHERE path LIKE '%/Kids/new/%'").value(0).value(0).toInt(), 1);
        for (const char *route : {"api/images/%1/cache", "api/images/%1/develop"}) {
            const HttpResult made = QByteArray(route).endsWith("develop")
                                        ? engine->send("POST", onId(route, first), {{"apply", false}})
                                        : engine->get(onId(route, first), standin::query({{"w", "512"}}));
            QCOMPARE(made.status, 200);
        }
        QVERIFY(ratePass(*engine));
        QCOMPARE(standin::jobEnd(*engine, engine->send("POST", "api/faces/scan", QJsonObject{})), u"done"_qs);
        QCOMPARE(standin::jobEnd(*engine, engine->send("POST", "api/web-publish", galleryBody(*engine, {first}, u"family"_qs, guestPassword))),
                 u"done"_qs);
        QCOMPARE(lib.clearPictures(lib.otherPictures()), QStringList());
        for (const QVariantList &row : lib.rows("SELECT cache_path FROM files WHERE path LIKE '%/Family/%'"))
            QVERIFY2(standin::restsSealed(lib.library + "/cache/previews/" + row.value(0).toString()), qPrintable(row.value(0).toString()));
        QVERIFY(standin::restsSealed(lib.library + "/galleries/family/photo-1.jpg"));

        // Closed: absent from the catalog; nothing reads it again, and a new photo in its folder is
        // left out.
        // Brought back, a photo is marked changed: the rest of its row is as it was.
        const QString familyRows = QStringLiteral("SELECT %1 FROM files WHERE path LIKE '%/Family/%' ORDER BY id")
                                       .arg(standin::columnsBut(lib.library, "files", {"changed_seq"}));
        const QList<QVariantList> open = lib.rows(familyRows);
        QCOMPARE(open.size(), 6);
        QCOMPARE(engine->request("POST", onId("api/collections/%1/relock", family)).status, 200);
        const QList<QVariantList> before = lib.rows(familyRows);
        QCOMPARE(before, QList<QVariantList>());
        QCOMPARE(engine->send("POST", "api/reindex", {{"paths", QJsonArray{firstPath}}}).status, 403);
        standin::NeverGiven never;
        for (const auto &[hidden, neverGiven] : {
                 never.both([&](const auto &id) { return engine->send("POST", onId("api/images/%1/develop", id(first)), {{"apply", false}}); }),
                 never.both([&](const auto &id) { return engine->get(onId("api/images/%1/cache", id(first))); }),
             }) {
            QCOMPARE(hidden.status, neverGiven.status);
            QCOMPARE(hidden.body, neverGiven.body);
        }
        standin::writePhotos(lib.family + QStringLiteral("/Kids/later"), 1, 80);
        // Its folder is refused as its photos are: nothing is read, nothing of the request is kept.
        QCOMPARE(engine->send("POST", "api/sources", {{"path", lib.family}, {"purpose", "analyze"}}).status, 403);
        QCOMPARE(lib.rows("SELECT COUNT(*) FROM files WHERE path LIKE '%/Kids/later/%'").value(0).value(0).toInt(), 0);
        QVERIFY(ratePass(*engine));
        QCOMPARE(standin::jobEnd(*engine, engine->send("POST", "api/faces/scan", QJsonObject{})), u"done"_qs);
        QCOMPARE(lib.rows("SELECT * FROM files WHERE path LIKE '%/Family/%' ORDER BY id"), before);
        QCOMPARE(lib.clearPictures(lib.otherPictures()), QStringList());

        // After a restart it is closed, and the same jobs leave it alone.
        QVERIFY(engine->shutdown());
        engine = std::make_unique<StandinProcess>(lib.library, standin::slowJobs(0));
        QVERIFY(engine->start());
        QVERIFY(ratePass(*engine));
        QCOMPARE(standin::jobEnd(*engine, engine->send("POST", "api/faces/scan", QJsonObject{})), u"done"_qs);
        QCOMPARE(engine->send("POST", "api/sources", {{"path", lib.family}, {"purpose", "analyze"}}).status, 403);
        QCOMPARE(lib.rows("SELECT * FROM files WHERE path LIKE '%/Family/%' ORDER BY id"), before);
        QCOMPARE(lib.clearPictures(lib.otherPictures()), QStringList());

        // Opened, its photos are back as they were when it closed.
        QCOMPARE(engine->send("POST", onId("api/collections/%1/unlock", family), withPassword(familyPassword)).status, 200);
        QCOMPARE(lib.rows(familyRows), open);
        QCOMPARE(lib.clearPictures(lib.otherPictures()), QStringList());
    }

    void galleriesFollowTheLock()
    {
        PrivateLibrary lib;
        auto engine = std::make_unique<StandinProcess>(lib.library, standin::slowJobs(0));
        QVERIFY(engine->start());
        QCOMPARE(standin::importFolder(*engine, lib.family).value("state").toString(), u"done"_qs);
        const qint64 family = standin::collectionIdNamed(*engine, "Family");
        const qint64 first = lib.photoNamed(lib.family + QStringLiteral("/p000.jpg"));
        // Published before the lock, without a password: the lock seals its copy too, and it shows
        // nothing from then on (its photos are shown only behind a gallery password).
        QCOMPARE(standin::jobEnd(*engine, engine->send("POST", "api/web-publish", galleryBody(*engine, {first}, u"before"_qs, {}))), u"done"_qs);
        QCOMPARE(standin::jobEnd(*engine, engine->send("POST", onId("api/collections/%1/lock", family), withPassword(familyPassword))),
                 u"done"_qs);
        QVERIFY(standin::restsSealed(lib.library + "/galleries/before/photo-1.jpg"));

        // A protected collection's photos are published only behind a password.
        const HttpResult open = engine->send("POST", "api/web-publish", galleryBody(*engine, {first}, u"after"_qs, {}));
        QCOMPARE(open.status, 400);
        QCOMPARE(open.object().value("error").toString(),
                 u"Photos of a protected collection can only be published with a gallery password."_qs);
        QVERIFY(!QFileInfo::exists(lib.library + "/galleries/after"));
        QCOMPARE(standin::jobEnd(*engine, engine->send("POST", "api/web-publish", galleryBody(*engine, {first}, u"after"_qs, guestPassword))),
                 u"done"_qs);

        const QStringList paths{u"galleries/before/"_qs, u"galleries/before/photo-1.jpg"_qs, u"galleries/after/"_qs,
                                u"galleries/after/photo-1.jpg"_qs};
        auto statuses = [&] {
            QList<int> found;
            for (const QString &path : paths)
                found << galleryGet(*engine, path, path.contains(u"after") ? guestPassword : QString()).status;
            return found;
        };
        QCOMPARE(statuses(), (QList<int>{403, 403, 200, 200}));
        QCOMPARE(galleryGet(*engine, paths.at(1), {}).object().value("error").toString(),
                 u"This gallery shows photos of a protected collection and has no password: publish it again with one."_qs);
        const HttpResult shown = galleryGet(*engine, paths.at(3), guestPassword);
        QVERIFY(shown.body.startsWith("\xFF\xD8"));
        QCOMPARE(galleryGet(*engine, paths.at(3), u"nope"_qs).status, 401);

        QCOMPARE(engine->request("POST", onId("api/collections/%1/relock", family)).status, 200);
        QCOMPARE(statuses(), (QList<int>{403, 403, 403, 403}));
        QCOMPARE(engine->send("POST", onId("api/collections/%1/unlock", family), withPassword(familyPassword)).status, 200);
        QCOMPARE(statuses(), (QList<int>{403, 403, 200, 200}));

        QVERIFY(engine->shutdown());
        engine = std::make_unique<StandinProcess>(lib.library, standin::slowJobs(0));
        QVERIFY(engine->start());
        QCOMPARE(statuses(), (QList<int>{403, 403, 403, 403}));
        QCOMPARE(lib.clearPictures(), QStringList());

        // Without the protection the copies are opened again and shown to anyone they were for.
        const HttpResult removal = engine->request("DELETE", onId("api/collections/%1/lock", family), {},
                                                   QJsonDocument(withPassword(familyPassword)).toJson());
        QCOMPARE(standin::jobEnd(*engine, removal), u"done"_qs);
        QCOMPARE(statuses(), (QList<int>{200, 200, 200, 200}));
        QVERIFY(!standin::restsSealed(lib.library + "/galleries/after/photo-1.jpg"));
        QCOMPARE(engine->get(paths.at(2)).status, 401);
    }

    // A protected collection deleted, open or closed: the copies it sealed go for good, and its
    // galleries no longer wait for it (a password still comes first).
    void aDeletedCollectionsGalleryCopiesGoForGood_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("open") << false;
        QTest::newRow("closed") << true;
    }
    void aDeletedCollectionsGalleryCopiesGoForGood()
    {
        QFETCH(bool, closed);
        PrivateLibrary lib;
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, lib.family).value("state").toString(), u"done"_qs);
        const qint64 family = standin::collectionIdNamed(engine, "Family");
        const qint64 first = lib.photoNamed(lib.family + QStringLiteral("/p000.jpg"));
        QCOMPARE(standin::jobEnd(engine, engine.send("POST", "api/web-publish", galleryBody(engine, {first}, u"before"_qs, {}))), u"done"_qs);
        QCOMPARE(standin::jobEnd(engine, engine.send("POST", onId("api/collections/%1/lock", family), withPassword(familyPassword))),
                 u"done"_qs);
        QCOMPARE(standin::jobEnd(engine, engine.send("POST", "api/web-publish", galleryBody(engine, {first}, u"after"_qs, guestPassword))),
                 u"done"_qs);
        if (closed)
            QCOMPARE(engine.request("POST", onId("api/collections/%1/relock", family)).status, 200);

        QCOMPARE(engine.request("DELETE", onId("api/collections/%1", family), {}, QJsonDocument(withPassword(familyPassword)).toJson()).status,
                 200);
        QCOMPARE(galleryGet(engine, u"galleries/after/photo-1.jpg"_qs, {}).status, 401);
        const QList<std::pair<QString, int>> expected{{u"galleries/before/"_qs, 200}, {u"galleries/before/photo-1.jpg"_qs, 404},
                                                      {u"galleries/after/"_qs, 200}, {u"galleries/after/photo-1.jpg"_qs, 404}};
        for (const auto &[path, status] : expected)
            QVERIFY2(galleryGet(engine, path, path.contains(u"after") ? guestPassword : QString()).status == status, qPrintable(path));
        for (const char *copy : {"/galleries/before/photo-1.jpg", "/galleries/after/photo-1.jpg"})
            QVERIFY2(!QFileInfo::exists(lib.library + QLatin1String(copy)), copy);
    }

    void writesByIdToAClosedPhotoChangeNothing()
    {
        PrivateLibrary lib;
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, lib.family).value("state").toString(), u"done"_qs);
        QCOMPARE(standin::importFolder(engine, lib.other).value("state").toString(), u"done"_qs);
        const qint64 family = standin::collectionIdNamed(engine, "Family");
        const qint64 kids = standin::collectionIdNamed(engine, "Kids");
        const qint64 closed = lib.photoNamed(lib.family + QStringLiteral("/Kids/p000.jpg"));
        const qint64 closedToo = lib.photoNamed(lib.family + QStringLiteral("/p000.jpg"));
        const qint64 visible = lib.photoNamed(lib.other + QStringLiteral("/p000.jpg"));
        const auto faceOn = [](qint64 file) {
            return QJsonObject{{"file_id", file}, {"kind", "human"}, {"bbox", QJsonArray{0.1, 0.1, 0.2, 0.2}},
                               {"quality", 0.9}, {"embedding", QString::fromLatin1(QByteArray(32, '\1').toBase64())}};
        };
        const auto personOn = [&](qint64 file) { return QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", QJsonArray{faceOn(file)}}}; };
        QCOMPARE(engine.send("POST", "api/faces/import", {{"people", QJsonArray{personOn(closed)}}}).status, 200);
        QCOMPARE(standin::jobEnd(engine, engine.send("POST", onId("api/collections/%1/lock", family), withPassword(familyPassword))), u"done"_qs);
        const QString closedFiles = QStringLiteral("SELECT %1 FROM files WHERE id IN (%2, %3) ORDER BY id")
                                        .arg(standin::columnsBut(lib.library, "files", {"changed_seq"}))
                                        .arg(closed)
                                        .arg(closedToo);
        const QString closedFaces = QStringLiteral("SELECT * FROM faces WHERE file_id = %1").arg(closed);
        const QList<QVariantList> openFiles = lib.rows(closedFiles);
        const QList<QVariantList> openFaces = lib.rows(closedFaces);
        QCOMPARE(openFiles.size(), 2);
        QCOMPARE(openFaces.size(), 1);
        QCOMPARE(engine.request("POST", onId("api/collections/%1/relock", family)).status, 200);
        const qint64 album = engine.send("POST", "api/albums", {{"name", "Shared"}, {"parent_id", 0}}).object().value("id").toInteger();
        QVERIFY(album > 0);
        const QList<QVariantList> before = lib.rows("SELECT * FROM files ORDER BY id");
        QCOMPARE(lib.rows(closedFiles), QList<QVariantList>());

        // Each write about its photos or its sub-collection answers as the same write about ids never
        // given, and writes nothing.
        standin::NeverGiven never;
        using Id = std::function<qint64(qint64)>;
        const QList<std::function<HttpResult(const Id &)>> writes{
            [&](const Id &id) { return engine.send("POST", "api/images/delete", {{"ids", QJsonArray{id(closed)}}}); },
            [&](const Id &id) { return engine.send("POST", "api/images/delete", {{"ids", QJsonArray{id(closedToo), id(closed)}}}); },
            [&](const Id &id) { return engine.send("POST", onId("api/albums/%1/files", album), {{"file_ids", QJsonArray{id(closed)}}}); },
            [&](const Id &id) {
                return engine.send("POST", onId("api/albums/%1/files", album), {{"file_ids", QJsonArray{visible, id(closed)}}});
            },
            [&](const Id &id) { return engine.send("POST", onId("api/albums/%1/files", album), {{"collection_id", id(kids)}}); },
            [&](const Id &id) { return engine.send("POST", "api/dedup/mark", {{"file_ids", QJsonArray{id(closed)}}, {"action", "delete"}}); },
            [&](const Id &id) { return engine.send("POST", "api/faces/import", {{"people", QJsonArray{personOn(id(closed))}}}); },
            [&](const Id &id) { return engine.send("POST", "api/faces/import", {{"people", QJsonArray()}, {"file_ids", QJsonArray{id(closed)}}}); },
            [&](const Id &id) { return engine.send("POST", "api/faces/import", {{"people", QJsonArray()}, {"collection", id(kids)}}); },
        };
        for (const auto &write : writes) {
            const auto [hidden, neverGiven] = never.both(write);
            QCOMPARE(hidden.status, neverGiven.status);
            QCOMPARE(hidden.body, neverGiven.body);
        }
        // The closed collection itself answers that it is locked.
        QCOMPARE(engine.send("POST", "api/faces/import", {{"people", QJsonArray()}, {"collection", family}}).status, 403);
        // Its photos are none of the album's.
        QCOMPARE(engine.send("POST", onId("api/albums/%1/files", album), {{"collection_id", family}}).object(), (QJsonObject{{"added", 0}}));
        // A scan of the whole library replaces the faces of the photos it could see, and no others.
        QCOMPARE(engine.send("POST", "api/faces/import", {{"people", QJsonArray()}}).status, 200);
        QCOMPARE(lib.rows("SELECT * FROM files ORDER BY id"), before);
        QVERIFY(lib.rows("SELECT * FROM album_files").isEmpty());
        QCOMPARE(lib.rows(closedFiles), QList<QVariantList>());

        // Opened, its photos are as they were, and the same writes go through.
        QCOMPARE(engine.send("POST", onId("api/collections/%1/unlock", family), withPassword(familyPassword)).status, 200);
        QCOMPARE(lib.rows(closedFiles), openFiles);
        QCOMPARE(lib.rows(closedFaces), openFaces);
        QCOMPARE(engine.send("POST", onId("api/albums/%1/files", album), {{"file_ids", QJsonArray{visible, closed}}}).object(),
                 (QJsonObject{{"added", 2}}));
        QCOMPARE(engine.send("POST", "api/images/delete", {{"ids", QJsonArray{closed, closed}}}).object(), (QJsonObject{{"deleted", 1}}));
        QCOMPARE(lib.rows(QStringLiteral("SELECT COUNT(*) FROM files WHERE id = %1").arg(closed)).value(0).value(0).toInt(), 0);
    }
};

KORIMBEL_TEST_MAIN(StandinPrivacyTest)
#include "tst_standinprivacy.moc"
