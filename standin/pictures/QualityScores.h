#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// Cheap technical scores of one photo, computed on a small grayscale copy:
// sharpness from the variance of the Laplacian, exposure from the luminance histogram,
// noise from a fast noise-variance estimate, motion blur from how unevenly the
// gradient energy spreads over four directions.
struct QualityScores
{
    // Which checks count towards the rating (the library's culling settings).
    struct Checks
    {
        bool sharpness = true;
        bool exposure = true;
        bool noise = true;
        bool motionBlur = true;
    };

    double sharpness = 0;  // 0 (blurred) .. 1 (crisp)
    double exposure = 0;   // 0 (badly exposed) .. 1 (well exposed)
    double noise = 0;      // 0 (clean) .. 1 (very noisy)
    double motionBlur = 0; // 0 (none) .. 1 (strong directional blur)
    double aesthetic = 0;  // AestheticScore: 0 (dull) .. 1 (striking); not part of the rating
    double softScore = 0;  // the weighted overall score, 0 .. 1
    int stars = 0;         // 1 .. 5
    bool hardReject = false;
    QStringList flags;     // out_of_focus, motion_blur, overexposed, underexposed
    QString reasons;

    static QualityScores measure(const QImage &image, const Checks &checks);
    // 64-bit DCT perceptual hash as 16 hex digits.
    static QString perceptualHash(const QImage &image);
};
