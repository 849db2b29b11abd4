// Face scans from the store: the engine's job, the scan on this computer with a fake detector, the
// fallback between them, the guard, Stop, progress and every message.

#include "JobQueueScript.h"
#include "PhotoCatalog.h"

#include "engine/models/Person.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>

#include <memory>

using namespace std::chrono_literals;
using testing::await;
using testing::eventually;
using testing::queueReply;
using Detected = FaceScanner::Detected;

namespace {

using FacesByPhoto = QHash<qint64, QList<Detected>>;

// Just the first number of the print depends on x, the second stays 0, so x sets how far apart two
// faces are: 0 and 0.1 lie 0.1 apart. Box and confidence are the same for every face made here and
// cannot influence a grouping test.
Detected faceIn(qint64 file, float x = 0, const QString &kind = QStringLiteral("human"))
{
    return {file, kind, {0.1, 0.2, 0.3, 0.3}, 0.9, FeaturePrint{x, 0.0f}};
}

// The name stays empty unless a test gives one. Count is 1, so the engine's reply describes a
// person who has at least one face.
Person person(qint64 id, const QString &name = {})
{
    Person p;
    p.id = id;
    p.name = name;
    p.kind = QStringLiteral("human");
    p.count = 1;
    return p;
}

// Encodes through the same wire code as the application's own types, so a renamed field cannot
// leave the fake reply behind. With no persons the reply still holds the key, with an empty list.
QJsonObject personsReply(const QList<Person> &persons)
{
    QJsonArray list;
    for (const Person &p : persons)
        list.append(wire::encodeObject(p));
    return QJsonObject{{QStringLiteral("persons"), list}};
}

// All photos of one call share the given hash. Left out, the hash is empty, which the scan treats
// as unknown: photos with an empty hash are not taken for copies of one another.
QList<ImageItem> photos(const QList<qint64> &ids, const QString &phash = {})
{
    QList<ImageItem> list;
    for (const qint64 id : ids) {
        ImageItem item = testing::photo(id);
        item.phash = phash;
        list.append(item);
    }
    return list;
}

// The ids whose previews were fetched, in order.
QList<qint64> fetchedPreviews(const FakeEngine &fake)
{
    // Anchored at both ends, so the list request "api/images" and other paths below a photo do not
    // count as previews. For "api/images/12/cache" the captured group is "12".
    static const QRegularExpression cache(QStringLiteral("^api/images/(\\d+)/cache$"));
    QList<qint64> ids;
    for (const RecordedRequest &request : fake.requests()) {
        if (const auto match = cache.match(request.path); match.hasMatch())
            ids.append(match.captured(1).toLongLong());
    }
    return ids;
}

// A store on a fake engine with a scripted face detector: each photo's preview is its id, and the
// detector answers the faces scripted for that id. With a gate, each analysis waits until the test
// lets it through.
struct ScanSetup {
    // Faces by photo id. The detector gets its own copy while the fixture is being built, so a
    // change made here afterwards does not reach it.
    FacesByPhoto faces;
    // Null means that analyses run freely. It is shared because the detector keeps a copy of the
    // pointer: the semaphore must live as long as an analysis that may still be blocked on it.
    std::shared_ptr<QSemaphore> gate;
    std::unique_ptr<testing::QueueFixture> q;
    // What the photo list answers. The handler reads it when a request arrives, so a test may fill
    // it after construction, but before it starts a scan.
    QList<ImageItem> library;
    // What the persons request answers after a scan, read at the time of the request. It is
    // independent of the faces the detector finds.
    QList<Person> persons;
    // What the status request says about the engine's own recognition. False sends scans to this
    // computer; engineJobEnds() turns it on.
    bool recognition = false;

