/*
 * Builds the File and Help menus of one window and routes each entry to whoever does the work.
 * Library commands go to the panels or the connection, application-wide ones to the callbacks in
 * AppActions, and Help entries to the store. The entries are created once in the constructor;
 * afterwards only the state of "Save Library As…" and the contents of "Open Recent" change, both
 * driven by the store's currentLibraryChanged. Opening a recent library and checking for updates
 * run on after the click has returned.
 */
#include "app/AppCommands.h"

#include "store/LibraryStore.h"
#include "views/settings/ReleaseNote.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

// The pointer is taken by value so that it lives in the coroutine's own frame and not in the
// caller's. If the store is already gone, the task ends without a check.
QCoro::Task<> checkForUpdates(QPointer<LibraryStore> store)
{
    // The menu's handler drops the returned task, so no caller could receive an exception; it has
    // to end here.
    try {
        if (store)
            co_await store->checkForUpdates(true);
    } catch (...) {
        // The store words every outcome of a check the user asked for.
    }
}

} // namespace

// The window becomes the QObject parent and so deletes this object. Both menus must be built
// before the two update calls at the end, which use m_saveLibraryAs and m_openRecent without a
// null check.
AppCommands::AppCommands(LibraryStore *store, LibraryConnection connection, AppActions actions, QMainWindow *window)
    : QObject(window), m_store(store), m_connection(connection), m_panels(store, connection),
      m_actions(std::move(actions)), m_window(window)
{
    buildFileMenu(window);
    buildHelpMenu(window);
    // The menu follows the open library without being reopened.
    connect(store, &LibraryStore::currentLibraryChanged, this, &AppCommands::updateSaveLibraryAs);
    connect(store, &LibraryStore::currentLibraryChanged, this, &AppCommands::rebuildOpenRecent);
    updateSaveLibraryAs();
    rebuildOpenRecent();
}

void AppCommands::buildFileMenu(QMainWindow *window)
{
    QMenu *file = window->menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));

    // Ctrl+N belongs to "New Library…", so a new window has no shortcut of its own.
    QAction *newWindow = file->addAction(QStringLiteral("New Window"));
    connect(newWindow, &QAction::triggered, this, [this] {
        // Calling an empty std::function throws, so a callback that was not supplied makes the
        // entry do nothing.
        if (m_actions.newWindow)
            m_actions.newWindow();
    });
    file->addSeparator();

    m_openLibrary = file->addAction(QStringLiteral("Open Library…"));
    m_openLibrary->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(m_openLibrary, &QAction::triggered, this, [this] { m_panels.openLibraryPanel(m_window); });

    m_newLibrary = file->addAction(QStringLiteral("New Library…"));
    m_newLibrary->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(m_newLibrary, &QAction::triggered, this, [this] { m_panels.createLibraryPanel(m_window); });

    m_saveLibraryAs = file->addAction(QStringLiteral("Save Library As…"));
    m_saveLibraryAs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    connect(m_saveLibraryAs, &QAction::triggered, this, [this] { m_panels.saveLibraryCopyPanel(m_window); });

    m_openRecent = file->addMenu(QStringLiteral("Open Recent"));
    m_openRecent->setObjectName(QStringLiteral("openRecentMenu"));
    // Refilled on every opening too, which picks up changes to the recent list that came without a
    // change of the current library.
    connect(m_openRecent, &QMenu::aboutToShow, this, &AppCommands::rebuildOpenRecent);

    file->addSeparator();
    QAction *settings = file->addAction(QStringLiteral("Settings…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, [this] {
        if (m_actions.showSettings)
            m_actions.showSettings();
    });

    file->addSeparator();
    QAction *close = file->addAction(QStringLiteral("Close Window"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(close, &QAction::triggered, this, [this] {
        if (m_window)
            m_window->close();
    });
    QAction *quit = file->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // On macOS this role moves the entry into the application menu, where users expect it.
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, [this] {
        if (m_actions.quit)
            m_actions.quit();
    });
}

void AppCommands::buildHelpMenu(QMainWindow *window)
{
    QMenu *help = window->menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));

    m_tutorial = help->addAction(QStringLiteral("Korimbel Tutorial"));
    connect(m_tutorial, &QAction::triggered, this, [this] {
        if (m_store)
            m_store->setShowFeatureTour(true);
    });

    m_whatsNew = help->addAction(QStringLiteral("What's New"));
    // Asked once, while the menu is built: a build without a note leaves the entry disabled for
    // the life of the window.
    m_whatsNew->setEnabled(ReleaseNote::note(ReleaseNote::currentBuild()).has_value());
    connect(m_whatsNew, &QAction::triggered, this, [this] {
        if (m_store)
            m_store->setShowWhatsNew(true);
    });

    m_checkForUpdates = help->addAction(QStringLiteral("Check for Updates…"));
    connect(m_checkForUpdates, &QAction::triggered, this, [this] {
        // The task is not kept; the coroutine carries on by itself, and the menu does not wait for
        // the check.
        checkForUpdates(m_store);
    });
}

void AppCommands::updateSaveLibraryAs()
{
    // A destroyed store reads as null and counts as having no library open, which disables the
    // entry.
    m_saveLibraryAs->setEnabled(m_store && m_store->currentLibrary().has_value());
}

void AppCommands::rebuildOpenRecent()
{
    // Also deletes the old entries, since the menu owns them; no pointer to one may be kept across
    // a rebuild.
    m_openRecent->clear();
    // With no store the list is empty, so the loop below, which uses m_store unchecked, is reached
    // only with a live one.
    const QList<QUrl> recent = m_store ? m_store->recentLibraryURLs() : QList<QUrl>();
    if (recent.isEmpty()) {
        QAction *none = m_openRecent->addAction(QStringLiteral("No Recent Libraries"));
        // Keeps the submenu from opening blank while offering nothing to click.
        none->setEnabled(false);
        return;
    }
    for (const QUrl &library : recent) {
        QAction *item = m_openRecent->addAction(m_store->libraryDisplayName(library));
        item->setData(library);
        item->setToolTip(library.toLocalFile());
        // Connection and URL are copied into the handler and again into the detached task. Opening
        // a library can trigger a rebuild that deletes this very entry, so the task must not
        // depend on it or on the loop variable.
        const LibraryConnection connection = m_connection;
        connect(item, &QAction::triggered, this, [connection, library] {
            runDetached([connection, library] { return connection.openLibrary(library); });
        });
    }
}

#include "moc_AppCommands.cpp"
