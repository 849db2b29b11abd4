// The engine supervisor against the real stand-in engine, started as a process of its own.
#include "StandinProcess.h"
#include "SupervisedEngine.h"

#include "core/Diagnostics.h"
#include "core/Clock.h"
#include "core/Defaults.h"
#include "engine/EngineProcess.h"
#include "engine/ToolRunner.h"
#include "support/Await.h"
#include "support/HangGuard.h"
#include "support/PatientClock.h"
#include "support/Processes.h"
#include "support/TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <signal.h>

using namespace std::chrono_literals;
using testing::await;
using testing::processRuns;

namespace {

const char *const applicationRole = "KORIMBEL_SUPERVISOR_TEST_APP";
const char *const safetyVariable = "KORIMBEL_STANDIN_DIE_AFTER_S";
const QByteArray safetyLimit = "60";
// An answer the test expects may take this long; one from an engine that is gone fails at once.
const std::chrono::milliseconds answerWait{testing::hangGuardMs};

QString binDir()
{
    return qEnvironmentVariable("KORIMBEL_BIN_DIR");
}

// The application side of the quit test, run in a process of its own: start an engine, then quit
// the way the application does, and write the engine's pid for the test to look at.
int runApplication(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Defaults defaults(qEnvironmentVariable("KORIMBEL_TEST_DEFAULTS"));
    Diagnostics log(QFileInfo(qEnvironmentVariable("KORIMBEL_TEST_DEFAULTS")).absolutePath());
    testing::PatientClock clock;
    EngineProcess engine(QStringLiteral("127.0.0.1"), qEnvironmentVariableIntValue("KORIMBEL_TEST_PORT"),
                         {defaults, clock, ToolRunner::system(), binDir(), &log});
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &engine, &EngineProcess::applicationWillTerminate);

    if (!await(engine.ensureRunning(qEnvironmentVariable("KORIMBEL_TEST_LIBRARY"))) || !engine.ownProcessID())
        return 2;
    QFile pidFile(qEnvironmentVariable("KORIMBEL_TEST_PID_FILE"));
    if (!pidFile.open(QIODevice::WriteOnly))
        return 3;
    pidFile.write(QByteArray::number(*engine.ownProcessID()));
    pidFile.close();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}

} // namespace

class SupervisorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<standin::Supervisors> m_world;
    QList<qint64> m_pids; // engines launched outside a supervisor of this process
    quint16 m_port = 0;

    EngineProcess &supervisor(const QString &host = QStringLiteral("127.0.0.1")) { return m_world->make(host, m_port); }

    QString library(const QString &name) const { return m_world->dir.filePath(name + QStringLiteral(".korimbel")); }

    // A supervisor whose own engine serves the library, on a port it could listen on.
    EngineProcess *supervisorWithOwnEngine(const QString &library, const QString &host = QStringLiteral("127.0.0.1"))
    {
        EngineProcess *engine = m_world->withOwnEngine(library, host);
        if (engine)
            m_port = quint16(engine->port());
        return engine;
    }

    // A stand-in this test starts itself: a foreign engine as far as the supervisor knows.
    // Started before the supervisor, on a port of its own choosing (another test may take a port
    // picked in advance before the engine listens on it): the supervisor is then set up on that port.
    std::unique_ptr<standin::StandinProcess> foreignEngine(const QString &library, const QProcessEnvironment &environment)
    {
        Q_ASSERT(m_world->made.empty());
        auto engine = std::make_unique<standin::StandinProcess>(library, environment);
        if (!engine->start())
            return nullptr;
        m_port = engine->port;
        return engine;
    }

    QString localBuild() const
    {
        return await(EngineProcess::buildID(binDir() + QStringLiteral("/korimbel"))).value_or(QString());
    }

