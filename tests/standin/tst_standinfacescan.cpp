// Face scans from the store against the real stand-in: the engine's own scan and, with the
// engine's recognition switched off, the scan on this computer; both find the portrait's person,
// whose name survives a rescan.

#include "CatalogRows.h"
#include "PhotoFixtures.h"
#include "SlowJobs.h"
#include "StandinProcess.h"
#include "store/StoreFixture.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using standin::StandinProcess;
using testing::await;

namespace {

// An absolute path outside the source tree: where the picture is missing, start() warns and
// returns false, so the tests fail instead of being skipped.
const QString portraitSource = QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg");

// A second frame of the portrait, as the demo library makes it: a centre crop, smaller, brighter.
bool writeDerivedFrame(const QString &path)
{
    // A missing or undecodable picture gives a null image, which ends the function before its
    // width is used below.
    QImage image(portraitSource);
    if (image.isNull())
        return false;
    // The side comes from the width alone, and the crop is centred in both directions: a 400 x 400
    // picture gives side 368, cut from offset 16, 16.
    const int side = int(image.width() * 0.92);
    image = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side)
                .scaled(288, 288, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB32);
    // The pixels are rewritten in place. Reading a row as QRgb is valid only because the image was
    // converted to Format_RGB32 above, with 32 bits per pixel.
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = row[x];
            // Six percent brighter in whole numbers: 200 becomes 212, while 250 would become 265
            // and is held at 255. Without the limit, qRgb would keep only the low eight bits, and
            // 265 would turn into a dark 9.
            row[x] = qRgb(std::min(255, qRed(p) * 106 / 100), std::min(255, qGreen(p) * 106 / 100),
                          std::min(255, qBlue(p) * 106 / 100));
        }
    }
    return image.save(path, "JPEG", 85);
}

// One temporary library with its engine and a store connected to it. The other methods use the
// store and the portrait's ids, so they may be called only after start() has returned true.
struct ScanLibrary {
    explicit ScanLibrary(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
        : engine(library.filePath(QStringLiteral("L.korimbel")), std::move(environment))
    {
    }

    // The order of these members matters. The engine's path is built from library, so library must
    // come first. Destruction runs backwards: the store goes before the fixture that supplied its
    // services, and the engine before the folder holding its library.
    QTemporaryDir library;
    QTemporaryDir photos;
    StandinProcess engine;
    testing::StoreFixture fixture;
    std::unique_ptr<LibraryStore> store;
    QList<qint64> portraitIDs; // the portrait and its second frame

    // Prepares the photos, starts the engine, imports, and only then builds the store. A false
    // return can leave the store null.
    bool start()
    {
        if (!QFile::copy(portraitSource, photos.filePath(QStringLiteral("portrait.jpg")))) {
            qWarning("no portrait at %s", qPrintable(portraitSource));
            return false;
        }
        if (!writeDerivedFrame(photos.filePath(QStringLiteral("portrait_frame.jpg")))) {
            qWarning("the portrait's second frame could not be made");
            return false;
        }
        // A third photo whose name lacks "portrait", so it is imported and scanned but stays out
        // of portraitIDs.
        fixtures::writePhoto(photos.filePath(QStringLiteral("plain.jpg")), 31);
        if (!engine.start()) {
            qWarning("the stand-in did not start");
            return false;
        }
        if (standin::importFolder(engine, photos.path()).value(QStringLiteral("state")).toString() != u"done")
            return false;
        const QJsonArray images = engine.get(QStringLiteral("api/images"), standin::query({{"limit", "100"}}))
                                      .object()
                                      .value(QStringLiteral("images"))
                                      .toArray();
        // The ids follow the order of the engine's listing, so the first one may belong to either
        // frame.
        for (const QJsonValue &image : images) {
            if (image[QStringLiteral("path")].toString().contains(QStringLiteral("portrait")))
                portraitIDs.append(image[QStringLiteral("id")].toInteger());
        }
        fixture.defaults->setValue(QStringLiteral("enginePort"), engine.port);
        // The job follower polls the real engine: on the real clock, not the tests' fast one.
        LibraryStore::Services services{*fixture.defaults, Clock::system(), *fixture.diagnostics, {}, [] { return false; },
                                        QStringLiteral("9.9 (b99)"), std::nullopt};
        services.monitorHealth = false;
        store = std::make_unique<LibraryStore>(services);
        // Exactly two: a portrait frame that was not imported, or was listed twice, fails here and
        // not later in the scan.
        return portraitIDs.size() == 2;
    }

    // The person holding the portrait's face; none when there is none.
    std::optional<Person> portraitPerson() const
    {
        // Asks for each person's photos in turn and looks for the first portrait id only. The
        // person is returned as a copy.
        for (const Person &person : store->persons()) {
            const QSet<qint64> photos = await(store->personPhotoIDs(person.id));
            if (photos.contains(portraitIDs.first()))
                return person;
        }
        return std::nullopt;
    }

    // Scans, names the portrait's person, scans again: the name is still there.
    void scanNameAndRescan()
    {
        // Collects the count of finished photos at each change. The store has no face scan to
        // report when none is running, hence the check before reading it.
        QList<qint64> progress;
        QObject::connect(store.get(), &LibraryStore::faceScanChanged, store.get(), [&] {
            if (store->faceScan())
                progress.append(store->faceScan()->done);
        });
        await(store->runFaceScan(std::nullopt));
        QVERIFY2(store->lastMessage().value_or(QString()).startsWith(QStringLiteral("Face scan finished \u2014 ")),
                 qPrintable(store->lastMessage().value_or(QString())));
        std::optional<Person> found = portraitPerson();
        QVERIFY(found);
        // The spaces around the name are deliberate: the comparison with plain "Ada" after the
        // rescan shows that they are trimmed on the way.
        QVERIFY(await(store->renamePerson(found->id, QStringLiteral("  Ada "))));
        // Checked before the rescan, because a second run counting from the start again would
        // break the ascending order. Equal neighbours are allowed.
        QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));

