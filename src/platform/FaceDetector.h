#pragma once

#include "platform/FeaturePrinter.h"

#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>

class QByteArray;
class QImage;

// Human and pet (cat) faces found by OpenCV's cascade classifiers from opencv-data. Each thread
// keeps classifiers of its own, as one classifier must not run on two threads at once.
class FaceDetector {
public:
    struct Face {
        QString kind;   // "human" or "pet"
        QRectF box;     // fractions of the image, origin top-left, as the detector found it
        double quality = 0;
        FeaturePrint print;
    };

    static constexpr const char *humanCascade = "haarcascade_frontalface_default.xml";
    static constexpr const char *petCascade = "haarcascade_frontalcatface_extended.xml";
    // Smallest crop side kept, exclusive: a face must be wider and taller than this.
    static constexpr int minCropSide = 8;

    // The folder with the cascades: $KORIMBEL_FACE_CASCADES, else the one opencv-data installs.
    static QString cascadeFolder();
    // Both cascades exist and load.
    static bool cascadesAvailable();

    // The one decode that boxes and crops are measured on: the picture turned upright as its EXIF
    // orientation says. A null image for bytes that are no picture.
    static QImage decode(const QByteArray &bytes);

    // The pixel rectangle to crop for a box in fractions: rounded outwards to whole pixels and
    // clipped to the image; none unless wider and taller than minCropSide.
    static std::optional<QRect> cropRect(const QRectF &box, const QSize &imageSize);

    // A cascade reports how many overlapping windows agreed on a face (its neighbours); that count
    // is the confidence: n / (n + 4), so a face four windows agree on scores 0.5 and clear faces,
    // found by a dozen or more, score 0.75 and up.
    static double confidence(int neighbours);

    // Human faces in the detector's order, then pets; faces below minConfidence or too small to
    // crop are left out. Empty for a null image; a missing cascade is logged and finds nothing.
    static QList<Face> detect(const QImage &image, double minConfidence);
};
