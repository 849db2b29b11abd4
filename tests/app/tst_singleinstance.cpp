// One application per user session: a second start hands its library to the running application
// (the freedesktop Application interface on the session bus) and ends before it touches anything; the
// running application opens the library and brings its window forward. Each test has a bus name of
// its own, so that it never meets a user's running application.

#include "ShellFixture.h"

#include "app/AppInstance.h"
#include "app/KorimbelApp.h"
#include "app/MainWindow.h"
#include "app/SettingsWindow.h"
#include "support/TestMain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

using namespace testing;

namespace {

// A bus name no other test and no user's application has.
QString testBusName()
{
    static int made = 0;
    return QStringLiteral("app.korimbel.Test%1.n%2").arg(QCoreApplication::applicationPid()).arg(++made);
}

// The path an application serves its interface at: the name with "/" for ".".
QString pathOf(const QString &name)
{
    return u'/' + QString(name).replace(u'.', u'/');
}

// The running application as a second start meets it on the bus: what it is asked is recorded.
class RunningApplication : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    QList<QStringList> opened;
    int activated = 0;

public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap &) { ++activated; }
    Q_SCRIPTABLE void Open(const QStringList &uris, const QVariantMap &) { opened.append(uris); }
    Q_SCRIPTABLE void ActivateAction(const QString &, const QVariantList &, const QVariantMap &) {}
};

} // namespace

class SingleInstanceTest : public QObject, private ShellFixture {
    Q_OBJECT

    QDBusConnection bus() const { return QDBusConnection::sessionBus(); }

private slots:
    void init()
    {
        if (!bus().isConnected())
            QSKIP("no session bus (the suite runs under dbus-run-session)");
        openShell();
    }
    void cleanup() { closeShell(); }

    // The application binary started while another process is the application: it hands the
    // library over and ends with status 0, without a window of its own.
    void aSecondStartHandsItsLibraryOverAndEnds()
    {
        const QString name = testBusName();
        RunningApplication running;
        QVERIFY(bus().registerService(name));
        QVERIFY(bus().registerObject(pathOf(name), &running, QDBusConnection::ExportScriptableSlots));

        QTemporaryDir home;
        const QString library = QDir(home.path()).filePath(QStringLiteral("Trip.korimbel"));
        QVERIFY(QDir().mkpath(library));
        // Settings of its own, and an engine address nothing listens on that is not one an engine is
        // launched for: a start that went on anyway would talk to nothing and start nothing.
        {
            QSettings settings(QDir(home.path()).filePath(QStringLiteral("config/Korimbel/Korimbel.conf")), QSettings::IniFormat);
            settings.setValue(QStringLiteral("engineHost"), QStringLiteral("LOCALHOST"));
            settings.setValue(QStringLiteral("enginePort"), StoreFixture::closedPort());
        }
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KORIMBEL_APP_BUS_NAME"), name);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home.path()).filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home.path()).filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), QDir(home.path()).filePath(QStringLiteral("state")));
        second.setProcessEnvironment(environment);
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(qEnvironmentVariable("KORIMBEL_BIN_DIR") + QStringLiteral("/korimbel-app"), {library});
        QVERIFY(second.waitForStarted());
        // The event loop runs meanwhile: the second start's call is answered here.
        const bool ended = eventually([&] { return second.state() == QProcess::NotRunning; });
        if (!ended) {
            second.kill();
            second.waitForFinished();
        }
        bus().unregisterObject(pathOf(name));
        bus().unregisterService(name);
        QVERIFY2(ended, "the second start went on running");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(running.opened, (QList<QStringList>{{QUrl::fromLocalFile(library).toString(QUrl::FullyEncoded)}}));
        // It never became an application: no settings or session log of its own were written.
        QVERIFY(!QFileInfo::exists(QDir(home.path()).filePath(QStringLiteral("state/Korimbel/Logs/diagnostics.log"))));
    }

    // The running application takes what a later start hands it: the library opens, and its
    // window comes forward over another window.
    void theRunningApplicationOpensTheLibraryAndComesForward()
    {
        const QString name = testBusName();
        KorimbelApp app(m_fixture->services());
        app.setConnection(m_connection.make());
        AppInstance first(bus(), name);
        QCOMPARE(first.claim(), AppInstance::Claim::first);
        app.takeStartsFrom(&first);
        MainWindow *window = app.openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));

        QTemporaryDir libraries;
        const QString library = QDir(libraries.path()).filePath(QStringLiteral("Trip.korimbel"));
        QVERIFY(QDir().mkpath(library));
        // A later start, on a connection of its own: the bus tells it the name is taken.
        QDBusConnection later = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("later-start"));
        {
            AppInstance second(later, name);
            QCOMPARE(second.claim(), AppInstance::Claim::another);
            bool handed = false;
            // The call blocks the later start; this process answers it from its event loop.
            QTimer::singleShot(0, this, [&] { handed = second.handOver({library}); });
            QVERIFY(eventually([&] { return handed; }));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("later-start"));
        QVERIFY(eventually([&] { return m_connection.opened.size() == 1; }));
        QCOMPARE(m_connection.opened.first(), QUrl::fromLocalFile(library));
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    // A start while the application quits waits until it has gone, then is the application itself;
    // the session that ended cleanly is not taken for a crash.
    void aStartWhileTheApplicationQuitsWaitsForIt()
    {
        const QString name = testBusName();
        auto first = std::make_unique<AppInstance>(bus(), name);
        QCOMPARE(first->claim(), AppInstance::Claim::first);
        first->setQuitting(true);
        QDBusConnection later = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("start-at-quit"));
        {
            AppInstance second(later, name);
            QCOMPARE(second.claim(), AppInstance::Claim::another);
            QVERIFY(!second.handOver({}));
            // The quitting application ends a moment later.
            QTimer::singleShot(50, this, [&] { first.reset(); });
            QVERIFY(second.becomeTheApplication({}, std::chrono::milliseconds(hangGuardMs)));
            QVERIFY(!first);
            QVERIFY(later.interface()->isServiceRegistered(name));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("start-at-quit"));
    }

    // Ctrl+Q quits from the settings window as from a main window.
    void quittingFromTheSettingsWindow()
    {
        KorimbelApp app(m_fixture->services());
        app.setConnection(m_connection.make());
        MainWindow *window = app.openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        SettingsWindow *settings = app.showSettings();
        QVERIFY(QTest::qWaitForWindowActive(settings));
        QTest::keyClick(settings, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(eventually([&] { return !window->isVisible(); }));
    }
};

KORIMBEL_TEST_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