    explicit ScanSetup(FacesByPhoto scripted = {}, bool gated = false) : faces(std::move(scripted))
    {
        // The gate has to exist before the fixture is built, because the detector copies the
        // pointer during that step. It starts with no permits, so the first analysis already
        // blocks.
        if (gated)
            gate = std::make_shared<QSemaphore>(0);
        q = std::make_unique<testing::QueueFixture>([this](LibraryStore::Services &services) {
            // Faces and gate are captured by value, not through this: the analysis blocks its
            // thread in acquire(), so it has to run apart from the test's own thread and should
            // not read members that the test is changing.
            services.faceAnalyser = [faces = faces, gate = gate](qint64 fileId, const QByteArray &bytes, double) {
                if (gate)
                    gate->acquire();
                // The bytes are what the engine sent for the photo: its id.
                if (bytes.toLongLong() != fileId)
                    return QList<Detected>();
                // A photo without scripted faces gives an empty list, which is how a test gets a
                // photo that was analysed but shows nobody.
                return faces.value(fileId);
            };
        });
        // Answers from the member at the time of the request, so a test can switch the engine's
        // recognition on after the setup is complete.
        fake().on("GET", QStringLiteral("api/faces/status"), [this](const RecordedRequest &) {
            return FakeResponse::json(QJsonObject{{QStringLiteral("faces"), 0},
                                                  {QStringLiteral("scanned"), false},
                                                  {QStringLiteral("engine_recognition"), recognition}});
        });
        fake().on("GET", QStringLiteral("api/images"),
                  [this](const RecordedRequest &) { return FakeResponse::json(testing::imagesReply(library)); });
        // Serves the previews. The id is the third part of the path: "api/images/12/cache" splits
        // into "api", "images", "12" and "cache", and part 2 gives "12". The trailing slash in the
        // prefix keeps the plain list request out.
        fake().onPrefix("GET", QStringLiteral("api/images/"), [](const RecordedRequest &request) {
            return FakeResponse::raw(request.path.section(u'/', 2, 2).toLatin1(), 200, "image/jpeg");
        });
        fake().on("GET", QStringLiteral("api/persons"),
                  [this](const RecordedRequest &) { return FakeResponse::json(personsReply(persons)); });
        fake().on("POST", QStringLiteral("api/persons/consolidate"),
                  FakeResponse::json(QJsonObject{{QStringLiteral("merged"), 0}}));
        // Accepts an upload by default; a test that needs a refusal registers its own answer for
        // the same path.
        fake().on("POST", QStringLiteral("api/faces/import"), FakeResponse::empty(204));
    }
    ~ScanSetup()
    {
        // Analyses still blocked when a test ends, perhaps after a failed check, would keep their
        // threads. 1000 permits are far more than the 14 photos of the largest library used here.
        if (gate)
            gate->release(1000); // no analysis may wait for ever
    }

    FakeEngine &fake() { return q->fake; }
    LibraryStore &store() { return *q->store; }

    // The engine takes the scan as job 7, which runs once and then ends as given.
    void engineJobEnds(const Job &end)
    {
        // Without this the status would answer that the engine has no recognition, and the scan
        // would run on this computer without asking for the job.
        recognition = true;
        fake().on("POST", QStringLiteral("api/faces/scan"),
                  FakeResponse::json(wire::encodeObject(testing::job(7, QStringLiteral("queued"), QStringLiteral("faces")))));
        // One scripted reply for each look at the queue: the first shows job 7 running, the second
        // shows it ended. The end state must carry the same id, 7, for the store to recognise its
        // own job; endedFaceJob() makes such a job.
        q->queue.replies = {queueReply({testing::job(7, QStringLiteral("running"), QStringLiteral("faces"))}),
                            queueReply({end})};
    }

    // Uploads come from scans on this computer, so 0 is how the tests show that no such scan
    // delivered anything. Requests are counted, not successes: a refused upload counts as well.
    int imports() { return fake().count("POST", QStringLiteral("api/faces/import")); }
    // Reads the first upload. Where several could occur, a test checks imports() too, since later
    // ones would go unnoticed here.
    QJsonObject importBody() { return fake().requestsTo("POST", QStringLiteral("api/faces/import")).value(0).json(); }

    // Starts a stored scan and waits for its end.
    void scan(std::optional<qint64> collection = std::nullopt)
    {
        // The end is read from the stored task. That covers each outcome alike, success, failure
        // or nothing to scan, so callers check the message and the requests for which one it was.
        store().startFaceScan(collection);
        QVERIFY(eventually([&] { return !store().faceScanTask(); }));
    }

    // Task and progress are separate state in the store, and both have to be gone: a task left
    // behind would make the next start be refused, and so would progress left behind.
    void verifyIdle()
    {
        QVERIFY(!store().faceScanTask());
        QVERIFY(!store().faceScan());
    }
};

// An absent error and an empty one are different values: without the second argument the job has
// no error at all, while an empty string is passed on as an error without text.
Job endedFaceJob(const QString &state, std::optional<QString> error = std::nullopt)
{
    Job end = testing::job(7, state, QStringLiteral("faces"));
    end.error = std::move(error);
    return end;
}

} // namespace

