#include "app/KorimbelApp.h"

#include "app/AppDelegate.h"
#include "app/AppInstance.h"
#include "app/AppStyle.h"
#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/SettingsWindow.h"
#include "app/TerminationSignal.h"
#include "core/Defaults.h"
#include "engine/EngineProcess.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QStyle>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

KorimbelApp::KorimbelApp(LibraryStore::Services services, QObject *parent) : QObject(parent)
{
    // The store first: its initialiser detects a crashed last run, starts the session log and
    // watches the application; the windows all share it.
    m_store = new LibraryStore(std::move(services), this);
    m_appDelegate = new AppDelegate(m_store->defaults(), this);
    m_store->defaults().registerDefaults({
        {QStringLiteral("NSInitialToolTipDelay"), 350},
        {QStringLiteral("keepEngineOnQuit"), true},
        {QStringLiteral("backgroundUtilization"), QStringLiteral("moderate")},
    });
    m_connection = LibraryConnection::forStore(m_store);

    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        app->setStyle(new AppStyle(m_store->defaults()));
        // Quitting goes through the delegate, also when the last main window closes.
        app->setQuitOnLastWindowClosed(false);
    }
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_appDelegate,
                &AppDelegate::applicationWillTerminate);
        // The engine this application started stops with it unless "keepEngineOnQuit" says otherwise.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_store, [store = m_store] {
            if (store->hasEngine())
                store->engine().applicationWillTerminate();
        });
        m_termination = new TerminationSignal(this);
        connect(m_termination, &TerminationSignal::received, this, &KorimbelApp::endForTheSystem);
    }
#if QT_CONFIG(sessionmanager)
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, &KorimbelApp::endWithTheSession, Qt::DirectConnection);
#endif
}

KorimbelApp::~KorimbelApp()
{
    for (const auto &window : std::as_const(m_mainWindows)) {
        if (window)
            delete window.data();
    }
    delete m_settingsWindow.data();
}

MainWindow *KorimbelApp::openMainWindow()
{
    AppCommands::AppActions actions{
        [this] { openMainWindow(); },
        [this] { showSettings(); },
        [this] { requestQuit(); },
    };
    auto *window = new MainWindow(m_store, m_connection, std::move(actions),
                                  [this](MainWindow *closing) { return mayCloseMainWindow(closing); });
    m_mainWindows.append(window);
    connect(window->contentView(), &ContentView::appeared, this, &KorimbelApp::installQuitWarningCondition);
    window->show();
    return window;
}

QList<MainWindow *> KorimbelApp::mainWindows() const
{
    QList<MainWindow *> windows;
    for (const auto &window : m_mainWindows) {
        if (window)
            windows.append(window);
    }
    return windows;
}

SettingsWindow *KorimbelApp::showSettings()
{
    if (!m_settingsWindow) {
        m_settingsWindow = new SettingsWindow(m_store, m_connection, [this] { requestQuit(); });
        m_settingsWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
    return m_settingsWindow;
}

void KorimbelApp::installQuitWarningCondition()
{
    // Every main window installs the same condition: they all share the one store.
    const QPointer<LibraryStore> store = m_store;
    m_appDelegate->shouldWarnOnQuit = [store] {
        if (!store || store->runningWorkCount() < 1)
            return false;
        return store->defaults().boolValue(QStringLiteral("keepEngineOnQuit"));
    };
}

bool KorimbelApp::mayCloseMainWindow(MainWindow *window)
{
    if (m_quitting)
        return true;
    // Closing the last main window ends the application on this desktop, so it is a quit.
    const QList<MainWindow *> open = mainWindows();
    const bool last = std::none_of(open.begin(), open.end(),
                                   [window](MainWindow *other) { return other != window && other->isVisible(); });
    if (!last)
        return true;
    return requestQuit();
}

bool KorimbelApp::requestQuit()
{
    if (m_quitting)
        return true;
    QWidget *parent = QApplication::activeWindow();
    if (m_appDelegate->applicationShouldTerminate(parent) != AppDelegate::TerminateReply::terminateNow)
        return false;
    quit();
    return true;
}

void KorimbelApp::takeStartsFrom(AppInstance *instance)
{
    m_instance = instance;
    connect(instance, &AppInstance::activated, this, &KorimbelApp::bringForward);
    connect(instance, &AppInstance::openRequested, this, [this](const QString &library) {
        // As a library named on the command line: a folder, opened as the user would from the menu.
        const QFileInfo folder(library);
        if (!folder.isDir() || m_quitting)
            return;
        const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(folder.absoluteFilePath()));
        runDetached([open = m_connection.openLibrary, url] { return open(url); });
    });
}

void KorimbelApp::bringForward()
{
    if (m_quitting)
        return;
    const QList<MainWindow *> windows = mainWindows();
    MainWindow *window = windows.isEmpty() ? openMainWindow() : windows.first();
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

void KorimbelApp::quit()
{
    m_quitting = true;
    // A start from now on waits until this process has gone, then is the application.
    if (m_instance)
        m_instance->setQuitting(true);
    for (MainWindow *window : mainWindows())
        window->closeForQuit();
    if (m_settingsWindow)
        m_settingsWindow->close();
    endAfterRelocking();
}

QCoro::Task<> KorimbelApp::endAfterRelocking()
{
    const QPointer<KorimbelApp> self(this);
    // An engine that keeps running would otherwise show what was opened here to its next client
    // without a password. Nothing is shown meanwhile: the windows are closed.
    co_await m_store->relockOpenedCollectionsBeforeQuit(quitRelockLimit);
    if (!self)
        co_return;
    m_relocked = true;
    emit relockedForQuit();
    QCoreApplication::quit();
}

void KorimbelApp::endForTheSystem()
{
    if (!m_quitting)
        quit();
}

void KorimbelApp::endWithTheSession(QSessionManager &)
{
    // The session manager may end the process once this returns: the relocks are waited for here,
    // bounded as they are at every quit.
    endForTheSystem();
    if (m_relocked)
        return;
    QEventLoop relocking;
    connect(this, &KorimbelApp::relockedForQuit, &relocking, &QEventLoop::quit);
    relocking.exec();
}

#include "moc_KorimbelApp.cpp"
