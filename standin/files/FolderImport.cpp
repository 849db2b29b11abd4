#include "files/FolderImport.h"

#include "analysis/PassPicture.h"
#include "base/TestReadRefusals.h"
#include "catalog/Catalog.h"
#include "catalog/IdMarks.h"
#include "catalog/KnownFiles.h"
#include "catalog/NamedTree.h"
#include "catalog/RemovedPhotos.h"
#include "catalog/SourceDrives.h"
#include "catalog/TouchedRows.h"
#include "catalog/UnfinishedJpegs.h"
#include "disk/DiskFile.h"
#include "disk/FileStamp.h"
#include "disk/LightroomSidecar.h"
#include "disk/RealPath.h"
#include "files/MovedFiles.h"
#include "files/PhotoRows.h"
#include "files/ReplacedPictures.h"
#include "jobs/JobQueue.h"
#include "pictures/Clusters.h"
#include "pictures/PhotoAnalyzer.h"
#include "protection/CollectionLocks.h"
#include "protection/ProtectedPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <exception>
#include <functional>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool skippedFolder(const QString &name)
{
    return name.startsWith(u'.') || name.endsWith(QStringLiteral(".korimbel"));
}

// The folder of a clean absolute path, as QFileInfo::path() gives it, without building one: asked
// for every file of the library.
QString folderOf(const QString &file)
{
    const qsizetype slash = file.lastIndexOf(u'/');
    return slash > 0 ? file.left(slash) : QFileInfo(file).path();
}

// Whether the engine may list a folder and reach its files.
bool folderReadable(const QString &folder)
{
    return !TestReadRefusals::refuses(folder) && ::access(QFile::encodeName(folder).constData(), R_OK | X_OK) == 0;
}

// What a walk met besides the photo files it lists.
struct WalkNotes
{
    QStringList unreadableFolders; // folders that can't be listed
    QStringList unnamed;           // names the engine can't spell (not valid UTF-8): files ending with a photo's suffix, folders with '/'
    int links = 0;                 // links named as photos: no photos of their own, dangling or not
};

// Photo files are listed whether or not they can be read, so that those that can't are counted; a
// folder that can't be listed is noted instead. Entries are read as the file system spells them:
// a name the engine can't carry is noted, never taken for another.
void collectPhotos(const QString &folder, QStringList *out, WalkNotes *notes)
{
    if (!folderReadable(folder)) {
        if (notes)
            notes->unreadableFolders.append(QDir::cleanPath(folder));
        return;
    }
    const QByteArray encoded = QFile::encodeName(folder);
    DIR *dir = ::opendir(encoded.constData());
    if (!dir) {
        if (notes)
            notes->unreadableFolders.append(QDir::cleanPath(folder));
        return;
    }
    QStringList files;
    QStringList folders;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw.startsWith('.'))
            continue; // hidden, and "." and ".."
        const QString name = QFile::decodeName(raw);
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat status{};
            if (::lstat((encoded + '/' + raw).constData(), &status) != 0)
                continue;
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        const bool spelled = QFile::encodeName(name) == raw;
        if (type == DT_DIR) {
            if (skippedFolder(name))
                continue;
            if (spelled)
                folders.append(name);
            else if (notes)
                notes->unnamed.append(folder + u'/' + name + u'/');
        } else if ((type == DT_REG || type == DT_LNK) && PhotoAnalyzer::isPhotoFile(name)) {
            if (!spelled) {
                if (notes)
                    notes->unnamed.append(QDir::cleanPath(folder + u'/' + name));
            } else if (type == DT_REG) {
                files.append(name);
            } else if (notes) {
                ++notes->links;
            }
        }
    }
    ::closedir(dir);
    // Files before folders, each by name: the order imports have always met them in.
    files.sort();
    folders.sort();
    // The folder is clean and a name holds no slash: the path is clean as it is.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    for (const QString &name : std::as_const(files))
        out->append(prefix + name);
    for (const QString &name : std::as_const(folders))
        collectPhotos(prefix + name, out, notes);
}

// The collections made from folders, by parent, read once for an import's walk (a library of a
// thousand folders would otherwise ask the catalog a thousand times for a thousand siblings).
// Folders are compared by their real paths, so one kept under another spelling is found.
class FolderCollections
{
public:
    explicit FolderCollections(Catalog &catalog)
    {
        QSqlQuery rows = catalog.run(QStringLiteral("SELECT id, parent_id, dir_path FROM collections WHERE dir_path <> '' ORDER BY id"));
        while (rows.next())
            m_children[rows.value(1).toLongLong()].append({rows.value(0).toLongLong(), rows.value(2).toString()});
    }

    // The one kept under this very spelling first, else the first under another.
    std::optional<qint64> find(RealFolders &real, const QString &dirPath, qint64 parentId) const
    {
        const QList<Child> children = m_children.value(parentId);
        for (const Child &child : children) {
            if (child.dirPath == dirPath)
                return child.id;
        }
        const QString realDir = real.of(dirPath);
        for (const Child &child : children) {
            if (real.of(child.dirPath) == realDir)
                return child.id;
        }
        return std::nullopt;
    }

    void add(qint64 id, qint64 parentId, const QString &dirPath) { m_children[parentId].append({id, dirPath}); }

private:
    struct Child
    {
        qint64 id = 0;
        QString dirPath;
    };
    QHash<qint64, QList<Child>> m_children;
};

qint64 newCollection(Catalog &catalog, const QString &dirPath, qint64 parentId, qint64 sourceId)
{
    QSqlQuery insert = catalog.run(
        QStringLiteral("INSERT INTO collections (id, parent_id, source_id, name, dir_path) VALUES (")
            + IdMarks::next(QStringLiteral("collections")) + QStringLiteral(", ?, ?, ?, ?)"),
        {parentId, sourceId, QFileInfo(dirPath).fileName(), dirPath});
    return insert.isActive() ? insert.lastInsertId().toLongLong() : 0;
}

