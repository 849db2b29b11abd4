#include "pictures/PreviewCache.h"

#include "crypto/LockCrypto.h"
#include "disk/DecodeBudget.h"

#include <QBuffer>
#include <QDir>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QTransform>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The bytes under a name of their own beside the file, then renamed over it in one step.
bool writeAside(const QByteArray &bytes, const QString &file, QString *error)
{
    const QFileInfo target(file);
    QFile out(target.dir().filePath(u'.' + target.fileName() + u'.' + QUuid::createUuid().toString(QUuid::Id128)));
    const bool written = out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.flush();
    const QString failure = out.errorString();
    out.close();
    if (written && std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(file).constData()) == 0)
        return true;
    *error = QStringLiteral("cannot write %1: %2").arg(file, written ? QString::fromLocal8Bit(std::strerror(errno)) : failure);
    out.remove();
    return false;
}

// Renderings are kept on disk at these widths (0: the full preview) and turns only, so that the
// names of a photo's renderings can be listed without reading the folder.
constexpr int widthStep = 256;
constexpr int quarterTurns[] = {0, 90, 180, 270};
static_assert(PreviewCache::minWidth == widthStep && PreviewCache::previewEdge % widthStep == 0);

bool keptOnDisk(int width, int rotation, const QString &key)
{
    return (width == 0 || (width >= PreviewCache::minWidth && width <= PreviewCache::previewEdge && width % widthStep == 0))
           && std::find(std::begin(quarterTurns), std::end(quarterTurns), rotation) != std::end(quarterTurns)
           && PreviewCache::developKeys().contains(key);
}

// A rendering's file name in the thumbnail folder: "<id>_<width or full>_r<turn><key>.jpg".
QByteArray renderingName(qint64 id, int width, int rotation, const QString &key)
{
    QByteArray name = QByteArray::number(id);
    name += '_';
    name += width > 0 ? QByteArray::number(width) : QByteArrayLiteral("full");
    name += "_r";
    name += QByteArray::number(rotation);
    name += key.toUtf8();
    name += ".jpg";
    return name;
}

// The file's bytes; empty when it can't be read.
QByteArray readFile(const QString &path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

} // namespace

PreviewCache::PreviewCache(QString previewDir, QString thumbnailDir)
    : m_previewDir(std::move(previewDir)), m_thumbnailDir(std::move(thumbnailDir))
{
}

QString PreviewCache::previewFileFor(const QString &originalPath) const
{
    const QByteArray key = QCryptographicHash::hash(originalPath.toUtf8(), QCryptographicHash::Sha1).toHex().left(24);
    return m_previewDir + u'/' + QString::fromLatin1(key) + QStringLiteral(".jpg");
}

QString PreviewCache::previewPath(const QString &name) const
{
    return name.isEmpty() ? QString() : m_previewDir + u'/' + name;
}

QString PreviewCache::thumbnailFileFor(qint64 id, int width, int rotation, const QString &key) const
{
    return m_thumbnailDir + u'/' + QString::fromUtf8(renderingName(id, width, rotation, key));
}

int PreviewCache::normalisedWidth(qint64 asked)
{
    if (asked <= 0)
        return 0;
    const qint64 rounded = ((asked + widthStep - 1) / widthStep) * widthStep;
    return int(std::clamp<qint64>(rounded, minWidth, previewEdge));
}

QByteArray PreviewCache::encodeJpeg(const QImage &image, QString *error)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(85);
    const QImage opaque = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image;
    if (!writer.write(opaque)) {
        *error = QStringLiteral("cannot encode the picture: %1").arg(writer.errorString());
        return {};
    }
    return bytes;
}

PreviewCache::Seal PreviewCache::Seal::clearUntilLock(std::shared_ptr<const LockEpoch> epoch)
{
    Seal clear;
    clear.judgedAt = epoch->now();
    clear.epoch = std::move(epoch);
    return clear;
}

bool PreviewCache::store(const QByteArray &jpeg, const QString &file, const Seal &seal, QString *error)
{
    if (seal.guarded && !seal.key) {
        *error = QStringLiteral("the photo's collection is locked");
        return false;
    }
    const QByteArray bytes = seal.guarded ? LockCrypto::seal(jpeg, *seal.key) : jpeg;
    if (bytes.isEmpty()) {
        *error = QStringLiteral("cannot seal %1").arg(file);
        return false;
    }
    // Written aside and renamed, so a reader or a kill never sees half a file. A clear picture is
    // only a cache of its photo: it is not synced to disk on its own, which on a busy disk would
    // hold every import up photo by photo.
    bool written = false;
    const auto write = [&] {
        if (!seal.guarded) {
            written = writeAside(bytes, file, error);
            return;
        }
        QSaveFile out(file);
        written = out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
        if (!written)
            *error = QStringLiteral("cannot write %1: %2").arg(file, out.errorString());
    };
    if (seal.guarded || !seal.epoch)
        write();
    else if (!seal.epoch->writeIfNoneSince(seal.judgedAt, write))
        *error = QStringLiteral("a collection was locked meanwhile");
    return written;
}

