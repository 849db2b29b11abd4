/*
 * Keeps catalog rows in step with files whose path or content changed on disk. For a file new to
 * the catalog, takeOver looks up rows by content hash, narrows them by folder, disk state and
 * lock, and rewrites the chosen row to the new path. For a known file whose bytes changed,
 * followContent exchanges the places of two rows instead. After a walk, markBelow settles the
 * missing flag for a whole root, while found and markGone do so for a single photo. Where a row
 * moves or its flag changes, its duplicate groups are proposed again, since they depend on which
 * copies are live.
 */
#include "files/MovedFiles.h"

#include "catalog/Catalog.h"
#include "catalog/DuplicateGroups.h"
#include "catalog/KnownFiles.h"
#include "disk/DiskFile.h"
#include "disk/FileStamp.h"
#include "files/ReplacedPictures.h"
#include "pictures/PhotoAnalyzer.h"
#include "pictures/PreviewCache.h"
#include "protection/CollectionLocks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <QHash>
#include <QList>
#include <QSqlQuery>
#include <QVariant>


namespace {

// The kept paths below a folder, as a range of the path index: "/" + 1 is "0".
QVariantList rangeBelow(const QString &folder)
{
    // For "/p/a" the range runs from "/p/a/" up to but not including "/p/a0": "/p/a/x.jpg" falls
    // inside, while "/p/ab/x.jpg" falls outside because "b" sorts after "0". This holds for a
    // comparison by character code.
    return {folder + u'/', folder + u'0'};
}

} // namespace

QStringList MovedFiles::importedFolders(Catalog &catalog)
{
    QStringList folders;
    QSqlQuery sources = catalog.run(QStringLiteral("SELECT path FROM sources ORDER BY path"));
    while (sources.next())
        folders.append(sources.value(0).toString());
    return folders;
}

// The two arguments are not interchangeable: `path` is the kept photo's, `other` the new file's. A
// folder gone whole is tested against `path` alone, as its files may have landed anywhere; an
// imported folder must hold both. The added slash keeps "/p/2020" from matching "/p/2020b/x.jpg".
bool MovedFiles::share(const QString &path, const QString &other) const
{
    for (const QString &folder : m_goneWhole) {
        if (path.startsWith(folder + u'/'))
            return true;
    }
    for (const QString &folder : m_folders) {
        const QString below = folder + u'/';
        if (path.startsWith(below) && other.startsWith(below))
            return true;
    }
    return false;
}

bool MovedFiles::leftToNamesake(Catalog &catalog, const QString &name, qint64 size, const QString &file) const
{
    // Built once and kept, so later candidates cost a hash lookup rather than a pass over the
    // whole walk.
    if (!m_walkIndexed) {
        for (const QString &walked : m_walked)
            m_walkedByName.insert(walked.mid(walked.lastIndexOf(u'/') + 1), walked);
        m_walkIndexed = true;
    }
    // Entries with an equal key are adjacent in a QMultiHash, so the loop ends at the first other
    // name.
    for (auto it = m_walkedByName.constFind(name); it != m_walkedByName.cend() && it.key() == name; ++it) {
        const QString &namesake = it.value();
        if (namesake == file)
            continue;
        const std::optional<FileStamp> stamp = FileStamp::of(namesake);
        // Only the size is compared, not the content, which spares reading the namesake. A path
        // already in the catalog belongs to a photo of its own and has no claim here.
        if (stamp && stamp->size == size && !catalog.scalar(QStringLiteral("SELECT 1 FROM files WHERE path = ?"), {namesake}).isValid())
            return true;
    }
    return false;
}

bool MovedFiles::goneFromDisk(const QString &path, FolderSpellings *spellings)
{
    return DiskFile::look(path, spellings).gone();
}