// Whether a photo may join the collection although a lock covers its real path: only inside that
// lock's own tree, where it is sealed with the lock's key (or left alone while it is closed).
bool joinsItsLock(Catalog &catalog, const std::optional<CollectionLocks::Protection> &lock, qint64 collection)
{
    if (!lock)
        return true;
    if (collection <= 0)
        return false;
    const std::optional<CollectionLocks::Protection> own = CollectionLocks::ofCollection(catalog, collection);
    return own && own->collectionId == lock->collectionId;
}

// The open protected collection a folder belongs to (the lock covering it, else any open one): its
// own folder met below another imported folder (its new files join it), or one of its folders
// renamed or moved, which the collection follows (its folder and, unless the user named it
// otherwise, its name) rather than a public collection being made of its files. A moved folder is
// told by its photos' file names and sizes; their records follow by content (MovedFiles). 0 when
// none is.
qint64 followedCollection(Catalog &catalog, RealFolders &real, const std::optional<CollectionLocks::Protection> &lock, const QString &dirPath,
                          QStringList *leftFolders)
{
    QVariantList locks;
    if (lock) {
        locks << lock->collectionId;
    } else {
        QSqlQuery open = catalog.run(QStringLiteral("SELECT collection_id FROM collection_locks WHERE open <> 0"));
        while (open.next())
            locks << open.value(0);
    }
    struct Own
    {
        qint64 id;
        QString folder;
        QString name;
    };
    QList<Own> tree;
    for (const QVariant &id : std::as_const(locks)) {
        QSqlQuery rows = catalog.run(QStringLiteral("SELECT id, dir_path, name FROM collections WHERE dir_path <> '' AND id IN (")
                                         + NamedTree::collections().subtreeSql() + QStringLiteral(") ORDER BY id"),
                                     {id});
        while (rows.next())
            tree.append({rows.value(0).toLongLong(), rows.value(1).toString(), rows.value(2).toString()});
    }
    const QString realPath = real.of(dirPath);
    for (const Own &own : std::as_const(tree)) {
        if (real.of(own.folder) == realPath)
            return own.id;
    }
    qint64 best = 0;
    int bestFound = 0;
    for (const Own &own : std::as_const(tree)) {
        if (QFileInfo::exists(own.folder))
            continue;
        // Half its photos or more there under their names and sizes.
        int found = 0;
        int photos = 0;
        QSqlQuery names = catalog.run(QStringLiteral("SELECT name, size FROM files WHERE collection_id = ?"), {own.id});
        while (names.next()) {
            ++photos;
            const QFileInfo there(dirPath + u'/' + names.value(0).toString());
            found += there.isFile() && there.size() == names.value(1).toLongLong() ? 1 : 0;
        }
        if (found > 0 && 2 * found >= photos && found > bestFound) {
            best = own.id;
            bestFound = found;
        }
    }
    if (best == 0)
        return 0;
    const auto followed = std::find_if(tree.cbegin(), tree.cend(), [best](const Own &own) { return own.id == best; });
    const bool namedAfterFolder = followed->name == QFileInfo(followed->folder).fileName();
    // Its photos below the folder it left are found by content at the new place (MovedFiles), also on
    // another drive.
    leftFolders->append(followed->folder);
    catalog.run(QStringLiteral("UPDATE collections SET dir_path = ?, name = CASE WHEN ? THEN ? ELSE name END WHERE id = ?"),
                {dirPath, namedAfterFolder, QFileInfo(dirPath).fileName(), best});
    return catalog.ok() ? best : 0;
}

// The collections of an import by folder: those the catalog has for them (or follows to them, a
// protected collection's renamed or moved folder) as the walk begins, none (0) inside a closed
// collection or for a protected folder met under another spelling, and the others made, with the
// imported folder's source, as the walk begins while no protected collection is closed, and
// otherwise only once a photo of theirs is kept (or at the end, where no copy of a closed
// collection's photo was met). A folder of nothing but such copies so leaves no row naming it, not
// even for a moment in the catalog's log.
class FolderPlan
{
public:
    static constexpr qint64 toMake = -1;

    FolderPlan(QString root, qint64 topParent, bool rootIsSource, qint64 jobId)
        : m_root(std::move(root)), m_topParent(topParent), m_rootIsSource(rootIsSource), m_jobId(jobId)
    {
    }

    bool has(const QString &folder) const { return m_ids.contains(folder); }
    // The folder's collection, 0 (none) or toMake.
    qint64 of(const QString &folder) const { return m_ids.value(folder); }
    // The collection a new photo of the folder joins as far as the lock rule asks: its own, or for
    // one to be made, the nearest one above it the catalog has.
    qint64 joins(const QString &folder) const
    {
        const qint64 id = of(folder);
        if (id != toMake)
            return id;
        const QString parent = m_parents.value(folder);
        return parent.isEmpty() ? m_topParent : joins(parent);
    }
    // The folders it left that collections followed.
    const QStringList &leftFolders() const { return m_left; }
    // The folder's photos go to this collection (a flattened import).
    void fix(const QString &folder, qint64 collection) { m_ids.insert(folder, collection); }

