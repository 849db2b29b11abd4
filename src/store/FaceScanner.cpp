#include "store/FaceScanner.h"

#include <QtEndian>

#include <limits>

QList<QList<FaceScanner::Detected>> FaceScanner::cluster(const QList<Detected> &detections)
{
    QList<QList<Detected>> groups;
    for (const Detected &face : detections) {
        const float threshold = face.kind == u"pet" ? petThreshold : humanThreshold;
        bool joined = false;
        for (QList<Detected> &group : groups) {
            const Detected &leader = group.constFirst();
            if (leader.kind != face.kind)
                continue;
            const float distance = FeaturePrinter::distance(leader.print, face.print);
            if (threshold > distance) {
                group.append(face);
                joined = true;
                break;
            }
        }
        if (!joined)
            groups.append({face});
    }
    return groups;
}

FaceScanPayload::PersonGroup FaceScanner::personGroup(const QList<Detected> &group)
{
    FaceScanPayload::PersonGroup result;
    if (group.isEmpty())
        return result;
    result.kind = group.constFirst().kind;
    for (qsizetype i = 0; i < group.size(); ++i) {
        const Detected &face = group.at(i);
        if (face.quality > group.at(result.cover).quality)
            result.cover = i;
        result.faces.append({face.fileId, face.kind, face.bbox, face.quality, embeddingText(face.print)});
    }
    return result;
}

FaceScanPayload FaceScanner::makePayload(const QList<QList<Detected>> &groups)
{
    FaceScanPayload payload;
    for (const QList<Detected> &group : groups) {
        if (!group.isEmpty())
            payload.people.append(personGroup(group));
    }
    return payload;
}

QString FaceScanner::embeddingText(const FeaturePrint &print)
{
    const QList<float> values = embeddingFloats(print);
    QByteArray bytes(values.size() * qsizetype(sizeof(float)), Qt::Uninitialized);
    for (qsizetype i = 0; i < values.size(); ++i)
        qToLittleEndian(values.at(i), bytes.data() + i * qsizetype(sizeof(float)));
    return QString::fromLatin1(bytes.toBase64());
}
