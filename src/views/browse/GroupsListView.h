#pragma once

#include "store/PhotoRowList.h"
#include "engine/models/ImageItem.h"
#include "views/browse/CullBindings.h"

#include <QWidget>

#include <functional>
#include <optional>

class EmptyStateView;
class GroupCardList;
class LibraryStore;
class QStackedLayout;

// The groups layout: every burst and duplicate group of the shown photos as a card, culled with the
// keyboard as one sequence of frames; "No groups" when there are none.
//
// Inputs: the store; the shown photos (the members of all groups, group after group); the group to
// centre when it comes on screen; the tile size; the cursor, selection and anchor bindings;
// onPreview (Space or a double click on a frame); onOpen (a group's cluster id).
class GroupsListView : public QWidget {
    Q_OBJECT
public:
    GroupsListView(LibraryStore *store, CullBindings bindings, QWidget *parent = nullptr);

    void setItems(const PhotoRowList &items);
    const PhotoRowList &items() const { return m_items; }
    void setScrollTo(const std::optional<QString> &groupID);
    const std::optional<QString> &scrollTo() const { return m_scrollTo; }
    void setTileSize(double points);
    double tileSize() const;
    void setOnPreview(std::function<void()> onPreview);
    void setOnOpen(std::function<void(const QString &)> onOpen);

    bool showsEmptyState() const;
    GroupCardList *cards() const { return m_cards; }
    EmptyStateView *emptyState() const { return m_empty; }

private:
    LibraryStore *m_store;
    PhotoRowList m_items;
    std::optional<QString> m_scrollTo;
    QStackedLayout *m_stack;
    EmptyStateView *m_empty;
    GroupCardList *m_cards;
};