QByteArray PreviewCache::readPicture(const QString &previewFile, const QString &originalPath, const Seal &seal,
                                     QString *error)
{
    if (seal.guarded && !seal.key) {
        *error = QStringLiteral("the photo's collection is locked");
        return {};
    }
    const QString source = !previewFile.isEmpty() && QFileInfo::exists(previewFile) ? previewFile : originalPath;
    // An original is read whole only when it would fit the decode budget.
    if (source == originalPath) {
        const qint64 bytes = QFileInfo(source).size();
        const qint64 budget = DecodeBudget::shared().total();
        if (bytes > budget) {
            *error = QStringLiteral("the photo file %1 is too large to read (%2 MB, at most %3 MB)")
                         .arg(source)
                         .arg(bytes / DecodeBudget::megabyte)
                         .arg(budget / DecodeBudget::megabyte);
            return {};
        }
    }
    QByteArray bytes = readFile(source);
    if (bytes.isEmpty()) {
        *error = QStringLiteral("the photo file %1 cannot be read").arg(source);
        return {};
    }
    if (!LockCrypto::isSealed(bytes))
        return bytes;
    std::optional<QByteArray> plain = seal.key ? LockCrypto::open(bytes, *seal.key) : std::nullopt;
    if (!plain) {
        *error = QStringLiteral("the preview %1 cannot be opened").arg(source);
        return {};
    }
    return std::move(*plain);
}

DecodeGate::Decoded PreviewCache::decodePicture(const QString &previewFile, const QString &originalPath, const Seal &seal,
                                                const DecodeGate::Wanted &wanted)
{
    DecodeGate::Decoded decoded;
    const auto nothing = [&decoded](QString reason) {
        decoded.refusal = DecodeGate::Refusal::unreadable;
        decoded.reason = std::move(reason);
        return std::move(decoded);
    };
    if (seal.guarded && !seal.key)
        return nothing(QStringLiteral("the photo's collection is locked"));
    const bool fromPreview = !previewFile.isEmpty() && QFileInfo::exists(previewFile);
    const QString source = fromPreview ? previewFile : originalPath;
    const QString named = fromPreview ? QStringLiteral("the preview %1").arg(source) : QStringLiteral("the photo file %1").arg(source);
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return nothing(QStringLiteral("%1 cannot be read").arg(named));
    if (LockCrypto::isSealed(file.peek(64))) {
        // A preview sealed by its lock is opened in memory (a preview is small).
        if (file.size() > DecodeBudget::shared().total())
            return nothing(QStringLiteral("%1 is too large to read").arg(named));
        std::optional<QByteArray> plain = seal.key ? LockCrypto::open(file.readAll(), *seal.key) : std::nullopt;
        if (!plain)
            return nothing(QStringLiteral("%1 cannot be opened").arg(named));
        decoded = DecodeGate::decode(*plain, wanted);
        LockCrypto::wipe(*plain);
    } else {
        decoded = DecodeGate::decode(file, wanted);
    }
    if (!decoded.ok())
        decoded.reason = QStringLiteral("%1 is %2").arg(named, decoded.reason);
    return decoded;
}

DecodeGate::Wanted PreviewCache::renderingOf(int width)
{
    // The picture, a turned copy of it and the JPEG made of it.
    return {width > 0 ? width : previewEdge, true, 2};
}

QByteArray PreviewCache::render(qint64 id, const QString &originalPath, const QString &previewFile, int width, int rotation,
                                const Seal &clear, QString *error, const Develop &develop) const
{
    const bool developed = bool(develop.apply);
    const QString target = !developed && width == 0 && rotation == 0
                               ? previewFile
                               : thumbnailFileFor(id, width, rotation, developed ? develop.key : QString());
    if (QFileInfo::exists(target)) {
        QByteArray kept = readFile(target);
        // A preview a lock sealed since the photo was judged clear is not served, not even as bytes.
        if (LockCrypto::isSealed(kept)) {
            *error = QStringLiteral("the photo's collection is locked");
            return {};
        }
        if (!kept.isEmpty())
            return kept;
    }

    // Edits apply to the whole preview (a crop is a share of the frame), scaled to the width after.
    const DecodeGate::Decoded decoded = decodePicture(previewFile, originalPath, Seal{}, renderingOf(developed ? 0 : width));
    if (!decoded.ok()) {
        *error = decoded.reason;
        return {};
    }
    QImage image = decoded.picture;
    if (developed) {
        image = develop.apply(image);
        if (width > 0 && std::max(image.width(), image.height()) > width)
            image = image.scaled(width, width, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (rotation != 0)
        image = image.transformed(QTransform().rotate(rotation), Qt::SmoothTransformation);
    const QByteArray jpeg = encodeJpeg(image, error);
    // Kept for the next time when it may be (and only under a name that the removal of the photo
    // knows); served all the same when it may not.
    QString notKept;
    if (!jpeg.isEmpty() && (target == previewFile || keptOnDisk(width, rotation, developed ? develop.key : QString())))
        store(jpeg, target, clear, &notKept);
    return jpeg;
}

QByteArray PreviewCache::renderInMemory(const QImage &picture, int width, int rotation, QString *error)
{
    QImage image = picture;
    if (width > 0 && std::max(image.width(), image.height()) > width)
        image = image.scaled(width, width, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (rotation != 0)
        image = image.transformed(QTransform().rotate(rotation), Qt::SmoothTransformation);
    return encodeJpeg(image, error);
}

void PreviewCache::removeThumbnails(qint64 id) const
{
    removePhotos({id}, {});
}

void PreviewCache::removePhotos(const QList<qint64> &ids, const QStringList &previewNames) const
{
    for (const QString &name : previewNames) {
        if (!name.isEmpty())
            QFile::remove(previewPath(name));
    }
    // Every name a rendering of these photos can have, removed in the folder opened once: most of
    // them are not there, and each costs one call.
    const int folder = ::open(QFile::encodeName(m_thumbnailDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    const QStringList keys = developKeys();
    for (const qint64 id : ids) {
        for (const QString &key : keys) {
            for (const int rotation : quarterTurns) {
                for (int width = 0; width <= previewEdge; width = width == 0 ? minWidth : width + widthStep)
                    ::unlinkat(folder, renderingName(id, width, rotation, key).constData(), 0);
            }
        }
    }
    ::close(folder);
}