// Qt Test runs the private slots one by one and calls a slot once for each row of its "_data"
// partner. Each test builds its own ScanSetup, so request counts start from zero and no scripted
// answer carries over to the next.
class FaceScansTest : public QObject {
    Q_OBJECT
private slots:
    void engineScanMessages_data()
    {
        // The count comes from the persons the engine lists after the scan, and the rows cover
        // singular, plural and none. The escapes stand for the dash in the message.
        QTest::addColumn<int>("personCount");
        QTest::addColumn<QString>("message");
        QTest::newRow("one person") << 1 << QStringLiteral("Face scan finished \u2014 1 person found.");
        QTest::newRow("two people") << 2 << QStringLiteral("Face scan finished \u2014 2 people found.");
        QTest::newRow("nobody") << 0 << QStringLiteral("Face scan finished \u2014 no faces detected.");
    }
    void engineScanMessages()
    {
        QFETCH(int, personCount);
        QFETCH(QString, message);
        ScanSetup s;
        s.engineJobEnds(endedFaceJob(QStringLiteral("done")));
        for (int i = 1; i <= personCount; ++i)
            s.persons.append(person(i));
        // Plants a selection, a filter and a cached list for person 4 with photo 40. After a scan
        // person ids may mean someone else, so the checks below want all three emptied.
        s.store().setSelectedPeople({4});
        s.store().setPeopleFilterFileIDs(QSet<qint64>{40});
        s.store().setPersonPhotoIDCache({{4, {40}}});

        s.scan();
        QCOMPARE(s.store().lastMessage(), std::optional<QString>(message));
        // The whole library's scan names no photos.
        QCOMPARE(s.fake().requestsTo("POST", QStringLiteral("api/faces/scan")).value(0).body, QByteArray("{}"));
        QCOMPARE(s.store().persons().size(), personCount);
        // The engine's job is followed by one request to merge persons, and by no upload, since
        // the engine has stored the faces itself.
        QCOMPARE(s.fake().count("POST", QStringLiteral("api/persons/consolidate")), 1);
        QCOMPARE(s.imports(), 0);
        QVERIFY(s.store().selectedPeople().isEmpty());
        QVERIFY(!s.store().peopleFilterFileIDs());
        QVERIFY(s.store().personPhotoIDCache().isEmpty());
        s.verifyIdle();
    }

    // "Scan Faces in This Collection" has the engine scan that collection's own photos, the same
    // list the scan on this computer reads; never the whole library.
    void engineScanOfACollection_data()
    {
        // The ids 8 and 3 are deliberately out of numeric order, so that the check of the request
        // also shows that the list's order is kept. The empty and the unreadable list are the
        // cases where a request without ids would have meant the whole library.
        QTest::addColumn<QList<qint64>>("inCollection");
        QTest::addColumn<bool>("listAnswers");
        QTest::addColumn<QString>("message"); // a prefix when the list is not answered
        QTest::newRow("its photos") << QList<qint64>{8, 3} << true
                                    << QStringLiteral("Face scan finished — 1 person found.");
        QTest::newRow("no photos") << QList<qint64>{} << true << QStringLiteral("Nothing to scan for faces here.");
        QTest::newRow("list unreadable") << QList<qint64>{8} << false << QStringLiteral("Face scan failed: ");
    }
    void engineScanOfACollection()
    {
        QFETCH(QList<qint64>, inCollection);
        QFETCH(bool, listAnswers);
        QFETCH(QString, message);
        ScanSetup s;
        s.engineJobEnds(endedFaceJob(QStringLiteral("done")));
        s.library = photos(inCollection);
        s.persons = {person(1)};
        // Takes the place of the answer registered by the setup. The connection is dropped without
        // a status, so the end of the message depends on the network error and only its beginning
        // is compared.
        if (!listAnswers)
            s.fake().on("GET", QStringLiteral("api/images"), FakeResponse::dropped());

        s.scan(12);
        const QList<RecordedRequest> lists = s.fake().requestsTo("GET", QStringLiteral("api/images"));
        QVERIFY(!lists.isEmpty());
        // Compares the raw query, so both the parameters and their order are fixed. Only the first
        // list request is looked at; how many there are is not checked here.
        QCOMPARE(lists.first().rawQuery, QStringLiteral("order=name&collection=12"));
        const QList<RecordedRequest> scans = s.fake().requestsTo("POST", QStringLiteral("api/faces/scan"));
        if (listAnswers && !inCollection.isEmpty()) {
            QCOMPARE(scans.size(), 1);
            // With photos 8 and 3 in the collection the body is {"file_ids":[8,3]}. A body of {}
            // would ask for the whole library.
            QCOMPARE(scans.first().json(), (QJsonObject{{QStringLiteral("file_ids"), QJsonArray{8, 3}}}));
            QCOMPARE(s.store().lastMessage(), std::optional<QString>(message));
        } else {
            QVERIFY(scans.isEmpty()); // never the whole library in its place
            QVERIFY2(s.store().lastMessage().value_or(QString()).startsWith(message),
                     qPrintable(s.store().lastMessage().value_or(QString())));
        }
        QCOMPARE(s.imports(), 0);
        s.verifyIdle();
    }

