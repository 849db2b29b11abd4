/*
 * Presents the store's collections, albums, smart collections and duplicates as one tree under a
 * hidden root, with All Photos first and a header for each section. Store signals lead to
 * refreshSection, which builds detached rows and hands them to syncChildren; that updates matching
 * rows in place and replaces a child list only where identities differ. When only collection
 * counts or locks changed, a shorter path skips the rebuild. Model indexes, m_bySection and
 * m_byItem all hold raw Row pointers, so a row must stay at its address while they refer to it.
 * Drops are routed here, but carried out by whoever receives dropAccepted.
 */
#include "views/sidebar/SidebarModel.h"

#include "store/LibraryStore.h"
#include "views/common/DragPayload.h"
#include "views/sidebar/SectionOrder.h"
#include "views/sidebar/SidebarTrees.h"

#include <QMimeData>
#include <QTimer>

// One row of the list. Its identity (kind, id, key) decides whether a refresh updates it in place.
struct SidebarModel::Row {
    RowKind kind = RowKind::allPhotos;
    qint64 id = 0;
    QString key; // section id, duplicates scope key, or button name
    QString title;
    QString symbol;
    qint64 count = 0;
    Lock lock = Lock::none;
    bool active = false;
    // Raw back pointer, set by adopt. It stays valid when the owning vector moves, because each
    // row lives on the heap behind a unique_ptr.
    Row *parent = nullptr;
    // Position in the parent's children. indexOf puts it into model indexes, so adopt or renumber
    // has to run after a list changes.
    int row = 0;
    Rows children;
    qsizetype source = -1; // a collection's place in the store's list it was built from
    qint64 subtotal = 0;   // scratch of a count-only update

    // A collection and an album may share an id, so the kind is compared too. The rows of the
    // duplicates tree can share an id as well, and there the key tells them apart.
    bool sameIdentity(const Row &other) const { return kind == other.kind && id == other.id && key == other.key; }
    // Covers what a view can show. The parent, position, source and subtotal are left out, so a
    // change in those alone sends no dataChanged.
    bool sameData(const Row &other) const
    {
        return title == other.title && symbol == other.symbol && count == other.count && lock == other.lock &&
               active == other.active;
    }
};

