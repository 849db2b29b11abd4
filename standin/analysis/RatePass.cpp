/*
 * Goes through the photos by id on the calling thread, measures each one's picture and gathers the
 * scores in a batch that is written in one transaction when full. Whether a photo may be touched
 * is asked twice: when its picture is read, and again inside the write. A photo ends as rated,
 * kept or left out, and the closing text is made from those three counts.
 */
#include "analysis/RatePass.h"

#include "analysis/PassPicture.h"
#include "catalog/Catalog.h"
#include "protection/CollectionLocks.h"

#include <QImage>
#include <QList>
#include <QVariant>

namespace RatePass {
namespace {

struct Rated
{
    qint64 id = 0;
    QualityScores scores;
};

constexpr int batchSize = 50;

// Writes the batch's ratings; a photo whose collection closed since it was read is left out
// (counted in *leftOut) and keeps what it had.
bool store(Catalog &catalog, const QList<Rated> &batch, int *rated, int *leftOut)
{
    // One failed statement rolls back the whole batch, though the counters have moved by then; run
    // returns the error at once, so those counts are never shown.
    return catalog.write([&] {
        for (const Rated &photo : batch) {
            // Asked inside the transaction, which holds the catalog's write lock: no other
            // connection can write a close between this answer and the update below.
            if (!CollectionLocks::isShown(catalog, photo.id)) {
                ++*leftOut;
                continue;
            }
            const QualityScores &s = photo.scores;
            // No flags are stored as NULL: a plain empty QString would be bound as empty text
            // instead.
            const QVariant flags = s.flags.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s.flags.join(u','));
            catalog.run(QStringLiteral("UPDATE files SET sharpness = ?, exposure = ?, noise = ?, motion_blur = ?, vlm_flags = ?,"
                                       " stars = ?, soft_score = ?, hard_reject = ?, reasons = ?, aesthetic = ? WHERE id = ?"),
                        {s.sharpness, s.exposure, s.noise, s.motionBlur, flags, s.stars, s.softScore, s.hardReject ? 1 : 0,
                         s.reasons, s.aesthetic, photo.id});
            ++*rated;
        }
        return catalog.ok();
    });
}

} // namespace

JobOutcome run(const QString &catalogFile, const QString &previewDir, const std::shared_ptr<const LockKeys> &keys,
               const QualityScores::Checks &checks, JobControl &control)
{
    Catalog catalog(catalogFile);
    if (!catalog.isOpen())
        return {QStringLiteral("cannot open the catalog: %1").arg(catalog.lastError()), {}};
    // The ids are read whole and the query ends with its block, so no read stays open on this
    // connection while batches are written.
    QList<qint64> photos;
    {
        QSqlQuery rows = catalog.run(QStringLiteral("SELECT id FROM files ORDER BY id"));
        while (rows.next())
            photos.append(rows.value(0).toLongLong());
    }
    control.setTotal(photos.size());

    int rated = 0;
    int kept = 0;
    int leftOut = 0;
    QList<Rated> batch;
    for (const qint64 id : std::as_const(photos)) {
        // A cancel drops the batch not yet written, at most 49 photos; those written before keep
        // their new ratings.
        if (control.cancelled())
            return {};
        const PassPicture::Seen seen = PassPicture::seen(catalog, *keys, previewDir, id, {PreviewCache::previewEdge, true, 1});
        if (seen.leftOut) {
            ++leftOut;
        } else if (!seen.decoded.ok()) {
            ++kept;
        } else {
            batch.append({id, QualityScores::measure(seen.decoded.picture, checks)});
        }
        // With 120 readable photos this writes after the 50th and the 100th, and the last 20 are
        // written after the loop.
        if (batch.size() >= batchSize) {
            if (!store(catalog, batch, &rated, &leftOut))
                return {QStringLiteral("cannot write to the catalog: %1").arg(catalog.lastError()), {}};
            batch.clear();
        }
        control.advance();
    }
    if (!batch.isEmpty() && !store(catalog, batch, &rated, &leftOut))
        return {QStringLiteral("cannot write to the catalog: %1").arg(catalog.lastError()), {}};
    QString result = QStringLiteral("%1 rated again").arg(rated);
    if (kept > 0)
        result += QStringLiteral(", %1 kept their rating").arg(kept);
    if (leftOut > 0)
        result += QStringLiteral(", ") + PassPicture::leftOutText(leftOut);
    return {{}, result};
}

} // namespace RatePass
