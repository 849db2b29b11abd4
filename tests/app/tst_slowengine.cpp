// Nothing in the window waits for the engine: with answers that take five seconds the window keeps
// repainting and reacting while the work is pending.

#include "ShellFixture.h"
#include "support/TestMain.h"

#include "app/ConnectingView.h"
#include "app/ContentView.h"
#include "app/DisconnectedView.h"

#include <QSignalSpy>

using namespace testing;
using Status = LibraryStore::Status;

class SlowEngineTest : public QObject, private ShellFixture {
    Q_OBJECT
private:
    FakeEngine m_feed;

private slots:
    void initTestCase()
    {
        qputenv("KORIMBEL_APPCAST_URL", m_feed.baseURL().resolved(QUrl(QStringLiteral("appcast.json"))).toString().toUtf8());
        m_feed.on("GET", QStringLiteral("appcast.json"), FakeResponse::error(QStringLiteral("slow"), 500).after(std::chrono::seconds(5)));
    }

    void init() { openShell(); }

    void cleanup() { closeShell(); }

    void windowReactsWhileTheLaunchConnectIsPending()
    {
        m_connection.bootstrapDelayMs = 5000;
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
        m_store->setStatus(Status::failed(QStringLiteral("meanwhile")));
        QVERIFY(qobject_cast<DisconnectedView *>(view.rootContent()));
        QCOMPARE(launched.size(), 0);
        QVERIFY(launched.wait(10000));
        QVERIFY(m_store->status().is(Status::Kind::connected));
    }

    void windowReactsWhileTheUpdateCheckIsPending()
    {
        m_fixture->defaults->setValue(QStringLiteral("featureTourSeen"), true);
        ContentView view(m_store.get(), m_connection.make());
        QSignalSpy done(&view, &ContentView::postConnectFinished);
        view.show();
        m_store->setStatus(Status::connected());
        QVERIFY(m_feed.waitForRequests(m_feed.requests().size() + 1));
        QCOMPARE(done.size(), 0);
        QVERIFY(!view.grab().isNull());
        view.setLayout(ContentView::Layout::grid);
        m_store->setStatus(Status::connecting());
        QVERIFY(qobject_cast<ConnectingView *>(view.rootContent()));
        QVERIFY(done.wait(10000));
        QVERIFY(!m_store->availableUpdate());
    }
};

KORIMBEL_TEST_MAIN(SlowEngineTest)
#include "tst_slowengine.moc"
