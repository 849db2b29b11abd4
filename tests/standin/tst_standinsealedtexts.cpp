// Rows that name a protected tree in their texts, on the real stand-in engine: a close seals every
// row that touches the tree, by what the row recorded when it was written and never by searching
// its texts, so that nothing of the tree stays in the library's files or the engine's output, also
// under a name the tree no longer has, a spelling with quotes or backslashes, or a path spelled
// another way. Kept answers of writes on the tree answer as never given while it is closed and come
// back when it opens; their fingerprints confirm no guess. An import asked of the closed folder is
// refused and leaves nothing.

#include "SealingFixture.h"

#include "support/FakeOllama.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QtTest>

#include <unistd.h>

using standin::HttpResult;

namespace sealedtexts {

// A keyed request, and what its key answered first.
struct Keyed
{
    QByteArray method;
    QString path;
    QByteArray body;
    QByteArray key;
    HttpResult first{};

    HttpResult send(const StandinProcess &engine) const
    {
        return engine.request(method, path, {}, body, 30000, {{"Idempotency-Key", key}});
    }
    // What an engine that did not key its fingerprints kept of the request.
    QByteArray plainFingerprint() const
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(method);
        hash.addData(QByteArrayView("\0", 1));
        for (const QString &segment : path.split(u'/')) {
            hash.addData(segment.toUtf8());
            hash.addData(QByteArrayView("\0", 1));
        }
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(body);
        return hash.result();
    }
};

inline QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// `photos` photos in `folder` and one in "Public", below Root, and the engine started.
inline bool startWith(const sealing::Library &lib, StandinProcess &engine, const QString &folder, int photos)
{
    standin::writePhotos(lib.at(folder), photos, 10);
    standin::writePhotos(lib.at("Public"), 1, 20);
    return engine.start();
}

// The library's photos imported and "Heronsgate" protected (the engine started here): its id, with
// the ids of its photos in `photos`; 0 when any of it failed.
inline qint64 protectedHeronsgate(const sealing::Library &lib, StandinProcess &engine, QJsonArray *photos)
{
    if (!engine.start() || !sealing::imported(engine, lib.root))
        return 0;
    const qint64 heronsgate = standin::collectionIdNamed(engine, "Heronsgate");
    if (heronsgate <= 0 || !sealing::lock(engine, heronsgate))
        return 0;
    for (const QVariantList &row : lib.rows(QStringLiteral("SELECT id FROM files WHERE collection_id = %1 ORDER BY id").arg(heronsgate)))
        photos->append(row.value(0).toLongLong());
    return heronsgate;
}

} // namespace sealedtexts

using namespace sealedtexts;

