// The loaded list is the engine's list: sequences in which the engine's order, the user's writes, the
// Trash and a reopened library cross the reads of the list, each ending where nothing is out and
// the list, its counts and the writes are checked against the engine.

#include "JobQueueScript.h"
#include "ModelEngine.h"
#include "PhotoCatalog.h"
#include "StoreFixture.h"
#include "SupervisorFixture.h"

#include "core/Defaults.h"
#include "support/Await.h"
#include "support/TestMain.h"
#include "support/TrashVolumes.h"

#include <QSet>
#include <QTemporaryDir>

using testing::await;
using testing::eventually;
using testing::ModelEngine;

namespace {

// 2,500 photos rated from the best (photo 1) down, all in collection 1.
void rateFromTheBestDown(ModelEngine &engine, int count = 2500)
{
    for (int i = 1; i <= count; ++i) {
        ImageItem p = testing::photo(i);
        p.collectionId = 1;
        p.stars = 3;
        p.vlmRating = double(count - i) / 100.0;
        p.datetimeOriginal = QStringLiteral("2024-05-01T10:%1:00Z").arg(i % 60, 2, 10, QLatin1Char('0'));
        engine.add(p);
    }
}

QList<qint64> listedIDs(const PhotoList &photos)
{
    QList<qint64> ids;
    for (qsizetype row = 0; row < photos.size(); ++row)
        ids.append(photos.facts(row).id);
    return ids;
}

// The store's list is the first photos of the engine's list, in its order, each once.
bool isEnginePrefix(const LibraryStore &store, const ModelEngine &engine, const QString &order, QString *why)
{
    const QList<qint64> shown = listedIDs(store.images());
    const QList<qint64> engineIDs = testing::idsOf(engine.ordered(order));
    if (QSet<qint64>(shown.cbegin(), shown.cend()).size() != shown.size()) {
        *why = QStringLiteral("a photo is listed twice");
        return false;
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (i >= engineIDs.size() || shown.at(i) != engineIDs.at(i)) {
            *why = QStringLiteral("row %1 shows photo %2, the engine's row holds %3")
                       .arg(i)
                       .arg(shown.at(i))
                       .arg(engineIDs.value(i, -1));
            return false;
        }
    }
    return true;
}

QCoro::Task<> noteWhenListWritesSettle(LibraryStore *store, bool *settled)
{
    co_await store->waitForPhotoWrites();
    *settled = true;
}

QString decisionShown(const LibraryStore &store, qint64 id)
{
    const qsizetype row = store.imagesIndex().row(id);
    return row < 0 ? QStringLiteral("(not shown)") : store.images().at(row).userDecision;
}

// A store on a fake engine answering from the model: the list, counts and writes, an empty
// library otherwise, and a queue the test scripts.
struct ModelRig {
    FakeEngine fake;
    ModelEngine engine;
    testing::StoreFixture fixture{&fake};
    testing::QueueScript queue;
    std::unique_ptr<LibraryStore> store;

    explicit ModelRig(const std::function<void(LibraryStore::Services &)> &adjust = {})
    {
        engine.install(fake);
        fake.on("GET", QStringLiteral("api/collections"), FakeResponse::json(QJsonObject{{"collections", QJsonArray()}}));
        queue.serveOn(fake);
        fake.setFallback(FakeResponse::empty(204));
        LibraryStore::Services services = fixture.services();
        if (adjust)
            adjust(services);
        store = std::make_unique<LibraryStore>(services);
    }
    ~ModelRig() { fake.waitForQuiet(); }
};

} // namespace

class ListFollowsEngineTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_libraries;

