/*
 * The constructor snapshots the catalog into a hidden scratch database; writeTo() runs the
 * start-up lock upkeep on that scratch, checks the result, and vacuums it once more into the
 * target. A failure is kept in m_error, which writeTo() tests first, so a failed snapshot or an
 * earlier failed call stops it at once. The destructor removes the scratch whatever the outcome.
 */
#include "protection/SealedCopy.h"

#include "catalog/Catalog.h"
#include "pictures/Galleries.h"
#include "pictures/PreviewCache.h"
#include "protection/LockUpkeep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

// For /data/lib.db this gives /data/.lib.db.copy- and scratchFile() appends a UUID.
// removeLeftovers() searches by the same prefix, so both must keep using it.
QString scratchPrefix(const QString &catalogFile)
{
    const QFileInfo catalog(catalogFile);
    return catalog.path() + QStringLiteral("/.") + catalog.fileName() + QStringLiteral(".copy-");
}

void removeDatabaseFiles(const QString &file)
{
    // The empty suffix takes the database itself, the others the side files SQLite may keep beside
    // it.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
}

} // namespace

QString SealedCopy::scratchFile(const QString &catalogFile)
{
    return scratchPrefix(catalogFile) + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

SealedCopy::SealedCopy(const QString &catalogFile) : m_scratch(scratchFile(catalogFile))
{
    Catalog source(catalogFile);
    if (!source.isOpen()) {
        m_error = source.lastError();
        return;
    }
    source.run(QStringLiteral("VACUUM INTO ?"), {m_scratch});
    if (!source.ok())
        m_error = source.lastError();
}

SealedCopy::~SealedCopy()
{
    removeDatabaseFiles(m_scratch);
}

bool SealedCopy::writeTo(const QString &target, const std::optional<Library> &package)
{
    if (!m_error.isEmpty())
        return false;
    if (QFileInfo::exists(target)) {
        m_error = QStringLiteral("%1 already exists").arg(target);
        return false;
    }
    {
        // This scope ends the life of `copy` before the target's files are removed below.
        Catalog copy(m_scratch);
        if (!copy.isOpen()) {
            m_error = copy.lastError();
            return false;
        }
        // Below a plain file no folder can be: a backup has no pictures to look after.
        const Library pictures = package.value_or(Library(m_scratch + QStringLiteral("/none")));
        const QString closeFailed =
            LockUpkeep::startUp(copy, PreviewCache(pictures.previewDir(), pictures.thumbnailDir()), Galleries(pictures.galleryDir()));
        if (!closeFailed.isEmpty()) {
            m_error = closeFailed;
            return false;
        }
        // One row is enough to refuse: a lock still open, or one with open = 0 but no sealed
        // record. A failed query yields no row either and would pass for success, hence the ok()
        // test beside it.
        const bool leftOpen = copy.scalar(QStringLiteral("SELECT 1 FROM collection_locks l WHERE l.open <> 0 OR NOT EXISTS"
                                                         " (SELECT 1 FROM sealed_collections s WHERE s.collection_id = l.collection_id)"))
                                  .isValid();
        if (!copy.ok() || leftOpen) {
            m_error = copy.ok() ? QStringLiteral("a protected collection could not be sealed in the copy") : copy.lastError();
            return false;
        }
        // Written anew from the live rows only: no free page or log of the scratch goes with it.
        copy.run(QStringLiteral("VACUUM INTO ?"), {target});
        if (copy.ok())
            return true;
        m_error = copy.lastError();
    }
    // Reached only when the second VACUUM failed; earlier failures return before the target is
    // touched.
    removeDatabaseFiles(target);
    return false;
}

void SealedCopy::removeLeftovers(const QString &catalogFile)
{
    const QString prefix = scratchPrefix(catalogFile);
    const QFileInfo first(prefix);
    QDir folder(first.path());
    // QDir::Hidden is needed because the names begin with a dot; the wildcard also catches the
    // side files of a scratch.
    for (const QString &name : folder.entryList({first.fileName() + u'*'}, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(folder.filePath(name));
}
