#pragma once

#include <QList>

class QImage;

// A face's feature print: a short descriptor of the face crop, compared by distance.
using FeaturePrint = QList<float>;

// Our feature print of a face crop: the crop in gray at 64×64, histogram-equalised, described by
// uniform local-binary-pattern histograms over a 4×4 grid, the whole vector L2-normalised.
// Pure functions; safe on any thread.
class FeaturePrinter {
public:
    static constexpr int side = 64;
    static constexpr int gridCells = 4;
    static constexpr int patternBins = 59; // 58 uniform patterns and one bin for all others
    static constexpr int printLength = gridCells * gridCells * patternBins;

    // Empty for an empty crop.
    static FeaturePrint print(const QImage &crop);

    // Euclidean distance of the two normalised prints, scaled so that 0.4 (humans) and 0.5 (pets)
    // split the same face from different ones; prints of unequal or no length are at the largest
    // finite float, so they never match.
    static float distance(const FeaturePrint &a, const FeaturePrint &b);
    static constexpr float distanceScale = 1.0f;
};
