#pragma once

#include <QWidget>

class LibraryStore;

// The content of the settings window. Its tabs are still to come; it shows a labelled placeholder.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(LibraryStore *store, QWidget *parent = nullptr);

    LibraryStore *store() const { return m_store; }

private:
    LibraryStore *m_store;
};
