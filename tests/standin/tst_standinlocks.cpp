// Collection locks and web publishing on the real stand-in engine: a closed collection is absent
// everywhere (its photos answer as ids never given), wrong and right passwords, relock, restart,
// removing the protection, previews sealed at rest, a kill during the lock job, and the local
// gallery with and without a password.

#include "CatalogRows.h"
#include "NeverGiven.h"
#include "SlowJobs.h"

#include "support/HangGuard.h"
#include "support/TestMain.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

using standin::HttpResult;
using standin::StandinProcess;
using standin::collectionIdNamed;

namespace {

// The test locks with the first spelling and unlocks with the second. Their bytes differ, so that
// unlock succeeds only if the engine treats both compositions as one password.
const QString lockPassword = QStringLiteral("p\u00e4ss w\u00f6rd");       // NFC
const QString lockPasswordNfd = QStringLiteral("pa\u0308ss wo\u0308rd");    // the same, NFD

// A null string still yields the key with an empty string as its value, so passwordBody({}) tests
// an empty password and not a missing field.
QJsonObject passwordBody(const QString &text)
{
    return {{QStringLiteral("password"), text}};
}

// One library with "Family" (3 photos) holding "Kids" (2 photos), and "Other" (2 photos).
struct LockLibrary {
    // The order of these two members matters: members are initialised as declared, and the library
    // path is built from dir. The folder is deleted with this object, so tests declare it before
    // the engine that works inside it and the engine is destroyed first.
    QTemporaryDir dir;
    QString library = dir.filePath(QStringLiteral("Locks.korimbel"));

    LockLibrary()
    {
        QDir().mkpath(dir.filePath(QStringLiteral("Family/Kids")));
        QDir().mkpath(dir.filePath(QStringLiteral("Other")));
        standin::writePhotos(dir.filePath(QStringLiteral("Family")), 3, 10);
        standin::writePhotos(dir.filePath(QStringLiteral("Family/Kids")), 2, 20);
        standin::writePhotos(dir.filePath(QStringLiteral("Other")), 2, 30);
    }

    // Importing Family brings in Kids below it as well, which is why two imports give 3 + 2 + 2 =
    // 7 photos. The second import isn't tried when the first doesn't end as done.
    bool importAll(const StandinProcess &engine) const
    {
        return standin::importFolder(engine, dir.filePath(QStringLiteral("Family"))).value("state").toString() == u"done"
            && standin::importFolder(engine, dir.filePath(QStringLiteral("Other"))).value("state").toString() == u"done";
    }

    // Runs a query on the catalog file from outside the engine.
    QList<QVariantList> rows(const QString &sql) const { return standin::catalogRows(library, sql); }

