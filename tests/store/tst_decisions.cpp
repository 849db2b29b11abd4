/*
 * Sends decisions, rotations and edit-render switches through a LibraryStore to a scripted engine,
 * then checks the requests made and what the lists, counts and message line show. A typical test
 * scripts the replies on a FakeEngine, builds the store from a StoreFixture pointed at it, fills
 * the lists and awaits the write. Writes are matched by method and path, so a reply has to be
 * scripted before the request leaves. The tables of failures run one set of checks over several
 * kinds of write: run() goes through the store, and runDirect() sends the same request without it
 * to learn which error text to expect.
 */
#include "PhotoCatalog.h"
#include "StoreFixture.h"

#include "engine/EngineClient.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include <QSignalSpy>

using testing::StoreFixture;

namespace {

// The rotation also serves as the cache version, so comparing whole items notices a store that
// took over one field and not the other. rotated(2, 270) has 270 in both.
ImageItem rotated(qint64 id, qint64 rotation)
{
    // testing::photo() supplies the remaining fields, which therefore equal those of the photo put
    // in the list before the write.
    ImageItem item = testing::photo(id);
    item.userRotation = rotation;
    item.cacheVersion = rotation;
    return item;
}

// Answers "PUT api/images/<id>/decision" with the photo as decided, except for the ids in `refused`,
// which get HTTP 400 + id.
void answerDecisions(FakeEngine &fake, QSet<qint64> refused = {})
{
    // The handler runs long after this function has returned, so it holds its own copy of
    // `refused`. The prefix lets one handler serve any photo id.
    fake.onPrefix("PUT", QStringLiteral("api/images/"), [refused](const RecordedRequest &r) {
        // Split at the slashes, "api/images/2/decision" gives api, images, 2 and decision, so
        // section 2 is the id.
        const qint64 id = r.path.section(u'/', 2, 2).toLongLong();
        // The id is part of the status so that a test can tell from the message which photo was
        // refused: photo 2 gives 402, photo 3 gives 403.
        if (refused.contains(id))
            return FakeResponse::error(QStringLiteral("photo %1 is locked").arg(id), 400 + int(id));
        // The reply is built from the request body. A wrong decision or star count sent by the
        // store therefore comes back in the record and fails the comparison of the lists.
        const QJsonObject body = r.json();
        return FakeResponse::json(wire::encodeObject(
            testing::decidedPhoto(id, body.value("decision").toString(), body.value("stars").toInteger())));
    });
}

// The two decision values differ in the overload of setDecision they reach. For one photo both end
// in a single PUT of the same content.
enum class Operation { oneDecision, severalDecisions, rotation, editRender };

// A plain function and not a coroutine: it hands on the store's own task. The caller has to await
// that task before it looks at the results.
QCoro::Task<> run(LibraryStore &store, Operation operation, const ImageItem &target)
{
    switch (operation) {
    case Operation::oneDecision: return store.setDecision(target.id, QStringLiteral("keep"), 4);
    // The list type is spelled out to reach the batch overload. A bare {target.id} could also
    // initialise the single id of the other one.
    case Operation::severalDecisions: return store.setDecision(QList<qint64>{target.id}, QStringLiteral("keep"), 4);
    case Operation::rotation: return store.rotate({target}, true);
    case Operation::editRender: return store.setEditRender(target, true);
    }
    // Each enumerator returns from the switch, so a new Operation needs a case of its own here and
    // in the other switches over it.
    Q_UNREACHABLE();
}

// The same request straight through the client: the description the store must show.
QCoro::Task<> runDirect(const EngineClient &client, Operation operation, qint64 id)
{
    // `client` is a reference used by a coroutine, so it has to live until the task is done. A
    // temporary passed in the same expression that awaits the task lives long enough.
    const QString keep = QStringLiteral("keep");
    switch (operation) {
    case Operation::oneDecision:
    case Operation::severalDecisions: co_await client.setDecision(id, keep, 4); break;
    case Operation::rotation: co_await client.rotate(id, true); break;
    case Operation::editRender: co_await client.develop(id, true); break;
    }
}

} // namespace

// The macro specialises a Qt template and has to stand at global scope, before the type is used in
// addColumn or QFETCH. That is why the unnamed namespace is closed here and opened again below.
Q_DECLARE_METATYPE(Operation)