    // Plans the folder below `parent` (empty: the imported folder, below the collection asked for).
    void plan(Catalog &catalog, RealFolders &real, FolderCollections &known, const ProtectedPaths &guarded, const QString &folder,
              const QString &parent)
    {
        m_parents.insert(folder, parent);
        const qint64 parentId = parent.isEmpty() ? m_topParent : of(parent);
        // Below a folder that got no collection, none is made either.
        if (!parent.isEmpty() && parentId == 0) {
            m_ids.insert(folder, 0);
            return;
        }
        if (parentId != toMake) {
            if (const std::optional<qint64> existing = known.find(real, folder, parentId)) {
                m_ids.insert(folder, *existing);
                return;
            }
            if (parentId > 0 && CollectionLocks::isClosed(catalog, parentId)) {
                m_ids.insert(folder, 0);
                return;
            }
        }
        const std::optional<CollectionLocks::Protection> lock = guarded.covering(real.of(folder));
        if (!lock || lock->open) {
            if (const qint64 own = followedCollection(catalog, real, lock, folder, &m_left); own > 0) {
                m_ids.insert(folder, own);
                return;
            }
        }
        m_ids.insert(folder, joinsItsLock(catalog, lock, parentId == toMake ? joins(parent) : parentId) ? toMake : 0);
    }

    // Inside a write: the folder's collection, made now (with those above it and the source) when it
    // is to be made; 0 when the catalog refused.
    qint64 make(Catalog &catalog, const QString &folder)
    {
        const qint64 id = of(folder);
        if (id != toMake)
            return id;
        const QString parent = m_parents.value(folder);
        const qint64 parentId = parent.isEmpty() ? m_topParent : make(catalog, parent);
        if (!parent.isEmpty() && parentId <= 0)
            return 0;
        const qint64 made = newCollection(catalog, folder, parentId, source(catalog));
        if (made <= 0)
            return 0;
        m_ids.insert(folder, made);
        if (parent.isEmpty() && !noteRoot(catalog))
            return 0;
        return made;
    }
    // Inside a write: what the job and the source name, the imported folder, touches its collection
    // (TouchedRows), once it has one.
    bool noteRoot(Catalog &catalog)
    {
        const qint64 top = of(m_root);
        if (top <= 0)
            return catalog.ok();
        if (!JobQueue::touchRow(catalog, m_jobId, Touches::of(Touches::Kind::collection, top)))
            return false;
        const qint64 sourceId = source(catalog);
        if (sourceId > 0) {
            const Touches touches = Touches::fromJson(catalog.scalar(QStringLiteral("SELECT touches FROM sources WHERE id = ?"), {sourceId}).toString())
                                        .add(Touches::Kind::collection, top);
            catalog.run(QStringLiteral("UPDATE sources SET touches = ? WHERE id = ?"), {touches.json(), sourceId});
        }
        return catalog.ok();
    }

private:
    // The imported folder as a source, made on first need; 0 for a closed collection's folder under
    // a new name, which is no source: nothing of it comes in.
    qint64 source(Catalog &catalog)
    {
        if (m_sourceId > 0 || !m_rootIsSource)
            return m_sourceId;
        catalog.run(QStringLiteral("INSERT OR IGNORE INTO sources (path) VALUES (?)"), {m_root});
        m_sourceId = catalog.scalar(QStringLiteral("SELECT id FROM sources WHERE path = ?"), {m_root}).toLongLong();
        if (!SourceDrives::note(catalog, m_sourceId, m_root))
            m_sourceId = 0;
        return m_sourceId;
    }

    QString m_root;
    qint64 m_topParent;
    bool m_rootIsSource;
    qint64 m_jobId;
    qint64 m_sourceId = 0;
    QHash<QString, qint64> m_ids;
    QHash<QString, QString> m_parents;
    QStringList m_left;
};

// The lock rule by path through a long import: read again whenever a lock changes.
class GuardedPaths
{
public:
    const ProtectedPaths &now(Catalog &catalog)
    {
        const QString locks = ProtectedPaths::locksNow(catalog);
        if (!m_read || locks != m_locks) {
            m_paths = ProtectedPaths::read(catalog, ProtectedPaths::Links::unmetToo);
            m_locks = locks;
            m_read = true;
        }
        return m_paths;
    }

private:
    ProtectedPaths m_paths;
    QString m_locks;
    bool m_read = false;
};

// One file of a batch: a photo read again, or a new one for a collection.
struct Item
{
    QString path;          // as the catalog keeps it
    qint64 photo = 0;      // read again: the photo's id
    // New: its collection; 0 with a folder: the folder's, made when the photo is kept (a reindex);
    // FolderPlan::toMake: the folder's as the import planned it, made when the photo is kept.
    qint64 collection = 0;
    QString folder;
};

// What became of one file of a batch.
struct Placement
{
    enum Kind {
        updated,    // a known photo read again
        moved,      // a new file that took over a photo whose file is gone
        added,      // a new photo
        locked,     // of a closed collection: left as it was
        guarded,    // a protected collection's file met under another spelling: left out
        unsettled,  // still being written: left for the next import
        failed,     // could not be read, or its preview not stored
        heldCopy,   // a copy of a closed collection's photo: left out as its other photos are
        otherName,  // another name of a photo's file: no photo of its own
        notWritten, // the catalog refused: the batch is undone
    };
    Kind kind;
    QString error{};       // failed: why
    QString named{};       // failed: the file named in the outcome, if any
    QString refusal{};     // failed: why it was refused, counted on its own
    qint64 lock = 0;       // locked, guarded, heldCopy: the protected collection it belongs to, if known
    // A known photo's path held another picture: that photo went missing, this file is new.
    bool displaced = false;
};

struct Tally
{
    // Named in the job beside its result, which counts them all.
    static constexpr int namedAtMost = 100;

    int added = 0;
    int updated = 0;
    int failed = 0;
    int locked = 0;  // of a closed collection: left as they were
    int guarded = 0; // a protected collection's photos met under another spelling: left out
    int moved = 0;   // new files that took over a photo whose file is gone
    int missing = 0; // photos below the folder whose files are gone and were not found
    int displaced = 0; // photos whose paths came to hold other pictures: missing too
    int unsettled = 0; // still being written: left for the next import
    int unreadableFolders = 0;
    int links = 0; // links and other names of photo files: no photos of their own
    int known = 0; // already in the library, unchanged
    int heldCopies = 0;      // copies of a closed collection's photos left out
    QSet<QString> copyFolders; // the folders they were met in
    QString firstError;
    QStringList unreadable; // files, and folders ending with '/'
    QMap<QString, int> refused; // of `failed`, by why they were refused (too large, damaged)
    Touches touches;            // the protected collections what it left out belongs to

