// A closed collection's files put back on disk with new identities, on the real stand-in engine:
// its folder restored from a copy, or met again on a drive mounted under another device number, is
// kept out of the catalog by path while it is closed, and the opening gives everything back. An
// opening is all or nothing: what an earlier engine catalogued meanwhile at its paths is folded
// into its photos, or the opening changes nothing and says why. A close takes along its own files
// catalogued elsewhere instead of forgetting them. A clean stop that cannot close says so, and the
// next start closes before it serves.

#include "EngineHolds.h"
#include "SealingFixture.h"

#include "support/TestMain.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <memory>

using standin::EngineHolds;

namespace putback {

// A library whose "Root" holds "Trip" (3 photos, protected) and "Other" (1), imported as one, with
// marks the user made on Trip's photos; the catalog read from outside.
struct MarkedTrip : sealing::Library
{
    EngineHolds holds{{}};
    std::unique_ptr<StandinProcess> engine;
    qint64 trip = 0;
    qint64 other = 0;
    qint64 album = 0;
    QList<qint64> photos; // Trip/p000.jpg, p001.jpg, p002.jpg

    // Starts the engine with the switches, a device shift when it is not 0.
    bool startEngine(int deviceShift = 0)
    {
        if (!holds.shiftDevices(quint64(deviceShift)))
            return false;
        engine = std::make_unique<StandinProcess>(library, holds.environment());
        return engine->start();
    }
    bool stopEngine() { return engine->shutdown(); }

