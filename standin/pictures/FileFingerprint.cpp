#include "pictures/FileFingerprint.h"

#include "disk/FileStamp.h"
#include "pictures/PictureLook.h"
#include "pictures/QualityScores.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

FileFingerprint FileFingerprint::of(const QString &path)
{
    FileFingerprint print;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        print.error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return print;
    }
    const QByteArray bytes = file.readAll();
    print.size = bytes.size();
    if (const std::optional<FileStamp> stamp = FileStamp::of(path))
        print.modTimeNs = stamp->modTimeNs;
    print.contentHash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid())
        return print; // the bytes still count
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    print.width = turned ? stored.height() : stored.width();
    print.height = turned ? stored.width() : stored.height();
    if (std::max(stored.width(), stored.height()) > decodeEdge)
        reader.setScaledSize(stored.scaled(decodeEdge, decodeEdge, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QImage picture = reader.read();
    if (!picture.isNull()) {
        print.phash = QualityScores::perceptualHash(picture);
        print.look = PictureLook::of(picture);
    }
    return print;
}

std::optional<quint64> FileFingerprint::phashBits(const QString &phash)
{
    if (phash.size() != 16)
        return std::nullopt;
    bool ok = false;
    const quint64 bits = phash.toULongLong(&ok, 16);
    return ok ? std::optional<quint64>(bits) : std::nullopt;
}