namespace {

// A table of failing writes: each operation, with the prefix of its failure, and each answer.
void addFailureRows(const QList<std::pair<const char *, FakeResponse>> &failures)
{
    // QFETCH looks a column up by this name and checks the type, so the names and types have to
    // agree with the test that uses the table.
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<FakeResponse>("response");
    // The prefix is the fixed start of the store's message for that operation. The batch form has
    // its own wording, even when it holds a single photo.
    const std::pair<Operation, QString> operations[] = {
        {Operation::oneDecision, QStringLiteral("Couldn't save decision: ")},
        {Operation::severalDecisions, QStringLiteral("Couldn't update some photos: ")},
        {Operation::rotation, QStringLiteral("Couldn't rotate photo: ")},
        {Operation::editRender, QStringLiteral("Couldn't change the edit render: ")},
    };
    // Chopping two characters removes the ": " from the prefix, which gives row names such as
    // "Couldn't rotate photo, conflict". Two failures over four operations make eight rows.
    for (const auto &[operation, prefix] : operations) {
        for (const auto &[name, response] : failures)
            QTest::addRow("%s, %s", qPrintable(prefix.chopped(2)), name) << operation << prefix << response;
    }
}

// Every write of a photo is answered with `response`.
void answerWrites(FakeEngine &fake, const FakeResponse &response)
{
    // Decisions go out as PUT, rotation and edit render as POST, so both methods are needed to
    // cover the four operations.
    fake.onPrefix("PUT", QStringLiteral("api/images/"), [response](const RecordedRequest &) { return response; });
    fake.onPrefix("POST", QStringLiteral("api/images/"), [response](const RecordedRequest &) { return response; });
}

// Photo 7, rejected, in the list, the search results and a person's photos.
ImageItem showRejectedPhoto(LibraryStore &store)
{
    // The photo starts as "delete" while the tests write "keep", so a change shown too early, or
    // left standing after a failure, differs from the record it started with.
    ImageItem target = testing::photo(7);
    target.userDecision = QStringLiteral("delete");
    store.setImages({target});
    store.setSearchResults({target});
    store.setPersonPhotos({target});
    return target;
}

} // namespace

// The class has no fields: each test builds its own store, and its own engine where it needs one,
// so tests can run alone or in any order. A slot ending in _data fills the table for the slot
// named without that ending.
class DecisionsTest : public QObject {
    Q_OBJECT
private slots:
    void oneDecisionReplacesThePhotoAndReloadsTheCounts()
    {
        FakeEngine fake;
        answerDecisions(fake);
        // The first number is the total and the second the kept count, which is how the 1 checked
        // at the end gets into the store.
        fake.on("GET", QStringLiteral("api/stats"), FakeResponse::json(testing::statsReply(3, 1)));
        fake.on("GET", QStringLiteral("api/bookmarks"), FakeResponse::json(QJsonObject{{"group", "done"}, {"photo", ""}}));
        fake.on("GET", QStringLiteral("api/images"), FakeResponse::json(testing::imagesReply({})));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        store->setSelectedCollectionID(5);
        // Selecting a collection sets off reads of its own. Waiting for the bookmark lets them get
        // through first; otherwise the empty image list scripted above could replace the three
        // photos set next, and the selection's requests would mix with the decision's.
        QVERIFY(testing::eventually([&] { return store->bookmarkedGroupID() == QStringLiteral("done"); }));
        store->setImages({testing::photo(1), testing::photo(2), testing::photo(3)});
        fake.clearRequests();

        testing::await(store->setDecision(2, QStringLiteral("keep"), 4));
        // value(0) gives a default request when nothing was sent, so a missing PUT fails the
        // comparison below instead of reading past the end of the list.
        const RecordedRequest put = fake.requestsTo("PUT", QStringLiteral("api/images/2/decision")).value(0);
        QCOMPARE(put.json(), (QJsonObject{{"decision", "keep"}, {"stars", 4}}));
        // The whole record from the reply is compared, at index 1: the photo is replaced in place
        // and the order of the list stays.
        QCOMPARE(store->images().at(1), testing::decidedPhoto(2, QStringLiteral("keep"), 4));
        // The counts are asked for the selected collection and not for the whole library.
        QCOMPARE(fake.requestsTo("GET", QStringLiteral("api/stats")).value(0).rawQuery, QStringLiteral("collection=5"));
        QCOMPARE(store->stats().kept, 1);
        QVERIFY(!store->lastMessage());
    }

