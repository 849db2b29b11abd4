#include "protection/LockWorkflow.h"

#include "base/HandOff.h"
#include "base/HashPool.h"
#include "base/TestHolds.h"
#include "catalog/Catalog.h"
#include "catalog/KeptAnswers.h"
#include "catalog/NamedTree.h"
#include "catalog/SaveReply.h"
#include "crypto/LockCrypto.h"
#include "disk/FileIdentity.h"
#include "disk/RealPath.h"
#include "http/BodyReader.h"
#include "http/QueryReader.h"
#include "jobs/JobQueue.h"
#include "pictures/Galleries.h"
#include "protection/CollectionLocks.h"
#include "protection/LockUpkeep.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QtConcurrent>

#include <algorithm>
#include <functional>

namespace LockWorkflow {

namespace {

struct Hashed
{
    QByteArray verifier;
    QByteArray salt;
    std::optional<SecretKey> key;
    QByteArray publicKey; // of a new lock
};

// A photo of the tree whose pictures a lock or unlock job seals or opens.
struct TreePhoto
{
    qint64 id;
    QString preview; // full path; empty when the photo has none
};

struct LockRow
{
    QByteArray verifier;
    QByteArray salt;
    QString state;
};

std::optional<LockRow> lockRow(Catalog &catalog, qint64 id)
{
    QSqlQuery row = catalog.run(QStringLiteral("SELECT verifier, salt, state FROM collection_locks WHERE collection_id = ?"), {id});
    if (!row.next())
        return std::nullopt;
    return LockRow{row.value(0).toByteArray(), row.value(1).toByteArray(), row.value(2).toString()};
}

QList<TreePhoto> photosOfTree(const Parts &parts, qint64 id)
{
    QList<TreePhoto> photos;
    QSqlQuery rows = parts.catalog->run(QStringLiteral("SELECT id, cache_path FROM files WHERE collection_id IN (")
                                              + NamedTree::collections().subtreeSql() + QStringLiteral(") ORDER BY id"),
                                          {id});
    while (rows.next()) {
        const QString name = rows.value(1).toString();
        photos.append({rows.value(0).toLongLong(), name.isEmpty() ? QString() : parts.cache.previewPath(name)});
    }
    return photos;
}

QString collectionName(Catalog &catalog, qint64 id)
{
    return catalog.scalar(QStringLiteral("SELECT name FROM collections WHERE id = ?"), {id}).toString();
}

// Runs one statement in its own write on a connection of the calling worker.
bool writeOnOwnConnection(const QString &catalogFile, const QString &sql, const QVariantList &values)
{
    Catalog catalog(catalogFile);
    return catalog.isOpen() && catalog.write([&] {
        catalog.run(sql, values);
        return catalog.ok();
    });
}

// Seals (or opens) every preview of the photos and their copies in the web galleries, and drops
// their renderings, which are made again in memory while the collection is open.
JobOutcome changePreviews(const QList<TreePhoto> &photos, const SecretKey &key, bool sealing, const PreviewCache &cache,
                          const Galleries &galleries, qint64 collectionId, JobControl &control)
{
    control.setTotal(photos.size());
    QStringList failures;
    QSet<qint64> ids;
    for (const TreePhoto &photo : photos) {
        ids.insert(photo.id);
        cache.removeThumbnails(photo.id);
        QString error;
        if (!photo.preview.isEmpty() && QFileInfo::exists(photo.preview)) {
            const bool done = sealing ? LockCrypto::sealFile(photo.preview, key, &error)
                                      : LockCrypto::openFile(photo.preview, key, &error);
            if (!done)
                failures << error;
        }
        control.advance();
    }
    // A rendering made while this ran (from the plain preview it had then) goes as well.
    for (const TreePhoto &photo : photos)
        cache.removeThumbnails(photo.id);
    if (sealing)
        galleries.sealCopies(ids, collectionId, key, &failures);
    else
        galleries.openCopies(collectionId, key, &failures);
    if (!failures.isEmpty())
        return {QStringLiteral("%1 previews could not be changed: %2").arg(failures.size()).arg(failures.first()), {}};
    return {};
}

// On a connection of the calling worker: see LockUpkeep::forgetLinkedPhotos.
QString forgetLinkedPhotos(const QString &catalogFile, qint64 lockId, const PreviewCache &cache, const Galleries &galleries,
                           const SecretKey &key)
{
    Catalog catalog(catalogFile);
    if (!catalog.isOpen())
        return QStringLiteral("The catalog could not be opened.");
    return LockUpkeep::forgetLinkedPhotos(catalog, lockId, cache, galleries, key);
}

QFuture<Hashed> hashOffThread(const Parts &parts, const std::optional<LockRow> &existing, const QString &password)
{
    return parts.hashPool->run([existing, password]() {
        Hashed hashed;
        if (existing) {
            // Checking a password: the key only when it is the right one.
            if (LockCrypto::verify(existing->verifier, password))
                hashed.key = LockCrypto::deriveKey(password, existing->salt, existing->verifier);
            return hashed;
        }
        hashed.verifier = LockCrypto::makeVerifier(password, LockCrypto::Checked::oncePerUnlock);
        hashed.salt = LockCrypto::newSalt();
        hashed.key = LockCrypto::deriveKey(password, hashed.salt, hashed.verifier);
        if (hashed.key)
            hashed.publicKey = LockCrypto::publicSealKey(*hashed.key);
        return hashed;
    });
}

Reply locksUnavailable()
{
    return Reply::error(QStringLiteral("Collection locks are not available: the crypto library could not start."), 500);
}

Reply wrongPassword()
{
    return Reply::error(QStringLiteral("Wrong password."), 403);
}

Reply notProtected()
{
    return Reply::error(QStringLiteral("This collection is not locked."), 409);
}

Reply closedMeanwhile()
{
    return Reply::error(QStringLiteral("The collection was closed while its password was being checked: it stays closed."), 409);
}

// The collection named by the path and the body's password; a reply when either is missing.
std::optional<Reply> readLockRequest(const Request &request, const Parts &parts, qint64 *id, QString *password)
{
    if (!QueryReader::pathId(request, 0, id))
        return QueryReader::badId(request, 0);
    BodyReader body(request);
    *password = body.text(QStringLiteral("password"));
    if (!body.ok())
        return body.reply();
    const NamedTree collections = NamedTree::collections();
    if (!collections.exists(*parts.catalog, *id))
        return collections.notFound(*id);
    request.touch(Touches::of(Touches::Kind::collection, *id));
    if (!LockCrypto::ready())
        return locksUnavailable();
    return std::nullopt;
}

// The first collection outside the tree of `id` that is made from one of its folders (under any
// spelling, or as the same folder by identity), or from a folder within one, or that holds photos
// lying in one: protecting the tree would leave that collection's copies of them in the clear, or
// take them from it.
std::optional<QString> collectionSharingFolders(Catalog &catalog, qint64 id)
{
    const QString tree = QStringLiteral("(") + NamedTree::collections().subtreeSql() + u')';
    QStringList folders;
    QSqlQuery own = catalog.run(QStringLiteral("SELECT dir_path FROM collections WHERE dir_path <> '' AND id IN ") + tree, {id});
    while (own.next())
        folders << own.value(0).toString();
    own.finish();
    if (folders.isEmpty())
        return std::nullopt;
    RealFolders real;
    QStringList realFolders;
    QSet<FileIdentity> identities;
    for (const QString &folder : std::as_const(folders)) {
        realFolders << real.of(folder);
        if (const std::optional<FileIdentity> identity = FileIdentity::of(folder))
            identities.insert(*identity);
    }
    const auto inside = [&](const QString &path) {
        const QString realPath = real.of(path);
        for (const QString &folder : std::as_const(realFolders)) {
            if (RealPath::isWithin(realPath, folder))
                return true;
        }
        const std::optional<QList<FileIdentity::Step>> steps = FileIdentity::upwards(path);
        return steps && std::any_of(steps->cbegin(), steps->cend(), [&](const FileIdentity::Step &step) {
                   return identities.contains(step.identity);
               });
    };
    QSqlQuery others = catalog.run(QStringLiteral("SELECT name, dir_path FROM collections WHERE dir_path <> '' AND id NOT IN ") + tree
                                       + QStringLiteral(" ORDER BY id"),
                                   {id});
    while (others.next()) {
        if (inside(others.value(1).toString()))
            return others.value(0).toString();
    }
    others.finish();
    for (const QString &folder : std::as_const(folders) + realFolders) {
        const QVariant holder = catalog.scalar(QStringLiteral("SELECT c.name FROM files f JOIN collections c ON c.id = f.collection_id"
                                                              " WHERE substr(f.path, 1, length(?) + 1) = ? || '/' AND f.collection_id"
                                                              " NOT IN ")
                                                   + tree + QStringLiteral(" LIMIT 1"),
                                               {folder, folder, id});
        if (holder.isValid())
            return holder.toString();
    }
    return std::nullopt;
}

std::optional<Reply> refusedForSharedFolders(Catalog &catalog, qint64 id)
{
    if (const std::optional<QString> other = collectionSharingFolders(catalog, id))
        return Reply::error(QStringLiteral("The collection \u201C%1\u201D holds this collection's folder too: delete one of the two before"
                                           " protecting either.")
                                .arg(*other),
                            409);
    return std::nullopt;
}

// Closes the protected collection on a connection of the calling worker: its tree leaves the
// catalog sealed, and the catalog's log keeps no older page of it. The photos it took out go to
// `taken`. Empty, or what failed; `closed` says whether it is closed all the same.
QString closeOnOwnConnection(const QString &catalogFile, qint64 id, QList<SealedCollections::Photo> *taken, bool *closed,
                             const PreviewCache &cache, const Galleries &galleries, const std::optional<SecretKey> &key)
{
    *closed = false;
    Catalog catalog(catalogFile);
    if (!catalog.isOpen())
        return QStringLiteral("The catalog could not be opened: %1").arg(catalog.lastError());
    QList<SealedCollections::Photo> joined;
    if (!catalog.write([&] { return SealedCollections::close(catalog, id, taken, &joined); }))
        return QStringLiteral("The collection could not be closed: %1").arg(catalog.lastError());
    *closed = true;
    LockUpkeep::sealPicturesLeftClear(id, joined, key, cache, galleries);
    // The log is emptied whatever became of the links: it must keep no older page of the tree.
    const QString linksFailed = LockUpkeep::forgetLinkedPhotos(catalog, id, cache, galleries, key);
    if (!catalog.rewriteFile())
        return QStringLiteral("The collection is closed, but the catalog's log could not be emptied: %1").arg(catalog.lastError());
    return linksFailed;
}

// Closes the collection on the seal pool; back on the HTTP thread its key is forgotten once it is
// closed, so the engine never says closed while it could still serve, and a 2xx answer is kept under
// `writeKey` (a close again changes nothing). A lock being set hands its key over (`lockKey`): the
// previews its job has not sealed yet are sealed with it, not lost.
Reply closeLater(const Parts &parts, qint64 id, Reply answer, const WriteKeyPtr &writeKey,
                 const std::optional<SecretKey> &lockKey = std::nullopt)
{
    const std::optional<LockRow> row = lockRow(*parts.catalog, id);
    const bool locking = row && row->state == u"locking";
    QFuture<std::pair<Reply, bool>> closing =
        QtConcurrent::run(parts.sealPool, [file = parts.library.catalogFile(), id, key = lockKey ? lockKey : parts.keys->key(id),
                                             cache = parts.cache,
                                             galleries = Galleries(parts.library.galleryDir()), locking, answer = std::move(answer)] {
            QList<SealedCollections::Photo> taken;
            bool closed = false;
            const QString failed = closeOnOwnConnection(file, id, &taken, &closed, cache, galleries, key);
            if (closed && locking)
                LockUpkeep::sealPicturesLeftClear(id, taken, key, cache, galleries);
            return std::pair<Reply, bool>{failed.isEmpty() ? answer : Reply::error(failed, 500), closed};
        });
    return Reply::later(handOff(closing, parts.jobs, [keys = parts.keys, catalog = parts.catalog, id, writeKey](std::pair<Reply, bool> done) {
        if (done.second)
            keys->forget(id);
        return SaveReply::kept(*catalog, writeKey, done.first);
    }));
}

// On the HTTP thread, once the password is hashed: keeps the verifier, salt and public key, opens
// the collection for this run and queues the job that seals its previews, in one write that keeps
// the answer (the job) under `key`. A close asked since the lock was (`asked`) wins: the collection
// is protected and closed at once.
Reply startLocking(const Parts &parts, const WriteKeyPtr &key, qint64 id, Hashed hashed, quint64 asked)
{
    Catalog &catalog = *parts.catalog;
    if (hashed.verifier.isEmpty() || !hashed.key || hashed.publicKey.isEmpty())
        return Reply::error(QStringLiteral("The password could not be hashed."), 500);
    if (CollectionLocks::touchesLock(catalog, id)) // another lock came first
        return Reply::error(QStringLiteral("This collection, or one above or below it, is already protected."), 409);
    if (const std::optional<Reply> refused = refusedForSharedFolders(catalog, id))
        return *refused;
    const bool closedSince = parts.closes->now(id) != asked;
    // A picture judged clear before now is on disk before the sweep below lists it, or never.
    parts.lockEpoch->lockBegins();
    const QString file = parts.library.catalogFile();
    const PreviewCache cache = parts.cache;
    const SecretKey secret = *hashed.key;
    const Galleries galleries(parts.library.galleryDir());
    Reply answer;
    const bool kept = catalog.write([&] {
        catalog.run(QStringLiteral("INSERT INTO collection_locks (collection_id, verifier, salt, state, open, seal_key)"
                                   " VALUES (?, ?, ?, 'locking', 1, ?)"),
                    {id, QString::fromLatin1(hashed.verifier), hashed.salt, hashed.publicKey});
        if (!catalog.ok())
            return false;
        // The key is there before the job that seals with it starts, once this is saved.
        if (!closedSince)
            catalog.whenWritten([keys = parts.keys, id, secret](bool committed) {
                if (committed)
                    keys->put(id, secret);
            });
        const QList<TreePhoto> photos = photosOfTree(parts, id);
        const qint64 job = parts.jobs->add(
            QStringLiteral("lock"), QStringLiteral("Lock \u201C%1\u201D").arg(collectionName(catalog, id)),
            [photos, secret, cache, galleries, file, id](JobControl &control) {
                TestHolds::reach("lock-job");
                const QString linksFailed = forgetLinkedPhotos(file, id, cache, galleries, secret);
                JobOutcome outcome = changePreviews(photos, secret, true, cache, galleries, id, control);
                if (outcome.error.isEmpty() && !linksFailed.isEmpty())
                    outcome.error = linksFailed;
                if (outcome.error.isEmpty()
                    && !writeOnOwnConnection(file, QStringLiteral("UPDATE collection_locks SET state = 'locked' WHERE collection_id = ?"),
                                             {id}))
                    outcome.error = QStringLiteral("The lock could not be recorded.");
                return outcome;
            });
        parts.jobs->touch(job, Touches::of(Touches::Kind::collection, id));
        if (key)
            key->touch(Touches::of(Touches::Kind::job, job));
        answer = Reply::json(*parts.jobs->job(job));
        // Closed meanwhile, it is answered as refused: nothing is kept.
        return closedSince || KeptAnswers::keep(catalog, key, answer);
    });
    if (!kept)
        return SaveReply::failed(catalog);
    if (closedSince)
        return closeLater(parts,
                          id,
                          Reply::error(QStringLiteral("The collection was closed while its lock was being set: it is protected and"
                                                      " closed; its password opens it."),
                                       409),
                          nullptr,
                          secret);
    return answer;
}

} // namespace

Reply lock(const Request &request, const Parts &parts)
{
    qint64 id = 0;
    QString password;
    if (const std::optional<Reply> bad = readLockRequest(request, parts, &id, &password))
        return *bad;
    if (password.isEmpty())
        return Reply::error(QStringLiteral("A password is needed."), 400);
    if (CollectionLocks::touchesLock(*parts.catalog, id))
        return Reply::error(QStringLiteral("This collection, or one above or below it, is already protected."), 409);
    if (const std::optional<Reply> refused = refusedForSharedFolders(*parts.catalog, id))
        return *refused;
    const quint64 asked = parts.closes->now(id);
    return Reply::later(handOff(hashOffThread(parts, std::nullopt, password), parts.jobs,
                                [parts, id, asked, key = request.writeKey](Hashed hashed) {
        return startLocking(parts, key, id, std::move(hashed), asked);
    }));
}

namespace {

struct Opened
{
    Reply reply;
    std::optional<SecretKey> key;
};

// Brings a protected collection's tree back into the catalog with its key, on a connection of the
// calling worker, unless a close was asked since the request came (`asked`).
Opened openOnOwnConnection(const QString &catalogFile, qint64 id, const SecretKey &key, const CloseCount &closes, quint64 asked,
                           const PreviewCache &cache, const Galleries &galleries)
{
    Catalog catalog(catalogFile);
    if (!catalog.isOpen())
        return {Reply::error(QStringLiteral("The catalog could not be opened: %1").arg(catalog.lastError()), 500), {}};
    bool closedSince = false;
    SealedCollections::Opening opening;
    const bool opened = catalog.write([&] {
        closedSince = closes.now(id) != asked;
        return !closedSince && SealedCollections::open(catalog, id, key, &opening);
    });
    if (closedSince)
        return {closedMeanwhile(), {}};
    if (!opened) {
        // The write that failed may have left the tree's pages in the log: emptied before the answer.
        const QString reason = catalog.lastError();
        if (!catalog.truncateLog())
            return {Reply::error(QStringLiteral("The collection could not be opened, and stays locked: %1; the catalog's log could not be"
                                                " emptied: %2")
                                     .arg(reason, catalog.lastError()),
                                 500),
                    {}};
        return {Reply::error(QStringLiteral("The collection could not be opened, and stays locked: %1").arg(reason), 500), {}};
    }
    LockUpkeep::seeToFoldedPictures(id, opening, key, cache, galleries);
    // The photos catalogued while it was closed that are its own now.
    return {Reply::json(QJsonObject{{QStringLiteral("folded"), opening.folded}}), key};
}

// Checks the body's password against the collection's lock off the HTTP thread; a wrong password
// is refused, the right one brings the collection's tree back (see openOnOwnConnection) and its
// key goes to `opened` back on the HTTP thread, unless a close came meanwhile.
Reply withOpenedLock(const Request &request, const Parts &parts,
                     std::function<Reply(const Parts &parts, qint64 id, const SecretKey &key, const Reply &openedReply)> opened)
{
    qint64 id = 0;
    QString password;
    if (const std::optional<Reply> bad = readLockRequest(request, parts, &id, &password))
        return *bad;
    const std::optional<LockRow> row = lockRow(*parts.catalog, id);
    if (!row)
        return notProtected();
    const quint64 asked = parts.closes->now(id);
    return Reply::later(handOff(hashOffThread(parts, row, password), parts.jobs,
                                [parts, id, asked, opened = std::move(opened)](Hashed hashed) mutable {
        if (!hashed.key)
            return wrongPassword();
        QFuture<Opened> unsealed = QtConcurrent::run(parts.sealPool, [file = parts.library.catalogFile(), id, key = *hashed.key,
                                                                         closes = parts.closes, asked, cache = parts.cache,
                                                                         galleries = Galleries(parts.library.galleryDir())] {
            return openOnOwnConnection(file, id, key, *closes, asked, cache, galleries);
        });
        return Reply::later(handOff(unsealed, parts.jobs, [parts, id, asked, opened = std::move(opened)](Opened done) {
            if (!done.key)
                return done.reply;
            // Opened in the catalog, but a close came since: that close seals it again.
            if (parts.closes->now(id) != asked)
                return closedMeanwhile();
            return opened(parts, id, *done.key, done.reply);
        }));
    }));
}

} // namespace

// Opening changes nothing that outlives this run (every start closes the locks), and opening what is
// open changes nothing: the answer is kept once the collection is open.
Reply unlock(const Request &request, const Parts &parts)
{
    return withOpenedLock(request, parts, [writeKey = request.writeKey](const Parts &parts, qint64 id, const SecretKey &key,
                                                                          const Reply &openedReply) {
        parts.keys->put(id, key);
        return SaveReply::kept(*parts.catalog, writeKey, openedReply);
    });
}

namespace {

// On the HTTP thread, once the collection is open: the protection goes, in one write with the job
// that opens its previews for good, which keeps the answer (the job) under `writeKey`.
Reply startUnlocking(const Parts &parts, const WriteKeyPtr &writeKey, qint64 id, const SecretKey &key)
{
    Catalog &catalog = *parts.catalog;
    parts.keys->put(id, key);
    return SaveReply::answer(catalog, writeKey, [&]() -> std::optional<Reply> {
        catalog.run(QStringLiteral("UPDATE collection_locks SET state = 'unlocking' WHERE collection_id = ?"), {id});
        const QList<TreePhoto> photos = photosOfTree(parts, id);
        const QString file = parts.library.catalogFile();
        const PreviewCache cache = parts.cache;
        const std::shared_ptr<LockKeys> keys = parts.keys;
        const Galleries galleries(parts.library.galleryDir());
        const qint64 job = parts.jobs->add(
            QStringLiteral("unlock"), QStringLiteral("Remove protection from \u201C%1\u201D").arg(collectionName(catalog, id)),
            [photos, key, cache, galleries, file, id, keys](JobControl &control) {
                JobOutcome outcome = changePreviews(photos, key, false, cache, galleries, id, control);
                if (!outcome.error.isEmpty())
                    return outcome;
                // Closed again while this ran: its tree comes back before the protection goes.
                Catalog catalog(file);
                SealedCollections::Opening opening;
                const bool removed = catalog.isOpen() && catalog.write([&] {
                    if (!SealedCollections::open(catalog, id, key, &opening))
                        return false;
                    catalog.run(QStringLiteral("DELETE FROM collection_locks WHERE collection_id = ?"), {id});
                    return catalog.ok();
                });
                if (!removed) {
                    catalog.truncateLog();
                    outcome.error = QStringLiteral("The protection could not be removed from the catalog: %1").arg(catalog.lastError());
                } else {
                    // Unprotected now: what the folded photos leave goes, nothing is sealed.
                    LockUpkeep::seeToFoldedPictures(id, opening, std::nullopt, cache, galleries);
                    keys->forget(id);
                }
                return outcome;
            });
        parts.jobs->touch(job, Touches::of(Touches::Kind::collection, id));
        if (writeKey)
            writeKey->touch(Touches::of(Touches::Kind::job, job));
        return Reply::json(*parts.jobs->job(job));
    });
}

} // namespace

Reply removeLock(const Request &request, const Parts &parts)
{
    return withOpenedLock(request, parts, [writeKey = request.writeKey](const Parts &parts, qint64 id, const SecretKey &key,
                                                                          const Reply &) {
        return startUnlocking(parts, writeKey, id, key);
    });
}

Reply relock(const Request &request, const Parts &parts)
{
    qint64 id = 0;
    if (!QueryReader::pathId(request, 0, &id))
        return QueryReader::badId(request, 0);
    const NamedTree collections = NamedTree::collections();
    Catalog &catalog = *parts.catalog;
    if (!collections.exists(catalog, id))
        return collections.notFound(id);
    request.touch(Touches::of(Touches::Kind::collection, id));
    // Asked before anything else: an unlock or a lock of this collection asked before now leaves it
    // closed, also one whose lock is not in place yet.
    parts.closes->close(id);
    // Closing what is not protected changes nothing and is no error: the application closes its side
    // whatever the answer.
    const std::optional<LockRow> row = lockRow(catalog, id);
    if (!row)
        return SaveReply::kept(catalog, request.writeKey, Reply::json(QJsonObject{}));
    // Its protection is going with its password: its previews are being opened for good.
    if (row->state == u"unlocking")
        return Reply::error(QStringLiteral("The protection of this collection is being removed: it is not closed."), 409);
    // A write outside the catalog judged while it was open ends before, or is not made (LockEpoch).
    parts.lockEpoch->collectionCloses();
    return closeLater(parts, id, Reply::json(QJsonObject{}), request.writeKey);
}

namespace {

// The verifiers of the locks, by lock.
QHash<qint64, QByteArray> verifiersOf(Catalog &catalog, const QList<qint64> &locks)
{
    QHash<qint64, QByteArray> verifiers;
    for (const qint64 lock : locks)
        verifiers.insert(lock, catalog.scalar(QStringLiteral("SELECT verifier FROM collection_locks WHERE collection_id = ?"), {lock})
                                   .toByteArray());
    return verifiers;
}

// What a check of the passwords of a tree's locks found.
struct CheckedTree
{
    bool right = false;
    QList<SealedCollections::Photo> sealed; // the photos its closed collections hold
};

} // namespace

Reply deleteTree(const Request &request, const Parts &parts, qint64 id, const QList<qint64> &locks, TreeRemoval remove)
{
    if (request.body.trimmed().isEmpty())
        return Reply::error(QStringLiteral("This collection is protected: deleting it needs its password."), 403);
    BodyReader body(request);
    const QString password = body.text(QStringLiteral("password"));
    if (!body.ok())
        return body.reply();
    if (!LockCrypto::ready())
        return locksUnavailable();
    Catalog &catalog = *parts.catalog;
    const QHash<qint64, QByteArray> verifiers = verifiersOf(catalog, locks);
    QHash<qint64, QByteArray> sealedSalts;
    for (const qint64 lock : locks) {
        if (SealedCollections::isSealed(catalog, lock))
            sealedSalts.insert(lock, catalog.scalar(QStringLiteral("SELECT salt FROM collection_locks WHERE collection_id = ?"), {lock})
                                         .toByteArray());
    }
    // The photos a closed collection holds are known with its key only: their previews go too.
    QFuture<CheckedTree> checked = parts.hashPool->run([verifiers, sealedSalts, password, file = parts.library.catalogFile()] {
        CheckedTree checked;
        for (auto it = verifiers.cbegin(); it != verifiers.cend(); ++it) {
            if (!LockCrypto::verify(it.value(), password))
                return checked;
        }
        Catalog catalog(file);
        for (auto it = sealedSalts.cbegin(); it != sealedSalts.cend(); ++it) {
            const std::optional<SecretKey> key = LockCrypto::deriveKey(password, it.value(), verifiers.value(it.key()));
            const std::optional<QList<SealedCollections::Photo>> photos =
                key && catalog.isOpen() ? SealedCollections::photos(catalog, it.key(), *key) : std::nullopt;
            if (!photos)
                return checked;
            checked.sealed += *photos;
        }
        checked.right = true;
        return checked;
    });
    return Reply::later(handOff(checked, parts.jobs, [parts, id, verifiers, remove = std::move(remove)](CheckedTree checked) {
        if (!checked.right)
            return wrongPassword();
        Catalog &catalog = *parts.catalog;
        const NamedTree collections = NamedTree::collections();
        if (!collections.exists(catalog, id))
            return collections.notFound(id);
        // A lock set meanwhile was not asked for: its password is needed as well.
        const QList<qint64> now = CollectionLocks::locksOfTree(catalog, id);
        for (const qint64 lock : now) {
            if (!verifiers.contains(lock))
                return wrongPassword();
        }
        Reply done = remove(id, checked.sealed);
        if (done.status == 200) {
            const Galleries galleries(parts.library.galleryDir());
            for (const qint64 lock : now) {
                parts.keys->forget(lock);
                galleries.forgetCopiesOf(lock);
            }
        }
        return done;
    }));
}

} // namespace LockWorkflow