    // The names of the previews of the photos below the named collection (while it is in the catalog).
    QStringList previewNames(const QString &collection) const
    {
        // The query starts at the named collection and keeps adding children by parent_id, so
        // "Family" gives its own 3 previews and the 2 of Kids. A closed collection's photos have
        // no rows, so callers that need the names later must fetch them first.
        QStringList names;
        for (const QVariantList &row :
             rows(QStringLiteral("WITH RECURSIVE sub(id) AS (SELECT id FROM collections WHERE name = '%1' UNION SELECT c.id"
                                 " FROM collections c JOIN sub ON c.parent_id = sub.id)"
                                 " SELECT cache_path FROM files WHERE collection_id IN (SELECT id FROM sub)")
                      .arg(collection)))
            names << row.value(0).toString();
        return names;
    }
    // The preview files, as they are on disk.
    QList<QByteArray> previews(const QStringList &names) const
    {
        // A file that can't be read adds an empty entry, so the result always has one entry per
        // name. Callers must test for emptiness themselves, because a missing preview is not a
        // JPEG either.
        QList<QByteArray> found;
        for (const QString &name : names) {
            QFile file(library + QStringLiteral("/cache/previews/") + name);
            found.append(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        return found;
    }
    QList<QByteArray> previewsOf(const QString &collection) const { return previews(previewNames(collection)); }
    // Takes the lowest id directly in the collection, not in those below it. With no match each
    // value(0) falls back to a default and the result is 0, so call this while the collection is
    // open.
    qint64 photoIn(const QString &collection) const
    {
        return rows(QStringLiteral("SELECT f.id FROM files f JOIN collections c ON c.id = f.collection_id WHERE c.name = '%1'"
                                   " ORDER BY f.id LIMIT 1")
                        .arg(collection))
            .value(0)
            .value(0)
            .toLongLong();
    }
    // Every file of the package whose bytes contain the text.
    QStringList filesHolding(const QByteArray &text) const
    {
        // Reads the raw bytes of each file, hidden ones included, so it finds text stored as it is
        // but not text that is compressed or encrypted. Comparing the returned paths with an empty
        // list makes a failing test print where the text lies.
        QStringList found;
        QDirIterator it(library, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                found << it.filePath();
        }
        return found;
    }
};

bool isJpegData(const QByteArray &bytes)
{
    // FF D8 is the marker that opens every JPEG stream. Empty data gives false too, so "not a
    // JPEG" alone doesn't prove that a sealed file exists.
    return bytes.startsWith("\xFF\xD8");
}

// Asks the engine and not the catalog file, so it shows what a client sees. An empty object means
// that the collection isn't listed, which is how the tests prove that Kids has vanished.
QJsonObject collectionNamed(const StandinProcess &engine, const QString &name)
{
    for (const QJsonValue &c : engine.get(QStringLiteral("api/collections")).object().value("collections").toArray()) {
        if (c.toObject().value("name").toString() == name)
            return c.toObject();
    }
    return {};
}

qint64 visiblePhotoCount(const StandinProcess &engine)
{
    return engine.get(QStringLiteral("api/images"), standin::query({{"order", "name"}})).object().value("count").toInteger();
}

QString routeOf(const char *format, qint64 id)
{
    return QString::fromLatin1(format).arg(id);
}

// Whether a GET of the route about the photo answers exactly (status and body) as it does about an
// id never given; the difference when it does not.
QString answersAsNeverGiven(const StandinProcess &engine, const char *route, qint64 photo)
{
    // The twin request differs only in its id, which comes from never(photo). Its answer goes
    // through readBack before the comparison, so both must be called on the same object.
    standin::NeverGiven never;
    const HttpResult answer = engine.get(routeOf(route, photo));
    const HttpResult twin = never.readBack(engine.get(routeOf(route, never(photo))));
    // Equal answers aren't enough: two identical 200 replies would still mean that the route
    // serves something for a closed photo. Success is an empty string, so callers compare with
    // QString() and a failure prints both answers.
    if (answer.status == twin.status && answer.body == twin.body && answer.status != 200)
        return {};
    return QStringLiteral("%1: %2 %3, where an id never given gets %4 %5")
        .arg(routeOf(route, photo))
        .arg(answer.status)
        .arg(QString::fromUtf8(answer.body.left(200)))
        .arg(twin.status)
        .arg(QString::fromUtf8(twin.body));
}

// Locks the collection and waits for the job; the job's end state.
QString lockAndWait(const StandinProcess &engine, qint64 id, const QString &text)
{
    // A refused request starts no job to wait for. Its status and body come back as text in place
    // of a state, so a comparison with "done" fails with the reason shown.
    const HttpResult started = engine.send("POST", routeOf("api/collections/%1/lock", id), passwordBody(text));
    if (started.status != 200)
        return QStringLiteral("refused %1 %2").arg(started.status).arg(QString::fromUtf8(started.body));
    return standin::waitForJob(engine, started.object().value("id").toInteger()).value("state").toString();
}

// The title carries tags, an ampersand and quotes so that the gallery page can be checked for
// escaping, and the token is a fixed text that can be searched for on disk afterwards. Leaving out
// the last argument asks for a gallery without a password.
QJsonObject publishBody(QList<qint64> ids, const QString &subdomain, const QString &server, const QString &galleryPassword = {})
{
    QJsonArray list;
    for (qint64 id : ids)
        list.append(id);
    return {{"file_ids", list},     {"subdomain", subdomain},    {"title", "Trip <b>&</b> \"friends\""},
            {"include_originals", false}, {"password", galleryPassword}, {"watermark", false},
            {"watermark_text", ""}, {"server_url", server},      {"publish_token", "tok-secret"}};
}

} // namespace

// Each test builds its own library and engine, so none depends on another having run. A failed
// check returns from its method at once, and the local objects then clean up the process and the
// folder.
class StandinLocksTest : public QObject {
    Q_OBJECT
private slots:
    void lockLifecycle()
    {
        LockLibrary lib;
        // Held by pointer because this test later replaces the engine with a second process on the
        // same library.
        auto engine = std::make_unique<StandinProcess>(lib.library, standin::slowJobs(0));
        QVERIFY(engine->start());
        QVERIFY(lib.importAll(*engine));
        const qint64 family = collectionIdNamed(*engine, "Family");
        const qint64 kids = collectionIdNamed(*engine, "Kids");
        const qint64 other = collectionIdNamed(*engine, "Other");
        QVERIFY(family > 0 && kids > 0 && other > 0);
        // Read now because the row leaves the catalog once the collection closes. The id is then
        // used to ask for a photo that clients must no longer see.
        const qint64 familyPhoto = lib.photoIn("Family");
        QCOMPARE(visiblePhotoCount(*engine), 7);

        // Lock: refused without a password, then done; it stays open for this run.
        QCOMPARE(engine->send("POST", routeOf("api/collections/%1/lock", other), passwordBody({})).status, 400);
        QCOMPARE(lockAndWait(*engine, family, lockPassword), u"done"_qs);
        // "locked" means that the collection is protected, not that it is closed: it is true here
        // while all 7 photos are still visible, and it stays true after the relock.
        QCOMPARE(collectionNamed(*engine, "Family").value("locked"), QJsonValue(true));
        QCOMPARE(visiblePhotoCount(*engine), 7);
        // One above or below a protected collection can't get a lock of its own.
        QCOMPARE(engine->send("POST", routeOf("api/collections/%1/lock", kids), passwordBody(u"x"_qs)).status, 409);
        QCOMPARE(engine->send("POST", routeOf("api/collections/%1/lock", family), passwordBody(u"x"_qs)).status, 409);
        // Nothing moves into or out of it: sealed previews stay with their lock.
        QCOMPARE(engine->send("POST", routeOf("api/collections/%1/move", kids), {{"parent_id", 0}}).status, 409);
        QCOMPARE(engine->send("POST", routeOf("api/collections/%1/move", other), {{"parent_id", family}}).status, 409);

        // At rest the previews are sealed, and no secret is anywhere in the package.
        const QStringList familyPreviews = lib.previewNames("Family");
        // The names were taken while the rows exist and are kept, so the same files can be read
        // again after the restart, when the catalog no longer lists them.
        const QList<QByteArray> previews = lib.previews(familyPreviews);
        // Family's 3 previews and the 2 of Kids: a lock covers the collections below it.
        QCOMPARE(previews.size(), 5);
        for (const QByteArray &preview : previews)
            QVERIFY(!preview.isEmpty() && !isJpegData(preview));
        // The control case: the sibling without a lock keeps plain JPEG previews, so the check
        // above tells sealed from unsealed and the lock hasn't spread to Other.
        QVERIFY(isJpegData(lib.previewsOf("Other").value(0)));
        QCOMPARE(lib.filesHolding(lockPassword.toUtf8()), QStringList());
        QVERIFY(lib.rows("SELECT verifier FROM collection_locks").value(0).value(0).toString().startsWith(u"$argon2id$"_qs));

        // Open: its photos are served, rendered in memory.
        HttpResult preview = engine->get(routeOf("api/images/%1/cache", familyPhoto), standin::query({{"w", "256"}}));
        QCOMPARE(preview.status, 200);
        QVERIFY(isJpegData(preview.body));

        // Relock: absent everywhere; the collection is its name only.
        QCOMPARE(engine->request("POST", routeOf("api/collections/%1/relock", family)).status, 200);
        const QJsonObject closed = collectionNamed(*engine, "Family");
        QCOMPARE(closed.value("locked"), QJsonValue(true));
        QCOMPARE(closed.value("file_count").toInteger(), 0);
        QCOMPARE(closed.value("dir_path").toString(), QString());
        // Family stays listed by name, so it can still be picked for unlocking, but the collection
        // below it isn't listed at all.
        QVERIFY(collectionNamed(*engine, "Kids").isEmpty());
        // Looks in the catalog file itself, which shows that the row is really gone from the table
        // and not just filtered out of the engine's answers.
        QCOMPARE(lib.rows(QStringLiteral("SELECT COUNT(*) FROM files WHERE id = %1").arg(familyPhoto)).value(0).value(0).toInt(), 0);
        // 7 less the 5 in Family and Kids leaves the 2 in Other. The totals and the search below
        // must agree with this number, or they would give away that more photos exist.
        QCOMPARE(visiblePhotoCount(*engine), 2);
        QCOMPARE(engine->get("api/stats").object().value("total").toInteger(), 2);
        QCOMPARE(engine->get("api/stats", standin::query({{"collection", QString::number(family)}})).object().value("total").toInteger(), 0);
        QCOMPARE(engine->get("api/search", standin::query({{"q", "p0"}})).object().value("count").toInteger(), 2);
        for (const char *route : {"api/images/%1", "api/images/%1/cache", "api/images/%1/description"})
            QCOMPARE(answersAsNeverGiven(*engine, route, familyPhoto), QString());
        // The estimate is a POST with the id in its body, so answersAsNeverGiven, which only sends
        // GETs, can't make this comparison and its steps are repeated here.
        standin::NeverGiven never;
        const HttpResult estimate = engine->send("POST", "api/export/estimate", {{"file_ids", QJsonArray{familyPhoto}}});
        const HttpResult twin = never.readBack(engine->send("POST", "api/export/estimate", {{"file_ids", QJsonArray{never(familyPhoto)}}}));
        QCOMPARE(estimate.status, twin.status);
        QCOMPARE(estimate.body, twin.body);
        QVERIFY(estimate.status != 200);
        // Naming the closed collection itself gives an empty estimate, just as its stats above
        // give 0, whereas naming one of its photos is an error.
        QCOMPARE(engine->send("POST", "api/export/estimate", {{"collection", family}}).object().value("count").toInteger(), 0);
        QCOMPARE(engine->send("POST", "api/sources",
                              {{"path", lib.dir.filePath("Other")}, {"purpose", "analyze"}, {"collection", family}})
                     .status,
                 403);

        // Unlock: a wrong password reveals nothing; the right one, however composed, opens it.
        const HttpResult wrong = engine->send("POST", routeOf("api/collections/%1/unlock", family), passwordBody(u"nope"_qs));
        // The whole error object is compared, so an extra field with a hint about the contents
        // would fail the test. The count of 2 after it shows that the failed attempt opened
        // nothing.
        QCOMPARE(wrong.status, 403);
        QCOMPARE(wrong.object(), (QJsonObject{{"error", "Wrong password."}}));
        QCOMPARE(visiblePhotoCount(*engine), 2);
        QCOMPARE(engine->send("POST", routeOf("api/collections/%1/unlock", family), passwordBody(lockPasswordNfd)).status, 200);
        QCOMPARE(visiblePhotoCount(*engine), 7);
        // The id from before the relock works again, so closing and opening must bring photos back
        // under their old ids.
        QCOMPARE(engine->get(routeOf("api/images/%1/cache", familyPhoto)).status, 200);

        // A restart closes it again.
        QVERIFY(engine->shutdown());
        // The first process has been shut down before this and its object is destroyed by the
        // assignment, so two engines never run on one library.
        engine = std::make_unique<StandinProcess>(lib.library, standin::slowJobs(0));
        QVERIFY(engine->start());
        // The collection was open when the engine stopped, with 7 photos visible, yet only 2 are
        // now: an unlock doesn't outlast the run.
        QCOMPARE(visiblePhotoCount(*engine), 2);
        QCOMPARE(answersAsNeverGiven(*engine, "api/images/%1/cache", familyPhoto), QString());
        for (const QByteArray &sealed : lib.previews(familyPreviews))
            QVERIFY(!sealed.isEmpty() && !isJpegData(sealed));

        // Removing the protection checks the password, then opens every preview again.
        QCOMPARE(engine->request("DELETE", routeOf("api/collections/%1/lock", family), {},
                                 QJsonDocument(passwordBody(u"nope"_qs)).toJson())
                     .status,
                 403);
        // No unlock comes before this, so the password in the request body is enough to remove the
        // protection from a closed collection.
        const HttpResult removal = engine->request("DELETE", routeOf("api/collections/%1/lock", family), {},
                                                   QJsonDocument(passwordBody(lockPassword)).toJson());
        QCOMPARE(removal.status, 200);
        // Opening the previews is a job of its own, so the files must not be read until it has
        // ended.
        QCOMPARE(standin::waitForJob(*engine, removal.object().value("id").toInteger()).value("state"), QJsonValue("done"));
        QCOMPARE(collectionNamed(*engine, "Family").value("locked"), QJsonValue(false));
        QCOMPARE(visiblePhotoCount(*engine), 7);
        for (const QByteArray &open : lib.previewsOf("Family"))
            QVERIFY(isJpegData(open));
        QVERIFY(lib.rows("SELECT * FROM collection_locks").isEmpty());
    }

