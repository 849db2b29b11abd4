#pragma once

#include <QByteArray>
#include <QString>

// A photo rendered as a new JPEG, PNG or TIFF file at full size, upright and turned by the user's
// rotation. A JPEG keeps the metadata of a JPEG original; a damaged JPEG is refused with the reason
// rather than rendered as far as it goes.
class PhotoRenderer
{
public:
    struct Rendered
    {
        QByteArray bytes;
        QString problem; // why nothing was rendered; empty when `bytes` holds the file
    };

    // `rotation`: the user's turn in degrees, on top of the orientation the original asks for.
    static Rendered render(const QByteArray &original, int rotation, const QString &format, int quality);
};
