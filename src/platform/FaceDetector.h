#pragma once

#include "platform/FeaturePrinter.h"

#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>

class QByteArray;
class QImage;

// Human faces found by dlib's HOG face detector, checked and aligned with dlib's 68-point landmarks
// (HogFaceFinder, libdlib-data) and printed aligned; pet (cat) faces found by OpenCV's cat-face
// cascade (opencv-data). Both search a small gray copy of the picture. Safe on any thread: each
// thread keeps detectors of its own.
class FaceDetector {
public:
    struct Face {
        QString kind;   // "human" or "pet"
        QRectF box;     // fractions of the image, origin top-left, as the detector found it
        double quality = 0;
        FeaturePrint print;
    };

    // The long side of the gray copy each kind is searched on. The HOG detector finds faces of 80 px
    // and more there, so the smallest human face found is 80/1280 of the photo's long side (128 px
    // on a 2048 preview); the cat cascade's 24 px window at 320 is 3/40 of it. Larger copies find
    // smaller faces at a cost that grows with the square of the side: faces of 40 px on a 2048
    // preview would take a copy of 4096 and seven times the time (see bench_face_scan).
    struct WorkingSides {
        int human = 1280;
        int pet = 320;
    };

    static constexpr const char *petCascade = "haarcascade_frontalcatface_extended.xml";
    // Overlapping cat-cascade windows that must agree before a pet counts, and the factor between
    // the window sizes it tries.
    static constexpr int petNeighbours = 4;
    static constexpr double petScaleStep = 1.2;
    // Smallest crop side kept, exclusive: a face must be wider and taller than this.
    static constexpr int minCropSide = 8;

    // The folder with the cat cascade: $KORIMBEL_FACE_CASCADES, else the one opencv-data installs.
    static QString cascadeFolder();
    // The landmark model: $KORIMBEL_FACE_LANDMARKS, else the one libdlib-data installs.
    static QString landmarkModelFile();
    // The cat cascade loads and the landmark model is there to read.
    static bool modelsAvailable();

    // The one decode that boxes and crops are measured on: the picture turned upright as its EXIF
    // orientation says. A null image for bytes that are no picture.
    static QImage decode(const QByteArray &bytes);

    // The pixel rectangle to crop for a box in fractions: rounded outwards to whole pixels and
    // clipped to the image; none unless wider and taller than minCropSide.
    static std::optional<QRect> cropRect(const QRectF &box, const QSize &imageSize);

    // The HOG detector's score from which a face counts: dlib's own threshold, 0, lets round
    // badges and the like through (0.02 on the labelled set) while the faces there score 0.4 and up.
    static constexpr double humanScoreFloor = 0.2;
    // The HOG detector's score as a confidence: 0.5 at humanScoreFloor, towards 1 for clear faces
    // (a score of 1 gives 0.83).
    static double humanConfidence(double score);
    // A cascade reports how many overlapping windows agreed on a face (its neighbours); that count
    // is the confidence: n / (n + petNeighbours), so petNeighbours windows score 0.5.
    static double petConfidence(int neighbours);

    // Human faces in the detector's order, then pets; faces below minConfidence, too small to crop,
    // whose landmarks are no face's, and pets on a human face are left out. Empty for a null image;
    // a missing cascade finds no pets and a missing landmark model leaves the faces unaligned (both
    // logged).
    static QList<Face> detect(const QImage &image, double minConfidence);
    static QList<Face> detect(const QImage &image, double minConfidence, WorkingSides sides);
};
