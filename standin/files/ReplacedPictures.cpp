/*
 * Decides whether a file read again at a photo's path is a different picture, and moves the old
 * photo out of the way if so. The decision only reads the catalog; the move changes the row, the
 * preview on disk and the duplicate groups, and registers a step that restores the preview if the
 * write is undone. The marked path it builds is the sole sign by which such a photo is recognised
 * later.
 */
#include "files/ReplacedPictures.h"

#include "catalog/Catalog.h"
#include "catalog/DuplicateGroups.h"
#include "catalog/PictureLooks.h"
#include "pictures/FileFingerprint.h"
#include "pictures/PhotoAnalyzer.h"
#include "pictures/PictureLook.h"
#include "pictures/PreviewCache.h"
#include "pictures/HashBits.h"
#include "protection/CollectionLocks.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

namespace {

// Appended to a displaced photo's path: a name no photo file has (its suffix is none of theirs).
const QString displacedMark = QStringLiteral(" (replaced, photo ");

} // namespace

namespace ReplacedPictures {

// Every doubtful case answers false: no such row, no new hash, the same bytes, or a perceptual
// hash that cannot be read on either side.
bool holdsAnother(Catalog &catalog, qint64 photo, const PhotoAnalysis &read)
{
    QSqlQuery row = catalog.run(QStringLiteral("SELECT content_hash, phash, ") + PictureLooks::sql(QStringLiteral("f"))
                                    + QStringLiteral(", datetime_original, exif_edited FROM files f WHERE id = ?"),
                                {photo});
    if (!row.next() || read.contentHash.isEmpty() || row.value(0).toString() == read.contentHash)
        return false;
    const std::optional<quint64> before = FileFingerprint::phashBits(row.value(1).toString());
    const std::optional<quint64> after = FileFingerprint::phashBits(read.phash);
    const QByteArray lookBefore = row.value(2).toByteArray();
    // The capture time the file had, unless the user edited it.
    const QString timeBefore = row.value(4).toBool() ? QString() : row.value(3).toString();
    row.finish();
    if (!before || !after || CollectionLocks::ofPhoto(catalog, photo))
        return false;
    const bool looks = !lookBefore.isEmpty() && !read.look.isEmpty();
    // Different times alone do not settle it: the looks must differ too or, where one is missing,
    // the hashes must be more than 6 bits apart, so 6 is still the same picture and 7 is another.
    if (!timeBefore.isEmpty() && !read.exif.datetimeOriginal.isEmpty()) {
        if (timeBefore == read.exif.datetimeOriginal)
            return false;
        return looks ? !PictureLook::samePicture(lookBefore, read.look) : HashBits::apart(*before, *after) > 6;
    }
    return looks && !PictureLook::mayBeCropOf(lookBefore, read.look);
}

bool displace(Catalog &catalog, const PreviewCache &cache, qint64 photo)
{
    QSqlQuery row = catalog.run(QStringLiteral("SELECT path, cache_path FROM files WHERE id = ?"), {photo});
    if (!row.next())
        return false;
    // Photo 12 at /p/a.jpg becomes "/p/a.jpg (replaced, photo 12)"; the id keeps two photos
    // displaced from one path apart.
    const QString path = row.value(0).toString() + displacedMark + QString::number(photo) + u')';
    const QString preview = row.value(1).toString();
    row.finish();
    QString kept;
    if (!preview.isEmpty()) {
        const QString from = cache.previewPath(preview);
        const QString to = cache.previewFileFor(path);
        // QFile::copy refuses to write over an existing file, so a leftover has to go first.
        QFile::remove(to);
        // If the copy fails the photo is still displaced, only without a preview name.
        if (QFile::copy(from, to)) {
            kept = QFileInfo(to).fileName();
            catalog.whenWritten([from, to](bool committed) {
                if (!committed) {
                    // QFile::rename does not overwrite either, so whatever now holds the old name
                    // is removed before the copy goes back.
                    QFile::remove(from);
                    QFile::rename(to, from);
                }
            });
        }
    }
    catalog.run(QStringLiteral("UPDATE files SET path = ?, cache_path = ?, missing = 1 WHERE id = ?"), {path, kept, photo});
    // Its groups weigh it as a copy whose file is gone.
    DuplicateGroups::proposeAgainOf(catalog, {photo});
    return catalog.ok();
}

bool displaced(const QString &path)
{
    const qsizetype at = path.lastIndexOf(displacedMark);
    if (at < 0 || !path.endsWith(u')'))
        return false;
    bool number = false;
    // Only the text between the mark and the closing bracket is parsed; if it is empty or not a
    // number, the path is an ordinary one.
    path.mid(at + displacedMark.size(), path.size() - at - displacedMark.size() - 1).toLongLong(&number);
    return number;
}

} // namespace ReplacedPictures
