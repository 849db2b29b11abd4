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

} // namespace

FeaturePrint FeaturePrinter::print(const QImage &crop)
{
    if (crop.isNull() || crop.width() < 1 || crop.height() < 1)
        return {};
    static const std::array<int, 256> bins = uniformBins();
    const QImage gray = crop.convertToFormat(QImage::Format_Grayscale8);
    const cv::Mat source(gray.height(), gray.width(), CV_8UC1, const_cast<uchar *>(gray.constBits()),
                         static_cast<size_t>(gray.bytesPerLine()));
    cv::Mat scaled;
    cv::resize(source, scaled, cv::Size(side, side), 0, 0, cv::INTER_AREA);
    cv::Mat face;
    cv::equalizeHist(scaled, face);

    FeaturePrint values(printLength, 0.0f);
    constexpr int offsets[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}};
    constexpr int cell = side / gridCells;
    for (int y = 1; y < side - 1; ++y) {
        for (int x = 1; x < side - 1; ++x) {
            const uchar centre = face.at<uchar>(y, x);
            int pattern = 0;
            for (int bit = 0; bit < 8; ++bit)
                pattern |= (face.at<uchar>(y + offsets[bit][0], x + offsets[bit][1]) >= centre) << bit;
            const int gridIndex = (y / cell) * gridCells + (x / cell);
            values[gridIndex * patternBins + bins[pattern]] += 1.0f;
        }
    }
    double sum = 0;
    for (float v : values)
        sum += double(v) * v;
    const float norm = float(std::sqrt(sum));
    if (norm > 0)
        for (float &v : values)
            v /= norm;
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
    const double result = std::sqrt(sum) * distanceScale;
    return std::isfinite(result) ? float(result) : std::numeric_limits<float>::max();
}