private slots:
    void initTestCase()
    {
        // Every engine started here inherits this: should the test crash before its cleanup, no
        // engine lingers (holding the test runner's output open) for more than a minute.
        qputenv(safetyVariable, safetyLimit);
        QVERIFY2(QFileInfo(binDir() + QStringLiteral("/korimbel")).isExecutable(), "the stand-in engine is not built");
    }

    void init()
    {
        m_world = std::make_unique<standin::Supervisors>();
        QVERIFY(m_world->dir.isValid());
        m_port = standin::freePort();
        QVERIFY(m_port != 0);
    }

    void cleanup()
    {
        // No engine outlives its test, whatever happened in it.
        for (const qint64 pid : std::as_const(m_pids))
            if (processRuns(pid))
                ::kill(pid_t(pid), SIGKILL);
        m_pids.clear();
        m_world.reset();
    }

    void ownEngineStartsAndIsHealthy_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("ipv4") << "127.0.0.1";
        QTest::newRow("ipv6") << "::1";
        QTest::newRow("localhost") << "localhost";
    }
    void ownEngineStartsAndIsHealthy()
    {
        QFETCH(QString, host);
        const QString wanted = library(QStringLiteral("Own"));
        EngineProcess *own = supervisorWithOwnEngine(wanted, host);
        QVERIFY(own);
        EngineProcess &engine = *own;
        QVERIFY(engine.isOwnProcessRunning());
        QCOMPARE(engine.servingLibrary(), std::optional<QString>(wanted));

        QVERIFY(await(engine.isHealthy(answerWait)));
        const std::optional<EngineHealth> info = await(engine.healthInfo(answerWait));
        QVERIFY(info);
        QCOMPARE(info->build, std::optional<QString>(localBuild()));
        QCOMPARE(info->library, std::optional<QString>(wanted));
        QVERIFY(info->load);

        // Asked again for the same library, the same engine stays.
        const qint64 pid = engine.ownProcessID().value_or(0);
        QVERIFY(await(engine.ensureRunning(wanted)));
        QCOMPARE(engine.ownProcessID(), std::optional<qint64>(pid));

        await(engine.stop());
        QVERIFY(!processRuns(pid));
        QVERIFY(!await(engine.isHealthy(1s)));
    }

    void foreignEngineWithSameBuildAndLibraryIsAdopted()
    {
        const QString wanted = library(QStringLiteral("Shared"));
        auto foreign = foreignEngine(wanted, QProcessEnvironment::systemEnvironment());
        QVERIFY(foreign);
        EngineProcess &engine = supervisor();
        // The same library written differently is still the same library.
        QVERIFY(await(engine.ensureRunning(m_world->dir.path() + QStringLiteral("/./Shared.korimbel"))));
        QVERIFY(!engine.hasOwnProcess());
        QCOMPARE(foreign->process().state(), QProcess::Running);
        QCOMPARE(await(engine.healthInfo(answerWait)).value_or(EngineHealth{}).library, std::optional<QString>(wanted));
    }

    void foreignEngineServingAnotherLibraryIsReplaced()
    {
        auto foreign = foreignEngine(library(QStringLiteral("Old")), QProcessEnvironment::systemEnvironment());
        QVERIFY(foreign);
        EngineProcess &engine = supervisor();
        const QString wanted = library(QStringLiteral("New"));
        QVERIFY(await(engine.ensureRunning(wanted)));

        // Asked to shut down, it left cleanly; ours serves the new library on the same port.
        QVERIFY(foreign->waitForExit(testing::hangGuardMs));
        QCOMPARE(foreign->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(foreign->process().exitCode(), 0);
        QVERIFY(engine.isOwnProcessRunning());
        QCOMPARE(await(engine.healthInfo(answerWait)).value_or(EngineHealth{}).library, std::optional<QString>(wanted));
    }

    void foreignEngineThatIgnoresShutdownIsKilled()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KORIMBEL_STANDIN_IGNORE_SHUTDOWN"), QStringLiteral("1"));
        auto foreign = foreignEngine(library(QStringLiteral("Old")), environment);
        QVERIFY(foreign);
        EngineProcess &engine = supervisor();
        const QString wanted = library(QStringLiteral("New"));
        QVERIFY(await(engine.ensureRunning(wanted)));

        // Still answering after the shutdown request, it was found on the port and killed.
        QVERIFY(foreign->waitForExit(testing::hangGuardMs));
        QCOMPARE(foreign->process().exitStatus(), QProcess::CrashExit);
        QVERIFY(engine.isOwnProcessRunning());
        QCOMPARE(await(engine.healthInfo(answerWait)).value_or(EngineHealth{}).library, std::optional<QString>(wanted));
    }

    void restartReplacesTheOwnEngineOnTheSamePort()
    {
        const QString wanted = library(QStringLiteral("Own"));
        EngineProcess *own = supervisorWithOwnEngine(wanted);
        QVERIFY(own);
        EngineProcess &engine = *own;
        const qint64 old = engine.ownProcessID().value_or(0);
        QVERIFY(await(engine.restart(wanted)));
        QVERIFY(!processRuns(old));
        QVERIFY(engine.isOwnProcessRunning());
        QVERIFY(engine.ownProcessID() != std::optional<qint64>(old));
        QVERIFY(await(engine.isHealthy(answerWait)));
    }

    void ownEngineThatDiedIsStartedAgain()
    {
        const QString wanted = library(QStringLiteral("Own"));
        EngineProcess *own = supervisorWithOwnEngine(wanted);
        QVERIFY(own);
        EngineProcess &engine = *own;
        const qint64 old = engine.ownProcessID().value_or(0);
        QVERIFY(old > 0);
        // Killed once it answers, however long a start takes on this machine.
        ::kill(pid_t(old), SIGKILL);

        QTRY_VERIFY_WITH_TIMEOUT(!engine.isOwnProcessRunning(), testing::hangGuardMs);
        QVERIFY(engine.hasOwnProcess());
        QVERIFY(!await(engine.isHealthy(1s)));

        QVERIFY(await(engine.ensureRunning(wanted)));
        QVERIFY(engine.isOwnProcessRunning());
        QVERIFY(engine.ownProcessID() != std::optional<qint64>(old));
    }

    void quitKeepsOrTerminatesTheEngine_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("keepEngineOnQuit true") << true;
        QTest::newRow("keepEngineOnQuit false") << false;
    }
    void quitKeepsOrTerminatesTheEngine()
    {
        QFETCH(bool, keep);
        const QString defaultsFile = m_world->dir.filePath(QStringLiteral("app.ini"));
        {
            Defaults appDefaults(defaultsFile);
            appDefaults.setValue(QStringLiteral("keepEngineOnQuit"), keep);
            appDefaults.sync();
        }
        const QString pidFile = m_world->dir.filePath(QStringLiteral("engine.pid"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(applicationRole), QStringLiteral("1"));
        environment.insert(QStringLiteral("KORIMBEL_TEST_DEFAULTS"), defaultsFile);
        environment.insert(QStringLiteral("KORIMBEL_TEST_PORT"), QString::number(m_port));
        environment.insert(QStringLiteral("KORIMBEL_TEST_LIBRARY"), library(QStringLiteral("Quit")));
        environment.insert(QStringLiteral("KORIMBEL_TEST_PID_FILE"), pidFile);

        QProcess application;
        // The engine inherits these; a pipe that closes with the application would not do.
        application.setStandardOutputFile(QProcess::nullDevice());
        application.setStandardErrorFile(QProcess::nullDevice());
        // An application whose engine could not listen on the port (taken meanwhile by another
        // process) ends with 2: it runs again on another port.
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (attempt > 0) {
                m_port = standin::freePort();
                environment.insert(QStringLiteral("KORIMBEL_TEST_PORT"), QString::number(m_port));
            }
            application.setProcessEnvironment(environment);
            application.start(QCoreApplication::applicationFilePath(), {testing::currentTestName()});
            QVERIFY(application.waitForFinished(2 * testing::hangGuardMs)); // it waits for an engine itself
            if (application.exitStatus() != QProcess::NormalExit || application.exitCode() != 2)
                break;
        }
        QFile file(pidFile);
        if (file.open(QIODevice::ReadOnly))
            m_pids.append(file.readAll().toLongLong());
        QCOMPARE(application.exitStatus(), QProcess::NormalExit);
        QCOMPARE(application.exitCode(), 0);
        QCOMPARE(m_pids.size(), 1);

        EngineProcess &observer = supervisor();
        if (keep) {
            // The application is gone; its engine is not, and the next launch can adopt it.
            QVERIFY(processRuns(m_pids.first()));
            QVERIFY(await(observer.isHealthy(answerWait)));
            QVERIFY(await(observer.ensureRunning(library(QStringLiteral("Quit")))));
            QVERIFY(!observer.hasOwnProcess());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!processRuns(m_pids.first()), testing::hangGuardMs);
            QVERIFY(!await(observer.isHealthy(1s)));
        }
    }
};

namespace {

int runSupervisorTest(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(applicationRole))
        return runApplication(argc, argv);
    QCoreApplication app(argc, argv);
    SupervisorTest test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace

KORIMBEL_TEST_ENTRY(runSupervisorTest)

#include "tst_supervisor.moc"
