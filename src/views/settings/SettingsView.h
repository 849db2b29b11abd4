#pragma once

#include <QWidget>

#include <functional>

class LibraryStore;
class QTabWidget;

// The content of the settings window: a tab view of fixed size with the Library, Display, Culling,
// Import, AI, Engine, Publishing, Backups and Photo Library tabs. Which tab shows is not kept.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // `convertLibrary` shows the panel that saves the open library as a single library file.
    explicit SettingsView(LibraryStore *store, std::function<void(QWidget *)> convertLibrary = {},
                          QWidget *parent = nullptr);

    LibraryStore *store() const { return m_store; }
    QTabWidget *tabs() const { return m_tabs; }

private:
    LibraryStore *m_store;
    QTabWidget *m_tabs;
};
