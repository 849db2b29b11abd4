/*
 * Decodes a picture in a fixed order: read the header, work out the cost, turn away what can never
 * fit or is damaged, reserve, decode, turn upright, then shrink the reservation to what remains.
 * The overloads for bytes and paths open a device and pass it to the one for QIODevice, which does
 * the work. Failures leave through refused, so a Decoded without a picture holds no budget.
 */
#include "disk/DecodeGate.h"

#include "disk/PictureReader.h"

#include <QBuffer>
#include <QFile>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <utility>

namespace DecodeGate {
namespace {

QString megabytes(qint64 bytes)
{
    // Rounded up, so a single byte over 1024 MB reads as 1025 MB and a refused cost never looks
    // equal to the limit.
    return QStringLiteral("%1 MB").arg((bytes + DecodeBudget::megabyte - 1) / DecodeBudget::megabyte);
}

// What a copy of the picture takes: at least 32 bits a pixel, which is what most work converts to.
qint64 copyBytes(QSize size, QImage::Format format)
{
    return std::max(PictureReader::pictureBytes(size, format), PictureReader::pictureBytes(size, QImage::Format_RGB32));
}

qint64 copiesBytes(double copies, qint64 oneCopy)
{
    // A fraction of a copy is allowed and rounded up to whole bytes: 1.5 copies of 5 bytes count
    // as 8.
    return copies > 0 ? qint64(std::ceil(copies * double(oneCopy))) : 0;
}

Decoded refused(Decoded decoded, Refusal refusal, QString reason)
{
    // Only the picture and the lease are dropped; the size, EXIF and cutShort gathered so far stay
    // for the caller.
    decoded.picture = QImage();
    decoded.refusal = refusal;
    decoded.reason = std::move(reason);
    decoded.lease.release();
    return decoded;
}

} // namespace

QSize Decoded::uprightSize() const
{
    // The Rotate90 bit is also set in Qt's 270 degree turn and in the mirrored quarter turns, so
    // this one test covers every case that swaps the sides.
    return transformation & QImageIOHandler::TransformationRotate90 ? storedSize.transposed() : storedSize;
}

QString countedAs(Refusal refusal)
{
    switch (refusal) {
    case Refusal::tooLarge:
        return QStringLiteral("too large to read");
    case Refusal::damaged:
        return QStringLiteral("damaged");
    case Refusal::unreadable:
        return QStringLiteral("unreadable");
    case Refusal::none:
        break;
    }
    return {};
}

QSize targetFor(QSize stored, int longSide)
{
    // For a long side of 1000, 4000×3000 becomes 1000×750, while 10000×2 scales to 1000×0 and is
    // raised to 1000×1.
    if (longSide <= 0 || std::max(stored.width(), stored.height()) <= longSide)
        return stored;
    // A very thin picture keeps at least one pixel across.
    return stored.scaled(longSide, longSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage upright(QImage picture, QImageIOHandler::Transformations transformation)
{
    // Mirroring comes before the quarter turn, as Qt defines these flags; the other order would
    // give a different picture when only one mirror flag is set. A 270 degree turn carries all
    // three flags: both mirrors make 180, and the rotation adds 90.
    if (transformation & (QImageIOHandler::TransformationMirror | QImageIOHandler::TransformationFlip))
        picture = std::move(picture).mirrored(transformation & QImageIOHandler::TransformationMirror,
                                              transformation & QImageIOHandler::TransformationFlip);
    if (transformation & QImageIOHandler::TransformationRotate90)
        picture = picture.transformed(QTransform().rotate(90));
    return picture;
}

Decoded decode(QIODevice &source, const Wanted &wanted, DecodeBudget &budget)
{
    Decoded decoded;
    const std::unique_ptr<PictureReader> reader = PictureReader::forContent(source);
    QString why;
    const bool header = reader->readHeader(&why);
    // Taken before the header's result is looked at, so that even a refusal for a bad header tells
    // whether the file was cut short.
    decoded.cutShort = reader->cutShort();
    if (!header)
        return refused(std::move(decoded), Refusal::damaged, QStringLiteral("damaged (%1)").arg(why));
    decoded.storedSize = reader->size();
    decoded.transformation = reader->transformation();
    decoded.exif = reader->exif();

    const QSize target = targetFor(decoded.storedSize, wanted.longSide);
    const qint64 oneCopy = copyBytes(target, reader->madeFormat(target));
    const bool turned = wanted.upright && decoded.transformation != QImageIOHandler::TransformationNone;
    // Bytes already in memory are held while they are decoded.
    const auto *buffer = qobject_cast<const QBuffer *>(&source);
    // Turning needs the old and the new picture at once, hence one more copy: with one working
    // copy of 12 MB and a turn, 24 MB are added to the reader's own cost.
    const qint64 cost = reader->cost(target) + copiesBytes(wanted.workingCopies + (turned ? 1 : 0), oneCopy)
                        + (buffer ? buffer->size() : 0);
    // Must come before reserve, which would quietly cut a larger cost to the total and let the
    // decode run.
    if (cost > budget.total()) {
        return refused(std::move(decoded), Refusal::tooLarge,
                       QStringLiteral("too large to decode (%1×%2 pixels would take about %3, at most %4)")
                           .arg(decoded.storedSize.width())
                           .arg(decoded.storedSize.height())
                           .arg(megabytes(cost), megabytes(budget.total())));
    }
    // Checked before reserving, so a damaged file neither waits its turn nor holds up others.
    if (const QString damage = reader->damage(); !damage.isEmpty())
        return refused(std::move(decoded), Refusal::damaged, QStringLiteral("damaged (%1)").arg(damage));
    decoded.lease = budget.reserve(cost);
    QImage picture = reader->decode(target, cost, &why);
    decoded.cutShort = reader->cutShort();
    if (picture.isNull())
        return refused(std::move(decoded), Refusal::damaged, QStringLiteral("damaged (its picture cannot be decoded: %1)").arg(why));
    if (wanted.upright)
        picture = upright(std::move(picture), decoded.transformation);
    // The lease is sized from the finished picture, after any turn, and can only shrink here.
    decoded.picture = std::move(picture);
    // The decoder's buffers are gone: the picture and the caller's copies of it stay reserved.
    decoded.lease.shrinkTo(decoded.picture.sizeInBytes()
                           + copiesBytes(wanted.workingCopies, copyBytes(decoded.picture.size(), decoded.picture.format())));
    return decoded;
}

Decoded decode(const QByteArray &bytes, const Wanted &wanted, DecodeBudget &budget)
{
    // Being a QBuffer, this device is recognised by the decode it is passed to, which adds the
    // size of the bytes to the cost.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return decode(buffer, wanted, budget);
}

Decoded decode(const QString &path, const Wanted &wanted, DecodeBudget &budget)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(Decoded(), Refusal::unreadable, QStringLiteral("unreadable (%1)").arg(file.errorString()));
    return decode(file, wanted, budget);
}

} // namespace DecodeGate
