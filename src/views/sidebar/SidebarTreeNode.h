#pragma once

#include "engine/models/Album.h"
#include "engine/models/PhotoCollection.h"

#include <QList>

#include <optional>

// One node of a sidebar tree: an item and, only when it has any, its children.
template <class Item>
struct SidebarTreeNode {
    Item item;
    std::optional<QList<SidebarTreeNode>> children; // never an empty list

    qint64 id() const { return item.id; }
    bool hasChildren() const { return children.has_value(); }
};

using CollectionNode = SidebarTreeNode<PhotoCollection>;
using AlbumNode = SidebarTreeNode<Album>;