    // The culling keys start decisions without waiting: the store can go before the replies come.
    void aDecisionOutlivingTheStoreTouchesNothing_data()
    {
        // The four rows cross the two overloads of setDecision with a success and a refusal, since
        // each combination continues along its own path after the reply.
        QTest::addColumn<bool>("batch");
        QTest::addColumn<bool>("refused");
        QTest::newRow("one, saved") << false << false;
        QTest::newRow("one, refused") << false << true;
        QTest::newRow("batch, saved") << true << false;
        QTest::newRow("batch, refused") << true << true;
    }
    void aDecisionOutlivingTheStoreTouchesNothing()
    {
        QFETCH(bool, batch);
        QFETCH(bool, refused);
        FakeEngine fake;
        AnswerGate replies;
        fake.onPrefix("PUT", QStringLiteral("api/images/"), [refused, &replies](const RecordedRequest &r) {
            const qint64 id = r.path.section(u'/', 2, 2).toLongLong();
            // Both answers are held at the gate, so that neither can reach the store before it is
            // destroyed.
            const FakeResponse answer = refused ? FakeResponse::error(QStringLiteral("locked"), 400)
                                                : FakeResponse::json(wire::encodeObject(testing::decidedPhoto(id, QStringLiteral("keep"), 4)));
            return answer.heldBy(replies);
        });
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        store->setImages({testing::photo(1), testing::photo(2)});
        // The returned task is dropped on purpose. The write goes on by itself and is still
        // waiting for its reply when the store is reset.
        if (batch)
            store->setDecision(QList<qint64>{1, 2}, QStringLiteral("keep"), 4);
        else
            store->setDecision(2, QStringLiteral("keep"), 4);
        // Without this wait the store could go before a request had left, and no reply would be
        // under way to arrive late.
        QVERIFY(fake.waitForRequests(1));
        store.reset();
        // The replies arrive and are decoded after the store is gone (the sanitizer build checks it).
        replies.open();
        // Nothing is left to compare once the store is gone, so the test just gives the late
        // replies time to be handled. The handler refers to `replies`, so the requests are let run
        // out before the gate leaves scope.
        QTest::qWait(500);
        fake.waitForQuiet();
    }

