/*
 * Checks how a LibraryStore finds, opens and connects to a library, with a scripted FakeEngine
 * answering its HTTP requests. The helpers build reply bodies, serveLibrary registers them on the
 * fake, and a SupervisorFixture made from that fake supplies the store together with its defaults,
 * clock, log and health answer. A test then awaits a store call and compares the store's state,
 * the recorded requests or the log. The fake comes first, then the fixture, then the store,
 * because each is built on the one before. Some reads run beside the awaited ones, so tests that
 * connect end with waitForQuiet, which lets those finish while the objects still exist.
 */
#include "LibraryLists.h"
#include "PhotoCatalog.h"
#include "SupervisorFixture.h"

#include "engine/EngineClient.h"
#include "engine/EngineError.h"
#include "engine/models/DupGroupsResponse.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include <QSignalSpy>

using namespace std::chrono_literals;
using testing::await;
using testing::eventually;
using testing::idsOf;
using testing::SupervisorFixture;

namespace {

// A list of the ids, each made by `make`.
template <class Make>
auto listOf(const QList<qint64> &ids, Make make)
{
    // The element type is taken from what make returns. The call inside decltype is not evaluated,
    // so make runs once per id and not an extra time for 0.
    QList<decltype(make(0))> list;
    for (const qint64 id : ids)
        list.append(make(id));
    return list;
}

// The ids come back unchanged through idsOf(store->collections()), so {1, 2} here is what the
// tests later compare against.
QJsonObject collectionsBody(const QList<qint64> &ids)
{
    return testing::collectionsReply(listOf(ids, [](qint64 id) { return testing::collection(id); }));
}

// Names are derived from the ids, so id 7 becomes "Smart 7".
QJsonObject smartBody(const QList<qint64> &ids)
{
    return testing::smartCollectionsReply(
        listOf(ids, [](qint64 id) { return testing::smart(id, QStringLiteral("Smart %1").arg(id)); }));
}

QJsonObject albumsBody(const QList<qint64> &ids)
{
    return testing::albumsReply(listOf(ids, [](qint64 id) { return testing::album(id, QStringLiteral("Album %1").arg(id)); }));
}

// The one figure set is dbBytes, so two results differ exactly when that number does, for instance
// 4096 for the normal library and 1 for a late reply.
UsageStats usageOf(qint64 dbBytes)
{
    UsageStats usage;
    usage.dbBytes = dbBytes;
    return usage;
}

QJsonObject settingsBody(const QString &name)
{
    // Starting from the placeholder gives the other fields a value, so the body encodes as
    // complete settings and the tests vary nothing but the name.
    EngineSettings settings = EngineSettings::placeholder();
    settings.name = name;
    return wire::encodeObject(settings);
}

// A fixed machine that tests compare as a whole. lateReads changes its cpus from 8 to 64 to get a
// second, distinguishable profile.
ComputeProfile profile()
{
    ComputeProfile compute;
    compute.os = QStringLiteral("linux");
    compute.arch = QStringLiteral("x86_64");
    compute.cpus = 8;
    compute.accelerator = QStringLiteral("cpu");
    return compute;
}

// Every read of the connect sequence answered as a small, healthy library.
void serveLibrary(FakeEngine &fake)
{
    // Registering a path again later replaces the answer given here, which is how tests make one
    // read fail or arrive late and keep the others healthy. The sizes matter: later checks expect
    // two collections, one smart collection and two albums.
    fake.on("GET", QStringLiteral("api/collections"), FakeResponse::json(collectionsBody({1, 2})));
    fake.on("GET", QStringLiteral("api/usage"), FakeResponse::json(wire::encodeObject(usageOf(4096))));
    // With an empty engine-side name the store shows the library's file name without its suffix,
    // such as "Second" for Second.korimbel.
    fake.on("GET", QStringLiteral("api/settings"), FakeResponse::json(settingsBody(QString())));
    fake.on("GET", QStringLiteral("api/smart-collections"), FakeResponse::json(smartBody({7})));
    fake.on("GET", QStringLiteral("api/albums"), FakeResponse::json(albumsBody({3, 4})));
    fake.on("GET", QStringLiteral("api/compute"), FakeResponse::json(wire::encodeObject(profile())));
    fake.on("POST", QStringLiteral("api/throttle"), FakeResponse::empty(204));
}

// Entries read like "GET api/collections" and keep the order of the recorded requests, so a
// position in the result can stand for a step's place in the sequence.
QStringList pathsOf(const QList<RecordedRequest> &requests)
{
    QStringList paths;
    for (const RecordedRequest &r : requests)
        paths.append(QString::fromLatin1(r.method) + u' ' + r.path);
    return paths;
}

} // namespace

// Qt Test runs the private slots as tests and calls each _data slot first to get the rows of its
// namesake. The temporary directory is shared by all tests and rows, so a library file made by one
// is still there for the next; tests therefore use their own file names, and a name meant to be
// missing must not be created elsewhere.
class ConnectTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_libraries;

