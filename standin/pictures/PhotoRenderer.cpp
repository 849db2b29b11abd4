#include "pictures/PhotoRenderer.h"

#include "disk/DecodeBounds.h"
#include "disk/JpegMetadata.h"

#include <QBuffer>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>

#include <utility>

namespace {

// The stored pixels as a viewer shows them.
QImage asViewersShowIt(QImage image, QImageIOHandler::Transformations transformation)
{
    if (transformation & (QImageIOHandler::TransformationMirror | QImageIOHandler::TransformationFlip))
        image = std::move(image).mirrored(transformation & QImageIOHandler::TransformationMirror,
                                          transformation & QImageIOHandler::TransformationFlip);
    if (transformation & QImageIOHandler::TransformationRotate90)
        image = image.transformed(QTransform().rotate(90));
    return image;
}

} // namespace

PhotoRenderer::Rendered PhotoRenderer::render(const QByteArray &original, int rotation, const QString &format, int quality)
{
    const JpegMetadata metadata = JpegMetadata::read(original);
    if (!metadata.problem().isEmpty())
        return {{}, metadata.problem()};
    QByteArray bytes = original;
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    if (const QString refused = DecodeBounds::refusal(source, bytes.size(), 0, DecodeBounds::renderBudget); !refused.isEmpty())
        return {{}, refused};
    QImageReader reader(&source);
    // A JPEG is turned as the EXIF that is carried says (Qt's reader misses one after an XMP
    // segment), so that the orientation made upright is the one applied.
    reader.setAutoTransform(!metadata.isJpeg());
    QImage image = reader.read();
    if (image.isNull()) {
        return {{}, metadata.isJpeg() ? QStringLiteral("damaged (its picture cannot be decoded)")
                                      : QStringLiteral("not a picture that can be read")};
    }
    image = asViewersShowIt(std::move(image), metadata.transformation());
    if (rotation % 360 != 0)
        image = image.transformed(QTransform().rotate(rotation));
    const bool turned = metadata.transformation() != QImageIOHandler::TransformationNone || rotation % 360 != 0;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, format.toLatin1());
    writer.setQuality(quality);
    // A grey picture stays grey, so that a grey profile still fits it.
    const bool jpeg = format == u"jpeg";
    if (!writer.write(jpeg && image.format() != QImage::Format_Grayscale8 ? image.convertToFormat(QImage::Format_RGB32) : image))
        return {{}, QStringLiteral("could not be rendered")};
    if (!jpeg || !metadata.isJpeg())
        return {out.data(), {}};
    return {metadata.carriedInto(out.data(), image.size(), turned), {}};
}
