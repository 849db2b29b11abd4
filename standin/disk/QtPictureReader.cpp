/*
 * Reads a picture through QImageReader in separate passes over one device. readHeader records the
 * size, format and transformation, and rewinds again; decode then builds a fresh reader from the
 * start. cost and madeFormat answer from the recorded values without touching the device, so
 * readHeader has to come first.
 */
#include "disk/QtPictureReader.h"

#include "disk/DecodeBudget.h"

#include <QImageReader>

#include <algorithm>
#include <climits>

QtPictureReader::QtPictureReader(QIODevice &device) : PictureReader(device)
{
}

bool QtPictureReader::readHeader(QString *why)
{
    if (!rewind()) {
        *why = m_device.errorString();
        return false;
    }
    {
        QImageReader reader(&m_device);
        m_size = reader.size();
        if (!m_size.isValid() || m_size.isEmpty()) {
            *why = reader.errorString();
            rewind();
            return false;
        }
        m_format = reader.imageFormat();
        m_transformation = reader.transformation();
    }
    return rewind();
}

qint64 QtPictureReader::cost(QSize target) const
{
    const qint64 whole = pictureBytes(m_size, m_format);
    if (target == m_size)
        return whole;
    // Scaled from the whole picture, which the smooth scaler may first copy to 32 bits.
    const bool wide = m_format != QImage::Format_Invalid && QImage::toPixelFormat(m_format).bitsPerPixel() >= 32;
    // An 8-bit picture is charged its own bytes plus a 32-bit copy; one already at 32 bits or more
    // skips the copy. An unknown format is charged as if it needed one.
    return whole + (wide ? 0 : pictureBytes(m_size, QImage::Format_RGB32)) + 2 * pictureBytes(target, QImage::Format_RGB32);
}

QImage::Format QtPictureReader::madeFormat(QSize target) const
{
    return target == m_size && m_format != QImage::Format_Invalid ? m_format : QImage::Format_ARGB32_Premultiplied;
}

QImage QtPictureReader::decode(QSize target, qint64 limit, QString *why)
{
    if (!rewind()) {
        *why = m_device.errorString();
        return {};
    }
    QImageReader reader(&m_device);
    // Qt's limit, in whole megabytes, on the picture it allocates.
    reader.setAllocationLimit(int(std::min<qint64>(INT_MAX, (limit + DecodeBudget::megabyte - 1) / DecodeBudget::megabyte)));
    // Pixels stay as stored, so that target and m_size both describe the untransformed picture;
    // m_transformation carries the rest.
    reader.setAutoTransform(false);
    if (target != m_size)
        reader.setScaledSize(target);
    QImage picture = reader.read();
    if (picture.isNull())
        *why = reader.errorString();
    return picture;
}
