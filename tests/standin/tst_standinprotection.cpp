// A protected collection on the real stand-in engine, where its password or its folder is asked
// for: deleting it (or one above it) needs the password of every protection it touches; its folder
// met under another spelling (a link, "/proc/self/root") joins no other collection; passes that an
// engine stop interrupted leave out, when resumed, what a closed collection hides now.

#include "CatalogRows.h"
#include "NeverGiven.h"
#include "SlowJobs.h"

#include "support/FakeOllama.h"
#include "support/TestMain.h"

#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>
#include <utility>

using standin::HttpResult;
using standin::StandinProcess;

namespace protection {

QJsonObject passwordOf(const QString &text)
{
    return {{QStringLiteral("password"), text}};
}

QString lockRoute(qint64 id, const char *what = "lock")
{
    return QStringLiteral("api/collections/%1/%2").arg(id).arg(QLatin1String(what));
}

bool lock(const StandinProcess &engine, qint64 id, const QString &password)
{
    return standin::jobEnd(engine, engine.send("POST", lockRoute(id), passwordOf(password))) == u"done";
}

HttpResult deleteCollection(const StandinProcess &engine, qint64 id, const std::optional<QString> &password)
{
    return engine.request("DELETE", QStringLiteral("api/collections/%1").arg(id), {},
                          password ? QJsonDocument(passwordOf(*password)).toJson() : QByteArray());
}

// "Family" holding "Kids", and "Other", each imported on its own.
struct Folders
{
    QTemporaryDir dir;
    QString library = dir.filePath(QStringLiteral("P.korimbel"));
    QString family = dir.filePath(QStringLiteral("Family"));
    QString other = dir.filePath(QStringLiteral("Other"));
    QString link = dir.filePath(QStringLiteral("FamilyLink")); // to "Family"

    Folders()
    {
        standin::writePhotos(family, 2, 100);
        standin::writePhotos(family + QStringLiteral("/Kids"), 2, 110);
        standin::writePhotos(other, 2, 120);
        QFile::link(family, link);
    }
    QList<QVariantList> rows(const QString &sql) const { return standin::catalogRows(library, sql); }
    qint64 count(const QString &sql) const { return rows(sql).value(0).value(0).toLongLong(); }
    qint64 photoAt(const QString &path) const { return count(QStringLiteral("SELECT id FROM files WHERE path = '%1'").arg(path)); }
};

// Imports "Family" and "Other" and protects Family with the password "family", leaving it open;
// the ids of both, zeros when a step failed.
std::pair<qint64, qint64> importAndProtect(const StandinProcess &engine, const Folders &lib)
{
    if (standin::importFolder(engine, lib.family).value("state").toString() != u"done"
        || standin::importFolder(engine, lib.other).value("state").toString() != u"done")
        return {0, 0};
    const qint64 family = standin::collectionIdNamed(engine, "Family");
    if (!lock(engine, family, u"family"_qs))
        return {0, 0};
    return {family, standin::collectionIdNamed(engine, "Other")};
}

} // namespace protection

