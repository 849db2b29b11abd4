#include "pictures/PictureLook.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

constexpr int cells = PictureLook::cells;
constexpr int area = cells * cells;
constexpr int colourCells = PictureLook::colourCells;
constexpr int colourArea = colourCells * colourCells;
constexpr char format = 1;
// Format, shape, brightness cells, then the blue and the red difference of each colour cell.
constexpr int shapeAt = 1;
constexpr int lumaAt = 3;
constexpr int blueAt = lumaAt + area;
constexpr int redAt = blueAt + colourArea;
constexpr int size = redAt + colourArea;
constexpr double shapeScale = 4096;

// A stored look, read in place.
struct View
{
    double shape = 0; // the natural log of width / height
    const uchar *luma = nullptr;
    const uchar *blue = nullptr;
    const uchar *red = nullptr;

    static std::optional<View> of(const QByteArray &look)
    {
        if (look.size() != size || look.at(0) != format)
            return std::nullopt;
        const auto *bytes = reinterpret_cast<const uchar *>(look.constData());
        return View{qFromLittleEndian<qint16>(bytes + shapeAt) / shapeScale, bytes + lumaAt, bytes + blueAt, bytes + redAt};
    }
};

// How two sets of brightness cells vary together, each set's average taken away.
struct Moments
{
    double together = 0;
    double first = 0;  // the first set's own variance, summed over the cells
    double second = 0;

    template<typename First, typename Second>
    static Moments of(const First &a, const Second &b)
    {
        double meanA = 0;
        double meanB = 0;
        for (int i = 0; i < area; ++i) {
            meanA += a[i];
            meanB += b[i];
        }
        meanA /= area;
        meanB /= area;
        Moments moments;
        for (int i = 0; i < area; ++i) {
            const double x = a[i] - meanA;
            const double y = b[i] - meanB;
            moments.together += x * y;
            moments.first += x * x;
            moments.second += y * y;
        }
        return moments;
    }
    // Too little contrast (under 4 levels on average) for a correlation to mean anything.
    bool flat() const
    {
        constexpr double flatVariance = 4.0 * 4.0 * area;
        return first < flatVariance || second < flatVariance;
    }
    double correlation() const { return first > 0 && second > 0 ? together / std::sqrt(first * second) : 0; }
};

// How far apart two looks are cell by cell.
struct Apart
{
    double shape = 0;      // difference of the natural logs of width / height
    double meanShift = 0;  // of the average brightness, in levels of 255
    double brightness = 0; // average difference of a cell's brightness
    int brightest = 0;     // the largest difference of one cell's brightness
    double colour = 0;     // average difference of a colour cell (blue and red differences added)
    int colourMost = 0;    // the largest difference of one colour cell

    static Apart of(const View &a, const View &b)
    {
        Apart apart;
        apart.shape = std::abs(a.shape - b.shape);
        int sum = 0;
        int signedSum = 0;
        for (int i = 0; i < area; ++i) {
            const int difference = int(a.luma[i]) - int(b.luma[i]);
            signedSum += difference;
            sum += std::abs(difference);
            apart.brightest = std::max(apart.brightest, std::abs(difference));
        }
        apart.meanShift = std::abs(double(signedSum)) / area;
        apart.brightness = double(sum) / area;
        int colourSum = 0;
        for (int i = 0; i < colourArea; ++i) {
            const int difference = std::abs(int(a.blue[i]) - int(b.blue[i])) + std::abs(int(a.red[i]) - int(b.red[i]));
            colourSum += difference;
            apart.colourMost = std::max(apart.colourMost, difference);
        }
        apart.colour = double(colourSum) / colourArea;
        return apart;
    }
};

// Within 2 % of each other's shape: a copy's pixel sizes round, a crop or a turn does not.
constexpr double sameShape = 0.02;

// Two looks that are the same scene to `correlating` (their brightness cells varying together as
// much) and as far apart as the limits allow; pictures of too little contrast for a correlation
// (the night) are alike cell by cell instead.
struct SceneLimits
{
    double correlating;
    double brightness;
    double colour;
    double flatBrightness;
};

bool within(const QByteArray &a, const QByteArray &b, const SceneLimits &limits)
{
    const std::optional<View> first = View::of(a);
    const std::optional<View> second = View::of(b);
    if (!first || !second)
        return false;
    const Apart apart = Apart::of(*first, *second);
    if (apart.shape > sameShape || apart.brightness > limits.brightness || apart.colour > limits.colour)
        return false;
    const Moments moments = Moments::of(first->luma, second->luma);
    return moments.flat() ? apart.brightness <= limits.flatBrightness && apart.brightest <= 8 : moments.correlation() >= limits.correlating;
}

