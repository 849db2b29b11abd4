/*
 * Exports photos one after another into a folder, either copying a file's bytes or rendering them
 * to another format. run prepares a source for each item and hands it to writeNew, which creates a
 * new file and copies in chunks. The result of writeNew decides what follows: a source failure is
 * noted and the job goes on, while a destination failure ends the job. Photos refused by the gate
 * or the write rule are counted as left out, apart from failures.
 */
#include "PhotoExport.h"

#include "LockCrypto.h"
#include "PassPicture.h"
#include "PhotoRenderer.h"

#include "platform/FileMover.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace {

constexpr qint64 chunkSize = 1 << 20;

// The rendered file's bytes, or why there are none. A sealed file (a protected collection's
// preview) is never rendered.
PhotoRenderer::Rendered rendered(const PhotoExport::Item &item, const QString &format, int quality)
{
    QFile file(item.path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    const QByteArray original = file.readAll();
    file.close();
    // Checked before rendering so that the failure says "sealed" instead of a decoding problem.
    if (LockCrypto::isSealed(original))
        return {{}, QStringLiteral("sealed")};
    return PhotoRenderer::render(original, item.rotation, format, quality);
}

} // namespace

bool PhotoExport::isFormat(const QString &format)
{
    // "original" and "cache" copy the file's bytes as they are; the other three go through the
    // renderer.
    return format == u"original" || format == u"cache" || format == u"jpeg" || format == u"png" || format == u"tiff";
}

