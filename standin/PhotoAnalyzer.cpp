/*
 * Reads a photo once and derives from those bytes its size, hash, EXIF data, preview, scores and
 * perceptual hash. A failure ends the work early with error set, and the fields filled before it
 * stay in the result.
 */
#include "PhotoAnalyzer.h"

#include "PreviewCache.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

bool PhotoAnalyzer::isPhotoFile(const QString &fileName)
{
    // Only the last suffix counts, in any case: "a.png.JPG" is a photo, "a.jpg.txt" is not.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == u"jpg" || suffix == u"jpeg" || suffix == u"png" || suffix == u"tif" || suffix == u"tiff";
}

PhotoAnalysis PhotoAnalyzer::analyze(const QString &path, const QString &previewFile, const QualityScores::Checks &checks)
{
    PhotoAnalysis result;
    result.path = path;
    result.previewFile = previewFile;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return result;
    }
    const QByteArray bytes = file.readAll();
    const QFileInfo info(path);
    result.size = bytes.size();
    // Whole milliseconds scaled to nanoseconds, so the last six digits are always zero.
    result.modTimeNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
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
    // Scores and hash are taken from the scaled preview, not the full-size picture.
    result.scores = QualityScores::measure(preview, checks);
    result.phash = QualityScores::perceptualHash(preview);
    return result;
}