    // `path`: a file that could not be read, named in the outcome; `refusal`: why it was refused,
    // counted on its own.
    void fail(const QString &error, const QString &path = QString(), const QString &refusal = QString())
    {
        ++failed;
        if (!refusal.isEmpty())
            ++refused[refusal];
        if (firstError.isEmpty())
            firstError = error;
        name(path);
    }
    void failFolder(const QString &folder)
    {
        ++unreadableFolders;
        name(folder + u'/');
    }
    // What the walk met besides photo files: links, and names that can't be spelled.
    void noteWalk(const WalkNotes &walked)
    {
        links = walked.links;
        for (const QString &unnamed : walked.unnamed) {
            if (unnamed.endsWith(u'/'))
                failFolder(unnamed.chopped(1));
            else
                fail(QStringLiteral("the name of %1 is not valid UTF-8").arg(unnamed), unnamed);
        }
    }
    void count(const Placement &placement)
    {
        displaced += placement.displaced ? 1 : 0;
        touches.add(Touches::Kind::collection, placement.lock);
        switch (placement.kind) {
        case Placement::updated:
            ++updated;
            break;
        case Placement::moved:
            ++moved;
            break;
        case Placement::added:
            ++added;
            break;
        case Placement::locked:
            ++locked;
            break;
        case Placement::guarded:
            ++guarded;
            break;
        case Placement::unsettled:
            ++unsettled;
            break;
        case Placement::failed:
            fail(placement.error, placement.named, placement.refusal);
            break;
        case Placement::heldCopy:
            ++locked;
            ++heldCopies;
            break;
        case Placement::otherName:
            ++links;
            break;
        case Placement::notWritten:
            break;
        }
    }

private:
    void name(const QString &path)
    {
        if (!path.isEmpty() && unreadable.size() < namedAtMost)
            unreadable.append(path);
    }
};

QString foldersText(int count)
{
    return count == 1 ? QStringLiteral("1 folder") : QStringLiteral("%1 folders").arg(count);
}

JobOutcome summary(const Tally &tally, int total)
{
    JobOutcome outcome;
    outcome.unreadable = tally.unreadable;
    outcome.touches = tally.touches;
    // Only a run that met nothing but files it could not read failed; one that met known ones is done.
    if (total > 0 && tally.failed == total && tally.known == 0) {
        outcome.error = QStringLiteral("none of the %1 photos could be read (%2)").arg(total).arg(tally.firstError);
        if (tally.unreadableFolders > 0)
            outcome.error += QStringLiteral(", %1 unreadable").arg(foldersText(tally.unreadableFolders));
        return outcome;
    }
    QStringList parts;
    parts << QStringLiteral("%1 added").arg(tally.added);
    if (tally.updated > 0)
        parts << QStringLiteral("%1 updated").arg(tally.updated);
    if (tally.moved > 0)
        parts << QStringLiteral("%1 moved or renamed").arg(tally.moved);
    int refused = 0;
    for (const int count : tally.refused)
        refused += count;
    if (tally.failed > refused)
        parts << QStringLiteral("%1 unreadable").arg(tally.failed - refused);
    for (auto kind = tally.refused.cbegin(); kind != tally.refused.cend(); ++kind)
        parts << QStringLiteral("%1 %2").arg(kind.value()).arg(kind.key());
    if (tally.unreadableFolders > 0)
        parts << QStringLiteral("%1 unreadable").arg(foldersText(tally.unreadableFolders));
    if (tally.unsettled > 0)
        parts << QStringLiteral("%1 still being written (left for the next import)").arg(tally.unsettled);
    if (tally.locked > 0)
        parts << PassPicture::leftOutText(tally.locked);
    if (tally.guarded > 0)
        parts << QStringLiteral("%1 of a protected collection left out").arg(tally.guarded);
    if (tally.missing > 0)
        parts << QStringLiteral("%1 missing from disk").arg(tally.missing);
    if (tally.links > 0)
        parts << (tally.links == 1 ? QStringLiteral("1 link or other name of a photo file left out")
                                   : QStringLiteral("%1 links or other names of photo files left out").arg(tally.links));
    outcome.result = parts.join(QStringLiteral(", "));
    return outcome;
}

// The collection a new photo of a reindex goes to: the one made from its folder, else a new one.
qint64 folderCollection(Catalog &catalog, const QString &folder, bool create)
{
    const QVariant existing =
        catalog.scalar(QStringLiteral("SELECT id FROM collections WHERE dir_path = ? ORDER BY id LIMIT 1"), {folder});
    if (existing.isValid())
        return existing.toLongLong();
    return create ? newCollection(catalog, folder, 0, 0) : 0;
}

// The photo a known photo's file read again belongs to now, inside the batch's write, before its
// new preview is stored: an earlier file of this run may have taken it, and the content the file
// holds may be another photo's, whose marks follow it (MovedFiles::followContent). 0 when the file
// holds another picture altogether: the photo leaves its path with its picture and marks
// (ReplacedPictures), and the file comes in as a new photo. -1 when the catalog refused.
qint64 ownerOfFile(Catalog &catalog, const FolderImport::Options &options, const Item &item, const PhotoAnalysis &photo,
                   const MovedFiles *moves)
{
    const QVariant now = catalog.scalar(QStringLiteral("SELECT id FROM files WHERE path = ?"), {item.path});
    const qint64 atPath = now.isValid() ? now.toLongLong() : item.photo;
    qint64 target = atPath;
    if (moves && (target = moves->followContent(catalog, target, photo)) < 0)
        return -1;
    if (target == atPath && ReplacedPictures::holdsAnother(catalog, target, photo))
        return ReplacedPictures::displace(catalog, options.cache, target) ? 0 : -1;
    return target;
}

