#include "views/duplicates/DuplicateReviewView.h"

#include "store/LibraryStore.h"

DuplicateReviewView::DuplicateReviewView(LibraryStore *store, QWidget *parent)
    : PlaceholderView(QStringLiteral("Duplicate review"), parent), m_store(store)
{
    setObjectName(QStringLiteral("DuplicateReviewView"));
    connect(store, &LibraryStore::dupGroupsChanged, this, &DuplicateReviewView::update);
    update();
}

void DuplicateReviewView::update()
{
    const qsizetype groups = m_store->scopedDupGroups().size();
    setDetails(QStringLiteral("%1 duplicate group%2 in this scope.").arg(groups).arg(groups == 1 ? "" : "s"));
}
