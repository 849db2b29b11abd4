/*
 * Reads photos with hand-marked faces from a JSON file and measures how well a detector's boxes
 * agree with them. The photos from load go one at a time to score, which pairs found boxes with
 * marked faces by their overlap. The counts are added to the caller's tally, so scoring several
 * photos into one tally gives totals for them all.
 */
#include "support/FaceSet.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

QString FaceSet::folder()
{
    return QDir(qEnvironmentVariable("KORIMBEL_SOURCE_DIR")).filePath(QStringLiteral("tests/data/faces"));
}

// The error text is written only on failure, through a pointer that must not be null. A file that
// parses but lists no photos is a failure too.
QList<FaceSet::Photo> FaceSet::load(QString *error)
{
    const QDir dir(folder());
    QFile file(dir.filePath(QStringLiteral("faces.json")));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(file.fileName());
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("%1: %2").arg(file.fileName(), parseError.errorString());
        return {};
    }
    QList<Photo> photos;
    for (const QJsonValue &entry : document.object().value(QStringLiteral("photos")).toArray()) {
        const QJsonObject object = entry.toObject();
        Photo photo{dir.absoluteFilePath(object.value(QStringLiteral("file")).toString()), {}};
        for (const QJsonValue &faceEntry : object.value(QStringLiteral("faces")).toArray()) {
            const QJsonObject face = faceEntry.toObject();
            const QJsonArray box = face.value(QStringLiteral("box")).toArray();
            // The box is x, y, width and height. A face that names no pose counts as frontal, and
            // one that names no kind as human.
            photo.faces.append({QRectF(box.at(0).toDouble(), box.at(1).toDouble(), box.at(2).toDouble(), box.at(3).toDouble()),
                                face.value(QStringLiteral("pose")).toString(QStringLiteral("frontal")) == u"frontal",
                                face.value(QStringLiteral("kind")).toString(QStringLiteral("human"))});
        }
        photos.append(photo);
    }
    if (photos.isEmpty())
        *error = QStringLiteral("%1 lists no photos").arg(file.fileName());
    return photos;
}

// Divides the shared area by the united one. Two 10 by 10 boxes shifted sideways by 5 share 50 of
// 150, about 0.33, which is below minOverlap.
double FaceSet::overlap(const QRectF &a, const QRectF &b)
{
    const QRectF common = a.intersected(b);
    if (common.isEmpty())
        return 0;
    const double shared = common.width() * common.height();
    return shared / (a.width() * a.height() + b.width() * b.height() - shared);
}

void FaceSet::score(const Photo &photo, int longSide, const QList<Found> &found, Tally &tally)
{
    // Every pair that overlaps enough, best first; each face and each box is taken once.
    struct Pair {
        double overlap;
        qsizetype face;
        qsizetype box;
    };
    QList<Pair> pairs;
    for (qsizetype f = 0; f < photo.faces.size(); ++f) {
        for (qsizetype b = 0; b < found.size(); ++b) {
            if (found.at(b).kind != photo.faces.at(f).kind)
                continue;
            const double value = overlap(photo.faces.at(f).box, found.at(b).box);
            if (value >= minOverlap)
                pairs.append({value, f, b});
        }
    }
    // With the best overlap first, a face wanted by two boxes goes to the closer one. The other
    // box counts as false unless it can still take another face.
    std::sort(pairs.begin(), pairs.end(), [](const Pair &x, const Pair &y) { return x.overlap > y.overlap; });
    QList<bool> faceTaken(photo.faces.size(), false);
    QList<bool> boxTaken(found.size(), false);
    for (const Pair &pair : pairs) {
        if (faceTaken.at(pair.face) || boxTaken.at(pair.box))
            continue;
        faceTaken[pair.face] = true;
        boxTaken[pair.box] = true;
    }
    const int matched = int(std::count(boxTaken.cbegin(), boxTaken.cend(), true));
    const int unmatched = int(found.size()) - matched;
    tally.matched += matched;
    tally.falseFaces += unmatched;
    if (photo.faces.isEmpty())
        tally.falseOnFaceless += unmatched;
    // For a long side of 4096 the factor is 0.5, so a face 80 pixels wide just reaches the limit
    // of 40.
    const double toPreview = longSide > 0 ? 2048.0 / longSide : 1.0;
    for (qsizetype f = 0; f < photo.faces.size(); ++f) {
        const Face &face = photo.faces.at(f);
        if (face.kind != u"human" || !face.frontal || face.box.width() * toPreview < minFrontalSide)
            continue;
        ++tally.frontalFaces;
        if (faceTaken.at(f))
            ++tally.frontalFound;
    }
}
