/*
 * Turns one analysed photo into a row of the files table, new or rewritten, then hands its look to
 * PictureLooks under the same id. Both ways go through the same small converters, so a missing
 * coordinate, an empty flag list or an absent capture time is stored alike whether the photo is
 * new or read again. Each way takes several statements, and when a later one fails the earlier
 * ones stay in place until the caller's write is undone.
 */
#include "files/PhotoRows.h"

#include "catalog/Catalog.h"
#include "catalog/DuplicateGroups.h"
#include "catalog/IdMarks.h"
#include "catalog/PictureLooks.h"

#include <QFileInfo>

namespace {

// The null carries the double type and binds as SQL NULL, which keeps a photo without a position
// apart from one at latitude 0.
QVariant optionalReal(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<double>());
}

QVariant flagsValue(const PhotoAnalysis &photo)
{
    // No flags gives NULL, not an empty string; the flags a and b give "a,b".
    return photo.scores.flags.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(photo.scores.flags.join(u','));
}

// Whole seconds: 0 counts as no capture time, and the file's nanoseconds are then cut down, so
// 1700000000900000000 gives 1700000000.
qint64 takenAt(const PhotoAnalysis &photo)
{
    return photo.exif.takenAt != 0 ? photo.exif.takenAt : photo.modTimeNs / 1000000000;
}

} // namespace

// Values bind by position, so the columns, the placeholders and the value list must change
// together. The id is SQL text inside the statement, not a bound value, and vlm_rating starts at
// the literal -1.
qint64 PhotoRows::insert(Catalog &catalog, qint64 collectionId, const PhotoAnalysis &photo)
{
    // The id follows the highest one ever given (the catalog's mark), never one of a photo gone.
    QSqlQuery query = catalog.run(
        QStringLiteral("INSERT INTO files (id, path, name, collection_id, size, mod_time, content_hash, cache_path, width, height,"
                       " phash, sharpness, exposure, noise, motion_blur, vlm_flags, stars, soft_score, hard_reject, reasons,"
                       " make, model, datetime_original, taken_at, iso, fnumber, exposure_time, focal_length, latitude, longitude,"
                       " aesthetic, pixel_hash, vlm_rating)"
                       " VALUES (") + IdMarks::next(QStringLiteral("files")) + QStringLiteral(","
                       " ?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,-1)"),
        {photo.path, QFileInfo(photo.path).fileName(), collectionId, photo.size, photo.modTimeNs, photo.contentHash,
         QFileInfo(photo.previewFile).fileName(), photo.width, photo.height, photo.phash, photo.scores.sharpness, photo.scores.exposure,
         photo.scores.noise, photo.scores.motionBlur, flagsValue(photo), photo.scores.stars, photo.scores.softScore,
         photo.scores.hardReject ? 1 : 0, photo.scores.reasons, photo.exif.make, photo.exif.model,
         photo.exif.datetimeOriginal, takenAt(photo), photo.exif.iso, photo.exif.fnumber, photo.exif.exposureTime,
         photo.exif.focalLength, optionalReal(photo.exif.latitude), optionalReal(photo.exif.longitude), photo.scores.aesthetic,
         photo.pixelHash});
    if (!query.isActive())
        return 0;
    // The id was worked out inside the SQL, so it is known here only by asking the query.
    const qint64 id = query.lastInsertId().toLongLong();
    // 0 can also mean that the row went in but its look did not.
    return PictureLooks::store(catalog, id, photo.look) ? id : 0;
}

// The right-hand sides of an SQL UPDATE see the row as it was, so each CASE tests the stored
// exif_edited and datetime_original, whatever the same statement assigns. That is why taken_at
// takes two bound values in a row: takenAt() for unedited EXIF, the file's own time for an edited
// row whose capture time is empty. The path, name and collection are left alone, and cache_version
// goes up even when the content is the same.
bool PhotoRows::update(Catalog &catalog, qint64 id, const PhotoAnalysis &photo)
{
    // Must be read before the UPDATE, which overwrites the hash the comparison below needs.
    const QVariant before = catalog.scalar(QStringLiteral("SELECT content_hash FROM files WHERE id = ?"), {id});
    // EXIF the user edited stays as it was saved; a cleared capture time follows the file's time.
    QSqlQuery query = catalog.run(
        QStringLiteral("UPDATE files SET size = ?, mod_time = ?, content_hash = ?, cache_path = ?, width = ?, height = ?,"
                       " phash = ?, sharpness = ?, exposure = ?, noise = ?, motion_blur = ?, vlm_flags = ?, stars = ?,"
                       " soft_score = ?, hard_reject = ?, reasons = ?, aesthetic = ?, pixel_hash = ?,"
                       " make = CASE WHEN exif_edited THEN make ELSE ? END,"
                       " model = CASE WHEN exif_edited THEN model ELSE ? END,"
                       " datetime_original = CASE WHEN exif_edited THEN datetime_original ELSE ? END,"
                       " taken_at = CASE WHEN NOT exif_edited THEN ? WHEN datetime_original = '' THEN ? ELSE taken_at END,"
                       " iso = CASE WHEN exif_edited THEN iso ELSE ? END,"
                       " fnumber = CASE WHEN exif_edited THEN fnumber ELSE ? END,"
                       " exposure_time = CASE WHEN exif_edited THEN exposure_time ELSE ? END,"
                       " focal_length = CASE WHEN exif_edited THEN focal_length ELSE ? END,"
                       " latitude = CASE WHEN exif_edited THEN latitude ELSE ? END,"
                       " longitude = CASE WHEN exif_edited THEN longitude ELSE ? END,"
                       " cache_version = cache_version + 1 WHERE id = ?"),
        {photo.size, photo.modTimeNs, photo.contentHash, QFileInfo(photo.previewFile).fileName(), photo.width, photo.height, photo.phash,
         photo.scores.sharpness, photo.scores.exposure, photo.scores.noise, photo.scores.motionBlur, flagsValue(photo),
         photo.scores.stars, photo.scores.softScore, photo.scores.hardReject ? 1 : 0, photo.scores.reasons, photo.scores.aesthetic,
         photo.pixelHash, photo.exif.make, photo.exif.model, photo.exif.datetimeOriginal, takenAt(photo), photo.modTimeNs / 1000000000,
         photo.exif.iso, photo.exif.fnumber, photo.exif.exposureTime, photo.exif.focalLength, optionalReal(photo.exif.latitude),
         optionalReal(photo.exif.longitude), id});
    if (!query.isActive() || !PictureLooks::store(catalog, id, photo.look))
        return false;
    // Its duplicate groups were built on the content it had.
    if (before.isValid() && before.toString() != photo.contentHash)
        DuplicateGroups::leaveOldContent(catalog, id);
    return catalog.ok();
}