    // The collection is closed in the catalog before its key goes: a close the catalog refuses
    // answers an error and leaves the collection open and served, as the engine says it is.
    void aRelockThatCannotBeWrittenLeavesItOpen()
    {
        LockLibrary lib;
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(engine.start());
        QVERIFY(lib.importAll(engine));
        const qint64 family = collectionIdNamed(engine, "Family");
        const qint64 familyPhoto = lib.photoIn("Family");
        QCOMPARE(lockAndWait(engine, family, lockPassword), u"done"_qs);
        // The trigger is added from outside while the engine runs. It aborts only an update that
        // sets open to 0, so other catalog writes go through and the relock alone fails. Its
        // message must reach the client in the error answer.
        QVERIFY(standin::catalogStatement(lib.library, "CREATE TRIGGER refuse_close BEFORE UPDATE OF open ON collection_locks"
                                                       " WHEN NEW.open = 0 BEGIN SELECT RAISE(ABORT, 'refused'); END"));

        const HttpResult refused = engine.request("POST", routeOf("api/collections/%1/relock", family));
        QCOMPARE(refused.status, 500);
        QVERIFY(refused.object().value("error").toString().contains(u"refused"_qs));
        // file_count covers only the photos directly in the collection, hence 3 and not 5. A
        // closed collection would report 0.
        QCOMPARE(collectionNamed(engine, "Family").value("file_count").toInteger(), 3);
        const HttpResult stillShown = engine.get(routeOf("api/images/%1/cache", familyPhoto), standin::query({{"w", "256"}}));
        QCOMPARE(stillShown.status, 200);
        QVERIFY(isJpegData(stillShown.body));

        // With the trigger gone the same request succeeds, which shows that the failed attempt
        // left nothing behind that blocks a later close.
        QVERIFY(standin::catalogStatement(lib.library, "DROP TRIGGER refuse_close"));
        QCOMPARE(engine.request("POST", routeOf("api/collections/%1/relock", family)).status, 200);
        QCOMPARE(collectionNamed(engine, "Family").value("file_count").toInteger(), 0);
        QCOMPARE(answersAsNeverGiven(engine, "api/images/%1/cache", familyPhoto), QString());
    }

