/*
 * Chooses a decoder from a picture's first bytes and gives the decoders their shared helpers for
 * returning to the start, reading orientations and sizing pixel buffers.
 */
#include "disk/PictureReader.h"

#include "disk/JpegPictureReader.h"
#include "disk/PngPictureReader.h"
#include "disk/QtPictureReader.h"
#include "disk/TiffPictureReader.h"

#include <QIODevice>

#include <algorithm>

// The start is remembered because the picture need not begin at position 0 of the device.
PictureReader::PictureReader(QIODevice &device) : m_device(device), m_start(device.pos())
{
}

PictureReader::~PictureReader() = default;

std::unique_ptr<PictureReader> PictureReader::forContent(QIODevice &device)
{
    // Peeking leaves the position alone, so the reader made below records the same start and still
    // sees the signature.
    const QByteArray head = device.peek(8);
    if (head.startsWith("\xFF\xD8"))
        return std::make_unique<JpegPictureReader>(device);
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return std::make_unique<PngPictureReader>(device);
    // The explicit length keeps the zero byte, at which a plain C string would end.
    if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)) || head.startsWith(QByteArray("II+\0", 4))
        || head.startsWith(QByteArray("MM\0+", 4)))
        return std::make_unique<TiffPictureReader>(device);
    return std::make_unique<QtPictureReader>(device);
}

QImageIOHandler::Transformations PictureReader::transformationOf(int orientation)
{
    using T = QImageIOHandler::Transformation;
    // Indexed by orientation minus one: 6 gives Rotate90. Values outside 1 to 8 mean no turn.
    static const QImageIOHandler::Transformations byOrientation[] = {
        T::TransformationNone,     T::TransformationMirror,          T::TransformationRotate180,
        T::TransformationFlip,     T::TransformationFlipAndRotate90, T::TransformationRotate90,
        T::TransformationMirrorAndRotate90, T::TransformationRotate270};
    return orientation >= 1 && orientation <= 8 ? byOrientation[orientation - 1] : T::TransformationNone;
}

bool PictureReader::rewind()
{
    return m_device.seek(m_start);
}

qint64 PictureReader::pictureBytes(QSize size, QImage::Format format)
{
    // An unknown format is counted at 32 bits. Ten pixels at 24 bits are 240 bits, rounded up to a
    // 32-byte line.
    const int bits = format > QImage::Format_Invalid && format < QImage::NImageFormats ? QImage::toPixelFormat(format).bitsPerPixel() : 32;
    // Lines are aligned to 32 bits.
    const qint64 line = (qint64(std::max(size.width(), 0)) * std::max(bits, 1) + 31) / 32 * 4;
    return line * std::max(size.height(), 0);
}