// The brightness at a point of the cell grid (cell centres at whole numbers), between cells.
double brightnessAt(const View &look, double x, double y)
{
    x = std::clamp(x, 0.0, double(cells - 1));
    y = std::clamp(y, 0.0, double(cells - 1));
    const int x0 = int(x);
    const int y0 = int(y);
    const int x1 = std::min(x0 + 1, cells - 1);
    const int y1 = std::min(y0 + 1, cells - 1);
    const double fx = x - x0;
    const double fy = y - y0;
    const auto at = [&](int cx, int cy) { return double(look.luma[cy * cells + cx]); };
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

} // namespace

QByteArray PictureLook::of(const QImage &picture)
{
    if (picture.isNull() || picture.width() < 1 || picture.height() < 1)
        return {};
    // Qt's smooth scaling averages every pixel of a cell when it shrinks.
    const QImage small = picture.convertToFormat(QImage::Format_RGB32).scaled(cells, cells, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray look(size, '\0');
    auto *bytes = reinterpret_cast<uchar *>(look.data());
    bytes[0] = uchar(format);
    const double shape = std::clamp(std::log(double(picture.width()) / picture.height()) * shapeScale, -32767.0, 32767.0);
    qToLittleEndian<qint16>(qint16(std::lround(shape)), bytes + shapeAt);
    std::array<double, colourArea> red{};
    std::array<double, colourArea> green{};
    std::array<double, colourArea> blue{};
    for (int y = 0; y < cells; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(small.constScanLine(y));
        for (int x = 0; x < cells; ++x) {
            const QRgb pixel = line[x];
            bytes[lumaAt + y * cells + x] = uchar(std::lround(0.299 * qRed(pixel) + 0.587 * qGreen(pixel) + 0.114 * qBlue(pixel)));
            const size_t cell = size_t((y * colourCells / cells) * colourCells + x * colourCells / cells);
            red[cell] += qRed(pixel);
            green[cell] += qGreen(pixel);
            blue[cell] += qBlue(pixel);
        }
    }
    constexpr double perColourCell = double(area) / colourArea;
    for (size_t cell = 0; cell < size_t(colourArea); ++cell) {
        const double r = red[cell] / perColourCell;
        const double g = green[cell] / perColourCell;
        const double b = blue[cell] / perColourCell;
        const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
        bytes[blueAt + cell] = uchar(std::clamp(std::lround(128 + 0.564 * (b - luma)), 0L, 255L));
        bytes[redAt + cell] = uchar(std::clamp(std::lround(128 + 0.713 * (r - luma)), 0L, 255L));
    }
    return look;
}

bool PictureLook::samePicture(const QByteArray &a, const QByteArray &b)
{
    const std::optional<View> first = View::of(a);
    const std::optional<View> second = View::of(b);
    if (!first || !second)
        return false;
    // A copy scaled down or encoded again keeps each cell's average within a few levels (a JPEG at
    // quality 40, a quarter of the size: 2.5 on average, 12 at most); a frame shifted by a few pixels
    // moves an edge across a cell, and a picture toned otherwise shifts them all.
    const Apart apart = Apart::of(*first, *second);
    return apart.shape <= sameShape && apart.meanShift <= 2 && apart.brightness <= 3 && apart.brightest <= 16 && apart.colour <= 3
           && apart.colourMost <= 10;
}

bool PictureLook::nearIdentical(const QByteArray &a, const QByteArray &b)
{
    return within(a, b, {0.9, 6, 5, 3});
}

bool PictureLook::sameScene(const QByteArray &a, const QByteArray &b)
{
    // Frames of a burst a second apart: the camera panned a little, something crossed the frame.
    return within(a, b, {0.7, 14, 10, 4});
}

bool PictureLook::mayBeCropOf(const QByteArray &original, const QByteArray &edited)
{
    const std::optional<View> before = View::of(original);
    const std::optional<View> after = View::of(edited);
    if (!before || !after)
        return true; // nothing tells otherwise
    // Too little contrast for a correlation to mean anything: nothing tells.
    if (Moments::of(before->luma, after->luma).flat())
        return true;
    // Every part of the original at least 10 of 16 cells wide and high whose shape is the edit's,
    // scaled to the grid: a crop correlates with its part whatever its tone.
    std::array<double, area> part{};
    for (int w = 10; w <= cells; ++w) {
        for (int h = 10; h <= cells; ++h) {
            if (std::abs(before->shape + std::log(double(w) / h) - after->shape) > 0.08)
                continue;
            for (int left = 0; left + w <= cells; ++left) {
                for (int top = 0; top + h <= cells; ++top) {
                    for (int y = 0; y < cells; ++y) {
                        for (int x = 0; x < cells; ++x)
                            part[size_t(y * cells + x)] =
                                brightnessAt(*before, left + (x + 0.5) * w / cells - 0.5, top + (y + 0.5) * h / cells - 0.5);
                    }
                    if (Moments::of(part, after->luma).correlation() >= 0.85)
                        return true;
                }
            }
        }
    }
    return false;
}
