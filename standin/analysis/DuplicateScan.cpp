#include "analysis/DuplicateScan.h"

#include "analysis/PassPicture.h"
#include "base/Sha256.h"
#include "catalog/Catalog.h"
#include "catalog/DuplicateGroups.h"
#include "catalog/IdMarks.h"
#include "catalog/PictureLooks.h"
#include "catalog/Scope.h"
#include "disk/ContentHash.h"
#include "disk/DiskFile.h"
#include "pictures/FileFingerprint.h"
#include "pictures/LikelyGroups.h"
#include "pictures/PictureLook.h"
#include "protection/CollectionLocks.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QSqlQuery>
#include <QFuture>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <numeric>

namespace {

using DuplicateGroups::Copy;

// Rehashing goes in batches, so that a cancel or a pause takes effect soon.
constexpr qsizetype hashBatch = 256;

// Whether two files hold the same bytes, read a piece at a time, and the hashes of both; false
// (with no hashes) when either can't be read.
bool sameBytes(const QString &a, const QString &b, QByteArray *hashA, QByteArray *hashB)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    Sha256 summedA;
    Sha256 summedB;
    bool same = true;
    for (;;) {
        const QByteArray pieceA = first.read(ContentHash::pieceBytes);
        const QByteArray pieceB = second.read(ContentHash::pieceBytes);
        if (pieceA.isEmpty() && pieceB.isEmpty())
            break;
        summedA.addData(pieceA);
        summedB.addData(pieceB);
        same = same && pieceA == pieceB;
    }
    if (first.error() != QFileDevice::NoError || second.error() != QFileDevice::NoError)
        return false;
    *hashA = summedA.result().toHex();
    *hashB = summedB.result().toHex();
    return same;
}

// The photos the lock rule leaves out: a collection closed while the scan runs took its photos out
// of the catalog, and nothing more of them is read or written from then on. Asked with one query
// each time, however large the library.
class LeftOut
{
public:
    explicit LeftOut(const QList<qint64> &ids) : m_asked(ids) {}
    // Reads again which of the scan's photos are gone; inside a write, the answer holds until it ends.
    void look(Catalog &catalog) { m_hidden = CollectionLocks::notShown(catalog, m_asked); }
    // Whether the scan leaves the photo out, as last looked; once left out, it stays so.
    bool leaves(qint64 id)
    {
        if (m_hidden.contains(id))
            m_ids.insert(id);
        return m_ids.contains(id);
    }
    int count() const { return int(m_ids.size()); }

private:
    QList<qint64> m_asked;
    QSet<qint64> m_hidden;
    QSet<qint64> m_ids;
};

// The files of the batch, read by the workers; those the lock rule leaves out now are not read.
QFuture<FileFingerprint> hashLater(Catalog &catalog, const QList<Copy> &copies, const QList<qsizetype> &batch, QThreadPool *pool,
                                   LeftOut &leftOut)
{
    leftOut.look(catalog);
    QStringList paths;
    for (const qsizetype index : batch)
        paths.append(leftOut.leaves(copies.at(index).id) ? QString() : copies.at(index).path);
    const auto print = [](const QString &path) {
        if (path.isEmpty()) {
            FileFingerprint none;
            none.error = QStringLiteral("left out");
            return none;
        }
        return FileFingerprint::of(path);
    };
    return pool ? QtConcurrent::mapped(pool, std::move(paths), print) : QtConcurrent::mapped(std::move(paths), print);
}

// The files whose picture a rehash could not read (too large, damaged): counted by why, and named.
struct Unread
{
    static constexpr int namedAtMost = 100;
    QMap<QString, int> counts;
    QStringList named;

    void note(const QString &path, const QString &why)
    {
        ++counts[why];
        if (named.size() < namedAtMost)
            named.append(path);
    }
};

