#pragma once

#include "views/common/PlaceholderView.h"

class LibraryStore;

// The duplicate review the main window shows while the store's duplicates are active. A labelled
// stand-in for now: it names the groups of the current scope.
class DuplicateReviewView : public PlaceholderView {
    Q_OBJECT
public:
    explicit DuplicateReviewView(LibraryStore *store, QWidget *parent = nullptr);

private:
    void update();

    LibraryStore *m_store;
};