// A known photo's file read again into the photo it belongs to, inside the batch's write.
Placement readAgain(Catalog &catalog, const FolderImport::Options &options, qint64 target, const PhotoAnalysis &photo)
{
    if (!PhotoRows::update(catalog, target, photo) || !MovedFiles::found(catalog, target))
        return {Placement::notWritten};
    options.cache.removeThumbnails(target);
    return {Placement::updated};
}

// A file new to the catalog, inside the batch's write: it takes over the photo whose file moved
// here (MovedFiles::takeOver), else it is a new photo, which gets back what the user gave the same
// file before it went to the Trash (RemovedPhotos::giveBack).
Placement addFile(Catalog &catalog, const FolderImport::Options &options, qint64 collection, const PhotoAnalysis &photo,
                  const MovedFiles *moves)
{
    if (const qint64 moved = moves ? moves->takeOver(catalog, photo, collection, options.cache) : 0; moved != 0)
        return {moved < 0 ? Placement::notWritten : Placement::moved};
    const qint64 id = PhotoRows::insert(catalog, collection, photo);
    if (id == 0)
        return {Placement::notWritten};
    if (options.applyLightroomEdits) {
        const std::optional<LightroomSidecar> sidecar = LightroomSidecar::read(photo.path);
        if (sidecar && sidecar->hasDevelopEdits())
            catalog.run(QStringLiteral("UPDATE files SET edits_applied = 1 WHERE id = ?"), {id});
    }
    if (!RemovedPhotos::giveBack(catalog, id, photo.contentHash, photo.path))
        return {Placement::notWritten};
    return {Placement::added};
}

// Where one analysed file of a batch goes, inside the batch's write: into its photo, or a photo of
// its own; else why it is left out. A known file that holds another picture altogether is a photo
// of its own (ownerOfFile: ReplacedPictures). A file comes back to its photo by four routes, kept
// apart for their own cases: here, a known file read again whose content moved (ownerOfFile:
// MovedFiles::followContent), a new file that is a moved photo's (addFile: MovedFiles::takeOver)
// or one put back from the Trash (addFile: RemovedPhotos::giveBack); and, at the opening of a
// protected tree, a photo catalogued meanwhile at the tree's paths folds into the tree's
// (TreeNewcomers::fold).
Placement placeFile(Catalog &catalog, const FolderImport::Options &options, const ProtectedPaths &protectedPaths, const Item &item,
                    const QString &realPath, const PhotoAnalysis &photo, const MovedFiles *moves, FolderPlan *plan)
{
    const bool update = item.photo > 0;
    // Gone since it was read: its collection closed meanwhile. Nothing of it is stored, not even its
    // preview, which would rest in the clear.
    if (update && !CollectionLocks::isShown(catalog, item.photo))
        return {Placement::locked, {}, {}, {}, 0};
    qint64 collection = update ? catalog.scalar(QStringLiteral("SELECT collection_id FROM files WHERE id = ?"), {item.photo}).toLongLong()
                               : item.collection;
    const std::optional<CollectionLocks::Protection> lock = update ? std::nullopt : protectedPaths.covering(realPath);
    // Its folder got no collection: one inside a closed collection or a protected one's.
    if (!update && collection == 0 && item.folder.isEmpty())
        return {lock && !lock->open ? Placement::locked : Placement::guarded, {}, {}, {}, lock ? lock->collectionId : 0};
    if (!update && collection == 0)
        collection = folderCollection(catalog, item.folder, false);
    // A collection still to be made is judged by the one it is made in.
    const bool toMake = !update && collection == FolderPlan::toMake;
    const qint64 joined = toMake ? plan->joins(item.folder) : collection;
    // A protected collection's photo under another spelling (a link, an alias of its folder) joins
    // no other collection: it would rest there in the clear.
    if (!update && !joinsItsLock(catalog, lock, joined))
        return {Placement::guarded, {}, {}, {}, lock ? lock->collectionId : 0};
    // Judged once the file is known to be no locked collection's, which is never named.
    if (photo.unsettled)
        return {Placement::unsettled};
    if (!photo.error.isEmpty())
        return {Placement::failed, photo.error, item.path, photo.refusal};
    // A copy of a closed collection's photo, wherever it is (another volume, the drive at another
    // mount point), is its own: left out, counted as its other photos are.
    if (const qint64 holder = update ? 0 : protectedPaths.lockOfContent(photo.contentHash, photo.pixelHash); holder > 0)
        return {Placement::heldCopy, {}, {}, {}, holder};
    if (!update && collection == 0) {
        collection = folderCollection(catalog, item.folder, true);
        if (collection == 0)
            return {Placement::notWritten};
    }
    // Decided inside the write: a lock that came first is seen here, and one that comes later seals
    // what this batch stored.
    const PreviewCache::Seal seal = CollectionLocks::sealOf(catalog, *options.keys, toMake ? joined : collection);
    if (seal.guarded && !seal.key) {
        const std::optional<CollectionLocks::Protection> own = CollectionLocks::ofCollection(catalog, toMake ? joined : collection);
        return {Placement::locked, {}, {}, {}, own ? own->collectionId : 0};
    }
    // Before its preview is stored: one left behind for a file that is no photo of its own would
    // rest in the clear, unknown to a lock that comes later.
    if (!update && MovedFiles::otherNameOfPhoto(catalog, photo))
        return {Placement::otherName};
    // Kept: its folder's collection is made now, if it is to be.
    if (toMake && (collection = plan->make(catalog, item.folder)) <= 0)
        return {Placement::notWritten};
    const qint64 owner = update ? ownerOfFile(catalog, options, item, photo, moves) : 0;
    if (owner < 0)
        return {Placement::notWritten};
    QString error;
    if (!PreviewCache::store(photo.previewJpeg, photo.previewFile, seal, &error))
        return {Placement::failed, error};
    if (owner > 0)
        return readAgain(catalog, options, owner, photo);
    Placement placed = addFile(catalog, options, collection, photo, moves);
    placed.displaced = update;
    return placed;
}

