/*
 * Measures the previews again and writes the scores back in batches. The ids and preview names are
 * read into memory first; measured photos then gather in a list that store() writes and the loop
 * clears, so no write covers more than one batch. The pass opens its own Catalog from the file
 * name.
 */
#include "RatePass.h"

#include "Catalog.h"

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

bool store(Catalog &catalog, const QList<Rated> &batch)
{
    return catalog.write([&] {
        for (const Rated &photo : batch) {
            const QualityScores &s = photo.scores;
            // A photo without flags gets NULL, not an empty text.
            const QVariant flags = s.flags.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s.flags.join(u','));
            catalog.run(QStringLiteral("UPDATE files SET sharpness = ?, exposure = ?, noise = ?, motion_blur = ?, vlm_flags = ?,"
                                       " stars = ?, soft_score = ?, hard_reject = ?, reasons = ?, aesthetic = ? WHERE id = ?"),
                        {s.sharpness, s.exposure, s.noise, s.motionBlur, flags, s.stars, s.softScore, s.hardReject ? 1 : 0,
                         s.reasons, s.aesthetic, photo.id});
        }
        return catalog.ok();
    });
}

} // namespace

JobOutcome run(const QString &catalogFile, const PreviewCache &cache, const QualityScores::Checks &checks,
               JobControl &control)
{
    Catalog catalog(catalogFile);
    if (!catalog.isOpen())
        return {QStringLiteral("cannot open the catalog: %1").arg(catalog.lastError()), {}};
    QList<std::pair<qint64, QString>> photos;
    {
        // The block ends the query before the first write, so no read stays open on the table
        // being updated.
        QSqlQuery rows = catalog.run(QStringLiteral("SELECT id, cache_path FROM files ORDER BY id"));
        while (rows.next())
            photos.append({rows.value(0).toLongLong(), rows.value(1).toString()});
    }
    control.setTotal(photos.size());

    int rated = 0;
    int kept = 0;
    QList<Rated> batch;
    for (const auto &[id, previewName] : photos) {
        // Batches already stored stay; photos measured since the last one are dropped.
        if (control.cancelled())
            return {};
        const QImage preview(cache.previewPath(previewName));
        if (preview.isNull()) {
            ++kept;
        } else {
            batch.append({id, QualityScores::measure(preview, checks)});
            ++rated;
        }
        // Only measured photos count towards a batch: 120 of them are written as 50, 50 and, after
        // the loop, 20.
        if (batch.size() >= batchSize) {
            if (!store(catalog, batch))
                return {QStringLiteral("cannot write to the catalog: %1").arg(catalog.lastError()), {}};
            batch.clear();
        }
        control.advance();
    }
    if (!batch.isEmpty() && !store(catalog, batch))
        return {QStringLiteral("cannot write to the catalog: %1").arg(catalog.lastError()), {}};
    QString result = QStringLiteral("%1 rated again").arg(rated);
    if (kept > 0)
        result += QStringLiteral(", %1 kept their rating").arg(kept);
    return {{}, result};
}

} // namespace RatePass
