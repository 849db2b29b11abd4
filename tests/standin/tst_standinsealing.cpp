// A closed collection is absent from the catalog, on the real stand-in engine: a close wins over a
// password still being checked; its files moved, renamed or linked on disk stay refused; the public
// copies of its photos show no group of similar photos nor duplicate group with them; changes
// lists never name its photos; a folder two collections hold can't be protected through one of
// them; and closing then opening gives back every photo with its id and every mark.

#include "catalog/PhotoMarks.h"
#include "EngineHolds.h"
#include "NeverGiven.h"
#include "PendingRequest.h"
#include "SealingFixture.h"

#include "support/FakeOllama.h"
#include "support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>

using standin::EngineHolds;
using standin::HttpResult;
using standin::PendingRequest;
using standin::StandinProcess;

namespace sealing {

// The engine has read a request whose body went out: two round trips on other connections come
// after the engine's event loop met it.
bool readByTheEngine(const StandinProcess &engine, const PendingRequest &request)
{
    return testing::eventually([&] { return request.sent(); }) && engine.get("healthz").status == 200
           && engine.get("healthz").status == 200;
}

// What the engine answers about a closed collection's photo: what an id never given gets.
QString asNeverGiven(const StandinProcess &engine, const QString &format, qint64 photo)
{
    standin::NeverGiven never;
    const auto [hidden, neverGiven] = never.both([&](const auto &id) { return engine.get(format.arg(id(photo))); });
    if (hidden.status == neverGiven.status && hidden.body == neverGiven.body)
        return {};
    return QStringLiteral("%1 %2, where an id never given gets %3 %4")
        .arg(hidden.status)
        .arg(QString::fromUtf8(hidden.body.left(120)))
        .arg(neverGiven.status)
        .arg(QString::fromUtf8(neverGiven.body));
}

} // namespace sealing

namespace {

// Copies of the files of "Secret" in a folder of their own.
bool copySecretTo(const sealing::SecretLibrary &lib, const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    const QStringList names = QDir(lib.at("Secret")).entryList(QDir::Files);
    return std::all_of(names.cbegin(), names.cend(),
                       [&](const QString &name) { return QFile::copy(lib.at("Secret/" + name), folder + u'/' + name); });
}

} // namespace