qint64 MovedFiles::takeOver(Catalog &catalog, const PhotoAnalysis &photo, qint64 collection, const PreviewCache &cache) const
{
    // Without a hash there is nothing to match by, and without imported folders nothing is taken
    // over, even when folders gone whole were given.
    if (photo.contentHash.isEmpty() || m_folders.isEmpty() || collection <= 0)
        return 0;
    // Inside a protection's bounds: a protected collection's file takes over only a photo of the
    // same open protection, and a public one only a public photo.
    const std::optional<CollectionLocks::Protection> lock = CollectionLocks::ofCollection(catalog, collection);
    // Into a closed protection nothing is taken: the caller gets the same 0 as when no photo
    // matches.
    if (lock && !lock->open)
        return 0;
    // Both public, or both under one protection, compared by the protection's collectionId and not
    // by the photo's own collection. A public candidate for a protected collection fails, as does
    // a protected candidate for a public one.
    const auto sameSide = [&](qint64 candidate) {
        const std::optional<CollectionLocks::Protection> own = CollectionLocks::ofPhoto(catalog, candidate);
        return own ? lock && own->collectionId == lock->collectionId : !lock;
    };
    qint64 id = 0;
    QString oldPreview;
    const QString name = QFileInfo(photo.path).fileName();
    // Among copies of one content, the photo whose file had the new file's name first.
    QSqlQuery rows = catalog.run(
        QStringLiteral("SELECT id, path, cache_path, name, size FROM files WHERE content_hash = ? ORDER BY name <> ?, path, id"),
        {photo.contentHash, name});
    while (rows.next()) {
        const QString path = rows.value(1).toString();
        // The path tests come first so that the disk is asked only about rows that could be taken
        // at all. The file's own row is passed over.
        if (path == photo.path || !(share(path, photo.path) || ReplacedPictures::displaced(path)) || !goneFromDisk(path))
            continue;
        const qint64 candidate = rows.value(0).toLongLong();
        if (!sameSide(candidate))
            continue;
        const QString ownName = rows.value(3).toString();
        // A candidate already bearing the new file's name needs no such check. Otherwise, say
        // a.jpg gone and "a copy.jpg" met first, the photo waits for an a.jpg of its size
        // elsewhere in the walk.
        if (ownName != name && leftToNamesake(catalog, ownName, rows.value(4).toLongLong(), photo.path))
            continue;
        id = candidate;
        oldPreview = rows.value(2).toString();
        break;
    }
    rows.finish();
    // The loop also ends without a candidate when the query failed, so the catalog's state tells
    // "none" (0) from "failed" (-1).
    if (id == 0)
        return catalog.ok() ? 0 : -1;
    // The same bytes: what was read of them and every mark stay; the preview is the one just made
    // under the new path's name.
    const QString newPreview = QFileInfo(photo.previewFile).fileName();
    catalog.run(QStringLiteral("UPDATE files SET path = ?, name = ?, collection_id = ?, size = ?, mod_time = ?, cache_path = ?,"
                               " missing = 0 WHERE id = ?"),
                {photo.path, QFileInfo(photo.path).fileName(), collection, photo.size, photo.modTimeNs, newPreview, id});
    // Its duplicate groups told it missing: back on disk, it is weighed again as a live copy.
    DuplicateGroups::proposeAgainOf(catalog, {id});
    if (!catalog.ok())
        return -1;
    // With equal names the old file is the new preview and must stay. Otherwise it is removed only
    // after the commit: a write rolled back leaves the row naming the old preview. The path is
    // captured by value because the callback can outlive this call.
    if (!oldPreview.isEmpty() && oldPreview != newPreview) {
        const QString stale = cache.previewPath(oldPreview);
        catalog.whenWritten([stale](bool committed) {
            if (committed)
                QFile::remove(stale);
        });
    }
    return id;
}

