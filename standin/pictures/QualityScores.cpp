/*
 * Turns a photo's pixels into technical scores, a star rating and a hash. The measuring path
 * shrinks the photo to gray, collects a histogram and sums over 3x3 neighbourhoods, maps them to
 * 0..1 scores, and then lets the enabled checks build the rating, flags and reasons. The
 * sharpness, exposure, noise and motion scores are filled in whichever checks are on; the checks
 * decide only what reaches the verdict. The hash is computed apart from this, from its own 32x32
 * copy.
 */
#include "pictures/QualityScores.h"

#include "pictures/AestheticScore.h"

#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Longest edge analysed, in pixels. Laplacian variance and noise depend on scale, so changing this
// shifts what the constants and thresholds in measure mean.
constexpr int kAnalysisEdge = 512;

QImage grayscale(const QImage &image, int edge)
{
    QImage small = image;
    // Only shrinks: a photo already within the edge keeps its own pixels, since enlarging would
    // smooth it and lower its sharpness.
    if (std::max(image.width(), image.height()) > edge)
        small = image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return small.convertToFormat(QImage::Format_Grayscale8);
}

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

} // namespace

QualityScores QualityScores::measure(const QImage &image, const Checks &checks)
{
    QualityScores scores;
    scores.aesthetic = AestheticScore::measure(image).overall;
    const QImage gray = grayscale(image, kAnalysisEdge);
    const int w = gray.width();
    const int h = gray.height();
    // The 3x3 kernels need an inner pixel, and the averages divide by the inner count. A null
    // image ends here too, as does a 10000x20 strip, which shrinks to 512x1. The result then has 0
    // stars, no flags and no reasons.
    if (w < 3 || h < 3)
        return scores;

    auto px = [&](int x, int y) { return double(gray.constScanLine(y)[x]); };

    // Histogram for exposure.
    std::array<qint64, 256> histogram{};
    for (int y = 0; y < h; ++y) {
        // Each row is fetched by itself because QImage pads its lines, so the pixels of one row
        // need not follow those of the last.
        const uchar *line = gray.constScanLine(y);
        for (int x = 0; x < w; ++x)
            ++histogram[line[x]];
    }
    const double pixels = double(w) * h;
    double mean = 0;
    for (int i = 0; i < 256; ++i)
        mean += i * double(histogram[i]);
    // Brings the mean level to 0..1, the scale of the exposure limits below.
    mean /= pixels * 255.0;
    double clipHigh = 0;
    double clipLow = 0;
    // The six brightest and six darkest levels count as clipped; both sums become shares of all
    // pixels.
    for (int i = 250; i < 256; ++i)
        clipHigh += histogram[i];
    for (int i = 0; i <= 5; ++i)
        clipLow += histogram[i];
    clipHigh /= pixels;
    clipLow /= pixels;

    // Laplacian variance, noise (Immerkaer) and directional gradient energy in one pass.
    double lapSum = 0;
    double lapSq = 0;
    double noiseSum = 0;
    std::array<double, 4> energy{};
    // The border is left out so that px, which checks no bounds, stays inside the image for all
    // eight neighbours.
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            const double c = px(x, y);
            const double n = px(x, y - 1), s = px(x, y + 1), e = px(x + 1, y), wv = px(x - 1, y);
            const double ne = px(x + 1, y - 1), nw = px(x - 1, y - 1), se = px(x + 1, y + 1), sw = px(x - 1, y + 1);
            const double lap = 4 * c - n - s - e - wv;
            lapSum += lap;
            lapSq += lap * lap;
            // This kernel gives zero on flat areas and even ramps, so what remains is mostly noise
            // and fine detail. Its squared weights add up to 36, hence the 6 in sigma; the root of
            // pi/2 turns a mean absolute value into a standard deviation for Gaussian noise.
            noiseSum += std::fabs(4 * c - 2 * (n + s + e + wv) + (ne + nw + se + sw));
            energy[0] += (e - wv) * (e - wv);
            energy[1] += (s - n) * (s - n);
            energy[2] += (se - nw) * (se - nw);
            energy[3] += (sw - ne) * (sw - ne);
        }
    }
    const double inner = double(w - 2) * (h - 2);
    const double lapMean = lapSum / inner;
    const double lapVariance = lapSq / inner - lapMean * lapMean;
    const double sigma = std::sqrt(M_PI / 2.0) * noiseSum / (6.0 * inner);
    const double maxEnergy = *std::max_element(energy.begin(), energy.end());
    const double minEnergy = *std::min_element(energy.begin(), energy.end());

    // Saturating curve: a variance of about 60 gives 0.18, the out-of-focus limit, and about 179
    // gives 0.45, where "soft" ends.
    scores.sharpness = clamp01(1.0 - std::exp(-lapVariance / 300.0));
    scores.noise = clamp01(sigma / 20.0);
    // Blur along one direction wipes out the gradients in that direction, so the weakest of the
    // four falls far below the strongest. A flat image has no energy at all and would divide by
    // zero.
    scores.motionBlur = maxEnergy > 0 ? clamp01(1.0 - minEnergy / maxEnergy) : 0.0;
    // No penalty while the mean lies in 0.30..0.60, with up to 2% clipped highlights and 5%
    // clipped shadows. A mean of 0.75 with no clipping is 0.15 beyond the range and scores 0.7.
    scores.exposure = clamp01(1.0 - 2.0 * std::max(0.0, std::fabs(mean - 0.45) - 0.15) - 2.0 * std::max(0.0, clipHigh - 0.02)
                              - 2.0 * std::max(0.0, clipLow - 0.05));

    QStringList reasons;
    double weighted = 0;
    double weights = 0;
    if (checks.sharpness) {
        weighted += 0.6 * scores.sharpness;
        weights += 0.6;
        if (scores.sharpness < 0.18) {
            scores.flags << QStringLiteral("out_of_focus");
            scores.hardReject = true;
            reasons << QStringLiteral("out of focus (sharpness %1)").arg(scores.sharpness, 0, 'f', 2);
        } else if (scores.sharpness < 0.45) {
            reasons << QStringLiteral("soft (sharpness %1)").arg(scores.sharpness, 0, 'f', 2);
        } else {
            reasons << QStringLiteral("sharp (%1)").arg(scores.sharpness, 0, 'f', 2);
        }
    }
    // Uneven gradients alone prove little, as crisp stripes have them too, so the photo must also
    // lack sharpness. That score is used even when the sharpness check is off.
    if (checks.motionBlur && scores.motionBlur > 0.6 && scores.sharpness < 0.5) {
        scores.flags << QStringLiteral("motion_blur");
        scores.hardReject = true;
        reasons << QStringLiteral("motion blur");
    }
    if (checks.exposure) {
        weighted += 0.4 * scores.exposure;
        weights += 0.4;
        if (clipHigh > 0.12 || mean > 0.72) {
            scores.flags << QStringLiteral("overexposed");
            reasons << QStringLiteral("overexposed");
        } else if (clipLow > 0.4 || mean < 0.15) {
            scores.flags << QStringLiteral("underexposed");
            reasons << QStringLiteral("underexposed");
        } else {
            reasons << QStringLiteral("well exposed");
        }
        // Stricter limits than those of the flags: a mean of 0.75 is flagged overexposed but not
        // rejected, while 0.9 is both.
        if (clipHigh > 0.4 || mean > 0.88 || mean < 0.08)
            scores.hardReject = true;
    }
    // Dividing by the weights in use keeps the scale when a check is off: exposure alone gives 0.4
    // * e / 0.4 = e. With neither check on, the neutral 0.5 rounds to 3 stars.
    double overall = weights > 0 ? weighted / weights : 0.5;
    if (checks.noise && scores.noise > 0.5) {
        // Noise can only lower the rating, by at most 0.1.
        overall -= 0.2 * (scores.noise - 0.5);
        reasons << QStringLiteral("noisy");
    }
    scores.softScore = clamp01(overall);
    // Sharpness 0.8 and exposure 1.0 give 0.48 + 0.4 = 0.88, and 4.4 rounds to 4 stars. The lower
    // bound keeps 0 for photos that were not measured.
    scores.stars = std::clamp(int(std::lround(scores.softScore * 5.0)), 1, 5);
    if (scores.flags.contains(QStringLiteral("overexposed")) || scores.flags.contains(QStringLiteral("underexposed")))
        scores.stars = std::min(scores.stars, 3);
    // Comes last so that it overrides the cap of 3. softScore keeps its value, so a rejected photo
    // can still have a high one.
    if (scores.hardReject)
        scores.stars = 1;
    scores.reasons = reasons.join(QStringLiteral(", "));
    return scores;
}

