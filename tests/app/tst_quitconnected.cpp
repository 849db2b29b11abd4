// Quitting an application that is connected to an engine leaves nothing behind: the test runs the
// application in a process of its own, under the leak checker when the build has one, and expects
// it to end with status 0. A collection opened in the session is closed again in the engine, which
// keeps running, before the application ends; so it is when the system ends the application with
// SIGTERM (a logout, a shutdown) instead of the user.

#include "app/KorimbelApp.h"
#include "app/MainWindow.h"
#include "engine/EngineClient.h"
#include "store/StoreFixture.h"
#include "support/FakeEngine.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <csignal>

namespace {

const char *const connectedAppRole = "KORIMBEL_QUIT_TEST_APP";
// The collection the application has open when it quits; none when unset.
const char *const openedCollection = "KORIMBEL_QUIT_TEST_OPENED";
// Set: the application is ended by SIGTERM, not by the user's quit.
const char *const terminated = "KORIMBEL_QUIT_TEST_SIGTERM";

// The application side: connect to a scripted engine with the health monitor on, then quit as
// the user does. 0 when it connected and quit; the leak checker turns a leak into another status.
int runConnectedApplication(int argc, char **argv)
{
    QApplication application(argc, argv);
    FakeEngine engine;
    engine.on("GET", QStringLiteral("healthz"),
              FakeResponse::json(QJsonObject{{QStringLiteral("build"), QStringLiteral("b")}, {QStringLiteral("load"), 1}}));
    engine.on("GET", QStringLiteral("api/collections"), FakeResponse::json(QJsonObject{{QStringLiteral("collections"), QJsonArray()}}));
    // The silent update check asks the scripted engine rather than the internet.
    qputenv("KORIMBEL_APPCAST_URL", engine.baseURL().resolved(QUrl(QStringLiteral("appcast.json"))).toEncoded());
    const std::optional<qint64> opened = qEnvironmentVariableIsSet(openedCollection)
                                             ? std::optional<qint64>(qEnvironmentVariableIntValue(openedCollection))
                                             : std::nullopt;
    const QString relock = QStringLiteral("api/collections/%1/relock").arg(opened.value_or(0));
    engine.on("POST", relock, FakeResponse::empty(204));

    testing::StoreFixture fixture(&engine);
    // The real clock, as in the application: the monitor sleeps for seconds between its checks.
    LibraryStore::Services services{*fixture.defaults, Clock::system(), *fixture.diagnostics, {}, [] { return false; }};
    services.monitorHealth = true;
    bool connected = false;
    {
        KorimbelApp korimbel(services);
        korimbel.openMainWindow();
        QElapsedTimer waited;
        waited.start();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &application, [&] {
            const bool ready = korimbel.store()->status().is(LibraryStore::Status::Kind::connected) &&
                               korimbel.store()->healthMonitor().has_value();
            if (ready && !connected && engine.count("GET", QStringLiteral("api/compute")) > 0) {
                connected = true;
                // The compute profile is not scripted: the connect now waits to ask again, a pause
                // the quit must end rather than leave suspended.
                engine.waitForQuiet(100);
                if (opened)
                    korimbel.store()->setUnlockedCollections({*opened});
                if (qEnvironmentVariableIsSet(terminated))
                    ::raise(SIGTERM);
                else
                    korimbel.requestQuit();
            } else if (!ready && waited.elapsed() > testing::hangGuardMs) {
                QCoreApplication::exit(3);
            }
        });
        poll.start(20);
        if (application.exec() != 0)
            return 3;
        // The engine stays running ("keepEngineOnQuit" by default): it was told before the end.
        if (opened && engine.count("POST", relock) != 1)
            return 4;
    }
    // As the application's main does.
    EngineClient::releaseNetwork();
    return connected ? 0 : 2;
}

} // namespace

class QuitConnectedTest : public QObject {
    Q_OBJECT
private slots:
    void quitAfterAConnectLeavesNothingBehind_data()
    {
        QTest::addColumn<QString>("opened"); // empty: no collection opened
        QTest::addColumn<bool>("bySignal");  // SIGTERM ends it, not the user's quit
        QTest::newRow("nothing opened") << QString() << false;
        QTest::newRow("a collection opened") << QStringLiteral("4") << false;
        QTest::newRow("a collection opened, SIGTERM") << QStringLiteral("4") << true;
    }
    void quitAfterAConnectLeavesNothingBehind()
    {
        QFETCH(QString, opened);
        QFETCH(bool, bySignal);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(connectedAppRole), QStringLiteral("1"));
        if (!opened.isEmpty())
            environment.insert(QString::fromLatin1(openedCollection), opened);
        if (bySignal)
            environment.insert(QString::fromLatin1(terminated), QStringLiteral("1"));
        QProcess application;
        application.setProcessEnvironment(environment);
        application.setProcessChannelMode(QProcess::MergedChannels);
        application.start(QCoreApplication::applicationFilePath(), {testing::currentTestName()});
        if (!application.waitForFinished(2 * testing::hangGuardMs)) {
            application.kill();
            application.waitForFinished(testing::hangGuardMs);
            QFAIL(("the application did not end; its output:\n" + application.readAll()).constData());
        }
        const QByteArray output = application.readAll();
        QVERIFY2(!output.contains("LeakSanitizer"), output.constData());
        QCOMPARE(application.exitStatus(), QProcess::NormalExit);
        QCOMPARE(application.exitCode(), 0);
    }
};

namespace {

int runQuitConnectedTest(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(connectedAppRole))
        return runConnectedApplication(argc, argv);
    QCoreApplication app(argc, argv);
    QuitConnectedTest test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace

KORIMBEL_TEST_ENTRY(runQuitConnectedTest)

#include "tst_quitconnected.moc"