    void engineFailures_data()
    {
        // A start status of 0 lets job 7 start and then fail; any other value refuses the start
        // itself. A job that fails without a text is reported by its name instead, hence "Job 7"
        // in the last row.
        QTest::addColumn<int>("startStatus"); // 0: the job starts
        QTest::addColumn<QString>("jobError");
        QTest::addColumn<QString>("message");
        QTest::newRow("start refused") << 500 << QString()
                                       << QStringLiteral("Face scan failed: Engine returned HTTP 500");
        QTest::newRow("job failed") << 0 << QStringLiteral("disk full") << QStringLiteral("disk full");
        QTest::newRow("job failed silently") << 0 << QString() << QStringLiteral("\u201CJob 7\u201D failed.");
    }
    void engineFailures()
    {
        QFETCH(int, startStatus);
        QFETCH(QString, jobError);
        QFETCH(QString, message);
        ScanSetup s;
        // The photo gives a scan on this computer something to work on. Were the failure wrongly
        // answered with the fallback, an upload would be counted and the check below would fail.
        s.library = photos({1});
        s.engineJobEnds(endedFaceJob(QStringLiteral("failed"), jobError));
        if (startStatus)
            s.fake().on("POST", QStringLiteral("api/faces/scan"), FakeResponse::error(QStringLiteral("boom"), startStatus));

        s.scan();
        QCOMPARE(s.store().lastMessage(), std::optional<QString>(message));
        // An ordinary failure says nothing about whether the engine can recognise faces, so the
        // flag stays on. Compare notBuiltInScansOnThisComputer(), where it is cleared.
        QVERIFY(s.store().engineFaceRecognition());
        QCOMPARE(s.imports(), 0); // no scan on this computer
        QCOMPARE(s.fake().count("GET", QStringLiteral("api/persons")), 0); // nothing reloaded
        s.verifyIdle();
    }

    void notBuiltInScansOnThisComputer_data()
    {
        // The phrase "not built in" decides, in any case and with or without words around it. The
        // last row holds nothing but the phrase.
        QTest::addColumn<QString>("jobError");
        QTest::newRow("lower case") << QStringLiteral("face recognition is not built in");
        QTest::newRow("upper case") << QStringLiteral("Face recognition is NOT BUILT IN");
        QTest::newRow("mixed") << QStringLiteral("Not Built In");
    }
    void notBuiltInScansOnThisComputer()
    {
        QFETCH(QString, jobError);
        // Photo 1 has a face and is in the library, so that the fallback has a result to upload
        // and the number of uploads can prove that it ran.
        ScanSetup s({{1, {faceIn(1)}}});
        s.library = photos({1});
        s.persons = {person(3)};
        s.engineJobEnds(endedFaceJob(QStringLiteral("failed"), jobError));

        s.scan();
        // The status had said that recognition was there; the failed job corrects it, so later
        // scans can go straight to this computer.
        QVERIFY(!s.store().engineFaceRecognition());
        QCOMPARE(s.imports(), 1);
        QCOMPARE(s.store().lastMessage(), std::optional<QString>(QStringLiteral("Face scan finished \u2014 1 person found.")));
        s.verifyIdle();
    }

    void deviceScanMessages_data()
    {
        // An empty library and an empty collection have different messages, as only the first is
        // helped by importing photos. The "no face" rows also cover singular and plural of the
        // photo count.
        QTest::addColumn<QList<qint64>>("library");
        QTest::addColumn<bool>("withFaces");
        QTest::addColumn<bool>("inCollection");
        QTest::addColumn<int>("importStatus");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty library") << QList<qint64>{} << false << false << 204
                                       << QStringLiteral("No photos to scan for faces yet \u2014 import some first.");
        QTest::newRow("empty collection") << QList<qint64>{} << false << true << 204
                                          << QStringLiteral("Nothing to scan for faces here.");
        QTest::newRow("one photo, no face") << QList<qint64>{1} << false << false << 204
                                            << QStringLiteral("Scanned 1 photo \u2014 no faces or pets detected.");
        QTest::newRow("three photos, no face") << QList<qint64>{1, 2, 3} << false << true << 204
                                               << QStringLiteral("Scanned 3 photos \u2014 no faces or pets detected.");
        QTest::newRow("faces") << QList<qint64>{1, 2} << true << false << 204
                               << QStringLiteral("Face scan finished \u2014 2 people found.");
        QTest::newRow("import refused") << QList<qint64>{1, 2} << true << false << 500
                                        << QStringLiteral("Couldn't save detected faces: Engine returned HTTP 500");
    }
    void deviceScanMessages()
    {
        QFETCH(QList<qint64>, library);
        QFETCH(bool, withFaces);
        QFETCH(bool, inCollection);
        QFETCH(int, importStatus);
        QFETCH(QString, message);
        FacesByPhoto faces;
        // The two prints lie 0.9 apart. Photos outside this script, such as photo 3, give no
        // faces.
        if (withFaces)
            faces = {{1, {faceIn(1, 0)}}, {2, {faceIn(2, 0.9f)}}};
        ScanSetup s(faces);
        s.library = photos(library);
        s.persons = {person(1), person(2)};
        s.fake().on("POST", QStringLiteral("api/faces/import"),
                    importStatus == 204 ? FakeResponse::empty(204) : FakeResponse::error(QStringLiteral("no"), importStatus));

        s.scan(inCollection ? std::optional<qint64>(5) : std::nullopt);
        QCOMPARE(s.store().lastMessage(), std::optional<QString>(message));
        // Photos without faces still lead to one upload, which tells the engine that they were
        // scanned and show nobody. Without photos there is nothing to tell. The refused upload is
        // sent once and not tried again.
        QCOMPARE(s.imports(), library.isEmpty() ? 0 : 1);
        QCOMPARE(s.fake().count("POST", QStringLiteral("api/faces/scan")), 0);
        s.verifyIdle();
    }