    // A new lock's verifier and key take Argon2id's moderate limits; a catalog whose verifier names
    // other limits (the interactive ones of older catalogs, here the least ones) still opens, its
    // key derived at the limits its verifier names.
    void verifiersNameTheirLimits()
    {
        QProcessEnvironment moderate = standin::slowJobs(0);
        // Removing the variable gives the second engine the normal limits whatever slowJobs puts
        // into the environment.
        moderate.remove(QStringLiteral("KORIMBEL_STANDIN_FAST_LOCKS"));
        QProcessEnvironment least = standin::slowJobs(0);
        least.insert(QStringLiteral("KORIMBEL_STANDIN_FAST_LOCKS"), QStringLiteral("1"));
        LockLibrary lib;
        qint64 otherPhoto = 0;
        {
            // The inner scope ends this engine before the next one starts on the same library with
            // other settings. Only the photo's id outlives it.
            StandinProcess engine(lib.library, least);
            QVERIFY(engine.start());
            QVERIFY(lib.importAll(engine));
            QCOMPARE(lockAndWait(engine, collectionIdNamed(engine, "Other"), lockPassword), u"done"_qs);
            otherPhoto = lib.photoIn("Other"); // read while it is open: the stop closes it
            QVERIFY(engine.shutdown());
        }
        StandinProcess engine(lib.library, moderate);
        QVERIFY(engine.start());
        QCOMPARE(lockAndWait(engine, collectionIdNamed(engine, "Family"), lockPassword), u"done"_qs);
        // Works for Other even while it is closed, since the collection's name and its lock row
        // stay in the catalog. A missing lock gives an empty string, which fails the prefix
        // checks.
        const auto verifierOf = [&](const QString &name) {
            return lib.rows(QStringLiteral("SELECT l.verifier FROM collection_locks l JOIN collections c ON c.id = l.collection_id"
                                           " WHERE c.name = '%1'")
                                .arg(name))
                .value(0)
                .value(0)
                .toString();
        };
        // Argon2 counts memory in KiB, so m=262144 is 256 MiB, with 3 passes and 1 lane; the lock
        // made under the fast setting has 8 KiB and 1 pass. The closing $ stops a longer number
        // from matching.
        QVERIFY2(verifierOf("Family").startsWith(u"$argon2id$v=19$m=262144,t=3,p=1$"_qs), qPrintable(verifierOf("Family")));
        QVERIFY2(verifierOf("Other").startsWith(u"$argon2id$v=19$m=8,t=1,p=1$"_qs), qPrintable(verifierOf("Other")));

        const qint64 other = collectionIdNamed(engine, "Other");
        QCOMPARE(engine.send("POST", routeOf("api/collections/%1/unlock", other), passwordBody(u"nope"_qs)).status, 403);
        QCOMPARE(engine.send("POST", routeOf("api/collections/%1/unlock", other), passwordBody(lockPassword)).status, 200);
        // The 200 from the unlock shows only that the verifier matched. A readable preview shows
        // that the key was derived at the old limits too, since a key made at this engine's own
        // limits couldn't open it.
        const HttpResult opened = engine.get(routeOf("api/images/%1/cache", otherPhoto), standin::query({{"w", "256"}}));
        QCOMPARE(opened.status, 200);
        QVERIFY(isJpegData(opened.body));
    }

