/*
 * Decodes a picture, turns it and encodes it in the wanted format in memory; a JPEG also gets the
 * original's metadata.
 */
#include "PhotoRenderer.h"

#include "JpegMetadata.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>

PhotoRenderer::Rendered PhotoRenderer::render(const QByteArray &original, int rotation, const QString &format, int quality)
{
    const Rendered failed{{}, QStringLiteral("could not be rendered")};
    QByteArray bytes = original;
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    // Applies the EXIF orientation while reading, so the user's rotation is added to an upright
    // picture.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return failed;
    if (rotation != 0)
        image = image.transformed(QTransform().rotate(rotation));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, format.toLatin1());
    writer.setQuality(quality);
    // JPEG has no alpha channel, so the picture is made opaque first.
    if (!writer.write(format == u"jpeg" ? image.convertToFormat(QImage::Format_RGB32) : image))
        return failed;
    if (format != u"jpeg")
        return {out.data(), {}};
    // The size is taken after turning, so a quarter turn swaps width and height.
    return {JpegMetadata::read(original).carriedInto(out.data(), image.size()), {}};
}