        await(store->runFaceScan(std::nullopt));
        // Looked up again through the photo, not the old id, so the check holds even if the rescan
        // gives the person a new id.
        found = portraitPerson();
        QVERIFY(found);
        QCOMPARE(found->name, QStringLiteral("Ada"));
        // Once the scan is over, neither its task nor its progress may remain in the store.
        QVERIFY(!store->faceScanTask());
        QVERIFY(!store->faceScan());

        // The engine's refusal reaches the message line in its own words.
        const QString withControl = QStringLiteral("A") + QChar(0x01) + QStringLiteral("B");
        QVERIFY(!await(store->renamePerson(found->id, withControl)));
        const QString refusal = store->lastMessage().value_or(QString());
        QVERIFY2(!refusal.isEmpty() && !refusal.startsWith(QStringLiteral("Engine returned")), qPrintable(refusal));
        // The refused rename must leave the earlier name in place.
        QVERIFY(!store->personNames().isEmpty());
        QCOMPARE(store->personNames().first(), QStringLiteral("Ada"));
    }
};

} // namespace

// Qt Test runs the private slots one after another. Each builds its own library and engine, so no
// names or faces carry over between them.
class StandinFaceScanTest : public QObject {
    Q_OBJECT
private slots:
    void engineScan()
    {
        ScanLibrary lib;
        QVERIFY(lib.start());
        lib.scanNameAndRescan();
        // Both ways of scanning satisfy scanNameAndRescan(), so this check tells which one was in
        // use.
        QVERIFY(lib.store->engineFaceRecognition());
    }

