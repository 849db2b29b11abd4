/*
 * Finds human and pet faces with OpenCV cascades in two ways, so that their results can be
 * compared. Both turn the photo into an equalised gray picture, run the detectors on it and divide
 * the rectangles by the scale to get back to photo pixels. The tuned way adds an eye check,
 * profile faces and merging before it looks for pets.
 */
#include "CascadeCandidates.h"

#include "platform/FaceDetector.h"

#include <QDir>
#include <QImage>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace {

// Each cascade is loaded on first use and kept until the process ends, so repeated calls don't
// read the file again.
cv::CascadeClassifier &classifier(const char *name)
{
    static std::map<std::string, std::unique_ptr<cv::CascadeClassifier>> loaded;
    auto &slot = loaded[name];
    if (!slot) {
        slot = std::make_unique<cv::CascadeClassifier>();
        slot->load(QFile::encodeName(QDir(FaceDetector::cascadeFolder()).filePath(QString::fromLatin1(name))).toStdString());
    }
    return *slot;
}

// A side of 0 keeps the full size; otherwise the longer edge becomes side, so 4000 × 3000 at 320
// gives a scale of 0.08 and 320 × 240.
cv::Mat grayOf(const QImage &image, int side, double *scale)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // Wraps gray's memory without copying, with Qt's row stride because rows may be padded. The
    // resize below writes to a matrix of its own, so the result outlives gray.
    const cv::Mat pixels(gray.height(), gray.width(), CV_8UC1, const_cast<uchar *>(gray.constBits()),
                         static_cast<size_t>(gray.bytesPerLine()));
    *scale = side > 0 ? double(side) / std::max(gray.width(), gray.height()) : 1.0;
    cv::Mat working;
    cv::resize(pixels, working, cv::Size(), *scale, *scale, *scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::Mat equalised;
    cv::equalizeHist(working, equalised);
    return equalised;
}

QRectF unscaled(const cv::Rect &r, double scale)
{
    return QRectF(r.x / scale, r.y / scale, r.width / scale, r.height / scale);
}

// Pets from the cat cascade at 320, off the human faces already found.
void addPets(const QImage &image, int neighbours, QList<FaceSet::Found> &found)
{
    double scale = 1;
    const cv::Mat gray = grayOf(image, 320, &scale);
    std::vector<cv::Rect> rects;
    classifier(FaceDetector::petCascade).detectMultiScale(gray, rects, FaceDetector::petScaleStep, neighbours);
    // Counted before any pet is appended, so pets are checked against humans only and never
    // against each other.
    const qsizetype humans = found.size();
    for (const cv::Rect &r : rects) {
        const QRectF box = unscaled(r, scale);
        if (std::none_of(found.cbegin(), found.cbegin() + humans, [&box](const FaceSet::Found &f) { return f.box.intersects(box); }))
            found.append({box, QStringLiteral("pet")});
    }
}

} // namespace

QList<FaceSet::Found> CascadeCandidates::previous(const QImage &image)
{
    double scale = 1;
    const cv::Mat gray = grayOf(image, 0, &scale);
    QList<FaceSet::Found> found;
    for (const auto &[name, kind] : {std::pair{"haarcascade_frontalface_default.xml", "human"}, std::pair{FaceDetector::petCascade, "pet"}}) {
        std::vector<cv::Rect> rects;
        std::vector<int> neighbours;
        // A threshold of 1 lets weak hits through along with their neighbour counts; the loop then
        // keeps those with at least 4.
        classifier(name).detectMultiScale(gray, rects, neighbours, 1.1, 1);
        for (size_t i = 0; i < rects.size(); ++i) {
            if (neighbours[i] >= 4)
                found.append({unscaled(rects[i], scale), QString::fromLatin1(kind)});
        }
    }
    return found;
}

QList<FaceSet::Found> CascadeCandidates::tuned(const QImage &image, int side, int neighbours)
{
    double scale = 1;
    const cv::Mat gray = grayOf(image, side, &scale);
    // Faces under 2% of the longer edge are ignored, but never below 24 pixels: 2000 gives 40,
    // 1000 gives 24.
    const int minSide = std::max(24, int(std::lround(0.02 * std::max(gray.cols, gray.rows))));
    const cv::Size smallest(minSide, minSide);

    std::vector<cv::Rect> faces;
    std::vector<cv::Rect> rects;
    classifier("haarcascade_frontalface_alt2.xml").detectMultiScale(gray, rects, 1.1, neighbours, 0, smallest);
    for (const cv::Rect &r : rects) {
        // Eyes are sought from a sixth to two thirds of the way down: rows 20 to 80 of a 120-pixel
        // face.
        const cv::Rect upper(r.x, r.y + r.height / 6, r.width, r.height / 2);
        std::vector<cv::Rect> eyes;
        const int eyeMin = std::max(6, r.width / 8);
        classifier("haarcascade_eye.xml").detectMultiScale(gray(upper), eyes, 1.1, 2, 0, cv::Size(eyeMin, eyeMin),
                                                          cv::Size(r.width / 2, r.width / 2));
        // A frontal hit needs at least one eye to count; profile hits below skip this test.
        if (!eyes.empty())
            faces.push_back(r);
    }
    cv::Mat mirrored;
    // The profile cascade knows faces turned one way, so the flipped picture finds the others.
    cv::flip(gray, mirrored, 1);
    for (const cv::Mat *picture : std::initializer_list<const cv::Mat *>{&gray, &mirrored}) {
        rects.clear();
        classifier("haarcascade_profileface.xml").detectMultiScale(*picture, rects, 1.1, neighbours, 0, smallest);
        for (cv::Rect r : rects) {
            // Maps back to the unflipped picture: in a width of 640, x = 100 and width 50 become x
            // = 490.
            if (picture == &mirrored)
                r.x = gray.cols - r.x - r.width;
            faces.push_back(r);
        }
    }
    // A face found by several cascades counts once.
    QList<FaceSet::Found> found;
    for (const cv::Rect &r : faces) {
        const QRectF box = unscaled(r, scale);
        const bool seen = std::any_of(found.cbegin(), found.cend(), [&box](const FaceSet::Found &f) {
            const QRectF common = f.box.intersected(box);
            // Measured against the smaller box, so a small face inside a large one is a repeat.
            // The earlier box stays, which favours frontal hits.
            return common.width() * common.height() > 0.3 * std::min(f.box.width() * f.box.height(), box.width() * box.height());
        });
        if (!seen)
            found.append({box, QStringLiteral("human")});
    }
    // Must follow the merging, since pets touching a human box in the list are dropped.
    addPets(image, 4, found);
    return found;
}
