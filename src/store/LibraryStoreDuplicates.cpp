// Duplicates: scans, loading, scopes, the sidebar's tree and the user's keep and delete choices.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"
#include "engine/EngineError.h"
#include "engine/OffMainThread.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QtConcurrent>
#include <QCoroFuture>

#include <algorithm>
#include <utility>

namespace {

// Runs a task nobody waits for; it must not take an exception down with it.
QCoro::Task<> loadInBackground(QCoro::Task<> task)
{
    try {
        co_await task;
    } catch (...) {
    }
}

// A page of groups with its reply checked; none when the engine could not give it.
QCoro::Task<std::optional<EngineClient::DupGroupsPage>> readGroupsPage(EngineClient engine, int offset)
{
    try {
        const std::optional<qint64> wholeLibrary;
        EngineClient::DupGroupsPage page = co_await engine.dedupGroupsPage(offset, LibraryStore::dupGroupsPageSize, wholeLibrary);
        co_return page;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// The page's groups; none when they cannot be decoded. Runs on a pool thread.
std::optional<QList<DupGroup>> decodeGroups(const EngineClient::DupGroupsPage &page)
{
    try {
        return EngineClient::decodeDupGroups(page);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

bool isExact(const DupGroup &group)
{
    return group.kind == u"exact";
}

// The one collection every member lies in directly (0 for none); none when they differ or
// there are no members.
std::optional<qint64> soleCollection(const DupGroup &group)
{
    if (group.members.isEmpty())
        return std::nullopt;
    const qint64 id = group.members.first().collectionId.value_or(0);
    for (const DupMember &member : group.members) {
        if (member.collectionId.value_or(0) != id)
            return std::nullopt;
    }
    return id;
}

// The key split at its first "|", empty pieces dropped.
QStringList scopePieces(const QString &key)
{
    const qsizetype bar = key.indexOf(u'|');
    QStringList pieces = bar < 0 ? QStringList{key} : QStringList{key.left(bar), key.mid(bar + 1)};
    pieces.removeAll(QString());
    return pieces;
}

// "c<decimal>" → the id.
std::optional<qint64> collectionOfKey(const QString &piece)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!piece.startsWith(u'c'))
        return std::nullopt;
    const QString number = piece.mid(1);
    if (!decimal.match(number).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 id = number.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// Common collections of many groups share their walks: each collection's root path is walked once.
class CommonCollections {
public:
    explicit CommonCollections(const QHash<qint64, qint64> &parents) : m_parents(parents) {}

    qint64 of(const DupGroup &group)
    {
        if (group.members.isEmpty())
            return 0;
        const qint64 firstID = group.members.first().collectionId.value_or(0);
        const QList<qint64> first = path(firstID);
        qsizetype shared = first.size();
        for (const DupMember &member : group.members) {
            const qint64 id = member.collectionId.value_or(0);
            if (id == firstID)
                continue;
            const QList<qint64> other = path(id);
            qsizetype i = 0;
            while (i < shared && i < other.size() && other.at(i) == first.at(i))
                ++i;
            shared = i;
            if (shared == 0)
                return 0;
        }
        return shared == 0 ? 0 : first.at(shared - 1);
    }

private:
    QList<qint64> path(qint64 id)
    {
        auto found = m_paths.find(id);
        if (found == m_paths.end())
            found = m_paths.insert(id, LibraryStore::collectionRootPath(id, m_parents));
        return *found;
    }
    const QHash<qint64, qint64> &m_parents;
    QHash<qint64, QList<qint64>> m_paths;
};

QString collectionName(const QHash<qint64, QString> &names, qint64 id)
{
    const auto found = names.constFind(id);
    return found != names.constEnd() ? *found : QStringLiteral("Collection %1").arg(id);
}

struct TreeCounts {
    QHash<qint64, qint64> total;
    QHash<qint64, qint64> exact;
    QHash<qint64, qint64> likely;
};

// Names as people read them: case aside, runs of digits by their value ("2" before "10").
// Done here rather than by QCollator, whose numeric mode needs a locale the process may lack.
int compareNames(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a.at(endA).isDigit())
                ++endA;
            while (endB < b.size() && b.at(endB).isDigit())
                ++endB;
            QStringView digitsA = QStringView(a).mid(i, endA - i);
            QStringView digitsB = QStringView(b).mid(j, endB - j);
            while (digitsA.size() > 1 && digitsA.front() == u'0')
                digitsA = digitsA.mid(1);
            while (digitsB.size() > 1 && digitsB.front() == u'0')
                digitsB = digitsB.mid(1);
            if (digitsA.size() != digitsB.size())
                return digitsA.size() < digitsB.size() ? -1 : 1;
            if (const int c = digitsA.compare(digitsB); c != 0)
                return c;
            i = endA;
            j = endB;
            continue;
        }
        const int c = QStringView(a).mid(i, 1).compare(QStringView(b).mid(j, 1), Qt::CaseInsensitive);
        if (c != 0)
            return c;
        ++i;
        ++j;
    }
    return (a.size() - i > 0) - (b.size() - j > 0);
}

// Orders ids by their names; ties keep their order.
void sortByName(QList<qint64> &ids, const QHash<qint64, QString> &names)
{
    std::stable_sort(ids.begin(), ids.end(), [&](qint64 a, qint64 b) { return compareNames(names.value(a), names.value(b)) < 0; });
}

std::optional<LibraryStore::DupTreeNode> treeNode(qint64 id, const QHash<qint64, QList<qint64>> &children,
                                                  const QHash<qint64, QString> &names, const TreeCounts &counts,
                                                  QSet<qint64> &visited)
{
    if (visited.contains(id))
        return std::nullopt; // a cycle in the engine's tree
    visited.insert(id);
    LibraryStore::DupTreeNode node;
    node.id = id;
    node.subtreeCount = counts.total.value(id);
    QList<qint64> below = children.value(id);
    sortByName(below, names);
    for (const qint64 child : below) {
        if (std::optional<LibraryStore::DupTreeNode> built = treeNode(child, children, names, counts, visited)) {
            node.subtreeCount += built->subtreeCount;
            node.children.append(std::move(*built));
        }
    }
    if (node.subtreeCount < 1)
        return std::nullopt;
    node.name = collectionName(names, id);
    node.directExact = counts.exact.value(id);
    node.directLikely = counts.likely.value(id);
    return node;
}

} // namespace

// ---- Duplicate mode, loading and scans ----

void LibraryStore::showDuplicates(const QString &scope)
{
    setActiveSmartCollectionID(std::nullopt);
    setSelectedAlbumID(std::nullopt);
    setDuplicatesActive(true);
    setDupScopeKey(scope);
    loadInBackground(loadDuplicates());
}

QCoro::Task<> LibraryStore::loadDuplicates()
{
    // Each reply after the user picked another library belongs to the library left: the rest is
    // dropped with it. What the user marks or dismisses from here on is newer than this read.
    const LibraryTicket ticket = libraryTicket();
    const ListReads::Read read = m_dupGroupReads.sent();
    const UserWrites::Mark marksRead = m_dupMarks.now();
    const UserWrites::Mark dismissalsRead = m_dupDismissals.now();
    co_await reloadDupReport();
    if (ticket.superseded())
        co_return;

    // Decoding a page takes several times as long as fetching it. So the next page is asked for as
    // soon as the count read off this one says it was full, and the pages are decoded on pool
    // threads meanwhile, a few at a time. The decoded pages stay the judge: one with fewer groups
    // ends the list, and when a count read off the text was not the decoded one, the pages asked
    // after it are dropped and asked for again from the right place.
    // A decoded page travels in the box this thread empties, as offMainThread's results do.
    using DecodedPage = OffMainThreadOutcome<std::optional<QList<DupGroup>>>;
    struct PageAhead {
        std::optional<qsizetype> count;
        QFuture<DecodedPage> groups;
    };
    QList<PageAhead> ahead;
    QList<DupGroup> groups;
    int offset = 0; // where the first page not yet in `groups` starts
    int asked = 0;  // where the next page to ask for starts
    bool asking = true;
    const EngineClient engine = client();
    for (;;) {
        if (asking && ahead.size() < dupGroupsPagesAhead) {
            std::optional<EngineClient::DupGroupsPage> page = co_await readGroupsPage(engine, asked);
            if (ticket.superseded())
                co_return;
            if (!page) {
                asking = false; // keep the groups read before it
                continue;
            }
            const std::optional<qsizetype> count = page->count;
            auto decode = [page = std::move(*page)] {
                DecodedPage decoded;
                decoded.value->emplace(decodeGroups(page));
                return decoded;
            };
            ahead.append({count, QtConcurrent::run(std::move(decode))});
            if (count && *count >= dupGroupsPageSize)
                asked += int(*count);
            else
                asking = false;
            continue;
        }
        if (ahead.isEmpty())
            break;
        const PageAhead front = ahead.takeFirst();
        DecodedPage decoded = co_await front.groups;
        std::optional<QList<DupGroup>> page = decoded.take();
        if (ticket.superseded())
            co_return;
        if (!page)
            break; // keep the groups read so far
        const qsizetype read = page->size();
        if (groups.isEmpty())
            groups = std::move(*page);
        else
            groups.append(std::move(*page));
        if (read < dupGroupsPageSize)
            break;
        offset += int(read);
        if (front.count != read) {
            ahead.clear();
            asked = offset;
            asking = true;
        }
    }
    // Thousands of groups take long to compare and to free: both happen off the UI thread.
    bool unchanged = false;
    {
        const QList<DupGroup> shown = m_dupGroups; // let go of before the old list is
        const bool equal = co_await equalOffMainThread(shown, groups);
        // The store may be gone by now: nothing of it is read before the ticket says it is there.
        unchanged = !ticket.superseded() && equal && m_dupGroups.isSharedWith(shown);
    }
    // A load sent before the list shown was read (or cleared) is older than it.
    if (ticket.superseded() || !m_dupGroupReads.answered(read) || unchanged) {
        releaseOffMainThread(std::move(groups));
        co_return;
    }
    keepUserDupWrites(groups, marksRead, dismissalsRead);
    QList<DupGroup> previous = std::exchange(m_dupGroups, std::move(groups));
    emit dupGroupsChanged();
    releaseOffMainThread(std::move(previous));
}

QCoro::Task<> LibraryStore::startDuplicateScan(std::optional<qint64> collection)
{
    const LibraryTicket ticket = libraryTicket();
    std::optional<Job> job;
    try {
        const EngineClient engine = client();
        job = co_await engine.startDedupScan(collection);
    } catch (const std::exception &error) {
        if (!ticket.superseded())
            report(MessageBoard::Action::duplicateScan,
                   QStringLiteral("Couldn't start the duplicate scan: ") + DescribedError::describe(error));
        co_return;
    }
    if (ticket.superseded() || m_dedupTask)
        co_return; // the running follower sees this scan too
    const TaskHandle handle;
    setDedupTask(handle);
    runDedupFollower(QPointer<LibraryStore>(this), job->id, handle); // runs on by itself
}

QCoro::Task<> LibraryStore::runDedupFollower(QPointer<LibraryStore> store, qint64 jobID, TaskHandle handle)
{
    const LibraryTicket ticket = store->libraryTicket();
    try {
        const std::optional<qint64> focus = jobID;
        co_await store->followJobs(focus, MessageBoard::Action::duplicateScan);
        if (!ticket.superseded())
            co_await store->loadDuplicates();
        // The scan changed which photos are extra copies, which the photo records say (and the
        // filter that hides duplicates reads).
        if (!ticket.superseded())
            co_await store->reloadImages();
    } catch (...) {
        // followJobs and loadDuplicates report nothing by throwing; a surprise still must not
        // leave the scan looking followed.
    }
    if (store && store->m_dedupTask == handle)
        store->setDedupTask(std::nullopt);
}

QCoro::Task<> LibraryStore::cancelDedupJobs()
{
    // Job ids name other jobs in another library's engine: none is cancelled there.
    const LibraryTicket ticket = libraryTicket();
    QList<qint64> ids;
    for (const Job &job : m_jobs) {
        if (job.kind == u"dedup" && dedupCancelStates.contains(job.state))
            ids.append(job.id);
    }
    for (const qint64 id : ids) {
        try {
            const EngineClient engine = client();
            co_await engine.cancelJob(id);
        } catch (const std::exception &) {
            // the next scan is still cancelled
        }
        if (ticket.superseded())
            co_return;
    }
}

QCoro::Task<> LibraryStore::clearDuplicates()
{
    const LibraryTicket ticket = libraryTicket();
    try {
        const EngineClient engine = client();
        const std::optional<qint64> wholeLibrary;
        co_await engine.clearDuplicates(wholeLibrary);
    } catch (const std::exception &) {
        // cleared here all the same
    }
    if (ticket.superseded())
        co_return;
    // A load still out was sent before the clear: its groups are gone.
    m_dupGroupReads.answered(m_dupGroupReads.sent());
    setDupReport(std::nullopt);
    setDupGroups({});
    setDupScopeKey(QStringLiteral("all"));
}

QCoro::Task<> LibraryStore::fetchDuplicateInspectorItem(std::optional<qint64> id)
{
    const quint64 fetch = ++m_inspectorFetch;
    if (!id) {
        setDuplicateInspectorItem(std::nullopt);
        co_return;
    }
    const LibraryTicket ticket = libraryTicket();
    std::optional<ImageItem> item;
    try {
        const EngineClient engine = client();
        item = co_await engine.image(*id);
    } catch (const std::exception &) {
    }
    // A later selection's fetch, or another library, owns the inspector now.
    if (ticket.superseded() || fetch != m_inspectorFetch)
        co_return;
    setDuplicateInspectorItem(item);
}

bool LibraryStore::isDedupRunning() const
{
    return m_activeJob && m_activeJob->kind == u"dedup";
}

// ---- Scopes and the tree ----

QHash<qint64, qint64> LibraryStore::collectionParentMap(const QList<PhotoCollection> &collections)
{
    QHash<qint64, qint64> parents;
    parents.reserve(collections.size());
    for (const PhotoCollection &collection : collections)
        parents.insert(collection.id, collection.parentId);
    return parents;
}

QList<qint64> LibraryStore::collectionRootPath(qint64 id, const QHash<qint64, qint64> &parents)
{
    QList<qint64> chain;
    QSet<qint64> seen;
    while (id != 0 && !seen.contains(id)) {
        seen.insert(id);
        chain.append(id);
        const auto parent = parents.constFind(id);
        if (parent == parents.constEnd())
            break;
        id = *parent;
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

qint64 LibraryStore::commonCollection(const DupGroup &group, const QHash<qint64, qint64> &parents)
{
    return CommonCollections(parents).of(group);
}

void LibraryStore::visitScopedDupGroups(const std::function<void(qsizetype)> &visit) const
{
    const QString &key = m_dupScopeKey;
    if (key == u"all") {
        for (qsizetype g = 0; g < m_dupGroups.size(); ++g)
            visit(g);
        return;
    }
    if (key == u"across") {
        const QHash<qint64, qint64> parents = collectionParentMap(m_collections);
        CommonCollections common(parents);
        for (qsizetype g = 0; g < m_dupGroups.size(); ++g) {
            if (common.of(m_dupGroups.at(g)) == 0)
                visit(g);
        }
        return;
    }
    const QStringList pieces = scopePieces(key);
    if (pieces.isEmpty())
        return;
    const std::optional<qint64> collection = collectionOfKey(pieces.first());
    if (!collection)
        return;
    if (pieces.size() == 1) {
        const QSet<qint64> subtree = collectionSubtreeIDs(*collection);
        for (qsizetype g = 0; g < m_dupGroups.size(); ++g) {
            const QList<DupMember> &members = m_dupGroups.at(g).members;
            if (std::all_of(members.begin(), members.end(),
                            [&](const DupMember &m) { return subtree.contains(m.collectionId.value_or(0)); }))
                visit(g);
        }
        return;
    }
    const bool wantExact = pieces.at(1) == u"exact";
    for (qsizetype g = 0; g < m_dupGroups.size(); ++g) {
        const DupGroup &group = m_dupGroups.at(g);
        if (isExact(group) == wantExact && soleCollection(group) == collection)
            visit(g);
    }
}

const DupScope &LibraryStore::dupScope() const
{
    if (m_dupScope)
        return *m_dupScope;
    DupScope scope;
    scope.everything = m_dupScopeKey == u"all";
    if (!scope.everything)
        scope.slotOf.fill(-1, m_dupGroups.size());
    // A copy that another group keeps is not counted: keep wins (see scopedDupMembers).
    const QSet<qint64> kept = dupFileIDsWith(QStringLiteral("action"), QStringLiteral("keep"));
    visitScopedDupGroups([&](qsizetype g) {
        const DupGroup &group = m_dupGroups.at(g);
        if (!scope.everything) {
            scope.slotOf[g] = scope.positions.size();
            scope.positions.append(g);
            scope.groups.append(group);
        }
        for (const DupMember &member : group.members) {
            if (!kept.contains(member.fileId))
                scope.count(member, 1);
        }
    });
    m_dupScope = std::move(scope);
    return *m_dupScope;
}

void LibraryStore::observeDuplicates()
{
    // Connected before any reader: the kept reads are gone before a view reads them again.
    connect(this, &LibraryStore::dupGroupsChanged, this, [this] {
        ++m_dupGroupsRevision;
        if (m_settingDupActions)
            return;
        m_lastDupActionEdit.reset();
        m_dupScope.reset();
        m_dupTree.reset();
        indexDupMembersOffThread();
    });
    connect(this, &LibraryStore::dupScopeKeyChanged, this, [this] { m_dupScope.reset(); });
    connect(this, &LibraryStore::duplicatesActiveChanged, this, [this] {
        if (m_duplicatesActive)
            m_dupGroupsRevisionEntered = m_dupGroupsRevision;
    });
    connect(this, &LibraryStore::collectionsChanged, this, [this] {
        m_dupScope.reset();
        m_dupTree.reset();
    });
}

void LibraryStore::indexDupMembersOffThread()
{
    // Where each file sits is taken here in one pass; the sort, the long part, runs on the pool.
    // The index is put in place unless the groups changed again meanwhile, or a decision needed it
    // first and made it here.
    m_dupMembers = DupMemberIndex();
    const quint64 layout = ++m_dupLayout;
    auto sorting = [index = DupMemberIndex::unsorted(m_dupGroups)]() mutable {
        index.sort();
        return index;
    };
    auto *watcher = new QFutureWatcher<DupMemberIndex>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, layout] {
        watcher->deleteLater();
        if (layout == m_dupLayout && !m_dupMembers.isReady())
            m_dupMembers = watcher->future().takeResult();
    });
    watcher->setFuture(QtConcurrent::run(std::move(sorting)));
}

const DupMemberIndex &LibraryStore::dupMembers() const
{
    if (!m_dupMembers.isReady()) {
        m_dupMembers = DupMemberIndex::unsorted(m_dupGroups);
        m_dupMembers.sort();
    }
    return m_dupMembers;
}

void LibraryStore::setDupActions(const QSet<qint64> &fileIDs, const QString &action)
{
    DupScope *scope = m_dupScope ? &*m_dupScope : nullptr;
    QList<qsizetype> touched;
    QSet<qsizetype> seen;
    const bool keeping = action == u"keep";
    for (const qint64 id : fileIDs) {
        const QList<std::pair<qsizetype, qsizetype>> places = dupMembers().places(id);
        // Keep wins: a copy marked "delete" counts only while no group keeps the file. Every place
        // of the file gets the same action here, so afterwards none disagrees.
        const bool keptBefore = std::any_of(places.begin(), places.end(), [&](const auto &place) {
            return m_dupGroups.at(place.first).members.at(place.second).action == u"keep";
        });
        for (const auto &[g, m] : places) {
            DupGroup &group = m_dupGroups[g];
            DupMember &member = group.members[m];
            const bool changed = member.action != action;
            if (!changed && keptBefore == keeping)
                continue;
            const bool scoped = scope && scope->contains(g);
            if (scoped && !keptBefore)
                scope->count(member, -1);
            member.action = action;
            if (scoped && !keeping)
                scope->count(member, 1);
            if (!changed)
                continue;
            if (scoped && !scope->everything)
                scope->groups[scope->slotOf.at(g)] = group;
            if (!seen.contains(g)) {
                seen.insert(g);
                touched.append(g);
            }
        }
    }
    std::sort(touched.begin(), touched.end());
    QList<DupGroup> edited;
    edited.reserve(touched.size());
    for (const qsizetype g : std::as_const(touched))
        edited.append(m_dupGroups.at(g));
    m_lastDupActionEdit = std::move(edited);
    m_settingDupActions = true;
    emit dupGroupsChanged();
    m_settingDupActions = false;
}

QList<DupGroup> LibraryStore::scopedDupGroups() const
{
    if (m_dupScopeKey == u"all")
        return m_dupGroups; // shared, not copied
    return dupScope().groups;
}

QSet<qint64> LibraryStore::dupFileIDsWith(const QString &field, const QString &value) const
{
    QSet<qint64> ids;
    for (const DupGroup &group : m_dupGroups) {
        for (const DupMember &member : group.members) {
            if ((field == u"action" ? member.action : member.suggested) == value)
                ids.insert(member.fileId);
        }
    }
    return ids;
}

QList<DupMember> LibraryStore::scopedDupMembers() const
{
    // Where two groups disagree about a photo, keep wins: a group never loses the copy it keeps.
    const QSet<qint64> kept = dupFileIDsWith(QStringLiteral("action"), QStringLiteral("keep"));
    auto trashed = [&](const DupMember &m) { return m.action == u"delete" && !kept.contains(m.fileId); };
    const DupScope &scope = dupScope();
    QList<DupMember> members;
    members.reserve(scope.deleteCount);
    const QList<DupGroup> &groups = scope.everything ? m_dupGroups : scope.groups;
    for (const DupGroup &group : groups) {
        for (const DupMember &member : group.members) {
            if (trashed(member))
                members.append(member);
        }
    }
    return members;
}

qsizetype LibraryStore::scopedDupDeleteCount() const
{
    return dupScope().deleteCount;
}

qsizetype LibraryStore::scopedDupCloudDeleteCount() const
{
    return dupScope().deleteCloudCount;
}

qint64 LibraryStore::scopedDupDeleteBytes() const
{
    return dupScope().deleteBytes;
}

std::optional<DupGroup> LibraryStore::dupGroupOfMember(qint64 fileId) const
{
    const QList<std::pair<qsizetype, qsizetype>> places = dupMembers().places(fileId);
    if (places.isEmpty())
        return std::nullopt;
    return m_dupGroups.at(places.first().first);
}

QString LibraryStore::dupScopeTitle(const QString &key) const
{
    const QStringList pieces = scopePieces(key);
    const QString head = pieces.isEmpty() ? QString() : pieces.first();
    if (head == u"all")
        return QStringLiteral("All duplicates");
    if (head == u"across")
        return QStringLiteral("Across collections");
    bool ok = false;
    qint64 id = head.mid(1).toLongLong(&ok);
    if (!ok)
        id = 0;
    for (const PhotoCollection &collection : m_collections) {
        if (collection.id == id)
            return collection.name;
    }
    return QStringLiteral("Collection %1").arg(id);
}

LibraryStore::DupTree LibraryStore::dupTree() const
{
    if (m_dupTree)
        return *m_dupTree;
    DupTree tree;
    if (m_dupGroups.isEmpty())
        return tree;
    const QHash<qint64, qint64> parents = collectionParentMap(m_collections);
    QHash<qint64, QList<qint64>> children;
    QHash<qint64, QString> names;
    for (const PhotoCollection &collection : m_collections) {
        children[collection.parentId].append(collection.id);
        names.insert(collection.id, collection.name);
    }

    TreeCounts counts;
    CommonCollections common(parents);
    for (const DupGroup &group : m_dupGroups) {
        if (const std::optional<qint64> sole = soleCollection(group); sole && *sole != 0) {
            const qint64 id = *sole;
            ++counts.total[id];
            ++(isExact(group) ? counts.exact : counts.likely)[id];
            continue;
        }
        const qint64 shared = common.of(group);
        if (shared != 0)
            ++counts.total[shared];
        else
            ++tree.across;
    }

    QList<qint64> roots = children.value(0);
    sortByName(roots, names);
    QSet<qint64> visited;
    for (const qint64 root : roots) {
        if (std::optional<DupTreeNode> node = treeNode(root, children, names, counts, visited))
            tree.nodes.append(std::move(*node));
    }
    m_dupTree = tree;
    return tree;
}

// ---- Decisions ----

void LibraryStore::keepUserDupWrites(QList<DupGroup> &groups, UserWrites::Mark marksRead, UserWrites::Mark dismissalsRead)
{
    const QList<qint64> dismissed = m_dupDismissals.heldSince(dismissalsRead);
    if (!dismissed.isEmpty()) {
        const QSet<qint64> gone(dismissed.cbegin(), dismissed.cend());
        groups.removeIf([&](const DupGroup &group) { return gone.contains(group.id); });
    }
    const QList<qint64> marked = m_dupMarks.heldSince(marksRead);
    if (marked.isEmpty())
        return;
    // Every place of a file carries the same mark (setDupActions): the first one shown tells it.
    QHash<qint64, QString> actions;
    for (const qint64 id : marked) {
        const QList<std::pair<qsizetype, qsizetype>> places = dupMembers().places(id);
        if (!places.isEmpty())
            actions.insert(id, m_dupGroups.at(places.first().first).members.at(places.first().second).action);
    }
    if (actions.isEmpty())
        return;
    for (DupGroup &group : groups) {
        for (DupMember &member : group.members) {
            const auto found = actions.constFind(member.fileId);
            if (found != actions.constEnd() && member.action != *found)
                member.action = *found;
        }
    }
}

QCoro::Task<> LibraryStore::reloadDupReport()
{
    const LibraryTicket ticket = libraryTicket();
    std::optional<DupReport> report;
    try {
        const EngineClient engine = client();
        const std::optional<qint64> wholeLibrary;
        report = co_await engine.dedupReport(wholeLibrary);
    } catch (const std::exception &) {
    }
    if (!ticket.superseded())
        setDupReport(report);
}

QCoro::Task<bool> LibraryStore::sendDuplicateMarks(QList<qint64> fileIDs, QString action)
{
    const QSet<qint64> chosen(fileIDs.begin(), fileIDs.end());
    if (!chosen.isEmpty())
        setDupActions(chosen, action);
    QList<std::pair<qint64, UserWrites::Mark>> writes;
    writes.reserve(chosen.size());
    for (const qint64 id : chosen)
        writes.append({id, m_dupMarks.sent(id)});
    const LibraryTicket ticket = libraryTicket();
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        co_await engine.markDuplicates(fileIDs, action);
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return false;
    for (const auto &[id, write] : std::as_const(writes)) {
        if (failure)
            m_dupMarks.failed(id, write);
        else
            m_dupMarks.written(id, write);
    }
    if (failure) {
        // The local choice stays until the next full reload.
        report(MessageBoard::Action::duplicateMarks,
               QStringLiteral("Couldn't update the duplicate selection: ") + *failure);
        co_return false;
    }
    co_await reloadDupReport();
    co_return !ticket.superseded();
}

QCoro::Task<> LibraryStore::markDuplicates(QList<qint64> fileIDs, QString action)
{
    const bool sent = co_await sendDuplicateMarks(std::move(fileIDs), std::move(action));
    if (sent)
        reportSuccess(MessageBoard::Action::duplicateMarks);
}

QCoro::Task<> LibraryStore::acceptDuplicateSuggestions(QList<DupGroup> groups)
{
    // A photo suggested for keeping in any group is never marked for deletion by the accept, so
    // that no group loses the copy it keeps.
    const QSet<qint64> keepers = dupFileIDsWith(QStringLiteral("suggested"), QStringLiteral("keep"));
    QList<qint64> keep;
    QList<qint64> remove;
    for (const DupGroup &group : groups) {
        for (const DupMember &member : group.members) {
            if (member.suggested == u"keep")
                keep.append(member.fileId);
            else if (member.suggested == u"delete" && !keepers.contains(member.fileId))
                remove.append(member.fileId);
        }
    }
    const QString keepAction = QStringLiteral("keep");
    const QString deleteAction = QStringLiteral("delete");
    // The ids are the library's open now: another one opened between the two marks gets none.
    const LibraryTicket ticket = libraryTicket();
    bool sent = true;
    if (!keep.isEmpty())
        sent = co_await sendDuplicateMarks(keep, keepAction);
    if (ticket.superseded())
        co_return;
    if (!remove.isEmpty()) {
        const bool removed = co_await sendDuplicateMarks(remove, deleteAction);
        sent = sent && removed;
    }
    // The accept succeeded only when both marks did.
    if (sent && !ticket.superseded())
        reportSuccess(MessageBoard::Action::duplicateMarks);
}

QCoro::Task<> LibraryStore::keepOnly(qint64 fileID, QList<DupMember> members)
{
    QList<qint64> others;
    for (const DupMember &member : members) {
        if (member.fileId != fileID)
            others.append(member.fileId);
    }
    const QList<qint64> kept{fileID};
    const QString keep = QStringLiteral("keep");
    const QString remove = QStringLiteral("delete");
    const LibraryTicket ticket = libraryTicket();
    bool sent = co_await sendDuplicateMarks(kept, keep);
    // The second mark runs after a failed first one, but never on a destroyed store or for
    // another library.
    if (ticket.superseded())
        co_return;
    if (!others.isEmpty()) {
        const bool removed = co_await sendDuplicateMarks(others, remove);
        sent = sent && removed;
    }
    if (sent && !ticket.superseded())
        reportSuccess(MessageBoard::Action::duplicateMarks);
}

QCoro::Task<> LibraryStore::dismissDuplicateGroup(DupGroup group)
{
    editDupGroups([&](QList<DupGroup> &groups) {
        groups.removeIf([&](const DupGroup &g) { return g.id == group.id; });
    });
    const UserWrites::Mark write = m_dupDismissals.sent(group.id);
    QList<qint64> ids;
    for (const DupMember &member : group.members)
        ids.append(member.fileId);
    const LibraryTicket ticket = libraryTicket();
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        co_await engine.dismissDuplicates(group.id, ids);
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return;
    if (failure)
        m_dupDismissals.failed(group.id, write);
    else
        m_dupDismissals.written(group.id, write);
    if (!failure) {
        reportSuccess(MessageBoard::Action::notDuplicates);
        co_await reloadDupReport();
        co_return;
    }
    report(MessageBoard::Action::notDuplicates, QStringLiteral("Couldn't mark these as not duplicates: ") + *failure);
    co_await loadDuplicates(); // brings the group back as the engine has it
}
