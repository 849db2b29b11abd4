/*
 * Fits a floor to the scores of decided photos and applies it to the undecided ones. learn reads
 * the decisions into two lists, lets fit choose the floor, then moves the rejects and stores the
 * floor in one write, so the marks and the setting cannot disagree. If that write fails, the
 * summary reports the old floor.
 */
#include "analysis/SoftFloor.h"

#include "catalog/Catalog.h"
#include "protection/CollectionLocks.h"

#include <algorithm>

namespace SoftFloor {

double fit(const QList<double> &keeps, const QList<double> &deletes)
{
    // Only scores that occur are tried: any floor above one score and up to the next sorts the
    // photos alike.
    QList<double> candidates = keeps + deletes;
    std::sort(candidates.begin(), candidates.end());
    double best = 0;
    // Below any possible count, so the first candidate is taken even if it gets nothing right;
    // without any scores the answer is 0.
    qsizetype bestRight = -1;
    for (const double floor : std::as_const(candidates)) {
        const qsizetype right = std::count_if(keeps.begin(), keeps.end(), [&](double s) { return s >= floor; })
                                + std::count_if(deletes.begin(), deletes.end(), [&](double s) { return s < floor; });
        // Candidates rise, so a strict comparison keeps the lowest of equals. With keeps 0.4 and
        // 0.8 and deletes 0.2 and 0.5, the floors 0.2, 0.4, 0.5 and 0.8 get 2, 3, 2 and 3 right:
        // 0.4 wins.
        if (right > bestRight) {
            bestRight = right;
            best = floor;
        }
    }
    return best;
}

QJsonObject learn(Catalog &catalog)
{
    QList<double> keeps;
    QList<double> deletes;
    // A closed collection's photos are not in the catalog: their decisions are neither read nor changed.
    const QString shown;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT soft_score, user_decision FROM files f WHERE user_decision IN ('keep', 'delete')")
                                 + shown);
    while (rows.next())
        (rows.value(1).toString() == u"keep" ? keeps : deletes).append(rows.value(0).toDouble());
    // A setting not stored yet reads as 0.
    const double oldFloor = catalog.scalar(QStringLiteral("SELECT value FROM settings WHERE key = 'learned_floor'")).toDouble();
    const bool enough = keeps.size() >= enoughOfEach && deletes.size() >= enoughOfEach;
    double newFloor = oldFloor;
    bool learned = false;
    if (enough) {
        newFloor = fit(keeps, deletes);
        learned = catalog.write([&] {
            // The last floor's rejects are freed first, so that the next statement, which takes
            // only photos not rejected, judges them by the new floor. Rejects with another cause
            // have learned_reject 0 and stay.
            catalog.run(QStringLiteral("UPDATE files SET hard_reject = 0, learned_reject = 0 WHERE id IN (SELECT f.id FROM files f"
                                       " WHERE f.learned_reject = 1") + shown + u')');
            catalog.run(QStringLiteral("UPDATE files SET hard_reject = 1, learned_reject = 1 WHERE id IN (SELECT f.id FROM files f"
                                       " WHERE f.hard_reject = 0 AND f.user_decision = '' AND f.soft_score < ?") + shown + u')',
                        {newFloor});
            // 17 significant digits bring the same double back when the text is read again.
            catalog.run(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('learned_floor', ?)"),
                        {QString::number(newFloor, 'g', 17)});
            return catalog.ok();
        });
        if (!learned)
            newFloor = oldFloor;
    }
    // Counted after the write, so it already reflects the new floor.
    const qint64 survivors =
        catalog.scalar(QStringLiteral("SELECT COUNT(*) FROM files f WHERE hard_reject = 0 AND user_decision != 'delete'") + shown)
            .toLongLong();
    return QJsonObject{
        {QStringLiteral("samples"), keeps.size() + deletes.size()},
        {QStringLiteral("keepers"), keeps.size()},
        {QStringLiteral("deletes"), deletes.size()},
        {QStringLiteral("old_floor"), oldFloor},
        {QStringLiteral("new_floor"), newFloor},
        {QStringLiteral("survivors"), survivors},
        {QStringLiteral("learned"), learned},
    };
}

} // namespace SoftFloor
