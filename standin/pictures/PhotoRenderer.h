#pragma once

#include "disk/DecodeGate.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// A photo rendered as a new JPEG, PNG or TIFF file at full size, upright and turned by the user's
// rotation. A JPEG keeps the metadata of a JPEG original; a damaged JPEG is refused with the reason
// rather than rendered as far as it goes. The picture is decoded through the decode gate, and the
// rendered file keeps its share of the decode budget until it is dropped.
class PhotoRenderer
{
public:
    struct Rendered
    {
        QByteArray bytes;
        QString problem; // why nothing was rendered; empty when `bytes` holds the file
        DecodeBudget::Lease held; // the budget the file holds
    };

    // `rotation`: the user's turn in degrees, on top of the orientation the original asks for. A
    // JPEG original is read whole (its metadata is carried), when it fits the decode budget; another
    // is decoded as it is read.
    static Rendered render(QIODevice &original, int rotation, const QString &format, int quality);
    static Rendered render(const QByteArray &original, int rotation, const QString &format, int quality);
};
