#pragma once

#include "app/LibraryConnection.h"

#include <QWidget>

#include <functional>

class LibraryStore;
class SettingsView;

// The settings window, holding SettingsView. Its Library tab saves a copy of the library through the
// application's library connection. Ctrl+Q quits the application from here as from a main window.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    SettingsWindow(LibraryStore *store, LibraryConnection connection, std::function<void()> quit = {},
                   QWidget *parent = nullptr);

    SettingsView *settingsView() const { return m_view; }

private:
    SettingsView *m_view;
};
