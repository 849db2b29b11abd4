// A decision and a reload of the photo list that cross while a job runs (each follow cycle reloads
// the list): whatever order the engine answers them in, the decision shown, the counts and the
// rejects that "Delete (N)" would send to the Trash are the newest.

#include "JobQueueScript.h"
#include "PhotoCatalog.h"
#include "StoreFixture.h"

#include "support/Await.h"
#include "support/TestMain.h"

using testing::await;
using testing::eventually;
using testing::FakeCatalog;

namespace {

// Six photos, the third and the fifth rejected; a job runs for two reads of the queue and is
// done at the third, whose cycle is the follower's last reload.
struct Rig {
    FakeEngine fake;
    FakeCatalog catalog;
    testing::StoreFixture fixture{&fake};
    testing::QueueScript queue;
    std::unique_ptr<LibraryStore> store;
    AnswerGate lists;

    static constexpr int lastRead = 2;

    Rig()
    {
        catalog.photos = testing::numberedPhotos(6);
        catalog.photos[2].userDecision = QStringLiteral("delete");
        catalog.photos[4].userDecision = QStringLiteral("delete");
        catalog.install(fake);
        catalog.installDecisions(fake);
        fake.on("GET", QStringLiteral("api/collections"), FakeResponse::json(QJsonObject{{"collections", QJsonArray()}}));
        const Job running = testing::progress(testing::job(7, QStringLiteral("running")), 1, 6);
        const Job done = testing::job(7, QStringLiteral("done"));
        queue.replies = {testing::queueReply({running}), testing::queueReply({running}), testing::queueReply({done})};
        queue.serveOn(fake);
        fake.setFallback(FakeResponse::empty(204));
        store = fixture.makeStore();
        await(store->reloadImages());
    }
    ~Rig() { fake.waitForQuiet(); }

    // The reload of the follower's last cycle is read by the engine and held.
    void holdTheLastReload()
    {
        queue.onRead = [this](int read) {
            if (read == lastRead)
                catalog.listGate = &lists;
        };
    }
    bool lastReloadHeld() { return eventually([&] { return lists.heldCount() > 0; }); }
    void answerTheLastReload()
    {
        catalog.listGate = nullptr;
        lists.open();
    }

    QString decisionOf(qint64 id) const
    {
        const qsizetype row = store->imagesIndex().row(id);
        return row < 0 ? QStringLiteral("(not shown)") : store->images().at(row).userDecision;
    }
    QList<qint64> rejectsToTrash() const { return testing::idsOf(store->photosMarkedDelete()); }

    // The counts shown are the engine's, and they agree with the rows shown.
    void countsAgreeWithTheRows() const
    {
        QCOMPARE(store->stats(), FakeCatalog::counts(catalog.photos));
        QCOMPARE(store->stats(), LibraryStore::localCollectionStats(store->images()));
    }
};

QCoro::Task<> noteWhenWritesSettle(LibraryStore *store, bool *settled)
{
    co_await store->waitForPhotoWrites();
    *settled = true;
}

} // namespace

class DecisionRaceTest : public QObject {
    Q_OBJECT
private slots:
    // The engine reads the list, then the user keeps a rejected photo: the decision's small reply
    // lands first, the list after it. The list is older than the decision and does not undo it,
    // also when it is the last reload before the job ends.
    void aListReadBeforeADecisionNeverUndoesIt()
    {
        Rig r;
        r.holdTheLastReload();
        auto follow = r.store->followJobs();
        QVERIFY(r.lastReloadHeld());
        await(r.store->setDecision(3, QStringLiteral("keep"), 0));
        QCOMPARE(r.decisionOf(3), QStringLiteral("keep"));

        r.answerTheLastReload();
        await(std::move(follow));
        QCOMPARE(r.decisionOf(3), QStringLiteral("keep"));
        QCOMPARE(r.rejectsToTrash(), QList<qint64>{5});
        r.countsAgreeWithTheRows();
    }

    // The reverse: the decision is sent before the reload and answered after it, the engine
    // storing it only after it read the list. The row keeps what it showed while the decision was
    // out, then shows the decision; the counts read while it was out are not shown over it.
    void aDecisionAnsweredAfterALaterListStillStands()
    {
        Rig r;
        bool engineBusy = true;
        r.catalog.decisionsWait = [&] { return engineBusy; };
        auto decided = r.store->setDecision(3, QStringLiteral("keep"), 0);
        QVERIFY(eventually([&] { return r.fake.count("PUT", QStringLiteral("api/images/3/decision")) == 1; }));
        const int listsBefore = r.fake.count("GET", QStringLiteral("api/images"));
        auto follow = r.store->followJobs();
        await(std::move(follow)); // every cycle's list and counts came in while the decision was out
        QVERIFY(r.fake.count("GET", QStringLiteral("api/images")) > listsBefore);
        QCOMPARE(r.decisionOf(3), QStringLiteral("delete"));

        engineBusy = false;
        await(std::move(decided));
        QCOMPARE(r.decisionOf(3), QStringLiteral("keep"));
        QCOMPARE(r.rejectsToTrash(), QList<qint64>{5});
        r.countsAgreeWithTheRows();
    }

    // The same photo decided twice: the engine stores both in turn but answers the first after
    // the second. The first reply is not shown over the second, which is the engine's too.
    void anOlderDecisionAnsweredLastIsNotShown()
    {
        Rig r;
        AnswerGate firstReply;
        r.catalog.decisionGate = &firstReply;
        auto first = r.store->setDecision(3, QStringLiteral("keep"), 0);
        QVERIFY(eventually([&] { return firstReply.heldCount() == 1; }));
        r.catalog.decisionGate = nullptr;
        await(r.store->setDecision(3, QString(), 0));
        QCOMPARE(r.decisionOf(3), QString());
        firstReply.open();
        await(std::move(first));
        QCOMPARE(r.decisionOf(3), QString());
        QCOMPARE(r.rejectsToTrash(), QList<qint64>{5});
        r.countsAgreeWithTheRows();
    }

    // "Delete (N)" confirmed while a decision is still out takes its set once the decision is
    // answered: a photo the user just kept is not sent to the Trash.
    void theRejectsSentWaitForADecisionStillOut()
    {
        Rig r;
        bool engineBusy = true;
        r.catalog.decisionsWait = [&] { return engineBusy; };
        auto decided = r.store->setDecision(3, QStringLiteral("keep"), 0);
        QVERIFY(eventually([&] { return r.fake.count("PUT", QStringLiteral("api/images/3/decision")) == 1; }));
        bool settled = false;
        auto waiting = noteWhenWritesSettle(r.store.get(), &settled);
        QCoreApplication::processEvents();
        QVERIFY(!settled);
        engineBusy = false;
        QVERIFY(eventually([&] { return settled; }));
        QCOMPARE(r.rejectsToTrash(), QList<qint64>{5});
        await(std::move(decided));
        await(std::move(waiting));
    }
};

KORIMBEL_TEST_GUILESS_MAIN(DecisionRaceTest)
#include "tst_decisionrace.moc"
