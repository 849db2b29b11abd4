#pragma once

#include <QList>

class QImage;

// A face's feature print: a short descriptor of the face crop, compared by distance.
using FeaturePrint = QList<float>;

// Our feature print of a face crop: the crop in gray at 64×64, histogram-equalised, described by
// uniform local-binary-pattern histograms over a 4×4 grid, added to those of its mirror image; the
// square roots of the counts, scaled to a fixed length.
// Pure functions; safe on any thread.
class FeaturePrinter {
public:
    static constexpr int side = 64;
    static constexpr int gridCells = 4;
    static constexpr int patternBins = 59; // 58 uniform patterns and one bin for all others
    static constexpr int printLength = gridCells * gridCells * patternBins;

    // Empty for an empty crop.
    static FeaturePrint print(const QImage &crop);
    // One print of several views of one face (each crop and its mirror image described together);
    // empty when any view is empty.
    static FeaturePrint print(const QList<QImage> &views);

    // The Euclidean length of every print: it sets the scale of their distances so that 0.4 splits
    // the same face from different ones on the labelled set (bench_face_scan).
    static constexpr double length = 1.16;

    // Euclidean distance of the two prints; prints of unequal or no length are at the largest
    // finite float, so they never match.
    static float distance(const FeaturePrint &a, const FeaturePrint &b);
};
