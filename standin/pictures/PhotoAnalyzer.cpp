#include "pictures/PhotoAnalyzer.h"

#include "base/Sha256.h"
#include "base/TestHolds.h"
#include "base/TestReadRefusals.h"
#include "disk/ContentHash.h"
#include "disk/DecodeGate.h"
#include "disk/FileStamp.h"
#include "pictures/PictureLook.h"
#include "pictures/PreviewCache.h"

#include <QFile>
#include <QFileInfo>

bool PhotoAnalyzer::isPhotoFile(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == u"jpg" || suffix == u"jpeg" || suffix == u"png" || suffix == u"tif" || suffix == u"tiff";
}

PhotoAnalysis PhotoAnalyzer::analyze(const QString &path, const QString &previewFile, const QualityScores::Checks &checks)
{
    PhotoAnalysis result;
    result.path = path;
    result.previewFile = previewFile;
    if (TestReadRefusals::refuses(path)) {
        result.error = QStringLiteral("cannot open %1: Permission denied").arg(path);
        return result;
    }
    // Stamped before and after the reads: a file that changed meanwhile is still being written.
    const std::optional<FileStamp> before = FileStamp::of(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return result;
    }
    // The picture first, decoded as the file is read: one refused from its header, or whose header
    // its decoder cannot read, is read no further. The preview's encoding is reserved with it.
    const DecodeGate::Decoded decoded = DecodeGate::decode(file, {PreviewCache::previewEdge, true, 1});
    if (decoded.refusal == DecodeGate::Refusal::tooLarge || (decoded.refusal == DecodeGate::Refusal::damaged && !decoded.cutShort)) {
        result.error = QStringLiteral("%1 is %2").arg(path, decoded.reason);
        result.refusal = decoded.refusal == DecodeGate::Refusal::tooLarge ? PhotoAnalysis::tooLarge() : PhotoAnalysis::damaged();
        return result;
    }
    const std::optional<ContentHash> content = file.seek(0) ? ContentHash::of(file) : std::nullopt;
    if (!content) {
        result.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return result;
    }
    file.close();
    TestHolds::reach("photo-read", path);
    const std::optional<FileStamp> after = FileStamp::of(path);
    if (!before || !after || !before->sameAs(*after) || content->bytes != after->size) {
        result.unsettled = true;
        result.error = QStringLiteral("%1 is still being written").arg(path);
        return result;
    }
    result.stamp = *after;
    // Still being copied, or damaged: the import tells which from what it noted before.
    if (decoded.cutShort) {
        result.endsEarly = true;
        result.unsettled = true;
        result.error = QStringLiteral("%1 is still being written").arg(path);
        return result;
    }
    if (!decoded.ok()) {
        result.error = QStringLiteral("%1 is %2").arg(path, decoded.reason);
        result.refusal = PhotoAnalysis::damaged();
        return result;
    }
    result.size = content->bytes;
    // The time as it was when these bytes were read, for the next import to compare.
    result.modTimeNs = after->modTimeNs;
    result.contentHash = content->hex;
    result.exif = ExifInfo::read(decoded.exif);
    result.width = decoded.uprightSize().width();
    result.height = decoded.uprightSize().height();
    const QImage &preview = decoded.picture;
    result.previewJpeg = PreviewCache::encodeJpeg(preview, &result.error);
    if (result.previewJpeg.isEmpty())
        return result;
    result.scores = QualityScores::measure(preview, checks);
    result.phash = QualityScores::perceptualHash(preview);
    result.look = PictureLook::of(preview);
    result.pixelHash = pixelDigest(preview);
    return result;
}

QString PhotoAnalyzer::pixelDigest(const QImage &picture)
{
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    Sha256 hash;
    hash.addData(QByteArrayView("korimbel pixels\n"));
    hash.addData(QByteArray::number(pixels.width()) + 'x' + QByteArray::number(pixels.height()) + '\n');
    for (int y = 0; y < pixels.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(pixels.constScanLine(y)), qsizetype(pixels.width()) * 4));
    return QString::fromLatin1(hash.result().toHex());
}
