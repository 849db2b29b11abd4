#include "views/library/LockedCollectionView.h"

LockedCollectionView::LockedCollectionView(LibraryStore *store, const PhotoCollection &collection, QWidget *parent)
    : PlaceholderView(QStringLiteral("Locked collection"), parent), m_store(store), m_collection(collection)
{
    setObjectName(QStringLiteral("LockedCollectionView"));
    setDetails(QStringLiteral("“%1” is locked; its photos show once it is unlocked.").arg(collection.name));
}
