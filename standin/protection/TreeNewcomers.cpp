/*
 * Merges catalog rows made outside a protected tree into the tree, working through SQL and
 * temporary tables on the caller's Catalog. When a record is put back, makeRoom first moves rival
 * rows off the wanted paths and returns who pairs with whom; fold takes those same pairs once the
 * record's rows exist, copies data across and deletes the rivals. adopt needs no pairs: it
 * compares the tree's present folders with the collections and paths outside. None of them opens a
 * write of its own, so undoing a half-done run is up to the write around them.
 */
#include "protection/TreeNewcomers.h"

#include "catalog/Catalog.h"
#include "catalog/DuplicateGroups.h"
#include "catalog/PhotoMarks.h"
#include "disk/RealPath.h"
#include "protection/CollectionLocks.h"

#include <QDir>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace TreeNewcomers {
namespace {

// Usable only in a statement that begins with CollectionLocks::coveredCollectionsSql(), which
// supplies covered. It starts with the bare column name so that makeRoom can put "f." in front of
// it.
const QString outsideEveryTree = QStringLiteral("collection_id NOT IN (SELECT id FROM covered)");

// The newcomer's path while the record's photo takes it back; no file's path starts so.
QString asideSql()
{
    // The id keeps these paths apart: newcomers 42 and 43 wait as 'folding:42' and 'folding:43',
    // so any number can stand aside together.
    return QStringLiteral("UPDATE files SET path = 'folding:' || id WHERE id = ?");
}

void stagePairs(Catalog &catalog, const QHash<qint64, qint64> &pairs)
{
    // A temporary table lives as long as the connection, so an earlier fold may have left it: it
    // is created if absent and then emptied. The two keys hold the pairing one to one, as makeRoom
    // builds it.
    catalog.run(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS fold_pairs (sealed INTEGER PRIMARY KEY, newcomer INTEGER NOT NULL UNIQUE)"));
    catalog.run(QStringLiteral("DELETE FROM temp.fold_pairs"));
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it)
        catalog.runPrepared(QStringLiteral("INSERT INTO temp.fold_pairs (sealed, newcomer) VALUES (?, ?)"), {it.key(), it.value()}).finish();
}

// What the photo keeps of its own and takes from the newcomer only where it has none.
QStringList joiningStatements()
{
    // s is the record's photo and n its newcomer. The text ends in AND because each mark adds its
    // own two conditions below.
    const QString from = QStringLiteral(" FROM temp.fold_pairs p JOIN files n ON n.id = p.newcomer WHERE s.id = p.sealed AND ");
    QStringList statements;
    // One statement for each mark, so a mark is taken whole or not at all: its columns are copied
    // together, and a photo never ends up with half of its own mark and half of the newcomer's.
    for (const PhotoMarks::Mark &mark : PhotoMarks::marks()) {
        QStringList taken;
        QStringList columns = mark.columnNames();
        if (!columns.contains(mark.flag))
            columns << mark.flag;
        // For a column named caption this gives "caption = n.caption". The left side stays bare,
        // since SQLite takes no alias before a column being set.
        for (const QString &column : std::as_const(columns))
            taken << QStringLiteral("%1 = n.%1").arg(column);
        statements << QStringLiteral("UPDATE files AS s SET ") + taken.join(QStringLiteral(", ")) + from + mark.noneSql(QStringLiteral("s"))
                          + QStringLiteral(" AND ") + mark.someSql(QStringLiteral("n"));
    }
    // The order counts for faces: fold_faces records which photos had none and were never scanned
    // before any face moves, and both later steps rely on that choice. In the pairs told apart,
    // ids are swapped and sorted again: with newcomer 90 folding into 12, (40, 90) becomes (12,
    // 40), while (12, 90) becomes (12, 12) and is dropped. Bookmarks keep ids as text, hence the
    // casts.
    return statements + QStringList{
        QStringLiteral("INSERT OR IGNORE INTO album_files (album_id, file_id, added_seq) SELECT a.album_id, p.sealed, a.added_seq"
                       " FROM album_files a JOIN temp.fold_pairs p ON a.file_id = p.newcomer"),
        // Faces found on the newcomer are the photo's when it has none of its own.
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS fold_faces (sealed INTEGER PRIMARY KEY, newcomer INTEGER NOT NULL)"),
        QStringLiteral("DELETE FROM temp.fold_faces"),
        QStringLiteral("INSERT INTO temp.fold_faces (sealed, newcomer) SELECT sealed, newcomer FROM temp.fold_pairs p"
                       " WHERE NOT EXISTS (SELECT 1 FROM faces WHERE file_id = p.sealed)"
                       " AND NOT EXISTS (SELECT 1 FROM face_scanned WHERE file_id = p.sealed)"),
        QStringLiteral("UPDATE faces SET file_id = p.sealed FROM temp.fold_faces p WHERE faces.file_id = p.newcomer"),
        QStringLiteral("INSERT OR IGNORE INTO face_scanned (file_id) SELECT p.sealed FROM temp.fold_faces p"
                       " JOIN face_scanned f ON f.file_id = p.newcomer"),
        QStringLiteral("UPDATE bookmarks SET ref = CAST(p.sealed AS TEXT) FROM temp.fold_pairs p"
                       " WHERE bookmarks.kind = 'photo' AND bookmarks.ref = CAST(p.newcomer AS TEXT)"),
        QStringLiteral("INSERT OR IGNORE INTO dup_dismissed (content_hash, file_id) SELECT d.content_hash, p.sealed"
                       " FROM dup_dismissed d JOIN temp.fold_pairs p ON d.file_id = p.newcomer"),
        QStringLiteral("INSERT OR IGNORE INTO dup_dismissed_pairs (file_a, file_b)"
                       " SELECT MIN(a, b), MAX(a, b) FROM (SELECT COALESCE(pa.sealed, d.file_a) AS a, COALESCE(pb.sealed, d.file_b) AS b"
                       " FROM dup_dismissed_pairs d LEFT JOIN temp.fold_pairs pa ON pa.newcomer = d.file_a"
                       " LEFT JOIN temp.fold_pairs pb ON pb.newcomer = d.file_b WHERE pa.sealed IS NOT NULL OR pb.sealed IS NOT NULL)"
                       " WHERE a <> b"),
    };
}

// The newcomers leave, with what still hangs on them; a person left with no face and no name
// went with them.
QStringList leavingStatements()
{
    const PhotoMarks::Photos newcomers = PhotoMarks::inTemp(QStringLiteral("fold_pairs"), QStringLiteral("newcomer"));
    // The persons are noted before the newcomers' faces are forgotten, as afterwards nothing would
    // tell who was on them. Faces that moved to the photo in the joining step already carry its id
    // and are not counted here.
    QStringList statements{
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS fold_persons (id INTEGER PRIMARY KEY)"),
        QStringLiteral("DELETE FROM temp.fold_persons"),
        QStringLiteral("INSERT OR IGNORE INTO temp.fold_persons (id) SELECT person_id FROM faces WHERE file_id IN ") + newcomers.sql(),
    };
    // Just the text is taken: fold runs the whole list without bound values, and the newcomers are
    // named through the temporary table.
    for (const PhotoMarks::Statement &statement : PhotoMarks::forgetting(newcomers))
        statements << statement.sql;
    // Persons come last, because the test for a remaining face holds only once the newcomers'
    // faces are gone. A noted person who has a name, or a face on another photo, stays.
    return statements + QStringList{
        QStringLiteral("DELETE FROM files WHERE id IN ") + newcomers.sql(),
        QStringLiteral("DELETE FROM persons WHERE id IN (SELECT id FROM temp.fold_persons) AND name = ''"
                       " AND NOT EXISTS (SELECT 1 FROM faces WHERE faces.person_id = persons.id)"),
    };
}

struct TreeFolder
{
    qint64 collection = 0;
    QString path; // as the catalog keeps it
};

// Walks down from the lock's own collection, which is included. UNION rather than UNION ALL drops
// ids already found, so the walk ends even if parents form a loop.
QList<TreeFolder> treeFolders(Catalog &catalog, qint64 lockId)
{
    QList<TreeFolder> folders;
    QSqlQuery rows = catalog.run(QStringLiteral("WITH RECURSIVE sub(id) AS (SELECT ? UNION SELECT c.id FROM collections c JOIN sub ON"
                                                " c.parent_id = sub.id) SELECT c.id, c.dir_path FROM collections c JOIN sub ON sub.id = c.id"
                                                " WHERE c.dir_path <> '' ORDER BY c.id"),
                                 {lockId});
    while (rows.next()) {
        // Cleaning removes a trailing slash, so folders compare as plain text and adopt can append
        // its own separator. The root is passed over, as it would hold every absolute path.
        const QString path = QDir::cleanPath(rows.value(1).toString());
        if (path != u"/")
            folders.append({rows.value(0).toLongLong(), path});
    }
    return folders;
}

// The tree's collection whose folder holds the path most nearly; 0 when none does. By the path as
// kept: one under another spelling is a link, which the lock's rule forgets.
qint64 nearestFolder(const QList<TreeFolder> &folders, const QString &path)
{
    // Folders holding the same path are nested, so the longest is the nearest: for
    // /p/trip/day/x.jpg, /p/trip/day (11 characters) beats /p/trip (7). At equal length the first
    // stays, which is the lowest collection id.
    qint64 best = 0;
    qsizetype depth = -1;
    for (const TreeFolder &folder : folders) {
        if (RealPath::isWithin(path, folder.path) && folder.path.size() > depth) {
            best = folder.collection;
            depth = folder.path.size();
        }
    }
    return best;
}

} // namespace