private slots:
    // ---- Start-up ----

    void bootstrap_data()
    {
        QTest::addColumn<QString>("saved"); // "", "missing" or "existing"
        QTest::addColumn<bool>("engineAnswers");
        QTest::addColumn<int>("status");
        // Tells whether the store has a current library, not whether it works: in the last row the
        // engine can't start and the library is still the current one.
        QTest::addColumn<bool>("libraryOpen");

        using K = LibraryStore::Status::Kind;
        // The rows combine three saved states with an engine that answers or not. A saved path
        // whose file is gone ends like no saved path at all: connected if an engine answers,
        // otherwise noLibrary.
        QTest::newRow("nothing saved, engine running") << "" << true << int(K::connected) << false;
        QTest::newRow("nothing saved, no engine") << "" << false << int(K::noLibrary) << false;
        QTest::newRow("saved library gone, engine running") << "missing" << true << int(K::connected) << false;
        QTest::newRow("saved library gone, no engine") << "missing" << false << int(K::noLibrary) << false;
        QTest::newRow("saved library, engine running") << "existing" << true << int(K::connected) << true;
        QTest::newRow("saved library, engine can't start") << "existing" << false << int(K::failed) << true;
    }
    void bootstrap()
    {
        QFETCH(QString, saved);
        QFETCH(bool, engineAnswers);
        QFETCH(int, status);
        QFETCH(bool, libraryOpen);

        FakeEngine fake;
        serveLibrary(fake);
        SupervisorFixture env(fake);
        // The installed engine can't launch, so a connected status in this test has to come from
        // an engine that already answers the health check.
        env.installBrokenEngine();
        if (!engineAnswers)
            env.health = &SupervisorFixture::unhealthy;
        // Stays empty when nothing is saved, and the default is then not written. The later
        // comparison with the stored string still holds, because bootstrap must not write one
        // either.
        QString savedPath;
        if (saved == u"existing")
            savedPath = testing::makeLibrary(m_libraries, QStringLiteral("Saved.korimbel")).toLocalFile();
        else if (saved == u"missing")
            savedPath = m_libraries.filePath(QStringLiteral("Gone.korimbel"));
        if (!savedPath.isEmpty())
            env.store.defaults->setValue(QStringLiteral("currentLibrary"), savedPath);

        auto store = env.makeStore();
        await(store->bootstrap());
        QCOMPARE(int(store->status().kind()), status);
        QCOMPARE(store->currentLibrary().has_value(), libraryOpen);
        if (libraryOpen)
            QCOMPARE(store->currentLibrary()->toLocalFile(), savedPath);
        // A running engine found without a library leaves the saved choice as it was.
        QCOMPARE(env.store.defaults->stringValue(QStringLiteral("currentLibrary")), savedPath);
        // Collections are requested in the three rows whose engine answers, with or without a
        // library, and not in the other three. For the failed row this shows that the connect
        // sequence isn't entered without a working engine.
        const bool loaded = fake.count("GET", QStringLiteral("api/collections")) > 0;
        QCOMPARE(loaded, status != int(LibraryStore::Status::Kind::noLibrary) && engineAnswers);
        if (status == int(LibraryStore::Status::Kind::failed))
            QCOMPARE(store->status().message(), QStringLiteral("Couldn't start the engine for \u201CSaved.korimbel\u201D.\n"
                                                               "The korimbel binary wasn't found or failed to launch."));
        fake.waitForQuiet();
    }

    void retryReopensTheLibraryOrBootstrapsAgain()
    {
        // One store is walked through connected, noLibrary, failed and connected again, so each
        // step depends on the state the previous one left.
        FakeEngine fake;
        serveLibrary(fake);
        SupervisorFixture env(fake);
        env.installBrokenEngine();
        auto store = env.makeStore();

        // No library: the engine found running is used, and a retry looks for one again.
        await(store->bootstrap());
        QVERIFY(store->status().is(LibraryStore::Status::Kind::connected));
        // The health answer is swapped while the store lives. The next probe uses the new one,
        // which is how an engine "goes away" here without touching the store.
        env.health = &SupervisorFixture::unhealthy;
        await(store->retryConnection());
        QVERIFY(store->status().is(LibraryStore::Status::Kind::noLibrary));

        // A library that failed to open is opened again by the retry.
        const QUrl library = testing::makeLibrary(m_libraries, QStringLiteral("Retry.korimbel"));
        // The file exists, so the failure comes from the engine: the health check gets no good
        // answer and the installed engine can't launch.
        await(store->openLibrary(library));
        QVERIFY(store->status().is(LibraryStore::Status::Kind::failed));
        // The lambda holds env by reference, which is fine as long as it is stored in env itself
        // and goes away with it.
        env.health = [&env] { return env.healthy(); };
        await(store->retryConnection());
        QVERIFY(store->status().is(LibraryStore::Status::Kind::connected));
        // The retry reopens the library that failed, so the current library must be the same URL
        // and not empty as after a bootstrap without one.
        QCOMPARE(store->currentLibrary(), std::optional<QUrl>(library));
        fake.waitForQuiet();
    }

    void savedLibraryURL()
    {
        FakeEngine fake;
        SupervisorFixture env(fake);
        // The store is made before the default is set, so the second check also shows that the
        // value is read at the call and not kept from construction.
        auto store = env.makeStore();
        QVERIFY(!store->savedLibraryURL());
        env.store.defaults->setValue(QStringLiteral("currentLibrary"), QStringLiteral("/photos/My Library.korimbel"));
        // The test creates no file at this path and still expects the URL back; whether a saved
        // library is there matters in bootstrap, as its "missing" rows show.
        QCOMPARE(store->savedLibraryURL(), std::optional<QUrl>(QUrl::fromLocalFile(QStringLiteral("/photos/My Library.korimbel"))));
    }

    // ---- Opening a library ----

    void engineThatCantStartNamesTheLibrary()
    {
        FakeEngine fake;
        serveLibrary(fake);
        SupervisorFixture env(fake);
        env.installBrokenEngine();
        env.health = &SupervisorFixture::unhealthy;
        auto store = env.makeStore();
        // These stand for what the user had selected before the open. They must survive it,
        // because the state is reset only once the engine for the new library is up.
        store->setSelectedAlbumID(5);
        store->setUnlockedCollections({9});

        // The curly apostrophe in the name checks that the file name reaches the error message
        // unaltered, inside the quotation marks that the message adds.
        const QUrl library = QUrl::fromLocalFile(m_libraries.filePath(QStringLiteral("Trip \u201924.korimbel")));
        await(store->openLibrary(library));
        QCOMPARE(store->status(), LibraryStore::Status::failed(
                                      QStringLiteral("Couldn't start the engine for \u201CTrip \u201924.korimbel\u201D.\n"
                                                     "The korimbel binary wasn't found or failed to launch.")));
        QCOMPARE(store->currentLibrary(), std::optional<QUrl>(library));
        // The choice is saved and put first in the recent list although the engine failed.
        QCOMPARE(env.store.defaults->stringValue(QStringLiteral("currentLibrary")), library.toLocalFile());
        QCOMPARE(store->recentLibraryURLs().value(0), library);
        // Nothing of the previous library is forgotten, nothing is loaded.
        QCOMPARE(store->selectedAlbumID(), std::optional<qint64>(5));
        QCOMPARE(store->unlockedCollections(), QSet<qint64>{9});
        QCOMPARE(fake.count("GET", QStringLiteral("api/collections")), 0);
    }

    void reopeningKeepsTheSelections_data()
    {
        // The second spelling is appended to the directory's path; "same" says whether it names
        // A.korimbel once steps and trailing slashes are resolved. Comparing the raw strings would
        // wrongly treat rows two to four as another library.
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("same");
        QTest::newRow("the same path") << "A.korimbel" << true;
        QTest::newRow("a current-directory step") << "./A.korimbel" << true;
        QTest::newRow("a parent-directory step") << "sub/../A.korimbel" << true;
        QTest::newRow("a trailing slash") << "A.korimbel/" << true;
        QTest::newRow("another library") << "B.korimbel" << false;
    }
    void reopeningKeepsTheSelections()
    {
        QFETCH(QString, second);
        QFETCH(bool, same);

        FakeEngine fake;
        serveLibrary(fake);
        SupervisorFixture env(fake);
        auto store = env.makeStore();
        const QString base = m_libraries.path() + u'/';
        // The directory has to exist for "sub/../A.korimbel" to be a real path to the first
        // library.
        QDir().mkpath(base + QStringLiteral("sub"));
        testing::makeLibrary(m_libraries, QStringLiteral("B.korimbel"));
        await(store->openLibrary(testing::makeLibrary(m_libraries, QStringLiteral("A.korimbel"))));
        QVERIFY(store->status().is(LibraryStore::Status::Kind::connected));

        // Set after the first open, since opening a different library clears them. Each gets a
        // value that differs from its cleared state, so both keeping and clearing can be seen.
        store->setSelectedAlbumID(3);
        store->setActiveSmartCollectionID(7);
        store->setUnlockedCollections({1});
        store->setStickyEditIDs({11});
        store->setSelectedPlaces({QStringLiteral("48.85,2.35")});
        store->setDupScopeKey(QStringLiteral("col.1"));
        store->setDuplicatesActive(true);

        QList<int> seen;
        // Connected after the first open, so the list holds the second open's changes alone. The
        // handler reads the status during the signal, which keeps the passing "connecting" that a
        // check after the await would miss.
        QObject::connect(store.get(), &LibraryStore::statusChanged, store.get(),
                         [&] { seen.append(int(store->status().kind())); });
        const QUrl url = QUrl::fromLocalFile(base + second);
        await(store->openLibrary(url));
        // Reopening the same library still goes through the whole connect; only the selections are
        // treated differently.
        QCOMPARE(seen, (QList<int>{int(LibraryStore::Status::Kind::connecting), int(LibraryStore::Status::Kind::connected)}));
        QCOMPARE(store->currentLibrary(), std::optional<QUrl>(url)); // as given, not tidied
        QCOMPARE(store->selectedAlbumID().has_value(), same);
        QCOMPARE(store->activeSmartCollectionID().has_value(), same);
        QCOMPARE(store->unlockedCollections().isEmpty(), !same);
        QCOMPARE(store->stickyEditIDs().isEmpty(), !same);
        QCOMPARE(store->selectedPlaces().isEmpty(), !same);
        QCOMPARE(store->duplicatesActive(), same);
        // The cleared value is "all" and not an empty key, so this one can't be tested for
        // emptiness like the others.
        QCOMPARE(store->dupScopeKey(), same ? QStringLiteral("col.1") : QStringLiteral("all"));
        fake.waitForQuiet();
    }

    void resetAlwaysEmptiesThePersonPhotoCache()
    {
        FakeEngine fake;
        SupervisorFixture env(fake);
        auto store = env.makeStore();
        // Both spies watch a store that was just made, where the cache and the unlocked set are
        // empty, so the reset changes no contents. What differs is how each is cleared, and that
        // decides whether a signal goes out.
        QSignalSpy spy(store.get(), &LibraryStore::personPhotoIDCacheChanged);
        QSignalSpy unlocked(store.get(), &LibraryStore::unlockedCollectionsChanged);
        store->resetLibraryState();
        QCOMPARE(spy.count(), 1);     // emptied in place: tells its readers even when it was empty
        QCOMPARE(unlocked.count(), 0); // assigned: only a change tells
    }

    // ---- The connect sequence ----

    void connectRunsItsStepsInOrder()
    {
        FakeEngine fake;
        serveLibrary(fake);
        SupervisorFixture env(fake);
        // Saved before the connect so that the throttle request has a known level to carry.
        env.store.defaults->setValue(QStringLiteral("backgroundUtilization"), QStringLiteral("high"));
        auto store = env.makeStore();
        // A store starts out as connecting, before a request has been made.
        QVERIFY(store->status().is(LibraryStore::Status::Kind::connecting));

        // Drops anything recorded while the store was set up, so that index 0 below is the first
        // request of connect itself.
        fake.clearRequests();
        await(store->connect());
        fake.waitForQuiet();

        QVERIFY(store->status().is(LibraryStore::Status::Kind::connected));
        QCOMPARE(idsOf(store->collections()), (QList<qint64>{1, 2}));
        QCOMPARE(store->usage(), std::optional<UsageStats>(usageOf(4096)));
        QVERIFY(store->engineSettings());
        QCOMPARE(store->smartCollections().size(), 1);
        QCOMPARE(store->albums().size(), 2);
        QCOMPARE(store->compute(), std::optional<ComputeProfile>(profile()));
        // The pattern allows one token without spaces before the text and pins down the rest,
        // including the count from the collections reply. indexOf gives -1 when no line matches.
        QVERIFY(env.store.logLines().indexOf(QRegularExpression(QStringLiteral("^\\S+ engine: connected \\(2 collections\\)$"))) >= 0);

        // The awaited steps keep their order; the background reads and the throttle go beside them.
        const QStringList paths = pathsOf(fake.requests());
        // Collections come first because their failure ends the sequence;
        // collectionsThatFailToLoad checks that nothing else is then requested.
        QCOMPARE(paths.value(0), QStringLiteral("GET api/collections"));
        const QStringList awaited{QStringLiteral("GET healthz"),        QStringLiteral("GET api/images"),
                                  QStringLiteral("GET api/usage"),      QStringLiteral("GET api/settings"),
                                  QStringLiteral("GET api/bookmarks"),  QStringLiteral("GET api/smart-collections"),
                                  QStringLiteral("GET api/albums"),     QStringLiteral("GET api/compute")};
        // Starts at 0, the place of the collections request, so each step must come strictly later
        // than the one before. A step that was not requested has index -1 and fails the same
        // check. Other requests may lie in between, since positions are compared and not
        // neighbours.
        qsizetype previous = 0;
        for (const QString &step : awaited) {
            const qsizetype at = paths.indexOf(step);
            QVERIFY2(at > previous, qPrintable(step + QStringLiteral(" out of order in ") + paths.join(u',')));
            previous = at;
        }
        // Only their presence is checked, because the background reads may land anywhere among the
        // awaited steps.
        QVERIFY(paths.contains(QStringLiteral("GET api/pending-passes")));
        QVERIFY(paths.contains(QStringLiteral("GET api/dedup/report")));

        const QList<RecordedRequest> throttle = fake.requestsTo("POST", QStringLiteral("api/throttle"));
        QCOMPARE(throttle.size(), 1);
        // app_active is compared with what the store reports, so the result does not depend on
        // whether the test program has the focus.
        QCOMPARE(throttle.first().json(), (QJsonObject{{QStringLiteral("level"), QStringLiteral("high")},
                                                       {QStringLiteral("app_active"), store->applicationIsActive()}}));
    }

    void connectClearsTheStoppedFlag()
    {
        FakeEngine fake;
        serveLibrary(fake);
        SupervisorFixture env(fake);
        auto store = env.makeStore();
        // The flag is set by hand and a plain connect has to clear it; no engine is stopped here.
        store->setEngineStoppedByUser(true);
        await(store->connect());
        QVERIFY(!store->engineStoppedByUser());
        fake.waitForQuiet();
    }

    void collectionsThatFailToLoad_data()
    {
        // The rows fail at different stages: an error status, a body that doesn't parse, JSON
        // whose "collections" is a number instead of a list, and no reply at all.
        QTest::addColumn<FakeResponse>("response");
        QTest::newRow("engine error") << FakeResponse::error(QStringLiteral("catalog is locked"), 500);
        QTest::newRow("not JSON") << FakeResponse::raw("<html>", 200, "text/html");
        QTest::newRow("wrong shape") << FakeResponse::json(QJsonObject{{QStringLiteral("collections"), 3}});
        QTest::newRow("connection dropped") << FakeResponse::dropped();
    }
    void collectionsThatFailToLoad()
    {
        QFETCH(FakeResponse, response);
        FakeEngine fake;
        serveLibrary(fake);
        SupervisorFixture env(fake);
        auto store = env.makeStore();
        // A first, healthy connect gives the store two collections, so there is something that the
        // failing one could lose.
        await(store->connect());
        fake.waitForQuiet();
        QCOMPARE(store->collections().size(), 2);

        fake.on("GET", QStringLiteral("api/collections"), response);
        // The expected text comes from a bare client that asks the same fake, so the test needn't
        // spell out the wording of parser or network errors. This makes a request of its own and
        // so has to come before clearRequests.
        const QString expected = testing::failureOf<DescribedError>(EngineClient(fake.baseURL()).collections());
        fake.clearRequests();
        await(store->connect());
        QCOMPARE(store->status(), LibraryStore::Status::failed(QStringLiteral("Couldn't load library: ") + expected));
        // The rest of the sequence does not run and the previous library stays on screen.
        QCOMPARE(store->collections().size(), 2);
        // (A dropped connection is tried twice by the network layer.)
        QCOMPARE(pathsOf(fake.requests()).filter(QStringLiteral("api/collections")), pathsOf(fake.requests()));
    }

    // The figures and settings fail silently; a list that fails is said, once, on the message line
    // and in the session log.
    void laterStepsKeepWhatTheyHad()
    {
        FakeEngine fake;
        serveLibrary(fake);
        SupervisorFixture env(fake);
        auto store = env.makeStore();
        await(store->connect());
        fake.waitForQuiet();
        // A copy taken while the engine is healthy, to compare with after the settings read has
        // failed.
        const std::optional<EngineSettings> settings = store->engineSettings();
        QVERIFY(settings);

        // api/collections stays healthy, so the sequence runs on to these reads and the status
        // still ends as connected. The compute profile was loaded by the first connect and isn't
        // asked for again.
        for (const char *path : {"api/usage", "api/settings", "api/smart-collections", "api/albums", "api/compute"})
            fake.on("GET", QString::fromLatin1(path), FakeResponse::error(QStringLiteral("down"), 500));
        await(store->connect());
        fake.waitForQuiet();
        QVERIFY(store->status().is(LibraryStore::Status::Kind::connected));
        // The albums are read after the smart collections: theirs is the report shown last.
        QVERIFY(store->lastMessage().value_or(QString()).startsWith(QStringLiteral("Couldn't load the albums: ")));
        const QStringList log = env.store.logLines();
        // Both reports are in the log, while the message line has room for the latest one only.
        QCOMPARE(log.filter(QStringLiteral("library: Couldn't load the smart collections: ")).size(), 1);
        QCOMPARE(log.filter(QStringLiteral("library: Couldn't load the albums: ")).size(), 1);
        QCOMPARE(store->usage(), std::optional<UsageStats>(usageOf(4096))); // kept
        QCOMPARE(store->engineSettings(), settings);                       // kept
        QCOMPARE(store->albums().size(), 2);                               // kept
        QVERIFY(store->smartCollections().isEmpty());                      // emptied

        // The same failures again report nothing new.
        store->closeLastMessage();
        // The message was closed first, so one that appears now would be new. The log count must
        // stay at 1 for the same reason.
        await(store->connect());
        fake.waitForQuiet();
        QVERIFY(!store->lastMessage());
        QCOMPARE(env.store.logLines().filter(QStringLiteral("library: Couldn't load the albums: ")).size(), 1);
    }

    void computeProfileIsLoadedOnce_data()
    {
        // A connect makes at most three tries, so the requests are failures + 1 up to 3: two
        // failures take three requests and succeed, three failures also take three and leave
        // nothing loaded.
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("firstRequests");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("first try") << 0 << 1 << true;
        QTest::newRow("second try") << 1 << 2 << true;
        QTest::newRow("third try") << 2 << 3 << true;
        QTest::newRow("three failures") << 3 << 3 << false;
    }
    void computeProfileIsLoadedOnce()
    {
        QFETCH(int, failures);
        QFETCH(int, firstRequests);
        QFETCH(bool, loaded);

        FakeEngine fake;
        serveLibrary(fake);
        // Counts requests across both connects. With failures = 2, requests 1 and 2 get a 503 and
        // the third gets the profile.
        int asked = 0;
        fake.on("GET", QStringLiteral("api/compute"), [&](const RecordedRequest &) {
            return ++asked <= failures ? FakeResponse::error(QStringLiteral("busy"), 503)
                                       : FakeResponse::json(wire::encodeObject(profile()));
        });
        SupervisorFixture env(fake);
        auto store = env.makeStore();
        // This is the fixture's clock, which the pauses between tries move forward, so the waiting
        // time can be compared exactly.
        const QDateTime before = env.store.clock.now();
        await(store->connect());
        QCOMPARE(asked, firstRequests);
        QCOMPARE(store->compute().has_value(), loaded);
        // Half a second between tries, none after the last.
        QCOMPARE(before.msecsTo(env.store.clock.now()), qint64(qMin(failures, 2) * 500));

        // The next connect asks again only while none is loaded.
        await(store->connect());
        // After three failures the next connect sends request 4, which is past the failures and
        // succeeds, so the profile is loaded in every row by now. Otherwise the count must not
        // move.
        QCOMPARE(asked, loaded ? firstRequests : firstRequests + 1);
        QVERIFY(store->compute());
        fake.waitForQuiet();
    }

    void buildCheck_data()
    {
        QTest::addColumn<QString>("executable"); // "script" or "unreadable"
        QTest::addColumn<QString>("reported");   // "none", "local" or a build id
        QTest::addColumn<bool>("outdated");
        // An engine counts as outdated only when both builds are known and differ. If either is
        // unknown the flag is off, so a missing answer doesn't raise a false notice.
        QTest::newRow("same build") << "script" << "local" << false;
        QTest::newRow("other build") << "script" << "ffffffffffffffff" << true;
        QTest::newRow("no build reported") << "script" << "none" << false;
        QTest::newRow("no health answer") << "script" << "silent" << false;
        QTest::newRow("executable unreadable") << "unreadable" << "ffffffffffffffff" << false;
    }
    void buildCheck()
    {
        QFETCH(QString, executable);
        QFETCH(QString, reported);
        QFETCH(bool, outdated);

        FakeEngine fake;
        serveLibrary(fake);
        SupervisorFixture env(fake);
        if (executable == u"script")
            env.installEngine();
        else
        {
            // The file is removed first, since a directory can't be made where a file of that name
            // exists.
            QFile::remove(env.resourcePath(QStringLiteral("korimbel")));
            QDir().mkpath(env.resourcePath(QStringLiteral("korimbel"))); // found, but can't be read as a file
        }
        const QString local = env.localBuild();
        // Stays empty for "none" and "silent", where the engine tells no build. The unreadable row
        // still expects the reported build, because that doesn't depend on the local file.
        std::optional<QString> expectedBuild;
        if (reported == u"none") {
            // A healthy answer that leaves out the build, unlike "silent", where the health check
            // itself fails.
            env.health = [] { return FakeResponse::json(QJsonObject{{QStringLiteral("load"), 1}}); };
        } else if (reported == u"silent") {
            env.health = &SupervisorFixture::unhealthy;
        } else {
            // The fixture's own health answer reports this value, so it has to be set before the
            // connect.
            env.build = reported == u"local" ? local : reported;
            expectedBuild = env.build;
        }

        auto store = env.makeStore();
        // Starting from the opposite value makes the test fail if connect leaves the flag alone.
        store->setEngineOutdated(!outdated); // every connect decides afresh
        await(store->connect());
        QCOMPARE(store->engineBuild(), expectedBuild);
        QCOMPARE(store->engineOutdated(), outdated);
        fake.waitForQuiet();
    }

    void engineSideNameNamesTheLibrary_data()
    {
        QTest::addColumn<QString>("engineName");
        QTest::addColumn<bool>("libraryOpen");
        QTest::addColumn<QString>("shown");
        // The engine's name wins over the file name, and an empty one falls back to "Named" from
        // Named.korimbel. The last row has no library to show a name for, so its "shown" is not
        // compared.
        QTest::newRow("named") << "Family Archive" << true << "Family Archive";
        QTest::newRow("no engine-side name") << "" << true << "Named";
        QTest::newRow("no library open") << "Family Archive" << false << "";
    }
    void engineSideNameNamesTheLibrary()
    {
        QFETCH(QString, engineName);
        QFETCH(bool, libraryOpen);
        QFETCH(QString, shown);

        FakeEngine fake;
        serveLibrary(fake);
        // Replaces the unnamed settings that serveLibrary registered.
        fake.on("GET", QStringLiteral("api/settings"), FakeResponse::json(settingsBody(engineName)));
        SupervisorFixture env(fake);
        auto store = env.makeStore();
        const QUrl library = testing::makeLibrary(m_libraries, QStringLiteral("Named.korimbel"));
        if (libraryOpen)
            await(store->openLibrary(library));
        else
            await(store->bootstrap());
        QVERIFY(store->status().is(LibraryStore::Status::Kind::connected));
        // The settings carry the engine's name in all three rows; what depends on an open library
        // is whether the name is also kept for it, under "libraryNames".
        QCOMPARE(store->engineSettings()->name, engineName);
        if (libraryOpen)
            QCOMPARE(store->libraryDisplayName(library), shown);
        else
            QVERIFY(!env.store.defaults->contains(QStringLiteral("libraryNames")));
        fake.waitForQuiet();
    }

    // ---- Replies for a library the user already left ----

    void repliesForALibraryLeftBehindAreDropped_data()
    {
        QTest::addColumn<QString>("slow"); // the request of the first library that answers late
        QTest::newRow("engine start") << "healthz";
        // The table is a QHash, whose order can change from run to run. Sorting the keys gives the
        // rows a stable order.
        QStringList paths = lateReads().keys();
        paths.sort();
        for (const QString &path : std::as_const(paths))
            QTest::newRow(qPrintable(path)) << path;
    }
    void repliesForALibraryLeftBehindAreDropped()
    {
        QFETCH(QString, slow);

        FakeEngine fake;
        serveLibrary(fake);
        SupervisorFixture env(fake);
        // Without a good health answer the first library's engine then fails to start, which is
        // the bad result that must not reach the second library in the "engine start" row.
        env.installBrokenEngine();
        const QUrl first = testing::makeLibrary(m_libraries, QStringLiteral("First.korimbel"));
        const QUrl second = testing::makeLibrary(m_libraries, QStringLiteral("Second.korimbel"));

        // The first library's engine answers late and badly; the second one's at once.
        int seen = 0;
        // Set by a timer after the late answer was due, so the test knows when checking for its
        // effects makes sense.
        bool firstReplied = false;
        // Tells the libraries apart by request order: the first request for the slow path gets the
        // late answer and later ones get the other at once. That works because the second library
        // is opened only after the first request has arrived.
        const auto lateFirst = [&](FakeResponse late, FakeResponse now) {
            if (++seen > 1)
                return now;
            // Fires 50 ms after the late answer goes out at 250 ms. It writes to a local by
            // reference, so the test must not return before it has fired; the wait for
            // firstReplied takes care of that.
            QTimer::singleShot(300, [&] { firstReplied = true; });
            return late.after(250ms);
        };
        // "healthz" is not in the table, so value returns a default LateRead whose showsSecond is
        // empty, and the checks common to all rows have to do.
        const LateRead read = lateReads().value(slow);
        if (slow == u"healthz")
            env.health = [&] { return lateFirst(SupervisorFixture::unhealthy(), env.healthy()); }; // the first can't start
        else
            fake.on("GET", slow, [&](const RecordedRequest &) { return lateFirst(read.first, read.second); });

        auto store = env.makeStore();
        // The task starts running at once and is kept instead of awaited, so that the second open
        // can overtake it.
        QCoro::Task<> opening = store->openLibrary(first);
        // The AI status is read by the health monitor, beside the connect sequence.
        std::optional<QCoro::Task<>> aiStatus;
        if (slow == u"api/ollama")
            aiStatus = store->refreshAIStatus();
        // Waiting for the slow request to arrive makes sure that the first library is left with
        // its reply still outstanding. Opening the second one sooner could mean that the first
        // never asked.
        QVERIFY(eventually([&] { return seen == 1; }));
        await(store->openLibrary(second));
        // The overtaken open has to end as well, even though its result is dropped. A task can't
        // be copied, so it is moved into await.
        await(std::move(opening));
        if (aiStatus)
            await(std::move(*aiStatus));
        QVERIFY(eventually([&] { return firstReplied; }));
        fake.waitForQuiet();

        // These hold for every row. They also cover the collections and settings reads, whose late
        // answers would show up as collection 100 or as the name "First's name".
        QCOMPARE(store->status(), LibraryStore::Status::connected());
        QCOMPARE(store->currentLibrary(), std::optional<QUrl>(second));
        QCOMPARE(idsOf(store->collections()), (QList<qint64>{1, 2}));
        QCOMPARE(store->libraryDisplayName(second), QStringLiteral("Second"));
        QCOMPARE(store->engineSettings()->name, QString());
        if (read.showsSecond)
            QVERIFY(read.showsSecond(*store));
    }