    void killDuringLockJob()
    {
        LockLibrary lib;
        {
            // The first run only imports and stops cleanly, so the previews are plain files when
            // the lock job starts. Ids and names are then read from the catalog before any lock
            // hides them.
            StandinProcess engine(lib.library, standin::slowJobs(0));
            QVERIFY(engine.start());
            QVERIFY(lib.importAll(engine));
            QVERIFY(engine.shutdown());
        }
        const qint64 familyPhoto = lib.photoIn("Family");
        const QStringList familyPreviews = lib.previewNames("Family");
        QCOMPARE(familyPreviews.size(), 5);
        {
            StandinProcess engine(lib.library, standin::slowJobs(400));
            QVERIFY(engine.start());
            const HttpResult started =
                engine.send("POST", routeOf("api/collections/%1/lock", collectionIdNamed(engine, "Family")), passwordBody(lockPassword));
            QCOMPARE(started.status, 200);
            const qint64 job = started.object().value("id").toInteger();
            QDeadlineTimer deadline(testing::hangGuardMs);
            // Waits until the job reports at least one finished step, so the kill lands after
            // sealing has begun. The slower job setting leaves steps still to do at that moment,
            // and the deadline keeps a stuck job from hanging the test.
            while (!deadline.hasExpired()
                   && engine.get(routeOf("api/jobs/%1", job)).object().value("done").toInteger() < 1)
                QTest::qWait(20);
            engine.kill(); // SIGKILL part way through the sealing
        }
        // This start has to deal with the half-done lock before the files are looked at. A preview
        // may be missing or empty afterwards, but it must not be a readable JPEG.
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(engine.start());
        // No plaintext preview of the protected collection survived, and it is closed.
        for (const QByteArray &preview : lib.previews(familyPreviews))
            QVERIFY(preview.isEmpty() || !isJpegData(preview));
        QCOMPARE(collectionNamed(engine, "Family").value("file_count").toInteger(), 0);
        QCOMPARE(answersAsNeverGiven(engine, "api/images/%1/cache", familyPhoto), QString());
        const qint64 family = collectionIdNamed(engine, "Family");
        // The password given to the interrupted job must already work, so the lock has to be in
        // the catalog before the sealing gets far. The photo must then show even if its preview
        // was lost.
        QCOMPARE(engine.send("POST", routeOf("api/collections/%1/unlock", family), passwordBody(lockPassword)).status, 200);
        const HttpResult shown = engine.get(routeOf("api/images/%1/cache", familyPhoto));
        QCOMPARE(shown.status, 200);
        QVERIFY(isJpegData(shown.body));
    }