// Say photo 7 at x.jpg is read and holds the content of photo 9, recorded at y.jpg. Photo 9 moves
// to x.jpg, photo 7 to y.jpg, and 9 is returned, so the caller must go on with the returned id.
// Content hashes stay with their photos, which is what makes the marks follow the content.
qint64 MovedFiles::followContent(Catalog &catalog, qint64 id, const PhotoAnalysis &photo) const
{
    const QString oldHash = catalog.scalar(QStringLiteral("SELECT content_hash FROM files WHERE id = ?"), {id}).toString();
    // Unchanged content, a hash unknown on either side, or a protected photo leaves the row where
    // it is.
    if (photo.contentHash.isEmpty() || oldHash.isEmpty() || oldHash == photo.contentHash || CollectionLocks::ofPhoto(catalog, id))
        return id;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT id, path, size, mod_time FROM files WHERE content_hash = ? AND id <> ?"
                                                " ORDER BY name <> ?, path, id"),
                                 {photo.contentHash, id, QFileInfo(photo.path).fileName()});
    qint64 owner = 0;
    QString ownerPath;
    bool ownerGone = false;
    while (rows.next()) {
        const QString path = rows.value(1).toString();
        if (!share(path, photo.path))
            continue;
        const DiskFile file = DiskFile::look(path);
        // A file present with its recorded size and time counts as unchanged without being read.
        // One that can't be read counts as holding its content too, since a wrong guess would move
        // marks to another picture.
        if (file.unreadable() || (file.present() && !file.changedSince(rows.value(2).toLongLong(), rows.value(3).toLongLong())))
            continue; // still holds it, as far as anyone can tell
        if (CollectionLocks::ofPhoto(catalog, rows.value(0).toLongLong()))
            continue;
        owner = rows.value(0).toLongLong();
        ownerPath = path;
        ownerGone = file.gone();
        break;
    }
    rows.finish();
    if (owner == 0)
        return catalog.ok() ? id : -1;
    // Each keeps its preview until its file is read: the one read takes the new preview.
    const auto placeOf = [&](qint64 photoId) {
        QSqlQuery place = catalog.run(QStringLiteral("SELECT collection_id, cache_path FROM files WHERE id = ?"), {photoId});
        return place.next() ? QVariantList{place.value(0), place.value(1)} : QVariantList{QVariant(), QVariant()};
    };
    // Both places are read before the first update, which would otherwise overwrite what the
    // second needs.
    const QVariantList read = placeOf(id);
    const QVariantList other = placeOf(owner);
    // Photo 7 is parked under "\n7 exchanged", which no absolute path equals, so at no moment do
    // two rows hold the same path.
    catalog.run(QStringLiteral("UPDATE files SET path = ? WHERE id = ?"), {QStringLiteral("\n%1 exchanged").arg(id), id});
    catalog.run(QStringLiteral("UPDATE files SET path = ?, name = ?, collection_id = ?, cache_path = ?, missing = 0 WHERE id = ?"),
                {photo.path, QFileInfo(photo.path).fileName(), read.value(0), read.value(1), owner});
    // The photo read inherits the other's path even when no file is there any more; it is then
    // marked missing at once.
    catalog.run(QStringLiteral("UPDATE files SET path = ?, name = ?, collection_id = ?, cache_path = ?, missing = ? WHERE id = ?"),
                {ownerPath, QFileInfo(ownerPath).fileName(), other.value(0), other.value(1), ownerGone ? 1 : 0, id});
    DuplicateGroups::proposeAgainOf(catalog, {id, owner});
    return catalog.ok() ? owner : -1;
}

bool MovedFiles::otherNameOfPhoto(Catalog &catalog, const PhotoAnalysis &photo)
{
    if (photo.contentHash.isEmpty())
        return false;
    const DiskFile file = DiskFile::look(photo.path);
    if (!file.present())
        return false;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT path FROM files WHERE content_hash = ? AND path <> ?"),
                                 {photo.contentHash, photo.path});
    while (rows.next()) {
        const DiskFile other = DiskFile::look(rows.value(0).toString());
        // A symbolic link does not count as the photo's file under its own name, so it can't make
        // the new file a mere second name.
        if (other.present() && !other.isLink() && other.stamp().sameFileAs(file.stamp()))
            return true;
    }
    return false;
}

