#include "LibraryLists.h"
#include "PhotoCatalog.h"
#include "SupervisorFixture.h"

#include "support/Await.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include <signal.h>

using namespace std::chrono_literals;
using testing::await;
using testing::eventually;
using testing::SupervisorFixture;

namespace {

const QString stoppedResponding =
    QStringLiteral("The engine stopped responding. It may have quit or crashed \u2014 restart it to continue.");
const QString missLine = QStringLiteral("engine: health miss, attempting recovery");
const QString recoveredLine = QStringLiteral("engine: recovered (was slow, e.g. busy or waking)");
const QString respawnedLine = QStringLiteral("engine: respawned after it stopped responding");
const QString unrecoverableLine = QStringLiteral("engine: unrecoverable, surfacing error");

void serveHealthLibrary(FakeEngine &fake)
{
    fake.on("GET", QStringLiteral("api/collections"), FakeResponse::json(testing::collectionsReply({testing::collection(1)})));
    fake.on("POST", QStringLiteral("api/throttle"), FakeResponse::empty(204));
    fake.on("GET", QStringLiteral("api/ollama"),
            FakeResponse::json(QJsonObject{{QStringLiteral("installed"), true}, {QStringLiteral("running"), false}}));
}

// The session log without its times, from the first line that starts with `from` on.
QStringList messages(testing::StoreFixture &fixture, const QString &from = QStringLiteral("engine: connected"))
{
    QStringList lines;
    bool started = from.isEmpty();
    for (const QString &line : fixture.logLines()) {
        const QString message = line.section(u' ', 1);
        started = started || message.startsWith(from);
        if (started)
            lines.append(message);
    }
    return lines;
}

// How far the session log has come, to read what follows it.
qsizetype logMark(testing::StoreFixture &fixture)
{
    return fixture.logLines().size();
}

// The monitor and recovery lines of the log after the mark.
QStringList engineEvents(testing::StoreFixture &fixture, qsizetype mark)
{
    QStringList events;
    for (const QString &line : fixture.logLines().mid(mark)) {
        const QString message = line.section(u' ', 1);
        if (message == missLine || message == recoveredLine || message == respawnedLine ||
            message == unrecoverableLine || message.startsWith(QStringLiteral("engine: owned process")))
            events.append(message);
    }
    return events;
}

// Lets the tasks a connect leaves running finish, and a running monitor settle into sleeping,
// so that the store can go.
void settle(FakeEngine &fake, LibraryStore *store = nullptr)
{
    if (store && store->healthMonitor())
        store->setStatus(LibraryStore::Status::noLibrary()); // the monitor idles from the next cycle
    fake.waitForQuiet(100);
}

} // namespace

class HealthTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_libraries;

