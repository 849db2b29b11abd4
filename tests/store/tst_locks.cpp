// Collection locks: the four store operations' requests, messages, the set of collections open for
// the session and the selection.
#include "JobQueueScript.h"
#include "LibraryLists.h"

#include "support/Await.h"
#include "support/TestMain.h"

#include <QSignalSpy>

using testing::await;

namespace {

// Sent as the engine's error text by removeProtectionRefused, which spells out the full message it
// expects, so a change to this text must be made there too.
const QString wrongPasswordText = QStringLiteral("Wrong password.");

// Collection 4 is the protected one that the tests act on, and 5 is an ordinary neighbour for
// checking that nothing else is touched. The reads of collections and photos are answered here, so
// a test only has to script the lock, unlock or re-lock request it is about.
struct LocksSetup : testing::QueueFixture {
    QList<PhotoCollection> collections{testing::collection(4), testing::collection(5)};

    LocksSetup()
    {
        collections[0].locked = true;
        // The handler captures this setup and builds the reply at each request, so a later change
        // to `collections` shows in the next read. It also means the setup has to stay where it
        // was built.
        fake.on("GET", QStringLiteral("api/collections"),
                [this](const RecordedRequest &) { return FakeResponse::json(testing::collectionsReply(collections)); });
        fake.on("GET", QStringLiteral("api/images"),
                FakeResponse::json(QJsonObject{{QStringLiteral("count"), 0}, {QStringLiteral("images"), QJsonArray()}}));
    }

    // Counts reads of the collection list since the setup was made. Selecting a collection through
    // selectCollectionAndSettle adds none, so a test can select first and still expect 0 after a
    // refusal.
    int refreshes() const { return fake.count("GET", QStringLiteral("api/collections")); }
    // Sets the session's open set directly, replacing what was in it, with no unlock request sent
    // to the engine.
    void open(qint64 id) { store->setUnlockedCollections({id}); }

    // The engine queues job 9 for a lock change and reports it ended as `ended`.
    void lockJobEnds(const QByteArray &method, const Job &ended)
    {
        // The request itself is answered with a job that is only queued, so the store has to
        // follow the queue to learn how the change ended.
        fake.on(method, QStringLiteral("api/collections/4/lock"),
                FakeResponse::json(wire::encodeObject(testing::job(9, QStringLiteral("queued"), QStringLiteral("lock")))));
        // The queue reports the same job 9 as ended. The number must match the one in the answer
        // above, or the store would be waiting for another job.
        queue.replies = {testing::queueReply({ended})};
    }
};

} // namespace

class LocksTest : public QObject {
    Q_OBJECT

    static QCoro::Task<> ask(LibraryStore *store, QString operation)
    {
        // The operation is taken by value, so the coroutine keeps its own copy while a gate holds
        // the request. Any name other than unlock or lock runs removeProtection.
        if (operation == u"unlock")
            co_await store->unlockCollection(4, u"secret"_qs);
        else if (operation == u"lock")
            co_await store->lockCollection(4, u"secret"_qs);
        else
            co_await store->removeProtection(4, u"secret"_qs);
    }

private slots:
    // ---- Unlock ----

    void unlockOpensAndRefreshes()
    {
        LocksSetup s;
        s.fake.on("POST", QStringLiteral("api/collections/4/unlock"), FakeResponse::empty(204));
        // The spy has to exist before the unlock starts, as it records only signals emitted after
        // it was made.
        QSignalSpy changed(s.store.get(), &LibraryStore::unlockedCollectionsChanged);
        QVERIFY(await(s.store->unlockCollection(4, QStringLiteral("secret"))));
        QCOMPARE(s.store->unlockedCollections(), QSet<qint64>{4});
        QCOMPARE(changed.size(), 1);
        // At least one read is required, not an exact number, so the store stays free to refresh
        // more than once.
        QVERIFY(s.refreshes() >= 1);
        const RecordedRequest request = s.fake.requestsTo("POST", QStringLiteral("api/collections/4/unlock")).first();
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // The whole object is compared, so an extra field in the body fails the test as much as a
        // missing password.
        QCOMPARE(request.json(), (QJsonObject{{QStringLiteral("password"), QStringLiteral("secret")}}));
        QCOMPARE(s.store->lastMessage(), std::nullopt);
    }

