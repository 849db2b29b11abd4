#pragma once

#include "engine/models/FaceScanPayload.h"
#include "platform/FeaturePrinter.h"

#include <QList>
#include <QString>

// Finds human and pet faces in photos on this computer and groups them into people and pets.
// This part holds the grouping and the payload it yields; both are pure.
class FaceScanner {
public:
    static constexpr float humanThreshold = 0.4f;
    static constexpr float petThreshold = 0.5f;
    static constexpr double minQuality = 0.5;
    static constexpr int maxConcurrent = 6;

    // One accepted face.
    struct Detected {
        qint64 fileId = 0;
        QString kind;       // "human" or "pet"
        QList<double> bbox; // x, y, width, height: fractions, origin top-left, unclipped
        double quality = 0;
        FeaturePrint print;
    };

    // Greedy leader grouping in one pass: a face joins the first group of its kind whose first
    // face is nearer than the kind's threshold, else starts a group. Leaders are never replaced.
    static QList<QList<Detected>> cluster(const QList<Detected> &detections);
    static FaceScanPayload makePayload(const QList<QList<Detected>> &groups);
    static FaceScanPayload::PersonGroup personGroup(const QList<Detected> &group);
    // The print's values as 32-bit floats.
    static QList<float> embeddingFloats(const FeaturePrint &print) { return print; }
    // Those floats little-endian, in base64.
    static QString embeddingText(const FeaturePrint &print);
};