    void photoListAskedOnceInNameOrder()
    {
        ScanSetup s;
        s.library = photos({1});
        s.scan(5);
        const QList<RecordedRequest> lists = s.fake().requestsTo("GET", QStringLiteral("api/images"));
        // The list is read a single time, although the scan needs it both for its photos and for
        // their number.
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists.first().rawQuery, QStringLiteral("order=name&collection=5"));
    }

    void payloadScope_data()
    {
        // A scan of the whole library leaves the "collection" key out instead of sending null or
        // 0; a scan of a collection names it. In both cases "people" is present even when empty.
        QTest::addColumn<bool>("inCollection");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("whole library, no faces") << false << QByteArray(R"({"people":[]})");
        QTest::newRow("collection, no faces") << true << QByteArray(R"({"collection":5,"people":[]})");
    }
    void payloadScope()
    {
        QFETCH(bool, inCollection);
        QFETCH(QByteArray, body);
        ScanSetup s;
        s.library = photos({1});
        s.scan(inCollection ? std::optional<qint64>(5) : std::nullopt);
        // Both sides are compared as parsed objects, so the order of the keys in the text does not
        // matter.
        const QJsonObject expected = QJsonDocument::fromJson(body).object();
        QCOMPARE(s.importBody(), expected);
    }

    void payloadHoldsTheGroupedFaces()
    {
        // Photos 1 and 2 show one person (prints 0.1 apart), photo 3 another and a cat.
        ScanSetup s({{1, {faceIn(1, 0)}}, {2, {faceIn(2, 0.1f)}}, {3, {faceIn(3, 2), faceIn(3, 0, QStringLiteral("pet"))}}});
        s.library = photos({1, 2, 3});
        s.scan();
        const QJsonArray people = s.importBody().value(QStringLiteral("people")).toArray();
        // The faces of photos 1 and 2 form one group, the second face another and the cat a third.
        // The cat has the very print of photo 1's face, 0, so it is the kind alone that keeps them
        // apart.
        QCOMPARE(people.size(), 3);
        QStringList kinds;
        qsizetype faces = 0;
        for (const QJsonValue &group : people) {
            kinds.append(group[QStringLiteral("kind")].toString());
            faces += group[QStringLiteral("faces")].toArray().size();
        }
        // The order of the groups is not part of what is tested, so the kinds are sorted before
        // they are compared.
        kinds.sort();
        QCOMPARE(kinds, (QStringList{"human", "human", "pet"}));
        // Counted over all groups: 2 + 1 + 1. No face may be lost or doubled by the grouping.
        QCOMPARE(faces, 4);
        // These checks need the raw text: a parsed value would read the same for a key that is
        // null and one that is missing.
        const QByteArray text = s.fake().requestsTo("POST", QStringLiteral("api/faces/import")).first().body;
        QVERIFY(!text.contains("null"));
        QVERIFY(!text.contains("fileId"));
        QVERIFY(text.contains("\"file_id\""));
    }

    void eachPerceptualHashIsAnalysedOnce()
    {
        ScanSetup s;
        // Photos 1 to 3 share a hash and need one analysis, for which the first of them stands.
        // Photos 4 to 6 have no hash and are analysed one by one: 1 + 3 = 4, which is also the
        // number in the message.
        s.library = photos({1, 2, 3}, QStringLiteral("abcd")) + photos({4, 5, 6});
        s.scan();
        QList<qint64> fetched = fetchedPreviews(s.fake());
        // Several previews are under way at once, so the order in which they were asked for is not
        // relied on.
        std::sort(fetched.begin(), fetched.end());
        QCOMPARE(fetched, (QList<qint64>{1, 4, 5, 6}));
        QCOMPARE(s.store().lastMessage(), std::optional<QString>(QStringLiteral("Scanned 4 photos \u2014 no faces or pets detected.")));
        // The previews are the engine's cached ones at their stored size.
        const RecordedRequest preview = s.fake().requestsTo("GET", QStringLiteral("api/images/1/cache")).value(0);
        QVERIFY(!preview.hasQuery);
    }

    void smartCollectionOnThisComputer_data()
    {
        QTest::addColumn<QList<qint64>>("selected"); // what the smart collection's read finds
        QTest::addColumn<QList<qint64>>("listed");   // what the scan's photo list holds
        QTest::addColumn<QList<qint64>>("analysed");
        QTest::addColumn<QString>("message");
        // Photo 99 is selected but not in the list, and photo 3 is listed but not selected, so 1
        // and 2 remain. The other rows tell two empty results apart: ids that the list does not
        // hold, and a collection that finds nothing and is named in the message.
        QTest::newRow("unknown ids are ignored") << QList<qint64>{1, 2, 99} << QList<qint64>{1, 2, 3} << QList<qint64>{1, 2}
                                                 << QStringLiteral("Scanned 2 photos \u2014 no faces or pets detected.");
        QTest::newRow("none known") << QList<qint64>{98, 99} << QList<qint64>{1} << QList<qint64>{}
                                    << QStringLiteral("Nothing to scan for faces here.");
        QTest::newRow("matches nothing") << QList<qint64>{} << QList<qint64>{1} << QList<qint64>{}
                                         << QStringLiteral("\u201CBest\u201D matches no photos to scan.");
    }
    void smartCollectionOnThisComputer()
    {
        QFETCH(QList<qint64>, selected);
        QFETCH(QList<qint64>, listed);
        QFETCH(QList<qint64>, analysed);
        QFETCH(QString, message);
        ScanSetup s;
        int reads = 0;
        // Two reads use the same path: the first finds the smart collection's photos, the second
        // is the scan's own list. The counter gives them different answers, which depends on this
        // order of the reads.
        s.fake().on("GET", QStringLiteral("api/images"), [&](const RecordedRequest &) {
            return FakeResponse::json(testing::imagesReply(photos(reads++ == 0 ? selected : listed)));
        });
        SmartCollection smart;
        smart.name = QStringLiteral("Best");
        smart.show = QStringLiteral("everything");

        s.store().startFaceScan(smart);
        // The task must be stored before the start returns. Otherwise the wait below would find
        // none at once and the checks would run before the scan.
        QVERIFY(s.store().faceScanTask());
        QVERIFY(eventually([&] { return !s.store().faceScanTask(); }));
        QCOMPARE(s.store().lastMessage(), std::optional<QString>(message));
        QList<qint64> fetched = fetchedPreviews(s.fake());
        std::sort(fetched.begin(), fetched.end());
        QCOMPARE(fetched, analysed);
        if (!analysed.isEmpty()) {
            // The payload names the photos as they were asked for, and no collection.
            const QJsonObject body = s.importBody();
            QCOMPARE(body.value(QStringLiteral("file_ids")).toArray(), QJsonArray::fromVariantList({1, 2, 99}));
            QVERIFY(!body.contains(QStringLiteral("collection")));
        }
        s.verifyIdle();
    }

    void smartCollectionByTheEngine()
    {
        ScanSetup s;
        s.library = photos({1, 2});
        s.engineJobEnds(endedFaceJob(QStringLiteral("done")));
        s.persons = {person(1)};
        SmartCollection smart;
        smart.name = QStringLiteral("Best");
        smart.show = QStringLiteral("everything");
        // Leaves another action's message standing. A scan of a smart collection by the engine
        // must not replace it, neither at its start nor at its end.
        s.store().report(MessageBoard::Action::exportPhotos, QStringLiteral("before"));

        s.store().startFaceScan(smart);
        QVERIFY(eventually([&] { return !s.store().faceScanTask(); }));
        const QJsonObject body = s.fake().requestsTo("POST", QStringLiteral("api/faces/scan")).value(0).json();
        QCOMPARE(body.value(QStringLiteral("file_ids")).toArray(), QJsonArray::fromVariantList({1, 2}));
        QCOMPARE(s.store().persons().size(), 1);
        QCOMPARE(s.store().lastMessage(), std::optional<QString>(QStringLiteral("before"))); // another action's, and none of its own
        // Unlike the engine's scan in engineScanMessages(), this one reloads the persons without
        // asking for a merge.
        QCOMPARE(s.fake().count("POST", QStringLiteral("api/persons/consolidate")), 0);
        s.verifyIdle();
    }

    void aRunningScanRefusesAnother_data()
    {
        // Each row sets one of the three signs of a running scan and leaves the other two unset,
        // so the guard has to look at every one of them.
        QTest::addColumn<QString>("running");
        QTest::newRow("stored task") << QStringLiteral("task");
        QTest::newRow("scan on this computer") << QStringLiteral("device");
        QTest::newRow("engine job") << QStringLiteral("job");
    }
    void aRunningScanRefusesAnother()
    {
        QFETCH(QString, running);
        ScanSetup s;
        const TaskHandle other;
        if (running == u"task")
            s.store().setFaceScanTask(other);
        else if (running == u"device")
            s.store().setFaceScan(LibraryStore::FaceScanProgress{1, 4});
        else
            s.store().setActiveJob(testing::job(9, QStringLiteral("running"), QStringLiteral("faces")));
        const QString refusal = QStringLiteral("A face scan is already running. Use Stop to cancel it first.");

        s.store().startFaceScan(std::nullopt);
        QCOMPARE(s.store().lastMessage(), std::optional<QString>(refusal));
        // Removing the message makes the next check meaningful: the awaited run must set the
        // refusal itself, not leave the one from the start above.
        s.store().closeLastMessage();
        await(s.store().runFaceScan(std::nullopt));
        QCOMPARE(s.store().lastMessage(), std::optional<QString>(refusal));
        SmartCollection smart;
        s.store().closeLastMessage();
        s.store().startFaceScan(smart);
        QCOMPARE(s.store().lastMessage(), std::nullopt); // the sidebar's start says nothing
        s.fake().waitForQuiet();
        // The refusal comes before the first request, so not even the status or the photo list is
        // asked for.
        QCOMPARE(s.fake().requests().size(), 0);
        // A refused start must not put its own task over the running one, or Stop would reach the
        // wrong scan.
        if (running == u"task")
            QCOMPARE(s.store().faceScanTask(), std::optional<TaskHandle>(other));
    }

    void anAwaitedRunIsStoppable()
    {
        // The import's faces step: no "Scanning faces…", but Stop reaches it like any other scan.
        ScanSetup s({}, true);
        s.library = photos({1, 2});
        bool ended = false;
        // The coroutine uses its captures through this lambda object, so the object has to stay
        // alive until the run has ended; that is why it is a named local and not a temporary.
        auto run = [&]() -> QCoro::Task<> {
            co_await s.store().runFaceScan(std::nullopt);
            ended = true;
        };
        run();
        QVERIFY(s.store().faceScanTask());
        // Both analyses now stand at the gate, so Stop arrives in the middle of the scan and not
        // before its first photo.
        QVERIFY(eventually([&] { return fetchedPreviews(s.fake()).size() == 2; }));
        QCOMPARE(s.store().lastMessage(), std::nullopt);
        s.store().stopFaceScan();
        // A blocked acquire() does not notice Stop. One permit for each of the two photos lets the
        // analyses return, and only then can the run finish.
        s.gate->release(2);
        QVERIFY(eventually([&] { return ended; }));
        QCOMPARE(s.imports(), 0);
        s.verifyIdle();
    }

    void atMostSixPhotosInFlight()
    {
        ScanSetup s({}, true);
        s.library = photos({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
        s.store().startFaceScan(std::nullopt);
        // Every analysis waits: the six photos in flight hold their places.
        QVERIFY(eventually([&] { return fetchedPreviews(s.fake()).size() == 6; }));
        // The wait of 200 ms shows that no seventh request follows. Without it the count of 6
        // could be read just before one more preview is asked for.
        s.fake().waitForQuiet(200);
        QCOMPARE(fetchedPreviews(s.fake()).size(), 6);
        s.gate->release(1);
        // One analysis ends and frees one place, so exactly one more photo starts: 6 + 1 = 7. The
        // remaining permits then let all 14 through.
        QVERIFY(eventually([&] { return fetchedPreviews(s.fake()).size() == 7; }));
        s.fake().waitForQuiet(200);
        QCOMPARE(fetchedPreviews(s.fake()).size(), 7);
        s.gate->release(100);
        QVERIFY(eventually([&] { return !s.store().faceScanTask(); }));
        QCOMPARE(fetchedPreviews(s.fake()).size(), 14);
        QCOMPARE(s.imports(), 1);
    }

    void stopMidScanSendsNothing()
    {
        // The first three photos have faces, so the scan may already hold results when it is
        // stopped. The test shows that such part results are dropped and not uploaded.
        ScanSetup s({{1, {faceIn(1)}}, {2, {faceIn(2)}}, {3, {faceIn(3)}}}, true);
        s.library = photos({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        s.store().startFaceScan(std::nullopt);
        QVERIFY(eventually([&] { return fetchedPreviews(s.fake()).size() == 6; }));
        s.gate->release(2);
        // Waits until two photos are reported done, so the stop surely falls between the first
        // result and the end.
        QVERIFY(eventually([&] { return s.store().faceScan() && s.store().faceScan()->done == 2; }));

        s.store().stopFaceScan();
        s.gate->release(100);
        QVERIFY(eventually([&] { return !s.store().faceScanTask(); }));
        s.fake().waitForQuiet();
        QCOMPARE(s.imports(), 0);
        QCOMPARE(s.fake().count("GET", QStringLiteral("api/persons")), 0);
        // Stopping reports nothing of its own: the text from the start is left as it was.
        QCOMPARE(s.store().lastMessage(), std::optional<QString>(QStringLiteral("Scanning faces\u2026")));
        // Two photos done and at most six in flight make 8 previews when Stop is called. Fewer
        // than all 12 proves that the scan took no further photos once the gate was open.
        QVERIFY(fetchedPreviews(s.fake()).size() < 12);
        s.verifyIdle();
    }

    void stopWithoutScanDoesNothing()
    {
        ScanSetup s;
        // A job of another kind is running. Stop may cancel a face job only, so this one must not
        // receive a cancel request.
        s.store().setActiveJob(testing::job(4, QStringLiteral("running"), QStringLiteral("dedup")));
        s.store().stopFaceScan();
        s.fake().waitForQuiet();
        QCOMPARE(s.fake().requests().size(), 0);
    }

    void stopCancelsTheEnginesFaceJob()
    {
        ScanSetup s;
        s.fake().on("POST", QStringLiteral("api/jobs/9/cancel"), FakeResponse::empty(204));
        // No task is stored here, just the engine's job, as when the scan was not started by this
        // store. Stop then has to work from the job's id, 9.
        s.store().setActiveJob(testing::job(9, QStringLiteral("running"), QStringLiteral("faces")));
        s.store().stopFaceScan();
        QVERIFY(s.fake().waitForRequests(1));
        QCOMPARE(s.fake().last().path, QStringLiteral("api/jobs/9/cancel"));
    }

    void progressRisesToTheEnd()
    {
        const QList<qint64> ids{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        ScanSetup s;
        s.library = photos(ids);
        QList<std::optional<LibraryStore::FaceScanProgress>> seen;
        // Reads the progress inside the signal, so each entry is the state at the moment of that
        // change.
        QObject::connect(&s.store(), &LibraryStore::faceScanChanged, &s.store(), [&] { seen.append(s.store().faceScan()); });
        s.scan();
        // Ten photos give the eleven steps from 0 of 10 to 10 of 10 and one last change to no
        // progress: 12 in all. A skipped, doubled or falling step breaks the comparison.
        QCOMPARE(seen.size(), ids.size() + 2);
        for (qsizetype i = 0; i <= ids.size(); ++i)
            QCOMPARE(seen.at(i), std::optional(LibraryStore::FaceScanProgress{i, ids.size()}));
        QCOMPARE(seen.last(), std::nullopt);
    }

    void aRunLetsGoOfItsOwnTaskOnly()
    {
        ScanSetup s({}, true);
        s.library = photos({1});
        s.store().startFaceScan(std::nullopt);
        QVERIFY(eventually([&] { return fetchedPreviews(s.fake()).size() == 1; }));
        const TaskHandle newer;
        s.store().setFaceScanTask(newer); // as after a library switch let another scan start
        s.gate->release(1);
        // The stored task now belongs to another scan and says nothing about this run's end, so
        // the wait watches the progress instead.
        QVERIFY(eventually([&] { return !s.store().faceScan(); }));
        s.fake().waitForQuiet();
        QCOMPARE(s.store().faceScanTask(), std::optional<TaskHandle>(newer));
        // The replacement handle has no run behind it that would clear it, so the test does so
        // itself.
        s.store().clearFaceScanTask();
        QVERIFY(!s.store().faceScanTask());
    }

    void statusFailureMeansNoEngineRecognition()
    {
        ScanSetup s;
        // Starts from true, so that the check shows the failed request clearing the flag and not
        // just a default.
        s.store().setEngineFaceRecognition(true);
        s.fake().on("GET", QStringLiteral("api/faces/status"), FakeResponse::error(QStringLiteral("down"), 500));
        await(s.store().refreshFaceStatus());
        QVERIFY(!s.store().engineFaceRecognition());
    }
};

// The generated code for the Q_OBJECT class is included after this line, because the class is
// defined in a source file and not in a header.
KORIMBEL_TEST_GUILESS_MAIN(FaceScansTest)
#include "tst_facescans.moc"
