#pragma once

#include <QWidget>

class LibraryStore;

// The main window's toolbar item (jobs, storage, AI and engine controls). For now a labelled
// placeholder at its place in the toolbar.
class ToolbarStatusItem : public QWidget {
    Q_OBJECT
public:
    explicit ToolbarStatusItem(LibraryStore *store, QWidget *parent = nullptr);

private:
    LibraryStore *m_store;
};