    bool make()
    {
        standin::writePhotos(at("Trip"), 3, 10);
        standin::writePhotos(at("Other"), 1, 40);
        if (!startEngine() || !sealing::imported(*engine, root))
            return false;
        trip = standin::collectionIdNamed(*engine, "Trip");
        other = standin::collectionIdNamed(*engine, "Other");
        for (const char *name : {"Trip/p000.jpg", "Trip/p001.jpg", "Trip/p002.jpg"})
            photos << photoAt(QString::fromLatin1(name));
        if (trip <= 0 || other <= 0 || photos.contains(0))
            return false;
        const StandinProcess &e = *engine;
        const QJsonArray people{QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", QJsonArray{sealing::face(photos[0], 1)}}}};
        if (e.send("POST", "api/faces/import", {{"people", people}}).status != 200)
            return false;
        const qint64 person = count(QStringLiteral("SELECT person_id FROM faces WHERE file_id = %1").arg(photos[0]));
        album = e.send("POST", "api/albums", {{"name", "Holiday"}, {"parent_id", 0}}).object().value("id").toInteger();
        const QJsonObject exif{{"make", "Brightfield"}, {"model", "Pocket 7"}, {"iso", 200}, {"datetime_original", "2021-06-01T10:20:30+02:00"},
                               {"fnumber", 2.8}, {"exposure_time", 0.01}, {"focal_length", 35}, {"latitude", 46.5}, {"longitude", 7.25}};
        return person > 0 && album > 0 && e.send("PUT", sealing::route("api/persons/%1", person), {{"name", "Aunt Vera"}}).status == 200
               && e.send("PUT", sealing::route("api/images/%1/decision", photos[0]), {{"decision", "keep"}, {"stars", 4}}).status == 200
               && e.send("POST", sealing::route("api/images/%1/rotate", photos[1]), {{"direction", "cw"}}).status == 200
               && e.send("PUT", sealing::route("api/images/%1/exif", photos[0]), exif).status == 200
               && e.send("POST", sealing::route("api/albums/%1/files", album), {{"file_ids", QJsonArray{photos[0], photos[2]}}}).status == 200
               && e.send("PUT", "api/bookmarks", {{"collection", trip}, {"kind", "photo"}, {"ref", QString::number(photos[1])}}).status == 200
               && sealing::lock(e, trip) && standin::waitUntilIdle(e);
    }

    // What the engine answers about Trip's photos and what hangs on them, photo by photo.
    QList<QByteArray> answers() const
    {
        QList<QByteArray> found;
        // A list's mark tells how far the catalog's changes went, and moves on with every lock.
        static const QRegularExpression mark(QStringLiteral(",\"mark\":\"[^\"]*\""));
        const auto get = [&](const QString &path, const QUrlQuery &query = {}) {
            const HttpResult answer = engine->get(path, query);
            found << QByteArray::number(answer.status) + ' ' + path.toUtf8() + ' ' + QString::fromUtf8(answer.body).remove(mark).toUtf8();
        };
        for (const qint64 id : photos) {
            get(sealing::route("api/images/%1", id));
            get(sealing::route("api/images/%1/people", id));
        }
        get(sealing::route("api/albums/%1/file-ids", album));
        get("api/persons");
        get("api/bookmarks", standin::query({{"collection", QString::number(trip)}}));
        get("api/images", standin::query({{"collection", QString::number(trip)}, {"order", "name"}}));
        get("api/collections");
        return found;
    }

    // The photos of the album "Holiday", in id order.
    QList<qint64> albumPhotos() const
    {
        QList<qint64> ids;
        for (const QJsonValue &id : engine->get(sealing::route("api/albums/%1/file-ids", album)).object().value("file_ids").toArray())
            ids << id.toInteger();
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // The catalog's rows and log on disk name none of Trip's paths.
    bool catalogNamesNoTripPath() const
    {
        for (const char *suffix : {"", "-wal"}) {
            QFile file(library + QStringLiteral("/catalog.sqlite") + QLatin1String(suffix));
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(QFile::encodeName(at("Trip/"))))
                return false;
        }
        return true;
    }
    int photosAtTrip() const { return int(count(QStringLiteral("SELECT COUNT(*) FROM files WHERE path LIKE '%/Trip/%'"))); }
};

// Puts the folder back from a copy made of it: the same files under new identities, as a restore
// from a backup gives them (the copy is made while the originals still hold their inodes).
bool putBackFromACopy(const QString &folder, const QString &copy)
{
    if (!QDir().mkpath(copy))
        return false;
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        if (!QFile::copy(folder + u'/' + name, copy + u'/' + name))
            return false;
    }
    return QDir(folder).removeRecursively() && QDir().rename(copy, folder);
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(testing::hangGuardMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A small file system mounted over a folder for one test; mounting needs root.
class Drive
{
public:
    Drive(QString folder, QString spare) : m_folder(std::move(folder)), m_spare(std::move(spare))
    {
        m_mounted = QDir().mkpath(m_folder) && mount(m_folder);
    }
    ~Drive()
    {
        for (const auto &[folder, mounted] : {std::pair{m_folder, m_mounted}, std::pair{m_spare, m_spareMounted}}) {
            if (mounted)
                run(QStringLiteral("umount"), {folder});
        }
    }
    bool mounted() const { return m_mounted; }
    // Unplugged and plugged in again: the same files, under another device number (the one it had
    // goes to another drive meanwhile, as it may on a busy machine).
    bool replug(const QString &aside)
    {
        if (!QDir().mkpath(aside) || !run(QStringLiteral("cp"), {QStringLiteral("-a"), m_folder + QStringLiteral("/."), aside}))
            return false;
        m_mounted = !run(QStringLiteral("umount"), {m_folder});
        m_spareMounted = !m_mounted && QDir().mkpath(m_spare) && mount(m_spare);
        if (m_mounted || !m_spareMounted || !mount(m_folder))
            return false;
        m_mounted = true;
        return run(QStringLiteral("cp"), {QStringLiteral("-a"), aside + QStringLiteral("/."), m_folder});
    }

private:
    static bool mount(const QString &folder) { return run(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=16m", "tmpfs", folder}); }

    QString m_folder;
    QString m_spare;
    bool m_mounted = false;
    bool m_spareMounted = false;
};

} // namespace putback

class StandinPutBackTest : public QObject {
    Q_OBJECT
private slots:
    // While it is closed, its folder comes back with new identities: a copy put back on the same
    // disk, or every device number changed (the drives mounted again), or a drive of its own mounted
    // again. An import of the folder, of the folder above it, or a file read again, leaves its files
    // out and says so; the opening gives back every photo with its id and every mark, and nothing
    // was folded.
    void itsFolderPutBackStaysOutWhileClosed_data()
    {
        QTest::addColumn<QString>("change"); // "copy", "device numbers" or "drive"
        QTest::addColumn<QString>("reading"); // "folder", "parent" or "reindex"
        QTest::newRow("a copy put back, its folder imported") << u"copy"_qs << u"folder"_qs;
        QTest::newRow("a copy put back, the folder above imported") << u"copy"_qs << u"parent"_qs;
        QTest::newRow("a copy put back, a file read again") << u"copy"_qs << u"reindex"_qs;
        QTest::newRow("device numbers changed, the folder above imported") << u"device numbers"_qs << u"parent"_qs;
        QTest::newRow("its drive mounted again, its folder imported") << u"drive"_qs << u"folder"_qs;
    }
    void itsFolderPutBackStaysOutWhileClosed()
    {
        QFETCH(QString, change);
        QFETCH(QString, reading);
        putback::MarkedTrip lib;
        std::unique_ptr<putback::Drive> drive;
        if (change == u"drive") {
            drive = std::make_unique<putback::Drive>(lib.root, lib.dir.filePath("Spare"));
            if (!drive->mounted())
                QSKIP("mounting needs root");
        }
        QVERIFY(lib.make());
        const QList<QByteArray> open = lib.answers();
        QCOMPARE(sealing::relock(*lib.engine, lib.trip), 200);
        QCOMPARE(lib.photosAtTrip(), 0);

        if (change == u"copy") {
            QVERIFY(putback::putBackFromACopy(lib.at("Trip"), lib.dir.filePath("Backup")));
        } else if (change == u"drive") {
            QVERIFY(lib.stopEngine());
            QVERIFY(drive->replug(lib.dir.filePath("Aside")));
            QVERIFY(lib.startEngine());
        } else {
            QVERIFY(lib.stopEngine());
            QVERIFY(lib.startEngine(7));
        }
        if (reading == u"reindex") {
            QCOMPARE(lib.engine->send("POST", "api/reindex", {{"paths", QJsonArray{lib.at("Trip/p001.jpg")}}}).status, 403);
        } else if (reading == u"folder") {
            // At its path, whatever its identity: refused as its files are.
            QCOMPARE(lib.engine->send("POST", "api/sources", {{"path", lib.at("Trip")}, {"purpose", "analyze"}}).status, 403);
        } else {
            const QJsonObject job = standin::importFolder(*lib.engine, reading == u"folder" ? lib.at("Trip") : lib.root);
            QCOMPARE(job.value("state").toString(), u"done"_qs);
            QVERIFY2(job.value("result").toString().contains(u"3 in a locked collection left out"_qs), qPrintable(job.value("result").toString()));
        }
        QVERIFY(standin::waitUntilIdle(*lib.engine));
        QCOMPARE(lib.photosAtTrip(), 0);
        QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM collections WHERE name = 'Trip'")), 1);
        QVERIFY(lib.catalogNamesNoTripPath());

        const HttpResult opened = lib.engine->send("POST", sealing::route("api/collections/%1/unlock", lib.trip), sealing::password);
        QCOMPARE(opened.status, 200);
        QCOMPARE(opened.object().value("folded").toInt(-1), 0);
        QCOMPARE(lib.answers(), open);
    }

    // A catalog an earlier engine wrote, which knew a closed folder by identity only: the folder
    // came back with new identities and was imported as a new collection of the same name, and the
    // user went on with those photos. The opening folds each one into the photo of its path: every
    // photo comes back with its id and marks, what the user did to the newcomer joins it where it
    // has none, the newcomers and their collection go, and the answer says how many were folded.
    // Closed and opened again, nothing more goes.
    void anOpeningFoldsWhatWasCataloguedAtItsPaths()
    {
        putback::MarkedTrip lib;
        QVERIFY(lib.make());
        // A public photo in the album keeps it there while Trip is closed, for the newcomer to join.
        const qint64 otherPhoto = lib.photoAt(QStringLiteral("Other/p000.jpg"));
        QVERIFY(otherPhoto > 0);
        QCOMPARE(lib.engine->send("POST", sealing::route("api/albums/%1/files", lib.album), {{"file_ids", QJsonArray{otherPhoto}}}).status, 200);
        const QList<QByteArray> open = lib.answers();
        QCOMPARE(sealing::relock(*lib.engine, lib.trip), 200);
        QVERIFY(lib.stopEngine());
        QVERIFY(standin::changeCatalog(lib.library, {QStringLiteral("DELETE FROM sealed_paths")}));
        QVERIFY(lib.startEngine(7));
        const StandinProcess &engine = *lib.engine;
        QCOMPARE(standin::importFolder(engine, lib.root).value("result").toString().section(u',', 0, 0), u"3 added"_qs);
        const qint64 newTrip = lib.count(QStringLiteral("SELECT id FROM collections WHERE name = 'Trip' AND id <> %1").arg(lib.trip));
        QList<qint64> newcomers;
        for (const char *name : {"Trip/p000.jpg", "Trip/p001.jpg", "Trip/p002.jpg"})
            newcomers << lib.photoAt(QString::fromLatin1(name));
        QVERIFY(newTrip > 0 && !newcomers.contains(0));
        // The user's work on them: p000 has its own stars, p001 no decision and no album place.
        QCOMPARE(engine.send("PUT", sealing::route("api/images/%1/decision", newcomers[0]), {{"decision", "delete"}, {"stars", 2}}).status, 200);
        QCOMPARE(engine.send("PUT", sealing::route("api/images/%1/decision", newcomers[1]), {{"decision", "keep"}, {"stars", 5}}).status, 200);
        QCOMPARE(engine.send("POST", sealing::route("api/albums/%1/files", lib.album), {{"file_ids", QJsonArray{newcomers[1]}}}).status, 200);

        for (int round = 0; round < 2; ++round) {
            const HttpResult opened = engine.send("POST", sealing::route("api/collections/%1/unlock", lib.trip), sealing::password);
            QCOMPARE(opened.status, 200);
            QCOMPARE(opened.object().value("folded").toInt(-1), round == 0 ? 3 : 0);
            const QJsonObject first = sealing::image(engine, lib.photos[0]);
            QCOMPARE(first.value("user_decision").toString(), u"keep"_qs);
            QCOMPARE(first.value("user_stars").toInt(), 4);
            QCOMPARE(first.value("make").toString(), u"Brightfield"_qs);
            const QJsonObject second = sealing::image(engine, lib.photos[1]);
            QCOMPARE(second.value("user_decision").toString(), u"keep"_qs);
            QCOMPARE(second.value("user_stars").toInt(), 5);
            QCOMPARE(second.value("user_rotation").toInt(), 90);
            QList<qint64> inAlbum{lib.photos[0], lib.photos[1], lib.photos[2], otherPhoto};
            std::sort(inAlbum.begin(), inAlbum.end());
            QCOMPARE(lib.albumPhotos(), inAlbum);
            for (const qint64 id : newcomers)
                QCOMPARE(engine.get(sealing::route("api/images/%1", id)).status, 404);
            QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM collections WHERE id = %1").arg(newTrip)), 0);
            QCOMPARE(sealing::photosIn(engine, lib.trip), 3);
            QCOMPARE(sealing::photosIn(engine, 0), 4);
            QVERIFY(engine.get("api/persons").body.contains("Aunt Vera"));
            QCOMPARE(engine.get(sealing::route("api/images/%1/people", lib.photos[0])).object().value("persons").toArray().size(), 1);
            QCOMPARE(sealing::relock(engine, lib.trip), 200);
            QCOMPARE(lib.photosAtTrip(), 0);
        }
        // All that was not joined is as it was.
        QCOMPARE(sealing::unlock(engine, lib.trip), 200);
        const QList<QByteArray> back = lib.answers();
        QCOMPARE(back.size(), open.size());
        for (qsizetype i = 0; i < open.size(); ++i) {
            if (open.at(i).contains("/images/" + QByteArray::number(lib.photos[1]) + ' ') || open.at(i).contains("file-ids")
                || open.at(i).contains("api/images ") || open.at(i).contains("api/collections "))
                continue; // the photo that took the newcomer's decision, and the lists that show it
            QCOMPARE(back.at(i), open.at(i));
        }
    }

    // The photos at its paths are another protected collection's now: they can't be folded, so the
    // opening changes nothing, keeps its seal and says why. Once that protection is removed, the
    // opening folds them.
    void anOpeningThatCannotPlaceEveryPhotoChangesNothing()
    {
        putback::MarkedTrip lib;
        QVERIFY(lib.make());
        QCOMPARE(sealing::relock(*lib.engine, lib.trip), 200);
        QVERIFY(lib.stopEngine());
        QVERIFY(standin::changeCatalog(lib.library, {QStringLiteral("DELETE FROM sealed_paths")}));
        QVERIFY(lib.startEngine(7));
        const StandinProcess &engine = *lib.engine;
        QCOMPARE(standin::importFolder(engine, lib.at("Trip")).value("result").toString().section(u',', 0, 0), u"3 added"_qs);
        const qint64 newTrip = lib.count(QStringLiteral("SELECT id FROM collections WHERE name = 'Trip' AND id <> %1").arg(lib.trip));
        QVERIFY(newTrip > 0);
        QVERIFY(sealing::lock(engine, newTrip));
        const QByteArray record = lib.sealedRecord(lib.trip);
        QVERIFY(!record.isEmpty());

        const HttpResult refused = engine.send("POST", sealing::route("api/collections/%1/unlock", lib.trip), sealing::password);
        QCOMPARE(refused.status, 500);
        QCOMPARE(refused.object().value("error").toString(),
                 u"The collection could not be opened, and stays locked: 3 of its 3 photos could not be put back: another protected"
                 " collection holds their files"_qs);
        QCOMPARE(lib.sealedRecord(lib.trip), record);
        for (const qint64 id : lib.photos)
            QCOMPARE(engine.get(sealing::route("api/images/%1", id)).status, 404);
        QCOMPARE(sealing::photosIn(engine, lib.trip), 0);

        QCOMPARE(standin::jobEnd(engine, engine.request("DELETE", sealing::route("api/collections/%1/lock", newTrip), {},
                                                        sealing::json(sealing::password))),
                 u"done"_qs);
        const HttpResult opened = engine.send("POST", sealing::route("api/collections/%1/unlock", lib.trip), sealing::password);
        QCOMPARE(opened.status, 200);
        QCOMPARE(opened.object().value("folded").toInt(-1), 3);
        QCOMPARE(sealing::photosIn(engine, lib.trip), 3);
        QCOMPARE(sealing::image(engine, lib.photos[0]).value("user_stars").toInt(), 4);
    }

    // A photo of its folder that another collection holds (as an earlier engine could leave it) is
    // one of its own files at its own path, not a link to one: a close takes it along with the tree,
    // and the opening gives it back in the tree with its id, never as a photo forgotten.
    void aCloseTakesItsOwnFileCataloguedElsewhereAlong()
    {
        putback::MarkedTrip lib;
        QVERIFY(lib.make());
        // Killed while it is open: the catalog holds the tree as it was.
        lib.engine->kill();
        QVERIFY(standin::changeCatalog(lib.library, {QStringLiteral("UPDATE files SET collection_id = %1 WHERE id = %2").arg(lib.other).arg(lib.photos[2])}));
        QVERIFY(lib.startEngine());
        QCOMPARE(lib.photosAtTrip(), 0);
        QCOMPARE(lib.count(QStringLiteral("SELECT COUNT(*) FROM removed_photos")), 0);
        QVERIFY(lib.catalogNamesNoTripPath());
        QCOMPARE(sealing::unlock(*lib.engine, lib.trip), 200);
        const QJsonObject back = sealing::image(*lib.engine, lib.photos[2]);
        QCOMPARE(back.value("collection_id").toInteger(), lib.trip);
        QCOMPARE(sealing::photosIn(*lib.engine, lib.trip), 3);
        QCOMPARE(lib.albumPhotos(), (QList<qint64>{lib.photos[0], lib.photos[2]}));
    }

    // A full disk at a relock answers 500 and leaves it open; at a clean stop the engine says which
    // collection it could not close, or that it could not empty the catalog's log, and exits with 4,
    // losing nothing. A start on the full disk refuses to serve; once there is room, the start
    // closes it and empties the log before it answers, and the opening gives everything back.
    void aCleanStopThatCannotCloseSaysSo_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("said");
        QTest::newRow("the close") << u"close"_qs << u"could not be closed: database or disk is full"_qs;
        QTest::newRow("emptying the log") << u"truncate-log"_qs
                                          << u"the catalog's log could not be emptied after the protected collections closed: database or"
                                             " disk is full"_qs;
    }
    void aCleanStopThatCannotCloseSaysSo()
    {
        QFETCH(QString, step);
        QFETCH(QString, said);
        putback::MarkedTrip lib;
        QVERIFY(lib.make());
        const QList<QByteArray> open = lib.answers();
        QVERIFY(lib.holds.failStep(step, true));
        if (step == u"close") {
            QCOMPARE(sealing::relock(*lib.engine, lib.trip), 500);
            QCOMPARE(sealing::photosIn(*lib.engine, lib.trip), 3);
        }
        lib.engine->request("POST", "api/shutdown");
        QVERIFY(lib.engine->waitForExit());
        QProcess &stopped = lib.engine->process();
        QCOMPARE(stopped.exitStatus(), QProcess::NormalExit);
        QCOMPARE(stopped.exitCode(), 4);
        const QString error = QString::fromUtf8(stopped.readAllStandardError());
        QVERIFY2(error.contains(said), qPrintable(error));
        if (step == u"close")
            QVERIFY2(error.contains(QStringLiteral("the protected collection \u201CTrip\u201D (%1)").arg(lib.trip)), qPrintable(error));
        // Nothing lost.
        QCOMPARE(lib.photosAtTrip(), step == u"close" ? 3 : 0);

        // No room yet: no start serves it.
        StandinProcess refused(lib.library, lib.holds.environment());
        refused.port = standin::freePort();
        QVERIFY(!refused.start());
        QCOMPARE(refused.process().exitCode(), 1);

        QVERIFY(lib.holds.failStep(step, false));
        QVERIFY(lib.startEngine());
        QCOMPARE(lib.photosAtTrip(), 0);
        QVERIFY(lib.catalogNamesNoTripPath());
        QCOMPARE(sealing::unlock(*lib.engine, lib.trip), 200);
        QCOMPARE(lib.answers(), open);
    }
};

KORIMBEL_TEST_MAIN(StandinPutBackTest)
#include "tst_standinputback.moc"
