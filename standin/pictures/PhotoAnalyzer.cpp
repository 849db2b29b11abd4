#include "pictures/PhotoAnalyzer.h"

#include "base/TestHolds.h"
#include "base/TestReadRefusals.h"
#include "disk/DecodeBounds.h"
#include "disk/FileStamp.h"
#include "disk/JpegEnd.h"
#include "pictures/PreviewCache.h"

#include <QCryptographicHash>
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
    // Stamped before and after the read: a file that changed meanwhile is still being written.
    const std::optional<FileStamp> before = FileStamp::of(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return result;
    }
    // Judged from its header before it is read: only a picture within the bound is read whole.
    if (const QString refused = DecodeBounds::refusal(file, file.size(), PreviewCache::previewEdge, DecodeBounds::analysisBudget);
        !refused.isEmpty()) {
        result.error = QStringLiteral("%1 is %2").arg(path, refused);
        result.refusal = PhotoAnalysis::tooLarge();
        return result;
    }
    if (file.size() > DecodeBounds::analysisBudget) {
        result.error = QStringLiteral("%1 is too large to read (%2 MB, at most %3 MB)")
                           .arg(path).arg(file.size() >> 20).arg(DecodeBounds::analysisBudget >> 20);
        result.refusal = PhotoAnalysis::tooLarge();
        return result;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    TestHolds::reach("photo-read", path);
    const std::optional<FileStamp> after = FileStamp::of(path);
    if (!before || !after || !before->sameAs(*after) || bytes.size() != after->size) {
        result.unsettled = true;
        result.error = QStringLiteral("%1 is still being written").arg(path);
        return result;
    }
    result.stamp = *after;
    // Still being copied, or damaged: the import tells which from what it noted before.
    if (!JpegEnd::reached(bytes)) {
        result.endsEarly = true;
        result.unsettled = true;
        result.error = QStringLiteral("%1 is still being written").arg(path);
        return result;
    }
    result.size = bytes.size();
    // The time as it was when these bytes were read, for the next import to compare.
    result.modTimeNs = after->modTimeNs;
    result.contentHash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    result.exif = ExifInfo::read(bytes);

    QSize original;
    const QImage preview = PreviewCache::decodeScaled(bytes, PreviewCache::previewEdge, &original, &result.error);
    if (preview.isNull())
        return result;
    result.width = original.width();
    result.height = original.height();
    result.previewJpeg = PreviewCache::encodeJpeg(preview, &result.error);
    if (result.previewJpeg.isEmpty())
        return result;
    result.scores = QualityScores::measure(preview, checks);
    result.phash = QualityScores::perceptualHash(preview);
    result.pixelHash = pixelDigest(preview);
    return result;
}

QString PhotoAnalyzer::pixelDigest(const QImage &picture)
{
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView("korimbel pixels\n"));
    hash.addData(QByteArray::number(pixels.width()) + 'x' + QByteArray::number(pixels.height()) + '\n');
    for (int y = 0; y < pixels.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(pixels.constScanLine(y)), qsizetype(pixels.width()) * 4));
    return QString::fromLatin1(hash.result().toHex());
}
