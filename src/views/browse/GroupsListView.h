#pragma once

#include "engine/models/ImageItem.h"
#include "views/browse/CullBindings.h"
#include "views/common/PlaceholderView.h"

#include <functional>
#include <optional>

class LibraryStore;
class QListWidget;

// The groups layout: every burst and duplicate group of the shown photos as a card. A labelled
// stand-in for now: the groups by name, one opened by a double click or Return.
//
// Inputs: the store; the shown photos (the members of all groups, group after group); the group to
// scroll to when it comes back; the tile size; the cursor, selection and anchor bindings; onPreview
// (Space or a double click on a photo); onOpen (a group's cluster id).
class GroupsListView : public PlaceholderView {
    Q_OBJECT
public:
    GroupsListView(LibraryStore *store, CullBindings bindings, QWidget *parent = nullptr);

    void setItems(const QList<ImageItem> &items);
    const QList<ImageItem> &items() const { return m_items; }
    void setScrollTo(const std::optional<QString> &groupID);
    const std::optional<QString> &scrollTo() const { return m_scrollTo; }
    void setTileSize(double points) { m_tileSize = points; }
    double tileSize() const { return m_tileSize; }
    void setOnPreview(std::function<void()> onPreview) { m_onPreview = std::move(onPreview); }
    void setOnOpen(std::function<void(const QString &)> onOpen) { m_onOpen = std::move(onOpen); }

    QListWidget *groupList() const { return m_list; }

private:
    void open(int row);

    LibraryStore *m_store;
    CullBindings m_bindings;
    QList<ImageItem> m_items;
    QStringList m_groupIDs;
    std::optional<QString> m_scrollTo;
    double m_tileSize = 240;
    std::function<void()> m_onPreview;
    std::function<void(const QString &)> m_onOpen;
    QListWidget *m_list;
};
