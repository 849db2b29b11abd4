#pragma once

#include "app/LibraryConnection.h"
#include "store/LibraryStore.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QCoroTask>

#include <chrono>

class AppDelegate;
class AppInstance;
class MainWindow;
class QSessionManager;
class SettingsWindow;
class TerminationSignal;

// The application object: the one store of the process, the delegate that guards quitting, the
// registered defaults, the main windows and the settings window.
class KorimbelApp : public QObject {
    Q_OBJECT
public:
    explicit KorimbelApp(LibraryStore::Services services = LibraryStore::systemServices(), QObject *parent = nullptr);
    ~KorimbelApp() override;

    LibraryStore *store() const { return m_store; }
    AppDelegate *appDelegate() const { return m_appDelegate; }
    // How the windows connect the store to libraries; replaceable before the first window opens.
    const LibraryConnection &connection() const { return m_connection; }
    void setConnection(LibraryConnection connection) { m_connection = std::move(connection); }

    // Opens and shows a new main window.
    MainWindow *openMainWindow();
    QList<MainWindow *> mainWindows() const;
    // Shows the settings window, creating it on first use.
    SettingsWindow *showSettings();
    // Asks the delegate; quits when it agrees. Returns whether the application is quitting.
    bool requestQuit();
    // The application is the one process of the session: later starts hand it their library, which
    // opens here, and the main window comes forward.
    void takeStartsFrom(AppInstance *instance);
    // Brings the first main window forward: shown, not minimised, raised and active.
    void bringForward();

    // How long a quit waits for the engine to close each collection opened in the session again.
    static constexpr std::chrono::milliseconds quitRelockLimit{3000};

signals:
    // The collections opened in the session are closed again in the engine (or the limit passed):
    // the application ends now.
    void relockedForQuit();

private:
    bool mayCloseMainWindow(MainWindow *window);
    void installQuitWarningCondition();
    // Closes the windows at once; the application ends once the engine has closed what was opened.
    void quit();
    QCoro::Task<> endAfterRelocking();
    // SIGTERM and the end of the desktop session quit as the user does, without asking: nobody is
    // there to answer.
    void endForTheSystem();
    void endWithTheSession(QSessionManager &manager);

    LibraryStore *m_store;
    AppDelegate *m_appDelegate;
    LibraryConnection m_connection;
    QList<QPointer<MainWindow>> m_mainWindows;
    QPointer<SettingsWindow> m_settingsWindow;
    TerminationSignal *m_termination = nullptr;
    QPointer<AppInstance> m_instance;
    bool m_quitting = false;
    bool m_relocked = false;
};
