#pragma once

#include <QByteArray>
#include <QImageIOHandler>
#include <QList>
#include <QSize>
#include <QString>

// The metadata a JPEG original carries into a JPEG rendered from it (the export): its EXIF, XMP, ICC
// profile, Photoshop resources (IPTC) and comments, each once, unchanged but for what the new pixels
// make untrue: the orientation is upright everywhere it is written (the pixels were turned as they
// were rendered), the pixel sizes are the new ones, and the thumbnails of a picture that was turned
// are left out. The original is never written; another format of original carries nothing.
class JpegMetadata
{
public:
    // What the header of `jpeg` holds worth carrying.
    static JpegMetadata read(const QByteArray &jpeg);

    // Whether the bytes start as a JPEG does.
    bool isJpeg() const { return m_jpeg; }
    // Why a JPEG cannot be rendered as it is meant to be seen (cut short, a damaged header or
    // EXIF); empty when it can.
    QString problem() const { return m_problem; }
    // How a viewer turns the stored pixels: the orientation of the EXIF that is carried, so that
    // the orientation made upright is the one that was applied.
    QImageIOHandler::Transformations transformation() const;

    // `encoded` (a JPEG just written from this original's picture, `pixels` in size) with the
    // encoder's own metadata replaced by the original's. `turned`: the pixels are no longer as the
    // original stores them, so its thumbnails no longer show them.
    QByteArray carriedInto(const QByteArray &encoded, QSize pixels, bool turned) const;

private:
    bool m_jpeg = false;
    QString m_problem;
    int m_orientation = 1;
    QByteArray m_exif;               // the TIFF block of the first EXIF segment
    QByteArray m_xmp;                // the packet of the first XMP segment
    QList<QByteArray> m_extendedXmp; // the payloads of the extended XMP segments
    QByteArray m_iccProfile;         // the profile, joined from its chunks
    QByteArray m_photoshop;          // the resources of every Photoshop segment, joined
    QList<QByteArray> m_comments;
};
