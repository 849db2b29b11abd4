#pragma once

#include "views/sidebar/SidebarTreeNode.h"

#include <QHash>
#include <QSet>
#include <QString>

// The collection and album trees built from the store's flat lists. Siblings are ordered by their
// names' Unicode code points after NFC normalisation (case-sensitive, not localised; "Z" before
// "a", "Trip 10" before "Trip 2"), stably. Items whose parent is not in the list are unreachable and
// left out, with everything below them. Each id is placed once: a repeated id or a parent cycle
// from the engine ends the walk instead of recursing without end.
namespace SidebarTrees {

QList<CollectionNode> collectionRoots(const QList<PhotoCollection> &collections);
QList<AlbumNode> albumRoots(const QList<Album> &albums);

// Whether `a` sorts before `b` in the trees.
bool treeNameLess(const QString &a, const QString &b);
// The key whose plain comparison is that order.
std::u32string treeNameKey(const QString &name);

// The photos of each collection of the tree together with those of the collections below it, in
// one walk.
QHash<qint64, qint64> subtreePhotoCounts(const QList<CollectionNode> &roots);

// The ids of everything below `id` (a stack walk that expands each id once, so it ends on cycles;
// `id` itself is included only when the parent links loop through it).
template <class Item>
QSet<qint64> descendantIDs(const QList<Item> &items, qint64 id)
{
    QHash<qint64, QList<qint64>> children;
    for (const Item &item : items)
        children[item.parentId].append(item.id);
    QList<qint64> stack = children.value(id);
    QSet<qint64> result;
    while (!stack.isEmpty()) {
        const qint64 next = stack.takeLast();
        if (result.contains(next))
            continue;
        result.insert(next);
        stack.append(children.value(next));
    }
    return result;
}

} // namespace SidebarTrees
