#pragma once

#include <QWidget>

class ContentView;
class LibraryStore;
class OverviewView;

// The detail column of the connected main window, right of the sidebar: the photo grid over the
// store's loaded photos, bound to the window's cursor, selection, anchor and tile size.
class DetailColumn : public QWidget {
    Q_OBJECT
public:
    DetailColumn(LibraryStore *store, ContentView *content, QWidget *parent = nullptr);

    OverviewView *grid() const { return m_grid; }

private:
    LibraryStore *m_store;
    OverviewView *m_grid;
};