// Hashes the changed files again and writes what changed; false when the catalog refused. The
// next batch is hashed while one is written.
bool refreshChanged(Catalog &catalog, QList<Copy> &copies, const QList<qsizetype> &changed, QThreadPool *pool,
                    JobControl &control, LeftOut &leftOut, Unread &unread, bool *cancelled)
{
    QList<QList<qsizetype>> batches;
    for (qsizetype start = 0; start < changed.size(); start += hashBatch)
        batches.append(changed.mid(start, hashBatch));
    if (batches.isEmpty())
        return true;
    QFuture<FileFingerprint> next = hashLater(catalog, copies, batches.first(), pool, leftOut);
    for (qsizetype b = 0; b < batches.size(); ++b) {
        const QList<qsizetype> &batch = batches.at(b);
        const QList<FileFingerprint> prints = next.results();
        if (control.cancelled()) {
            *cancelled = true;
            return true;
        }
        if (b + 1 < batches.size())
            next = hashLater(catalog, copies, batches.at(b + 1), pool, leftOut);
        const bool written = catalog.write([&] {
            leftOut.look(catalog);
            for (qsizetype i = 0; i < batch.size(); ++i) {
                const FileFingerprint &print = prints.at(i);
                if (!print.error.isEmpty() || leftOut.leaves(copies.at(batch.at(i)).id))
                    continue; // unreadable or hidden now: it keeps what it had
                Copy &copy = copies[batch.at(i)];
                copy.size = print.size;
                copy.hash = print.contentHash;
                // A picture that can no longer be read is no longer the one its hash and look described.
                if (!print.phash.isEmpty() || !print.refusal.isEmpty()) {
                    copy.phash = print.phash;
                    copy.look = print.look;
                }
                if (!print.refusal.isEmpty())
                    unread.note(copy.path, print.refusal);
                // Its kept size and time stay those of the last full read: the next import sees the
                // change and reads the file again, its preview and scores with it.
                catalog.runPrepared(QStringLiteral("UPDATE files SET content_hash = ?, phash = ?,"
                                                   " width = CASE WHEN ? > 0 THEN ? ELSE width END,"
                                                   " height = CASE WHEN ? > 0 THEN ? ELSE height END WHERE id = ?"),
                                    {copy.hash, copy.phash, print.width, print.width, print.height, print.height, copy.id});
                if (!copy.look.isEmpty() || !print.refusal.isEmpty())
                    PictureLooks::store(catalog, copy.id, copy.look);
            }
            return catalog.ok();
        });
        if (!written) {
            next.waitForFinished();
            return false;
        }
        control.advance(batch.size());
    }
    return true;
}

class UnionFind
{
public:
    explicit UnionFind(qsizetype size) : m_parent(size) { std::iota(m_parent.begin(), m_parent.end(), qsizetype(0)); }
    qsizetype find(qsizetype i)
    {
        while (m_parent[i] != i) {
            m_parent[i] = m_parent[m_parent[i]];
            i = m_parent[i];
        }
        return i;
    }
    void join(qsizetype a, qsizetype b) { m_parent[find(a)] = find(b); }

private:
    std::vector<qsizetype> m_parent;
};

// Likely copies among pictures with different bytes, every two of a group close and the same
// picture by their looks (a picture without one is nobody's likely copy).
QList<QList<Copy>> likelyGroups(const QList<const Copy *> &pictures, const QSet<QPair<qint64, qint64>> &distinct)
{
    QList<LikelyGroups::Picture> hashed;
    QList<const Copy *> owner;
    for (const Copy *picture : pictures) {
        if (const std::optional<quint64> value = FileFingerprint::phashBits(picture->phash)) {
            hashed.append({picture->id, *value});
            owner.append(picture);
        }
    }
    QList<QList<Copy>> groups;
    const auto samePicture = [&](qsizetype a, qsizetype b) { return PictureLook::samePicture(owner.at(a)->look, owner.at(b)->look); };
    for (const QList<qsizetype> &found : LikelyGroups::find(hashed, DuplicateScan::likelyDistance, distinct, samePicture)) {
        QList<Copy> group;
        for (const qsizetype i : found)
            group.append(*owner.at(i));
        groups.append(group);
    }
    return groups;
}

// Exact copies the user declared distinct pair by pair (in a likely group that held them) are not
// put together again: each copy joins the first part that holds none it was declared distinct from.
QList<QList<Copy>> keptApart(const QList<Copy> &same, const QSet<QPair<qint64, qint64>> &distinct)
{
    QList<QList<Copy>> parts;
    for (const Copy &copy : same) {
        const auto fits = [&](const QList<Copy> &part) {
            return std::none_of(part.cbegin(), part.cend(), [&](const Copy &other) {
                return distinct.contains({std::min(copy.id, other.id), std::max(copy.id, other.id)});
            });
        };
        const auto part = std::find_if(parts.begin(), parts.end(), fits);
        if (part == parts.end())
            parts.append({copy});
        else
            part->append(copy);
    }
    return parts;
}

struct Group
{
    QList<Copy> members;
    bool exact = false;
};

