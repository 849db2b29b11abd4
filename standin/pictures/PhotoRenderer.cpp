#include "pictures/PhotoRenderer.h"

#include "disk/JpegMetadata.h"

#include <QBuffer>
#include <QImage>
#include <QImageIOHandler>
#include <QImageWriter>
#include <QTransform>

#include <utility>

PhotoRenderer::Rendered PhotoRenderer::render(const QByteArray &original, int rotation, const QString &format, int quality)
{
    QBuffer source;
    source.setData(original);
    source.open(QIODevice::ReadOnly);
    return render(source, rotation, format, quality);
}

PhotoRenderer::Rendered PhotoRenderer::render(QIODevice &original, int rotation, const QString &format, int quality)
{
    // A JPEG's metadata is read from its bytes; those of a file too large for the budget are not read.
    QByteArray jpegBytes;
    if (original.peek(2) == QByteArrayView("\xFF\xD8", 2)) {
        const qint64 size = original.size() - original.pos();
        const qint64 budget = DecodeBudget::shared().total();
        if (size > budget) {
            return {{}, QStringLiteral("too large to read (%1 MB, at most %2 MB)").arg(size / DecodeBudget::megabyte).arg(budget / DecodeBudget::megabyte),
                    {}};
        }
        jpegBytes = original.readAll();
    }
    const JpegMetadata metadata = JpegMetadata::read(jpegBytes);
    if (!metadata.problem().isEmpty())
        return {{}, metadata.problem(), {}};
    // A JPEG is turned as the EXIF that is carried says (it may differ from the first EXIF segment),
    // so that the orientation made upright is the one applied.
    const bool userTurn = rotation % 360 != 0;
    const bool turned = metadata.transformation() != QImageIOHandler::TransformationNone || userTurn;
    // Reserved with the picture: a turned copy, the file made of it, and a 32-bit copy of a picture
    // of another format for a JPEG.
    DecodeGate::Wanted wanted;
    wanted.upright = !metadata.isJpeg();
    wanted.workingCopies = (metadata.isJpeg() && turned) || userTurn ? 2 : 1;
    if (!metadata.isJpeg() && format == u"jpeg")
        wanted.workingCopies += 1;
    DecodeGate::Decoded decoded = metadata.isJpeg() ? DecodeGate::decode(jpegBytes, wanted) : DecodeGate::decode(original, wanted);
    if (decoded.refusal == DecodeGate::Refusal::tooLarge)
        return {{}, decoded.reason, {}};
    if (!decoded.ok()) {
        return {{}, metadata.isJpeg() ? QStringLiteral("damaged (its picture cannot be decoded)") : QStringLiteral("not a picture that can be read"),
                {}};
    }
    QImage image = std::move(decoded.picture);
    if (metadata.isJpeg())
        image = DecodeGate::upright(std::move(image), metadata.transformation());
    if (userTurn)
        image = image.transformed(QTransform().rotate(rotation));
    QByteArray bytes;
    // Written whole into a buffer made large enough at once: growing it would hold two copies.
    if (format != u"jpeg")
        bytes.reserve(image.sizeInBytes() + (qint64(1) << 20));
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, format.toLatin1());
    writer.setQuality(quality);
    // A grey picture stays grey, so that a grey profile still fits it.
    const bool jpeg = format == u"jpeg";
    if (!writer.write(jpeg && image.format() != QImage::Format_Grayscale8 ? image.convertToFormat(QImage::Format_RGB32) : image))
        return {{}, QStringLiteral("could not be rendered"), {}};
    const QSize pixels = image.size();
    image = QImage();
    out.close();
    if (jpeg && metadata.isJpeg())
        bytes = metadata.carriedInto(bytes, pixels, turned);
    // What stays held is the file made.
    decoded.lease.shrinkTo(bytes.size());
    return {bytes, {}, std::move(decoded.lease)};
}
