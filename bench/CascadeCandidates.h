#pragma once

#include "support/FaceSet.h"

#include <QList>

class QImage;

// The OpenCV cascades as face detectors, for bench_face_scan to weigh against the detector in use.
// Boxes in pixels of the image. Single-threaded: the classifiers are shared.
class CascadeCandidates {
public:
    // What the application shipped before: the frontal cascade with one neighbour on the whole
    // picture, faces kept from four neighbours up, and the cat cascade beside it.
    static QList<FaceSet::Found> previous(const QImage &image);

    // The cascades tuned: the copy's long side `side`, at least `neighbours` windows (3 gave four
    // times the false faces of 5 on the labelled set), faces from 2 % of the long side up, the frontal and both profile cascades merged, each frontal face confirmed
    // by an eye inside its upper half, pets from the cat cascade at 320 off human faces.
    static QList<FaceSet::Found> tuned(const QImage &image, int side, int neighbours);
};