QString PhotoExport::destinationProblem(const QString &dest)
{
    // A relative path would depend on the process's working directory, so it is refused before the
    // disk is asked.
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

// Counting starts at 1, which is the plain name. "a.b.jpg" with 3 gives "a.b (3).jpg", and
// "README" with 2 gives "README (2)".
QString PhotoExport::numberedName(const QString &fileName, int n)
{
    if (n < 2)
        return fileName;
    const QFileInfo info(fileName);
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    const QString base = info.suffix().isEmpty() ? fileName : info.completeBaseName();
    return QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
}

QString PhotoExport::outputName(const Item &item, const QString &format)
{
    const QFileInfo source(item.name);
    if (format == u"original")
        return source.fileName();
    // "cache" falls through to jpg together with "jpeg". Only the last suffix is replaced:
    // "img.1.png" exported as jpeg becomes "img.1.jpg".
    const QString extension = format == u"png" ? QStringLiteral("png") : format == u"tiff" ? QStringLiteral("tif") : QStringLiteral("jpg");
    return source.completeBaseName() + u'.' + extension;
}

// Tries numbered names until one can be created, then copies source from its current position to
// its end. On a failure after that, the file it created is removed, so no partial export is left
// under a finished name. The reason is set for each result except ok.
PhotoExport::Written PhotoExport::writeNew(const DestinationFolder &dest, const QString &fileName, QIODevice &source,
                                           const ChunkWriter &writeChunk, QString *reason)
{
    // Looked at before each file: a path that names another folder now gets nothing.
    if (const QString gone = dest.gone(); !gone.isEmpty()) {
        *reason = gone;
        return Written::destinationFailed;
    }
    QFile out;
    QString name;
    for (int n = 1;; ++n) {
        name = numberedName(fileName, n);
        // Created new only: a name taken a moment ago is never written over.
        const int fd = dest.createNew(name);
        if (fd >= 0) {
            // AutoCloseHandle passes the descriptor to out. When open fails it still belongs to
            // this function, which closes it and removes the empty file.
            if (out.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
                break;
            *reason = out.errorString();
            ::close(fd);
            dest.remove(name);
            return Written::destinationFailed;
        }
        // Only a taken name leads to the next number; any other error, such as a full disk, would
        // come back for each name.
        if (errno != EEXIST) {
            *reason = FileMover::systemText(errno);
            return Written::destinationFailed;
        }
    }
    const auto removeUnfinished = [&] {
        out.close();
        dest.remove(name);
    };
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 count = source.read(buffer.data(), buffer.size());
        // A negative count is a read error and 0 is the end. Taking both as the end would pass a
        // cut-off copy as ok.
        if (count < 0) {
            *reason = source.errorString();
            removeUnfinished();
            return Written::sourceFailed;
        }
        if (count == 0)
            break;
        // A given writeChunk replaces the plain write; either way an empty string means success.
        const QString failure = writeChunk ? writeChunk(out, buffer.constData(), count) : FileMover::writeAll(out, buffer.constData(), count);
        if (!failure.isEmpty()) {
            *reason = failure;
            removeUnfinished();
            return Written::destinationFailed;
        }
    }
    // Closed before the error is looked at, because closing can itself report a failed write.
    out.close();
    if (out.error() != QFileDevice::NoError) {
        *reason = out.errorString();
        dest.remove(name);
        return Written::destinationFailed;
    }
    return Written::ok;
}

JobOutcome PhotoExport::run(const QList<Item> &items, const QString &dest, const std::optional<DestinationFolder::Drive> &drive,
                            const QString &format, int quality, JobControl &control, const Gate &gate,
                            const ChunkWriter &writeChunk, const WriteRule &writeRule)
{
    control.setTotal(int(items.size()));
    DestinationFolder folder(dest);
    // With no items the folder is not opened, and the job ends with a message of 0 photos.
    if (!items.isEmpty() && !folder.open(drive))
        return {QStringLiteral("Couldn't write to %1: %2 (0 of %3 photos written)").arg(dest, folder.error()).arg(items.size()), {}};
    int written = 0;
    int leftOut = 0;
    QStringList failures;
    for (Item item : items) {
        // Cancelling takes effect between photos; files already written stay.
        if (control.cancelled())
            return {};
        if (gate && !gate(item)) {
            ++leftOut;
            control.advance();
            continue;
        }
        QString reason;
        // Stands when no source could be prepared, so such a photo lands in failures with its
        // reason.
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
            // Captured by reference, so the rule can run the write itself and outcome and reason
            // are still set here. A rule that returns false leaves the photo out.
            const auto write = [&] { outcome = writeNew(folder, outputName(item, format), *source, writeChunk, &reason); };
            if (!writeRule)
                write();
            else if (!writeRule(item, write)) {
                ++leftOut;
                control.advance();
                continue;
            }
        }
        // The next photos would go to the same folder, so the job stops and tells how many were
        // written before.
        if (outcome == Written::destinationFailed) {
            return {QStringLiteral("Couldn't write to %1: %2 (%3 of %4 photos written)")
                        .arg(dest, reason).arg(written).arg(items.size()),
                    {}};
        }
        if (outcome == Written::ok)
            ++written;
        else
            failures << QStringLiteral("%1 (%2)").arg(QFileInfo(item.name).fileName(), reason);
        control.advance();
    }
    // A drive that went away during the last file: what was written is not where the user looks.
    if (written > 0) {
        if (const QString gone = folder.gone(); !gone.isEmpty())
            return {QStringLiteral("Couldn't write to %1: %2 (%3 of %4 photos written)").arg(dest, gone).arg(written).arg(items.size()), {}};
    }
    const QString leftOutPart = leftOut > 0 ? QStringLiteral(", ") + PassPicture::leftOutText(leftOut) : QString();
    if (!failures.isEmpty()) {
        // Names at most three failures: with five, the text gives the count 5, three names and
        // then "…".
        return {QStringLiteral("%1 of %2 photos could not be exported: %3")
                        .arg(failures.size()).arg(items.size())
                        .arg(failures.mid(0, 3).join(QStringLiteral(", ")) + (failures.size() > 3 ? QStringLiteral(", …") : QString()))
                    + leftOutPart,
                {}};
    }
    return {{}, QStringLiteral("%1 photos exported to %2").arg(written).arg(dest) + leftOutPart};
}
