#include "files/PhotoExport.h"

#include "analysis/PassPicture.h"
#include "base/TestHolds.h"
#include "crypto/LockCrypto.h"
#include "disk/DecodeBounds.h"
#include "pictures/PhotoRenderer.h"

#include "platform/FileMover.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace {

constexpr qint64 chunkSize = 1 << 20;
constexpr qsizetype maxNameBytes = 255;

// An error that says the name is wrong for the drive, not that the drive is.
bool refusedName(int error)
{
    return error == ENOENT || error == EINVAL || error == EILSEQ || error == ENAMETOOLONG;
}

// A photo's failure ends the job only when nothing more can be written: the drive full, gone or
// read-only; a name it refuses leaves the others to be written.
bool driveFailed(const DestinationFolder &dest, int error)
{
    return error == ENOSPC || error == EDQUOT || error == EROFS || error == EIO || !dest.gone().isEmpty();
}

// The temporary name a photo's file is written under until it is whole: hidden, and the same for
// the same output name, so that a resumed export finds what an interrupted one left.
QString partialName(const QString &fileName)
{
    return QStringLiteral(".korimbel-part-")
           + QString::fromLatin1(QCryptographicHash::hash(fileName.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

// Whether the destination's file holds exactly the source's bytes; the source is read from its
// start and left there.
bool holdsSame(const DestinationFolder &dest, const QString &name, QIODevice &source)
{
    const int fd = dest.openExisting(name);
    if (fd < 0)
        return false;
    QFile there;
    if (!there.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    if (there.size() != source.size() || !source.seek(0))
        return false;
    bool same = true;
    while (same && !source.atEnd()) {
        const QByteArray wanted = source.read(chunkSize);
        same = !wanted.isEmpty() && there.read(wanted.size()) == wanted;
    }
    source.seek(0);
    return same;
}

// The rendered file's bytes, or why there are none. A sealed file (a protected collection's
// preview) is never rendered.
PhotoRenderer::Rendered rendered(const PhotoExport::Item &item, const QString &format, int quality)
{
    QFile file(item.path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    // Judged from its header: a picture too large to render is never read whole.
    if (const QString refused = DecodeBounds::refusal(file, file.size(), 0, DecodeBounds::renderBudget); !refused.isEmpty())
        return {{}, refused};
    const QByteArray original = file.readAll();
    file.close();
    if (LockCrypto::isSealed(original))
        return {{}, QStringLiteral("sealed")};
    return PhotoRenderer::render(original, item.rotation, format, quality);
}

} // namespace

bool PhotoExport::isFormat(const QString &format)
{
    return format == u"original" || format == u"cache" || format == u"jpeg" || format == u"png" || format == u"tiff";
}

QString PhotoExport::destinationProblem(const QString &dest)
{
    const QFileInfo info(dest);
    if (dest.isEmpty() || !info.isAbsolute())
        return QStringLiteral("\"dest\" must be an absolute path, got \"%1\"").arg(dest);
    if (!info.isDir())
        return QStringLiteral("%1 is not a folder").arg(dest);
    // access() also refuses a read-only mount, for root as well.
    if (::access(QFile::encodeName(dest).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("%1 is not writable").arg(dest);
    return {};
}

QString PhotoExport::numberedName(const QString &fileName, int n, bool portable)
{
    const QFileInfo info(fileName);
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    QString base = info.suffix().isEmpty() ? fileName : info.completeBaseName();
    if (portable) {
        for (QChar &c : base) {
            if (c.unicode() < 0x20 || QStringView(u"\"*:<>?|").contains(c))
                c = u'_';
        }
    }
    const QString number = n < 2 ? QString() : QStringLiteral(" (%1)").arg(n);
    const auto fits = [&] { return (base + number + suffix).toUtf8().size() <= maxNameBytes; };
    // Shortened a character at a time, never inside a surrogate pair.
    while (!base.isEmpty() && !fits())
        base.chop(base.size() > 1 && base.back().isLowSurrogate() ? 2 : 1);
    return base + number + suffix;
}

QString PhotoExport::outputName(const Item &item, const QString &format)
{
    const QFileInfo source(item.name);
    if (format == u"original")
        return source.fileName();
    const QString extension = format == u"png" ? QStringLiteral("png") : format == u"tiff" ? QStringLiteral("tif") : QStringLiteral("jpg");
    return source.completeBaseName() + u'.' + extension;
}

PhotoExport::Written PhotoExport::writeNew(const DestinationFolder &dest, const QString &fileName, QIODevice &source,
                                           const ChunkWriter &writeChunk, bool resumed, QString *reason)
{
    // Looked at before each file: a path that names another folder now gets nothing.
    if (const QString gone = dest.gone(); !gone.isEmpty()) {
        *reason = gone;
        return Written::destinationFailed;
    }
    // Written before an interruption: found under its name (or a numbered one) with these bytes.
    if (resumed) {
        for (int n = 1; n < 1000; ++n) {
            const QString name = numberedName(fileName, n);
            if (!dest.exists(name) && !dest.exists(numberedName(fileName, n, true)))
                break;
            if (holdsSame(dest, name, source) || holdsSame(dest, numberedName(fileName, n, true), source))
                return Written::ok;
        }
    }
    // One temporary name per output name: a file an interrupted export left under it was cut short.
    const QString partial = partialName(fileName);
    int fd = dest.createNew(partial);
    if (fd < 0 && errno == EEXIST && dest.remove(partial))
        fd = dest.createNew(partial);
    if (fd < 0) {
        const int error = errno;
        *reason = FileMover::systemText(error);
        return driveFailed(dest, error) ? Written::destinationFailed : Written::photoFailed;
    }
    QFile out;
    if (!out.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        *reason = out.errorString();
        ::close(fd);
        dest.remove(partial);
        return Written::destinationFailed;
    }
    const auto removeUnfinished = [&] {
        out.close();
        dest.remove(partial);
    };
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 count = source.read(buffer.data(), buffer.size());
        if (count < 0) {
            *reason = source.errorString();
            removeUnfinished();
            return Written::sourceFailed;
        }
        if (count == 0)
            break;
        const QString failure = writeChunk ? writeChunk(out, buffer.constData(), count) : FileMover::writeAll(out, buffer.constData(), count);
        if (!failure.isEmpty()) {
            *reason = failure;
            removeUnfinished();
            return Written::destinationFailed;
        }
    }
    // On the drive before it takes its name: a kill or an unplugged drive never leaves a file cut
    // short under a photo's name.
    if (::fsync(out.handle()) != 0) {
        *reason = FileMover::systemText(errno);
        removeUnfinished();
        return Written::destinationFailed;
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        *reason = out.errorString();
        dest.remove(partial);
        return Written::destinationFailed;
    }
    TestHolds::reach("export-named", fileName);
    if (const QString gone = dest.gone(); !gone.isEmpty()) {
        *reason = gone;
        dest.remove(partial);
        return Written::destinationFailed;
    }
    bool portable = false;
    for (int n = 1;;) {
        // Never over a file there, even one that appeared during the export.
        const int error = dest.renameWithoutReplacing(partial, numberedName(fileName, n, portable));
        if (error == 0)
            break;
        if (error == EEXIST && n < 10000) {
            ++n;
            continue;
        }
        // A name the drive refuses: once more with the characters FAT and exFAT refuse replaced.
        if (!portable && refusedName(error)) {
            portable = true;
            continue;
        }
        *reason = refusedName(error) ? QStringLiteral("the destination refuses its name: %1").arg(FileMover::systemText(error))
                                     : FileMover::systemText(error);
        dest.remove(partial);
        return driveFailed(dest, error) ? Written::destinationFailed : Written::photoFailed;
    }
    if (const QString unsynced = dest.sync(); !unsynced.isEmpty()) {
        *reason = unsynced;
        return Written::destinationFailed;
    }
    TestHolds::reach("export-written", fileName);
    return Written::ok;
}

JobOutcome PhotoExport::run(const QList<Item> &items, const QString &dest, const std::optional<DestinationFolder::Drive> &drive,
                            const QString &format, int quality, JobControl &control, const Gate &gate,
                            const ChunkWriter &writeChunk, const WriteRule &writeRule, bool resumed)
{
    control.setTotal(int(items.size()));
    DestinationFolder folder(dest);
    if (!items.isEmpty() && !folder.open(drive))
        return {QStringLiteral("Couldn't write to %1: %2 (0 of %3 photos written)").arg(dest, folder.error()).arg(items.size()), {}};
    int written = 0;
    int leftOut = 0;
    QStringList failures;
    Touches named; // the photos whose names the outcome gives
    for (Item item : items) {
        if (control.cancelled())
            return {};
        if (gate && !gate(item)) {
            ++leftOut;
            control.advance();
            continue;
        }
        QString reason;
        Written outcome = Written::sourceFailed;
        // Rendered first: only the write itself waits for the rule.
        const bool copied = format == u"original" || format == u"cache";
        QFile file(item.path);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QIODevice *source = nullptr;
        if (copied) {
            if (!file.open(QIODevice::ReadOnly))
                reason = file.errorString();
            else if (LockCrypto::isSealed(file.peek(64)))
                reason = QStringLiteral("sealed");
            else
                source = &file;
        } else {
            PhotoRenderer::Rendered output = rendered(item, format, quality);
            bytes = std::move(output.bytes);
            if (output.problem.isEmpty() && buffer.open(QIODevice::ReadOnly))
                source = &buffer;
            else
                reason = output.problem;
        }
        if (source) {
            const auto write = [&] { outcome = writeNew(folder, outputName(item, format), *source, writeChunk, resumed, &reason); };
            if (!writeRule)
                write();
            else if (!writeRule(item, write)) {
                ++leftOut;
                control.advance();
                continue;
            }
        }
        if (outcome == Written::destinationFailed) {
            return {QStringLiteral("Couldn't write to %1: %2 (%3 of %4 photos written)")
                        .arg(dest, reason).arg(written).arg(items.size()),
                    {}};
        }
        if (outcome == Written::ok)
            ++written;
        else {
            if (failures.size() < 3)
                named.add(Touches::Kind::photo, item.fileId);
            failures << QStringLiteral("%1 (%2)").arg(QFileInfo(item.name).fileName(), reason);
        }
        control.advance();
    }
    // A drive that went away during the last file: what was written is not where the user looks.
    if (written > 0) {
        if (const QString gone = folder.gone(); !gone.isEmpty())
            return {QStringLiteral("Couldn't write to %1: %2 (%3 of %4 photos written)").arg(dest, gone).arg(written).arg(items.size()), {}};
    }
    const QString leftOutPart = leftOut > 0 ? QStringLiteral(", ") + PassPicture::leftOutText(leftOut) : QString();
    if (!failures.isEmpty()) {
        JobOutcome failed{QStringLiteral("%1 of %2 photos could not be exported: %3")
                              .arg(failures.size()).arg(items.size())
                              .arg(failures.mid(0, 3).join(QStringLiteral(", ")) + (failures.size() > 3 ? QStringLiteral(", …") : QString()))
                              + leftOutPart,
                          {}};
        failed.touches = named;
        return failed;
    }
    return {{}, QStringLiteral("%1 photos exported to %2").arg(written).arg(dest) + leftOutPart};
}
