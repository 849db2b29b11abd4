#pragma once

#include <QImage>

// A heuristic aesthetic score of a photo, 0 (dull) to 1 (striking), from four properties that can
// be measured on the pixels alone:
// - colourfulness: the spread and strength of the two opponent colour axes (red-green and
//   yellow-blue); 0 for a grey picture, 1 for a very colourful one;
// - contrast: the spread of the luminance (its standard deviation against 64 of 255);
// - exposure balance: how near the mid-tones the average luminance lies, less the share of
//   clipped shadows and highlights;
// - subject isolation: how much sharper the sharpest part of the frame (the best two of 4 x 4
//   tiles, by the variance of the Laplacian) is than the median tile, weighted by how sharp that
//   part is: a crisp subject against a soft background scores high, a flat or blurred frame low.
// Colour, contrast and isolation earn 0.35, 0.25 and 0.4 of their values; a badly exposed photo
// keeps only (0.25 + 0.75 x exposure balance) of that; the result is stretched from 0.08..0.7 to
// 0..1, so that ordinary photos spread over the whole range (on the demo photos from 0 for
// defocused grey text to 1 for a sharp, colourful street scene). It knows nothing of content,
// composition or taste and is no learned model: it ranks colourful, contrasty, well-exposed photos
// with a clear subject first, and a colourful photo with motion blur can still rank high.
struct AestheticScore
{
    double colourfulness = 0;
    double contrast = 0;
    double exposureBalance = 0;
    double subjectIsolation = 0;
    double overall = 0;

    static AestheticScore measure(const QImage &image);
};
