#include "platform/FaceAligner.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

std::array<QPointF, 5> asArray(const FaceAligner::Points &p)
{
    return {p.leftEye, p.rightEye, p.nose, p.mouthLeft, p.mouthRight};
}

} // namespace

FaceAligner::Points FaceAligner::target()
{
    // The nose and mouth below the eyes in the proportions of an average face: the nose tip 0.57
    // and the mouth 1.15 eye distances below the eye line, the corners 0.83 eye distances apart.
    const double distance = eyeDistance * side;
    const double middle = side / 2.0;
    const double eyes = eyeLineY * side;
    return {{middle - distance / 2, eyes},
            {middle + distance / 2, eyes},
            {middle, eyes + 0.57 * distance},
            {middle - 0.415 * distance, eyes + 1.15 * distance},
            {middle + 0.415 * distance, eyes + 1.15 * distance}};
}

QImage FaceAligner::align(const QImage &gray, const Points &points)
{
    if (gray.isNull())
        return {};
    // The least-squares similarity from the points to their targets, in complex numbers:
    // target = z · point + t, with z = Σ conj(a)·b / Σ |a|² over the centred points a and targets b.
    const std::array<QPointF, 5> from = asArray(points);
    const std::array<QPointF, 5> to = asArray(target());
    QPointF fromMean;
    QPointF toMean;
    for (size_t i = 0; i < from.size(); ++i) {
        fromMean += from[i] / double(from.size());
        toMean += to[i] / double(to.size());
    }
    double re = 0;
    double im = 0;
    double norm = 0;
    for (size_t i = 0; i < from.size(); ++i) {
        const QPointF a = from[i] - fromMean;
        const QPointF b = to[i] - toMean;
        re += a.x() * b.x() + a.y() * b.y();
        im += a.x() * b.y() - a.y() * b.x();
        norm += a.x() * a.x() + a.y() * a.y();
    }
    if (!std::isfinite(norm) || norm < 1.0 || !std::isfinite(re) || !std::isfinite(im))
        return {};
    const double zr = re / norm;
    const double zi = im / norm;
    const double scale = std::hypot(zr, zi);
    if (!(scale > 0))
        return {};

    const QImage source = gray.format() == QImage::Format_Grayscale8 ? gray : gray.convertToFormat(QImage::Format_Grayscale8);
    const cv::Mat pixels(source.height(), source.width(), CV_8UC1, const_cast<uchar *>(source.constBits()),
                         static_cast<size_t>(source.bytesPerLine()));
    // A large face is first warped at a multiple of the side and then averaged down, so that the
    // shrinking does not alias; a small one is warped straight to the side.
    const int oversample = std::clamp(int(std::ceil(1.0 / scale)), 1, 8);
    const int warpSide = side * oversample;
    const double k = oversample;
    const cv::Matx23d transform(k * zr, -k * zi, k * (toMean.x() - (zr * fromMean.x() - zi * fromMean.y())),
                                k * zi, k * zr, k * (toMean.y() - (zi * fromMean.x() + zr * fromMean.y())));
    cv::Mat warped;
    cv::warpAffine(pixels, warped, transform, cv::Size(warpSide, warpSide), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::Mat face = warped;
    if (oversample > 1)
        cv::resize(warped, face, cv::Size(side, side), 0, 0, cv::INTER_AREA);

    QImage result(side, side, QImage::Format_Grayscale8);
    for (int y = 0; y < side; ++y)
        std::copy_n(face.ptr<uchar>(y), side, result.scanLine(y));
    return result;
}