class StandinSealingTest : public QObject {
    Q_OBJECT
private slots:
    // Relocked while the password of an unlock or a lock is checked, or while it waits for its
    // turn behind others: the close wins, the collection stays closed, and the answer says so.
    void aCloseWinsOverAPasswordStillBeingChecked_data()
    {
        QTest::addColumn<bool>("locking"); // a lock of an unprotected collection, else an unlock
        QTest::addColumn<int>("ahead");    // wrong unlocks being checked before it: it waits for its turn
        QTest::newRow("an unlock being checked") << false << 0;
        QTest::newRow("an unlock waiting for its turn") << false << 2;
        QTest::newRow("a lock being hashed") << true << 0;
    }
    void aCloseWinsOverAPasswordStillBeingChecked()
    {
        QFETCH(bool, locking);
        QFETCH(int, ahead);
        sealing::Library lib;
        standin::writePhotos(lib.at("Family"), 2, 10);
        standin::writePhotos(lib.at("Other"), 1, 20);
        qint64 family = 0;
        qint64 photo = 0;
        QStringList familyPreviews;
        {
            // Protected by a first run, without holds; every start closes it.
            StandinProcess engine(lib.library, standin::slowJobs(0));
            QVERIFY(engine.start());
            QVERIFY(sealing::imported(engine, lib.at("Family")) && sealing::imported(engine, lib.at("Other")));
            family = standin::collectionIdNamed(engine, "Family");
            photo = lib.photoAt("Family/p000.jpg");
            for (const QVariantList &row : lib.rows(QStringLiteral("SELECT cache_path FROM files WHERE collection_id = %1").arg(family)))
                familyPreviews << lib.library + "/cache/previews/" + row.value(0).toString();
            QVERIFY(locking || sealing::lock(engine, family));
            QVERIFY(engine.shutdown());
        }
        QVERIFY(family > 0 && photo > 0 && familyPreviews.size() == 2);
        // A lock's job waits to seal its previews until the close is done.
        EngineHolds holds({u"hash"_qs, u"lock-job"_qs});
        StandinProcess engine(lib.library, holds.environment());
        QVERIFY(engine.start());
        QCOMPARE(sealing::photosIn(engine, family), locking ? 2 : 0);

        QNetworkAccessManager network;
        const QString unlockRoute = sealing::route("api/collections/%1/unlock", family);
        std::vector<std::unique_ptr<PendingRequest>> wrong;
        for (int n = 1; n <= ahead; ++n) {
            wrong.push_back(std::make_unique<PendingRequest>(network, engine.url(unlockRoute), "POST", sealing::json(sealing::wrongPassword)));
            QVERIFY(holds.waitFor("hash", n));
        }
        PendingRequest asked(network, engine.url(locking ? sealing::route("api/collections/%1/lock", family) : unlockRoute), "POST",
                             sealing::json(sealing::password));
        if (ahead == 0)
            QVERIFY(holds.waitFor("hash", 1)); // its password is being hashed
        else
            QVERIFY(sealing::readByTheEngine(engine, asked)); // it waits behind the wrong ones
        QCOMPARE(holds.arrivals("hash"), std::max(ahead, 1));
        const QStringList secrets = leakscan::secretsOf(lib.library, family);
        QCOMPARE(sealing::relock(engine, family), 200);
        int next = 1;
        const auto releaseAsTheyCome = [&] {
            while (holds.reached("hash", next))
                holds.release("hash", next++);
        };
        QVERIFY(testing::eventually([&] {
            releaseAsTheyCome();
            return asked.answered() && std::all_of(wrong.cbegin(), wrong.cend(), [](const auto &w) { return w->answered(); });
        }));
        if (locking)
            QVERIFY(holds.release("lock-job", 1));
        for (const auto &w : wrong)
            QCOMPARE(w->status(), 403);
        QCOMPARE(asked.status(), 409);
        QCOMPARE(QJsonDocument::fromJson(asked.body()).object().value("error").toString(),
                 locking ? u"The collection was closed while its lock was being set: it is protected and closed; its password opens it."_qs
                         : u"The collection was closed while its password was being checked: it stays closed."_qs);

        // Closed: nothing of it is listed or rendered, also once every job has ended.
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1)
                QVERIFY(standin::waitUntilIdle(engine));
            QCOMPARE(sealing::photosIn(engine, family), 0);
            QCOMPARE(sealing::photosIn(engine, 0), 1);
            QCOMPARE(sealing::asNeverGiven(engine, u"api/images/%1/cache"_qs, photo), QString());
            QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM collection_locks WHERE collection_id = %1 AND open = 0").arg(family)), 1);
        }
        QVERIFY(sealing::nothingLeftOf(engine, secrets));
        // Its previews rest sealed, also those a lock job had not come to when the close came.
        for (const QString &preview : std::as_const(familyPreviews))
            QVERIFY2(standin::restsSealed(preview), qPrintable(preview));

        // Its password opens it.
        PendingRequest opening(network, engine.url(unlockRoute), "POST", sealing::json(sealing::password));
        QVERIFY(testing::eventually([&] {
            releaseAsTheyCome();
            return opening.answered();
        }));
        QCOMPARE(opening.status(), 200);
        QCOMPARE(sealing::photosIn(engine, family), 2);
        QCOMPARE(engine.get(sealing::route("api/images/%1/cache", photo)).status, 200);
    }

    // Protected files met on disk under a new name while the collection is closed: moved out of
    // its folder, its folder renamed, a hard link made before the rename. Their identities,
    // recorded at the close, refuse them whatever the path: no photo, no preview, no collection.
    void itsFilesUnderANewNameStayRefused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a file moved out and read again") << u"move, reindex"_qs;
        QTest::newRow("a file moved out and its new folder imported") << u"move, import"_qs;
        QTest::newRow("its folder renamed and its parent imported again") << u"rename, import parent"_qs;
        QTest::newRow("a hard link made before the rename, imported after it") << u"link, rename, import link"_qs;
    }
    void itsFilesUnderANewNameStayRefused()
    {
        QFETCH(QString, change);
        sealing::SecretLibrary lib;
        QVERIFY(lib.start(1));
        const StandinProcess &engine = *lib.engine;
        QVERIFY(sealing::lock(engine, lib.secret));
        QCOMPARE(sealing::relock(engine, lib.secret), 200);
        // What is shown, what the catalog holds and what rests on disk.
        const auto shown = [&] {
            QStringList found;
            for (const QJsonValue &photo : engine.get("api/images").object().value("images").toArray())
                found << photo["path"].toString();
            for (const QJsonValue &collection : engine.get("api/collections").object().value("collections").toArray())
                found << collection["name"].toString() + u' ' + collection["dir_path"].toString();
            found.sort();
            return found;
        };
        const QStringList shownBefore = shown();
        const QStringList paths = lib.paths();
        const QStringList collections = lib.collections();
        const QStringList previews = lib.previews();
        const QString elsewhere = lib.dir.filePath("Elsewhere");
        const QString backup = lib.dir.filePath("Backup");
        QVERIFY(QDir().mkpath(elsewhere) && QDir().mkpath(backup));

        QString newPath; // where a protected file is now
        HttpResult refused;
        QJsonObject job;
        if (change.startsWith(u"move")) {
            newPath = (change.endsWith(u"reindex") ? lib.at("Public") : elsewhere) + "/moved.jpg";
            QVERIFY(QFile::rename(lib.at("Secret/p000.jpg"), newPath));
            if (change.endsWith(u"reindex"))
                refused = engine.send("POST", "api/reindex", {{"paths", QJsonArray{newPath}}});
            else
                job = standin::importFolder(engine, elsewhere);
        } else {
            if (change.startsWith(u"link"))
                QCOMPARE(::link(QFile::encodeName(lib.at("Secret/p001.jpg")).constData(), QFile::encodeName(backup + "/p001.jpg").constData()), 0);
            QVERIFY(QDir().rename(lib.at("Secret"), lib.at("Secret 2")));
            newPath = change.startsWith(u"link") ? backup + "/p001.jpg" : lib.at("Secret 2/p000.jpg");
            job = standin::importFolder(engine, change.startsWith(u"link") ? backup : lib.root);
        }
        QVERIFY(standin::waitUntilIdle(engine));
        // No photo, no preview; the folder an import was asked for gets its collection, holding nothing.
        const auto withImportedFolder = [&](QStringList names) {
            if (change == u"move, import")
                names << u"Elsewhere "_qs + elsewhere;
            else if (change.startsWith(u"link"))
                names << u"Backup "_qs + backup;
            return names;
        };
        QStringList shownNow = withImportedFolder(shownBefore);
        shownNow.sort();
        QCOMPARE(shown(), shownNow);
        QCOMPARE(lib.previews(), previews);
        QCOMPARE(lib.paths(), paths);
        QCOMPARE(lib.collections(), withImportedFolder(collections));
        if (job.isEmpty()) {
            QCOMPARE(refused.status, 403);
        } else {
            QCOMPARE(job.value("state").toString(), u"done"_qs);
            QVERIFY2(job.value("result").toString().contains(u"left out"_qs), qPrintable(job.value("result").toString()));
        }
        // Read again by name, it is still refused.
        QCOMPARE(engine.send("POST", "api/reindex", {{"paths", QJsonArray{newPath}}}).status, 403);
        QCOMPARE(lib.paths(), paths);
        QCOMPARE(lib.previews(), previews);
    }

    // A public near copy of a closed photo is alone in its group of similar photos: no size, rank or
    // group id tells of the closed one; an import meanwhile leaves the closed photos out of the
    // catalog, and opening the collection puts them together again.
    void aPublicCopyOfAClosedPhotoShowsNoGroupWithIt()
    {
        sealing::SecretLibrary lib;
        // Saved again at another quality: alike to the eye, not the same file.
        QImage original;
        QVERIFY(lib.start(1, [&](const sealing::Library &folders) {
            original.load(folders.at("Secret/p000.jpg"));
            return original.save(folders.at("Public/copy.jpg"), "JPEG", 70);
        }));
        const StandinProcess &engine = *lib.engine;
        const qint64 secret = lib.secret;
        const qint64 hidden = lib.photoAt("Secret/p000.jpg");
        const qint64 copy = lib.photoAt("Public/copy.jpg");
        QVERIFY(secret > 0 && hidden > 0 && copy > 0);
        const auto groupOf = [&](qint64 id) {
            const QJsonObject photo = sealing::image(engine, id);
            return QJsonObject{{"cluster_id", photo["cluster_id"]}, {"cluster_size", photo["cluster_size"]},
                               {"rank_in_cluster", photo["rank_in_cluster"]}, {"representative", photo["representative"]}};
        };
        const QJsonObject copyOpen = groupOf(copy);
        const QJsonObject hiddenOpen = groupOf(hidden);
        QCOMPARE(copyOpen["cluster_size"].toInteger(), 2);
        QCOMPARE(copyOpen["cluster_id"], hiddenOpen["cluster_id"]);
        QVERIFY(sealing::lock(engine, secret));
        QCOMPARE(sealing::relock(engine, secret), 200);

        const QJsonObject alone{{"cluster_id", ""}, {"cluster_size", 1}, {"rank_in_cluster", 0}, {"representative", false}};
        QCOMPARE(groupOf(copy), alone);
        for (const QJsonValue &photo : engine.get("api/images").object().value("images").toArray()) {
            QCOMPARE(photo["cluster_size"].toInteger(), 1);
            QVERIFY(!photo["cluster_id"].toString().contains(QString::number(hidden)));
        }
        // An import while it is closed groups the photos again without it.
        const QByteArray record = lib.sealedRecord(secret);
        QVERIFY(!record.isEmpty());
        standin::writePhotos(lib.dir.filePath("Later"), 1, 30);
        QVERIFY(original.save(lib.dir.filePath("Later/copy-again.jpg"), "JPEG", 50));
        QVERIFY(sealing::imported(engine, lib.dir.filePath("Later")));
        QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM files WHERE id = %1").arg(hidden)), 0);
        QCOMPARE(lib.sealedRecord(secret), record);
        QCOMPARE(groupOf(copy)["cluster_size"].toInteger(), 2);

        // Opened, the closed photo is in the group again.
        QCOMPARE(sealing::unlock(engine, secret), 200);
        QCOMPARE(groupOf(copy)["cluster_size"].toInteger(), 3);
        QCOMPARE(groupOf(hidden)["cluster_id"], groupOf(copy)["cluster_id"]);
    }

    // A duplicate group holding a closed photo: its public member shows no "duplicate", a mark on it
    // answers as on a photo in no group, and opening gives the group and its marks back.
    void aDuplicateGroupHoldingAClosedPhoto()
    {
        sealing::SecretLibrary lib;
        QVERIFY(lib.start(1, [](const sealing::Library &folders) {
            return QFile::copy(folders.at("Secret/p000.jpg"), folders.at("Public/copy.jpg"));
        }));
        const StandinProcess &engine = *lib.engine;
        const qint64 secret = lib.secret;
        const qint64 hidden = lib.photoAt("Secret/p000.jpg");
        const qint64 copy = lib.photoAt("Public/copy.jpg");
        const qint64 single = lib.photoAt("Public/p000.jpg"); // in no group
        QCOMPARE(standin::jobEnd(engine, engine.send("POST", "api/dedup/scan", {{"collection", 0}})), u"done"_qs);
        QCOMPARE(engine.send("POST", "api/dedup/mark", {{"file_ids", QJsonArray{hidden}}, {"action", "keep"}}).status, 200);
        QCOMPARE(engine.send("POST", "api/dedup/mark", {{"file_ids", QJsonArray{copy}}, {"action", "delete"}}).status, 200);
        // The groups and the user's marks in them; what the engine proposes is made again.
        const auto marks = [&] {
            QStringList found;
            for (const QJsonValue &group : engine.get("api/dedup/groups").object().value("groups").toArray()) {
                for (const QJsonValue &member : group["members"].toArray())
                    found << QStringLiteral("group %1 %2: photo %3 %4")
                                 .arg(group["id"].toInteger())
                                 .arg(group["kind"].toString())
                                 .arg(member["file_id"].toInteger())
                                 .arg(member["action"].toString());
            }
            found.sort();
            return found;
        };
        const QStringList marked = marks();
        QCOMPARE(marked.size(), 2);
        QVERIFY(sealing::image(engine, copy)["reasons"].toString().contains(u"duplicate"_qs));
        QVERIFY(sealing::lock(engine, secret));
        QCOMPARE(marks(), marked);
        QCOMPARE(sealing::relock(engine, secret), 200);

        QVERIFY2(!sealing::image(engine, copy)["reasons"].toString().contains(u"duplicate"_qs),
                 qPrintable(sealing::image(engine, copy)["reasons"].toString()));
        QCOMPARE(engine.get("api/dedup/groups").object().value("groups").toArray(), QJsonArray());
        QCOMPARE(engine.get("api/dedup/report").object().value("duplicate_files").toInteger(), 0);
        const HttpResult onCopy = engine.send("POST", "api/dedup/mark", {{"file_ids", QJsonArray{copy}}, {"action", "delete"}});
        HttpResult onSingle = engine.send("POST", "api/dedup/mark", {{"file_ids", QJsonArray{single}}, {"action", "delete"}});
        onSingle.body.replace(QByteArray::number(single), QByteArray::number(copy));
        QCOMPARE(onCopy.status, onSingle.status);
        QCOMPARE(onCopy.body, onSingle.body);
        QVERIFY(onCopy.status != 200);

        // Opened, the group is back with its marks.
        QCOMPARE(sealing::unlock(engine, secret), 200);
        QCOMPARE(marks(), marked);
        QVERIFY(sealing::image(engine, copy)["reasons"].toString().contains(u"duplicate"_qs));
    }

    // The changes told since a mark name none of a closed collection's photos, whether the mark was
    // read while it was open or while it was closed and an import grouped a near copy of one of
    // them meanwhile; opened, they come back as changed.
    void changesSinceAMarkNameNoClosedPhoto_data()
    {
        QTest::addColumn<bool>("ofTheCollection"); // the changes of the closed collection, else of every photo
        QTest::newRow("every photo") << false;
        QTest::newRow("the closed collection") << true;
    }
    void changesSinceAMarkNameNoClosedPhoto()
    {
        QFETCH(bool, ofTheCollection);
        sealing::SecretLibrary lib;
        QVERIFY(lib.start(2));
        const StandinProcess &engine = *lib.engine;
        const qint64 secret = lib.secret;
        const qint64 pub = lib.photoAt("Public/p000.jpg");
        const QSet<qint64> hidden{lib.photoAt("Secret/p000.jpg"), lib.photoAt("Secret/p001.jpg")};
        QVERIFY(sealing::lock(engine, secret));
        const auto list = [&](const QString &since) {
            QUrlQuery query = standin::query({{"order", "name"}});
            if (ofTheCollection)
                query.addQueryItem("collection", QString::number(secret));
            if (!since.isEmpty())
                query.addQueryItem("changed_since", since);
            return engine.get("api/images", query).object();
        };
        const QString openMark = list({}).value("mark").toString();
        QVERIFY(!openMark.isEmpty());

        QCOMPARE(sealing::relock(engine, secret), 200);
        const QString closedMark = list({}).value("mark").toString();
        QVERIFY(!closedMark.isEmpty());
        // Changes beside it: a decision, and an import of a near copy of one of its photos, which
        // groups the photos alike again.
        QCOMPARE(engine.send("PUT", sealing::route("api/images/%1/decision", pub), {{"decision", "keep"}, {"stars", 2}}).status, 200);
        const QImage original(lib.at("Secret/p000.jpg"));
        QVERIFY(QDir().mkpath(lib.dir.filePath("Later")) && original.save(lib.dir.filePath("Later/near.jpg"), "JPEG", 60));
        QVERIFY(sealing::imported(engine, lib.dir.filePath("Later")));
        for (const QString &mark : {openMark, closedMark})
            QCOMPARE(QSet<qint64>(sealing::idsIn(list(mark))).intersect(hidden), QSet<qint64>());
        const QString lastMark = list({}).value("mark").toString();

        QCOMPARE(sealing::unlock(engine, secret), 200);
        QCOMPARE(QSet<qint64>(sealing::idsIn(list(lastMark))).intersect(hidden), hidden);
    }

    // One folder in two collections (imported on its own and as part of its parent, or under a
    // link's spelling): neither can be protected, the refusal names the other, and nothing leaves
    // the open one.
    void aFolderTwoCollectionsHoldIsNotProtected_data()
    {
        QTest::addColumn<bool>("throughALink"); // the second collection is made under a link's spelling
        QTest::addColumn<QString>("locked");
        QTest::addColumn<QString>("named");
        QTest::newRow("the one made of the folder alone") << false << u"Loose"_qs << u"Sub"_qs;
        QTest::newRow("the one in its parent") << false << u"Sub"_qs << u"Loose"_qs;
        QTest::newRow("its parent") << false << u"Root"_qs << u"Loose"_qs;
        QTest::newRow("the parent of a folder met through a link") << true << u"Root"_qs << u"SubLink"_qs;
    }
    void aFolderTwoCollectionsHoldIsNotProtected()
    {
        QFETCH(bool, throughALink);
        QFETCH(QString, locked);
        QFETCH(QString, named);
        sealing::Library lib;
        standin::writePhotos(lib.at("Sub"), 2, 10);
        standin::writePhotos(lib.at("Public"), 1, 20);
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(engine.start());
        if (throughALink) {
            const QString link = lib.dir.filePath("SubLink");
            QVERIFY(QFile::link(lib.at("Sub"), link));
            QVERIFY(sealing::imported(engine, link));
        } else {
            QVERIFY(sealing::imported(engine, lib.at("Sub")));
            QCOMPARE(engine.send("PUT", sealing::route("api/collections/%1", standin::collectionIdNamed(engine, "Sub")), {{"name", "Loose"}}).status,
                     200);
        }
        QVERIFY(sealing::imported(engine, lib.root));
        const qint64 album = engine.send("POST", "api/albums", {{"name", "All"}, {"parent_id", 0}}).object().value("id").toInteger();
        QJsonArray every;
        for (const QJsonValue &photo : engine.get("api/images").object().value("images").toArray())
            every.append(photo["id"]);
        QVERIFY(every.size() >= 3);
        QCOMPARE(engine.send("POST", sealing::route("api/albums/%1/files", album), {{"file_ids", every}}).status, 200);
        const QJsonObject collections = engine.get("api/collections").object();
        const QList<QVariantList> files = lib.rows("SELECT * FROM files ORDER BY id");
        const qint64 target = standin::collectionIdNamed(engine, locked);
        QVERIFY(target > 0 && standin::collectionIdNamed(engine, named) > 0);

        const HttpResult refused = engine.send("POST", sealing::route("api/collections/%1/lock", target), sealing::password);
        QCOMPARE(refused.status, 409);
        QVERIFY2(refused.object().value("error").toString().contains(u'\u201C' + named + u'\u201D'), refused.body.constData());
        QVERIFY(standin::waitUntilIdle(engine));
        QCOMPARE(lib.count("SELECT COUNT(*) FROM collection_locks"), 0);
        QCOMPARE(engine.get("api/collections").object(), collections);
        QCOMPARE(lib.rows("SELECT * FROM files ORDER BY id"), files);
        QCOMPARE(engine.get(sealing::route("api/albums/%1/file-ids", album)).object().value("file_ids").toArray().size(), every.size());
    }

    // Closing a collection (a relock, or a restart) and opening it gives back every photo with its
    // id and every mark the user made: decision, stars, rotation, EXIF edit, caption, album place,
    // faces and a person known only there, duplicate marks, bookmarks. Closed, the catalog holds
    // none of them.
    void closingThenOpeningGivesEverythingBack_data()
    {
        QTest::addColumn<bool>("restart"); // closed by a restart of the engine, else by a relock
        QTest::newRow("closed by a relock") << false;
        QTest::newRow("closed by a restart") << true;
    }
    void closingThenOpeningGivesEverythingBack()
    {
        QFETCH(bool, restart);
        FakeOllama ollama;
        ollama.models = QStringList{u"m:1"_qs};
        ollama.caption = u"grandmother's garden in spring"_qs;
        sealing::Library lib;
        standin::writePhotos(lib.at("Family"), 2, 10);
        standin::writePhotos(lib.at("Family/Kids"), 1, 20);
        standin::writePhotos(lib.at("Other"), 2, 30);
        QVERIFY(QFile::copy(lib.at("Family/p000.jpg"), lib.at("Family/p000-copy.jpg")));
        auto engine = std::make_unique<StandinProcess>(lib.library, standin::slowJobs(0, ollama.host()));
        QVERIFY(engine->start());
        QVERIFY(sealing::imported(*engine, lib.at("Family")) && sealing::imported(*engine, lib.at("Other")));
        const qint64 family = standin::collectionIdNamed(*engine, "Family");
        const qint64 kids = standin::collectionIdNamed(*engine, "Kids");
        const qint64 famA = lib.photoAt("Family/p000.jpg");
        const qint64 famB = lib.photoAt("Family/p001.jpg");
        const qint64 famCopy = lib.photoAt("Family/p000-copy.jpg");
        const qint64 kid = lib.photoAt("Family/Kids/p000.jpg");
        const qint64 other = lib.photoAt("Other/p000.jpg");
        const QList<qint64> closedPhotos{famA, famB, famCopy, kid};
        QVERIFY(family > 0 && kids > 0 && famA > 0 && famB > 0 && famCopy > 0 && kid > 0 && other > 0);

        // What the user made of its photos.
        const QJsonArray people{QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", QJsonArray{sealing::face(famA, 1)}}},
                                QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", QJsonArray{sealing::face(kid, 2), sealing::face(other, 2)}}}};
        QCOMPARE(engine->send("POST", "api/faces/import", {{"people", people}}).status, 200);
        const qint64 grandma = lib.count(QStringLiteral("SELECT person_id FROM faces WHERE file_id = %1").arg(famA));
        const qint64 cousin = lib.count(QStringLiteral("SELECT person_id FROM faces WHERE file_id = %1").arg(kid));
        QVERIFY(grandma > 0 && cousin > 0 && grandma != cousin);
        QCOMPARE(engine->send("PUT", sealing::route("api/persons/%1", grandma), {{"name", "Grandma Rose"}}).status, 200);
        QCOMPARE(engine->send("PUT", sealing::route("api/persons/%1", cousin), {{"name", "Cousin Ivo"}}).status, 200);
        QCOMPARE(engine->send("PUT", sealing::route("api/images/%1/decision", famA), {{"decision", "keep"}, {"stars", 4}}).status, 200);
        QCOMPARE(engine->send("PUT", sealing::route("api/images/%1/decision", famB), {{"decision", "delete"}, {"stars", 1}}).status, 200);
        QCOMPARE(engine->send("POST", sealing::route("api/images/%1/rotate", famB), {{"direction", "cw"}}).status, 200);
        const QJsonObject exif{{"make", "Brightfield"}, {"model", "Pocket 7"}, {"iso", 200}, {"datetime_original", "2021-06-01T10:20:30+02:00"},
                               {"fnumber", 2.8}, {"exposure_time", 0.01}, {"focal_length", 35}, {"latitude", 46.5}, {"longitude", 7.25}};
        QCOMPARE(engine->send("PUT", sealing::route("api/images/%1/exif", famA), exif).status, 200);
        QCOMPARE(standin::jobEnd(*engine, engine->send("POST", "api/describe", {{"model", "m:1"}, {"theme", ""}, {"file_ids", QJsonArray{kid}},
                                                                                 {"all", true}, {"redo", true}})),
                 u"done"_qs);
        const qint64 album = engine->send("POST", "api/albums", {{"name", "Summer"}, {"parent_id", 0}}).object().value("id").toInteger();
        QCOMPARE(engine->send("POST", sealing::route("api/albums/%1/files", album), {{"file_ids", QJsonArray{other, famA, kid}}}).status, 200);
        QCOMPARE(standin::jobEnd(*engine, engine->send("POST", "api/dedup/scan", {{"collection", 0}})), u"done"_qs);
        QCOMPARE(engine->send("POST", "api/dedup/mark", {{"file_ids", QJsonArray{famCopy}}, {"action", "delete"}}).status, 200);
        QCOMPARE(engine->send("POST", "api/dedup/mark", {{"file_ids", QJsonArray{famA}}, {"action", "keep"}}).status, 200);
        for (const auto &[scope, kind, ref] : {std::tuple{family, "photo", QString::number(famB)}, std::tuple{kids, "group", u"g-1"_qs},
                                               std::tuple{qint64(0), "photo", QString::number(famA)}}) {
            QCOMPARE(engine->send("PUT", "api/bookmarks", {{"collection", scope}, {"kind", kind}, {"ref", ref}}).status, 200);
        }
        QVERIFY(sealing::lock(*engine, family));
        QVERIFY(standin::waitUntilIdle(*engine));

        // Everything the engine answers about them, while it is open.
        const auto answers = [&] {
            QList<QByteArray> found;
            // A list's mark tells how far the catalog's changes went, and moves on with every lock.
            static const QRegularExpression mark(QStringLiteral(",\"mark\":\"[^\"]*\""));
            const auto get = [&](const QString &path, const QUrlQuery &query = {}) {
                const HttpResult answer = engine->get(path, query);
                found << QByteArray::number(answer.status) + ' ' + path.toUtf8() + ' ' + QString::fromUtf8(answer.body).remove(mark).toUtf8();
            };
            get("api/images", standin::query({{"collection", QString::number(family)}, {"order", "name"}}));
            get("api/images", standin::query({{"collection", QString::number(kids)}, {"order", "name"}}));
            for (const qint64 id : closedPhotos) {
                get(sealing::route("api/images/%1", id));
                get(sealing::route("api/images/%1/people", id));
                get(sealing::route("api/images/%1/description", id));
            }
            get(sealing::route("api/albums/%1/file-ids", album));
            get("api/albums");
            get("api/persons");
            get(sealing::route("api/persons/%1/photos", grandma));
            get(sealing::route("api/persons/%1/photos", cousin));
            get("api/dedup/groups");
            get("api/dedup/report");
            for (const qint64 scope : {family, kids, qint64(0)})
                get("api/bookmarks", standin::query({{"collection", QString::number(scope)}}));
            get("api/collections");
            get("api/stats");
            return found;
        };
        const QList<QByteArray> open = answers();
        for (const char *made : {"Grandma Rose", "grandmother's garden", "Brightfield", "\"user_stars\":4"})
            QVERIFY2(std::any_of(open.cbegin(), open.cend(), [&](const QByteArray &answer) { return answer.contains(made); }), made);

        if (restart) {
            QVERIFY(engine->shutdown());
            engine = std::make_unique<StandinProcess>(lib.library, standin::slowJobs(0, ollama.host()));
            QVERIFY(engine->start());
        } else {
            QCOMPARE(sealing::relock(*engine, family), 200);
        }
        // Closed: none of it is in the catalog.
        QStringList ids;
        for (const qint64 id : closedPhotos)
            ids << QString::number(id);
        const QString photos = u'(' + ids.join(u',') + u')';
        for (const QString &sql : {QStringLiteral("SELECT COUNT(*) FROM files WHERE id IN %1").arg(photos),
                                   QStringLiteral("SELECT COUNT(*) FROM faces WHERE file_id IN %1").arg(photos),
                                   QStringLiteral("SELECT COUNT(*) FROM album_files WHERE file_id IN %1").arg(photos),
                                   QStringLiteral("SELECT COUNT(*) FROM dup_members WHERE file_id IN %1").arg(photos),
                                   QStringLiteral("SELECT COUNT(*) FROM persons WHERE id = %1 OR name = 'Grandma Rose'").arg(grandma),
                                   QStringLiteral("SELECT COUNT(*) FROM collections WHERE id = %1").arg(kids),
                                   QStringLiteral("SELECT COUNT(*) FROM bookmarks WHERE collection_id IN (%1, %2) OR ref IN ('%3', '%4')")
                                       .arg(family)
                                       .arg(kids)
                                       .arg(famA)
                                       .arg(famB)})
            QVERIFY2(lib.count(sql) == 0, qPrintable(sql));
        // Nor any other mark on them.
        const PhotoMarks::Photos closedSet{QStringLiteral("json_each('[%1]')").arg(ids.join(u',')), QStringLiteral("value"), {}};
        for (const PhotoMarks::Table &table : PhotoMarks::tables()) {
            const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table.name, table.rowsOn(closedSet).sql);
            QVERIFY2(lib.count(sql) == 0, qPrintable(sql));
        }
        QVERIFY(!engine->get("api/persons").body.contains("Grandma Rose"));

        QCOMPARE(sealing::unlock(*engine, family), 200);
        const QList<QByteArray> back = answers();
        QCOMPARE(back.size(), open.size());
        for (qsizetype i = 0; i < open.size(); ++i)
            QCOMPARE(back.at(i), open.at(i));
    }

    // A job that named photos of two protected collections, and a bookmark in each one's scope of
    // the other's photo: while either is closed, the catalog holds nothing that names it, whichever
    // opens first; once both are open, the job's texts and the bookmarks are back as they were.
    void whatNamesTwoClosedCollectionsIsBackOnceBothOpen_data()
    {
        QTest::addColumn<bool>("firstClosedOpensFirst");
        QTest::newRow("the first closed opens first") << true;
        QTest::newRow("the last closed opens first") << false;
    }
    void whatNamesTwoClosedCollectionsIsBackOnceBothOpen()
    {
        QFETCH(bool, firstClosedOpensFirst);
        sealing::Library lib;
        const QStringList folders{u"Quay Notes"_qs, u"Tern Ledger"_qs};
        standin::writePhotos(lib.at(folders.at(0)), 2, 10);
        standin::writePhotos(lib.at(folders.at(1)), 2, 40);
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(engine.start());
        QList<qint64> locks;
        for (const QString &folder : folders) {
            QVERIFY(sealing::imported(engine, lib.at(folder)));
            locks << standin::collectionIdNamed(engine, folder.toUtf8().constData());
            QVERIFY(locks.last() > 0);
            // A collection's name stays in the clear: its folder's does not.
            QCOMPARE(engine.send("PUT", sealing::route("api/collections/%1", locks.last()), {{"name", QStringLiteral("Locked %1").arg(locks.size())}}).status,
                     200);
            QVERIFY(sealing::lock(engine, locks.last()));
        }
        const QJsonArray paths{lib.at(folders.at(0) + u"/p000.jpg"_qs), lib.at(folders.at(1) + u"/p001.jpg"_qs)};
        const qint64 job = engine.send("POST", "api/reindex", {{"paths", paths}}).object().value("id").toInteger();
        QCOMPARE(standin::waitForJob(engine, job).value("state").toString(), u"done"_qs);
        // A bookmark in each one's scope of a photo of the other.
        const QList<qint64> photos{lib.photoAt(folders.at(0) + u"/p000.jpg"_qs), lib.photoAt(folders.at(1) + u"/p000.jpg"_qs)};
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(engine.send("PUT", "api/bookmarks", {{"collection", locks.at(i)}, {"kind", "photo"}, {"ref", QString::number(photos.at(1 - i))}}).status,
                     200);
        }
        const auto bookmarks = [&] { return lib.rows("SELECT collection_id, kind, ref FROM bookmarks ORDER BY collection_id"); };
        const QList<QVariantList> marked = bookmarks();
        QCOMPARE(marked.size(), 2);
        const auto texts = [&] {
            return lib.rows(QStringLiteral("SELECT label, error, result, resume_info FROM jobs WHERE id = %1").arg(job)).value(0);
        };
        const QVariantList asked = texts();
        for (const QString &folder : folders)
            QVERIFY2(asked.value(3).toString().contains(folder), qPrintable(asked.value(3).toString()));
        const auto naming = [&](const QString &folder) {
            for (const QVariantList &row : lib.rows("SELECT label || ' ' || error || ' ' || result || ' ' || resume_info FROM jobs")) {
                if (row.value(0).toString().contains(folder))
                    return true;
            }
            return engine.get("api/jobs").body.contains(folder.toUtf8());
        };

        for (const qint64 lock : locks)
            QCOMPARE(sealing::relock(engine, lock), 200);
        for (const QString &folder : folders)
            QVERIFY2(!naming(folder), qPrintable(engine.get("api/jobs").body));
        const int opensFirst = firstClosedOpensFirst ? 0 : 1;
        QCOMPARE(engine.send("POST", sealing::route("api/collections/%1/unlock", locks.at(opensFirst)), sealing::password).status, 200);
        QVERIFY2(!naming(folders.at(1 - opensFirst)), qPrintable(texts().value(3).toString()));
        QCOMPARE(bookmarks(), QList<QVariantList>());
        QCOMPARE(engine.send("POST", sealing::route("api/collections/%1/unlock", locks.at(1 - opensFirst)), sealing::password).status, 200);
        QCOMPARE(texts(), asked);
        QCOMPARE(bookmarks(), marked);
    }

    // A face found while the collection is closed may take the id one of its faces had: opening it
    // gives that face a new id and keeps every other one, whatever order they were found in.
    void facesFoundWhileClosedKeepTheirIdsWhenItOpens()
    {
        sealing::SecretLibrary lib;
        QVERIFY(lib.start(1));
        StandinProcess &engine = *lib.engine;
        const qint64 secretA = lib.photoAt("Secret/p000.jpg");
        const qint64 secretB = lib.photoAt("Secret/p001.jpg");
        const qint64 open = lib.photoAt("Public/p000.jpg");
        const auto importFaces = [&](const QJsonArray &faces) {
            const QJsonArray people{QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", faces}}};
            return engine.send("POST", "api/faces/import", {{"people", people}}).status;
        };
        QCOMPARE(importFaces({sealing::face(secretA, 1), sealing::face(secretB, 2)}), 200);
        const QList<QVariantList> secretFaces = lib.rows("SELECT id, file_id FROM faces ORDER BY id");
        QCOMPARE(secretFaces.size(), 2);
        QVERIFY(sealing::lock(engine, lib.secret));
        QCOMPARE(sealing::relock(engine, lib.secret), 200);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM faces"), 0);

        // The first id the closed collection's faces had is free in the catalog: this one takes it.
        QCOMPARE(importFaces({sealing::face(open, 3)}), 200);
        const qint64 found = lib.count(QStringLiteral("SELECT id FROM faces WHERE file_id = %1").arg(open));
        QCOMPARE(found, secretFaces.first().value(0).toLongLong());

        QCOMPARE(sealing::unlock(engine, lib.secret), 200);
        QCOMPARE(lib.count(QStringLiteral("SELECT id FROM faces WHERE file_id = %1").arg(open)), found);
        QCOMPARE(lib.count(QStringLiteral("SELECT id FROM faces WHERE file_id = %1").arg(secretFaces.last().value(1).toLongLong())),
                 secretFaces.last().value(0).toLongLong());
        QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM faces WHERE file_id = %1").arg(secretFaces.first().value(1).toLongLong())), 1);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM faces"), 3);
    }

    // A closed collection's folder is named by no job: not by the label of an import of it that
    // ended, nor by an interrupted import of it offered to be continued, whose continuing writes
    // nothing of it back into the catalog. Opened, its job is labelled as before.
    void noJobNamesAClosedCollectionsFolder()
    {
        sealing::Library lib;
        standin::writePhotos(lib.at("Quay Notes"), 2, 10);
        standin::writePhotos(lib.at("Tern Ledger"), 12, 40);
        {
            StandinProcess engine(lib.library, standin::slowJobs(0));
            QVERIFY(engine.start());
            QVERIFY(sealing::imported(engine, lib.at("Quay Notes")));
            QVERIFY(engine.shutdown());
        }
        QVERIFY(standin::interruptImport(lib.library, lib.at("Tern Ledger"), true) > 0);
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(engine.start());
        const auto passes = [&] { return engine.get("api/pending-passes").object().value("passes").toArray(); };
        QCOMPARE(passes().size(), 1);
        QCOMPARE(passes().at(0)["label"].toString(), u"Import \u201CTern Ledger\u201D"_qs);
        // Both protected under other names, and closed.
        QList<qint64> closed;
        for (const auto &[folder, name] : {std::pair{"Quay Notes", "First"}, std::pair{"Tern Ledger", "Second"}}) {
            const qint64 id = standin::collectionIdNamed(engine, folder);
            QVERIFY(id > 0);
            QCOMPARE(engine.send("PUT", sealing::route("api/collections/%1", id), {{"name", name}}).status, 200);
            QVERIFY(sealing::lock(engine, id));
            QCOMPARE(sealing::relock(engine, id), 200);
            closed << id;
        }
        // What the engine answers about jobs, and what the catalog keeps of them, naming a folder.
        const auto naming = [&] {
            QStringList found;
            const QByteArray answers = engine.get("api/jobs").body + engine.get("api/pending-passes").body;
            const QList<QVariantList> kept = lib.rows("SELECT label || ' ' || error || ' ' || result || ' ' || resume_info FROM jobs");
            for (const char *folder : {"Quay Notes", "Tern Ledger"}) {
                if (answers.contains(folder))
                    found << u"the engine names "_qs + QLatin1String(folder);
                for (const QVariantList &row : kept) {
                    if (row.value(0).toString().contains(QLatin1String(folder)))
                        found << u"the catalog keeps "_qs + row.value(0).toString();
                }
            }
            return found;
        };
        QCOMPARE(naming(), QStringList());
        QCOMPARE(passes().size(), 1);
        QCOMPARE(engine.send("POST", "api/pending-passes/resume", {{"ids", QJsonArray{passes().at(0)["id"]}}}).status, 200);
        QVERIFY(standin::waitUntilIdle(engine));
        QCOMPARE(naming(), QStringList());

        QCOMPARE(sealing::unlock(engine, closed.first()), 200);
        QStringList labels;
        for (const QJsonValue &job : engine.get("api/jobs").object().value("jobs").toArray())
            labels << job["label"].toString();
        QVERIFY2(labels.contains(u"Import \u201CQuay Notes\u201D"_qs), qPrintable(labels.join(u", ")));
    }

    // What a job was asked may name a closed photo by its file name at a path outside its folders: a
    // copy of it read again while it was closed. The job touches the closed collection (the copy is
    // one of its photos): its words rest sealed while the collection is closed, whether or not a
    // public photo has the same name, and the library's files hold the name nowhere; opened, the
    // job's words are back as they were.
    void noJobAskedAboutACopyNamesAClosedPhoto_data()
    {
        QTest::addColumn<bool>("publicNamesake"); // a public photo has the same file name
        QTest::newRow("a name only the closed photo has") << false;
        QTest::newRow("a public photo of the same name") << true;
    }
    void noJobAskedAboutACopyNamesAClosedPhoto()
    {
        QFETCH(bool, publicNamesake);
        sealing::Library lib;
        const QString name = u"heron-quill.jpg"_qs;
        QVERIFY(fixtures::writePhoto(lib.at("Secret/" + name), 77));
        standin::writePhotos(lib.at("Public"), 2, 20);
        if (publicNamesake)
            QVERIFY(fixtures::writePhoto(lib.at("Public/" + name), 78));
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(engine.start());
        QVERIFY(sealing::imported(engine, lib.root));
        const qint64 secret = standin::collectionIdNamed(engine, "Secret");
        QVERIFY(secret > 0);
        QVERIFY(sealing::lock(engine, secret));
        QCOMPARE(sealing::relock(engine, secret), 200);

        const QString copy = lib.dir.filePath("Elsewhere/" + name);
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()) && QFile::copy(lib.at("Secret/" + name), copy));
        const QJsonArray paths{copy, "/proc/self/root" + copy};
        const qint64 job = engine.send("POST", "api/reindex", {{"paths", paths}}).object().value("id").toInteger();
        QVERIFY(job > 0);
        QCOMPARE(standin::waitForJob(engine, job).value("state").toString(), u"done"_qs);
        const auto asked = [&] { return lib.rows(QStringLiteral("SELECT resume_info FROM jobs WHERE id = %1").arg(job)).value(0).value(0).toString(); };
        const auto holdingCopy = [&] {
            QStringList found;
            QDirIterator it(lib.library, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                if (bytes.contains(copy.toUtf8()) || (!publicNamesake && bytes.contains(name.toUtf8())))
                    found << it.fileName();
            }
            return found;
        };
        QVERIFY2(!asked().contains(copy), qPrintable(asked()));
        QVERIFY(!engine.get("api/jobs").body.contains(copy.toUtf8()));

        QCOMPARE(sealing::unlock(engine, secret), 200);
        const QString words = asked();
        QVERIFY2(words.contains(copy), qPrintable(words));
        QCOMPARE(sealing::relock(engine, secret), 200);
        QCOMPARE(holdingCopy(), QStringList());
        QVERIFY(!engine.get("api/jobs").body.contains(name.toUtf8()) || publicNamesake);
        QCOMPARE(sealing::unlock(engine, secret), 200);
        QCOMPARE(asked(), words);
    }

    // An album holding only closed photos is absent while they are: not listed, not read by id, not
    // in the catalog's file. One that holds a public photo too stays, without the closed ones. Both
    // come back whole when the collection opens.
    void anAlbumOfClosedPhotosIsAbsentWhileClosed()
    {
        sealing::SecretLibrary lib;
        QVERIFY(lib.start(1));
        const StandinProcess &engine = *lib.engine;
        const QJsonArray secretPhotos{lib.rows("SELECT id FROM files WHERE path LIKE '%/Secret/%' ORDER BY id").value(0).value(0).toLongLong(),
                                      lib.rows("SELECT id FROM files WHERE path LIKE '%/Secret/%' ORDER BY id").value(1).value(0).toLongLong()};
        const qint64 publicPhoto = lib.count("SELECT id FROM files WHERE path LIKE '%/Public/%'");
        QVERIFY(secretPhotos.at(1).toInteger() > 0 && publicPhoto > 0);
        const auto makeAlbum = [&](const char *name, const QJsonArray &photos) {
            const qint64 album = engine.send("POST", "api/albums", {{"name", name}, {"parent_id", 0}}).object().value("id").toInteger();
            return album > 0 && engine.send("POST", sealing::route("api/albums/%1/files", album), {{"file_ids", photos}}).status == 200 ? album : 0;
        };
        const qint64 hiddenAlbum = makeAlbum("Zanzibar Evenings", secretPhotos);
        const qint64 mixedAlbum = makeAlbum("Mixed", QJsonArray{secretPhotos.at(0), publicPhoto});
        QVERIFY(hiddenAlbum > 0 && mixedAlbum > 0);
        const auto albumNames = [&] {
            QStringList names;
            for (const QJsonValue &album : engine.get("api/albums").object().value("albums").toArray())
                names << album["name"].toString();
            return names;
        };
        QVERIFY(sealing::lock(engine, lib.secret));
        QCOMPARE(sealing::relock(engine, lib.secret), 200);
        QCOMPARE(albumNames(), QStringList{"Mixed"});
        QCOMPARE(engine.get(sealing::route("api/albums/%1/file-ids", hiddenAlbum)).status, 404);
        QCOMPARE(engine.get("api/images", standin::query({{"album", QString::number(hiddenAlbum)}})).status, 404);
        QCOMPARE(engine.get(sealing::route("api/albums/%1/file-ids", mixedAlbum)).object().value("file_ids").toArray(), QJsonArray{publicPhoto});
        QFile catalog(lib.library + "/catalog.sqlite");
        QVERIFY(catalog.open(QIODevice::ReadOnly));
        QVERIFY(!catalog.readAll().contains("Zanzibar Evenings"));
        catalog.close();
        // An album made meanwhile takes a new id, never the absent one's.
        QVERIFY(engine.send("POST", "api/albums", {{"name", "Later"}, {"parent_id", 0}}).object().value("id").toInteger() > mixedAlbum);

        QCOMPARE(sealing::unlock(engine, lib.secret), 200);
        QCOMPARE(albumNames().size(), 3);
        QVERIFY(albumNames().contains("Zanzibar Evenings"));
        QCOMPARE(engine.get(sealing::route("api/albums/%1/file-ids", hiddenAlbum)).object().value("file_ids").toArray().size(), 2);
        QCOMPARE(engine.get(sealing::route("api/albums/%1/file-ids", mixedAlbum)).object().value("file_ids").toArray().size(), 2);
    }

    // A closed collection knows its photos by content: a copy of its folder elsewhere (another
    // volume, the drive back at another mount point) is left out of an import and counted as a
    // locked collection's, with no collection made for it; a public photo beside the copies comes in.
    void aCopyOfAClosedPhotoElsewhereStaysOut_data()
    {
        QTest::addColumn<bool>("copyIsTheImportedFolder");
        QTest::newRow("the copy's parent imported") << false;
        QTest::newRow("the copy imported") << true;
    }
    void aCopyOfAClosedPhotoElsewhereStaysOut()
    {
        QFETCH(bool, copyIsTheImportedFolder);
        sealing::SecretLibrary lib;
        QVERIFY(lib.start(1));
        const StandinProcess &engine = *lib.engine;
        QVERIFY(sealing::lock(engine, lib.secret));
        QCOMPARE(sealing::relock(engine, lib.secret), 200);
        const QString drive = lib.dir.filePath("DRIVE1");
        QVERIFY(copySecretTo(lib, drive + "/Secret"));
        QVERIFY(fixtures::writePhoto(drive + "/Secret/plain.jpg", 4242));
        const QJsonObject job = standin::importFolder(engine, copyIsTheImportedFolder ? drive + "/Secret" : drive);
        QCOMPARE(job.value("state").toString(), u"done"_qs);
        QVERIFY2(job.value("result").toString().contains(u"2 in a locked collection left out"), qPrintable(job.value("result").toString()));
        QCOMPARE(lib.paths().filter(drive), QStringList{drive + "/Secret/plain.jpg"});
        // The closed photos' records come back at their own paths when it opens.
        QCOMPARE(sealing::unlock(engine, lib.secret), 200);
        QCOMPARE(lib.paths().filter("/Root/Secret/").size(), 2);
    }

    // Left empty, a collection made for the copies goes: its name would tell where they are.
    void aFolderOfOnlyCopiesGetsNoCollection()
    {
        sealing::SecretLibrary lib;
        QVERIFY(lib.start(1));
        const StandinProcess &engine = *lib.engine;
        QVERIFY(sealing::lock(engine, lib.secret));
        QCOMPARE(sealing::relock(engine, lib.secret), 200);
        const QString moved = lib.dir.filePath("Other Volume/Hidden Trip");
        QVERIFY(copySecretTo(lib, moved));
        const QJsonObject job = standin::importFolder(engine, lib.dir.filePath("Other Volume"));
        QVERIFY2(job.value("result").toString().contains(u"2 in a locked collection left out"), qPrintable(job.value("result").toString()));
        const QStringList collections = lib.collections();
        QVERIFY2(collections.filter("Hidden Trip").isEmpty(), qPrintable(collections.join(u", ")));
        QCOMPARE(lib.count("SELECT COUNT(*) FROM sources WHERE path LIKE '%Other Volume%'"), 0);
    }

    // While it is open, a protected collection imported on its own takes the new files of its folder
    // from an import of the folder above it, instead of leaving them out.
    void anImportOfTheParentAddsToAnOpenCollection()
    {
        sealing::Library lib;
        standin::writePhotos(lib.at("Secret"), 2, 10);
        standin::writePhotos(lib.at("Public"), 1, 20);
        StandinProcess engine(lib.library, standin::slowJobs(0));
        QVERIFY(engine.start());
        QVERIFY(sealing::imported(engine, lib.at("Secret")));
        const qint64 secret = standin::collectionIdNamed(engine, "Secret");
        QVERIFY(sealing::lock(engine, secret));
        QVERIFY(fixtures::writePhoto(lib.at("Secret/new-one.jpg"), 777));
        const QJsonObject job = standin::importFolder(engine, lib.root);
        QCOMPARE(job.value("state").toString(), u"done"_qs);
        QVERIFY2(!job.value("result").toString().contains(u"left out"), qPrintable(job.value("result").toString()));
        QCOMPARE(lib.count(QStringLiteral("SELECT collection_id FROM files WHERE path = '%1'").arg(lib.at("Secret/new-one.jpg"))), secret);
        // It closes and opens with the rest.
        QCOMPARE(sealing::relock(engine, secret), 200);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM files WHERE path LIKE '%/Secret/%'"), 0);
        QCOMPARE(sealing::unlock(engine, secret), 200);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM files WHERE path LIKE '%/Secret/%'"), 3);
    }

    // A protected photo whose file is gone is marked missing, as others are, and stays so through a
    // close and an opening.
    void aProtectedPhotoWhoseFileIsGoneIsMissing()
    {
        sealing::SecretLibrary lib;
        QVERIFY(lib.start(1));
        const StandinProcess &engine = *lib.engine;
        QVERIFY(sealing::lock(engine, lib.secret));
        const QString gone = lib.paths().filter("/Secret/").value(0);
        QVERIFY(QFile::remove(gone));
        const QJsonObject job = standin::importFolder(engine, lib.root);
        QVERIFY2(job.value("result").toString().contains(u"1 missing from disk"), qPrintable(job.value("result").toString()));
        const QString missing = QStringLiteral("SELECT missing FROM files WHERE path = '%1'").arg(gone);
        QCOMPARE(lib.count(missing), 1);
        QCOMPARE(sealing::image(engine, lib.count(QStringLiteral("SELECT id FROM files WHERE path = '%1'").arg(gone))).value("missing").toBool(), true);
        QCOMPARE(sealing::relock(engine, lib.secret), 200);
        QCOMPARE(sealing::unlock(engine, lib.secret), 200);
        QCOMPARE(lib.count(missing), 1);
    }

    // A protected folder renamed or moved is followed: while open, at once; renamed while closed, at
    // the first import once it is open. Its records take the files' new paths with their ids and
    // marks, the collection takes the folder's new name, no public collection is made of them, and
    // after the next close nothing of them is listed.
    void aRenamedProtectedFolderIsFollowed_data()
    {
        QTest::addColumn<bool>("whileClosed");
        QTest::addColumn<QString>("to"); // below Root
        QTest::newRow("renamed while open") << false << QStringLiteral("Hidden");
        QTest::newRow("moved while open") << false << QStringLiteral("Deeper/Secret");
        QTest::newRow("renamed while closed") << true << QStringLiteral("Hidden");
    }
    void aRenamedProtectedFolderIsFollowed()
    {
        QFETCH(bool, whileClosed);
        QFETCH(QString, to);
        sealing::SecretLibrary lib;
        QVERIFY(lib.start(1));
        const StandinProcess &engine = *lib.engine;
        const QList<QVariantList> before = lib.rows("SELECT id, name FROM files WHERE path LIKE '%/Secret/%' ORDER BY id");
        QCOMPARE(before.size(), 2);
        QCOMPARE(engine.send("PUT", sealing::route("api/images/%1/decision", before.at(0).value(0).toLongLong()), {{"decision", "keep"}, {"stars", 5}}).status,
                 200);
        QVERIFY(sealing::lock(engine, lib.secret));
        if (whileClosed)
            QCOMPARE(sealing::relock(engine, lib.secret), 200);
        QVERIFY(QDir().mkpath(QFileInfo(lib.at(to)).path()));
        QVERIFY(QDir().rename(lib.at("Secret"), lib.at(to)));
        if (whileClosed) {
            QVERIFY(sealing::imported(engine, lib.root));
            QCOMPARE(sealing::unlock(engine, lib.secret), 200);
        }
        QVERIFY(sealing::imported(engine, lib.root));
        const QList<QVariantList> after = lib.rows("SELECT id, name, collection_id FROM files WHERE path LIKE '%" + to + "/%' ORDER BY id");
        QCOMPARE(after.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(after.at(i).value(0).toLongLong(), before.at(i).value(0).toLongLong());
            QCOMPARE(after.at(i).value(2).toLongLong(), lib.secret);
        }
        QCOMPARE(sealing::image(engine, before.at(0).value(0).toLongLong()).value("user_stars").toInt(), 5);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM files WHERE path LIKE '%/Root/Secret/%'"), 0);
        QCOMPARE(lib.rows(QStringLiteral("SELECT name, dir_path FROM collections WHERE id = %1").arg(lib.secret)).value(0),
                 (QVariantList{QFileInfo(lib.at(to)).fileName(), lib.at(to)}));
        // Closed again, nothing of it is listed, and an import leaves its files out.
        QCOMPARE(sealing::relock(engine, lib.secret), 200);
        QCOMPARE(lib.count("SELECT COUNT(*) FROM files WHERE path LIKE '%" + to + "/%'"), 0);
        const QJsonObject job = standin::importFolder(engine, lib.root);
        QVERIFY2(job.value("result").toString().contains(u"2 in a locked collection left out"), qPrintable(job.value("result").toString()));
        QCOMPARE(lib.count("SELECT COUNT(*) FROM files WHERE path LIKE '%" + to + "/%'"), 0);
    }
};

KORIMBEL_TEST_MAIN(StandinSealingTest)
#include "tst_standinsealing.moc"
