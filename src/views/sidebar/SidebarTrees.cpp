/*
 * Builds nested, sorted trees from flat lists of collections or albums and sums photo counts up
 * the collection tree. TreeBuilder groups the items' positions by parent id, starts from the group
 * of parent 0 and descends recursively, while a set of placed ids keeps an item from being placed
 * under a second parent. The counts come from a separate walk over the finished tree, so they
 * cover just the items that were placed.
 */
#include "views/sidebar/SidebarTrees.h"

#include <algorithm>

namespace SidebarTrees {

std::u32string treeNameKey(const QString &name)
{
    // An "e" followed by a combining acute accent composes to the same key as a ready-made "é".
    // Comparing code points also differs from QString's UTF-16 order, where a character above
    // U+FFFF sorts before U+E000.
    const QList<uint> points = name.normalized(QString::NormalizationForm_C).toUcs4();
    return std::u32string(points.begin(), points.end());
}

bool treeNameLess(const QString &a, const QString &b)
{
    return treeNameKey(a) < treeNameKey(b);
}

namespace {

template <class Item>
class TreeBuilder {
public:
    explicit TreeBuilder(const QList<Item> &items) : m_items(items)
    {
        // Keys are computed once per item, since sorting compares each one repeatedly.
        m_keys.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            m_keys.push_back(treeNameKey(items[i].name));
            m_children[items[i].parentId].append(i);
        }
    }

    // Call it once per builder: m_placed is kept, so a second call would find the children already
    // placed and leave them out.
    QList<SidebarTreeNode<Item>> roots()
    {
        // Roots are placed first, so that a root listed again as someone's child stays a root.
        const QList<qsizetype> top = sorted(m_children.value(0));
        for (qsizetype i : top)
            m_placed.insert(m_items[i].id);
        QList<SidebarTreeNode<Item>> nodes;
        QSet<qint64> rootIDs;
        for (qsizetype i : top) {
            if (rootIDs.contains(m_items[i].id))
                continue; // an id the engine lists twice is drawn once
            rootIDs.insert(m_items[i].id);
            nodes.append(node(i));
        }
        return nodes;
    }

private:
    QList<qsizetype> sorted(QList<qsizetype> indexes) const
    {
        std::stable_sort(indexes.begin(), indexes.end(),
                         [this](qsizetype a, qsizetype b) { return m_keys[a] < m_keys[b]; });
        return indexes;
    }

    SidebarTreeNode<Item> node(qsizetype index)
    {
        SidebarTreeNode<Item> built{m_items[index], std::nullopt};
        const qint64 id = m_items[index].id;
        if (id == 0)
            return built; // the top level's own id: its group is the roots
        QList<SidebarTreeNode<Item>> children;
        QList<qsizetype> next;
        // All children of this node are marked before the walk goes down into any of them. An item
        // also listed under a sibling therefore stays here, on the higher level.
        for (qsizetype child : sorted(m_children.value(id))) {
            const qint64 childID = m_items[child].id;
            if (m_placed.contains(childID))
                continue;
            m_placed.insert(childID);
            next.append(child);
        }
        for (qsizetype child : next)
            children.append(node(child));
        if (!children.isEmpty())
            built.children = std::move(children);
        return built;
    }

    // A reference, so the list must outlive the builder.
    const QList<Item> &m_items;
    std::vector<std::u32string> m_keys;
    QHash<qint64, QList<qsizetype>> m_children;
    QSet<qint64> m_placed;
};

// Children are summed before their parent is recorded: a collection with 5 photos and children of
// 3 and 2 gets 10.
qint64 addCounts(const CollectionNode &node, QHash<qint64, qint64> &counts)
{
    qint64 total = node.item.fileCount;
    if (node.children)
        for (const CollectionNode &child : *node.children)
            total += addCounts(child, counts);
    counts.insert(node.id(), total);
    return total;
}

} // namespace

QList<CollectionNode> collectionRoots(const QList<PhotoCollection> &collections)
{
    return TreeBuilder<PhotoCollection>(collections).roots();
}

QList<AlbumNode> albumRoots(const QList<Album> &albums)
{
    return TreeBuilder<Album>(albums).roots();
}

QHash<qint64, qint64> subtreePhotoCounts(const QList<CollectionNode> &roots)
{
    QHash<qint64, qint64> counts;
    for (const CollectionNode &root : roots)
        addCounts(root, counts);
    return counts;
}

} // namespace SidebarTrees
