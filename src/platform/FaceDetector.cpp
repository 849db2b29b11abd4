/*
 * Finds human and cat faces in one picture and gives each a box in fractions, a confidence and a
 * feature print. Both passes start from one gray copy and fill the same list, humans first,
 * because the pet pass drops boxes that touch a human face already in it. Each pass searches a
 * resized copy of its own, turns the detector's rectangles into fractions, filters them by
 * confidence and crop size, and prints what is left. Fractions carry a box from the small copy
 * back to the full picture, where plain crops are cut. The cat cascade is cached per thread and
 * reloaded when its path changes.
 */
#include "platform/FaceDetector.h"

#include "platform/FaceAligner.h"
#include "platform/HogFaceFinder.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

Q_LOGGING_CATEGORY(lcFaceDetector, "korimbel.faces.detector")

namespace {

// ---- Models ----

// The cat cascade of this thread: null when the file is missing or broken.
cv::CascadeClassifier *threadPetCascade()
{
    struct Loaded {
        QString path;
        std::unique_ptr<cv::CascadeClassifier> classifier;
    };
    thread_local Loaded loaded;
    const QString path = QDir(FaceDetector::cascadeFolder()).filePath(QString::fromLatin1(FaceDetector::petCascade));
    // The path is stored before the load is tried, so a file that fails is neither read again nor
    // logged again on this thread until the path changes.
    if (loaded.path != path) {
        loaded.path = path;
        auto classifier = std::make_unique<cv::CascadeClassifier>();
        if (QFileInfo::exists(path) && classifier->load(QFile::encodeName(path).toStdString())) {
            loaded.classifier = std::move(classifier);
        } else {
            loaded.classifier.reset();
            qCWarning(lcFaceDetector) << "face cascade missing or unreadable:" << path;
        }
    }
    // The thread's cache keeps ownership; the pointer holds until a call on this thread finds
    // another path.
    return loaded.classifier.get();
}

// ---- Pictures ----

// A gray copy of the picture whose long side is `side`: shrunk by averaging, or enlarged, so a face
// takes the same share of it whatever the photo's size.
cv::Mat workingCopy(const cv::Mat &gray, int side)
{
    // A 4000×3000 photo with side 1280 gets scale 0.32 and a copy of 1280×960. A side of zero or
    // less is taken as 1, so the scale stays positive.
    const double scale = double(std::max(side, 1)) / std::max(gray.cols, gray.rows);
    // At least one pixel each way: a 5000×1 strip would round to a height of 0, and OpenCV refuses
    // to resize to an empty size.
    const cv::Size size(std::max(1, int(std::lround(gray.cols * scale))), std::max(1, int(std::lround(gray.rows * scale))));
    cv::Mat copy;
    cv::resize(gray, copy, size, 0, 0, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    return copy;
}

QRectF fractions(double x, double y, double w, double h, const cv::Mat &working)
{
    // Each axis is divided by its own size, since the short side was rounded separately. x = 320
    // in a copy 1280 wide is 0.25, which is pixel 1000 of a photo 4000 wide.
    return QRectF(x / working.cols, y / working.rows, w / working.cols, h / working.rows);
}

// ---- Landmarks ----

QPointF meanPoint(const QList<QPointF> &shape, qsizetype first, qsizetype last)
{
    // Both ends count, so 36 to 41 averages six points.
    QPointF sum;
    for (qsizetype i = first; i <= last; ++i)
        sum += shape.at(i);
    return sum / double(last - first + 1);
}

// The five points of a 68-point landmark fit, or none when the fit is no face: eyes apart by a
// plausible share of the box, in its upper part, and the mouth below them.
std::optional<FaceAligner::Points> pointsOf(const QList<QPointF> &shape, const QRect &box)
{
    // The fixed indexes below reach up to 67, so a fit of another size can't be read.
    if (shape.size() != 68)
        return std::nullopt;
    // The order must match the fields of Points. Each eye centre is the mean of its six outline
    // points, which is steadier than one landmark.
    const FaceAligner::Points points{meanPoint(shape, 36, 41), meanPoint(shape, 42, 47), shape.at(30), shape.at(48), shape.at(54)};
    const double width = box.width();
    const QPointF between = points.rightEye - points.leftEye;
    const double distance = std::hypot(between.x(), between.y());
    // In a box 100 px wide the eyes must be more than 20 and less than 80 px apart. Written as a
    // negation so that NaN fails too; passing also means the divisions by distance below are not
    // by zero.
    if (!(distance > 0.2 * width && distance < 0.8 * width))
        return std::nullopt;
    const QPointF middle = (points.leftEye + points.rightEye) / 2;
    if (middle.y() > box.top() + 0.65 * box.height())
        return std::nullopt;
    // The mouth lies below the eye line, measured across it (a tilted head tilts both).
    const QPointF down(-between.y() / distance, between.x() / distance);
    // With level eyes 40 px apart, down is (0, 1) and the mouth's mean must lie at least 20 px
    // below the middle of the eyes. A mouth above them gives a negative projection and fails.
    const QPointF toMouth = meanPoint(shape, 48, 67) - middle;
    if (toMouth.x() * down.x() + toMouth.y() * down.y() < 0.5 * distance)
        return std::nullopt;
    return points;
}

QImage grayImage(const cv::Mat &pixels)
{
    // The image borrows the matrix's pixels without copying, so the matrix must outlive it. The
    // step is passed because QImage would otherwise expect rows padded to four bytes.
    return QImage(pixels.data, pixels.cols, pixels.rows, int(pixels.step), QImage::Format_Grayscale8);
}

// ---- Kinds ----

void detectHumans(const QImage &image, const cv::Mat &gray, int side, double minConfidence, QList<FaceDetector::Face> &faces)
{
    const cv::Mat working = workingCopy(gray, side);
    const QImage workingImage = grayImage(working);
    // The lowest score whose confidence reaches minConfidence.
    const double wanted = std::clamp(minConfidence, 0.01, 0.99);
    // The inverse of humanConfidence: 0.5 gives 0.2 + ln(1)/2 = 0.2, and 0.8 gives 0.2 + ln(4)/2,
    // about 0.89. The clamp above keeps the logarithm finite at 0 and 1.
    const double lowestScore = FaceDetector::humanScoreFloor + std::log(wanted / (1 - wanted)) / 2;
    const QList<HogFaceFinder::Candidate> found = HogFaceFinder::find(workingImage, lowestScore);
    if (found.isEmpty())
        return;
    // The face is also fitted in the mirrored copy and both fits are printed together: a profile's
    // landmarks land a little differently on its mirror image, and this way a flipped photo prints
    // as the same two views.
    cv::Mat mirroredWorking;
    cv::flip(working, mirroredWorking, 1);
    const QImage mirroredImage = grayImage(mirroredWorking);
    const QString model = FaceDetector::landmarkModelFile();
    for (const HogFaceFinder::Candidate &candidate : found) {
        const double quality = FaceDetector::humanConfidence(candidate.score);
        // Checked again against the caller's own value, because the search used the clamped one:
        // with 0.995 asked for, it still looks for faces from 0.99.
        if (!(quality >= minConfidence))
            continue;
        const QRect &r = candidate.box;
        const QRectF box = fractions(r.x(), r.y(), r.width(), r.height(), working);
        // Needed even when the face ends up aligned, as this is where faces too small in the full
        // picture are dropped.
        const auto crop = FaceDetector::cropRect(box, image.size());
        if (!crop)
            continue;
        QList<QImage> views;
        const QList<QPointF> shape = HogFaceFinder::landmarks(workingImage, r, model);
        if (shape.isEmpty()) {
            views.append(image.copy(*crop)); // no landmark model: the plain crop
        } else {
            // A fit that was made but looks like no face drops the candidate, while an empty fit
            // above only costs the alignment.
            const std::optional<FaceAligner::Points> points = pointsOf(shape, r);
            if (!points)
                continue;
            views.append(FaceAligner::align(workingImage, *points));
            // Pixel x lands on cols - 1 - x, so the old right edge becomes the new left one.
            // QRect::right() is the last column inside: a box at 100, 200 wide, in 1280 columns
            // has right 299 and moves to 980.
            const QRect mirrored(working.cols - 1 - r.right(), r.top(), r.width(), r.height());
            if (const auto other = pointsOf(HogFaceFinder::landmarks(mirroredImage, mirrored, model), mirrored))
                views.append(FaceAligner::align(mirroredImage, *other));
        }
        // One view is enough: if the mirrored fit fails, the face is printed from the first alone.
        // A null image from align makes the print empty, and the face is left out.
        FeaturePrint print = FeaturePrinter::print(views);
        if (print.isEmpty())
            continue;
        faces.append({QStringLiteral("human"), box, quality, std::move(print)});
    }
}

void detectPets(const QImage &image, const cv::Mat &gray, int side, double minConfidence, QList<FaceDetector::Face> &faces)
{
    cv::CascadeClassifier *classifier = threadPetCascade();
    if (!classifier)
        return;
    const cv::Mat working = workingCopy(gray, side);
    cv::Mat equalised;
    // Spreads the gray levels over the full range, so dim and bright photos look more alike to the
    // cascade.
    cv::equalizeHist(working, equalised);
    std::vector<cv::Rect> rects;
    std::vector<int> neighbours;
    // The two lists run in parallel: neighbours[i] belongs to rects[i].
    classifier->detectMultiScale(equalised, rects, neighbours, FaceDetector::petScaleStep, FaceDetector::petNeighbours);
    // Taken before the loop appends pets, so that each box is compared with the human faces only
    // and not with pets found earlier.
    const qsizetype humans = faces.size();
    for (size_t i = 0; i < rects.size(); ++i) {
        const double quality = FaceDetector::petConfidence(neighbours[i]);
        if (!(quality >= minConfidence))
            continue;
        const cv::Rect &r = rects[i];
        const QRectF box = fractions(r.x, r.y, r.width, r.height, working);
        // A human face is never a pet as well.
        const bool onHuman = std::any_of(faces.cbegin(), faces.cbegin() + humans, [&box](const FaceDetector::Face &human) {
            return human.box.intersects(box);
        });
        if (onHuman)
            continue;
        const auto crop = FaceDetector::cropRect(box, image.size());
        if (!crop)
            continue;
        FeaturePrint print = FeaturePrinter::print(image.copy(*crop));
        if (print.isEmpty())
            continue;
        faces.append({QStringLiteral("pet"), box, quality, std::move(print)});
    }
}

} // namespace

QString FaceDetector::cascadeFolder()
{
    // Read on each call, and an empty variable counts as unset; a changed folder therefore reaches
    // threadPetCascade at its next call.
    const QString fromEnvironment = qEnvironmentVariable("KORIMBEL_FACE_CASCADES");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStringLiteral(KORIMBEL_FACE_CASCADE_DIR);
}

QString FaceDetector::landmarkModelFile()
{
    const QString fromEnvironment = qEnvironmentVariable("KORIMBEL_FACE_LANDMARKS");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStringLiteral(KORIMBEL_FACE_LANDMARKS_FILE);
}

bool FaceDetector::modelsAvailable()
{
    // The landmark model is only looked for here: reading it takes a second and a hundred MB, which
    // a status question should not cost.
    return threadPetCascade() && QFileInfo(landmarkModelFile()).isReadable();
}

QImage FaceDetector::decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Must be set before read(), or a photo stored sideways with an orientation tag would be
    // searched sideways.
    reader.setAutoTransform(true);
    return reader.read();
}

