#pragma once

#include <QWidget>

class LibraryStore;

// The detail column of the connected main window, right of the sidebar. For now a labelled
// placeholder that holds its place in the split view.
class DetailColumn : public QWidget {
    Q_OBJECT
public:
    explicit DetailColumn(LibraryStore *store, QWidget *parent = nullptr);

private:
    LibraryStore *m_store;
};