    // The report of a wrong password goes once the right one opens the collection; another
    // message stays.
    void anUnlockAnswersTheEarlierRefusal()
    {
        // Goes through three unlocks of the same collection: a refused one leaves its report, an
        // accepted one takes that report away, and another accepted one runs while a message of a
        // different action is shown.
        LocksSetup s;
        s.fake.on("POST", QStringLiteral("api/collections/4/unlock"), FakeResponse::raw(R"({"error":"Wrong password."})", 403));
        QVERIFY(!await(s.store->unlockCollection(4, QStringLiteral("nope"))));
        QCOMPARE(s.store->lastMessage(), std::optional<QString>(u"Couldn't unlock: Wrong password."_qs));
        // Scripting the same method and path again replaces the earlier answer, so the next unlock
        // gets the 204.
        s.fake.on("POST", QStringLiteral("api/collections/4/unlock"), FakeResponse::empty(204));
        QVERIFY(await(s.store->unlockCollection(4, QStringLiteral("secret"))));
        QCOMPARE(s.store->lastMessage(), std::nullopt);

        // Reported under the trash action, so a successful unlock has to tell its own report from
        // others and cannot simply clear the line.
        s.store->report(MessageBoard::Action::trash, u"Moved 3 to Trash."_qs);
        QVERIFY(await(s.store->unlockCollection(4, QStringLiteral("secret"))));
        QCOMPARE(s.store->lastMessage(), std::optional<QString>(u"Moved 3 to Trash."_qs));
    }

    // The password still goes to the engine although 4 is in the set. Adding an id that is there
    // already changes nothing, hence no signal, but the collections are read again all the same.
    void unlockAlreadyOpenStillRefreshes()
    {
        LocksSetup s;
        s.open(4);
        s.fake.on("POST", QStringLiteral("api/collections/4/unlock"), FakeResponse::empty(204));
        QSignalSpy changed(s.store.get(), &LibraryStore::unlockedCollectionsChanged);
        QVERIFY(await(s.store->unlockCollection(4, QStringLiteral("secret"))));
        QCOMPARE(s.store->unlockedCollections(), QSet<qint64>{4});
        QCOMPARE(changed.size(), 0);
        QVERIFY(s.refreshes() >= 1);
    }