std::optional<QRect> FaceDetector::cropRect(const QRectF &box, const QSize &imageSize)
{
    const double w = imageSize.width();
    const double h = imageSize.height();
    // Rounding outwards keeps partly covered pixels: on a width of 1001, x 0.25 and width 0.1 span
    // 250.25 to 350.35, so the crop runs from 250 to 351.
    const double left = std::floor(box.x() * w);
    const double top = std::floor(box.y() * h);
    const double right = std::ceil((box.x() + box.width()) * w);
    const double bottom = std::ceil((box.y() + box.height()) * h);
    // Converting NaN or infinity to int is undefined, so such boxes end here; the rest stays in
    // doubles until it is clipped to the image.
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
        return std::nullopt;
    const double clippedLeft = std::max(0.0, left);
    const double clippedTop = std::max(0.0, top);
    const double clippedRight = std::min(w, right);
    const double clippedBottom = std::min(h, bottom);
    // A box wholly outside the image has a negative extent after clipping and fails here as well.
    if (clippedRight - clippedLeft <= minCropSide || clippedBottom - clippedTop <= minCropSide)
        return std::nullopt;
    return QRect(int(clippedLeft), int(clippedTop), int(clippedRight - clippedLeft), int(clippedBottom - clippedTop));
}

double FaceDetector::humanConfidence(double score)
{
    if (!std::isfinite(score))
        return 0;
    // A logistic curve of slope 2 around the floor: a score of 0.4 gives 1 / (1 + e^-0.4), about
    // 0.6. detectHumans inverts this formula, so the two must change together.
    return 1.0 / (1.0 + std::exp(-2.0 * (score - humanScoreFloor)));
}

double FaceDetector::petConfidence(int neighbours)
{
    if (neighbours <= 0)
        return 0;
    // Approaches 1 without reaching it: 4 windows give 0.5, 12 give 0.75.
    return double(neighbours) / (neighbours + petNeighbours);
}

QList<FaceDetector::Face> FaceDetector::detect(const QImage &image, double minConfidence)
{
    return detect(image, minConfidence, WorkingSides());
}

QList<FaceDetector::Face> FaceDetector::detect(const QImage &image, double minConfidence, WorkingSides sides)
{
    QList<Face> faces;
    // workingCopy divides by the longer side, which would be 0 here.
    if (image.isNull())
        return faces;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // Wraps the gray image's memory without a copy, so gray must live until both passes are done
    // and they may only read it. QImage pads its rows, hence the explicit stride.
    const cv::Mat pixels(gray.height(), gray.width(), CV_8UC1, const_cast<uchar *>(gray.constBits()),
                         static_cast<size_t>(gray.bytesPerLine()));
    detectHumans(image, pixels, sides.human, minConfidence, faces);
    detectPets(image, pixels, sides.pet, minConfidence, faces);
    return faces;
}