namespace {

using Row = SidebarModel::Row;
using RowKind = SidebarModel::RowKind;

// The row starts detached: parent is null, row is 0 and source is -1. Callers set lock, active and
// source where they apply, and adopt links the row into a list.
std::unique_ptr<Row> makeRow(RowKind kind, qint64 id, QString key, QString title, QString symbol, qint64 count = 0)
{
    auto row = std::make_unique<Row>();
    row->kind = kind;
    row->id = id;
    row->key = std::move(key);
    row->title = std::move(title);
    row->symbol = std::move(symbol);
    row->count = count;
    return row;
}

void adopt(Row *parent, std::vector<std::unique_ptr<Row>> &children)
{
    for (size_t i = 0; i < children.size(); ++i) {
        children[i]->parent = parent;
        children[i]->row = int(i);
    }
}

std::unique_ptr<Row> buttonRow(const QString &name, const QString &title)
{
    return makeRow(RowKind::button, 0, name, title, QStringLiteral("plus.circle"));
}

QString buttonName(SidebarModel::Button button)
{
    switch (button) {
    case SidebarModel::Button::newCollection:
        return QStringLiteral("newCollection");
    case SidebarModel::Button::newAlbum:
        return QStringLiteral("newAlbum");
    case SidebarModel::Button::saveSmart:
        return QStringLiteral("saveSmart");
    case SidebarModel::Button::applePhotos:
        return QStringLiteral("applePhotos");
    }
    return {};
}

// Builds children before their parent is stored, calling make once per node. Nested rows are
// adopted here, but the returned top-level rows have no parent until syncChildren puts them under
// a header.
template <class Node, class Make>
std::vector<std::unique_ptr<Row>> nodeRows(const QList<Node> &nodes, Make make)
{
    std::vector<std::unique_ptr<Row>> rows;
    rows.reserve(nodes.size());
    for (const Node &node : nodes) {
        std::unique_ptr<Row> row = make(node);
        if (node.children) {
            row->children = nodeRows(*node.children, make);
            adopt(row.get(), row->children);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

// The root's children, All Photos and the headers, are created once here and later only moved,
// which is why m_bySection can keep raw pointers to them for the model's lifetime.
SidebarModel::SidebarModel(LibraryStore *store, QObject *parent) : QAbstractItemModel(parent), m_store(store)
{
    m_root = std::make_unique<Row>();
    m_root->kind = RowKind::header; // never shown
    m_root->children.push_back(makeRow(RowKind::allPhotos, 0, {}, QStringLiteral("All Photos"),
                                       QStringLiteral("photo.on.rectangle.angled")));
    for (const QString &section : SectionOrder::defaultOrder()) {
        auto header = makeRow(RowKind::header, 0, section, SectionOrder::title(section), {});
        m_root->children.push_back(std::move(header));
    }
    adopt(m_root.get(), m_root->children);
    for (const auto &child : m_root->children)
        if (child->kind == RowKind::header)
            m_bySection.insert(child->key, child.get());

    // Returns a handler for one section. The id is captured by value because the handler outlives
    // this call. The refreshed signal comes last, after the row signals of the update.
    const auto section = [this](const QString &id) { return [this, id] { refreshSection(id); emit refreshed(); }; };
    connect(store, &LibraryStore::collectionsChanged, this, [this] {
        refreshSection(QStringLiteral("collections"));
        // Its nodes are named after collections; without groups it has none to rename.
        const Row *dupes = m_bySection.value(QStringLiteral("dupes"));
        // The first row of the section is the "all" row, so more than one child means group rows
        // are still on show. They need a refresh even when the store's groups have just become
        // empty.
        if (!m_store->dupGroups().isEmpty() || (dupes && dupes->children.size() > 1))
            refreshSection(QStringLiteral("dupes"));
        emit refreshed();
    });
    connect(store, &LibraryStore::unlockedCollectionsChanged, this, section(QStringLiteral("collections")));
    connect(store, &LibraryStore::albumsChanged, this, section(QStringLiteral("albums")));
    connect(store, &LibraryStore::smartCollectionsChanged, this, section(QStringLiteral("smart")));
    connect(store, &LibraryStore::activeSmartCollectionIDChanged, this, section(QStringLiteral("smart")));
    connect(store, &LibraryStore::dupReportChanged, this, section(QStringLiteral("dupes")));
    connect(store, &LibraryStore::dupGroupsChanged, this, section(QStringLiteral("dupes")));
    for (auto changed : {&LibraryStore::cloudDownloadChanged, &LibraryStore::cloudProcessChanged})
        connect(store, changed, this, [this] {
            // No stored value changes here. The button's enabled state is read from the store in
            // flags(), and dataChanged makes the view ask again.
            if (const QModelIndex button = applePhotosIndex(); button.isValid())
                emit dataChanged(button, button);
        });
    for (const QString &id : SectionOrder::defaultOrder())
        refreshSection(id);
}

SidebarModel::~SidebarModel() = default;

QModelIndex SidebarModel::applePhotosIndex() const
{
    const Row *clouds = m_bySection.value(QStringLiteral("clouds"));
    if (!clouds)
        return {};
    for (const auto &child : clouds->children)
        if (child->kind == RowKind::button && child->key == buttonName(Button::applePhotos))
            return indexOf(child.get());
    return {};
}

// ---- Sections ----

void SidebarModel::setSectionOrder(const QStringList &order)
{
    // Unknown ids and repeats are dropped, so each wanted entry stands for one distinct header.
    // Sections left out of the order end up below the listed ones and keep their relative order.
    QStringList wanted;
    for (const QString &id : order)
        if (m_bySection.contains(id) && !wanted.contains(id))
            wanted.append(id);
    bool moved = false;
    for (int i = 0; i < wanted.size(); ++i) {
        // Positions 1 to i are already settled, so a header that has to move always moves up. With
        // collections at 1 and albums at 2, the order albums, collections moves row 2 to 1;
        // collections is then at 2 and is skipped.
        const int at = i + 1; // below "All Photos"
        Row *header = m_bySection.value(wanted[i]);
        if (header->row == at)
            continue;
        const int from = header->row;
        // For an upward move, Qt's destination row is the same as the insert position after the
        // erase. A downward move would need a destination one higher.
        beginMoveRows({}, from, from, {}, at);
        auto taken = std::move(m_root->children[size_t(from)]);
        m_root->children.erase(m_root->children.begin() + from);
        m_root->children.insert(m_root->children.begin() + at, std::move(taken));
        // Positions must be right before endMoveRows lets views query the model, and the next pass
        // reads header->row again.
        renumber(m_root.get());
        endMoveRows();
        moved = true;
    }
    if (moved)
        emit rowsReplaced({});
}

QStringList SidebarModel::sections() const
{
    QStringList list;
    for (const auto &child : m_root->children)
        if (child->kind == RowKind::header)
            list.append(child->key);
    return list;
}

// Brings every section up to date but emits refreshed once at the end, instead of once per
// section.
void SidebarModel::refresh()
{
    for (const QString &id : SectionOrder::defaultOrder())
        refreshSection(id);
    emit refreshed();
}

// An id without a header is ignored. Callers emit refreshed themselves, so they can group several
// sections under one signal.
void SidebarModel::refreshSection(const QString &section)
{
    Row *header = m_bySection.value(section);
    if (!header)
        return;
    if (section == u"collections" && sameCollectionTree())
        updateCollectionsInPlace(header);
    else
        syncChildren(header, sectionRows(section));
}

// File counts and lock states are not compared, since updateCollectionsInPlace handles those. True
// also promises that each row's source still points at the right entry of the store's list.
bool SidebarModel::sameCollectionTree() const
{
    // What each import cycle brings: the same collections with new counts. Same ids, parents and
    // names in the same order make the same tree.
    const QList<PhotoCollection> &now = m_store->collections();
    // An empty list always takes the full path. Otherwise the first fill from an empty store would
    // match the empty m_builtCollections, and the "New Collection…" button would not be added.
    if (now.size() != m_builtCollections.size() || now.isEmpty())
        return false;
    // Both lists may share one buffer, since QList copies are implicitly shared. The copy held
    // here forces a detach when the store edits its list, so equal pointers mean equal contents. A
    // change of unlocked collections alone ends here.
    if (now.constData() == m_builtCollections.constData())
        return true;
    for (qsizetype i = 0; i < now.size(); ++i) {
        const PhotoCollection &a = now[i];
        const PhotoCollection &b = m_builtCollections[i];
        if (a.id != b.id || a.parentId != b.parentId || a.name != b.name)
            return false;
    }
    return true;
}

// Requires sameCollectionTree to have returned true, because each row->source is used as an index
// into the current list without a range check.
void SidebarModel::updateCollectionsInPlace(Row *header)
{
    const QList<PhotoCollection> &collections = m_store->collections();
    m_builtCollections = collections;
    const QSet<qint64> &unlocked = m_store->unlockedCollections();
    // Subtree counts bottom-up over the rows as they stand, then one notice per changed list, in
    // display order.
    const std::function<qint64(Row *)> total = [&](Row *row) -> qint64 {
        // Rows without a source, such as the button, add nothing. A folder with 5 files of its own
        // and children holding 3 and 2 gets a subtotal of 10.
        qint64 sum = row->source >= 0 ? collections[row->source].fileCount : 0;
        for (const auto &child : row->children)
            sum += total(child.get());
        row->subtotal = sum;
        return sum;
    };
    for (const auto &child : header->children)
        total(child.get());
    Row fresh;
    const std::function<void(Row *)> update = [&](Row *parent) {
        int first = -1;
        int last = -1;
        for (size_t i = 0; i < parent->children.size(); ++i) {
            Row *row = parent->children[i].get();
            if (row->kind != RowKind::collection || row->source < 0)
                continue;
            const PhotoCollection &item = collections[row->source];
            // Symbol and active are copied from the row itself, so sameData can differ only in
            // title, count or lock. The symbol depends on having children, which an unchanged tree
            // keeps.
            fresh.symbol = row->symbol;
            fresh.active = row->active;
            fresh.title = item.name;
            fresh.count = row->subtotal;
            // Keeps the count map in step with the rows, as the rebuild in collectionRows that
            // normally fills it is skipped.
            m_subtreeCounts.insert(row->id, fresh.count);
            // An unset locked value counts as not locked. The unlocked set matters only for
            // collections marked as locked; being in it does not give an ordinary collection a
            // lock state.
            fresh.lock = !item.locked.value_or(false) ? Lock::none : unlocked.contains(row->id) ? Lock::unlocked : Lock::locked;
            if (!row->sameData(fresh)) {
                updateRow(row, fresh);
                if (first < 0)
                    first = int(i);
                last = int(i);
            }
        }
        // One range covers the first to the last changed row. If rows 1 and 4 changed, the notice
        // spans 1 to 4, including the unchanged rows between them.
        if (first >= 0) {
            const QModelIndex parentIndex = indexOf(parent);
            emit dataChanged(index(first, 0, parentIndex), index(last, 0, parentIndex));
        }
        for (const auto &child : parent->children)
            update(child.get());
    };
    update(header);
}

// Builds rows apart from the live tree and sends no signals, so syncChildren can compare them with
// what is shown. An unknown section gives an empty list.
SidebarModel::Rows SidebarModel::sectionRows(const QString &section) const
{
    if (section == u"collections")
        return collectionRows();
    if (section == u"albums")
        return albumRows();
    if (section == u"smart")
        return smartRows();
    if (section == u"dupes")
        return duplicatesRows();
    if (section == u"clouds") {
        Rows rows;
        rows.push_back(makeRow(RowKind::button, 0, buttonName(Button::applePhotos), QStringLiteral("Apple Photos (iCloud)\u2026"),
                               QStringLiteral("icloud")));
        return rows;
    }
    return {};
}

// Although const, this also records the list and the subtree counts it built from.
// sameCollectionTree later compares against that record, so it must describe the rows returned
// here.
SidebarModel::Rows SidebarModel::collectionRows() const
{
    const QList<PhotoCollection> &collections = m_store->collections();
    m_builtCollections = collections;
    const QList<CollectionNode> roots = SidebarTrees::collectionRoots(collections);
    m_subtreeCounts = SidebarTrees::subtreePhotoCounts(roots);
    const QSet<qint64> &unlocked = m_store->unlockedCollections();
    // Where each placed node came from, for the count-only updates that follow.
    QHash<qint64, qsizetype> sources;
    // Walking backwards lets the first entry win if an id repeats: with the same id at 2 and 5,
    // position 5 is inserted first and then overwritten by 2.
    for (qsizetype i = collections.size() - 1; i >= 0; --i)
        sources.insert(collections[i].id, i);
    Rows rows = nodeRows(roots, [this, &unlocked, &sources](const CollectionNode &node) {
        auto row = makeRow(RowKind::collection, node.id(), {}, node.item.name,
                           node.children ? QStringLiteral("folder.fill") : QStringLiteral("folder"),
                           m_subtreeCounts.value(node.id()));
        if (node.item.locked.value_or(false))
            row->lock = unlocked.contains(node.id()) ? Lock::unlocked : Lock::locked;
        // The -1 fallback makes the in-place update pass over a row whose id was not found.
        row->source = sources.value(node.id(), -1);
        return row;
    });
    rows.push_back(buttonRow(buttonName(Button::newCollection), QStringLiteral("New Collection\u2026")));
    return rows;
}

// An album shows its own file count, not the sum of its subtree as a collection does.
SidebarModel::Rows SidebarModel::albumRows() const
{
    Rows rows = nodeRows(SidebarTrees::albumRoots(m_store->albums()), [](const AlbumNode &node) {
        return makeRow(RowKind::album, node.id(), {}, node.item.name,
                       node.children ? QStringLiteral("rectangle.stack.fill") : QStringLiteral("rectangle.stack"),
                       node.item.fileCount);
    });
    rows.push_back(buttonRow(buttonName(Button::newAlbum), QStringLiteral("New Album\u2026")));
    return rows;
}

SidebarModel::Rows SidebarModel::smartRows() const
{
    Rows rows;
    const std::optional<qint64> active = m_store->activeSmartCollectionID();
    for (const SmartCollection &smart : m_store->smartCollections()) {
        auto row = makeRow(RowKind::smart, smart.id, {}, smart.name, QStringLiteral("line.3.horizontal.decrease.circle"));
        // An empty optional never equals an id, so no row is active when no smart collection is
        // applied.
        row->active = active == smart.id;
        rows.push_back(std::move(row));
    }
    rows.push_back(buttonRow(buttonName(Button::saveSmart), QStringLiteral("Save current filters\u2026")));
    return rows;
}

QString SidebarModel::duplicatesRowTitle() const
{
    const std::optional<DupReport> &report = m_store->dupReport();
    // The title shows duplicateFiles, while the row's count in duplicatesRows uses flaggedFiles.
    // With 2 exact groups, 1 optical group and 9 duplicate files the title is "Duplicates · 9";
    // with no groups or no report it has no number.
    if (report && report->exactGroups + report->opticalGroups != 0)
        return QStringLiteral("Duplicates \u00B7 %1").arg(report->duplicateFiles);
    return QStringLiteral("Duplicates");
}

namespace {

// One node of the duplicates tree: its row, the exact and likely counts lying directly in it, then
// its sub-collections.
std::unique_ptr<Row> dupNodeRow(const LibraryStore::DupTreeNode &node)
{
    // The key is both row identity and duplicate scope. Node 12 gives "c12", and its leaves
    // "c12|exact" and "c12|likely", which keeps three rows with the same id apart.
    const QString key = u'c' + QString::number(node.id);
    auto row = makeRow(RowKind::dupNode, node.id, key, node.name, QStringLiteral("folder"), node.subtreeCount);
    if (node.directExact >= 1)
        row->children.push_back(makeRow(RowKind::dupExact, node.id, key + QStringLiteral("|exact"), QStringLiteral("Exact"),
                                        QStringLiteral("doc.on.doc.fill"), node.directExact));
    if (node.directLikely >= 1)
        row->children.push_back(makeRow(RowKind::dupLikely, node.id, key + QStringLiteral("|likely"), QStringLiteral("Likely"),
                                        QStringLiteral("photo.on.rectangle"), node.directLikely));
    for (const LibraryStore::DupTreeNode &child : node.children)
        row->children.push_back(dupNodeRow(child));
    adopt(row.get(), row->children);
    return row;
}

} // namespace

SidebarModel::Rows SidebarModel::duplicatesRows() const
{
    Rows rows;
    const std::optional<DupReport> &report = m_store->dupReport();
    // This row is present even without a report and stays first. The constructor's check for more
    // than one child depends on it.
    rows.push_back(makeRow(RowKind::duplicates, 0, QStringLiteral("all"), duplicatesRowTitle(), QStringLiteral("doc.on.doc"),
                           report ? report->flaggedFiles : 0));
    const LibraryStore::DupTree tree = m_store->dupTree();
    for (const LibraryStore::DupTreeNode &node : tree.nodes)
        rows.push_back(dupNodeRow(node));
    // After the whole tree: the groups no collection subtree holds.
    if (tree.across >= 1)
        rows.push_back(makeRow(RowKind::dupAcross, 0, QStringLiteral("across"), QStringLiteral("Across collections"),
                               QStringLiteral("arrow.triangle.swap"), tree.across));
    return rows;
}

// ---- Applying a refresh ----

void SidebarModel::syncChildren(Row *parent, Rows fresh)
{
    // Only this level is compared here; each child list is judged on its own in the recursion. A
    // folder gaining its first subfolder keeps its row and changes its symbol, and only its child
    // list is inserted.
    Rows &current = parent->children;
    bool same = current.size() == fresh.size();
    for (size_t i = 0; same && i < current.size(); ++i)
        same = current[i]->sameIdentity(*fresh[i]);
    if (same) {
        // Names and counts only: in place, one notice per list, lists in display order.
        int first = -1;
        int last = -1;
        for (size_t i = 0; i < current.size(); ++i) {
            Row *row = current[i].get();
            // Copied even when nothing visible changed, since a collection's place in the store's
            // list can shift while its row stays the same. A stale source would make the next
            // count-only update read the wrong entry.
            row->source = fresh[i]->source;
            if (!row->sameData(*fresh[i])) {
                updateRow(row, *fresh[i]);
                if (first < 0)
                    first = int(i);
                last = int(i);
            }
        }
        if (first >= 0) {
            const QModelIndex parentIndex = indexOf(parent);
            emit dataChanged(index(first, 0, parentIndex), index(last, 0, parentIndex));
        }
        // Runs after this level's notice, so parents are reported before their children. The moved
        // child rows still point at the temporary parent until adopt relinks them.
        for (size_t i = 0; i < current.size(); ++i)
            syncChildren(current[i].get(), std::move(fresh[i]->children));
        return;
    }
    // The list itself changed: it goes and comes again as one list.
    const QModelIndex parentIndex = indexOf(parent);
    if (!current.empty()) {
        beginRemoveRows(parentIndex, 0, int(current.size()) - 1);
        // The old rows stay alive until this block ends, after endRemoveRows, because indexes
        // still in use during the removal hold pointers to them. The lookup is rebuilt first, so
        // listeners to the removal cannot get a removed row from it.
        Rows gone;
        gone.swap(current);
        rebuildLookup();
        endRemoveRows();
    }
    if (!fresh.empty()) {
        beginInsertRows(parentIndex, 0, int(fresh.size()) - 1);
        current = std::move(fresh);
        // Links and lookup have to be complete before endInsertRows, because its listeners may at
        // once ask for parents or look up items.
        adopt(parent, current);
        rebuildLookup();
        endInsertRows();
    }
    emit rowsReplaced(parentIndex);
}

// Copies the fields sameData compares and leaves identity, links and children alone. The row keeps
// its address, so existing indexes and lookups remain valid.
void SidebarModel::updateRow(Row *row, const Row &fresh)
{
    row->title = fresh.title;
    row->symbol = fresh.symbol;
    row->count = fresh.count;
    row->lock = fresh.lock;
    row->active = fresh.active;
}

void SidebarModel::renumber(Row *parent)
{
    for (size_t i = 0; i < parent->children.size(); ++i)
        parent->children[i]->row = int(i);
}

// Headers and buttons stand for no item, which also keeps them out of the lookup. The rows below
// "all" in the duplicates section are told apart by key, not by id.
std::optional<SidebarItem> SidebarModel::itemOfRow(const Row &row)
{
    switch (row.kind) {
    case RowKind::allPhotos:
        return SidebarItem::allPhotos();
    case RowKind::collection:
        return SidebarItem::collection(row.id);
    case RowKind::album:
        return SidebarItem::album(row.id);
    case RowKind::smart:
        return SidebarItem::smart(row.id);
    case RowKind::duplicates:
        return SidebarItem::duplicates();
    case RowKind::dupNode:
    case RowKind::dupExact:
    case RowKind::dupLikely:
    case RowKind::dupAcross:
        return SidebarItem::duplicateScope(row.key);
    case RowKind::header:
    case RowKind::button:
        break;
    }
    return std::nullopt;
}

// Walks the whole tree with an explicit stack and refills the map from nothing. It has to run
// whenever rows are removed or inserted; in-place updates and section moves do not need it.
void SidebarModel::rebuildLookup()
{
    m_byItem.clear();
    std::vector<Row *> stack{m_root.get()};
    while (!stack.empty()) {
        Row *row = stack.back();
        stack.pop_back();
        if (const std::optional<SidebarItem> item = itemOfRow(*row))
            m_byItem.insert(*item, row);
        for (const auto &child : row->children)
            stack.push_back(child.get());
    }
}

// ---- Lookups ----

SidebarModel::Row *SidebarModel::rowFor(const QModelIndex &index) const
{
    // An invalid index stands for the hidden root, following Qt's convention for top-level
    // parents. Callers that need a real row must test validity themselves.
    return index.isValid() ? static_cast<Row *>(index.internalPointer()) : m_root.get();
}

QModelIndex SidebarModel::indexOf(const Row *row) const
{
    // Null gives an invalid index too, so a failed map lookup can be passed straight in.
    if (!row || row == m_root.get())
        return {};
    return createIndex(row->row, 0, const_cast<Row *>(row));
}

QModelIndex SidebarModel::allPhotosIndex() const
{
    return indexOf(m_root->children.front().get());
}

QModelIndex SidebarModel::sectionIndex(const QString &section) const
{
    return indexOf(m_bySection.value(section));
}

QModelIndex SidebarModel::indexFor(const SidebarItem &item) const
{
    // After a rebuild the map holds at least All Photos, so empty means it was not built yet.
    if (m_byItem.isEmpty())
        const_cast<SidebarModel *>(this)->rebuildLookup();
    return indexOf(m_byItem.value(item));
}

QModelIndex SidebarModel::collectionIndex(qint64 id) const
{
    return indexFor(SidebarItem::collection(id));
}

QModelIndex SidebarModel::albumIndex(qint64 id) const
{
    return indexFor(SidebarItem::album(id));
}

std::optional<SidebarItem> SidebarModel::itemAt(const QModelIndex &index) const
{
    if (!index.isValid())
        return std::nullopt;
    const Row *row = rowFor(index);
    if (row->kind == RowKind::smart) // applied by its click, never through the selection
        return std::nullopt;
    return itemOfRow(*row);
}

// For an invalid index this returns header, the kind given to the hidden root.
SidebarModel::RowKind SidebarModel::kind(const QModelIndex &index) const
{
    return rowFor(index)->kind;
}

// ---- QAbstractItemModel ----

QModelIndex SidebarModel::index(int row, int column, const QModelIndex &parent) const
{
    const Row *owner = rowFor(parent);
    if (column != 0 || row < 0 || size_t(row) >= owner->children.size())
        return {};
    return createIndex(row, 0, owner->children[size_t(row)].get());
}

QModelIndex SidebarModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOf(rowFor(child)->parent);
}

int SidebarModel::rowCount(const QModelIndex &parent) const
{
    // Only the first column carries children, as Qt's tree models expect.
    if (parent.column() > 0)
        return 0;
    return int(rowFor(parent)->children.size());
}

int SidebarModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool SidebarModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Row *row = rowFor(index);
    switch (role) {
    case Qt::DisplayRole:
        // Only collections and albums show their count in the text, such as "Trips  ·  12".
        // NameRole gives the bare title.
        if (row->kind == RowKind::collection || row->kind == RowKind::album)
            return row->title + QStringLiteral("  \u00B7  ") + QString::number(row->count);
        return row->title;
    case NameRole:
        return row->title;
    case KindRole:
        return int(row->kind);
    case IDRole:
        return row->id;
    case SectionRole:
        return row->kind == RowKind::header ? row->key : QVariant();
    case ScopeKeyRole:
        // A range test, so it relies on the duplicates kinds standing together in RowKind, from
        // duplicates to dupAcross.
        return row->kind >= RowKind::duplicates && row->kind <= RowKind::dupAcross ? row->key : QVariant();
    case CountRole:
        return row->count;
    case SymbolRole:
        return row->symbol;
    case LockRole:
        return int(row->lock);
    case ActiveRole:
        return row->active;
    case HasInfoRole:
        return row->kind == RowKind::header && SectionOrder::sectionInfo(row->key).has_value();
    case ButtonRole:
        if (row->kind == RowKind::button) {
            // Turns the stored name back into its enum value. A new button must be added to this
            // list as well as to buttonName, or its role stays empty.
            for (Button b : {Button::newCollection, Button::newAlbum, Button::saveSmart, Button::applePhotos})
                if (buttonName(b) == row->key)
                    return int(b);
        }
        return {};
    case TreeIDRole:
        return row->id;
    default:
        return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The kinds that accept drops here are the ones dropTarget gives a target for, so the two
    // switches must change together. Smart rows are enabled but not selectable, in line with
    // itemAt.
    switch (rowFor(index)->kind) {
    case RowKind::allPhotos:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    case RowKind::header:
        return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    case RowKind::collection:
    case RowKind::album:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    case RowKind::duplicates:
    case RowKind::dupNode:
    case RowKind::dupExact:
    case RowKind::dupLikely:
    case RowKind::dupAcross:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    case RowKind::smart:
        return Qt::ItemIsEnabled;
    case RowKind::button:
        // No new Apple Photos import while one (or a backup's download) runs.
        if (rowFor(index)->key == buttonName(Button::applePhotos) && m_store->isApplePhotosImportActive())
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled;
    }
    return Qt::ItemIsEnabled;
}

QStringList SidebarModel::mimeTypes() const
{
    // Photos are accepted as a drop although no row here produces them; mimeData creates only the
    // other three payloads.
    return {DraggedCollection::mimeType(), DraggedAlbum::mimeType(), DraggedPhotos::mimeType(), DraggedSection::mimeType()};
}

QMimeData *SidebarModel::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    // Only the first index is dragged, even if several are passed. Null for other kinds means
    // there is nothing to drag; otherwise the caller takes ownership of the result.
    const Row *row = rowFor(indexes.first());
    switch (row->kind) {
    case RowKind::header:
        return DragPayload::mimeData(DraggedSection{row->key});
    case RowKind::collection:
        return DragPayload::mimeData(DraggedCollection{row->id});
    case RowKind::album:
        return DragPayload::mimeData(DraggedAlbum{row->id});
    default:
        return nullptr;
    }
}

Qt::DropActions SidebarModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions SidebarModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

SidebarDropTarget SidebarModel::dropTarget(const QModelIndex &index) const
{
    const Row *row = rowFor(index);
    if (!index.isValid())
        return {};
    switch (row->kind) {
    case RowKind::allPhotos:
        return {SidebarDropTarget::Kind::allPhotos, 0, {}};
    case RowKind::header:
        return {SidebarDropTarget::Kind::sectionHeader, 0, row->key};
    case RowKind::collection:
        return {SidebarDropTarget::Kind::collection, row->id, {}};
    case RowKind::album:
        return {SidebarDropTarget::Kind::album, row->id, {}};
    default:
        return {};
    }
}

bool SidebarModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int column,
                                   const QModelIndex &parent) const
{
    // Qt passes -1 for both row and column when the pointer is on an item, and parent is then that
    // item.
    if (row != -1 || column != -1)
        return false; // onto rows only, never between them
    return SidebarDropRouter(m_store->collections(), m_store->albums()).route(dropTarget(parent), data).accepted();
}

// Routes again instead of reusing the hover answer, since the store's lists may have changed in
// between. The decision is captured by value for the delayed signal, which is dropped if the model
// is destroyed first.
bool SidebarModel::dropMimeData(const QMimeData *data, Qt::DropAction, int row, int column, const QModelIndex &parent)
{
    if (row != -1 || column != -1)
        return false;
    const SidebarDrop drop = SidebarDropRouter(m_store->collections(), m_store->albums()).route(dropTarget(parent), data);
    if (!drop.accepted())
        return false;
    // The drop is answered first; the store call follows from the event loop.
    QTimer::singleShot(0, this, [this, drop] { emit dropAccepted(drop); });
    return true;
}

#include "moc_SidebarModel.cpp"
