#pragma once

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <QString>

#include <memory>

class QIODevice;

// One picture file read by its format's own decoder: first its header (the size, the orientation and
// what decoding it will hold), then its pixels at the size asked for. Readers of a format whose
// pixels come row by row (JpegPictureReader, PngPictureReader, TiffPictureReader) make a reduced
// picture while holding a row or a strip at a time; the others decode whole (QtPictureReader).
// Only DecodeGate uses them: every decode of the engine goes through it.
class PictureReader
{
public:
    // `device` open for reading, at the picture's first byte; it must outlive the reader.
    explicit PictureReader(QIODevice &device);
    virtual ~PictureReader();
    PictureReader(const PictureReader &) = delete;
    PictureReader &operator=(const PictureReader &) = delete;

    // The reader for the bytes the device holds, told by their first bytes.
    static std::unique_ptr<PictureReader> forContent(QIODevice &device);

    // Reads the header; false with *why (the decoder's words) when it can't.
    virtual bool readHeader(QString *why) = 0;
    // The stored size, before the orientation turns it.
    QSize size() const { return m_size; }
    // How a viewer turns the stored pixels.
    QImageIOHandler::Transformations transformation() const { return m_transformation; }
    // The most the decode to `target` (at most size()) holds, the picture it makes included.
    virtual qint64 cost(QSize target) const = 0;
    // The format of the picture the decode to `target` makes.
    virtual QImage::Format madeFormat(QSize target) const = 0;
    // The stored pixels at `target`; null with *why. `limit`: what the decoder may take.
    virtual QImage decode(QSize target, qint64 limit, QString *why) = 0;

    // What the header shows to be wrong with a picture it could read (its data far too short to hold
    // it); empty when nothing is.
    virtual QString damage() const { return {}; }
    // The file ended before the picture did (a JPEG still being written, or cut short).
    virtual bool cutShort() const { return false; }
    // The picture's EXIF block ("Exif\0\0" and its TIFF data) when the header carries one.
    virtual QByteArray exif() const { return {}; }

    // The bytes of a picture of `size` in `format`.
    static qint64 pictureBytes(QSize size, QImage::Format format);

    // The turn an EXIF or TIFF orientation (1 to 8) asks for.
    static QImageIOHandler::Transformations transformationOf(int orientation);

protected:
    // Back at the picture's first byte.
    bool rewind();

    QIODevice &m_device;
    const qint64 m_start;
    QSize m_size;
    QImageIOHandler::Transformations m_transformation = QImageIOHandler::TransformationNone;
};
