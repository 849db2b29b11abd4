#include "analysis/FaceScanJob.h"

#include "analysis/FaceCatalog.h"
#include "analysis/PassPicture.h"
#include "base/TestHolds.h"
#include "catalog/Catalog.h"
#include "pictures/PreviewCache.h"

#include "platform/FaceDetector.h"

#include <QStringList>
#include <QtEndian>

namespace FaceScanJob {
namespace {

// Photos named in the outcome at most: the result counts them all.
constexpr int namedAtMost = 100;

struct Found {
    qint64 fileId = 0;
    FaceDetector::Face face;
};

QByteArray embeddingOf(const FeaturePrint &print)
{
    QByteArray bytes(print.size() * 4, Qt::Uninitialized);
    for (qsizetype i = 0; i < print.size(); ++i)
        qToLittleEndian(print.at(i), bytes.data() + 4 * i);
    return bytes;
}

} // namespace

QString notBuiltIn()
{
    return QStringLiteral("face recognition is not built in");
}

bool canRun()
{
    return qEnvironmentVariableIsEmpty("KORIMBEL_STANDIN_NO_FACES") && FaceDetector::modelsAvailable();
}

JobOutcome run(const QString &catalogFile, const QString &previewDir, const std::shared_ptr<const LockKeys> &keys,
               const QList<qint64> &fileIds, JobControl &control)
{
    if (!canRun())
        return {notBuiltIn(), {}};
    Catalog catalog(catalogFile);
    if (!catalog.isOpen())
        return {QStringLiteral("cannot open the catalog: %1").arg(catalog.lastError()), {}};
    QList<qint64> photos;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT f.id FROM files f WHERE NOT EXISTS (SELECT 1 FROM face_scanned s"
                                                " WHERE s.file_id = f.id) ORDER BY f.id"));
    if (!fileIds.isEmpty())
        rows = catalog.run(QStringLiteral("SELECT f.id FROM files f ORDER BY f.id"));
    while (rows.next()) {
        const qint64 id = rows.value(0).toLongLong();
        if (fileIds.isEmpty() || fileIds.contains(id))
            photos.append(id);
    }
    rows.finish();
    control.setTotal(photos.size());

    QList<Found> found;
    // Only the photos read here have their faces replaced: one that could not be read keeps its own,
    // and is named.
    QList<qint64> scope;
    int leftOut = 0;
    int unread = 0;
    QStringList named;
    for (const qint64 id : std::as_const(photos)) {
        if (control.cancelled())
            return {};
        // The picture as its preview holds it, from the original when the preview is gone.
        const PassPicture::Seen seen = PassPicture::seen(catalog, *keys, previewDir, id, {PreviewCache::previewEdge, true, 1});
        leftOut += seen.leftOut ? 1 : 0;
        if (seen.decoded.ok()) {
            scope.append(id);
            for (const FaceDetector::Face &face : FaceDetector::detect(seen.decoded.picture, 0.5))
                found.append({id, face});
        } else if (!seen.leftOut) {
            ++unread;
            if (named.size() < namedAtMost)
                named.append(seen.original);
        }
        control.advance();
    }

    // A face joins the first group of its kind whose first face is near enough.
    QList<QList<Found>> groups;
    for (const Found &one : found) {
        bool joined = false;
        for (QList<Found> &group : groups) {
            const Found &leader = group.constFirst();
            if (leader.face.kind == one.face.kind
                && FeaturePrinter::distance(leader.face.print, one.face.print) < FaceCatalog::threshold(one.face.kind)) {
                group.append(one);
                joined = true;
                break;
            }
        }
        if (!joined)
            groups.append({one});
    }
    QList<FaceCatalog::Group> payload;
    for (const QList<Found> &group : groups) {
        FaceCatalog::Group made{group.constFirst().face.kind, {}};
        for (const Found &one : group) {
            const QRectF &box = one.face.box;
            made.faces.append({one.fileId, box.x(), box.y(), box.width(), box.height(), one.face.quality,
                               embeddingOf(one.face.print)});
        }
        payload.append(made);
    }
    TestHolds::reach("faces-save");
    // The lock rule is asked again in the write itself: a collection closed since its photos were
    // read gets nothing of them.
    int closedMeanwhile = 0;
    if (!catalog.write([&] { return FaceCatalog(catalog).import(scope, payload, &closedMeanwhile); }))
        return {QStringLiteral("cannot save the faces: %1").arg(catalog.lastError()), {}};
    leftOut += closedMeanwhile;
    QStringList parts;
    if (unread > 0)
        parts << (unread == 1 ? QStringLiteral("1 photo could not be read") : QStringLiteral("%1 photos could not be read").arg(unread));
    if (leftOut > 0)
        parts << PassPicture::leftOutText(leftOut);
    JobOutcome outcome{{}, parts.join(QStringLiteral(", "))};
    outcome.unreadable = named;
    return outcome;
}

} // namespace FaceScanJob
