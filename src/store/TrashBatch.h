#pragma once

#include "platform/Trasher.h"

#include <QStringList>

class PhotoLibrary;

// What every route to the Trash may take. The photo library's own originals leave only through the
// photo library (its delete request, which the user confirms there), never through the Trash: a
// batch hands the Trasher the rest and names the originals it left.
struct TrashBatch {
    QStringList movable;       // in input order
    QStringList originalsLeft; // in input order

    // Splits the candidates; with no photo library every path is movable. Touches the disk: call
    // it off the UI thread.
    static TrashBatch split(const QStringList &paths, const PhotoLibrary *library);

    // How a batch's report names the originals it left: "1 photo library original left in place",
    // "3 photo library originals left in place".
    static QString originalsLeftText(qsizetype count);
};

// A batch moved to the Trash: what the Trasher did with the movable files, and the photo library
// originals it was not given.
struct TrashOutcome : Trasher::Outcome {
    QStringList originalsLeft;
    friend bool operator==(const TrashOutcome &, const TrashOutcome &) = default;
};

Q_DECLARE_METATYPE(TrashOutcome)