int MovedFiles::markBelow(Catalog &catalog, const QString &root, const QSet<qint64> &met, const QSet<QString> &added,
                          const KnownFiles *known)
{
    QStringList roots{root};
    const QString canonical = QFileInfo(root).canonicalFilePath();
    // Rows may be kept under the path as given or with its links resolved, so both spellings are
    // searched. The canonical path is empty when the root does not exist.
    if (!canonical.isEmpty() && canonical != root)
        roots.append(canonical);
    QStringList prefixes;
    for (const QString &folder : std::as_const(roots))
        prefixes.append(folder + u'/');
    const auto below = [&](const QString &path) {
        return std::any_of(prefixes.cbegin(), prefixes.cend(), [&](const QString &prefix) { return path.startsWith(prefix); });
    };
    // The walk's own photos need no look at the disk, nor their paths read again: only the few it
    // did not meet. The import's own reading of the catalog tells them where it has one.
    QList<qint64> unmet;
    QList<qint64> back;
    if (known) {
        known->forEach([&](const KnownFiles::File &file) {
            if (!below(file.path))
                return;
            if (!met.contains(file.id))
                unmet.append(file.id);
            else if (file.missing)
                back.append(file.id);
        });
    } else {
        for (const QString &folder : roots) {
            QSqlQuery rows = catalog.run(QStringLiteral("SELECT id, missing FROM files WHERE path >= ? AND path < ?"), rangeBelow(folder));
            while (rows.next()) {
                const qint64 id = rows.value(0).toLongLong();
                if (!met.contains(id))
                    unmet.append(id);
                else if (rows.value(1).toLongLong() != 0)
                    back.append(id);
            }
        }
    }
    QList<qint64> gone;
    int missing = 0;
    FolderSpellings spellings;
    for (const qint64 id : std::as_const(unmet)) {
        // Where it is now: this import may have moved it.
        QSqlQuery row = catalog.run(QStringLiteral("SELECT path, missing FROM files WHERE id = ?"), {id});
        // A photo moved out of the root, or whose row is gone, is no longer this walk's to judge.
        if (!row.next() || !below(row.value(0).toString()))
            continue;
        const QString path = row.value(0).toString();
        const bool marked = row.value(1).toLongLong() != 0;
        // A file the import just added is known to be there, which saves a look at the disk.
        const bool there = added.contains(path) || !goneFromDisk(path, &spellings);
        // With four photos unmet, one newly gone, one gone and already marked, and two there,
        // `missing` is 1 after this loop and 2 once the write has marked the first.
        if (!there && !marked)
            gone.append(id);
        else if (there && marked)
            back.append(id);
        else if (marked)
            ++missing;
    }
    if (!catalog.ok())
        return -1;
    if (gone.isEmpty() && back.isEmpty())
        return missing;
    const bool written = catalog.write([&] {
        for (const qint64 id : gone) {
            // A protected collection's photos too: the flag rests sealed with its record when it closes.
            QSqlQuery marked = catalog.run(QStringLiteral("UPDATE files SET missing = 1 WHERE id = ? AND missing = 0"), {id});
            // The count follows the rows really changed, so a photo already marked adds nothing.
            missing += marked.numRowsAffected() > 0 ? 1 : 0;
        }
        // `found` proposes the groups of these photos itself, which is why only `gone` is handed
        // on below.
        for (const qint64 id : back)
            found(catalog, id);
        // Their groups weigh them again: a copy kept against one now gone is proposed no more.
        DuplicateGroups::proposeAgainOf(catalog, gone);
        return catalog.ok();
    });
    return written ? missing : -1;
}

bool MovedFiles::found(Catalog &catalog, qint64 id)
{
    QSqlQuery back = catalog.run(QStringLiteral("UPDATE files SET missing = 0 WHERE id = ? AND missing <> 0"), {id});
    // Groups are weighed again only when the flag really changed, so calling this for a photo that
    // was never missing is cheap.
    if (back.numRowsAffected() > 0)
        DuplicateGroups::proposeAgainOf(catalog, {id});
    return catalog.ok();
}

QString MovedFiles::markGone(Catalog &catalog, qint64 id, const QString &path)
{
    // A file that is there, or whose absence can't be established, leaves the catalog untouched.
    if (!goneFromDisk(path))
        return QStringLiteral("%1 is not a file that can be read").arg(path);
    catalog.write([&] {
        catalog.run(QStringLiteral("UPDATE files SET missing = 1 WHERE id = ? AND missing = 0"), {id});
        DuplicateGroups::proposeAgainOf(catalog, {id});
        return catalog.ok();
    });
    // The path is filled in last, so a "%1" or "%2" within a file name is not taken for a
    // placeholder.
    return QStringLiteral("the file of photo %1 is gone from disk (%2): the photo keeps its marks and is shown as missing until"
                          " its file is imported again")
        .arg(id)
        .arg(path);
}
