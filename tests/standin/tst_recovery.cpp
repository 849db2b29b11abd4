// The store with the real stand-in engine: it starts an engine for a library, replaces one that
// was killed, and reports one that cannot come back.

#include "StandinProcess.h"
#include "store/StoreFixture.h"

#include "engine/EngineProcess.h"
#include "engine/ToolRunner.h"
#include "support/Await.h"
#include "support/HangGuard.h"
#include "support/PatientClock.h"
#include "support/Processes.h"
#include "support/TestMain.h"

#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

using testing::await;
using testing::eventually;
using testing::processRuns;

namespace {

const QString stoppedResponding =
    QStringLiteral("The engine stopped responding. It may have quit or crashed \u2014 restart it to continue.");

} // namespace

class RecoveryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<testing::StoreFixture> m_fixture;
    std::unique_ptr<ToolRunner> m_tools;
    std::unique_ptr<LibraryStore> m_store;
    QString m_resources;
    quint16 m_port = 0;
    QList<qint64> m_engines; // every engine launched, for the cleanup
    testing::PatientClock m_engineClock;

    QString executableLink() const { return m_resources + QStringLiteral("/korimbel"); }

    qint64 ownEngine()
    {
        const std::optional<qint64> pid = m_store->engine().ownProcessID();
        if (pid && !m_engines.contains(*pid))
            m_engines.append(*pid);
        return pid.value_or(0);
    }

    // Opens the library. The engine is started on a port picked before it listens, which another
    // process can take first: the engine then exits before answering, and a store on another port
    // opens the library again.
    void openLibrary(const QUrl &library)
    {
        await(m_store->openLibrary(library));
        for (int attempt = 0; attempt < 4 && m_store->status() != LibraryStore::Status::connected()
                              && !m_store->engine().isOwnProcessRunning();
             ++attempt) {
            m_store->setStatus(LibraryStore::Status::noLibrary());
            m_store.reset();
            m_port = standin::freePort();
            m_fixture->defaults->setValue(QStringLiteral("enginePort"), m_port);
            makeStore();
            await(m_store->openLibrary(library));
        }
    }

    bool waitForStatus(const LibraryStore::Status &status)
    {
        return eventually([&] { return m_store->status() == status; });
    }

    void makeStore()
    {
        LibraryStore::Services services = m_fixture->services();
        services.makeEngine = [this] {
            // The engine needs real time to start, and on a busy machine more; the store's own waits
            // run on the scaled clock.
            return std::make_unique<EngineProcess>(
                QStringLiteral("127.0.0.1"), int(m_port),
                EngineProcess::Services{*m_fixture->defaults, m_engineClock, *m_tools, m_resources});
        };
        m_store = std::make_unique<LibraryStore>(services);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_resources = m_dir->filePath(QStringLiteral("resources"));
        QVERIFY(QDir().mkpath(m_resources));
        // The application's resources folder holds the engine it starts.
        QVERIFY(QFile::link(standin::executable(), executableLink()));

        m_port = standin::freePort();
        QVERIFY(m_port != 0);
        m_fixture = std::make_unique<testing::StoreFixture>();
        m_fixture->defaults->setValue(QStringLiteral("engineHost"), QStringLiteral("127.0.0.1"));
        m_fixture->defaults->setValue(QStringLiteral("enginePort"), m_port);
        m_fixture->monitorHealth = true;
        m_tools = std::make_unique<ToolRunner>();
        makeStore();
    }

    void cleanup()
    {
        if (m_store) {
            ownEngine();
            // Quiet the monitor before the store goes: it then only sleeps.
            m_store->setStatus(LibraryStore::Status::noLibrary());
            QTest::qWait(100);
        }
        m_store.reset();
        QTest::qWait(100); // the monitor wakes, finds the store gone and ends
        for (const qint64 pid : m_engines)
            ::kill(pid_t(pid), SIGKILL);
        m_engines.clear();
        m_fixture.reset();
        m_dir.reset();
    }

    void killedEngineIsReplacedAndOneThatCantComeBackIsReported()
    {
        const QUrl library = QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("Recovery.korimbel")));
        openLibrary(library);
        QCOMPARE(m_store->status(), LibraryStore::Status::connected());
        const qint64 first = ownEngine();
        QVERIFY(first > 0);
        QVERIFY(m_store->healthMonitor());
        QVERIFY(m_store->engineBuild());
        QVERIFY(!m_store->engineOutdated()); // it is the executable the store would start
        QVERIFY(eventually([&] { return m_store->engineLoad().has_value(); }));

        // Killed while connected: the monitor notices and a new engine serves the same library.
        QVERIFY(::kill(pid_t(first), SIGKILL) == 0);
        QVERIFY(eventually(
            [&] {
                const qint64 pid = ownEngine();
                return pid != 0 && pid != first && m_store->engine().isOwnProcessRunning() &&
                       m_store->status() == LibraryStore::Status::connected() && !m_store->recovering();
            }));
        const QStringList log = m_fixture->logLines();
        QVERIFY(log.indexOf(QRegularExpression(QStringLiteral(".* engine: respawned after it stopped responding"))) >= 0);
        QCOMPARE(m_store->currentLibrary(), std::optional<QUrl>(library));
        const std::optional<EngineHealth> health = await(m_store->engine().healthInfo(std::chrono::milliseconds(testing::hangGuardMs)));
        QVERIFY(health);
        QCOMPARE(health->library, std::optional<QString>(QDir(m_dir->path()).absoluteFilePath(QStringLiteral("Recovery.korimbel"))));

        // Gone for good: no engine can be started any more.
        const qint64 second = ownEngine();
        QVERIFY(QFile::remove(executableLink()));
        QVERIFY(::kill(pid_t(second), SIGKILL) == 0);
        QVERIFY(waitForStatus(LibraryStore::Status::failed(stoppedResponding)));
        QVERIFY(!m_store->recovering());
        QVERIFY(m_fixture->logLines().indexOf(
                    QRegularExpression(QStringLiteral(".* engine: unrecoverable, surfacing error"))) >= 0);
    }

    void stoppedEngineStaysStopped()
    {
        const QUrl library = QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("Stop.korimbel")));
        openLibrary(library);
        QCOMPARE(m_store->status(), LibraryStore::Status::connected());
        const qint64 engine = ownEngine();

        await(m_store->stopEngine());
        QCOMPARE(m_store->status(),
                 LibraryStore::Status::failed(QStringLiteral("Engine stopped. Reopen the library to start it again.")));
        QVERIFY(eventually([&] { return !processRuns(engine); }));

        // Waking the machine brings nothing back; reopening the library does.
        m_store->handleWake();
        QTest::qWait(300);
        QVERIFY(!await(m_store->engine().isHealthy(std::chrono::seconds(1))));
        QVERIFY(m_store->status().is(LibraryStore::Status::Kind::failed));

        await(m_store->retryConnection());
        QCOMPARE(m_store->status(), LibraryStore::Status::connected());
        QVERIFY(ownEngine() != engine);
    }
};

KORIMBEL_TEST_MAIN(RecoveryTest)
#include "tst_recovery.moc"