// A photo belongs to one group at most: groups that share a photo become one likely group. (The
// kept copy of an exact group is the one picture of its content that takes part in the likely
// groups, so without this it could be kept in one group and proposed for deletion in another.)
QList<Group> joinedGroups(QList<Group> groups)
{
    UnionFind joined(groups.size());
    QHash<qint64, qsizetype> groupOfPhoto;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        for (const Copy &copy : groups.at(g).members) {
            const auto seen = groupOfPhoto.constFind(copy.id);
            if (seen == groupOfPhoto.cend())
                groupOfPhoto.insert(copy.id, g);
            else
                joined.join(g, *seen);
        }
    }
    QHash<qsizetype, qsizetype> slotOfRoot;
    QList<Group> result;
    QSet<qint64> placed;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const qsizetype root = joined.find(g);
        auto slot = slotOfRoot.constFind(root);
        if (slot == slotOfRoot.cend()) {
            slot = slotOfRoot.insert(root, result.size());
            result.append({{}, true});
        }
        Group &target = result[*slot];
        target.exact = target.exact && groups.at(g).exact && target.members.isEmpty();
        for (Copy &copy : groups[g].members) {
            if (!placed.contains(copy.id)) {
                placed.insert(copy.id);
                target.members.append(std::move(copy));
            }
        }
    }
    return result;
}

// Before a copy is proposed for deletion as identical to the kept one, their bytes are compared: a
// stale hash never makes two pictures look alike. A copy that is a file the group holds already
// under another name (a link, a hard link, a second mount of its drive) leaves the group; so do
// copies whose bytes differ from the kept one's, their hashes set right and their files due to be
// read again by the next import. A file that can't be read stays as the user knows it. False when
// fewer than two copies are left. Inside a write.
bool twinsOnDisk(Catalog &catalog, QList<Copy> &group)
{
    for (qsizetype i = group.size() - 1; i > 0; --i) {
        const Copy &copy = group.at(i);
        if (std::any_of(group.cbegin(), group.cbegin() + i, [&](const Copy &earlier) { return DuplicateGroups::oneFile(copy, earlier); }))
            group.removeAt(i);
    }
    const Copy keeper = group.first();
    for (qsizetype i = group.size() - 1; i > 0; --i) {
        const Copy &copy = group.at(i);
        if (copy.hash != keeper.hash || copy.missing || keeper.missing || copy.unreadable || keeper.unreadable)
            continue;
        QByteArray keeperHash;
        QByteArray copyHash;
        if (sameBytes(keeper.path, copy.path, &keeperHash, &copyHash) || keeperHash.isEmpty())
            continue;
        for (const auto &[photo, hash] : {std::pair{keeper, keeperHash}, std::pair{copy, copyHash}}) {
            if (QString::fromLatin1(hash) != photo.hash)
                catalog.run(QStringLiteral("UPDATE files SET content_hash = ?, mod_time = -1 WHERE id = ?"),
                            {QString::fromLatin1(hash), photo.id});
        }
        group.removeAt(i);
    }
    return group.size() > 1;
}

// The user's marks in the groups a scan replaces. A photo keeps its mark in its new group when every
// copy it had is still one of its copies there, so a group that only grew keeps its marks and its
// newcomers start undecided; a photo that lost a copy (the one it was kept or dropped against)
// starts undecided again.
class EarlierMarks
{
public:
    // The members of the groups of the SQL id set, binding `values`.
    void read(Catalog &catalog, const QString &groups, const QVariantList &values)
    {
        QSqlQuery rows = catalog.run(QStringLiteral("SELECT group_id, file_id, action FROM dup_members WHERE group_id IN ") + groups
                                         + QStringLiteral(" ORDER BY group_id, file_id"),
                                     values);
        while (rows.next()) {
            const qint64 group = rows.value(0).toLongLong();
            const qint64 photo = rows.value(1).toLongLong();
            m_members[group].append(photo);
            if (!m_group.contains(photo))
                m_group.insert(photo, group);
            if (!rows.value(2).toString().isEmpty())
                m_mark.insert(photo, rows.value(2).toString());
        }
    }
    QString markIn(qint64 photo, const QSet<qint64> &group) const
    {
        const QString mark = m_mark.value(photo);
        if (mark.isEmpty())
            return {};
        const QList<qint64> had = m_members.value(m_group.value(photo));
        const bool allStay = std::all_of(had.cbegin(), had.cend(), [&](qint64 copy) { return group.contains(copy); });
        return allStay ? mark : QString();
    }

private:
    QHash<qint64, qint64> m_group;
    QHash<qint64, QList<qint64>> m_members;
    QHash<qint64, QString> m_mark;
};