private:
    // A read of the connect sequence (or beside it): the first library's answer, the second
    // library's, and whether the store shows the second's.
    struct LateRead {
        FakeResponse first;
        FakeResponse second;
        // Empty where the checks made for every row already tell the two libraries apart; callers
        // test it before the call.
        std::function<bool(const LibraryStore &)> showsSecond;
    };
    // The keys serve as request paths and as row names, so a new entry becomes a test row by
    // itself. The first library's answers mostly use 100 where the second's use small ids, which
    // makes a value that slipped through easy to recognise.
    static QHash<QString, LateRead> lateReads()
    {
        const auto json = [](const QJsonObject &body) { return FakeResponse::json(body); };
        const auto passes = [](qint64 id) {
            return QJsonObject{{"passes", QJsonArray{QJsonObject{{"id", id}, {"kind", "faces"}, {"label", "Faces"}}}}};
        };
        // Only the number of exact groups is set, 100 for the first library and 1 for the second.
        const auto report = [](qint64 groups) {
            DupReport r;
            r.exactGroups = groups;
            return wire::encodeObject(r);
        };
        const auto groups = [](qint64 id) {
            DupGroupsResponse page;
            page.groups.append(DupGroup{id, QStringLiteral("exact"), false, {}});
            return wire::encodeObject(page);
        };
        const auto bookmarks = [](const QString &group) { return QJsonObject{{"group", group}, {"photo", ""}}; };
        const auto images = [](qint64 id) { return testing::imagesReply({testing::photo(id)}); };
        // Same machine but for 64 cpus instead of 8, enough for the whole-profile comparison to
        // fail if the late one is kept.
        ComputeProfile otherMachine = profile();
        otherMachine.cpus = 64;
        // Used as both answers, since the check is not which of them arrived but that neither was
        // taken over.
        const QJsonObject ollamaReady{{"installed", true}, {"running", true}, {"cpu", 40}};

        // The checks read lists with value(0), which gives a default element for an empty list, so
        // a read that never arrived fails the comparison instead of stopping the program. Where
        // first() is used, the size is tested before it.
        return {
            {QStringLiteral("api/collections"),
             {json(collectionsBody({100})), json(collectionsBody({1, 2})), {}}},
            {QStringLiteral("api/settings"),
             {json(settingsBody(QStringLiteral("First's name"))), json(settingsBody(QString())), {}}},
            {QStringLiteral("api/images"),
             {json(images(100)), json(images(1)),
              [](const LibraryStore &s) { return idsOf(s.images()) == QList<qint64>{1}; }}},
            {QStringLiteral("api/usage"),
             {json(wire::encodeObject(usageOf(1))), json(wire::encodeObject(usageOf(4096))),
              [](const LibraryStore &s) { return s.usage() == std::optional<UsageStats>(usageOf(4096)); }}},
            {QStringLiteral("api/bookmarks"),
             {json(bookmarks(QStringLiteral("first"))), json(bookmarks(QStringLiteral("second"))),
              [](const LibraryStore &s) { return s.bookmarkedGroupID() == QStringLiteral("second"); }}},
            {QStringLiteral("api/smart-collections"),
             {json(smartBody({100})), json(smartBody({7})),
              [](const LibraryStore &s) { return s.smartCollections().value(0).id == 7; }}},
            {QStringLiteral("api/albums"),
             {json(albumsBody({100})), json(albumsBody({3, 4})),
              [](const LibraryStore &s) { return s.albums().size() == 2; }}},
            {QStringLiteral("api/compute"),
             {json(wire::encodeObject(otherMachine)), json(wire::encodeObject(profile())),
              [](const LibraryStore &s) { return s.compute() == std::optional<ComputeProfile>(profile()); }}},
            {QStringLiteral("api/pending-passes"),
             {json(passes(100)), json(passes(1)),
              [](const LibraryStore &s) { return s.pendingResume().value(0).id == 1; }}},
            {QStringLiteral("api/dedup/report"),
             {json(report(100)), json(report(1)),
              [](const LibraryStore &s) { return s.dupReport() && s.dupReport()->exactGroups == 1; }}},
            {QStringLiteral("api/dedup/groups"),
             {json(groups(100)), json(groups(1)),
              [](const LibraryStore &s) { return s.dupGroups().size() == 1 && s.dupGroups().first().id == 1; }}},
            // Nothing of the second library asks: the status stays unknown.
            {QStringLiteral("api/ollama"),
             {json(ollamaReady), json(ollamaReady),
              [](const LibraryStore &s) { return s.aiStatus() == LibraryStore::AIStatus::unknown; }}},
        };
    }
};

// The class with Q_OBJECT is declared in this .cpp, so its moc output is included at the end,
// where the class is already known.
KORIMBEL_TEST_MAIN(ConnectTest)
#include "tst_connect.moc"
