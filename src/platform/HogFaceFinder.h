#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>

// dlib's side of the face detector: its HOG frontal-face detector and its 68-point landmark model,
// on gray pictures. Each thread keeps a detector of its own, as one must not run on two threads at
// once; all threads share the one read-only landmark model, read once per file.
class HogFaceFinder {
public:
    struct Candidate {
        QRect box;    // pixels of the picture searched
        double score; // the detector's; 0 is its own threshold
    };

    // Faces scoring minScore and more in a Grayscale8 picture, best first.
    static QList<Candidate> find(const QImage &gray, double minScore);

    // The 68 landmarks fitted to the face in `box` of a Grayscale8 picture, in dlib's order; empty
    // when the model at `modelFile` is missing or unreadable (logged once per file).
    static QList<QPointF> landmarks(const QImage &gray, const QRect &box, const QString &modelFile);
};