// A scan proposes and the user decides: a copy starts with the mark the user gave it (EarlierMarks),
// else undecided ("" as its action), so that nothing is a trash candidate until the user accepts
// the suggestions or marks a copy.
void insertGroup(Catalog &catalog, const QList<Copy> &group, bool exact)
{
    // Prepared once for all the groups of a scan: a large library writes tens of thousands.
    const qint64 groupId = catalog.runPrepared(QStringLiteral("INSERT INTO dup_groups (id, kind, content_hash) VALUES (")
                                                   + IdMarks::next(QStringLiteral("dup_groups")) + QStringLiteral(", ?, ?)"),
                                               {exact ? QStringLiteral("exact") : QStringLiteral("optical"),
                                                exact ? group.first().hash : QString()})
                               .lastInsertId()
                               .toLongLong();
    for (qsizetype i = 0; i < group.size(); ++i) {
        const DuplicateGroups::Proposal proposal = DuplicateGroups::proposalFor(group, exact, i);
        catalog.runPrepared(QStringLiteral("INSERT INTO dup_members (group_id, file_id, suggested, action, reason) VALUES (?, ?, ?, ?, ?)"),
                            {groupId, group.at(i).id, proposal.suggested, group.at(i).mark, proposal.reason});
    }
}

// The photos of the scope, in the order of their ids.
QList<Copy> readCopies(Catalog &catalog, const Scope &scope)
{
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT ") + DuplicateGroups::copyColumns() + QStringLiteral(" FROM files f WHERE ")
                                     + scope.where + QStringLiteral(" ORDER BY f.id"),
                                 scope.values);
    QList<Copy> copies;
    while (rows.next())
        copies.append(DuplicateGroups::readCopy(rows, 0));
    return copies;
}

// Looks at the file of every copy; those that changed since they were hashed are due to be hashed
// again (by their index), the others are done. False when cancelled.
bool lookAtFiles(QList<Copy> &copies, JobControl &control, QList<qsizetype> *changed)
{
    FolderSpellings spellings;
    for (qsizetype i = 0; i < copies.size(); ++i) {
        if (control.cancelled())
            return false;
        if (DuplicateGroups::lookAt(copies[i], spellings))
            changed->append(i);
        else
            control.advance();
    }
    return true;
}

// What the user declared of the copies: those that are no copies of their content, and the pairs
// that are distinct.
struct Declared
{
    QSet<QPair<QString, qint64>> dismissed; // content hash, photo
    QSet<QPair<qint64, qint64>> distinctPairs;
};

Declared readDeclared(Catalog &catalog)
{
    Declared declared;
    QSqlQuery dismissedRows = catalog.run(QStringLiteral("SELECT content_hash, file_id FROM dup_dismissed"));
    while (dismissedRows.next())
        declared.dismissed.insert({dismissedRows.value(0).toString(), dismissedRows.value(1).toLongLong()});
    QSqlQuery pairRows = catalog.run(QStringLiteral("SELECT file_a, file_b FROM dup_dismissed_pairs"));
    while (pairRows.next())
        declared.distinctPairs.insert({pairRows.value(0).toLongLong(), pairRows.value(1).toLongLong()});
    return declared;
}

// The groups the copies make: exact copies by content, and likely ones among one picture per
// content, joined where they share a photo.
QList<Group> findGroups(const QList<Copy> &copies, const Declared &declared)
{
    // By index: most contents have one copy, which is copied nowhere.
    QHash<QString, QList<qsizetype>> byContent;
    QStringList contentOrder;
    for (qsizetype i = 0; i < copies.size(); ++i) {
        const Copy &copy = copies.at(i);
        if (copy.hash.isEmpty() || copy.otherSpelling)
            continue;
        QList<qsizetype> &same = byContent[copy.hash];
        if (same.isEmpty())
            contentOrder.append(copy.hash);
        same.append(i);
    }
    QList<QList<Copy>> exactGroups;
    QList<const Copy *> pictures;
    for (const QString &hash : std::as_const(contentOrder)) {
        const QList<qsizetype> &indices = byContent[hash];
        if (indices.size() == 1) {
            pictures.append(&copies.at(indices.first()));
            continue;
        }
        QList<Copy> same;
        for (const qsizetype i : indices)
            same.append(copies.at(i));
        DuplicateGroups::sortExact(same);
        const auto first = std::find_if(indices.cbegin(), indices.cend(), [&](qsizetype i) { return copies.at(i).id == same.first().id; });
        pictures.append(&copies.at(*first));
        same.removeIf([&](const Copy &copy) { return declared.dismissed.contains({hash, copy.id}); });
        for (const QList<Copy> &apart : keptApart(same, declared.distinctPairs)) {
            if (apart.size() > 1)
                exactGroups.append(apart);
        }
    }
    QList<Group> found;
    for (const QList<Copy> &group : std::as_const(exactGroups))
        found.append({group, true});
    for (const QList<Copy> &group : likelyGroups(pictures, declared.distinctPairs))
        found.append({group, false});
    return joinedGroups(std::move(found));
}

