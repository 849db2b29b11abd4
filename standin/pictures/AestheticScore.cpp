/*
 * Scores a picture by measuring a copy shrunk to a small working size. One pass over that copy
 * gathers the colour and luminance statistics and fills a grayscale picture, which must be
 * complete before the tile sharpness is taken from it. The four properties are each clamped to
 * 0..1, then blended, dimmed by exposure and stretched into the overall score. Nothing is kept
 * between calls.
 */
#include "pictures/AestheticScore.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr int analysisEdge = 256;
constexpr int tiles = 4;
// Ordinary photos score between these before the stretch to 0..1.
constexpr double stretchFloor = 0.08;
constexpr double stretchCeiling = 0.7;

double toUnit(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// Mean and standard deviation, accumulated.
struct Spread
{
    double sum = 0;
    double squares = 0;
    qint64 count = 0;

    void add(double v)
    {
        sum += v;
        squares += v * v;
        ++count;
    }
    double mean() const { return count > 0 ? sum / double(count) : 0; }
    // Mean of the squares less the square of the mean. Rounding can take that difference just
    // below zero when the values are all equal, and the max keeps the root from becoming NaN.
    double deviation() const { return count > 0 ? std::sqrt(std::max(0.0, squares / double(count) - mean() * mean())) : 0; }
};

// Variance of the 4-neighbour Laplacian of each tile of a grayscale picture.
std::array<double, tiles * tiles> tileSharpness(const QImage &gray)
{
    const int w = gray.width();
    const int h = gray.height();
    std::array<Spread, tiles * tiles> spreads{};
    // The outermost pixels are left out, as they lack a neighbour on one side.
    for (int y = 1; y < h - 1; ++y) {
        const uchar *up = gray.constScanLine(y - 1);
        const uchar *line = gray.constScanLine(y);
        const uchar *down = gray.constScanLine(y + 1);
        const int row = std::min(tiles - 1, y * tiles / h);
        for (int x = 1; x < w - 1; ++x) {
            const double lap = 4.0 * line[x] - line[x - 1] - line[x + 1] - up[x] - down[x];
            spreads[row * tiles + std::min(tiles - 1, x * tiles / w)].add(lap);
        }
    }
    std::array<double, tiles * tiles> variances{};
    for (int i = 0; i < tiles * tiles; ++i)
        variances[i] = spreads[i].deviation() * spreads[i].deviation();
    return variances;
}

double isolation(const QImage &gray)
{
    std::array<double, tiles * tiles> sharpness = tileSharpness(gray);
    std::sort(sharpness.begin(), sharpness.end(), std::greater<>());
    const double subject = (sharpness[0] + sharpness[1]) / 2.0;
    // Sixteen tiles have two middle entries, 7 and 8. The 1 added to both sides below keeps a flat
    // picture at log2(1 / 1) = 0 instead of dividing by zero.
    const double median = (sharpness[tiles * tiles / 2 - 1] + sharpness[tiles * tiles / 2]) / 2.0;
    // Ratio 16 or more counts in full; a subject that is itself soft counts little.
    const double ratio = toUnit(std::log2((subject + 1.0) / (median + 1.0)) / 4.0);
    // A subject variance of 400 gives about 0.63, and 0 gives 0.
    const double crisp = 1.0 - std::exp(-subject / 400.0);
    return ratio * crisp;
}

} // namespace

AestheticScore AestheticScore::measure(const QImage &image)
{
    AestheticScore score;
    if (image.isNull())
        return score;
    QImage small = image;
    if (std::max(image.width(), image.height()) > analysisEdge)
        small = image.scaled(analysisEdge, analysisEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    small = small.convertToFormat(QImage::Format_RGB32);
    const int w = small.width();
    const int h = small.height();
    // A long strip can end here too: 4000 x 20 shrinks to 256 x 1 and scores 0 throughout.
    if (w < 3 || h < 3)
        return score;

    QImage gray(w, h, QImage::Format_Grayscale8);
    Spread redGreen;
    Spread yellowBlue;
    Spread luminance;
    qint64 clipped = 0;
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(small.constScanLine(y));
        uchar *out = gray.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const double r = qRed(line[x]);
            const double g = qGreen(line[x]);
            const double b = qBlue(line[x]);
            redGreen.add(r - g);
            yellowBlue.add(0.5 * (r + g) - b);
            const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
            luminance.add(luma);
            clipped += (luma <= 5 || luma >= 250) ? 1 : 0;
            out[x] = uchar(std::lround(luma));
        }
    }
    const double colour = std::hypot(redGreen.deviation(), yellowBlue.deviation())
                          + 0.3 * std::hypot(redGreen.mean(), yellowBlue.mean());
    score.colourfulness = toUnit(colour / 70.0);
    score.contrast = toUnit(luminance.deviation() / 80.0);
    const double clippedShare = double(clipped) / (double(w) * h);
    // A mean of 64 with a tenth of the pixels clipped gives 1 - 0.5 - 0.2, about 0.3.
    score.exposureBalance = toUnit(1.0 - 2.0 * std::fabs(luminance.mean() / 255.0 - 0.5) - 2.0 * clippedShare);
    score.subjectIsolation = isolation(gray);
    // A badly exposed photo loses up to 75 % of what its colour, contrast and subject earn.
    const double earned = 0.35 * score.colourfulness + 0.25 * score.contrast + 0.4 * score.subjectIsolation;
    const double raw = earned * (0.25 + 0.75 * score.exposureBalance);
    // A raw value of 0.39 becomes 0.31 / 0.62 = 0.5.
    score.overall = toUnit((raw - stretchFloor) / (stretchCeiling - stretchFloor));
    return score;
}
