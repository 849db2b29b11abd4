#include "platform/FeaturePrinter.h"

#include <QImage>

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <limits>

namespace {

// Maps each 8-bit pattern to its uniform-pattern bin (at most two 0/1 changes around the circle),
// every other pattern to the last bin.
std::array<int, 256> uniformBins()
{
    std::array<int, 256> bins{};
    int next = 0;
    for (int pattern = 0; pattern < 256; ++pattern) {
        int changes = 0;
        for (int bit = 0; bit < 8; ++bit)
            changes += ((pattern >> bit) & 1) != ((pattern >> ((bit + 1) % 8)) & 1);
        bins[pattern] = changes <= 2 ? next++ : -1;
    }
    for (int &bin : bins)
        if (bin < 0)
            bin = FeaturePrinter::patternBins - 1;
    return bins;
}

// Adds the uniform-pattern histogram of each grid cell of `face` (side × side) to `values`.
void addPatterns(const cv::Mat &face, FeaturePrint &values)
{
    static const std::array<int, 256> bins = uniformBins();
    constexpr int side = FeaturePrinter::side;
    constexpr int offsets[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}};
    constexpr int cell = side / FeaturePrinter::gridCells;
    for (int y = 1; y < side - 1; ++y) {
        for (int x = 1; x < side - 1; ++x) {
            const uchar centre = face.at<uchar>(y, x);
            int pattern = 0;
            for (int bit = 0; bit < 8; ++bit)
                pattern |= (face.at<uchar>(y + offsets[bit][0], x + offsets[bit][1]) >= centre) << bit;
            const int gridIndex = (y / cell) * FeaturePrinter::gridCells + (x / cell);
            values[gridIndex * FeaturePrinter::patternBins + bins[pattern]] += 1.0f;
        }
    }
}

} // namespace

FeaturePrint FeaturePrinter::print(const QImage &crop)
{
    return print(QList<QImage>{crop});
}

FeaturePrint FeaturePrinter::print(const QList<QImage> &views)
{
    if (views.isEmpty())
        return {};
    FeaturePrint values(printLength, 0.0f);
    for (const QImage &view : views) {
        if (view.isNull() || view.width() < 1 || view.height() < 1)
            return {};
        const QImage gray = view.convertToFormat(QImage::Format_Grayscale8);
        const cv::Mat source(gray.height(), gray.width(), CV_8UC1, const_cast<uchar *>(gray.constBits()),
                             static_cast<size_t>(gray.bytesPerLine()));
        cv::Mat scaled;
        cv::resize(source, scaled, cv::Size(side, side), 0, 0, cv::INTER_AREA);
        cv::Mat face;
        cv::equalizeHist(scaled, face);
        // The face and its mirror image are described together, so that a photo and its flipped
        // copy print alike.
        cv::Mat mirrored;
        cv::flip(face, mirrored, 1);
        addPatterns(face, values);
        addPatterns(mirrored, values);
    }
    // Square roots of the counts: the distance of two prints is then the Hellinger distance of
    // their histograms, which weighs the rare patterns fairly against the common ones.
    double sum = 0;
    for (float &v : values) {
        v = std::sqrt(v);
        sum += double(v) * v;
    }
    const double norm = std::sqrt(sum);
    if (norm > 0)
        for (float &v : values)
            v = float(v * length / norm);
    return values;
}

float FeaturePrinter::distance(const FeaturePrint &a, const FeaturePrint &b)
{
    if (a.isEmpty() || a.size() != b.size())
        return std::numeric_limits<float>::max();
    double sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - b[i];
        sum += d * d;
    }
    const double result = std::sqrt(sum);
    return std::isfinite(result) ? float(result) : std::numeric_limits<float>::max();
}