    // A rescan reads an open protected collection's photos through its key, and keeps the faces of
    // a photo it cannot read: the named person keeps both of its photos.
    void aRescanKeepsFacesAndNamesItCannotRead()
    {
        // This test talks to the engine directly, without a store, and imports only the two
        // portrait frames, so every id belongs to the portrait.
        QTemporaryDir library;
        QTemporaryDir photos;
        QVERIFY(QFile::copy(portraitSource, photos.filePath(QStringLiteral("portrait.jpg"))));
        QVERIFY(writeDerivedFrame(photos.filePath(QStringLiteral("portrait_frame.jpg"))));
        const QString libraryPath = library.filePath(QStringLiteral("L.korimbel"));
        StandinProcess engine(libraryPath, standin::slowJobs(0));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value(QStringLiteral("state")).toString(), u"done"_qs);
        QList<qint64> ids;
        for (const QJsonValue &image : engine.get(QStringLiteral("api/images")).object().value(QStringLiteral("images")).toArray())
            ids.append(image[QStringLiteral("id")].toInteger());
        QCOMPARE(ids.size(), 2);
        // Starts a scan job, waits for it and returns its final state. An empty body names no
        // files.
        const auto scan = [&](const QJsonObject &body) {
            const qint64 job = engine.send("POST", QStringLiteral("api/faces/scan"), body).object().value(QStringLiteral("id")).toInteger();
            return standin::waitForJob(engine, job).value(QStringLiteral("state")).toString();
        };
        // The count of the person called Ada, or -1 when nobody has that name, which keeps a lost
        // name apart from a count of zero.
        const auto ada = [&] {
            for (const QJsonValue &person : engine.get(QStringLiteral("api/persons")).object().value(QStringLiteral("persons")).toArray()) {
                if (person[QStringLiteral("name")].toString() == u"Ada")
                    return person[QStringLiteral("count")].toInteger();
            }
            return qint64(-1);
        };
        const auto faces = [&] { return engine.get(QStringLiteral("api/faces/status")).object().value(QStringLiteral("faces")).toInteger(); };
        QCOMPARE(scan({}), u"done"_qs);
        const QJsonArray found =
            engine.get(QStringLiteral("api/images/%1/people").arg(ids.first())).object().value(QStringLiteral("persons")).toArray();
        QVERIFY(!found.isEmpty());
        QCOMPARE(engine.send("PUT", QStringLiteral("api/persons/%1").arg(found.first()[QStringLiteral("id")].toInteger()),
                             {{"name", "Ada"}})
                     .status,
                 200);
        // A count of 2 shows that both frames were grouped under one person before anything is
        // locked.
        QCOMPARE(ada(), qint64(2));
        // Later totals are compared with this one, so the test does not depend on how many faces
        // the scan finds.
        const qint64 before = faces();

        // Protected and open: its previews are sealed, and read through the key.
        const qint64 collection = engine.get(QStringLiteral("api/images/%1").arg(ids.first())).object().value(QStringLiteral("collection_id")).toInteger();
        const standin::HttpResult locking =
            engine.send("POST", QStringLiteral("api/collections/%1/lock").arg(collection), {{"password", "pw"}});
        // Locking is a job too. The rescan must wait for it, or it could still meet unprotected
        // previews.
        QCOMPARE(standin::waitForJob(engine, locking.object().value(QStringLiteral("id")).toInteger()).value(QStringLiteral("state")).toString(),
                 u"done"_qs);
        const QJsonObject rescan{{"file_ids", QJsonArray{ids.at(0), ids.at(1)}}};
        QCOMPARE(scan(rescan), u"done"_qs);
        // An equal total means that the rescan neither dropped faces nor added them a second time.
        QCOMPARE(faces(), before);
        QCOMPARE(ada(), qint64(2));

        // One photo can no longer be read at all: its faces stay as they were.
        const QString frame = engine.get(QStringLiteral("api/images/%1").arg(ids.at(1))).object().value(QStringLiteral("path")).toString();
        // The previews of both photos go, but only the second photo loses its original as well.
        // The first can still be read from its file.
        for (const QVariantList &row : standin::catalogRows(libraryPath, QStringLiteral("SELECT cache_path FROM files")))
            QVERIFY(QFile::remove(libraryPath + QStringLiteral("/cache/previews/") + row.value(0).toString()));
        QVERIFY(QFile::remove(frame));
        // The unreadable photo must not fail the job: the scan still ends as done.
        QCOMPARE(scan(rescan), u"done"_qs);
        QCOMPARE(faces(), before);
        QCOMPARE(ada(), qint64(2));
    }

    void scanOnThisComputerWhenTheEngineCannot()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Added to a copy of the system environment and handed over before the engine starts,
        // since a running process would not see the change.
        environment.insert(QStringLiteral("KORIMBEL_STANDIN_NO_FACES"), QStringLiteral("1"));
        ScanLibrary lib(environment);
        QVERIFY(lib.start());
        lib.scanNameAndRescan();
        // Confirms that the names and rescans above passed without the engine's recognition.
        QVERIFY(!lib.store->engineFaceRecognition());
    }
};

KORIMBEL_TEST_GUILESS_MAIN(StandinFaceScanTest)
#include "tst_standinfacescan.moc"