QString QualityScores::perceptualHash(const QImage &image)
{
    constexpr int N = 32;
    const QImage small = image.scaled(N, N, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_Grayscale8);
    std::vector<double> pixels(N * N);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            pixels[y * N + x] = small.constScanLine(y)[x];

    // The low 8x8 frequencies of a 2-D DCT-II.
    static const std::vector<double> cosines = [] {
        // Built on the first call and then shared; row u holds the cosine of frequency u at the 32
        // sample positions.
        std::vector<double> table(8 * N);
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < N; ++x)
                table[u * N + x] = std::cos((2 * x + 1) * u * M_PI / (2 * N));
        return table;
    }();
    std::array<double, 64> coefficients{};
    // The transform is separable: this pass runs along x and stores the result by frequency and
    // then by y, so that the next pass can run along y over adjacent values.
    std::vector<double> rows(8 * N);
    for (int y = 0; y < N; ++y)
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int x = 0; x < N; ++x)
                sum += pixels[y * N + x] * cosines[u * N + x];
            rows[u * N + y] = sum;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int y = 0; y < N; ++y)
                sum += rows[u * N + y] * cosines[v * N + y];
            coefficients[v * 8 + u] = sum;
        }
    // Coefficient 0 is the plain sum of the pixels and would skew the median, so only the other 63
    // take part. Index 31 is their middle, with 31 on either side.
    std::array<double, 63> ac{};
    std::copy(coefficients.begin() + 1, coefficients.end(), ac.begin());
    std::nth_element(ac.begin(), ac.begin() + 31, ac.end());
    const double median = ac[31];
    quint64 bits = 0;
    for (int i = 0; i < 64; ++i) {
        // Bit i stands for coefficient i, the brightness sum included; a value equal to the median
        // leaves its bit clear.
        if (coefficients[i] > median)
            bits |= quint64(1) << i;
    }
    // Padded with zeros, so leading clear bits do not shorten the text.
    return QStringLiteral("%1").arg(bits, 16, 16, QLatin1Char('0'));
}
