#pragma once

#include <QList>
#include <QRectF>
#include <QString>

// The labelled photos of tests/data/faces (faces.json): every face box marked by hand, and how a
// detector's boxes score against them. Shared by the detector's test and bench_face_scan.
class FaceSet {
public:
    struct Face {
        QRectF box;           // pixels of the photo as stored
        bool frontal = true;  // false: a profile
        QString kind;         // "human" or "pet"
    };
    struct Photo {
        QString path;
        QList<Face> faces;
    };
    struct Found {
        QRectF box; // pixels of the photo as stored
        QString kind;
    };
    // Matches found boxes to marked faces of their kind, one to one, best overlap first.
    struct Tally {
        int matched = 0;
        int falseFaces = 0;          // found boxes that match no marked face
        int falseOnFaceless = 0;     // of those, on photos without any face
        int frontalFaces = 0;        // frontal human faces of at least minFrontalSide
        int frontalFound = 0;
        double precision() const { return matched + falseFaces > 0 ? double(matched) / (matched + falseFaces) : 1.0; }
        double frontalRecall() const { return frontalFaces > 0 ? double(frontalFound) / frontalFaces : 1.0; }
    };

    // Overlap (intersection over union) at which a found box counts as the marked face.
    static constexpr double minOverlap = 0.4;
    // Frontal faces this wide and wider, measured as if the photo's long side were 2048, count for
    // the recall.
    static constexpr double minFrontalSide = 40;

    // The set's folder: $KORIMBEL_SOURCE_DIR/tests/data/faces.
    static QString folder();
    // The photos of faces.json (paths made absolute); empty with an error text when unreadable.
    static QList<Photo> load(QString *error);

    static double overlap(const QRectF &a, const QRectF &b);
    // Adds one photo's found boxes to the tally; `longSide` is the photo's long side in pixels.
    static void score(const Photo &photo, int longSide, const QList<Found> &found, Tally &tally);
};
