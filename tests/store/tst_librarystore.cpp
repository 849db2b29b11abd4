/*
 * Checks LibraryStore from the outside: a test makes a fresh fixture, builds a store from it, acts
 * through setters, stored settings or application signals, and then reads back values, signal
 * counts, log lines or the requests a fake engine recorded. The order inside a test matters.
 * Settings the store looks at while it is built are written before it is made, and signal spies
 * are attached after that, so they count only what the test does. A few tests need no store and
 * check free functions for the version texts, the build number and the debugger's process id.
 */
#include "StoreFixture.h"
#include "support/TestMain.h"

#include "core/AppVersion.h"
#include "core/Debugger.h"
#include "engine/EngineProcess.h"

#include <QGuiApplication>
#include <QSignalSpy>

using testing::StoreFixture;

// Qt Test runs the private slots as tests and feeds each one from the slot of the same name ending
// in _data, row by row. The class has no fields, so nothing carries over from one test or row to
// the next and any test can be run alone.
class LibraryStoreTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithItsInitialState()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        QCOMPARE(store->status(), LibraryStore::Status::connecting());
        QVERIFY(!store->currentLibrary());
        QCOMPARE(store->stats(), CollectionStats{});
        QCOMPARE(store->maxConcurrent(), 1);
        QCOMPARE(store->dupScopeKey(), QStringLiteral("all"));
        QCOMPARE(store->sortOrder(), QStringLiteral("name"));
        QCOMPARE(store->aiStatus(), LibraryStore::AIStatus::unknown);
        QCOMPARE(store->peopleMatch(), LibraryStore::PeopleMatch::any);
        QCOMPARE(store->groupsCacheKey(), -1);
        QCOMPARE(store->siblingsCacheID(), -1);
        // A hold that ended before 1970 is already over for any present clock, so a new store
        // starts with no hold running.
        QVERIFY(store->concurrencyHoldUntil() < QDateTime::fromSecsSinceEpoch(0));
        QCOMPARE(LibraryStore::pageSize, 1000);
        // Building the store does not create the supervisor; the first call of engine() does, as
        // supervisorIsMadeOnce shows.
        QVERIFY(!store->hasEngine());
    }

    void headerCarriesTheVersion()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        const QStringList lines = fixture.logLines();
        QVERIFY(!lines.isEmpty());
        // Only the start of the line is compared, up to the middle dot. The version here differs
        // from the 0.1.0 (b12) of theRunningVersion, so the header does not take it from
        // AppVersion.
        QVERIFY(lines.first().startsWith(QStringLiteral("Korimbel 9.9 (b99) \u00B7 ")));
    }

    // ---- Change-only notification ----

    void statusNotifiesOnlyOnChange()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        QSignalSpy spy(store.get(), &LibraryStore::statusChanged);
        // The store already has this status from its construction, so setting it again must stay
        // silent.
        store->setStatus(LibraryStore::Status::connecting());
        QCOMPARE(spy.count(), 0);
        store->setStatus(LibraryStore::Status::failed(QStringLiteral("a")));
        QCOMPARE(spy.count(), 1);
        store->setStatus(LibraryStore::Status::failed(QStringLiteral("a")));
        QCOMPARE(spy.count(), 1);
        // Still a failure, but with other words: the message is part of the comparison, so a new
        // reason reaches the listeners.
        store->setStatus(LibraryStore::Status::failed(QStringLiteral("b")));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(store->status().message(), QStringLiteral("b"));
        store->setStatus(LibraryStore::Status::connected());
        QCOMPARE(spy.count(), 3);
    }

    void listsCompareByTheModelsEquality()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        QSignalSpy spy(store.get(), &LibraryStore::collectionsChanged);
        PhotoCollection a;
        a.id = 1;
        a.name = QStringLiteral("Caf\u00E9"); // composed
        store->setCollections({a});
        QCOMPARE(spy.count(), 1);
        PhotoCollection same = a;
        // QString's own == compares code units and would see 4 against 5 here. No signal therefore
        // means that the collection's equality treats the two spellings as one name, and a
        // comparison field by field with == would break this.
        same.name = QStringLiteral("Cafe\u0301"); // the same text, decomposed
        store->setCollections({same});
        QCOMPARE(spy.count(), 1);
        PhotoCollection other = a;
        // Copied from the first collection, so the file count is the only difference and alone
        // must cause the signal.
        other.fileCount = 3;
        store->setCollections({other});
        QCOMPARE(spy.count(), 2);
        store->setCollections({});
        QCOMPARE(spy.count(), 3);
    }

    void inPlaceEditsAlwaysNotify()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        QSignalSpy unlocked(store.get(), &LibraryStore::unlockedCollectionsChanged);
        // The set is empty already and the callable changes nothing, yet the signal comes: an edit
        // in place is not compared with what was there before. The setter below does compare, and
        // stays silent for an equal set.
        store->editUnlockedCollections([](QSet<qint64> &ids) { ids.clear(); });
        QCOMPARE(unlocked.count(), 1);
        store->setUnlockedCollections({});
        QCOMPARE(unlocked.count(), 1);

        QSignalSpy cache(store.get(), &LibraryStore::personPhotoIDCacheChanged);
        store->editPersonPhotoIDCache([](auto &c) { c.insert(4, {1, 2}); });
        // The second insert leaves the cache as it was and still counts, which makes two signals
        // for one real change.
        store->editPersonPhotoIDCache([](auto &c) { c.insert(4, {1, 2}); });
        QCOMPARE(cache.count(), 2);
        QCOMPARE(store->personPhotoIDCache().value(4), (QSet<qint64>{1, 2}));
    }

    void optionalValuesNotifyOnChange()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        QSignalSpy message(store.get(), &LibraryStore::lastMessageChanged);
        // Nothing is shown yet, so closing has nothing to change and gives no signal.
        store->closeLastMessage();
        store->report(MessageBoard::Action::backup, QStringLiteral("x"));
        store->report(MessageBoard::Action::backup, QStringLiteral("x")); // the same words again are a new message
        // An empty text is still a message, distinct from none. That is why the first close after
        // it signals and the second does not.
        store->report(MessageBoard::Action::backup, QString());
        store->reportSuccess(MessageBoard::Action::publish); // another action's success
        store->closeLastMessage();
        store->closeLastMessage();
        store->report(MessageBoard::Action::backup, QStringLiteral("x"));
        // Success clears the message only when the same action reported it. The publish success
        // above left the backup message standing; this one removes it, and the repeat finds
        // nothing to remove.
        store->reportSuccess(MessageBoard::Action::backup);
        store->reportSuccess(MessageBoard::Action::backup);
        // Six of the ten calls signal. The silent four are the first close, the publish success,
        // the second of the two closes in a row and the repeated backup success.
        QCOMPARE(message.count(), 6); // none -> "x" -> "x" -> "" -> none -> "x" -> none

        QSignalSpy update(store.get(), &LibraryStore::availableUpdateChanged);
        AppRelease release{5, QStringLiteral("1.0"), QUrl(QStringLiteral("https://x.test/a.tar")), std::nullopt, std::nullopt};
        store->setAvailableUpdate(release);
        store->setAvailableUpdate(release);
        // One optional field changes and the build number stays 5, so the release is compared
        // whole and not by its number.
        release.notesURL = QUrl(QStringLiteral("https://x.test/notes"));
        store->setAvailableUpdate(release);
        QCOMPARE(update.count(), 2);

        QSignalSpy filter(store.get(), &LibraryStore::peopleFilterFileIDsChanged);
        store->setPeopleFilterFileIDs(QSet<qint64>{});
        store->setPeopleFilterFileIDs(QSet<qint64>{});
        QCOMPARE(filter.count(), 1); // an empty set is not the same as none
    }

    void plainStateNeverNotifies()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        QSignalSpy any(store.get(), &LibraryStore::imagesChanged);
        store->setGroupsCacheKey(7);
        store->setAiPollTick(3);
        store->setRecovering(true);
        QCOMPARE(any.count(), 0);
        QCOMPARE(store->groupsCacheKey(), 7);
    }

    void taskHandlesCompareByIdentity()
    {
        TaskHandle a;
        TaskHandle b;
        // A copy shares its state with the original: cancelling one shows in the other, even
        // through a const copy. Two handles made separately are never equal, though both start out
        // the same.
        const TaskHandle copy = a;
        QVERIFY(a == copy);
        QVERIFY(!(a == b));
        a.cancel();
        QVERIFY(copy.isCancelled());
        QVERIFY(!b.isCancelled());

        StoreFixture fixture;
        auto store = fixture.makeStore();
        QSignalSpy spy(store.get(), &LibraryStore::dedupTaskChanged);
        store->setDedupTask(a);
        store->setDedupTask(copy);
        store->setDedupTask(b);
        // Setting the first handle signals, its copy does not, and the other handle does.
        QCOMPARE(spy.count(), 2);
    }

    // ---- Crash detection ----

    void crashDetection_data()
    {
        // The session counts as crashed only when a real false was stored and no debugger is
        // attached now. A 0 or the text "no" does not count, although QVariant(0).toBool() would
        // give false, so the stored value cannot simply be converted.
        QTest::addColumn<QVariant>("stored"); // invalid: absent
        QTest::addColumn<bool>("debugger");
        QTest::addColumn<bool>("crashed");
        QTest::newRow("first run") << QVariant() << false << false;
        QTest::newRow("clean quit") << QVariant(true) << false << false;
        QTest::newRow("crashed") << QVariant(false) << false << true;
        QTest::newRow("crashed, debugger now") << QVariant(false) << true << false;
        QTest::newRow("a number") << QVariant(0) << false << false;
        QTest::newRow("other text") << QVariant(QStringLiteral("no")) << false << false;
    }

    void crashDetection()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, debugger);
        QFETCH(bool, crashed);
        StoreFixture fixture;
        if (stored.isValid())
            fixture.defaults->setValue(QStringLiteral("diag.cleanShutdown"), stored);
        fixture.reopenDefaults(); // the value as the next process reads it from the file
        fixture.debugger = debugger;

        auto store = fixture.makeStore();
        QCOMPARE(store->crashedLastSession(), crashed);

        // Read again while the store is still alive: starting has already written false to the
        // file. A process that dies before a clean quit leaves that false behind for the next
        // start to find.
        fixture.reopenDefaults();
        QVERIFY(fixture.defaults->contains(QStringLiteral("diag.cleanShutdown")));
        QCOMPARE(fixture.defaults->boolValue(QStringLiteral("diag.cleanShutdown")), false);

        const QStringList lines = fixture.logLines();
        const QString unexpected = QStringLiteral("previous session ended unexpectedly");
        // The header takes two lines, so the notice can only be the third. The size is tested
        // first because indexing a shorter list would be out of range. The blank in front keeps
        // the match on a word boundary, whatever the line starts with.
        const bool logged = lines.size() == 3 && lines[2].endsWith(u' ' + unexpected);
        QCOMPARE(logged, crashed);
        if (!crashed)
            QCOMPARE(lines.size(), 2); // the header only
    }

    void tracerPid_data()
    {
        // The rows have the form of Linux's /proc status text, a name, a tab and a value. A
        // missing or unreadable entry gives 0, the same answer as no tracer, so a failed parse
        // never reports a debugger.
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<qint64>("pid");
        QTest::newRow("untraced") << QByteArray("Name:\tx\nTracerPid:\t0\nUid:\t0\n") << qint64(0);
        QTest::newRow("traced") << QByteArray("Name:\tx\nTracerPid:\t4321\n") << qint64(4321);
        QTest::newRow("missing") << QByteArray("Name:\tx\n") << qint64(0);
        QTest::newRow("garbled") << QByteArray("TracerPid:\tabc\n") << qint64(0);
    }

    void tracerPid()
    {
        QFETCH(QByteArray, status);
        QFETCH(qint64, pid);
        QCOMPARE(tracerPidFromStatus(status), pid);
    }

    void thisTestRunsWithoutADebugger()
    {
        // Run under a debugger, this one is expected to fail.
        QVERIFY(!isDebuggerAttached());
    }

    // ---- Engine supervisor and base URL ----

    void baseURL_data()
    {
        // An invalid QVariant stands for an absent setting. A port of 0, one above 65535 such as
        // 70000, and text that is no number all fall back to 8765, and an IPv6 literal gets the
        // brackets a URL needs around it.
        QTest::addColumn<QVariant>("host");
        QTest::addColumn<QVariant>("port");
        QTest::addColumn<QString>("url");
        QTest::newRow("unset") << QVariant() << QVariant() << "http://127.0.0.1:8765/";
        QTest::newRow("port 0") << QVariant() << QVariant(0) << "http://127.0.0.1:8765/";
        QTest::newRow("port set") << QVariant() << QVariant(9001) << "http://127.0.0.1:9001/";
        QTest::newRow("named host") << QVariant(QStringLiteral("localhost")) << QVariant(9001) << "http://localhost:9001/";
        QTest::newRow("IPv6 literal") << QVariant(QStringLiteral("::1")) << QVariant() << "http://[::1]:8765/";
        QTest::newRow("port out of range") << QVariant() << QVariant(70000) << "http://127.0.0.1:8765/";
        QTest::newRow("port not a number") << QVariant() << QVariant(QStringLiteral("x")) << "http://127.0.0.1:8765/";
    }

    void baseURL()
    {
        QFETCH(QVariant, host);
        QFETCH(QVariant, port);
        QFETCH(QString, url);
        StoreFixture fixture;
        // Settings unlike the row's come first, so the store has already made an address for
        // localhost:9500 when they change. The last check then fails if that address outlives its
        // settings.
        fixture.defaults->setValue(QStringLiteral("engineHost"), QStringLiteral("localhost"));
        fixture.defaults->setValue(QStringLiteral("enginePort"), 9500);
        auto store = fixture.makeStore();
        QCOMPARE(store->engineBaseURL().toString(), QStringLiteral("http://localhost:9500/"));
        // The store keeps the address it made; changed settings are followed at once.
        fixture.defaults->remove(QStringLiteral("engineHost"));
        // Both are removed before the row's values go in; otherwise a row without a host or port
        // would find localhost or 9500 left over instead of nothing.
        fixture.defaults->remove(QStringLiteral("enginePort"));
        if (host.isValid())
            fixture.defaults->setValue(QStringLiteral("engineHost"), host);
        if (port.isValid())
            fixture.defaults->setValue(QStringLiteral("enginePort"), port);
        QCOMPARE(store->engineBaseURL().toString(), url);
    }

    void supervisorKeepsTheHostItWasCreatedWith()
    {
        StoreFixture fixture;
        fixture.defaults->setValue(QStringLiteral("engineHost"), QStringLiteral("localhost"));
        fixture.defaults->setValue(QStringLiteral("enginePort"), 9100);
        LibraryStore::Services services = fixture.services();
        services.makeEngine = {}; // the real supervisor, from the defaults
        LibraryStore store(services);
        QVERIFY(!store.hasEngine());
        // This first call creates the supervisor and fixes its host and port. The reference is
        // kept so that the later call can be compared by address, which proves that changed
        // settings do not replace the object.
        EngineProcess &engine = store.engine();
        QCOMPARE(engine.host(), QStringLiteral("localhost"));
        QCOMPARE(engine.port(), 9100);

        fixture.defaults->setValue(QStringLiteral("engineHost"), QStringLiteral("127.0.0.1"));
        // Port 0 counts as unset, so the base URL goes to 8765 while the existing supervisor still
        // says localhost.
        fixture.defaults->setValue(QStringLiteral("enginePort"), 0);
        QCOMPARE(&store.engine(), &engine);
        QCOMPARE(store.engine().host(), QStringLiteral("localhost"));
        QCOMPARE(store.engineBaseURL().toString(), QStringLiteral("http://127.0.0.1:8765/")); // at once
    }

    void supervisorIsMadeOnce()
    {
        StoreFixture fixture;
        int made = 0;
        LibraryStore::Services services = fixture.services();
        // The counter is declared before the store and so outlives it, which keeps the captured
        // reference valid whenever the store calls the factory.
        services.makeEngine = [&] {
            ++made;
            return std::make_unique<EngineProcess>(QStringLiteral("127.0.0.1"), 1, EngineProcess::systemServices());
        };
        LibraryStore store(services);
        QCOMPARE(made, 0);
        store.engine();
        store.engine();
        QCOMPARE(made, 1);
    }

    // ---- Activation ----

    void activationSendsTheThrottleLevel()
    {
        FakeEngine fake;
        fake.on("POST", QStringLiteral("api/throttle"), FakeResponse::empty(204));
        StoreFixture fixture(&fake);
        fixture.defaults->setValue(QStringLiteral("backgroundUtilization"), QStringLiteral("low"));
        auto store = fixture.makeStore();
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        // The signals below belong to QGuiApplication, so the test main has to create one; a plain
        // QCoreApplication would stop the test here.
        QVERIFY(app);

        // Active, whatever the state was before; the level that sends is let in before the count.
        const bool wasActive = store->applicationIsActive();
        emit app->applicationStateChanged(Qt::ApplicationActive);
        // If the store was active already, the signal above changed nothing and sent nothing, and
        // waiting for a request would run into the timeout.
        if (!wasActive)
            QVERIFY(fake.waitForRequests(1));
        fake.clearRequests();

        emit app->applicationStateChanged(Qt::ApplicationInactive);
        emit app->applicationStateChanged(Qt::ApplicationHidden); // still not active: nothing new
        emit app->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(fake.waitForRequests(2));
        // Two requests are in, but a wrong third one for the hidden state could still be on its
        // way. The pause gives it time to arrive and spoil the count.
        QTest::qWait(100);
        const QList<RecordedRequest> sent = fake.requestsTo("POST", QStringLiteral("api/throttle"));
        QCOMPARE(sent.size(), 2);
        // The bodies are looked up in either order, since two requests sent close together need
        // not arrive in the order they were sent. Each is compared whole, so an extra field would
        // fail too.
        const QList<QJsonObject> bodies{sent[0].json(), sent[1].json()};
        QVERIFY(bodies.contains(QJsonObject{{QStringLiteral("level"), QStringLiteral("low")},
                                            {QStringLiteral("app_active"), false}}));
        QVERIFY(bodies.contains(QJsonObject{{QStringLiteral("level"), QStringLiteral("low")},
                                            {QStringLiteral("app_active"), true}}));
        QVERIFY(store->applicationIsActive());
    }

    void throttleFailuresGoUnnoticed()
    {
        FakeEngine fake;
        fake.on("POST", QStringLiteral("api/throttle"), FakeResponse::dropped());
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        store->applyThrottle(true);
        QVERIFY(fake.waitForRequests(1));
        // No utilization was stored in this test, so the level sent is the default.
        QCOMPARE(fake.last().json().value(QStringLiteral("level")).toString(), QStringLiteral("moderate"));
        // The request has been seen, but its failure reaches the store later; checking at once
        // could pass before a message had the chance to appear.
        QTest::qWait(100);
        QCOMPARE(store->lastMessage(), std::nullopt);
    }

    // ---- The application's version ----

    void buildNumber_data()
    {
        // The whole text must be a number, with at most a sign in front: "1.2" and "12a" give 0,
        // not 1 or 12. A leading blank also gives 0, although QString::toLongLong() would skip it.
        // Twenty nines exceed the 64-bit maximum of 9223372036854775807 and give 0 instead of
        // being cut to it.
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("number");
        QTest::newRow("plain") << "12" << qint64(12);
        QTest::newRow("plus") << "+7" << qint64(7);
        QTest::newRow("minus") << "-3" << qint64(-3);
        QTest::newRow("point") << "1.2" << qint64(0);
        QTest::newRow("letter") << "12a" << qint64(0);
        QTest::newRow("leading blank") << " 12" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("sign only") << "+" << qint64(0);
        QTest::newRow("beyond 64 bits") << "99999999999999999999" << qint64(0);
    }

    void buildNumber()
    {
        QFETCH(QString, text);
        QFETCH(qint64, number);
        QCOMPARE(AppVersion::parseBuildNumber(text), number);
    }

    void versionTexts_data()
    {
        // The two texts treat the build differently. The offer shows it as a parsed number, so
        // "41a" and an empty build both become b0, while the report keeps the raw text and puts
        // "?" only for an empty one. A missing short version is "?" in both.
        QTest::addColumn<QString>("shortVersion");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("offerText"); // what the update offer names
        QTest::addColumn<QString>("reportText"); // what a bug report carries
        QTest::newRow("both") << "0.1.0" << "12" << "0.1.0 (b12)" << "0.1.0 (12)";
        QTest::newRow("no short version") << "" << "12" << "? (b12)" << "? (12)";
        QTest::newRow("no build") << "2.3" << "" << "2.3 (b0)" << "2.3 (?)";
        QTest::newRow("unreadable build") << "2.3" << "41a" << "2.3 (b0)" << "2.3 (41a)";
        QTest::newRow("neither") << "" << "" << "? (b0)" << "? (?)";
    }

    void versionTexts()
    {
        QFETCH(QString, shortVersion);
        QFETCH(QString, build);
        QFETCH(QString, offerText);
        QFETCH(QString, reportText);
        QCOMPARE(AppVersion::versionText(shortVersion, build), offerText);
        QCOMPARE(AppVersion::versionString(shortVersion, build), reportText);
    }

    void theRunningVersion()
    {
        // These literals are the application's present version and build, so raising either means
        // changing them here.
        QCOMPARE(currentVersionText(), QStringLiteral("0.1.0 (b12)"));
        QCOMPARE(appVersionString(), QStringLiteral("0.1.0 (12)"));
        QCOMPARE(currentBuildNumber(), 12);
    }

    void versionLineHasShortVersionAndBuild()
    {
        QCOMPARE(AppVersion::versionLine(), AppVersion::shortVersion() + QStringLiteral(" (b") + AppVersion::buildText() + u')');
        // Without this, the comparison above would also hold for an empty version, as both sides
        // would lack it.
        QVERIFY(!AppVersion::shortVersion().isEmpty());
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc include that follows is needed for its
// meta-object code to be built; it must come after the class definition.
KORIMBEL_TEST_MAIN(LibraryStoreTest)
#include "tst_librarystore.moc"
