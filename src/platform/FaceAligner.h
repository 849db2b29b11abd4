#pragma once

#include <QImage>
#include <QPointF>

// Turns a face into the same upright picture in every photo: the eyes level, the face at a fixed
// scale and place, so that feature prints compare faces and not how each one was framed.
class FaceAligner {
public:
    // Five points of a face in the picture: the eye centres, the nose tip and the mouth corners,
    // "left" being the image's left.
    struct Points {
        QPointF leftEye;
        QPointF rightEye;
        QPointF nose;
        QPointF mouthLeft;
        QPointF mouthRight;
    };

    static constexpr int side = 64;
    // Where the eyes land, as shares of the side: the height of their line and their distance.
    static constexpr double eyeLineY = 0.36;
    static constexpr double eyeDistance = 0.38;

    // Where each point lands in the side×side crop: an average face, symmetric about the middle.
    static Points target();

    // The side×side gray crop of `gray` turned, scaled and moved (no shear) so that the points fall
    // as near their targets as they can; a null image for a null picture or points on one spot.
    static QImage align(const QImage &gray, const Points &points);
};