private slots:
    // A loaded photo is rated down past the loaded ones between the list's read and the next page:
    // the photo that slides over the page boundary is loaded all the same, once, and paging on to
    // the end gives every photo of the scope exactly once, in the order.
    void aPhotoSlidingOverThePageBoundaryIsStillLoaded_data()
    {
        QTest::addColumn<bool>("marks");
        QTest::newRow("an engine telling what changed since its mark") << true;
        QTest::newRow("an engine answering the whole list, while a pass runs") << false;
    }
    void aPhotoSlidingOverThePageBoundaryIsStillLoaded()
    {
        QFETCH(bool, marks);
        ModelRig r;
        r.engine.marks = marks;
        rateFromTheBestDown(r.engine);
        r.fixture.defaults->setValue(QStringLiteral("sortOrder.all"), QStringLiteral("stars"));
        const QString order = QStringLiteral("stars");
        AnswerGate nextQueueRead;
        std::optional<QCoro::Task<>> follow;
        if (!marks) {
            // A rating pass runs: the follower reads the queue, reloads, and waits at its next read.
            const Job running = testing::progress(testing::job(7, QStringLiteral("running"), QStringLiteral("rate")), 1, 2500);
            r.queue.replies = {testing::queueReply({running}), testing::queueReply({testing::job(7, QStringLiteral("done"))})};
            r.fake.on("GET", QStringLiteral("api/jobs"), [&](const RecordedRequest &) {
                const int read = r.queue.reads++;
                const FakeResponse reply = FakeResponse::json(r.queue.replies.at(std::min(read, 1)));
                return read == 1 ? reply.heldBy(nextQueueRead) : reply;
            });
            follow = r.store->followJobs();
            QVERIFY(eventually([&] { return nextQueueRead.heldCount() == 1; }));
        } else {
            await(r.store->reloadImages());
        }
        QCOMPARE(r.store->images().size(), 1000);

        // Photo 5 falls to the bottom: the engine's rows 5 to 1000 move up by one.
        r.engine.change(5, [](ImageItem &p) { p.vlmRating = -1; });
        await(r.store->loadMoreImages());
        QString why;
        QVERIFY2(isEnginePrefix(*r.store, r.engine, order, &why), qPrintable(why));
        QVERIFY(r.store->images().size() >= 1999);

        if (marks)
            await(r.store->reloadImages()); // a follow cycle reading what changed since the mark
        QVERIFY(await(r.store->loadAllImages()));
        QCOMPARE(listedIDs(r.store->images()), testing::idsOf(r.engine.ordered(order)));
        if (follow) {
            nextQueueRead.open();
            await(std::move(*follow));
        }
    }

    // The user's rejects go to the Trash while a read of the list is out; it comes back, read
    // before the engine forgot them: they are not shown again, nor sent to the Trash a second time.
    void trashedPhotosDoNotComeBackWithARead_data()
    {
        QTest::addColumn<bool>("marks");
        QTest::newRow("what changed since the mark") << true;
        QTest::newRow("the whole list") << false;
    }
    void trashedPhotosDoNotComeBackWithARead()
    {
        QFETCH(bool, marks);
        testing::TwoVolumes volumes;
        auto trasher = std::make_shared<const Trasher>(volumes.trasher());
        ModelRig r([trasher](LibraryStore::Services &s) { s.trasher = trasher; });
        r.engine.marks = marks;
        for (int i = 1; i <= 6; ++i)
            r.engine.add(testing::photo(i, volumes.goodFile(QStringLiteral("IMG_%1.jpg").arg(i))));
        await(r.store->reloadImages());
        await(r.store->setDecision(2, QStringLiteral("delete"), 0));
        await(r.store->setDecision(4, QStringLiteral("delete"), 0));
        QCOMPARE(testing::idsOf(r.store->photosMarkedDelete()), (QList<qint64>{2, 4}));

        AnswerGate lists;
        r.engine.listGate = &lists;
        auto reload = r.store->reloadImages(); // a follow cycle: the engine reads the list now
        QVERIFY(eventually([&] { return lists.heldCount() == 1; }));
        r.engine.listGate = nullptr;
        await(r.store->trashPhotos(r.store->photosMarkedDelete()));
        QCOMPARE(listedIDs(r.store->images()), (QList<qint64>{1, 3, 5, 6}));

        lists.open();
        await(std::move(reload));
        QCOMPARE(listedIDs(r.store->images()), (QList<qint64>{1, 3, 5, 6}));
        QVERIFY(r.store->photosMarkedDelete().isEmpty());
        await(r.store->reloadImages());
        QCOMPARE(listedIDs(r.store->images()), (QList<qint64>{1, 3, 5, 6}));
        QCOMPARE(r.store->stats(), r.engine.counts());
    }

    // The counts shown after writes settle are the engine's, whatever write crossed their read:
    // a rotation, an EXIF save or a decision that failed.
    void countsFollowEveryWriteThatCrossedThem_data()
    {
        QTest::addColumn<QString>("crossing");
        QTest::newRow("a rotation") << QStringLiteral("rotation");
        QTest::newRow("a failed decision") << QStringLiteral("failed decision");
    }
    void countsFollowEveryWriteThatCrossedThem()
    {
        QFETCH(QString, crossing);
        ModelRig r;
        for (int i = 1; i <= 4; ++i)
            r.engine.add(testing::photo(i));
        await(r.store->reloadImages());
        QCOMPARE(r.store->stats(), r.engine.counts());

        AnswerGate held;
        r.engine.writeGate = &held;
        std::optional<QCoro::Task<>> crossingWrite;
        if (crossing == u"rotation") {
            crossingWrite = r.store->rotate({r.store->images().at(2)}, true);
        } else {
            r.engine.writeFails = [](const RecordedRequest &request) { return request.path == u"api/images/3/decision"; };
            crossingWrite = r.store->setDecision(3, QStringLiteral("keep"), 0);
        }
        QVERIFY(eventually([&] { return held.heldCount() == 1; }));
        r.engine.writeGate = nullptr;
        // Saved while the other write is out: the counts read after it cross that write.
        await(r.store->setDecision(1, QStringLiteral("delete"), 0));
        held.open();
        await(std::move(*crossingWrite));
        QVERIFY(eventually([&] { return r.store->stats() == r.engine.counts(); }));
        QCOMPARE(r.store->stats().rejects, 1);
    }

    // Two writes of one photo: the first is saved, the second fails. The photo shows the first.
    void aSavedWriteStandsWhenALaterOneFails()
    {
        ModelRig r;
        for (int i = 1; i <= 3; ++i)
            r.engine.add(testing::photo(i));
        await(r.store->reloadImages());
        AnswerGate firstAnswer;
        r.engine.writeGate = &firstAnswer;
        auto first = r.store->setDecision(2, QStringLiteral("keep"), 0);
        QVERIFY(eventually([&] { return firstAnswer.heldCount() == 1; }));
        r.engine.writeGate = nullptr;
        r.engine.writeFails = [](const RecordedRequest &request) {
            return request.json().value(QStringLiteral("decision")).toString() == u"delete";
        };
        auto second = r.store->setDecision(2, QStringLiteral("delete"), 0);
        firstAnswer.open();
        await(std::move(first));
        await(std::move(second));
        QCOMPARE(decisionShown(*r.store, 2), QStringLiteral("keep"));
        QCOMPARE(r.engine.photo(2)->userDecision, QStringLiteral("keep"));
        QVERIFY(r.store->lastMessage().value_or(QString()).startsWith(QStringLiteral("Couldn't save decision: ")));
    }

    // A whole list read while a write of a photo was out keeps the user's row; the engine's later
    // change of that photo, which the list carried, still reaches it at the next cycle.
    void anEngineChangeOfAPhotoTheUserWroteIsNotLost()
    {
        ModelRig r;
        for (int i = 1; i <= 3; ++i)
            r.engine.add(testing::photo(i));
        await(r.store->reloadImages());
        AnswerGate decisionAnswer;
        r.engine.writeGate = &decisionAnswer;
        auto decided = r.store->setDecision(2, QStringLiteral("keep"), 0);
        QVERIFY(eventually([&] { return decisionAnswer.heldCount() == 1; }));
        r.engine.writeGate = nullptr;
        // A pass rates the photo after the engine stored the decision; a new engine process answers
        // the next read whole.
        r.engine.change(2, [](ImageItem &p) { p.stars = 5; });
        r.engine.relaunch();
        await(r.store->reloadImages());
        decisionAnswer.open();
        await(std::move(decided));
        await(r.store->reloadImages()); // the next follow cycle
        const qsizetype row = r.store->imagesIndex().row(2);
        QVERIFY(row >= 0);
        QCOMPARE(r.store->images().at(row), *r.engine.photo(2));
    }

    // A write the engine stored but whose answer was lost (the connection dropped): the photo is read
    // back, the write counts as saved (nothing fails on the message line), and the photo and the
    // counts show what the engine holds.
    void aWriteWhoseAnswerWasLostIsReadAgain_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("one decision") << QStringLiteral("decision");
        QTest::newRow("several decisions") << QStringLiteral("decisions");
        QTest::newRow("rotation") << QStringLiteral("rotation");
    }
    void aWriteWhoseAnswerWasLostIsReadAgain()
    {
        QFETCH(QString, write);
        ModelRig r;
        for (int i = 1; i <= 4; ++i)
            r.engine.add(testing::photo(i));
        await(r.store->reloadImages());
        r.store->setStatus(LibraryStore::Status::connected());
        r.engine.answerLost = [](const RecordedRequest &request) { return request.path.startsWith(QStringLiteral("api/images/2/")); };
        if (write == u"decision")
            await(r.store->setDecision(2, QStringLiteral("delete"), 0));
        else if (write == u"decisions")
            await(r.store->setDecision(QList<qint64>{1, 2}, QStringLiteral("delete"), 0));
        else
            await(r.store->rotate({*r.engine.photo(2)}, true));
        QVERIFY(r.engine.photo(2)->userDecision == u"delete" || r.engine.photo(2)->userRotation != 0); // stored
        QVERIFY(eventually([&] {
            const qsizetype row = r.store->imagesIndex().row(2);
            return row >= 0 && r.store->images().at(row) == *r.engine.photo(2) && r.store->stats() == r.engine.counts();
        }));
        QCOMPARE(r.store->lastMessage(), std::nullopt);
    }

    // Counts that could not be read keep the last ones read for the scope, and are read again once
    // the engine answers.
    void countsThatCouldNotBeReadKeepTheLastOnes()
    {
        ModelRig r;
        for (int i = 1; i <= 4; ++i)
            r.engine.add(testing::photo(i));
        r.engine.change(3, [](ImageItem &p) { p.userDecision = QStringLiteral("delete"); });
        await(r.store->reloadImages());
        const CollectionStats read = r.store->stats();
        QCOMPARE(read, r.engine.counts());
        QCOMPARE(read.rejects, 1);

        bool failing = true;
        r.engine.countsFail = [&failing] { return failing; };
        r.engine.change(4, [](ImageItem &p) { p.userDecision = QStringLiteral("delete"); });
        await(r.store->reloadImages()); // a follow cycle whose read of the counts fails
        QCOMPARE(r.store->images().at(r.store->imagesIndex().row(4)).userDecision, QStringLiteral("delete"));
        QCOMPARE(r.store->stats(), read);

        failing = false;
        r.store->setStatus(LibraryStore::Status::connected());
        emit r.store->engineAnswered(); // a health check
        QVERIFY(eventually([&] { return r.store->stats() == r.engine.counts(); }));
        QCOMPARE(r.store->stats().rejects, 2);
    }

    // An engine answering fewer photos than asked while its count says more: paging goes on from
    // where the answer ended, to the end of the list.
    void aShortAnswerIsAskedAgainFromWhereItEnded_data()
    {
        QTest::addColumn<bool>("marks");
        QTest::newRow("an engine telling what changed since its mark") << true;
        QTest::newRow("an engine answering the whole list") << false;
    }
    void aShortAnswerIsAskedAgainFromWhereItEnded()
    {
        QFETCH(bool, marks);
        ModelRig r;
        r.engine.marks = marks;
        rateFromTheBestDown(r.engine);
        r.engine.mostPerAnswer = 700;
        await(r.store->reloadImages());
        QCOMPARE(r.store->images().size(), 700);
        QVERIFY(r.store->hasMoreImages());
        QVERIFY(await(r.store->loadAllImages()));
        QCOMPARE(listedIDs(r.store->images()), testing::idsOf(r.engine.ordered(QStringLiteral("name"))));
        QVERIFY(!r.store->hasMoreImages());
    }

    // An engine without marks, a job too short for the follower to see: the follow cycle finds the
    // list changed, and the job goes on moving it. The next page is read with the rows, so no photo
    // slides past it.
    void aPageAfterACycleThatFoundChangesReadsTheRowsAgain()
    {
        ModelRig r;
        r.engine.marks = false;
        rateFromTheBestDown(r.engine);
        const QString order = QStringLiteral("stars");
        r.fixture.defaults->setValue(QStringLiteral("sortOrder.all"), order);
        await(r.store->reloadImages());
        QCOMPARE(r.store->images().size(), 1000);

        r.engine.change(2000, [](ImageItem &p) { p.vlmRating = 100; }); // rated up to the top
        await(r.store->reloadImages());                                 // the follow cycle sees no job
        QCOMPARE(r.store->images().constFirst().id, 2000);
        r.engine.change(5, [](ImageItem &p) { p.vlmRating = -1; }); // and rated down to the bottom
        await(r.store->loadMoreImages());
        QString why;
        QVERIFY2(isEnginePrefix(*r.store, r.engine, order, &why), qPrintable(why));
        QCOMPARE(r.store->images().size(), 2000);
    }

    // Many writes of one photo: each goes in its turn, the photo shows the last, and the counts are
    // read once, after the last settles.
    void manyWritesOfOnePhotoReadTheCountsOnce()
    {
        ModelRig r;
        for (int i = 1; i <= 3; ++i)
            r.engine.add(testing::photo(i));
        await(r.store->reloadImages());
        const int countsBefore = r.engine.countsReads;
        constexpr int writes = 60;
        std::vector<QCoro::Task<>> decisions;
        for (int i = 0; i < writes; ++i)
            decisions.push_back(r.store->setDecision(2, i % 2 == 0 ? QStringLiteral("keep") : QStringLiteral("delete"), i % 6));
        for (QCoro::Task<> &decision : decisions)
            await(std::move(decision));
        QCOMPARE(r.engine.photo(2)->userDecision, QStringLiteral("delete"));
        QCOMPARE(decisionShown(*r.store, 2), QStringLiteral("delete"));
        QCOMPARE(r.store->stats(), r.engine.counts());
        QCOMPARE(r.engine.countsReads - countsBefore, 1);
        QCOMPARE(r.fake.count("PUT", QStringLiteral("api/images/2/decision")), writes);
    }

    // The library reopened (Open Recent on it, the disconnected screen's Retry) while a decision is
    // out: the decision settles, the photo shows it, and the wait of "Delete (N)" ends.
    void aDecisionOutWhenTheLibraryReopensSettles()
    {
        FakeEngine fake;
        ModelEngine engine;
        for (int i = 1; i <= 3; ++i)
            engine.add(testing::photo(i));
        engine.install(fake);
        fake.on("GET", QStringLiteral("api/collections"), FakeResponse::json(QJsonObject{{"collections", QJsonArray()}}));
        fake.setFallback(FakeResponse::empty(204));
        testing::SupervisorFixture env(fake);
        auto store = env.makeStore();
        const QUrl library = testing::makeLibrary(m_libraries, QStringLiteral("Reopened.korimbel"));
        await(store->openLibrary(library));
        QCOMPARE(store->images().size(), 3);

        AnswerGate answer;
        engine.writeGate = &answer;
        auto decided = store->setDecision(2, QStringLiteral("keep"), 0);
        QVERIFY(eventually([&] { return answer.heldCount() == 1; }));
        engine.writeGate = nullptr;
        await(store->openLibrary(library));
        answer.open();
        await(std::move(decided));
        QCOMPARE(decisionShown(*store, 2), QStringLiteral("keep"));
        bool settled = false;
        auto waiting = noteWhenListWritesSettle(store.get(), &settled);
        QVERIFY(eventually([&] { return settled; }));
        await(std::move(waiting));
        fake.waitForQuiet();
    }
};

KORIMBEL_TEST_GUILESS_MAIN(ListFollowsEngineTest)
#include "tst_listfollowsengine.moc"
