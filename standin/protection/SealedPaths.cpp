/*
 * Turns paths, content hashes and pixel hashes into salted SHA-256 digests, and tells which closed
 * lock a met file belongs to. record() stores the digests under the lock's id, forget() deletes
 * them, and Digests::read() loads those of closed locks into memory, where later changes to the
 * table don't show. Recording and lookup share the same digest functions, so changing one leaves
 * the rows already stored unmatched.
 */
#include "protection/SealedPaths.h"

#include "catalog/Catalog.h"
#include "disk/RealPath.h"

#include <QCryptographicHash>
#include <QDir>

namespace SealedPaths {

namespace {

// A digest of one kind, salted with a lock's salt.
QByteArray salted(QByteArrayView kind, const QByteArray &salt, const QByteArray &text)
{
    // The kind goes in first, so the same text hashed as content and as pixels gives two different
    // digests.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(kind);
    hash.addData(salt);
    hash.addData(QByteArrayView("\n"));
    hash.addData(text);
    return hash.result();
}

} // namespace

QByteArray digest(const QByteArray &salt, const QString &path)
{
    // cleanPath() makes /photos//trip/ and /photos/trip one digest. It doesn't resolve links,
    // which is why record() adds the real path too.
    return salted("korimbel sealed path\n", salt, QDir::cleanPath(path).toUtf8());
}

QByteArray contentDigest(const QByteArray &salt, const QString &contentHash)
{
    return salted("korimbel sealed content\n", salt, contentHash.toLatin1());
}

QByteArray pixelDigest(const QByteArray &salt, const QString &pixelHash)
{
    return salted("korimbel sealed pixels\n", salt, pixelHash.toLatin1());
}

void record(Catalog &catalog, qint64 lockId, const QStringList &folders, const QStringList &files, const QStringList &contentHashes,
            const QStringList &pixelHashes)
{
    const QByteArray salt = catalog.scalar(QStringLiteral("SELECT salt FROM collection_locks WHERE collection_id = ?"), {lockId}).toByteArray();
    QSet<QByteArray> digests;
    const auto add = [&](const QString &spelled, const QString &real) {
        // A recorded root would claim whoever asks about "/".
        if (spelled.isEmpty() || spelled == u"/")
            return;
        digests.insert(digest(salt, spelled));
        digests.insert(digest(salt, real));
    };
    RealFolders real;
    for (const QString &folder : folders)
        add(folder, real.of(folder));
    for (const QString &file : files)
        add(file, real.ofFile(file));
    for (const QString &content : contentHashes) {
        if (!content.isEmpty())
            digests.insert(contentDigest(salt, content));
    }
    for (const QString &pixels : pixelHashes) {
        if (!pixels.isEmpty())
            digests.insert(pixelDigest(salt, pixels));
    }
    // OR IGNORE lets a row the table already holds be skipped instead of failing the write.
    const QString insert = QStringLiteral("INSERT OR IGNORE INTO sealed_paths (collection_id, digest) VALUES (?, ?)");
    for (const QByteArray &one : std::as_const(digests))
        catalog.runPrepared(insert, {lockId, one}).finish();
}

void forget(Catalog &catalog, qint64 lockId)
{
    catalog.run(QStringLiteral("DELETE FROM sealed_paths WHERE collection_id = ?"), {lockId});
}

Digests Digests::read(Catalog &catalog)
{
    Digests found;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT s.collection_id, l.salt, s.digest FROM sealed_paths s"
                                                " JOIN collection_locks l ON l.collection_id = s.collection_id"
                                                " WHERE l.open = 0 ORDER BY s.collection_id"));
    while (rows.next()) {
        const qint64 id = rows.value(0).toLongLong();
        // Grouping compares with the last lock only, so it relies on the ORDER BY: ids 3, 3, 7
        // make two entries, while 3, 7, 3 would split lock 3 in two.
        if (found.m_locks.isEmpty() || found.m_locks.last().id != id)
            found.m_locks.append({id, rows.value(1).toByteArray(), {}});
        found.m_locks.last().digests.insert(rows.value(2).toByteArray());
    }
    return found;
}

// Tests this exact path, not its parents: with only /a/trip recorded, /a/trip/new.jpg gives 0, so
// the folder has to be asked about separately. Each lock has its own salt, so the path is hashed
// anew for each one tried.
qint64 Digests::lockOf(const QString &realPath) const
{
    for (const Lock &lock : m_locks) {
        if (lock.digests.contains(digest(lock.salt, realPath)))
            return lock.id;
    }
    return 0;
}

} // namespace SealedPaths

namespace SealedPaths {

// Either hash is enough, and an empty one is left out, as in record(). Locks are tried in
// ascending id: if the content matches lock 7 and the pixels match lock 3, the answer is 3.
qint64 Digests::lockOfContent(const QString &contentHash, const QString &pixelHash) const
{
    for (const Lock &lock : m_locks) {
        if ((!contentHash.isEmpty() && lock.digests.contains(contentDigest(lock.salt, contentHash)))
            || (!pixelHash.isEmpty() && lock.digests.contains(pixelDigest(lock.salt, pixelHash))))
            return lock.id;
    }
    return 0;
}

} // namespace SealedPaths