// Writes one group found: its copies with the marks the user gave them, sorted, those that are
// twins of the kept file on disk, proposed for. Inside a write.
void settleGroup(Catalog &catalog, Group &group, const EarlierMarks &earlier)
{
    QSet<qint64> ids;
    for (const Copy &copy : std::as_const(group.members))
        ids.insert(copy.id);
    for (Copy &copy : group.members)
        copy.mark = earlier.markIn(copy.id, ids);
    if (group.exact)
        DuplicateGroups::sortExact(group.members);
    else
        DuplicateGroups::sortLikely(group.members);
    if (!twinsOnDisk(catalog, group.members))
        return;
    DuplicateGroups::settleMarks(catalog, group.members);
    insertGroup(catalog, group.members, group.exact);
}

// A new scan replaces the earlier groups of the same photos, keeping what the user marked in them;
// photos of a collection closed meanwhile are gone, and join no new group (nor count in `found`
// from then on). Inside a write.
void replaceGroups(Catalog &catalog, const Scope &scope, const QList<Copy> &copies, QList<Group> &found, LeftOut &leftOut)
{
    const QString replaced = QStringLiteral("(SELECT m.group_id FROM dup_members m JOIN files f ON f.id = m.file_id WHERE ")
                             + scope.where + u')';
    EarlierMarks earlier;
    earlier.read(catalog, replaced, scope.values);
    catalog.run(QStringLiteral("DELETE FROM dup_groups WHERE id IN ") + replaced, scope.values);
    DuplicateGroups::dropMembersWithoutGroup(catalog);
    leftOut.look(catalog);
    for (const Copy &copy : copies)
        leftOut.leaves(copy.id);
    for (Group &group : found)
        group.members.removeIf([&](const Copy &copy) { return leftOut.leaves(copy.id); });
    found.removeIf([](const Group &group) { return group.members.size() < 2; });
    for (Group &group : found)
        settleGroup(catalog, group, earlier);
}

QString resultText(const QList<Group> &found, qsizetype changed, const Unread &unread, const LeftOut &leftOut)
{
    const qsizetype exactCount = std::count_if(found.cbegin(), found.cend(), [](const Group &group) { return group.exact; });
    QString result =
        QStringLiteral("%1 groups of exact duplicates, %2 of likely ones").arg(exactCount).arg(found.size() - exactCount);
    if (changed > 0)
        result += QStringLiteral(", %1 changed files hashed again").arg(changed);
    for (auto kind = unread.counts.cbegin(); kind != unread.counts.cend(); ++kind)
        result += QStringLiteral(", %1 %2").arg(kind.value()).arg(kind.key());
    if (leftOut.count() > 0)
        result += QStringLiteral(", ") + PassPicture::leftOutText(leftOut.count());
    return result;
}

} // namespace

JobOutcome DuplicateScan::run(const QString &catalogFile, qint64 collection, QThreadPool *pool, JobControl &control)
{
    Catalog catalog(catalogFile);
    if (!catalog.isOpen())
        return {QStringLiteral("cannot open the catalog: %1").arg(catalog.lastError()), {}};
    const Scope scope = collection > 0 ? Scope::collectionTree(collection) : Scope::all();
    QList<Copy> copies = readCopies(catalog, scope);
    control.setTotal(copies.size());

    QList<qsizetype> changed;
    if (!lookAtFiles(copies, control, &changed))
        return {};
    QList<qint64> ids;
    for (const Copy &copy : std::as_const(copies))
        ids.append(copy.id);
    LeftOut leftOut(ids);
    Unread unread;
    bool cancelled = false;
    if (!refreshChanged(catalog, copies, changed, pool, control, leftOut, unread, &cancelled))
        return {QStringLiteral("cannot save the new hashes: %1").arg(catalog.lastError()), {}};
    if (cancelled)
        return {};

    QList<Group> found = findGroups(copies, readDeclared(catalog));
    if (control.cancelled())
        return {};
    const bool ok = catalog.write([&] {
        replaceGroups(catalog, scope, copies, found, leftOut);
        return catalog.ok();
    });
    if (!ok)
        return {QStringLiteral("cannot save the duplicates: %1").arg(catalog.lastError()), {}};
    control.setDone(copies.size());
    JobOutcome outcome{{}, resultText(found, changed.size(), unread, leftOut)};
    outcome.unreadable = unread.named;
    return outcome;
}