// The items of a batch left to read: a photo of a collection closed by now is not read at all
// (asked again at the write).
QList<Item> notLeftOut(Catalog &catalog, const QList<Item> &items, Tally *tally)
{
    QList<Item> batch;
    for (const Item &item : items) {
        const bool closed = item.photo > 0 ? PassPicture::access(catalog, item.photo).leftOut
                                           : item.collection > 0 && CollectionLocks::isClosed(catalog, item.collection);
        if (closed)
            ++tally->locked;
        else
            batch.append(item);
    }
    return batch;
}

// The files analysed in parallel, in their order.
QList<PhotoAnalysis> analyzeAll(const FolderImport::Options &options, const QList<QString> &paths)
{
    const PreviewCache &cache = options.cache;
    const QualityScores::Checks checks = options.checks;
    return QtConcurrent::blockingMapped<QList<PhotoAnalysis>>(options.analysisPool, paths, [&cache, checks](const QString &path) {
        // One file that fails in any way is counted and named; the others go on.
        try {
            return PhotoAnalyzer::analyze(path, cache.previewFileFor(path), checks);
        } catch (const std::exception &failure) {
            PhotoAnalysis failed;
            failed.path = path;
            failed.error = QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(failure.what()));
            return failed;
        }
    });
}

// A JPEG that ends before its picture is left for the next import, unless an import found it so
// before with the same stamp (the catalog keeps it, whatever happened between): then it is damaged.
// One read whole is no longer noted. Inside the batch's write.
void judgeEnd(Catalog &catalog, bool noted, PhotoAnalysis &photo)
{
    if (photo.endsEarly) {
        if (!UnfinishedJpegs::unchangedSinceNoted(catalog, photo.stamp))
            return;
        photo.unsettled = false;
        photo.error = PhotoAnalysis::damagedError(photo.path);
        photo.refusal = PhotoAnalysis::damaged();
    } else if (noted && photo.stamp.inode != 0) {
        UnfinishedJpegs::forget(catalog, photo.stamp);
    }
}

// Inside a write: the job touches the photo a kept file is now, and its collection.
bool touchKept(Catalog &catalog, qint64 job, const Placement &placement, const QString &path)
{
    if (placement.kind != Placement::added && placement.kind != Placement::moved && placement.kind != Placement::updated)
        return true;
    const Touches touches = TouchedRows::ofPhotosAt(catalog, {path});
    return catalog.ok() && JobQueue::touchRow(catalog, job, touches);
}

// Analyses the files of one batch in parallel, then writes them in one transaction.
// New files take over the photos whose files they are (moves): with `moves` only.
// `touchingJob`: a job whose texts name each file (a reindex's paths), which touches, in the same
// write, the photo and collection each one is kept in; a collection made for it meanwhile would
// otherwise seal nothing of the job.
bool processBatch(Catalog &catalog, const FolderImport::Options &options, GuardedPaths &guarded, const QList<Item> &items,
                  Tally *tally, const MovedFiles *moves, FolderPlan *plan = nullptr, qint64 touchingJob = 0)
{
    const QList<Item> batch = notLeftOut(catalog, items, tally);
    QList<QString> paths;
    QStringList realPaths;
    for (const Item &item : batch) {
        paths.append(item.path);
        realPaths.append(RealPath::of(item.path));
    }
    QList<PhotoAnalysis> results = analyzeAll(options, paths);
    return catalog.write([&] {
        const ProtectedPaths &protectedPaths = guarded.now(catalog);
        const bool noted = UnfinishedJpegs::any(catalog);
        for (qsizetype i = 0; i < results.size(); ++i) {
            judgeEnd(catalog, noted, results[i]);
            const Placement placement = placeFile(catalog, options, protectedPaths, batch.at(i), realPaths.at(i), results.at(i), moves, plan);
            if (placement.kind == Placement::notWritten)
                return false;
            if (placement.kind == Placement::heldCopy)
                tally->copyFolders.insert(folderOf(batch.at(i).path));
            tally->count(placement);
            if (touchingJob > 0 && !touchKept(catalog, touchingJob, placement, batch.at(i).path))
                return false;
        }
        return true;
    });
}

int batchSize(const FolderImport::Options &options)
{
    return std::max(4, options.analysisPool->maxThreadCount() * 2);
}

JobOutcome cannotWrite(Catalog &catalog)
{
    return {QStringLiteral("cannot write to the catalog: %1").arg(catalog.lastError()), {}};
}

// Plans the collections of an import in one transaction (FolderPlan): the folder's, then each of
// its sub-folders holding photos. What a flattened import goes into is fixed. False when the catalog
// refused.
bool planCollections(Catalog &catalog, const FolderImport::Options &options, RealFolders &real, GuardedPaths &guarded,
                     const QString &root, const QStringList &files, FolderPlan *plan)
{
    return catalog.write([&] {
        const ProtectedPaths &protectedPaths = guarded.now(catalog);
        if (options.collection && options.flatten) {
            plan->fix(root, *options.collection);
            for (const QString &file : files)
                plan->fix(folderOf(file), *options.collection);
            return plan->noteRoot(catalog);
        }
        FolderCollections known(catalog);
        plan->plan(catalog, real, known, protectedPaths, root, QString());
        for (const QString &file : files) {
            const QString dir = folderOf(file);
            if (plan->has(dir))
                continue;
            // Walk down from the root, planning each level.
            const QStringList parts = dir.mid(root.size() + 1).split(u'/', Qt::SkipEmptyParts);
            QString current = root;
            for (const QString &part : parts) {
                const QString parent = current;
                current += u'/' + part;
                if (!plan->has(current))
                    plan->plan(catalog, real, known, protectedPaths, current, parent);
            }
        }
        // Nothing a walk meets can be a closed collection's copy: every folder gets its collection now.
        if (!protectedPaths.anyClosed()) {
            if (plan->make(catalog, root) <= 0 && plan->of(root) != 0)
                return false;
            for (const QString &file : files) {
                if (plan->of(folderOf(file)) == FolderPlan::toMake && plan->make(catalog, folderOf(file)) <= 0)
                    return false;
            }
        }
        // A folder the catalog has a collection for: the job and the source touch it at once.
        return plan->noteRoot(catalog);
    });
}