private slots:
    // ---- The monitor ----

    void monitorWatchesOnlyALocalEngine_data()
    {
        QTest::addColumn<QVariant>("host");
        QTest::addColumn<bool>("monitored");
        QTest::newRow("unset") << QVariant() << true;
        QTest::newRow("127.0.0.1") << QVariant(QStringLiteral("127.0.0.1")) << true;
        QTest::newRow("localhost") << QVariant(QStringLiteral("localhost")) << true;
        QTest::newRow("::1") << QVariant(QStringLiteral("::1")) << true;
        QTest::newRow("LOCALHOST") << QVariant(QStringLiteral("LOCALHOST")) << false;
        QTest::newRow("LAN address") << QVariant(QStringLiteral("192.168.1.20")) << false;
    }
    void monitorWatchesOnlyALocalEngine()
    {
        QFETCH(QVariant, host);
        QFETCH(bool, monitored);
        FakeEngine fake;
        SupervisorFixture env(fake);
        env.store.monitorHealth = true;
        env.store.defaults->remove(QStringLiteral("engineHost"));
        if (host.isValid())
            env.store.defaults->setValue(QStringLiteral("engineHost"), host);
        auto store = env.makeStore();
        store->startHealthMonitor();
        QCOMPARE(store->healthMonitor().has_value(), monitored);
        QTest::qWait(30); // cycles that begin while not connected check nothing
        QCOMPARE(env.healthChecks, 0);
    }

    void monitorStartsOnceAndOnlyWhenAllowed()
    {
        FakeEngine fake;
        serveHealthLibrary(fake);
        {
            SupervisorFixture env(fake); // a store made for tests: no monitor unless asked for
            auto store = env.makeStore();
            await(store->connect());
            QVERIFY(!store->healthMonitor());
            settle(fake);
        }
        SupervisorFixture env(fake);
        env.store.monitorHealth = true;
        auto store = env.makeStore();
        await(store->connect());
        const std::optional<TaskHandle> first = store->healthMonitor();
        QVERIFY(first);
        await(store->connect());
        QCOMPARE(store->healthMonitor(), first);
        settle(fake, store.get());
    }

    void monitorCopiesTheLoadAndPacesTheAIStatus()
    {
        FakeEngine fake;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        env.store.monitorHealth = true;
        env.load = 7;
        auto store = env.makeStore();
        const qsizetype mark = logMark(env.store);
        await(store->connect());
        QVERIFY(eventually([&] { return store->engineLoad() == std::optional<qint64>(7); }));
        QCOMPARE(store->aiStatus(), LibraryStore::AIStatus::notRunning);

        env.load.reset(); // a reply without a load figure empties the gauge
        QVERIFY(eventually([&] { return !store->engineLoad(); }));

        // The AI status on the first checked cycle and on every fifth after it.
        QVERIFY(eventually([&] { return store->aiPollTick() >= 12; }));
        const qint64 ticks = store->aiPollTick();
        const int asked = fake.count("GET", QStringLiteral("api/ollama"));
        const int expected = int((ticks + 4) / 5);
        QVERIFY2(asked == expected || (ticks % 5 == 0 && asked == expected + 1),
                 qPrintable(QStringLiteral("%1 refreshes after %2 cycles").arg(asked).arg(ticks)));
        QVERIFY(engineEvents(env.store, mark).isEmpty());
        settle(fake, store.get());
    }

    void missesInOneCycle_data()
    {
        QTest::addColumn<int>("misses");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("one") << 1 << QStringList();
        QTest::newRow("two") << 2 << QStringList();
        // The third starts a recovery, whose own first check finds the engine again.
        QTest::newRow("three") << 3 << QStringList{missLine, recoveredLine};
    }
    void missesInOneCycle()
    {
        QFETCH(int, misses);
        QFETCH(QStringList, events);
        FakeEngine fake;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        env.store.monitorHealth = true;
        int failNext = 0;
        int failed = 0;
        env.health = [&] {
            if (failNext > 0) {
                --failNext;
                ++failed;
                return SupervisorFixture::unhealthy();
            }
            return env.healthy();
        };
        auto store = env.makeStore();
        await(store->connect());
        QVERIFY(eventually([&] { return store->engineLoad().has_value(); }));
        const int collections = fake.count("GET", QStringLiteral("api/collections"));

        const qsizetype mark = logMark(env.store);
        failNext = misses;
        QVERIFY(eventually([&] { return failed == misses; }));
        const int checks = env.healthChecks;
        QVERIFY(eventually([&] { return env.healthChecks > checks + 1; })); // a cycle after them
        QVERIFY(store->status().is(LibraryStore::Status::Kind::connected));
        QCOMPARE(engineEvents(env.store, mark), events);
        // Found again while still connected: no reconnect.
        QCOMPARE(fake.count("GET", QStringLiteral("api/collections")), collections);
        settle(fake, store.get());
    }

    void missesWhileAnotherLibraryOpensStartNoRecovery()
    {
        FakeEngine fake;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        env.store.monitorHealth = true;
        auto store = env.makeStore();
        bool failing = false;
        int failures = 0;
        env.health = [&] {
            if (!failing)
                return env.healthy();
            // The user opens another library while the third check is on its way.
            if (++failures == 3)
                store->setStatus(LibraryStore::Status::connecting());
            return SupervisorFixture::unhealthy();
        };
        await(store->connect());
        QVERIFY(eventually([&] { return store->engineLoad().has_value(); }));

        const qsizetype mark = logMark(env.store);
        failing = true;
        QVERIFY(eventually([&] { return failures >= 3; }));
        QTest::qWait(50);
        QCOMPARE(failures, 3); // and no cycle checks while connecting
        QVERIFY(store->status().is(LibraryStore::Status::Kind::connecting));
        QVERIFY(store->engineLoad().has_value());
        QVERIFY(engineEvents(env.store, mark).isEmpty());
        settle(fake, store.get());
    }

    void aCheckOfTheLibraryLeftSetsNoLoad()
    {
        FakeEngine fake;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        env.store.monitorHealth = true;
        bool slowNext = false;
        bool slowSent = false;
        AnswerGate lateAnswer;
        env.health = [&] {
            if (!slowNext)
                return env.healthy();
            slowNext = false;
            slowSent = true;
            const std::optional<qint64> usual = env.load;
            env.load = 77;
            const FakeResponse late = env.healthy().heldBy(lateAnswer);
            env.load = usual;
            return late;
        };
        auto store = env.makeStore();
        await(store->openLibrary(testing::makeLibrary(m_libraries, QStringLiteral("First.korimbel"))));
        QVERIFY(eventually([&] { return store->engineLoad().has_value(); }));
        QList<std::optional<qint64>> loads;
        QObject::connect(store.get(), &LibraryStore::engineLoadChanged, store.get(),
                         [&] { loads.append(store->engineLoad()); });

        // The monitor's next check answers late, after another library has opened.
        slowNext = true;
        QVERIFY(eventually([&] { return slowSent; }));
        await(store->openLibrary(testing::makeLibrary(m_libraries, QStringLiteral("Second.korimbel"))));
        // The late answer comes now; the cycle after it shows it was taken in.
        const qint64 tick = store->aiPollTick();
        lateAnswer.open();
        QVERIFY(eventually([&] { return store->aiPollTick() >= tick + 2; }));
        QVERIFY(store->status().is(LibraryStore::Status::Kind::connected));
        QVERIFY(!loads.contains(std::optional<qint64>(77)));
        settle(fake, store.get());
    }

    // A cycle whose check answered for the library the user has left still counts towards the AI
    // status pace, like every cycle that checked.
    void aCycleAnsweredForTheLibraryLeftStillCounts()
    {
        FakeEngine fake;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        env.store.monitorHealth = true;
        LibraryStore *watched = nullptr;
        bool slowNext = false;
        bool slowSent = false;
        bool down = false;
        qint64 tickOfSlowCycle = -1;
        AnswerGate lateAnswer;
        env.health = [&] {
            if (slowNext) {
                slowNext = false;
                slowSent = true;
                tickOfSlowCycle = watched->aiPollTick();
                return env.healthy().heldBy(lateAnswer);
            }
            return down ? SupervisorFixture::unhealthy() : env.healthy();
        };
        auto store = env.makeStore();
        watched = store.get();
        await(store->openLibrary(testing::makeLibrary(m_libraries, QStringLiteral("First.korimbel"))));
        QVERIFY(eventually([&] { return store->engineLoad().has_value(); }));

        slowNext = true;
        QVERIFY(eventually([&] { return slowSent; }));
        // Another library is picked while that check is out; it can't be opened, so no later
        // cycle checks and the count shows that one cycle alone.
        down = true;
        await(store->openLibrary(testing::makeLibrary(m_libraries, QStringLiteral("Second.korimbel"))));
        QVERIFY(store->status().is(LibraryStore::Status::Kind::failed));
        lateAnswer.open();
        QVERIFY(eventually([&] { return store->aiPollTick() > tickOfSlowCycle; }));
        QTest::qWait(50);
        QCOMPARE(store->aiPollTick(), tickOfSlowCycle + 1);
        settle(fake, store.get());
    }

    // ---- An engine started again ----

    // The engine was stopped and started again outside the application ("/healthz" names another
    // process): the first check that sees it connects anew, so the collections opened in the session
    // count as closed and the photos the engine no longer lists leave the store. Through a recovery
    // (the engine was away for three checks) the same.
    void anEngineStartedAgainIsFollowed_data()
    {
        QTest::addColumn<int>("missed");
        QTest::newRow("between two checks") << 0;
        QTest::newRow("away for a recovery") << 3;
    }
    void anEngineStartedAgainIsFollowed()
    {
        QFETCH(int, missed);
        FakeEngine fake;
        serveHealthLibrary(fake);
        QList<ImageItem> listed{testing::photo(1), testing::photo(2), testing::photo(3)};
        fake.on("GET", QStringLiteral("api/images"),
                [&](const RecordedRequest &) { return FakeResponse::json(testing::imagesReply(listed)); });
        SupervisorFixture env(fake);
        env.store.monitorHealth = true;
        env.instance = QStringLiteral("first");
        int away = 0;
        env.health = [&] {
            if (away > 0) {
                --away;
                return SupervisorFixture::unhealthy();
            }
            return env.healthy();
        };
        auto store = env.makeStore();
        await(store->connect());
        QVERIFY(eventually([&] { return store->images().size() == 3 && store->engineLoad().has_value(); }));
        store->setUnlockedCollections({5}); // photo 3's collection, opened in this session
        const int collectionReads = fake.count("GET", QStringLiteral("api/collections"));
        const qsizetype mark = logMark(env.store);
        std::optional<qint64> tickWhenFollowed;
        QObject::connect(store.get(), &LibraryStore::imagesChanged, store.get(), [&] {
            if (!tickWhenFollowed && store->images().size() == 2)
                tickWhenFollowed = store->aiPollTick();
        });

        // Stopped and started again: photo 3's collection is closed in the new process.
        const qint64 tick = store->aiPollTick();
        away = missed;
        listed = {testing::photo(1), testing::photo(2)};
        env.instance = QStringLiteral("second");
        QVERIFY(eventually([&] { return store->images().size() == 2 && store->unlockedCollections().isEmpty(); }));
        QVERIFY(fake.count("GET", QStringLiteral("api/collections")) > collectionReads);
        QVERIFY(store->status().is(LibraryStore::Status::Kind::connected));
        QVERIFY(messages(env.store).contains(QStringLiteral("engine: another engine process answers (it was started again)")));
        if (missed == 0) {
            // Within one interval: the cycle under way, or the next one, connected anew.
            QVERIFY(tickWhenFollowed);
            QVERIFY2(*tickWhenFollowed <= tick + 1, qPrintable(QStringLiteral("%1 cycles").arg(*tickWhenFollowed - tick)));
            QVERIFY(engineEvents(env.store, mark).isEmpty());
        } else {
            // The recovery found it answering again, and ends so.
            QVERIFY(eventually([&] { return engineEvents(env.store, mark) == QStringList{missLine, recoveredLine}; }));
        }
        settle(fake, store.get());
    }

    // An engine that names no process is used as it is: nothing is reloaded between checks.
    void anEngineThatNamesNoProcessIsNotReconnected()
    {
        FakeEngine fake;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        env.store.monitorHealth = true;
        auto store = env.makeStore();
        await(store->connect());
        const int collections = fake.count("GET", QStringLiteral("api/collections"));
        const qint64 tick = store->aiPollTick();
        QVERIFY(eventually([&] { return store->aiPollTick() >= tick + 3; }));
        QCOMPARE(fake.count("GET", QStringLiteral("api/collections")), collections);
        settle(fake, store.get());
    }

    // ---- Whether the engine answers ----

    // A request that finds no engine says at once that the engine is not there; it is there again
    // only once a health check answers.
    void aRefusedRequestShowsTheEngineAwayUntilACheckAnswers()
    {
        FakeEngine fake;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        auto store = env.makeStore();
        await(store->connect());
        QVERIFY(store->engineAnswering());
        fake.stopListening();
        await(store->loadUsage());
        QVERIFY(!store->engineAnswering());
        QVERIFY(store->status().is(LibraryStore::Status::Kind::connected)); // the window stays
        QVERIFY(fake.listenAgain());
        await(store->loadUsage()); // an answer to another request is no health check
        QVERIFY(!store->engineAnswering());
        const std::optional<EngineHealth> health = await(store->engine().healthInfo(1000ms));
        QVERIFY(health);
        await(store->engineAnsweredWith(*health));
        QVERIFY(store->engineAnswering());
        settle(fake, store.get());
    }

    // The monitor's first missed check shows the engine away, before any recovery.
    void aMissedCheckShowsTheEngineAway()
    {
        FakeEngine fake;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        env.store.monitorHealth = true;
        int failNext = 0;
        env.health = [&] {
            if (failNext > 0) {
                --failNext;
                return SupervisorFixture::unhealthy();
            }
            return env.healthy();
        };
        auto store = env.makeStore();
        await(store->connect());
        QList<bool> seen;
        QObject::connect(store.get(), &LibraryStore::engineAnsweringChanged, store.get(),
                         [&] { seen.append(store->engineAnswering()); });
        failNext = 1;
        QVERIFY(eventually([&] { return seen.size() >= 2; }));
        QCOMPARE(seen.mid(0, 2), (QList<bool>{false, true}));
        settle(fake, store.get());
    }

    void destroyingTheStoreEndsTheMonitor_data()
    {
        QTest::addColumn<bool>("checking");
        QTest::newRow("while it sleeps") << false;
        QTest::newRow("while a check is on its way") << true;
    }
    void destroyingTheStoreEndsTheMonitor()
    {
        QFETCH(bool, checking);
        FakeEngine fake;
        AnswerGate checkOnItsWay;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        env.store.monitorHealth = true;
        auto store = env.makeStore();
        await(store->connect());
        QVERIFY(eventually([&] { return store->aiPollTick() >= 2; }));
        if (checking) {
            env.health = [&] { return env.healthy().heldBy(checkOnItsWay); };
            const int checks = env.healthChecks;
            QVERIFY(eventually([&] { return env.healthChecks > checks; }));
        } else {
            store->setStatus(LibraryStore::Status::noLibrary());
            QTest::qWait(30); // only sleeping from now on
        }
        store.reset();
        checkOnItsWay.open();
        const int checks = env.healthChecks;
        QTest::qWait(300);
        QCOMPARE(env.healthChecks, checks);
    }

    // ---- Recovery ----

    void wakeWithAHealthyEngine_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("still connected") << true;
        QTest::newRow("after giving up") << false;
    }
    void wakeWithAHealthyEngine()
    {
        QFETCH(bool, connected);
        FakeEngine fake;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        auto store = env.makeStore();
        await(store->openLibrary(testing::makeLibrary(m_libraries, QStringLiteral("Wake.korimbel"))));
        if (!connected)
            store->setStatus(LibraryStore::Status::failed(stoppedResponding));
        store->setUnlockedCollections({4});
        const int collections = fake.count("GET", QStringLiteral("api/collections"));
        const qsizetype mark = logMark(env.store);

        store->handleWake();
        QVERIFY(eventually([&] { return engineEvents(env.store, mark).contains(recoveredLine); }));
        QVERIFY(!store->recovering());
        QCOMPARE(engineEvents(env.store, mark), (QStringList{missLine, recoveredLine}));
        QVERIFY(store->status().is(LibraryStore::Status::Kind::connected));
        QCOMPARE(fake.count("GET", QStringLiteral("api/collections")), connected ? collections : collections + 1);
        // The same engine answered all along: what it opened stays open.
        QCOMPARE(store->unlockedCollections(), QSet<qint64>{4});
        settle(fake);
    }

    void wakeWithoutLibraryOrAfterStopDoesNothing()
    {
        FakeEngine fake;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        auto store = env.makeStore();
        store->handleWake(); // no library
        await(store->openLibrary(testing::makeLibrary(m_libraries, QStringLiteral("Stopped.korimbel"))));
        fake.on("POST", QStringLiteral("api/shutdown"), [&](const RecordedRequest &) {
            env.health = &SupervisorFixture::unhealthy;
            return FakeResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
        });
        await(store->stopEngine());
        const int checks = env.healthChecks;
        store->handleWake();
        QTest::qWait(50);
        QCOMPARE(env.healthChecks, checks);
        QVERIFY(!messages(env.store, QString()).contains(missLine));
        QVERIFY(!store->engine().hasOwnProcess());
        settle(fake);
    }

    void adoptedEngineThatDiesIsRestarted_data()
    {
        QTest::addColumn<bool>("startable");
        QTest::newRow("started again") << true;
        QTest::newRow("can't be started") << false;
    }
    void adoptedEngineThatDiesIsRestarted()
    {
        QFETCH(bool, startable);
        FakeEngine fake;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        if (startable)
            env.installEngine();
        auto store = env.makeStore();
        const QUrl library = testing::makeLibrary(m_libraries, QStringLiteral("Adopted.korimbel"));
        await(store->openLibrary(library));
        QVERIFY(store->status().is(LibraryStore::Status::Kind::connected));
        QVERIFY(!store->engine().hasOwnProcess());

        // Gone until an engine is launched for the library.
        int checksBeforeLaunch = 0;
        env.health = [&] {
            if (store->engine().hasOwnProcess())
                return env.healthy();
            ++checksBeforeLaunch;
            return SupervisorFixture::unhealthy();
        };
        store->setUnlockedCollections({4});
        const QDateTime before = env.store.clock.now();
        const qsizetype mark = logMark(env.store);
        store->handleWake();
        QVERIFY(eventually([&] { return !store->recovering(); }));
        // A new engine process has every collection closed: none is shown open. None was launched
        // when none could be started.
        QCOMPARE(store->unlockedCollections().isEmpty(), startable);
        // One check, eight one-second steps each followed by a check, then the supervisor's own.
        QCOMPARE(checksBeforeLaunch, 1 + 8 + 1);
        QVERIFY(before.msecsTo(env.store.clock.now()) >= 8000);
        if (startable) {
            QCOMPARE(engineEvents(env.store, mark), (QStringList{missLine, respawnedLine}));
            QCOMPARE(store->status(), LibraryStore::Status::connected());
            QVERIFY(store->engine().isOwnProcessRunning());
        } else {
            QCOMPARE(engineEvents(env.store, mark), (QStringList{missLine, unrecoverableLine}));
            QCOMPARE(store->status(), LibraryStore::Status::failed(stoppedResponding));

            // Waking again with the engine back reconnects.
            env.health = [&env] { return env.healthy(); };
            store->handleWake();
            QVERIFY(eventually([&] { return store->status().is(LibraryStore::Status::Kind::connected); }));
        }
        settle(fake);
    }

    // The collections opened in the session stay open in an engine that was never replaced: a slow
    // adopted engine that answers again when recovery asks for one, or an engine on another
    // computer that "Restart Engine" cannot restart.
    void whatIsOpenStaysOpenUntilAnEngineIsLaunched_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("recovery: the adopted engine answers again") << false;
        QTest::newRow("restart of an engine on another computer") << true;
    }
    void whatIsOpenStaysOpenUntilAnEngineIsLaunched()
    {
        QFETCH(bool, restart);
        FakeEngine fake;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        env.installEngine();
        if (restart)
            env.placeEngineElsewhere();
        auto store = env.makeStore();
        await(store->openLibrary(testing::makeLibrary(m_libraries, QStringLiteral("Adopted.korimbel"))));
        QCOMPARE(store->status(), LibraryStore::Status::connected());
        QVERIFY(!store->engine().hasOwnProcess());
        store->setUnlockedCollections({4});
        if (restart) {
            await(store->restartEngine());
        } else {
            // Silent through recovery's checks and eight one-second steps, back for the supervisor.
            int checks = 0;
            env.health = [&] { return ++checks <= 1 + 8 ? SupervisorFixture::unhealthy() : env.healthy(); };
            await(store->recoverEngine());
            QCOMPARE(store->status(), LibraryStore::Status::connected());
        }
        QCOMPARE(env.launches(), 0);
        QCOMPARE(store->unlockedCollections(), QSet<qint64>{4});
        settle(fake);
    }

    void ownEngineThatHangsIsReplaced()
    {
        FakeEngine fake;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        env.installEngine();
        auto store = env.makeStore();
        std::optional<qint64> hungPID; // the engine of ours that stopped answering
        int hungChecks = 0;
        // Answers for an engine of ours, unless it is the hung one.
        env.health = [&] {
            const std::optional<qint64> own = store->engine().ownProcessID();
            if (own && own != hungPID)
                return env.healthy();
            if (hungPID)
                ++hungChecks;
            return SupervisorFixture::unhealthy();
        };
        await(store->openLibrary(testing::makeLibrary(m_libraries, QStringLiteral("Own.korimbel"))));
        QCOMPARE(store->status(), LibraryStore::Status::connected());
        QVERIFY(store->engine().isOwnProcessRunning());

        hungPID = store->engine().ownProcessID();
        store->setUnlockedCollections({4, 5});
        const qsizetype mark = logMark(env.store);
        await(store->recoverEngine());
        QVERIFY(store->unlockedCollections().isEmpty());
        // Thirty two-second steps while it still runs, each followed by a check.
        QCOMPARE(hungChecks, 1 + 30);
        QCOMPARE(engineEvents(env.store, mark),
                 (QStringList{missLine, QStringLiteral("engine: owned process alive but unresponsive ~60s"), respawnedLine}));
        QCOMPARE(store->status(), LibraryStore::Status::connected());
        // Replaced: the hung process goes (killed, it still needs a moment of the machine's time) and a
        // new one serves the library.
        QTRY_VERIFY_WITH_TIMEOUT(!testing::processRuns(*hungPID), testing::hangGuardMs);
        QVERIFY(store->engine().isOwnProcessRunning());
        QVERIFY(store->engine().ownProcessID() != hungPID);
        settle(fake);
    }

    void ownEngineThatExitsShortensTheWait()
    {
        FakeEngine fake;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        env.installEngine();
        auto store = env.makeStore();
        std::optional<qint64> hungPID;
        int hungChecks = 0;
        env.health = [&] {
            const std::optional<qint64> own = store->engine().ownProcessID();
            if (own && own != hungPID)
                return env.healthy();
            if (hungPID && ++hungChecks == 3) {
                // It dies after two two-second steps (4 s): the limit becomes 8 s at once.
                ::kill(pid_t(*hungPID), SIGKILL);
                eventually([&] { return !testing::processRuns(*hungPID); });
            }
            return SupervisorFixture::unhealthy();
        };
        await(store->openLibrary(testing::makeLibrary(m_libraries, QStringLiteral("Exits.korimbel"))));
        QVERIFY(store->engine().isOwnProcessRunning());

        hungPID = store->engine().ownProcessID();
        const qsizetype mark = logMark(env.store);
        await(store->recoverEngine());
        QCOMPARE(hungChecks, 3 + 4); // then four one-second steps up to 8 s
        QCOMPARE(engineEvents(env.store, mark), (QStringList{missLine, respawnedLine}));
        QCOMPARE(store->status(), LibraryStore::Status::connected());
        QVERIFY(store->engine().isOwnProcessRunning());
        QVERIFY(store->engine().ownProcessID() != hungPID);
        settle(fake);
    }

    void engineFoundWithoutLibraryIsNotRestarted()
    {
        FakeEngine fake;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        env.installEngine();
        auto store = env.makeStore();
        await(store->bootstrap());
        QCOMPARE(store->status(), LibraryStore::Status::connected());
        QVERIFY(!store->currentLibrary());

        env.health = &SupervisorFixture::unhealthy;
        const qsizetype mark = logMark(env.store);
        await(store->recoverEngine());
        QCOMPARE(engineEvents(env.store, mark), (QStringList{missLine, unrecoverableLine}));
        QCOMPARE(store->status(), LibraryStore::Status::failed(stoppedResponding));
        QVERIFY(!store->engine().hasOwnProcess());
        settle(fake);
    }

    void recoveryOvertakenByOpeningAnotherLibrary()
    {
        FakeEngine fake;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        auto store = env.makeStore();
        await(store->openLibrary(testing::makeLibrary(m_libraries, QStringLiteral("Left.korimbel"))));
        env.health = [] { return SupervisorFixture::unhealthy().after(20ms); };

        QCoro::Task<> recovery = store->recoverEngine();
        QVERIFY(eventually([&] { return env.healthChecks >= 3; }));
        // A recovery already running is not started twice.
        QCoro::Task<> second = store->recoverEngine();
        QVERIFY(second.isReady());

        const QUrl other = testing::makeLibrary(m_libraries, QStringLiteral("Other.korimbel"));
        await(store->openLibrary(other));
        const LibraryStore::Status failedToOpen = store->status();
        QVERIFY(failedToOpen.message().startsWith(QStringLiteral("Couldn't start the engine for \u201COther.korimbel\u201D.")));
        await(std::move(recovery));
        QCOMPARE(store->status(), failedToOpen);
        QVERIFY(!store->recovering());
        QCOMPARE(messages(env.store, QString()).count(missLine), 1);
        QVERIFY(!messages(env.store, QString()).contains(unrecoverableLine));
        settle(fake);
    }

    // ---- Restart and stop ----

    void restartEngine_data()
    {
        QTest::addColumn<bool>("libraryOpen");
        QTest::addColumn<bool>("startable");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<int>("status");
        QTest::newRow("no library") << false << true << false << int(LibraryStore::Status::Kind::noLibrary);
        QTest::newRow("restarted") << true << true << false << int(LibraryStore::Status::Kind::connected);
        QTest::newRow("can't restart") << true << false << false << int(LibraryStore::Status::Kind::failed);
        // Nothing is restarted on another computer, so it is never reported as restarted.
        QTest::newRow("engine on another computer") << true << true << true << int(LibraryStore::Status::Kind::failed);
    }
    void restartEngine()
    {
        QFETCH(bool, libraryOpen);
        QFETCH(bool, startable);
        QFETCH(bool, remote);
        QFETCH(int, status);
        FakeEngine fake;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        if (startable)
            env.installEngine();
        if (remote)
            env.placeEngineElsewhere();
        auto store = env.makeStore();
        bool shutDown = false;
        env.health = [&] {
            if (shutDown && !store->engine().hasOwnProcess())
                return SupervisorFixture::unhealthy();
            return env.healthy();
        };
        fake.on("POST", QStringLiteral("api/shutdown"), [&](const RecordedRequest &) {
            shutDown = true;
            return FakeResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
        });
        if (libraryOpen) {
            await(store->openLibrary(testing::makeLibrary(m_libraries, QStringLiteral("Restart.korimbel"))));
            QCOMPARE(store->status(), LibraryStore::Status::connected());
        } else {
            store->setStatus(LibraryStore::Status::noLibrary());
        }
        store->setEngineStoppedByUser(true);
        store->setEngineOutdated(true);
        store->setUnlockedCollections({4});
        store->setSelectedAlbumID(2);
        const int requests = int(fake.requests().size());

        QList<int> seen;
        QObject::connect(store.get(), &LibraryStore::statusChanged, store.get(),
                         [&] { seen.append(int(store->status().kind())); });
        await(store->restartEngine());
        QCOMPARE(int(store->status().kind()), status);
        if (!libraryOpen) {
            QCOMPARE(int(fake.requests().size()), requests);
            QVERIFY(store->engineOutdated());
            return;
        }
        QCOMPARE(seen.value(0), int(LibraryStore::Status::Kind::connecting));
        QVERIFY(!store->engineStoppedByUser());
        // Closed again only in an engine process launched anew.
        QCOMPARE(store->unlockedCollections().isEmpty(), startable && !remote);
        QCOMPARE(store->selectedAlbumID(), std::optional<qint64>(2)); // the library did not change
        QCOMPARE(fake.count("POST", QStringLiteral("api/shutdown")), remote ? 0 : 1);
        // The launched script records its pid on its own time: on a loaded machine that can come
        // after the supervisor has already been answered for it.
        QTRY_COMPARE_WITH_TIMEOUT(env.launches(), startable && !remote ? 1 : 0, testing::hangGuardMs);
        if (startable && !remote) {
            QVERIFY(store->engine().isOwnProcessRunning());
            QVERIFY(!store->engineOutdated()); // it reports the build of the executable it came from
        } else {
            QCOMPARE(store->status().message(), QStringLiteral("Couldn't restart the engine."));
        }
        settle(fake);
    }

    void stopEngine_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QString>("message");
        const QString stopped = QStringLiteral("Engine stopped. Reopen the library to start it again.");
        QTest::newRow("engine of this application") << true << false << stopped;
        QTest::newRow("engine found running") << false << false << stopped;
        // Nothing is stopped on another computer: the store lets go of it and says so.
        QTest::newRow("engine on another computer")
            << false << true
            << QStringLiteral("Disconnected. The engine on the other computer was left running; reopen the library to connect again.");
    }
    void stopEngine()
    {
        QFETCH(bool, own);
        QFETCH(bool, remote);
        QFETCH(QString, message);
        FakeEngine fake;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        env.installEngine();
        if (remote)
            env.placeEngineElsewhere();
        auto store = env.makeStore();
        bool shutDown = false;
        env.health = [&] {
            if (shutDown || (own && !store->engine().hasOwnProcess()))
                return SupervisorFixture::unhealthy();
            return env.healthy();
        };
        fake.on("POST", QStringLiteral("api/shutdown"), [&](const RecordedRequest &) {
            shutDown = true;
            return FakeResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
        });
        await(store->openLibrary(testing::makeLibrary(m_libraries, QStringLiteral("Stop.korimbel"))));
        QCOMPARE(store->status(), LibraryStore::Status::connected());
        QCOMPARE(store->engine().isOwnProcessRunning(), own);
        store->setEngineLoad(4);
        const std::optional<qint64> pid = store->engine().ownProcessID();

        await(store->stopEngine());
        QCOMPARE(store->status(), LibraryStore::Status::failed(message));
        QVERIFY(!store->engineLoad());
        QVERIFY(store->engineStoppedByUser());
        if (own)
            QVERIFY(eventually([&] { return !testing::processRuns(*pid); }));
        QCOMPARE(fake.count("POST", QStringLiteral("api/shutdown")), own || remote ? 0 : 1);
        if (remote)
            QVERIFY(env.tools.calls.isEmpty());
        // A recovery asked for now does nothing.
        await(store->recoverEngine());
        QVERIFY(!messages(env.store).contains(missLine));
        settle(fake);
    }

    // Reopening the library after the engine was stopped launches a new one: nothing opened for
    // the stopped one is shown open any more.
    void aLaunchedEngineHasNothingOpen()
    {
        FakeEngine fake;
        serveHealthLibrary(fake);
        SupervisorFixture env(fake);
        env.installEngine();
        auto store = env.makeStore();
        env.health = [&] { return store->engine().isOwnProcessRunning() ? env.healthy() : SupervisorFixture::unhealthy(); };
        const QUrl library = testing::makeLibrary(m_libraries, QStringLiteral("Reopen.korimbel"));
        await(store->openLibrary(library));
        QVERIFY(store->engine().isOwnProcessRunning());
        store->setUnlockedCollections({4});
        await(store->stopEngine());
        QCOMPARE(store->unlockedCollections(), QSet<qint64>{4}); // nothing shown changes until it is back

        await(store->openLibrary(library));
        QCOMPARE(store->status(), LibraryStore::Status::connected());
        QVERIFY(store->engine().isOwnProcessRunning());
        QVERIFY(store->unlockedCollections().isEmpty());
        settle(fake);
    }

    // At quit the collections opened in the session are closed again, in an engine that stays
    // running and in an own engine that goes with the application alike: only a re-lock's answer
    // tells the session log that a close failed.
    void quitRelocksWhateverBecomesOfTheEngine_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<QVariant>("keep"); // invalid: never set
        QTest::addColumn<bool>("relocks");
        QTest::newRow("own engine, kept by default") << true << QVariant() << true;
        QTest::newRow("own engine, kept") << true << QVariant(true) << true;
        QTest::newRow("own engine, stopped at quit") << true << QVariant(false) << true;
        QTest::newRow("adopted engine, never stopped") << false << QVariant(false) << true;
    }
    void quitRelocksWhateverBecomesOfTheEngine()
    {
        QFETCH(bool, own);
        QFETCH(QVariant, keep);
        QFETCH(bool, relocks);
        FakeEngine fake;
        serveHealthLibrary(fake);
        fake.on("POST", QStringLiteral("api/collections/4/relock"), FakeResponse::empty(204));
        SupervisorFixture env(fake);
        env.installEngine();
        auto store = env.makeStore();
        if (own)
            env.health = [&] { return store->engine().isOwnProcessRunning() ? env.healthy() : SupervisorFixture::unhealthy(); };
        await(store->openLibrary(testing::makeLibrary(m_libraries, QStringLiteral("Quit.korimbel"))));
        QCOMPARE(store->engine().isOwnProcessRunning(), own);
        if (keep.isValid())
            env.store.defaults->setValue(QStringLiteral("keepEngineOnQuit"), keep);
        store->setUnlockedCollections({4});

        await(store->relockOpenedCollectionsBeforeQuit(std::chrono::seconds(5)));
        QCOMPARE(fake.count("POST", QStringLiteral("api/collections/4/relock")), relocks ? 1 : 0);
        QCOMPARE(store->unlockedCollections().isEmpty(), relocks);
        settle(fake);
    }
};

KORIMBEL_TEST_MAIN(HealthTest)
#include "tst_health.moc"
