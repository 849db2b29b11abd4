/*
 * Declares the object that fills a window's menu bar and keeps its library entries current. Its
 * owner passes in the store, the connection and the application callbacks once, at construction,
 * and the menus then work without further calls.
 */
#pragma once

#include "app/LibraryConnection.h"
#include "app/LibraryPanels.h"

#include <QObject>
#include <QPointer>

#include <functional>

class LibraryStore;
class QAction;
class QMainWindow;
class QMenu;

// The menus of a main window: File with the library commands, and Help.
class AppCommands : public QObject {
    Q_OBJECT
public:
    // What the menus ask of the application itself.
    struct AppActions {
        // Each callback may be left empty; its menu entry then does nothing.
        std::function<void()> newWindow;
        std::function<void()> showSettings;
        std::function<void()> quit;
    };

    AppCommands(LibraryStore *store, LibraryConnection connection, AppActions actions, QMainWindow *window);

    // The entries exist from construction on and belong to their menus, so callers must not delete
    // them.
    QAction *openLibraryAction() const { return m_openLibrary; }
    QAction *newLibraryAction() const { return m_newLibrary; }
    QAction *saveLibraryAsAction() const { return m_saveLibraryAs; }
    QMenu *openRecentMenu() const { return m_openRecent; }
    QAction *tutorialAction() const { return m_tutorial; }
    QAction *whatsNewAction() const { return m_whatsNew; }
    QAction *checkForUpdatesAction() const { return m_checkForUpdates; }

    // Refills "Open Recent" from the store's recent libraries.
    void rebuildOpenRecent();

private:
    void buildFileMenu(QMainWindow *window);
    void buildHelpMenu(QMainWindow *window);
    void updateSaveLibraryAs();

    // Becomes null by itself when the store is destroyed, and the handlers that use it test for
    // that first.
    QPointer<LibraryStore> m_store;
    LibraryConnection m_connection;
    LibraryPanels m_panels;
    AppActions m_actions;
    QPointer<QMainWindow> m_window;

    // Plain pointers suffice because these entries are never replaced; only the contents of
    // m_openRecent are.
    QAction *m_openLibrary = nullptr;
    QAction *m_newLibrary = nullptr;
    QAction *m_saveLibraryAs = nullptr;
    QMenu *m_openRecent = nullptr;
    QAction *m_tutorial = nullptr;
    QAction *m_whatsNew = nullptr;
    QAction *m_checkForUpdates = nullptr;
};