// A folder that can't be listed is named unless a locked collection holds it.
void noteUnreadableFolders(const ProtectedPaths &protectedPaths, RealFolders &real, const QStringList &folders, Tally *tally)
{
    for (const QString &folder : folders) {
        const std::optional<CollectionLocks::Protection> lock = protectedPaths.covering(real.of(folder));
        if (lock && !lock->open)
            ++tally->locked;
        else
            tally->failFolder(folder);
    }
}

// What an import's reading of the files its walk met came to.
struct Reading
{
    enum End { done, cancelled, notWritten };
    End end = done;
    QSet<qint64> met{};    // the photos whose files the walk met
    QSet<QString> added{}; // and the files new to the catalog
    int skipped = 0;       // known and unchanged: not read
};

// Reads the files the walk met in batches: a file the catalog knows is read again, as a reindex
// reads it, when its size or time changed since it was read (a stamp that can't be taken: the read
// says why); a new one goes to the collection of its folder.
Reading readFiles(Catalog &catalog, const FolderImport::Options &options, JobControl &control, const QStringList &files,
                  const KnownFiles &known, RealFolders &real, FolderPlan &plan, GuardedPaths &guarded, const MovedFiles &moves,
                  Tally *tally)
{
    Reading reading;
    reading.met.reserve(files.size());
    QList<Item> batch;
    const int size = batchSize(options);
    auto flush = [&]() -> bool {
        if (batch.isEmpty())
            return true;
        const bool ok = processBatch(catalog, options, guarded, batch, tally, &moves, &plan);
        control.advance(int(batch.size()));
        batch.clear();
        return ok;
    };
    for (const QString &file : files) {
        if (control.cancelled())
            return {Reading::cancelled};
        if (const KnownFiles::File *photo = known.find(file, real)) {
            reading.met.insert(photo->id);
            const std::optional<FileStamp> stamp = FileStamp::of(file);
            if (stamp && stamp->matches(photo->size, photo->modTimeNs)) {
                ++reading.skipped;
                control.advance();
                continue;
            }
            batch.append({photo->path, photo->id, 0, QString()});
        } else {
            reading.added.insert(file);
            const QString folder = folderOf(file);
            const qint64 collection = plan.of(folder);
            batch.append({file, 0, collection, collection == FolderPlan::toMake ? folder : QString()});
        }
        if (batch.size() >= size && !flush())
            return {Reading::notWritten};
    }
    if (control.cancelled())
        return {Reading::cancelled};
    if (!flush())
        return {Reading::notWritten};
    return reading;
}

// After the walk: the photos below the folder, and below the imported folders gone as a whole (what
// they left behind not found here), whose files are gone are marked missing. How many are missing,
// -1 when the catalog refused.
int markMissing(Catalog &catalog, const QString &root, const QStringList &goneWhole, const Reading &reading, const KnownFiles &known)
{
    int missing = MovedFiles::markBelow(catalog, root, reading.met, reading.added, &known);
    for (const QString &folder : goneWhole) {
        const int left = missing < 0 ? -1 : MovedFiles::markBelow(catalog, folder, {});
        missing = left < 0 ? -1 : missing + left;
    }
    return missing;
}

} // namespace

QStringList FolderImport::photoFiles(const QString &folder)
{
    QStringList files;
    collectPhotos(QDir::cleanPath(folder), &files, nullptr);
    return files;
}

