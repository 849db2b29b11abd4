#pragma once

#include "app/AppCommands.h"
#include "app/LibraryConnection.h"

#include <QMainWindow>

#include <functional>

class ContentView;
class LibraryStore;

// A main window: the toolbar, the menus and ContentView.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Asked when the user closes the window; false keeps it open.
    using CloseCheck = std::function<bool(MainWindow *)>;

    MainWindow(LibraryStore *store, LibraryConnection connection, AppCommands::AppActions actions,
               CloseCheck mayClose, QWidget *parent = nullptr);

    ContentView *contentView() const { return m_content; }
    AppCommands *commands() const { return m_commands; }

    // Closes without asking, when the application quits.
    void closeForQuit();

    static constexpr int minimumContentWidth = 1120;
    static constexpr int minimumContentHeight = 740;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A sheet of this window closed: the window is the active one again, so its shortcuts work
    // (nothing else activates it where the window system leaves that to the application).
    void sheetClosed();

    ContentView *m_content;
    AppCommands *m_commands;
    CloseCheck m_mayClose;
    bool m_quitting = false;
};