    // Every call the engine refuses writes its own prefix and the error's description, and the store
    // keeps the photo as it was: it never shows a change the engine did not make.
    void aRefusalReachesTheMessageLineAndChangesNoPhoto_data()
    {
        // Both answers are in the 400 range, one with an error body and one in plain text. The
        // store takes such a status as a definite no.
        addFailureRows({
            {"conflict", FakeResponse::error(QStringLiteral("photo is locked"), 409)},
            {"not found", FakeResponse::raw("no such photo", 404, "text/plain")},
        });
    }
    void aRefusalReachesTheMessageLineAndChangesNoPhoto()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, prefix);
        QFETCH(FakeResponse, response);
        FakeEngine fake;
        answerWrites(fake, response);
        fake.on("GET", QStringLiteral("api/stats"), FakeResponse::json(testing::statsReply(1, 1)));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        const ImageItem target = showRejectedPhoto(*store);
        // The spy is attached after the lists are filled, so the changes from that setup are not
        // counted.
        QSignalSpy imagesChanged(store.get(), &LibraryStore::imagesChanged);

        testing::await(run(*store, operation, target));

        // The same engine answers the direct request in the same way, which yields the text the
        // store should have used. For a 409 on a rotation the message is "Couldn't rotate photo: "
        // followed by that description.
        const QString description = testing::failureOf<DescribedError>(runDirect(EngineClient(fake.baseURL()), operation, 7));
        // Guards the expectation itself: a direct request that did not throw has no description to
        // compare with.
        QVERIFY(!description.startsWith(QStringLiteral("no exception")));
        QCOMPARE(store->lastMessage(), std::optional<QString>(prefix + description));
        QCOMPARE(imagesChanged.count(), 0);
        QCOMPARE(store->images(), QList<ImageItem>{target});
        QCOMPARE(store->searchResults(), QList<ImageItem>{target});
        QCOMPARE(store->personPhotos(), QList<ImageItem>{target});
        QVERIFY(store->stickyEditIDs().isEmpty());
        // Only the several-photos form reloads the counts after a refusal.
        QCOMPARE(fake.count("GET", QStringLiteral("api/stats")), operation == Operation::severalDecisions ? 1 : 0);
        // A refusal settles what the engine holds, so the photo is not read back.
        QCOMPARE(fake.count("GET", QStringLiteral("api/images")), 0);
    }

    // Any other failure leaves it unknown whether the engine stored the write: the photo is read back
    // once the engine answers. Held, the write counts as saved: nothing fails on the message line
    // and every list shows the engine's record. Not held, the message names the photo as not saved,
    // and it stays as the engine has it.
    void aWriteWhoseAnswerWasLostIsReadBack_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<bool>("held");
        // Four operations, four kinds of lost answer and two outcomes make 32 rows.
        const std::pair<Operation, QString> operations[] = {
            {Operation::oneDecision, QStringLiteral("Couldn't save decision: ")},
            {Operation::severalDecisions, QStringLiteral("Couldn't update some photos: ")},
            {Operation::rotation, QStringLiteral("Couldn't rotate photo: ")},
            {Operation::editRender, QStringLiteral("Couldn't change the edit render: ")},
        };
        // In each case no usable record comes back: a failing status, JSON that is not a photo, a
        // closed connection, and bytes that are not HTTP. None of them tells whether the write was
        // stored.
        const std::pair<const char *, FakeResponse> failures[] = {
            {"server error", FakeResponse::raw("oops", 500, "text/plain")},
            {"not a photo", FakeResponse::json(QJsonObject{{"ok", true}})},
            {"dropped", FakeResponse::dropped()},
            {"not HTTP", FakeResponse::garbage()},
        };
        for (const auto &[operation, prefix] : operations) {
            for (const auto &[name, response] : failures) {
                for (const bool held : {true, false})
                    QTest::addRow("%s, %s, %s", qPrintable(prefix.chopped(2)), name, held ? "held" : "not held")
                        << operation << prefix << response << held;
            }
        }
    }
    void aWriteWhoseAnswerWasLostIsReadBack()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, prefix);
        QFETCH(FakeResponse, response);
        QFETCH(bool, held);
        FakeEngine fake;
        answerWrites(fake, response);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        // The tests that expect a read-back put the store in the connected state first. The
        // refusal test does not, since nothing is read back there.
        store->setStatus(LibraryStore::Status::connected());
        const ImageItem target = showRejectedPhoto(*store);
        ImageItem saved = target; // the engine's record once the write is in
        // Builds the record the engine would hold after each write, for example 90 in both
        // rotation fields for one clockwise turn.
        switch (operation) {
        case Operation::oneDecision:
        case Operation::severalDecisions:
            saved.userDecision = QStringLiteral("keep");
            saved.userStars = 4;
            break;
        case Operation::rotation:
            saved.userRotation = 90;
            saved.cacheVersion = 90;
            break;
        case Operation::editRender:
            saved.editsApplied = true;
            break;
        }
        // When the write was not held, the engine still answers with the photo as it was before.
        const ImageItem engineHas = held ? saved : target;
        // The single photo and the image list are scripted with the same record, so the outcome
        // does not depend on which of the two the store reads.
        fake.on("GET", QStringLiteral("api/images/7"), FakeResponse::json(wire::encodeObject(engineHas)));
        fake.on("GET", QStringLiteral("api/images"), FakeResponse::json(testing::imagesReply({engineHas})));
        fake.on("GET", QStringLiteral("api/stats"), FakeResponse::json(testing::statsReply(1, held ? 1 : 0)));

        testing::await(run(*store, operation, target));

        if (held) {
            QCOMPARE(store->lastMessage(), std::nullopt);
        } else {
            QCOMPARE(store->lastMessage(),
                     std::optional<QString>(prefix + QStringLiteral("\u201C000007.jpg\u201D was not saved: no answer came, "
                                                                    "and the engine doesn't hold it")));
        }
        QCOMPARE(store->images(), QList<ImageItem>{engineHas});
        QCOMPARE(store->searchResults(), QList<ImageItem>{engineHas});
        QCOMPARE(store->personPhotos(), QList<ImageItem>{engineHas});
        // The sticky mark needs both an edit render and proof that it was stored, so it is
        // expected in 4 of the 32 rows.
        QCOMPARE(store->stickyEditIDs().contains(7), held && operation == Operation::editRender);
    }

    // A write that could not be read back either (the engine's answers stay lost) says the save
    // could not be confirmed; the photo and the counts are read again once the writes settle.
    void aWriteThatCannotBeReadBackCouldNotBeConfirmed()
    {
        FakeEngine fake;
        answerWrites(fake, FakeResponse::dropped());
        // The read of the single photo is lost as well, which is what separates this case from a
        // write known to be missing.
        fake.on("GET", QStringLiteral("api/images/7"), FakeResponse::dropped());
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        store->setStatus(LibraryStore::Status::connected());
        const ImageItem target = showRejectedPhoto(*store);
        fake.on("GET", QStringLiteral("api/images"), FakeResponse::json(testing::imagesReply({target})));
        testing::await(store->setDecision(7, QStringLiteral("keep"), 4));
        QVERIFY(store->lastMessage());
        // Just the start is compared; the text inside the parentheses is left open.
        QVERIFY2(store->lastMessage()->startsWith(QStringLiteral("Couldn't save decision: the save could not be confirmed (")),
                 qPrintable(*store->lastMessage()));
        QCOMPARE(store->images(), QList<ImageItem>{target});
    }

    // Photo 2 is refused while 1 and 3 are saved, so the batch has to carry on after a failure in
    // its middle.
    void severalDecisionsGoOnPastAFailure()
    {
        FakeEngine fake;
        answerDecisions(fake, {2});
        fake.on("GET", QStringLiteral("api/stats"), FakeResponse::json(testing::statsReply(3, 2)));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        store->setImages({testing::photo(1), testing::photo(2), testing::photo(3)});

        testing::await(store->setDecision(QList<qint64>{1, 2, 3}, QStringLiteral("delete"), 0));
        // The order of all requests is compared to show that the photos are sent in the order
        // given and that the counts are read once, after the last of them.
        QStringList order;
        for (const RecordedRequest &r : fake.requests())
            order.append(QString::fromLatin1(r.method) + u' ' + r.path);
        QCOMPARE(order, (QStringList{"PUT api/images/1/decision", "PUT api/images/2/decision",
                                     "PUT api/images/3/decision", "GET api/stats"}));
        QCOMPARE(store->images().at(0).userDecision, QStringLiteral("delete"));
        QCOMPARE(store->images().at(1), testing::photo(2));
        QCOMPARE(store->images().at(2).userDecision, QStringLiteral("delete"));
        // Photo 2 was refused with 400 + 2, hence 402.
        QCOMPARE(store->lastMessage(), std::optional<QString>(QStringLiteral("Couldn't update some photos: Engine returned HTTP 402")));
        QCOMPARE(store->stats().kept, 2);
    }

    void theLatestFailureStandsAndASuccessDoesNotClearIt()
    {
        FakeEngine fake;
        // Photo 1 fails with 401, photo 2 with 402, and photo 3 is saved. The message ends at 402:
        // the second failure replaced the first, and the success after it left the message alone.
        answerDecisions(fake, {1, 2});
        fake.on("GET", QStringLiteral("api/stats"), FakeResponse::dropped());
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        // The counts are given a value beforehand so that a failed reload has something it could
        // wrongly wipe.
        store->setStats(CollectionStats{3, 3, 0, 0, 0});
        testing::await(store->setDecision(QList<qint64>{1, 2, 3}, QStringLiteral("keep"), 0));
        QCOMPARE(store->lastMessage(), std::optional<QString>(QStringLiteral("Couldn't update some photos: Engine returned HTTP 402")));
        QCOMPARE(store->stats(), (CollectionStats{3, 3, 0, 0, 0})); // a failed reload of the counts is silent
    }

    void noPhotosStillReloadsTheCounts()
    {
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/stats"), FakeResponse::json(testing::statsReply(8)));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        // An empty list sends no PUT, so the single request is the read of the counts. Its query
        // is empty because no collection is selected.
        testing::await(store->setDecision(QList<qint64>{}, QStringLiteral("keep"), 0));
        QCOMPARE(fake.requests().size(), 1);
        QCOMPARE(fake.last().rawQuery, QString());
        QCOMPARE(store->stats().total, 8);
    }

    void aDecisionReachesEveryListThatShowsThePhoto()
    {
        FakeEngine fake;
        answerDecisions(fake);
        fake.on("GET", QStringLiteral("api/stats"), FakeResponse::json(testing::statsReply(1)));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        // Shown among the search results only: saved, counted, and the results show it.
        store->setImages({testing::photo(1)});
        store->setSearchResults({testing::photo(9)});
        testing::await(store->setDecision(9, QStringLiteral("keep"), 0));
        // Photo 9 is not added to a list that did not show it.
        QCOMPARE(store->images(), QList<ImageItem>{testing::photo(1)});
        QCOMPARE(store->searchResults().at(0).userDecision, QStringLiteral("keep"));
        QCOMPARE(fake.count("GET", QStringLiteral("api/stats")), 1);
    }

    void aDecisionInAnAlbumCountsTheAlbum()
    {
        FakeEngine fake;
        answerDecisions(fake);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        store->setSelectedAlbumID(4);
        store->setImages({testing::photo(1), testing::photo(2)});
        testing::await(store->setDecision(1, QStringLiteral("delete"), 0));
        // With an album selected, the counts are worked out from the two photos in the list and
        // the engine is not asked.
        QCOMPARE(fake.count("GET", QStringLiteral("api/stats")), 0);
        QCOMPARE(store->stats(), (CollectionStats{2, 1, 0, 1, 0}));
    }

    void rotationGoesOnPastAFailure()
    {
        FakeEngine fake;
        fake.on("POST", QStringLiteral("api/images/1/rotate"), FakeResponse::error(QStringLiteral("file is read-only"), 409));
        fake.on("POST", QStringLiteral("api/images/2/rotate"), FakeResponse::json(wire::encodeObject(rotated(2, 270))));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        store->setImages({testing::photo(1), testing::photo(2)});
        // The false asks for a counterclockwise turn. Photo 1 is refused with 409, and photo 2 is
        // still sent and takes the record from its reply.
        testing::await(store->rotate({testing::photo(1), testing::photo(2)}, false));
        QCOMPARE(fake.requests().size(), 2);
        QCOMPARE(fake.last().json(), (QJsonObject{{"direction", "ccw"}}));
        QCOMPARE(store->images(), (QList<ImageItem>{testing::photo(1), rotated(2, 270)}));
        QCOMPARE(store->lastMessage(), std::optional<QString>(QStringLiteral("Couldn't rotate photo: Engine returned HTTP 409")));

        // An empty rotation sends nothing, so the number of requests stays at 2. An empty decision
        // differs: it still reloads the counts.
        testing::await(store->rotate({}, true));
        QCOMPARE(fake.requests().size(), 2);
    }

    void clockwiseIsSentAsCw()
    {
        FakeEngine fake;
        fake.on("POST", QStringLiteral("api/images/2/rotate"), FakeResponse::json(wire::encodeObject(rotated(2, 90))));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        // The photo is in no list here, which does not keep the request from being sent.
        testing::await(store->rotate({testing::photo(2)}, true));
        QCOMPARE(fake.last().json(), (QJsonObject{{"direction", "cw"}}));
    }

    void theEditRenderMarksThePhotoEitherWay_data()
    {
        QTest::addColumn<bool>("apply");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void theEditRenderMarksThePhotoEitherWay()
    {
        QFETCH(bool, apply);
        FakeEngine fake;
        ImageItem developed = testing::photo(3);
        developed.editsApplied = apply;
        fake.on("POST", QStringLiteral("api/images/3/develop"), FakeResponse::json(wire::encodeObject(developed)));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        store->setImages({testing::photo(3)});
        store->setPersonPhotos({testing::photo(3)});
        store->setSearchResults({testing::photo(3)});
        // The id is in the set from the start. In the "off" row it has to stay there: switching
        // the edit render off does not take the mark away.
        store->setStickyEditIDs({3});
        QSignalSpy sticky(store.get(), &LibraryStore::stickyEditIDsChanged);
        testing::await(store->setEditRender(testing::photo(3), apply));
        QCOMPARE(fake.last().json(), (QJsonObject{{"apply", apply}}));
        QCOMPARE(store->stickyEditIDs(), QSet<qint64>{3});
        QCOMPARE(sticky.count(), 1); // already there, still notified
        QCOMPARE(store->images(), QList<ImageItem>{developed});
        QCOMPARE(store->personPhotos(), QList<ImageItem>{developed});
        QCOMPARE(store->searchResults(), QList<ImageItem>{developed});
    }

    void anUpdatedPhotoReplacesTheFirstCopyAndShowsInTheGroups()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        // Photo 1 is listed twice on purpose, and the shared "c" puts all three rows in one group.
        store->setImages({testing::frame(1, "c", 2), testing::frame(2, "c", 2), testing::frame(1, "c", 2)});
        const QList<PhotoGroup> before = store->groups();
        QCOMPARE(before.size(), 1);
        // The lookup fills the siblings cache, so that its key belongs to a built cache before the
        // update.
        store->siblings(testing::frame(1, "c", 2));
        const qint64 siblingsKey = store->siblingsCacheKey();
        const qint64 groupsKey = store->groupsCacheKey();

        ImageItem updated = testing::frame(1, "c", 2);
        updated.userDecision = QStringLiteral("keep");
        QSignalSpy imagesChanged(store.get(), &LibraryStore::imagesChanged);
        QSignalSpy resultsChanged(store.get(), &LibraryStore::searchResultsChanged);
        // The item is handed straight to the store, with no engine involved. The lists are
        // searched by id and one row is replaced.
        store->applyUpdatedItem(updated);
        QCOMPARE(imagesChanged.count(), 1);
        QCOMPARE(resultsChanged.count(), 0); // not listed there
        QCOMPARE(store->images().at(0), updated);
        QCOMPARE(store->images().at(2), testing::frame(1, "c", 2));
        // An unchanged key means that the cached result was not built again.
        QCOMPARE(store->siblingsCacheKey(), siblingsKey);
        // A decision moves no photo between groups: the groups refer to the replaced row and show
        // it without being built anew, also in a copy taken before.
        QCOMPARE(store->groupsCacheKey(), groupsKey);
        QCOMPARE(store->groups().at(0).members.at(0), updated);
        QCOMPARE(before.at(0).members.at(0), updated);
        QCOMPARE(store->flattenedGroups().at(2), testing::frame(1, "c", 2)); // only the first copy is replaced
    }

    // A batch puts every saved record in at once: each list that shows the photos changes once,
    // however many photos the batch holds.
    void aBatchChangesEachListOnce_data()
    {
        QTest::addColumn<bool>("rotation");
        QTest::newRow("decisions") << false;
        QTest::newRow("rotation") << true;
    }
    void aBatchChangesEachListOnce()
    {
        QFETCH(bool, rotation);
        FakeEngine fake;
        // Photo 3 is refused in both variants, by this handler for decisions and by the POST
        // handler below for rotations, so the batch mixes saved and refused photos.
        answerDecisions(fake, {3});
        fake.onPrefix("POST", QStringLiteral("api/images/"), [](const RecordedRequest &r) {
            const qint64 id = r.path.section(u'/', 2, 2).toLongLong();
            if (id == 3)
                return FakeResponse::error(QStringLiteral("locked"), 400);
            return FakeResponse::json(wire::encodeObject(rotated(id, 90)));
        });
        fake.on("GET", QStringLiteral("api/stats"), FakeResponse::json(testing::statsReply(4)));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        const QList<ImageItem> shown{testing::photo(1), testing::photo(2), testing::photo(3), testing::photo(4)};
        store->setImages(shown);
        // The person's photos hold two members of the batch in another order, and the search
        // results hold none. One list should therefore change once and the other not at all.
        store->setPersonPhotos({testing::photo(4), testing::photo(2)});
        store->setSearchResults({testing::photo(7)});
        QSignalSpy imagesChanged(store.get(), &LibraryStore::imagesChanged);
        QSignalSpy personChanged(store.get(), &LibraryStore::personPhotosChanged);
        QSignalSpy resultsChanged(store.get(), &LibraryStore::searchResultsChanged);

        if (rotation)
            testing::await(store->rotate(shown, true));
        else
            testing::await(store->setDecision(QList<qint64>{1, 2, 3, 4}, QStringLiteral("keep"), 2));
        // Whole records are expected, as the engine's replies build them, for the first and the
        // last photo of the batch.
        const ImageItem saved1 = rotation ? rotated(1, 90) : testing::decidedPhoto(1, QStringLiteral("keep"), 2);
        const ImageItem saved4 = rotation ? rotated(4, 90) : testing::decidedPhoto(4, QStringLiteral("keep"), 2);
        QCOMPARE(imagesChanged.count(), 1);
        QCOMPARE(personChanged.count(), 1);
        QCOMPARE(resultsChanged.count(), 0);
        QCOMPARE(store->images().at(0), saved1);
        QCOMPARE(store->images().at(2), testing::photo(3)); // refused: as it was
        QCOMPARE(store->images().at(3), saved4);
        QCOMPARE(store->personPhotos().at(0), saved4);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output is included below, after the
// full definition.
KORIMBEL_TEST_GUILESS_MAIN(DecisionsTest)
#include "tst_decisions.moc"