JobOutcome FolderImport::run(const Options &options, JobControl &control)
{
    Catalog catalog(options.catalogFile);
    if (!catalog.isOpen())
        return {QStringLiteral("cannot open the catalog: %1").arg(catalog.lastError()), {}};

    // Paths are kept as the folder was named, and compared by their real paths: a folder met
    // under another spelling (a link, "/proc/self/root" and its path) is the same folder.
    // As the volume spells it: a case-insensitive volume answers for any letter case.
    const QString root = FolderSpellings().asSpelled(QDir::cleanPath(QFileInfo(options.folder).absoluteFilePath()));
    QStringList files;
    WalkNotes walked;
    collectPhotos(root, &files, &walked);
    Tally tally;
    tally.noteWalk(walked);
    if (walked.unreadableFolders.contains(root) && !ProtectedPaths::read(catalog, ProtectedPaths::Links::unmetToo).hides(RealPath::of(root)))
        return {QStringLiteral("cannot read the folder %1").arg(root), {}};
    control.setTotal(int(files.size()));
    RealFolders real;
    const KnownFiles known = KnownFiles::read(catalog, real);
    GuardedPaths guarded;

    FolderPlan plan(root, options.collection.value_or(0), !guarded.now(catalog).hides(real.of(root)), control.jobId());
    if (!planCollections(catalog, options, real, guarded, root, files, &plan))
        return {QStringLiteral("cannot create the collections: %1").arg(catalog.lastError()), {}};
    noteUnreadableFolders(guarded.now(catalog), real, walked.unreadableFolders, &tally);

    const QStringList imported = MovedFiles::importedFolders(catalog);
    const QStringList goneWhole = SourceDrives::goneFromTheirDrive(catalog, imported);
    // A protected collection followed to its folder's new place (another drive too): its photos below
    // the folder it left are found there by content.
    const MovedFiles moves(QStringList{root} + imported, goneWhole + plan.leftFolders(), files);
    const Reading reading = readFiles(catalog, options, control, files, known, real, plan, guarded, moves, &tally);
    if (reading.end == Reading::cancelled)
        return {};
    if (reading.end == Reading::notWritten)
        return cannotWrite(catalog);
    // The folders of photos it did not keep (already in the library, or unreadable) still get their
    // collections, and the imported folder its own, unless copies of a closed collection's photos
    // were met there: a folder's name would show where they are.
    const bool madeTheRest = catalog.write([&] {
        for (const QString &file : std::as_const(files)) {
            const QString folder = folderOf(file);
            if (plan.of(folder) == FolderPlan::toMake && !tally.copyFolders.contains(folder) && plan.make(catalog, folder) <= 0)
                return false;
        }
        return plan.of(root) != FolderPlan::toMake || tally.heldCopies > 0 || plan.make(catalog, root) > 0;
    });
    if (!madeTheRest)
        return cannotWrite(catalog);
    tally.missing = markMissing(catalog, root, goneWhole, reading, known);
    if (tally.missing < 0)
        return cannotWrite(catalog);
    // The walk met them at their old paths.
    tally.missing += tally.displaced;
    // Grouping compares every pair of photos: an import that stored nothing (and found the groups
    // up to date) leaves them as they are; photos taken over changed their collections.
    if ((tally.moved > 0 || Clusters::stale(catalog)) && !catalog.write([&] { return Clusters::recompute(catalog); }))
        return {QStringLiteral("cannot group similar photos: %1").arg(catalog.lastError()), {}};
    tally.known = reading.skipped;
    // Files whose names can't be spelled count among those met, unread.
    const auto unnamedFiles = std::count_if(walked.unnamed.cbegin(), walked.unnamed.cend(), [](const QString &path) { return !path.endsWith(u'/'); });
    JobOutcome outcome = summary(tally, int(files.size() - reading.skipped + unnamedFiles));
    if (outcome.error.isEmpty() && reading.skipped > 0)
        outcome.result += QStringLiteral(", %1 already in the library").arg(reading.skipped);
    // What its texts name: the folder, and the files and folders it could not read.
    outcome.touches.add(Touches::Kind::collection, plan.joins(root));
    for (const QString &named : std::as_const(outcome.unreadable)) {
        QString folder = named.endsWith(u'/') ? named.chopped(1) : folderOf(named);
        while (!plan.has(folder) && folder.size() > root.size())
            folder = folderOf(folder);
        outcome.touches.add(Touches::Kind::collection, plan.joins(folder));
    }
    return outcome;
}

JobOutcome FolderImport::reindex(const Options &options, const QStringList &paths, JobControl &control)
{
    Catalog catalog(options.catalogFile);
    if (!catalog.isOpen())
        return {QStringLiteral("cannot open the catalog: %1").arg(catalog.lastError()), {}};
    control.setTotal(int(paths.size()));

    // A file the catalog knows is read again; a new one goes to the collection of its folder,
    // made only once the photo is kept, so a file that can't be read leaves no collection behind.
    QList<Item> updates;
    QList<Item> inserts;
    Tally tally;
    // A file named twice, or under two spellings, is read once.
    QSet<QString> named;
    int repeated = 0;
    FolderSpellings spellings;
    for (const QString &raw : paths) {
        const QString path = QDir::cleanPath(raw);
        if (!DiskFile::look(path, &spellings).present() || QFileInfo(path).isDir()) {
            const QVariant gone = catalog.scalar(QStringLiteral("SELECT id FROM files WHERE path = ?"), {path});
            tally.fail(gone.isValid() ? MovedFiles::markGone(catalog, gone.toLongLong(), path)
                                      : QStringLiteral("%1 does not exist").arg(path));
            continue;
        }
        const QString real = RealPath::of(path);
        if (named.contains(real)) {
            ++repeated;
            continue;
        }
        named.insert(real);
        // A known photo is read again under the path the catalog knows it by: its preview is named
        // after that path, and one named after another spelling would leave the old one behind,
        // unsealed when its collection is protected later.
        QString known = path;
        QVariant id = catalog.scalar(QStringLiteral("SELECT id FROM files WHERE path = ?"), {path});
        if (!id.isValid() && real != path) {
            id = catalog.scalar(QStringLiteral("SELECT id FROM files WHERE path = ?"), {real});
            known = real;
        }
        if (id.isValid())
            updates.append({known, id.toLongLong(), 0, QString()});
        else
            inserts.append({path, 0, 0, QFileInfo(path).path()});
    }
    control.advance(tally.failed + repeated);

    GuardedPaths guarded;
    const int size = batchSize(options);
    const MovedFiles moves(MovedFiles::importedFolders(catalog));
    for (const QList<Item> *items : {&updates, &inserts}) {
        QList<Item> batch;
        for (qsizetype i = 0; i < items->size(); ++i) {
            if (control.cancelled())
                return {};
            batch.append(items->at(i));
            if (batch.size() < size && i + 1 < items->size())
                continue;
            if (!processBatch(catalog, options, guarded, batch, &tally, &moves, nullptr, control.jobId()))
                return cannotWrite(catalog);
            control.advance(int(batch.size()));
            batch.clear();
        }
    }
    if (!catalog.write([&] { return Clusters::recompute(catalog); }))
        return {QStringLiteral("cannot group similar photos: %1").arg(catalog.lastError()), {}};
    tally.missing = tally.displaced;
    return summary(tally, int(paths.size()) - repeated);
}