class StandinSealedTextsTest : public QObject
{
    Q_OBJECT
private slots:
    // Keyed writes made while the tree is open (imports of its folder and of one below it, an album
    // of its photos, the name of a person only it shows, a photo library reference): closed by a
    // relock, and by a stop and a start, the library keeps nothing of them; a repeat of each answers
    // as the closed photo does; the fingerprints confirm no guess of what was asked; opened, every
    // repeat gets the answer its write got.
    void keyedWritesOnTheTreeAreSealedWithIt()
    {
        sealing::Library lib;
        standin::writePhotos(lib.at("Secret"), 2, 10);
        standin::writePhotos(lib.at("Secret/Cormorant Sub"), 1, 30);
        standin::writePhotos(lib.at("Public"), 1, 20);
        auto engine = std::make_unique<StandinProcess>(lib.library, standin::slowJobs(0));
        QVERIFY(engine->start());
        QVERIFY(sealing::imported(*engine, lib.root));
        const qint64 secret = standin::collectionIdNamed(*engine, "Secret");
        const qint64 photo = lib.photoAt("Secret/p000.jpg");
        const qint64 other = lib.photoAt("Secret/p001.jpg");
        QVERIFY(secret > 0 && photo > 0 && other > 0);
        const QJsonArray people{QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", QJsonArray{sealing::face(photo, 5)}}}};
        QCOMPARE(engine->send("POST", "api/faces/import", {{"people", people}, {"file_ids", QJsonArray{photo}}}).status, 200);
        const qint64 person = lib.count(QStringLiteral("SELECT person_id FROM faces WHERE file_id = %1").arg(photo));
        QVERIFY(person > 0);
        QVERIFY(sealing::lock(*engine, secret));

        QList<Keyed> writes{
            {"POST", "api/sources", json({{"path", lib.at("Secret")}, {"purpose", "analyze"}}), "\"import\""},
            {"POST", "api/sources", json({{"path", lib.at("Secret/Cormorant Sub")}, {"purpose", "analyze"}}), "\"import-sub\""},
            {"POST", "api/albums", json({{"name", "Heron Weekend"}, {"parent_id", 0}}), "\"album\""},
            {"PUT", QStringLiteral("api/persons/%1").arg(person), json({{"name", "Ottoline Brackwater"}}), "\"person\""},
            {"POST", "api/source-refs", json({{"refs", QJsonArray{QJsonObject{{"path", lib.at("Secret/p001.jpg")}, {"ref", "applephotos:Q7"}}}}}),
             "\"refs\""},
        };
        for (Keyed &write : writes) {
            write.first = write.send(*engine);
            QVERIFY2(write.first.status == 200, write.first.body.constData());
            QVERIFY(standin::waitUntilIdle(*engine));
        }
        const qint64 album = writes.at(2).first.object().value("id").toInteger();
        Keyed place{"POST", QStringLiteral("api/albums/%1/files").arg(album), json({{"file_ids", QJsonArray{photo, other}}}), "\"place\""};
        place.first = place.send(*engine);
        QCOMPARE(place.first.status, 200);
        writes << place;
        QStringList secrets = leakscan::secretsOf(lib.library, secret) + QStringList{"Heron Weekend", "Ottoline Brackwater", "applephotos:Q7"};
        // A copy saved while the tree is open holds it closed, with the answers of its writes.
        const QString copy = lib.dir.filePath("Copy.korimbel");
        QCOMPARE(engine->send("POST", "api/library/save-as", {{"dest", copy}}).status, 200);
        QCOMPARE(leakscan::leaks(copy, {}, secrets), QStringList());

        for (const QString &close : {u"relock"_qs, u"restart"_qs}) {
            if (close == u"relock") {
                QCOMPARE(sealing::relock(*engine, secret), 200);
            } else {
                QCOMPARE(sealing::unlock(*engine, secret), 200);
                QVERIFY(engine->shutdown());
                engine = std::make_unique<StandinProcess>(lib.library, standin::slowJobs(0));
                QVERIFY(engine->start());
            }
            QVERIFY(sealing::nothingLeftOf(*engine, secrets));
            for (const Keyed &write : std::as_const(writes)) {
                const HttpResult again = write.send(*engine);
                QCOMPARE(again.status, 404);
                QCOMPARE(again.object().value("error").toString(),
                         u"What this request concerned is in a protected collection that is closed."_qs);
            }
            // No guess of what was asked is confirmed by what the catalog keeps.
            for (const Keyed &write : std::as_const(writes))
                QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM kept_answers WHERE request = x'%1'")
                                       .arg(QString::fromLatin1(write.plainFingerprint().toHex()))),
                         0);
        }
        QCOMPARE(sealing::unlock(*engine, secret), 200);
        for (const Keyed &write : std::as_const(writes)) {
            const HttpResult again = write.send(*engine);
            QCOMPARE(again.status, 200);
            QCOMPARE(again.body, write.first.body);
        }
    }

    // The collection renamed, and its folder renamed on disk and followed by an import of the folder
    // above: closed, the library holds neither its old name nor its old path, in a job's label, what
    // a job was asked, or the imported folders.
    void oldNamesGoWithTheTree()
    {
        sealing::Library lib;
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(startWith(lib, engine, u"Marshwood"_qs, 2));
        QVERIFY(sealing::imported(engine, lib.at("Marshwood")));
        const qint64 marsh = standin::collectionIdNamed(engine, "Marshwood");
        QVERIFY(marsh > 0);
        QVERIFY(sealing::lock(engine, marsh));
        QVERIFY(QDir().rename(lib.at("Marshwood"), lib.at("Fenmoorland")));
        QVERIFY(sealing::imported(engine, lib.root));
        QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM collections WHERE dir_path = '%1'").arg(lib.at("Fenmoorland"))), 1);
        QCOMPARE(engine.send("PUT", sealing::route("api/collections/%1", marsh), {{"name", "Vault"}}).status, 200);
        QCOMPARE(sealing::relock(engine, marsh), 200);
        QVERIFY(sealing::nothingLeftOf(engine, {u"Marshwood"_qs, lib.at("Marshwood"), u"Fenmoorland"_qs}));
        QCOMPARE(sealing::unlock(engine, marsh), 200);
        QStringList labels;
        for (const QJsonValue &job : engine.get("api/jobs").object().value("jobs").toArray())
            labels << job["label"].toString();
        QVERIFY2(labels.contains(u"Import \u201CMarshwood\u201D"_qs), qPrintable(labels.join(u", ")));
    }

    // A photo of the tree forgotten with its caption, face, album place and photo library
    // reference, then its folder renamed and followed: what waits for its return goes with the tree,
    // and so does the album that held only it.
    void aForgottenPhotoOfARenamedFolderGoesWithTheTree()
    {
        sealing::Library lib;
        FakeOllama ollama;
        ollama.models << QStringLiteral("m:7b");
        ollama.caption = QStringLiteral("Periwinkle zeppelin over Quillsby");
        StandinProcess engine(lib.library, standin::slowJobs(0, ollama.host()));
        QVERIFY(startWith(lib, engine, u"Kestrel Hollow"_qs, 2));
        QVERIFY(sealing::imported(engine, lib.root));
        const qint64 hollow = standin::collectionIdNamed(engine, "Kestrel Hollow");
        const qint64 photo = lib.photoAt("Kestrel Hollow/p000.jpg");
        QVERIFY(hollow > 0 && photo > 0);
        QCOMPARE(standin::jobEnd(engine, engine.send("POST", "api/describe",
                                                     {{"model", "m:7b"}, {"theme", ""}, {"all", true}, {"redo", true}, {"file_ids", QJsonArray{photo}}})),
                 u"done"_qs);
        const QJsonArray people{QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", QJsonArray{sealing::face(photo, 4)}}}};
        QCOMPARE(engine.send("POST", "api/faces/import", {{"people", people}, {"file_ids", QJsonArray{photo}}}).status, 200);
        const qint64 person = lib.count(QStringLiteral("SELECT person_id FROM faces WHERE file_id = %1").arg(photo));
        QCOMPARE(engine.send("PUT", QStringLiteral("api/persons/%1").arg(person), {{"name", "Ottoline Brackwater"}}).status, 200);
        QCOMPARE(engine.send("POST", "api/source-refs", {{"refs", QJsonArray{QJsonObject{{"path", lib.at("Kestrel Hollow/p000.jpg")},
                                                                                        {"ref", "applephotos:Z9"}}}}})
                     .status,
                 200);
        const qint64 album = engine.send("POST", "api/albums", {{"name", "Lonely Gannets"}, {"parent_id", 0}}).object().value("id").toInteger();
        QCOMPARE(engine.send("POST", QStringLiteral("api/albums/%1/files").arg(album), {{"file_ids", QJsonArray{photo}}}).status, 200);
        QVERIFY(sealing::lock(engine, hollow));
        QCOMPARE(engine.send("POST", "api/images/delete", {{"ids", QJsonArray{photo}}}).status, 200);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM removed_photos"), 1);
        QVERIFY(QDir().rename(lib.at("Kestrel Hollow"), lib.at("Kestrel Valley")));
        QVERIFY(sealing::imported(engine, lib.root));
        QCOMPARE(sealing::relock(engine, hollow), 200);
        QVERIFY(sealing::nothingLeftOf(engine, {lib.at("Kestrel Hollow"), u"Kestrel Hollow"_qs, u"Periwinkle zeppelin"_qs,
                                                u"Ottoline Brackwater"_qs, u"applephotos:Z9"_qs, u"Lonely Gannets"_qs}));
        QVERIFY(!engine.get("api/albums").body.contains("Lonely Gannets"));
        QCOMPARE(engine.get(QStringLiteral("api/albums/%1/file-ids").arg(album)).status, 404);
        QCOMPARE(sealing::unlock(engine, hollow), 200);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM removed_photos"), 1);
        QVERIFY(engine.get("api/albums").body.contains("Lonely Gannets"));
    }

    // Folder names the texts spell otherwise (a quote, a backslash: escaped in JSON), and a folder
    // below imported as a//b, a/./b or through a link: the jobs' texts and the files they could not
    // read name nothing of the tree while it is closed.
    void oddSpellingsLeaveNothing_data()
    {
        QTest::addColumn<QString>("folder");   // the protected folder, below Root
        QTest::addColumn<QString>("spelling"); // how a folder below it is imported, "<tree>" standing for its path
        QTest::newRow("a quote") << u"Vault \"Quayside\""_qs << u"<tree>/Inner"_qs;
        QTest::newRow("a backslash") << u"Vault \\Quayside"_qs << u"<tree>/Inner"_qs;
        QTest::newRow("a//b") << u"Vault Quayside"_qs << u"<tree>//Inner"_qs;
        QTest::newRow("a/./b") << u"Vault Quayside"_qs << u"<tree>/./Inner"_qs;
        QTest::newRow("a link") << u"Vault Quayside"_qs << u"<link>/Inner"_qs;
    }
    void oddSpellingsLeaveNothing()
    {
        QFETCH(QString, folder);
        QFETCH(QString, spelling);
        sealing::Library lib;
        const QString tree = lib.at(folder);
        standin::writePhotos(tree, 2, 10);
        standin::writePhotos(tree + "/Inner", 2, 30);
        standin::writePhotos(lib.at("Public"), 1, 20);
        const QString link = lib.dir.filePath("Quayside Link");
        QVERIFY(QFile::link(tree, link));
        // One file of each folder can't be read: the jobs name it.
        const QString inner = QString(spelling).replace(u"<tree>"_qs, tree).replace(u"<link>"_qs, link);
        StandinProcess engine(lib.library, standin::unreadableTo({tree + "/p001.jpg", tree + "/Inner/p001.jpg", link + "/Inner/p001.jpg"},
                                                                 standin::slowJobs(0)));
        QVERIFY(engine.start());
        QVERIFY(sealing::imported(engine, tree));
        const qint64 vault = standin::collectionIdNamed(engine, folder);
        QVERIFY(vault > 0);
        QVERIFY(sealing::lock(engine, vault));
        // Open, a folder below it imported under another spelling goes to it.
        const QJsonObject innerJob = standin::importFolder(engine, inner);
        QCOMPARE(innerJob.value("state").toString(), u"done"_qs);
        QVERIFY2(!innerJob.value("unreadable").toArray().isEmpty(), QJsonDocument(innerJob).toJson().constData());
        QCOMPARE(sealing::relock(engine, vault), 200);
        // Its own name stays with its row; its folder, in any spelling, does not.
        QVERIFY(sealing::nothingLeftOf(engine, {tree, inner, link}));
        QCOMPARE(sealing::unlock(engine, vault), 200);
        QVERIFY(engine.get("api/jobs").body.contains("Inner"));
    }

    // An export of the tree's photos, one of them gone from disk: what the export did with each photo
    // and the photos its job did not write name the tree's files. Closed, the library keeps nothing
    // of them and the job shows none; opened, both are back.
    void anExportOfTheTreeIsSealedWithIt()
    {
        sealing::Library lib;
        StandinProcess engine(lib.library, standin::slowJobs(0));
        standin::writePhotos(lib.at("Heronsgate"), 3, 10);
        QVERIFY(QFile::rename(lib.at("Heronsgate/p000.jpg"), lib.at("Heronsgate/Tidemark Plover.jpg")));
        QVERIFY(QFile::rename(lib.at("Heronsgate/p002.jpg"), lib.at("Heronsgate/Brackenfold Wader.jpg")));
        standin::writePhotos(lib.at("Public"), 1, 20);
        QJsonArray ids;
        const qint64 heronsgate = protectedHeronsgate(lib, engine, &ids);
        QVERIFY(heronsgate > 0);
        QVERIFY(QFile::remove(lib.at("Heronsgate/Brackenfold Wader.jpg")));
        QCOMPARE(ids.size(), 3);
        const QString out = lib.dir.filePath("Out");
        QVERIFY(QDir().mkpath(out));
        const HttpResult started = engine.send("POST", "api/export", {{"dest", out}, {"format", "original"}, {"quality", 90}, {"file_ids", ids}});
        QVERIFY2(started.status == 200, started.body.constData());
        const QJsonObject job = standin::waitForJob(engine, started.object().value("id").toInteger());
        QCOMPARE(job.value("state").toString(), u"done"_qs);
        QVERIFY2(QJsonDocument(job).toJson().contains("Brackenfold Wader.jpg"), QJsonDocument(job).toJson().constData());
        QCOMPARE(lib.count("SELECT COUNT(*) FROM export_items"), 3);
        QVERIFY(lib.count("SELECT COUNT(*) FROM export_items WHERE name = 'Tidemark Plover.jpg'") > 0);
        QCOMPARE(sealing::relock(engine, heronsgate), 200);
        QVERIFY(sealing::nothingLeftOf(engine, {u"Tidemark Plover"_qs, u"Brackenfold Wader"_qs}));
        QCOMPARE(lib.count("SELECT COUNT(*) FROM export_items"), 0);
        const QByteArray closedJobs = engine.get("api/jobs").body;
        QVERIFY(!closedJobs.contains("Brackenfold") && !closedJobs.contains("Tidemark"));
        QCOMPARE(sealing::unlock(engine, heronsgate), 200);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM export_items"), 3);
        QVERIFY(engine.get("api/jobs").body.contains("Brackenfold Wader.jpg"));
    }

    // A gallery of the tree that fails on a photo whose file went: its job names the file, and rests
    // sealed with the tree once it closes.
    void aFailedGalleryOfTheTreeIsSealedWithIt()
    {
        sealing::Library lib;
        StandinProcess engine(lib.library, standin::slowJobs(0));
        standin::writePhotos(lib.at("Heronsgate"), 2, 10);
        QVERIFY(QFile::rename(lib.at("Heronsgate/p001.jpg"), lib.at("Heronsgate/Saltmarsh Curlew.jpg")));
        standin::writePhotos(lib.at("Public"), 1, 20);
        QJsonArray ids;
        const qint64 heronsgate = protectedHeronsgate(lib, engine, &ids);
        QVERIFY(heronsgate > 0);
        QCOMPARE(ids.size(), 2);
        QVERIFY(QFile::remove(lib.at("Heronsgate/Saltmarsh Curlew.jpg")));
        const QJsonObject gallery{{"file_ids", ids},         {"subdomain", "heron"}, {"title", "Birds"}, {"include_originals", false},
                                  {"password", "guests"},    {"watermark", false},   {"watermark_text", ""},
                                  {"server_url", engine.url({}).toString()}, {"publish_token", ""}};
        const HttpResult started = engine.send("POST", "api/web-publish", gallery);
        QVERIFY2(started.status == 200, started.body.constData());
        const QJsonObject job = standin::waitForJob(engine, started.object().value("id").toInteger());
        QCOMPARE(job.value("state").toString(), u"failed"_qs);
        QVERIFY2(QJsonDocument(job).toJson().contains("Saltmarsh Curlew"), QJsonDocument(job).toJson().constData());
        QCOMPARE(sealing::relock(engine, heronsgate), 200);
        QVERIFY(sealing::nothingLeftOf(engine, {u"Saltmarsh Curlew"_qs}));
        QVERIFY(!engine.get("api/jobs").body.contains("Saltmarsh Curlew"));
        QCOMPARE(sealing::unlock(engine, heronsgate), 200);
        QVERIFY(engine.get("api/jobs").body.contains("Saltmarsh Curlew"));
    }

    // A photo read again from a folder the library had no collection for: the collection made for it,
    // protected and closed, takes with it the job that names the file.
    void aPhotoReadIntoANewCollectionIsSealedWithIt()
    {
        sealing::Library lib;
        StandinProcess engine(lib.library, standin::slowJobs(0));
        standin::writePhotos(lib.at("Public"), 1, 20);
        QVERIFY(engine.start());
        QVERIFY(sealing::imported(engine, lib.at("Public")));
        standin::writePhotos(lib.at("Heronsgate"), 1, 10);
        const QString plover = lib.at("Heronsgate/Tidemark Plover.jpg");
        QVERIFY(QFile::rename(lib.at("Heronsgate/p000.jpg"), plover));
        QCOMPARE(standin::jobEnd(engine, engine.send("POST", "api/reindex", {{"paths", QJsonArray{plover}}})), u"done"_qs);
        const qint64 heronsgate = standin::collectionIdNamed(engine, "Heronsgate");
        QVERIFY(heronsgate > 0);
        QVERIFY(sealing::lock(engine, heronsgate));
        QCOMPARE(sealing::relock(engine, heronsgate), 200);
        QVERIFY(sealing::nothingLeftOf(engine, {u"Tidemark Plover"_qs}));
        QCOMPARE(sealing::unlock(engine, heronsgate), 200);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM jobs WHERE resume_info LIKE '%Tidemark Plover%'"), 1);
    }

    // A collection deleted: no row names its photos any more, not the answers of keyed writes on them,
    // the import of its folder, the folder imported, nor what waited for a photo of it forgotten.
    void aDeletedCollectionLeavesNothingOfItsPhotos()
    {
        sealing::Library lib;
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(startWith(lib, engine, u"Gull Landing"_qs, 3));
        const Keyed import{"POST", "api/sources", json({{"path", lib.at("Gull Landing")}, {"purpose", "analyze"}}), "\"gulls\""};
        QCOMPARE(standin::waitForJob(engine, import.send(engine).object().value("id").toInteger()).value("state").toString(), u"done"_qs);
        QVERIFY(sealing::imported(engine, lib.at("Public")));
        const qint64 gulls = standin::collectionIdNamed(engine, "Gull Landing");
        const qint64 photo = lib.photoAt("Gull Landing/p000.jpg");
        const qint64 forgotten = lib.photoAt("Gull Landing/p001.jpg");
        QVERIFY(gulls > 0 && photo > 0 && forgotten > 0);
        const Keyed decision{"PUT", QStringLiteral("api/images/%1/decision").arg(photo), R"({"decision":"keep","stars":3})", "\"decide\""};
        QCOMPARE(decision.send(engine).status, 200);
        QCOMPARE(engine.send("POST", "api/images/delete", {{"ids", QJsonArray{forgotten}}}).status, 200);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM removed_photos"), 1);
        QStringList names{lib.at("Gull Landing")};
        for (const QVariantList &row : lib.rows("SELECT path FROM files WHERE path LIKE '%/Gull Landing/%'"))
            names << row.value(0).toString();
        QCOMPARE(engine.request("DELETE", sealing::route("api/collections/%1", gulls)).status, 200);
        QVERIFY(standin::waitUntilIdle(engine));
        // Every cell of every row, as text.
        QStringList naming;
        for (const QVariantList &table : lib.rows("SELECT name FROM sqlite_master WHERE type = 'table'")) {
            for (const QVariantList &row : lib.rows(QStringLiteral("SELECT * FROM \"%1\"").arg(table.value(0).toString()))) {
                for (const QVariant &cell : row) {
                    const QString text = QString::fromUtf8(cell.toByteArray());
                    for (const QString &name : std::as_const(names)) {
                        if (text.contains(name))
                            naming << table.value(0).toString() + u": "_qs + text.left(200);
                    }
                }
            }
        }
        QCOMPARE(naming, QStringList());
        QCOMPARE(lib.count("SELECT COUNT(*) FROM removed_photos"), 0);
        QCOMPARE(decision.send(engine).status, 404);
    }

    // An import asked of the closed folder, of one below it, or of either under another spelling, is
    // refused as reading one of its files again is, and a repeat of it too: no job, no answer kept,
    // nothing of it written.
    void anImportOfTheClosedFolderIsRefused()
    {
        sealing::SecretLibrary lib;
        QVERIFY(lib.start(1, [](const sealing::SecretLibrary &l) {
            standin::writePhotos(l.at("Secret/Below"), 1, 40);
            return QFile::link(l.at("Secret"), l.dir.filePath("Secret Link"));
        }));
        const StandinProcess &engine = *lib.engine;
        QVERIFY(sealing::lock(engine, lib.secret));
        const QStringList secrets = leakscan::secretsOf(lib.library, lib.secret);
        QCOMPARE(sealing::relock(engine, lib.secret), 200);
        const qint64 jobs = lib.count("SELECT COUNT(*) FROM jobs");
        const qint64 kept = lib.count("SELECT COUNT(*) FROM kept_answers");
        for (const QString &folder : {lib.at("Secret"), lib.at("Secret/Below"), lib.dir.filePath("Secret Link"),
                                      "/proc/self/root" + lib.at("Secret/Below")}) {
            for (int repeat = 0; repeat < 2; ++repeat) {
                const HttpResult asked = engine.request("POST", "api/sources", {}, json({{"path", folder}, {"purpose", "analyze"}}), 30000,
                                                        {{"Idempotency-Key", "\"closed-import\""}});
                QCOMPARE(asked.status, 403);
                QCOMPARE(asked.object().value("error").toString(), u"This collection is locked."_qs);
            }
        }
        QCOMPARE(lib.count("SELECT COUNT(*) FROM jobs"), jobs);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM kept_answers"), kept);
        QVERIFY(sealing::nothingLeftOf(engine, secrets + QStringList{u"Secret Link"_qs}));
    }
};

KORIMBEL_TEST_MAIN(StandinSealedTextsTest)
#include "tst_standinsealedtexts.moc"