    // The message is the prefix followed by the error text from the engine's JSON body. With an
    // empty body the HTTP status takes its place, as the last row shows.
    void unlockRefused_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << u"nope"_qs << 403 << QByteArray(R"({"error":"Wrong password."})")
                                        << u"Couldn't unlock: Wrong password."_qs;
        QTest::newRow("empty password") << QString() << 400 << QByteArray(R"({"error":"A password is needed."})")
                                        << u"Couldn't unlock: A password is needed."_qs;
        QTest::newRow("no text") << u"nope"_qs << 403 << QByteArray() << u"Couldn't unlock: Engine returned HTTP 403"_qs;
    }
    void unlockRefused()
    {
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        LocksSetup s;
        // Selecting 5 beforehand gives the refusal a selection it could wrongly disturb; the check
        // below expects 5 to be selected still.
        testing::selectCollectionAndSettle(*s.store, s.fake, 5);
        s.fake.on("POST", QStringLiteral("api/collections/4/unlock"), FakeResponse::raw(body, status));
        // The outcome form is used because a plain true or false could not tell a refusal from a
        // lost answer, which unlockWithoutAnswer checks as noAnswer.
        QCOMPARE(await(s.store->unlockCollectionOutcome(4, password)), LibraryStore::UnlockOutcome::refused);
        QCOMPARE(s.store->lastMessage(), std::optional(message));
        QVERIFY(s.store->unlockedCollections().isEmpty());
        QCOMPARE(s.store->selectedCollectionID(), std::optional<qint64>(5));
        QCOMPARE(s.refreshes(), 0);
        // The empty password is sent as the empty text, not left out.
        const QJsonObject sent = s.fake.requestsTo("POST", QStringLiteral("api/collections/4/unlock")).first().json();
        // A missing key would read as an undefined value, which does not equal a string value, so
        // this fails if the empty password is left out of the body.
        QCOMPARE(sent.value(u"password"), QJsonValue(password));
    }

    void unlockWithoutAnswer()
    {
        LocksSetup s;
        s.fake.on("POST", QStringLiteral("api/collections/4/unlock"), FakeResponse::dropped());
        QCOMPARE(await(s.store->unlockCollectionOutcome(4, u"secret"_qs)), LibraryStore::UnlockOutcome::noAnswer);
        // Only the prefix is checked, because the rest describes the failed connection and is not
        // text that the test scripted.
        QVERIFY(s.store->lastMessage().value_or(QString()).startsWith(u"Couldn't unlock: "_qs));
        QVERIFY(s.store->unlockedCollections().isEmpty());
    }

    // An accented letter can be one character or a letter plus a combining mark, and the two
    // differ in bytes. The three operations must send the same form, or a password set in one form
    // would not match when typed in the other.
    void passwordsSentInOneComposition_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("unlock") << u"unlock"_qs;
        QTest::newRow("lock") << u"lock"_qs;
        QTest::newRow("remove") << u"remove"_qs;
    }
    void passwordsSentInOneComposition()
    {
        QFETCH(QString, operation);
        LocksSetup s;
        // Answers for all three operations are set up whatever the row, and each row uses just its
        // own. The DELETE also returns job 9, so the one scripted queue reply ends it as well.
        s.fake.on("POST", QStringLiteral("api/collections/4/unlock"), FakeResponse::empty(204));
        s.lockJobEnds("POST", testing::job(9, u"done"_qs));
        s.fake.on("DELETE", QStringLiteral("api/collections/4/lock"),
                  FakeResponse::json(wire::encodeObject(testing::job(9, QStringLiteral("queued")))));
        // Five UTF-16 units go in, and four are expected in the request: the last two become the
        // single character U+00E9.
        const QString decomposed = u"cafe\u0301"_qs; // e + combining acute
        if (operation == u"unlock")
            await(s.store->unlockCollection(4, decomposed));
        else if (operation == u"lock")
            await(s.store->lockCollection(4, decomposed));
        else
            await(s.store->removeProtection(4, decomposed));
        // Takes the first request of the whole test, which works only as long as neither the setup
        // nor the store sends anything before the operation.
        const RecordedRequest sent = s.fake.requests().first();
        QCOMPARE(sent.json().value(u"password").toString(), u"caf\u00e9"_qs);
    }

    // ---- Lock ----

    void lockFollowsJobAndOpens_data()
    {
        // In both rows the collection ends up open for the session: once the engine has accepted
        // the password, a failing job changes the message but not the open set.
        QTest::addColumn<bool>("jobFails");
        QTest::newRow("job done") << false;
        QTest::newRow("job failed") << true;
    }
    void lockFollowsJobAndOpens()
    {
        QFETCH(bool, jobFails);
        LocksSetup s;
        // The failed job's text appears as the message on its own, without the "Couldn't lock the
        // collection" prefix that a refused request gets.
        s.lockJobEnds("POST", jobFails ? testing::failedJob(9, u"Disk full."_qs) : testing::job(9, u"done"_qs));
        await(s.store->lockCollection(4, u"x"_qs));
        QCOMPARE(s.store->unlockedCollections(), QSet<qint64>{4});
        // Reading the job queue at least once shows that the store followed the job and did not
        // stop at the queued answer.
        QVERIFY(s.fake.count("GET", QStringLiteral("api/jobs")) >= 1);
        QVERIFY(s.refreshes() >= 1);
        QCOMPARE(s.store->lastMessage(), jobFails ? std::optional(u"Disk full."_qs) : std::nullopt);
    }

    void lockRefused()
    {
        LocksSetup s;
        s.fake.on("POST", QStringLiteral("api/collections/4/lock"),
                  FakeResponse::error(u"A collection above this one is already protected."_qs, 409));
        await(s.store->lockCollection(4, u"x"_qs));
        QCOMPARE(s.store->lastMessage(),
                 std::optional(u"Couldn't lock the collection: A collection above this one is already protected."_qs));
        QVERIFY(s.store->unlockedCollections().isEmpty());
        // A refused request queued no job, so there is nothing to follow in the queue and no
        // change to read back from the collections.
        QCOMPARE(s.fake.count("GET", QStringLiteral("api/jobs")), 0);
        QCOMPARE(s.refreshes(), 0);
    }

    // ---- Remove protection ----

    void removeProtectionIsDeleteWithBody()
    {
        LocksSetup s;
        // Opened first so that the empty set at the end proves removal took 4 out: a collection
        // without protection no longer needs an entry.
        s.open(4);
        s.lockJobEnds("DELETE", testing::job(9, u"done"_qs));
        await(s.store->removeProtection(4, u"x"_qs));
        const RecordedRequest request = s.fake.requestsTo("DELETE", QStringLiteral("api/collections/4/lock")).first();
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // The password travels in the body of the DELETE, so this request needs a JSON content
        // type, which the re-lock request goes without.
        QCOMPARE(request.json(), (QJsonObject{{QStringLiteral("password"), QStringLiteral("x")}}));
        QVERIFY(s.store->unlockedCollections().isEmpty());
        QVERIFY(s.refreshes() >= 1);
    }

    void removeProtectionRefused()
    {
        LocksSetup s;
        // Open at the start, and still open after the refusal: the protection stands, and so does
        // the session's access.
        s.open(4);
        s.fake.on("DELETE", QStringLiteral("api/collections/4/lock"), FakeResponse::error(wrongPasswordText, 403));
        await(s.store->removeProtection(4, u"x"_qs));
        QCOMPARE(s.store->lastMessage(), std::optional(u"Couldn't remove protection: Wrong password."_qs));
        QCOMPARE(s.store->unlockedCollections(), QSet<qint64>{4});
        QCOMPARE(s.refreshes(), 0);
    }

    // ---- Re-lock ----

    void relock_data()
    {
        QTest::addColumn<qint64>("selected");
        QTest::addColumn<bool>("engineAnswers");
        QTest::addColumn<std::optional<qint64>>("selectedAfter");
        // Closing the collection being shown clears the selection, since its photos may no longer
        // be shown. In the next row 5 is selected, and closing 4 leaves it alone.
        QTest::newRow("selected collection") << qint64(4) << true << std::optional<qint64>();
        QTest::newRow("another collection selected") << qint64(5) << true << std::optional<qint64>(5);
    }
    void relock()
    {
        QFETCH(qint64, selected);
        QFETCH(bool, engineAnswers);
        QFETCH(std::optional<qint64>, selectedAfter);
        LocksSetup s;
        s.open(4);
        testing::selectCollectionAndSettle(*s.store, s.fake, selected);
        s.fake.on("POST", QStringLiteral("api/collections/4/relock"),
                  engineAnswers ? FakeResponse::empty(204) : FakeResponse::dropped());
        await(s.store->relockCollection(4));
        QVERIFY(s.store->unlockedCollections().isEmpty());
        QCOMPARE(s.store->selectedCollectionID(), selectedAfter);
        QCOMPARE(s.store->lastMessage(), std::nullopt);
        QVERIFY(s.refreshes() >= 1);
        const RecordedRequest request = s.fake.requestsTo("POST", QStringLiteral("api/collections/4/relock")).first();
        // A re-lock needs no password, so it has no body and, with that, no content type.
        QVERIFY(request.body.isEmpty());
        QVERIFY(!request.hasHeader("Content-Type"));
    }

    // The engine did not say the collection is closed: it may still serve it, so it stays shown
    // open (Re-lock still offered) and the message line says so; a later re-lock that goes through
    // closes it and answers the report.
    void relockNotConfirmedStaysOpen_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<QString>("message"); // empty: only the prefix is known
        QTest::newRow("no answer") << FakeResponse::dropped() << QString();
        // The text sent with the 500 is not passed on; the message names only the status. The 403
        // and 409 refusals elsewhere in these tests do show the engine's text.
        QTest::newRow("engine failed") << FakeResponse::error(u"database is locked"_qs, 500)
                                       << u"Couldn't re-lock the collection: Engine returned HTTP 500"_qs;
    }
    void relockNotConfirmedStaysOpen()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(QString, message);
        LocksSetup s;
        s.open(4);
        testing::selectCollectionAndSettle(*s.store, s.fake, 4);
        s.fake.on("POST", QStringLiteral("api/collections/4/relock"), answer);
        await(s.store->relockCollection(4));
        QCOMPARE(s.store->unlockedCollections(), QSet<qint64>{4});
        QCOMPARE(s.store->selectedCollectionID(), std::optional<qint64>(4));
        const QString said = s.store->lastMessage().value_or(QString());
        QVERIFY2(said.startsWith(u"Couldn't re-lock the collection: "_qs), qPrintable(said));
        if (!message.isEmpty())
            QCOMPARE(said, message);
        // Nothing is known to have changed, so the collections are not read again.
        QCOMPARE(s.refreshes(), 0);

        // The second half repeats the call with an engine that confirms. Only then does 4 leave
        // the set, the selection clear and the earlier report go.
        s.fake.on("POST", QStringLiteral("api/collections/4/relock"), FakeResponse::empty(204));
        await(s.store->relockCollection(4));
        QVERIFY(s.store->unlockedCollections().isEmpty());
        QCOMPARE(s.store->selectedCollectionID(), std::nullopt);
        QCOMPARE(s.store->lastMessage(), std::nullopt);
    }

    // ---- Quitting ----

    // Every collection opened in the session is closed again, all at once; one the engine does
    // not confirm within the limit stays in the set (the quit goes on all the same).
    void relockBeforeQuit_data()
    {
        // Only the answer for 4 varies while 5 always confirms, so the rows where 4 fails also
        // show that one failure does not keep the others from being closed.
        QTest::addColumn<QSet<qint64>>("open");
        QTest::addColumn<FakeResponse>("answerFor4");
        QTest::addColumn<QSet<qint64>>("openAfter");
        QTest::newRow("nothing open") << QSet<qint64>() << FakeResponse::empty(204) << QSet<qint64>();
        QTest::newRow("confirmed") << QSet<qint64>{4, 5} << FakeResponse::empty(204) << QSet<qint64>();
        QTest::newRow("refused") << QSet<qint64>{4, 5} << FakeResponse::error(u"no"_qs, 500) << QSet<qint64>{4};
        QTest::newRow("no answer") << QSet<qint64>{4, 5} << FakeResponse::dropped() << QSet<qint64>{4};
    }
    void relockBeforeQuit()
    {
        QFETCH(QSet<qint64>, open);
        QFETCH(FakeResponse, answerFor4);
        QFETCH(QSet<qint64>, openAfter);
        LocksSetup s;
        s.store->setUnlockedCollections(open);
        s.fake.on("POST", QStringLiteral("api/collections/4/relock"), answerFor4);
        s.fake.on("POST", QStringLiteral("api/collections/5/relock"), FakeResponse::empty(204));
        // The scripted answers come at once, so the 30 seconds do not decide the result;
        // relockBeforeQuitWaitsNoLongerThanTheLimit covers the limit itself.
        await(s.store->relockOpenedCollectionsBeforeQuit(std::chrono::seconds(30)));
        QCOMPARE(s.store->unlockedCollections(), openAfter);
        // Nothing but the re-locks (a dropped connection may be asked twice): no refresh at quit.
        QSet<QString> asked;
        // Paths go into a set, so a re-lock sent twice after a dropped connection counts once. The
        // method check catches any read, since a refresh would be a GET.
        for (const RecordedRequest &request : s.fake.requests()) {
            QCOMPARE(request.method, QByteArray("POST"));
            asked.insert(request.path);
        }
        QSet<QString> expected;
        for (const qint64 id : open)
            expected.insert(QStringLiteral("api/collections/%1/relock").arg(id));
        QCOMPARE(asked, expected);
        // Exactly one log line is expected for 4, even where the request was repeated.
        if (openAfter.contains(4))
            QVERIFY(s.fixture.logLines().filter(u"locks: couldn't re-lock collection 4 at quit: "_qs).size() == 1);
    }

    // The quit closes every collection this session asked the engine to open, whatever came back:
    // a request still out, refused, failed or lost may have opened it there. Only a re-lock the
    // engine confirmed with none of them out lets one go.
    void relockAtQuitCoversEveryOpenAsked_data()
    {
        QTest::addColumn<QString>("operation"); // on collection 4: unlock, lock or remove
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<bool>("heldUntilQuit");
        QTest::addColumn<QString>("userRelock"); // the user's Re-lock: none, after the answer, while it is out
        QTest::addColumn<bool>("relockedAtQuit");
        const FakeResponse opened = FakeResponse::empty(204);
        const FakeResponse queued = FakeResponse::json(wire::encodeObject(testing::job(9, u"queued"_qs, u"lock"_qs)));
        // The last column says whether the quit itself sends a re-lock for 4, beyond any the
        // user's own Re-lock has sent.
        QTest::newRow("unlock still out") << u"unlock"_qs << opened << true << u""_qs << true;
        QTest::newRow("unlock opened") << u"unlock"_qs << opened << false << u""_qs << true;
        QTest::newRow("unlock refused") << u"unlock"_qs << FakeResponse::raw(R"({"error":"Wrong password."})", 403) << false
                                        << u""_qs << true;
        QTest::newRow("unlock failed") << u"unlock"_qs << FakeResponse::error(u"boom"_qs, 500) << false << u""_qs << true;
        QTest::newRow("unlock lost") << u"unlock"_qs << FakeResponse::dropped() << false << u""_qs << true;
        QTest::newRow("unlock opened, then re-locked") << u"unlock"_qs << opened << false << u"after"_qs << false;
        // The engine may handle the unlock after this re-lock and open the collection again, so
        // the confirmation does not settle it and the quit has to ask once more.
        QTest::newRow("re-locked while an unlock is out") << u"unlock"_qs << opened << true << u"while"_qs << true;
        QTest::newRow("lock still out") << u"lock"_qs << queued << true << u""_qs << true;
        QTest::newRow("lock refused") << u"lock"_qs << FakeResponse::error(u"no"_qs, 409) << false << u""_qs << true;
        // Removing protection does not ask the engine to open anything, so the quit has nothing to
        // close.
        QTest::newRow("protection removed") << u"remove"_qs << queued << false << u""_qs << false;
    }
    void relockAtQuitCoversEveryOpenAsked()
    {
        QFETCH(QString, operation);
        QFETCH(FakeResponse, answer);
        QFETCH(bool, heldUntilQuit);
        QFETCH(QString, userRelock);
        QFETCH(bool, relockedAtQuit);
        LocksSetup s;
        AnswerGate gate;
        const QByteArray method = operation == u"remove" ? "DELETE" : "POST";
        const QString path = operation == u"unlock" ? u"api/collections/4/unlock"_qs : u"api/collections/4/lock"_qs;
        // A held answer leaves the request out until the gate opens, which here happens only after
        // the quit's re-locks are done.
        s.fake.on(method, path, heldUntilQuit ? answer.heldBy(gate) : answer);
        s.queue.replies = {testing::queueReply({testing::job(9, u"done"_qs, u"lock"_qs)})};
        const QString relock = QStringLiteral("api/collections/4/relock");
        s.fake.on("POST", relock, FakeResponse::empty(204));

        // A QCoro task starts running when it is called, so the request goes out while the test
        // carries on. Keeping the task lets the test await it later.
        QCoro::Task<> asking = ask(s.store.get(), operation);
        // Without this wait the quit could begin before the request had reached the engine, and a
        // row would not test the order it names.
        QTRY_VERIFY_WITH_TIMEOUT(s.fake.count(method, path) >= 1, testing::hangGuardMs);
        if (!heldUntilQuit)
            await(std::move(asking));
        // "after" and "while" take the same step here. What sets them apart is whether the
        // operation was awaited above or is still held by the gate.
        if (!userRelock.isEmpty())
            await(s.store->relockCollection(4));
        // Counted after the user's own re-lock, so only the quit's requests add to it. For "unlock
        // opened, then re-locked" it is 1 before and 1 after, which gives false.
        const int before = s.fake.count("POST", relock);
        await(s.store->relockOpenedCollectionsBeforeQuit(std::chrono::seconds(30)));
        QCOMPARE(s.fake.count("POST", relock) > before, relockedAtQuit);

        // The held operation has to finish before the test ends, because its coroutine still uses
        // the store that goes away with the setup.
        gate.open();
        if (heldUntilQuit)
            await(std::move(asking));
    }

    // The bookkeeping underneath, step by step (every step on collection 4): "relock" is a re-lock
    // sent and confirmed at once, "relock sent" and "relock confirmed" the same apart.
    void openRequestsKeepWhatMayStillOpen_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("mayBeOpen");
        QTest::newRow("sent") << QStringList{u"sent"_qs} << true;
        QTest::newRow("answered") << QStringList{u"sent"_qs, u"settled"_qs} << true;
        QTest::newRow("answered, re-locked") << QStringList{u"sent"_qs, u"settled"_qs, u"relock"_qs} << false;
        QTest::newRow("re-locked while out") << QStringList{u"sent"_qs, u"relock"_qs, u"settled"_qs} << true;
        // One of the two requests is still out when the re-lock is confirmed, and it may yet open
        // the collection, so 4 stays.
        QTest::newRow("two out, one answered, re-locked")
            << QStringList{u"sent"_qs, u"sent"_qs, u"settled"_qs, u"relock"_qs} << true;
        // The mark is taken when the re-lock is sent. The second request came after it, so the
        // confirmation does not cover that one even though nothing is out by then.
        QTest::newRow("sent and answered while a re-lock was out")
            << QStringList{u"sent"_qs, u"settled"_qs, u"relock sent"_qs, u"sent"_qs, u"settled"_qs, u"relock confirmed"_qs} << true;
        // A new engine has nothing open, so answered requests are forgotten. In the next row one
        // is still out and may reach the new engine, so 4 is kept.
        QTest::newRow("a new engine, nothing out") << QStringList{u"sent"_qs, u"settled"_qs, u"relaunch"_qs} << false;
        QTest::newRow("a new engine, one still out") << QStringList{u"sent"_qs, u"relaunch"_qs, u"settled"_qs} << true;
    }
    void openRequestsKeepWhatMayStillOpen()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, mayBeOpen);
        OpenRequests requests;
        OpenRequests::Mark relock = 0;
        // "relock" sends and confirms in one step, while the two separate steps share the `relock`
        // mark, so a row must send before it confirms. Any step name not matched above the last
        // branch counts as a relaunch.
        for (const QString &step : steps) {
            if (step == u"sent")
                requests.sent(4);
            else if (step == u"settled")
                requests.settled(4);
            else if (step == u"relock")
                requests.relocked(4, requests.relockSent(4));
            else if (step == u"relock sent")
                relock = requests.relockSent(4);
            else if (step == u"relock confirmed")
                requests.relocked(4, relock);
            else
                requests.engineRelaunched();
        }
        QCOMPARE(requests.mayBeOpen(), mayBeOpen ? QSet<qint64>{4} : QSet<qint64>());
    }

    // An engine that never answers holds the quit no longer than the limit.
    void relockBeforeQuitWaitsNoLongerThanTheLimit()
    {
        LocksSetup s;
        // This gate is not opened during the test, so the 204 that would have closed the
        // collection does not arrive and only the limit can end the wait.
        AnswerGate never;
        s.open(4);
        s.fake.on("POST", QStringLiteral("api/collections/4/relock"), FakeResponse::empty(204).heldBy(never));
        await(s.store->relockOpenedCollectionsBeforeQuit(std::chrono::milliseconds(200)));
        // One request held shows that the re-lock really was sent and was still unanswered when
        // the quit went on. Without a confirmation, 4 stays in the set.
        QCOMPARE(never.heldCount(), 1);
        QCOMPARE(s.store->unlockedCollections(), QSet<qint64>{4});
    }
};

// The moc output is included after this because a Q_OBJECT class defined in a .cpp file needs its
// generated code compiled in the same file.
KORIMBEL_TEST_GUILESS_MAIN(LocksTest)
#include "tst_locks.moc"