    void localGallery_data()
    {
        // localGallery runs once for each row; the null password of the first row asks for an open
        // gallery.
        QTest::addColumn<QString>("galleryPassword");
        QTest::newRow("open") << QString();
        QTest::newRow("with a password") << u"gallery pass"_qs;
    }
    void localGallery()
    {
        QFETCH(QString, galleryPassword);
        LockLibrary lib;
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(engine.start());
        QVERIFY(lib.importAll(engine));
        const qint64 photo = lib.photoIn("Other");
        // The engine's own address is given as the server, which makes this a local publish. The
        // accented letters in the name check how it is carried into the gallery's URL.
        const HttpResult started = engine.send(
            "POST", "api/web-publish", publishBody({photo}, u"trip-\u00e9t\u00e9"_qs, engine.url({}).toString(), galleryPassword));
        QCOMPARE(started.status, 200);
        const QJsonObject job = standin::waitForJob(engine, started.object().value("id").toInteger());
        QCOMPARE(job.value("state"), QJsonValue("done"));
        const QUrl page(job.value("result").toString());
        QCOMPARE(page.toString(QUrl::FullyEncoded), engine.url("galleries/trip-%C3%A9t%C3%A9/").toString(QUrl::FullyEncoded));

        const QString pagePath = QStringLiteral("galleries/trip-%C3%A9t%C3%A9/");
        const QString photoPath = pagePath + QStringLiteral("photo-1.jpg");
        if (!galleryPassword.isEmpty()) {
            QCOMPARE(engine.get(pagePath).status, 401);
            // Basic authentication sends user:password in Base64. The page is tried without
            // credentials and the photo with wrong ones, so the image file has to be protected as
            // well as the page.
            const QByteArray wrongAuth = "Basic " + QByteArray("viewer:nope").toBase64();
            QCOMPARE(engine.request("GET", photoPath, {}, {}, 30000, {{"Authorization", wrongAuth}}).status, 401);
        }
        // In the open row this header holds "viewer:" and an empty password. The gallery must
        // answer 200 all the same, so one set of requests serves both rows.
        const QByteArray auth = "Basic " + ("viewer:" + galleryPassword.toUtf8()).toBase64();
        const QList<QPair<QByteArray, QByteArray>> headers = {{"Authorization", auth}};
        const HttpResult html = engine.request("GET", pagePath, {}, {}, 30000, headers);
        QCOMPARE(html.status, 200);
        QVERIFY(html.body.contains("Trip &lt;b&gt;&amp;&lt;/b&gt; &quot;friends&quot;"));
        QVERIFY(!html.body.contains("<b>"));
        const HttpResult image = engine.request("GET", photoPath, {}, {}, 30000, headers);
        QCOMPARE(image.status, 200);
        QVERIFY(isJpegData(image.body));
        // Decoding the image goes further than the two marker bytes: it fails for a file that
        // merely starts like a JPEG.
        QCOMPARE(QImage::fromData(image.body).isNull(), false);
        // The check is skipped for an empty password because every file contains the empty text,
        // so each one would be reported.
        if (!galleryPassword.isEmpty())
            QCOMPARE(lib.filesHolding(galleryPassword.toUtf8()), QStringList());
        QCOMPARE(lib.filesHolding("tok-secret"), QStringList());
    }

