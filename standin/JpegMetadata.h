#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>

// The metadata a JPEG original carries into a JPEG rendered from it (the export): its EXIF, XMP and
// ICC profile segments, unchanged but for what the new pixels make untrue: the orientation is
// upright (the pixels were turned as they were rendered) and the EXIF pixel size is the new one.
// The original is never written; another format of original carries nothing.
class JpegMetadata
{
public:
    // The segments of `jpeg` worth carrying; none when it is no JPEG or has none.
    static JpegMetadata read(const QByteArray &jpeg);
    bool isEmpty() const { return m_segments.isEmpty(); }

    // `encoded` (a JPEG just written) with the segments put in after its own header segments,
    // which come first as readers expect; `encoded` unchanged when it is no JPEG.
    QByteArray carriedInto(const QByteArray &encoded, QSize pixels) const;

private:
    // Each whole: marker, length and payload.
    QList<QByteArray> m_segments;
};