// The caller has to pass the result on to fold: until then the paired newcomers sit in the catalog
// under their placeholder paths.
QHash<qint64, qint64> makeRoom(Catalog &catalog, const QList<std::pair<qint64, QString>> &recordPhotos)
{
    QHash<qint64, qint64> pairs;
    if (recordPhotos.isEmpty())
        return pairs;
    // No key on sealed, since one photo may be staged under two paths.
    catalog.run(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS fold_paths (sealed INTEGER NOT NULL, path TEXT NOT NULL)"));
    catalog.run(QStringLiteral("DELETE FROM temp.fold_paths"));
    RealFolders real;
    const QString stage = QStringLiteral("INSERT INTO temp.fold_paths (sealed, path) VALUES (?, ?)");
    for (const auto &[id, path] : recordPhotos) {
        catalog.runPrepared(stage, {id, path}).finish();
        // A second row is staged only where the real path differs. If /photos links to /mnt/a, the
        // photo kept as /photos/x.jpg is looked for at /mnt/a/x.jpg too.
        if (const QString realPath = real.ofFileIn(path); realPath != path)
            catalog.runPrepared(stage, {id, realPath}).finish();
    }
    // Ordered by rowid, so matches come in the order staged: a photo's path as kept is tried
    // before its real path.
    QSqlQuery holders = catalog.run(CollectionLocks::coveredCollectionsSql()
                                    + QStringLiteral(" SELECT r.sealed, f.id FROM temp.fold_paths r JOIN files f ON f.path = r.path WHERE f.")
                                    + outsideEveryTree + QStringLiteral(" ORDER BY r.rowid"));
    QSet<qint64> taken;
    while (holders.next()) {
        const qint64 sealed = holders.value(0).toLongLong();
        const qint64 newcomer = holders.value(1).toLongLong();
        // Keeps the pairs one to one, with the first match winning. If rows 80 and 81 hold the two
        // paths of photo 5, the pair is (5, 80) and 81 is passed over.
        if (pairs.contains(sealed) || taken.contains(newcomer))
            continue;
        pairs.insert(sealed, newcomer);
        taken.insert(newcomer);
    }
    holders.finish();
    catalog.run(QStringLiteral("DELETE FROM temp.fold_paths"));
    // Done after the read above has ended, since it changes the very column that query matches on.
    for (const qint64 newcomer : std::as_const(taken))
        catalog.runPrepared(asideSql(), {newcomer}).finish();
    return pairs;
}

bool fold(Catalog &catalog, const QHash<qint64, qint64> &pairs, QHash<qint64, QString> *newcomerPreviews)
{
    // Even with nothing to fold the catalog's state is returned, so an earlier failure in the same
    // write still reaches the caller.
    if (pairs.isEmpty())
        return catalog.ok();
    stagePairs(catalog, pairs);
    // Read before the leaving statements delete these rows. The caller may pass null when it has
    // no use for the names; entries are keyed by the newcomer's id.
    if (newcomerPreviews) {
        QSqlQuery previews = catalog.run(QStringLiteral("SELECT f.id, f.cache_path FROM files f JOIN temp.fold_pairs p ON p.newcomer = f.id"));
        while (previews.next())
            newcomerPreviews->insert(previews.value(0).toLongLong(), previews.value(1).toString());
    }
    // Joining must come first, because the leaving statements delete what it copies from. Single
    // results are not looked at; the catalog is asked once, at the end.
    for (const QString &statement : joiningStatements() + leavingStatements())
        catalog.run(statement);
    // A group made of a photo and its newcomer has one member left by now.
    DuplicateGroups::dropGroupsOfOne(catalog);
    catalog.run(QStringLiteral("DELETE FROM temp.fold_pairs"));
    return catalog.ok();
}

// Collections are folded before single photos are looked for, so photos that came in with a
// collection now count as covered and are not listed twice.
QList<SealedCollections::Photo> adopt(Catalog &catalog, qint64 lockId)
{
    QList<SealedCollections::Photo> joined;
    const QList<TreeFolder> folders = treeFolders(catalog, lockId);
    if (folders.isEmpty())
        return joined;
    // Collections of the tree's folders made outside it: one collection of a folder is enough.
    QList<std::pair<qint64, qint64>> collectionFolds;
    QSqlQuery others = catalog.run(CollectionLocks::coveredCollectionsSql()
                                   + QStringLiteral(" SELECT id, dir_path FROM collections WHERE dir_path <> ''"
                                                    " AND id NOT IN (SELECT id FROM covered) ORDER BY id"));
    // Matches are gathered first and applied after the read ends, since applying them deletes rows
    // of the table being read. The break gives each outside collection one target.
    while (others.next()) {
        const QString path = QDir::cleanPath(others.value(1).toString());
        for (const TreeFolder &folder : folders) {
            if (folder.path == path) {
                collectionFolds.append({others.value(0).toLongLong(), folder.collection});
                break;
            }
        }
    }
    others.finish();
    for (const auto &[from, into] : std::as_const(collectionFolds)) {
        // Listed before the move: afterwards these photos could not be told from those the target
        // already had.
        QSqlQuery photos = catalog.run(QStringLiteral("SELECT id, cache_path FROM files WHERE collection_id = ? ORDER BY id"), {from});
        while (photos.next())
            joined.append({photos.value(0).toLongLong(), photos.value(1).toString()});
        photos.finish();
        catalog.run(QStringLiteral("UPDATE files SET collection_id = ? WHERE collection_id = ?"), {into, from});
        catalog.run(QStringLiteral("UPDATE collections SET parent_id = ? WHERE parent_id = ?"), {into, from});
        // Copied and then deleted rather than updated, so a bookmark that both collections have is
        // ignored instead of clashing.
        catalog.run(QStringLiteral("INSERT OR IGNORE INTO bookmarks (collection_id, kind, ref) SELECT ?, kind, ref FROM bookmarks"
                                   " WHERE collection_id = ?"),
                    {into, from});
        catalog.run(QStringLiteral("DELETE FROM bookmarks WHERE collection_id = ?"), {from});
        catalog.run(QStringLiteral("DELETE FROM collection_counts WHERE collection_id = ?"), {from});
        // Last, when its photos, sub-collections and bookmarks have moved away.
        catalog.run(QStringLiteral("DELETE FROM collections WHERE id = ?"), {from});
    }
    // Photos of other collections whose files lie in the tree's folders.
    QList<std::pair<qint64, qint64>> photoMoves;
    // Nested folders give overlapping ranges: with /p and /p/trip both in the tree, /p/trip/x.jpg
    // comes up twice.
    QSet<qint64> seen;
    for (const TreeFolder &folder : folders) {
        // '0' follows '/': the range is every path below the folder, read from the path's index.
        QSqlQuery photos = catalog.run(CollectionLocks::coveredCollectionsSql()
                                           + QStringLiteral(" SELECT id, path, cache_path FROM files WHERE path > ? AND path < ? AND ")
                                           + outsideEveryTree,
                                       {folder.path + u'/', folder.path + u'0'});
        while (photos.next()) {
            const qint64 id = photos.value(0).toLongLong();
            if (seen.contains(id))
                continue;
            seen.insert(id);
            // Asked against all the tree's folders, not just the one being scanned, so the target
            // doesn't depend on the order of the scans.
            const qint64 into = nearestFolder(folders, photos.value(1).toString());
            if (into == 0)
                continue;
            photoMoves.append({id, into});
            joined.append({id, photos.value(2).toString()});
        }
    }
    // Moved after the scans, so that no query reads files while their collections change under it.
    for (const auto &[id, into] : std::as_const(photoMoves))
        catalog.runPrepared(QStringLiteral("UPDATE files SET collection_id = ? WHERE id = ?"), {into, id}).finish();
    return joined;
}

} // namespace TreeNewcomers
