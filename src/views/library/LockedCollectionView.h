#pragma once

#include "engine/models/PhotoCollection.h"
#include "views/common/PlaceholderView.h"

class LibraryStore;

// The lock screen of a password-protected collection, shown instead of its photos until the user
// unlocks it. A labelled stand-in for now: it names the collection; its password field starts
// empty, with no error and not busy.
class LockedCollectionView : public PlaceholderView {
    Q_OBJECT
public:
    LockedCollectionView(LibraryStore *store, const PhotoCollection &collection, QWidget *parent = nullptr);

    const PhotoCollection &collection() const { return m_collection; }

private:
    LibraryStore *m_store;
    PhotoCollection m_collection;
};
