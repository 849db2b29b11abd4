#include "platform/FaceDetector.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <cmath>
#include <memory>

Q_LOGGING_CATEGORY(lcFaceDetector, "korimbel.faces.detector")

namespace {

struct LoadedCascade {
    std::unique_ptr<cv::CascadeClassifier> classifier; // null when the file is missing or broken
};

// The classifiers of this thread, by file path.
cv::CascadeClassifier *threadCascade(const QString &path)
{
    thread_local QHash<QString, std::shared_ptr<LoadedCascade>> cascades;
    auto &slot = cascades[path];
    if (!slot) {
        slot = std::make_shared<LoadedCascade>();
        auto classifier = std::make_unique<cv::CascadeClassifier>();
        if (QFileInfo::exists(path) && classifier->load(QFile::encodeName(path).toStdString()))
            slot->classifier = std::move(classifier);
        else
            qCWarning(lcFaceDetector) << "face cascade missing or unreadable:" << path;
    }
    return slot->classifier.get();
}

QString cascadePath(const char *name)
{
    return QDir(FaceDetector::cascadeFolder()).filePath(QString::fromLatin1(name));
}

cv::Mat grayMat(const QImage &gray)
{
    // Wraps the image's pixels; the image outlives the matrix.
    return cv::Mat(gray.height(), gray.width(), CV_8UC1, const_cast<uchar *>(gray.constBits()),
                   static_cast<size_t>(gray.bytesPerLine()));
}

void detectKind(const QImage &image, const cv::Mat &gray, const char *cascadeName, const QString &kind,
                double minConfidence, QList<FaceDetector::Face> &faces)
{
    cv::CascadeClassifier *classifier = threadCascade(cascadePath(cascadeName));
    if (!classifier)
        return;
    std::vector<cv::Rect> rects;
    std::vector<int> neighbours;
    classifier->detectMultiScale(gray, rects, neighbours, 1.1, 1);
    const QSize size = image.size();
    for (size_t i = 0; i < rects.size(); ++i) {
        const double quality = FaceDetector::confidence(neighbours[i]);
        if (!(quality >= minConfidence))
            continue;
        const cv::Rect &r = rects[i];
        const QRectF box(double(r.x) / size.width(), double(r.y) / size.height(),
                         double(r.width) / size.width(), double(r.height) / size.height());
        const auto crop = FaceDetector::cropRect(box, size);
        if (!crop)
            continue;
        FeaturePrint print = FeaturePrinter::print(image.copy(*crop));
        if (print.isEmpty())
            continue;
        faces.append({kind, box, quality, std::move(print)});
    }
}

} // namespace

QString FaceDetector::cascadeFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("KORIMBEL_FACE_CASCADES");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStringLiteral(KORIMBEL_FACE_CASCADE_DIR);
}

bool FaceDetector::cascadesAvailable()
{
    return threadCascade(cascadePath(humanCascade)) && threadCascade(cascadePath(petCascade));
}

QImage FaceDetector::decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

std::optional<QRect> FaceDetector::cropRect(const QRectF &box, const QSize &imageSize)
{
    const double w = imageSize.width();
    const double h = imageSize.height();
    const double left = std::floor(box.x() * w);
    const double top = std::floor(box.y() * h);
    const double right = std::ceil((box.x() + box.width()) * w);
    const double bottom = std::ceil((box.y() + box.height()) * h);
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
        return std::nullopt;
    const double clippedLeft = std::max(0.0, left);
    const double clippedTop = std::max(0.0, top);
    const double clippedRight = std::min(w, right);
    const double clippedBottom = std::min(h, bottom);
    if (clippedRight - clippedLeft <= minCropSide || clippedBottom - clippedTop <= minCropSide)
        return std::nullopt;
    return QRect(int(clippedLeft), int(clippedTop), int(clippedRight - clippedLeft), int(clippedBottom - clippedTop));
}

double FaceDetector::confidence(int neighbours)
{
    if (neighbours <= 0)
        return 0;
    return neighbours / (neighbours + 4.0);
}

QList<FaceDetector::Face> FaceDetector::detect(const QImage &image, double minConfidence)
{
    QList<Face> faces;
    if (image.isNull())
        return faces;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    cv::Mat matrix = grayMat(gray);
    cv::Mat equalised;
    cv::equalizeHist(matrix, equalised);
    detectKind(image, equalised, humanCascade, QStringLiteral("human"), minConfidence, faces);
    detectKind(image, equalised, petCascade, QStringLiteral("pet"), minConfidence, faces);
    return faces;
}