class StandinProtectionTest : public QObject {
    Q_OBJECT
private slots:
    void deletingAProtectedCollectionNeedsItsPassword()
    {
        protection::Folders lib;
        standin::writePhotos(lib.dir.filePath("Trips/Sea"), 1, 130);
        standin::writePhotos(lib.dir.filePath("Trips/Hills"), 1, 140);
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(engine.start());
        for (const QString &folder : {lib.family, lib.other, lib.dir.filePath("Trips")})
            QCOMPARE(standin::importFolder(engine, folder).value("state").toString(), u"done"_qs);
        const qint64 family = standin::collectionIdNamed(engine, "Family");
        const qint64 kids = standin::collectionIdNamed(engine, "Kids");
        const qint64 trips = standin::collectionIdNamed(engine, "Trips");
        const qint64 sea = standin::collectionIdNamed(engine, "Sea");
        const qint64 hills = standin::collectionIdNamed(engine, "Hills");
        const qint64 other = standin::collectionIdNamed(engine, "Other");
        QVERIFY(protection::lock(engine, family, u"family"_qs));
        QVERIFY(protection::lock(engine, sea, u"sea"_qs));
        QVERIFY(protection::lock(engine, hills, u"hills"_qs));
        QCOMPARE(engine.request("POST", protection::lockRoute(family, "relock")).status, 200);
        const qint64 photos = lib.count("SELECT COUNT(*) FROM files");

        // Closed or open, without its password it stays, and so does everything of it. Below the
        // closed one there is no collection to delete: it answers as a collection never made.
        standin::NeverGiven never;
        for (const std::optional<QString> &password : {std::optional<QString>(), std::optional<QString>(u"nope"_qs)}) {
            for (const qint64 id : {family, sea, trips}) {
                const HttpResult refused = protection::deleteCollection(engine, id, password);
                QCOMPARE(refused.status, 403);
                QVERIFY(!refused.object().value("error").toString().isEmpty());
            }
            const auto [hidden, neverGiven] =
                never.both([&](const auto &id) { return protection::deleteCollection(engine, id(kids), password); });
            QCOMPARE(hidden.status, neverGiven.status);
            QCOMPARE(hidden.body, neverGiven.body);
        }
        QCOMPARE(protection::deleteCollection(engine, family, u"sea"_qs).status, 403);
        // One above two protections needs a password that opens both.
        QCOMPARE(protection::deleteCollection(engine, trips, u"sea"_qs).status, 403);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM files"), photos);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM collection_locks"), 3);

        // With it: one below the collection, open, then the collection itself, closed again, with
        // what it holds sealed.
        QCOMPARE(engine.send("POST", protection::lockRoute(family, "unlock"), protection::passwordOf(u"family"_qs)).status, 200);
        QCOMPARE(protection::deleteCollection(engine, kids, std::nullopt).status, 403);
        QCOMPARE(protection::deleteCollection(engine, kids, u"family"_qs).status, 200);
        QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM collections WHERE id = %1").arg(kids)), 0);
        QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM collections WHERE id = %1").arg(family)), 1);
        const QStringList familyPreviews = [&] {
            QStringList names;
            for (const QVariantList &row : lib.rows(QStringLiteral("SELECT cache_path FROM files WHERE collection_id = %1").arg(family)))
                names << lib.library + "/cache/previews/" + row.value(0).toString();
            return names;
        }();
        QCOMPARE(familyPreviews.size(), 2);
        QCOMPARE(engine.request("POST", protection::lockRoute(family, "relock")).status, 200);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM sealed_collections"), 1);
        QCOMPARE(protection::deleteCollection(engine, family, u"family"_qs).status, 200);
        QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM collection_locks WHERE collection_id = %1").arg(family)), 0);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM sealed_collections"), 0);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM sealed_identities"), 0);
        for (const QString &preview : familyPreviews)
            QVERIFY2(!QFileInfo::exists(preview), qPrintable(preview));
        QCOMPARE(engine.send("POST", protection::lockRoute(family, "unlock"), protection::passwordOf(u"family"_qs)).status, 404);
        QCOMPARE(protection::deleteCollection(engine, sea, u"sea"_qs).status, 200);
        QCOMPARE(protection::deleteCollection(engine, trips, u"hills"_qs).status, 200);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM collection_locks"), 0);
        // An unprotected one goes as it always did.
        QCOMPARE(protection::deleteCollection(engine, other, std::nullopt).status, 200);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM files"), 0);
    }

    void itsFolderUnderAnotherSpellingJoinsNoOtherCollection()
    {
        protection::Folders lib;
        const QString link = lib.link;
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(engine.start());
        const auto [family, other] = protection::importAndProtect(engine, lib);
        QVERIFY(family > 0);
        const qint64 collections = lib.count("SELECT COUNT(*) FROM collections");

        // Open: a new photo met through an alias of its folder is stored in it, sealed.
        standin::writePhotos(lib.family + "/Kids/new", 1, 150);
        const QJsonObject aliased = standin::importFolder(engine, "/proc/self/root" + lib.family);
        QCOMPARE(aliased.value("state").toString(), u"done"_qs);
        const QString added = "/proc/self/root" + lib.family + "/Kids/new/p000.jpg";
        QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM files WHERE path LIKE '%/Kids/new/p000.jpg'")), 1);
        const QString preview = lib.rows(QStringLiteral("SELECT cache_path FROM files WHERE path = '%1'").arg(added)).value(0).value(0).toString();
        QVERIFY(standin::restsSealed(lib.library + "/cache/previews/" + preview));
        QCOMPARE(lib.count("SELECT COUNT(*) FROM collections"), collections + 1); // "new", below Kids
        QCOMPARE(lib.count(QStringLiteral("SELECT parent_id FROM collections WHERE name = 'new'")),
                 standin::collectionIdNamed(engine, "Kids"));

        // Through a link, into another collection: its photos are left out, open or closed.
        standin::writePhotos(lib.family + "/later", 1, 160);
        for (const bool closed : {false, true}) {
            if (closed)
                QCOMPARE(engine.request("POST", protection::lockRoute(family, "relock")).status, 200);
            const qint64 files = lib.count("SELECT COUNT(*) FROM files");
            if (closed) {
                // Closed, its folder under any spelling is refused as its files are.
                QCOMPARE(engine.send("POST", "api/sources", {{"path", link}, {"purpose", "analyze"}, {"collection", other}, {"flatten", true}}).status,
                         403);
            } else {
                // Open, its photos are known and only the new one is left out.
                const QJsonObject linked = standin::importFolder(engine, link, {{"collection", other}, {"flatten", true}});
                QCOMPARE(linked.value("state").toString(), u"done"_qs);
                QVERIFY2(linked.value("result").toString().contains(u"1 of a protected collection left out"_qs),
                         qPrintable(linked.value("result").toString()));
            }
            QCOMPARE(lib.count("SELECT COUNT(*) FROM files"), files);
            if (closed) {
                QCOMPARE(engine.send("POST", "api/sources", {{"path", link + "/later"}, {"purpose", "analyze"}}).status, 403);
            } else {
                const QJsonObject nested = standin::importFolder(engine, link + "/later");
                QCOMPARE(nested.value("state").toString(), u"done"_qs);
            }
            QCOMPARE(lib.count("SELECT COUNT(*) FROM files"), files);
            QCOMPARE(lib.count("SELECT COUNT(*) FROM collections WHERE name = 'later'"), 0);
        }
    }

    // A hard link is the photo itself under another name (backup trees are made of them): met in
    // a folder of its own, it is not imported, and so no picture of it is made or served.
    void aHardLinkOfAProtectedPhotoIsThePhoto()
    {
        protection::Folders lib;
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(engine.start());
        const qint64 family = protection::importAndProtect(engine, lib).first;
        QVERIFY(family > 0);
        const QString backup = lib.dir.filePath("Backup");
        QVERIFY(QDir().mkpath(backup));
        const QString linked = backup + "/p000.jpg";
        QCOMPARE(::link(QFile::encodeName(lib.family + "/p000.jpg").constData(), QFile::encodeName(linked).constData()), 0);
        // Closed, Family's photos are out of the catalog; open, back.
        const qint64 openFiles = lib.count("SELECT COUNT(*) FROM files");
        const qint64 closedFiles = lib.count("SELECT COUNT(*) FROM files WHERE path NOT LIKE '%/Family/%'");
        const QStringList previews = QDir(lib.library + "/cache/previews").entryList(QDir::Files);

        for (const bool closed : {true, false}) {
            if (closed)
                QCOMPARE(engine.request("POST", protection::lockRoute(family, "relock")).status, 200);
            else
                QCOMPARE(engine.send("POST", protection::lockRoute(family, "unlock"), protection::passwordOf(u"family"_qs)).status, 200);
            const qint64 files = closed ? closedFiles : openFiles;
            QCOMPARE(lib.count("SELECT COUNT(*) FROM files"), files);
            const QJsonObject imported = standin::importFolder(engine, backup);
            QCOMPARE(imported.value("state").toString(), u"done"_qs);
            QVERIFY2(imported.value("result").toString().contains(u"1 "_qs) && imported.value("result").toString().contains(u"left out"_qs),
                     qPrintable(imported.value("result").toString()));
            QCOMPARE(lib.count("SELECT COUNT(*) FROM files"), files);
            QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM files WHERE path = '%1'").arg(linked)), 0);
            QCOMPARE(QDir(lib.library + "/cache/previews").entryList(QDir::Files), previews);
            const HttpResult reread = engine.send("POST", "api/reindex", {{"paths", QJsonArray{linked}}});
            if (closed)
                QCOMPARE(reread.status, 403);
            else
                QCOMPARE(standin::jobEnd(engine, reread), u"done"_qs);
            QCOMPARE(lib.count("SELECT COUNT(*) FROM files"), files);
        }
        for (const QJsonValue &image : engine.get("api/images").object().value("images").toArray())
            QVERIFY(!image["path"].toString().startsWith(backup));
    }

    // A photo read again under another spelling keeps its one preview: none is left behind in the
    // clear when its collection is protected later.
    void aPhotoReadAgainUnderAnotherSpellingKeepsItsPreview()
    {
        protection::Folders lib;
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(engine.start());
        const qint64 other = protection::importAndProtect(engine, lib).second;
        QVERIFY(other > 0);
        const QString previews = lib.library + "/cache/previews";
        const QStringList before = QDir(previews).entryList(QDir::Files);
        const HttpResult reread = engine.send("POST", "api/reindex", {{"paths", QJsonArray{"/proc/self/root" + lib.other + "/p000.jpg"}}});
        QCOMPARE(standin::jobEnd(engine, reread), u"done"_qs);
        QCOMPARE(QDir(previews).entryList(QDir::Files), before);

        QVERIFY(protection::lock(engine, other, u"other"_qs));
        for (const QString &name : QDir(previews).entryList(QDir::Files))
            QVERIFY2(standin::restsSealed(previews + u'/' + name), qPrintable(name));
    }

    // A link in a public folder, imported while its photo was not protected yet, is still that photo
    // once it is: it leaves the public catalog, and its picture is neither served nor left in the
    // clear. So is one of a file in the folder that no import had met.
    void aLinkImportedBeforeTheLockIsThePhotoToo_data()
    {
        QTest::addColumn<bool>("hard");
        QTest::addColumn<bool>("catalogued");
        QTest::newRow("hard link") << true << true;
        QTest::newRow("symlink") << false << true;
        QTest::newRow("hard link of a file no import met") << true << false;
    }

    void aLinkImportedBeforeTheLockIsThePhotoToo()
    {
        QFETCH(bool, hard);
        QFETCH(bool, catalogued);
        protection::Folders lib;
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, lib.family).value("state").toString(), u"done"_qs);
        const qint64 family = standin::collectionIdNamed(engine, "Family");
        QVERIFY(family > 0);
        const QString target = catalogued ? lib.family + "/p000.jpg" : lib.family + "/Later/p000.jpg";
        if (!catalogued)
            standin::writePhotos(lib.family + "/Later", 1, 180);
        const QString backup = lib.dir.filePath("Backup");
        QVERIFY(QDir().mkpath(backup));
        const QString linked = backup + "/p000.jpg";
        if (hard)
            QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(linked).constData()), 0);
        else
            QVERIFY(QFile::link(target, linked));
        QCOMPARE(standin::importFolder(engine, backup).value("state").toString(), u"done"_qs);
        // A link to a photo's file, or another name of it, is no photo of its own.
        if (catalogued) {
            QCOMPARE(lib.photoAt(linked), 0);
            return;
        }
        const qint64 photo = lib.photoAt(linked);
        QVERIFY(photo > 0);
        const QString preview = lib.library + "/cache/previews/"
            + lib.rows(QStringLiteral("SELECT cache_path FROM files WHERE id = %1").arg(photo)).value(0).value(0).toString();
        QVERIFY(QFileInfo::exists(preview) && !standin::restsSealed(preview));
        QCOMPARE(engine.get(QStringLiteral("api/images/%1/cache").arg(photo)).status, 200);

        QVERIFY(protection::lock(engine, family, u"family"_qs));
        QCOMPARE(engine.request("POST", protection::lockRoute(family, "relock")).status, 200);
        QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM files WHERE id = %1 OR path = '%2'").arg(photo).arg(linked)), 0);
        QVERIFY(engine.get(QStringLiteral("api/images/%1/cache").arg(photo)).status != 200);
        QVERIFY(!QFileInfo::exists(preview));
        QVERIFY(!engine.get("api/images").body.contains(QFile::encodeName(linked)));
        for (const QString &name : QDir(lib.library + "/cache/previews").entryList(QDir::Files)) {
            const QString file = lib.library + "/cache/previews/" + name;
            QVERIFY2(standin::restsSealed(file) || lib.count(QStringLiteral("SELECT COUNT(*) FROM files WHERE cache_path = '%1'").arg(name)) > 0,
                     qPrintable(name));
        }
        // The link met again now is left out, as any import leaves it out.
        QCOMPARE(standin::importFolder(engine, backup).value("state").toString(), u"done"_qs);
        QCOMPARE(lib.photoAt(linked), 0);
    }

    void aFilePutInWhileClosedAndLinkedOutsideGoesAtTheNextClose_data()
    {
        QTest::addColumn<QString>("close");
        QTest::newRow("relock") << u"relock"_qs;
        QTest::newRow("clean stop") << u"stop"_qs;
        QTest::newRow("killed, then started") << u"kill"_qs;
    }

    // A file put in the closed folder is nothing the lock knows yet: a hard link of it imported
    // elsewhere is a public photo. Once the collection has been opened the file is its own, so the
    // next close, whichever, takes that photo out as a lock's start does.
    void aFilePutInWhileClosedAndLinkedOutsideGoesAtTheNextClose()
    {
        QFETCH(QString, close);
        protection::Folders lib;
        const QString backup = lib.dir.filePath("Backup");
        const QString linked = backup + "/p000.jpg";
        qint64 family = 0;
        qint64 photo = 0;
        {
            StandinProcess engine(lib.library, standin::slowJobs(0));
            QVERIFY(engine.start());
            QCOMPARE(standin::importFolder(engine, lib.family).value("state").toString(), u"done"_qs);
            family = standin::collectionIdNamed(engine, "Family");
            QVERIFY(protection::lock(engine, family, u"family"_qs));
            QCOMPARE(engine.request("POST", protection::lockRoute(family, "relock")).status, 200);
            standin::writePhotos(lib.family + "/New", 1, 190);
            QVERIFY(QDir().mkpath(backup));
            QCOMPARE(::link(QFile::encodeName(lib.family + "/New/p000.jpg").constData(), QFile::encodeName(linked).constData()), 0);
            QCOMPARE(standin::importFolder(engine, backup).value("state").toString(), u"done"_qs);
            photo = lib.photoAt(linked);
            QVERIFY(photo > 0);
            QCOMPARE(engine.send("POST", protection::lockRoute(family, "unlock"), protection::passwordOf(u"family"_qs)).status, 200);
            QCOMPARE(lib.photoAt(linked), photo);
            if (close == u"relock") {
                QCOMPARE(engine.request("POST", protection::lockRoute(family, "relock")).status, 200);
                QCOMPARE(lib.photoAt(linked), 0);
                QVERIFY(engine.get(QStringLiteral("api/images/%1/cache").arg(photo)).status != 200);
                return;
            }
            if (close == u"stop")
                QVERIFY(engine.shutdown());
            else
                engine.kill();
        }
        if (close == u"stop")
            QCOMPARE(lib.photoAt(linked), 0);
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(engine.start());
        QCOMPARE(lib.photoAt(linked), 0);
        QVERIFY(engine.get(QStringLiteral("api/images/%1/cache").arg(photo)).status != 200);
        QVERIFY(!engine.get("api/images").body.contains(QFile::encodeName(linked)));
    }

    // A lock that a stop cut short before it met the links outside its tree: the next start does.
    void aLockCutShortForgetsItsLinksAtTheNextStart()
    {
        protection::Folders lib;
        const QString backup = lib.dir.filePath("Backup");
        const QString linked = backup + "/p000.jpg";
        const QString many = lib.dir.filePath("Many");
        standin::writePhotos(many, 12, 200);
        qint64 photo = 0;
        {
            StandinProcess engine(lib.library, standin::slowJobs(0));
            QVERIFY(engine.start());
            QCOMPARE(standin::importFolder(engine, lib.family).value("state").toString(), u"done"_qs);
            QVERIFY(QDir().mkpath(backup));
            // Of a file no import met: another name of a photo's file is no photo of its own.
            standin::writePhotos(lib.family + "/Later", 1, 180);
            QCOMPARE(::link(QFile::encodeName(lib.family + "/Later/p000.jpg").constData(), QFile::encodeName(linked).constData()), 0);
            QCOMPARE(standin::importFolder(engine, backup).value("state").toString(), u"done"_qs);
            photo = lib.photoAt(linked);
            QVERIFY(photo > 0);
            QVERIFY(engine.shutdown());
        }
        {
            // One job runs at a time: the lock waits behind a slow import, and the engine is
            // killed while it waits.
            StandinProcess engine(lib.library, standin::slowJobs(400));
            QVERIFY(engine.start());
            QVERIFY(standin::startImport(engine, many) > 0);
            const qint64 family = standin::collectionIdNamed(engine, "Family");
            const HttpResult started = engine.send("POST", protection::lockRoute(family), protection::passwordOf(u"family"_qs));
            QCOMPARE(started.status, 200);
            QCOMPARE(started.object().value("state").toString(), u"queued"_qs);
            engine.kill();
        }
        QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM collection_locks WHERE state = 'locking'")), 1);
        QCOMPARE(lib.photoAt(linked), photo);
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(engine.start());
        QCOMPARE(lib.photoAt(linked), 0);
        QVERIFY(engine.get(QStringLiteral("api/images/%1/cache").arg(photo)).status != 200);
    }

    // A bind mount of a protected folder is that folder, and one of the library is the library. The
    // engine runs in a mount namespace of its own, where the test makes the mounts.
    void aBindMountIsTheFolderItShows()
    {
        if (QProcess::execute("unshare", {"-m", "--propagation", "private", "true"}) != 0)
            QSKIP("mount namespaces are not available to this user");
        protection::Folders lib;
        const QString boundFamily = lib.dir.filePath("FamilyBound");
        const QString boundLibrary = lib.dir.filePath("LibraryBound");
        QVERIFY(QDir().mkpath(boundFamily) && QDir().mkpath(boundLibrary) && QDir().mkpath(lib.library));
        StandinProcess engine(lib.library, standin::slowJobs(0));
        engine.launcher = QStringList{"unshare", "-m", "--propagation", "private", "sh", "-c",
                                      "mount --bind \"$1\" \"$2\" && mount --bind \"$3\" \"$4\" && shift 4 && exec \"$@\"",
                                      "sh", lib.family, boundFamily, lib.library, boundLibrary};
        QVERIFY(engine.start());
        const auto [family, other] = protection::importAndProtect(engine, lib);
        QVERIFY(family > 0);
        // Closed, Family's photos and Kids are out of the catalog; open, back.
        const qint64 openFiles = lib.count("SELECT COUNT(*) FROM files");
        const qint64 closedFiles = lib.count("SELECT COUNT(*) FROM files WHERE path NOT LIKE '%/Family/%'");
        const qint64 openCollections = lib.count("SELECT COUNT(*) FROM collections");

        for (const bool closed : {true, false}) {
            if (closed)
                QCOMPARE(engine.request("POST", protection::lockRoute(family, "relock")).status, 200);
            else
                QCOMPARE(engine.send("POST", protection::lockRoute(family, "unlock"), protection::passwordOf(u"family"_qs)).status, 200);
            const qint64 files = closed ? closedFiles : openFiles;
            const qint64 collections = closed ? openCollections - 1 : openCollections;
            QCOMPARE(lib.count("SELECT COUNT(*) FROM files"), files);
            QCOMPARE(lib.count("SELECT COUNT(*) FROM collections"), collections);
            if (closed) {
                QCOMPARE(engine.send("POST", "api/sources", {{"path", boundFamily}, {"purpose", "analyze"}}).status, 403);
                QCOMPARE(engine.send("POST", "api/sources", {{"path", boundFamily}, {"purpose", "analyze"}, {"collection", other}, {"flatten", true}})
                             .status,
                         403);
            } else {
                QCOMPARE(standin::importFolder(engine, boundFamily).value("state").toString(), u"done"_qs);
                QCOMPARE(standin::importFolder(engine, boundFamily, {{"collection", other}, {"flatten", true}}).value("state").toString(),
                         u"done"_qs);
            }
            QCOMPARE(lib.count("SELECT COUNT(*) FROM files"), files);
            QCOMPARE(lib.count("SELECT COUNT(*) FROM collections"), collections);
        }
        QCOMPARE(engine.request("POST", protection::lockRoute(family, "relock")).status, 200);
        QCOMPARE(engine.send("POST", "api/reindex", {{"paths", QJsonArray{boundFamily + "/p000.jpg"}}}).status, 403);

        const HttpResult saved = engine.send("POST", "api/library/save-as", {{"dest", boundLibrary + "/cache/Copy.korimbel"}});
        QCOMPARE(saved.status, 400);
        QVERIFY(!QFileInfo::exists(lib.library + "/cache/Copy.korimbel"));
    }

    void aFolderFirstMetThroughALinkIsFoundByItsRealPath()
    {
        protection::Folders lib;
        const QString link = lib.link;
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, link).value("state").toString(), u"done"_qs);
        const qint64 family = standin::collectionIdNamed(engine, "FamilyLink");
        QVERIFY(protection::lock(engine, family, u"family"_qs));
        QCOMPARE(engine.request("POST", protection::lockRoute(family, "relock")).status, 200);
        const QList<QVariantList> before = lib.rows("SELECT * FROM files ORDER BY id");
        const qint64 collections = lib.count("SELECT COUNT(*) FROM collections");

        // The real folder is the protected one: nothing of it comes in again, nothing new joins.
        standin::writePhotos(lib.family + "/more", 1, 170);
        QCOMPARE(engine.send("POST", "api/sources", {{"path", lib.family}, {"purpose", "analyze"}}).status, 403);
        QCOMPARE(engine.send("POST", "api/sources", {{"path", "/proc/self/root" + lib.family + "/Kids"}, {"purpose", "analyze"}}).status, 403);
        QCOMPARE(lib.rows("SELECT * FROM files ORDER BY id"), before);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM collections"), collections);
        QCOMPARE(engine.send("POST", "api/reindex", {{"paths", QJsonArray{lib.family + "/p000.jpg"}}}).status, 403);
    }

    void resumedPassesLeaveOutWhatIsClosedNow()
    {
        protection::Folders lib;
        QTemporaryDir out;
        FakeOllama ollama;
        ollama.models = QStringList{u"m:1"_qs};
        {
            StandinProcess engine(lib.library, standin::slowJobs(0));
            QVERIFY(engine.start());
            QCOMPARE(standin::importFolder(engine, lib.family).value("state").toString(), u"done"_qs);
            QCOMPARE(standin::importFolder(engine, lib.other).value("state").toString(), u"done"_qs);
            QVERIFY(protection::lock(engine, standin::collectionIdNamed(engine, "Family"), u"family"_qs));
            // Killed while it is open: a stop would have closed it.
            engine.kill();
        }
        const qint64 famPhoto = lib.photoAt(lib.family + "/p000.jpg");
        const qint64 kidPhoto = lib.photoAt(lib.family + "/Kids/p001.jpg");
        const qint64 otherPhoto = lib.photoAt(lib.other + "/p000.jpg");
        QVERIFY(famPhoto > 0 && kidPhoto > 0 && otherPhoto > 0);
        // Passes the last run left unfinished, asked for while the collection was open: an export and
        // a description, each naming its photos by id only (they touch nothing by name).
        const QJsonArray items{QJsonObject{{"id", famPhoto}, {"rotation", 0}}, QJsonObject{{"id", otherPhoto}, {"rotation", 0}},
                               QJsonObject{{"id", kidPhoto}, {"rotation", 0}}};
        const QJsonObject exportInfo{{"resume", "export"}, {"dest", out.path()}, {"format", "original"}, {"quality", 90}, {"items", items}};
        const QJsonObject describeInfo{{"resume", "describe"}, {"model", "m:1"}, {"theme", ""},
                                       {"ids", QJsonArray{famPhoto, otherPhoto, kidPhoto}}};
        const auto insert = [](const char *kind, const QJsonObject &info) {
            return QStringLiteral("INSERT INTO jobs (kind, label, state, resume_info, touches) VALUES ('%1', '%1', 'running', '%2', '{}')")
                .arg(QLatin1String(kind), QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)));
        };
        QVERIFY(standin::changeCatalog(lib.library, {insert("export", exportInfo), insert("describe", describeInfo)}));

        // Every start closes the locks: resumed, they go on without the collection.
        StandinProcess engine(lib.library, standin::slowJobs(0, ollama.host()));
        QVERIFY(engine.start());
        const QJsonArray passes = engine.get("api/pending-passes").object().value("passes").toArray();
        QCOMPARE(passes.size(), 2);
        QCOMPARE(engine.send("POST", "api/pending-passes/resume", {{"ids", QJsonArray{passes.at(0)["id"], passes.at(1)["id"]}}}).status,
                 200);
        QVERIFY(standin::waitUntilIdle(engine));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{u"p000.jpg"_qs});
        QFile exported(out.filePath("p000.jpg"));
        QFile original(lib.other + "/p000.jpg");
        QVERIFY(exported.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
        QCOMPARE(exported.readAll(), original.readAll());
        QCOMPARE(ollama.captionsWritten(), 1);
        QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM files WHERE description <> '' AND id IN (%1, %2)").arg(famPhoto).arg(kidPhoto)),
                 0);
        QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM files WHERE description <> '' AND id = %1").arg(otherPhoto)), 1);
    }

    void aFailedReadOfANewFileLeavesNoCollection()
    {
        QTemporaryDir library;
        QTemporaryDir elsewhere;
        QFile broken(elsewhere.filePath("broken.jpg"));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not a picture") > 0);
        broken.close();
        StandinProcess engine(library.filePath("L.korimbel"), standin::slowJobs(0));
        QVERIFY(engine.start());
        const HttpResult started = engine.send("POST", "api/reindex", {{"paths", QJsonArray{broken.fileName()}}});
        QCOMPARE(standin::jobEnd(engine, started), u"failed"_qs);
        QCOMPARE(engine.get("api/collections").object().value("collections").toArray(), QJsonArray());
        // A readable one gets the collection of its folder.
        standin::writePhotos(elsewhere.path(), 1, 180);
        QCOMPARE(standin::jobEnd(engine, engine.send("POST", "api/reindex", {{"paths", QJsonArray{elsewhere.filePath("p000.jpg")}}})),
                 u"done"_qs);
        QCOMPARE(engine.get("api/collections").object().value("collections").toArray().size(), 1);
    }

    void aCopyIsNeverSavedInsideTheLibrary_data()
    {
        QTest::addColumn<QString>("through"); // a link to this place of the library, or none
        QTest::newRow("inside, named as it is") << QString();
        QTest::newRow("through a link to the library") << u"."_qs;
        QTest::newRow("through a link to its cache") << u"cache"_qs;
    }
    void aCopyIsNeverSavedInsideTheLibrary()
    {
        QFETCH(QString, through);
        QTemporaryDir dir;
        const QString library = dir.filePath("L.korimbel");
        StandinProcess engine(library, standin::slowJobs(0));
        QVERIFY(engine.start());
        QString dest = library + "/cache/Copy.korimbel";
        if (!through.isEmpty()) {
            QVERIFY(QFile::link(QDir::cleanPath(library + u'/' + through), dir.filePath("link")));
            dest = dir.filePath("link/Copy.korimbel");
        }
        const HttpResult refused = engine.send("POST", "api/library/save-as", {{"dest", dest}});
        QCOMPARE(refused.status, 400);
        QCOMPARE(refused.object().value("error").toString(), u"a library cannot be saved inside itself"_qs);
        QVERIFY(!QFileInfo::exists(library + "/cache/Copy.korimbel") && !QFileInfo::exists(library + "/Copy.korimbel"));
        // Beside it, a copy is made.
        QCOMPARE(engine.send("POST", "api/library/save-as", {{"dest", dir.filePath("Copy.korimbel")}}).status, 200);
    }
};

KORIMBEL_TEST_MAIN(StandinProtectionTest)
#include "tst_standinprotection.moc"