    void publishRefusals()
    {
        LockLibrary lib;
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(engine.start());
        QVERIFY(lib.importAll(engine));
        const qint64 photo = lib.photoIn("Other");
        // The address isn't a loopback one, so the engine must answer 501 and say plainly that
        // nothing was uploaded. The exact text is compared so that a client is never left thinking
        // that the gallery is online.
        const HttpResult remote = engine.send("POST", "api/web-publish", publishBody({photo}, u"trip"_qs, u"https://publish.example.com/"_qs));
        QCOMPARE(remote.status, 501);
        QCOMPARE(remote.object(),
                 (QJsonObject{{"error", "Nothing was uploaded: this engine publishes only to a local gallery (a loopback "
                                        "service URL)."}}));
        // Starts from a complete body and drops one field, so the 400 can only come from the
        // missing token.
        QJsonObject missing = publishBody({photo}, u"trip"_qs, engine.url({}).toString());
        missing.remove("publish_token");
        QCOMPARE(engine.send("POST", "api/web-publish", missing).status, 400);
        // As a folder name "../up" would lead out of the galleries folder, so it must be refused
        // before anything is written.
        QCOMPARE(engine.send("POST", "api/web-publish", publishBody({photo}, u"../up"_qs, engine.url({}).toString())).status, 400);
        // Checked after all the refusals: a rejected request must not leave a gallery folder
        // behind.
        QVERIFY(!QFileInfo::exists(lib.library + "/galleries/trip"));
    }
};

// The moc include has to follow the class, because a Q_OBJECT class defined in a .cpp file needs
// its generated code compiled in the same file.
KORIMBEL_TEST_MAIN(StandinLocksTest)
#include "tst_standinlocks.moc"
