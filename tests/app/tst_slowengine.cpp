// Nothing in the window waits for the engine: with answers held back until the test lets them go,
// the window keeps repainting and reacting while the work is pending.

#include "ShellFixture.h"
#include "support/FakeEngine.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include "app/ConnectingView.h"
#include "app/ContentView.h"
#include "app/DisconnectedView.h"

#include <QSignalSpy>

using namespace testing;
using Status = LibraryStore::Status;

// Holds back the launch connect in one test and the update feed's answer in the other, then
// changes the store's status and checks that the view follows. Each gate is opened only after
// those checks, and the finishing signal must then arrive. The feed server is shared by the tests,
// but its gate is replaced before each one.
class SlowEngineTest : public QObject, private ShellFixture {
    Q_OBJECT
private:
    FakeEngine m_feed;
    std::unique_ptr<AnswerGate> m_feedAnswers;

private slots:
    void initTestCase()
    {
        // Set once, before any view exists, so that the update check goes to the local feed.
        qputenv("KORIMBEL_APPCAST_URL", m_feed.baseURL().resolved(QUrl(QStringLiteral("appcast.json"))).toString().toUtf8());
    }

    void init()
    {
        openShell();
        // A new gate for each test, so that one opened earlier does not let this test's answer
        // through.
        m_feedAnswers = std::make_unique<AnswerGate>();
        m_feed.on("GET", QStringLiteral("appcast.json"), FakeResponse::error(QStringLiteral("slow"), 500).heldBy(*m_feedAnswers));
    }

    void cleanup() { closeShell(); }

    void windowReactsWhileTheLaunchConnectIsPending()
    {
        // Declared before the view, so it outlives the view that may be waiting on it.
        AnswerGate launchConnect;
        m_connection.bootstrapGate = &launchConnect;
        m_connection.onBootstrap = [&] { m_store->setStatus(Status::connected()); };
        ContentView view(m_store.get(), m_connection.make());
        QSignalSpy launched(&view, &ContentView::launchFinished);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        m_store->setStatus(Status::connecting());
        QCOMPARE(launched.size(), 0);
        // Still pending: the window paints and follows the store.
        QVERIFY(!view.grab().isNull());
        QVERIFY(qobject_cast<ConnectingView *>(view.rootContent()));
        // A failure during the wait swaps the page at once. The bootstrap callback then sets the
        // status to connected when the gate opens.
        m_store->setStatus(Status::failed(QStringLiteral("meanwhile")));
        QVERIFY(qobject_cast<DisconnectedView *>(view.rootContent()));
        QCOMPARE(launched.size(), 0);
        launchConnect.open();
        QVERIFY(launched.wait(testing::hangGuardMs));
        QVERIFY(m_store->status().is(Status::Kind::connected));
    }

    void windowReactsWhileTheUpdateCheckIsPending()
    {
        m_fixture->defaults->setValue(QStringLiteral("featureTourSeen"), true);
        ContentView view(m_store.get(), m_connection.make());
        QSignalSpy done(&view, &ContentView::postConnectFinished);
        view.show();
        m_store->setStatus(Status::connected());
        // Counted from what the feed has already recorded, as it outlives a single test: with 0
        // requests so far this waits for the first, with 1 for the second.
        QVERIFY(m_feed.waitForRequests(m_feed.requests().size() + 1));
        QCOMPARE(done.size(), 0);
        QVERIFY(!view.grab().isNull());
        view.setLayout(ContentView::Layout::grid);
        m_store->setStatus(Status::connecting());
        QVERIFY(qobject_cast<ConnectingView *>(view.rootContent()));
        m_feedAnswers->open();
        QVERIFY(done.wait(testing::hangGuardMs));
        // The released answer is an HTTP 500, so the check finishes without offering an update.
        QVERIFY(!m_store->availableUpdate());
    }
};

KORIMBEL_TEST_MAIN(SlowEngineTest)
#include "tst_slowengine.moc"
