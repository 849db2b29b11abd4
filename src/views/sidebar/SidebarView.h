#pragma once

#include <QWidget>

class LibraryStore;

// The library sidebar of the main window. For now a labelled placeholder that holds its place in
// the split view.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    explicit SidebarView(LibraryStore *store, QWidget *parent = nullptr);

private:
    LibraryStore *m_store;
};
