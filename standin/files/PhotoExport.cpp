#include "files/PhotoExport.h"

#include "analysis/PassPicture.h"
#include "base/Sha256.h"
#include "base/TestHolds.h"
#include "base/Touches.h"
#include "catalog/ExportLog.h"
#include "crypto/LockCrypto.h"
#include "disk/ContentHash.h"
#include "disk/DiskFile.h"
#include "disk/FileStamp.h"
#include "disk/FittedName.h"
#include "pictures/PhotoRenderer.h"

#include "platform/FileMover.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <unistd.h>

namespace {

constexpr qint64 chunkSize = 1 << 20;
// Temporary files: hidden, and marked with the library's tag and the export's run, so that the next
// export into the folder tells its own library's leftovers from what is being written now.
const QString partPrefix = QStringLiteral(".korimbel-part-");

// A photo's failure ends the job only when nothing more can be written: the drive full, gone or
// read-only; a name it refuses leaves the others to be written.
bool driveFailed(const DestinationFolder &dest, int error)
{
    return error == ENOSPC || error == EDQUOT || error == EROFS || error == EIO || !dest.gone().isEmpty();
}

// SHA-256 of what the folder holds under the name when it is `size` bytes long; empty otherwise.
QString digestThere(const DestinationFolder &dest, const QString &name, qint64 size)
{
    const int fd = dest.openExisting(name);
    if (fd < 0)
        return {};
    QFile there;
    if (!there.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    if (there.size() != size)
        return {};
    const std::optional<ContentHash> sum = ContentHash::of(there);
    return sum && sum->bytes == size ? sum->hex : QString();
}

// What a photo's file is made from: the form, the source's size and time, and for a rendering its
// quality and turn. A photo changed since, or asked in another form, is written again.
QString madeFromText(const PhotoExport::Item &item, const QString &format, int quality, const FileStamp &source)
{
    QString text = format + u':' + QString::number(source.size) + u':' + QString::number(source.exactTimeNs);
    if (format != u"original" && format != u"cache")
        text += QStringLiteral(":q%1:r%2").arg(quality).arg(item.rotation);
    return text;
}

// The rendered file's bytes, or why there are none. A sealed file (a protected collection's
// preview) is never rendered.
PhotoRenderer::Rendered rendered(const PhotoExport::Item &item, const QString &format, int quality)
{
    QFile file(item.path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString(), {}};
    if (LockCrypto::isSealed(file.peek(64)))
        return {{}, QStringLiteral("sealed"), {}};
    return PhotoRenderer::render(file, item.rotation, format, quality);
}

// What became of one photo of the list.
struct Decision
{
    enum Kind {
        written,  // written now, or found whole in the folder
        failed,   // this photo could not be written (a name the drive refuses, a file it cannot read)
        missing,  // its file is gone
        leftOut,  // its collection is closed
        stopped,  // nothing more can be written (the drive gone or full, the catalog refusing)
    };
    Kind kind;
    QString reason{};
    bool alreadyThere = false;
};

// One run of an export over its list.
class ExportRun
{
public:
    ExportRun(DestinationFolder &folder, const QString &format, int quality, ExportLog *log, const PhotoExport::ChunkWriter &writeChunk)
        : m_folder(folder), m_format(format), m_quality(quality), m_log(log), m_writeChunk(writeChunk)
    {
    }

    // Finishes or removes what exports cut short left in the folder: names claimed (an empty
    // placeholder under a photo's name, a temporary file never named) and temporary files.
    void tidy();
    Decision exportItem(int index, const PhotoExport::Item &item, const PhotoExport::WriteRule &writeRule);

private:
    Decision writeNew(int index, const PhotoExport::Item &item, const QString &madeFrom, QIODevice &source, const QString &knownDigest,
                      const std::optional<FileStamp> &copiedFrom);
    QString tempName(int index) const;
    bool note(const ExportLog::Entry &entry) const { return !m_log || m_log->note(entry); }

    DestinationFolder &m_folder;
    QString m_format;
    int m_quality;
    ExportLog *m_log;
    const PhotoExport::ChunkWriter &m_writeChunk;
    QString m_tag;
    QString m_unlogged = QUuid::createUuid().toString(QUuid::WithoutBraces);
};

QString ExportRun::tempName(int index) const
{
    // The same for the same place of the same run: a resumed run finds what it began.
    if (m_log)
        return partPrefix + m_tag + u'-' + m_log->run() + u'-' + QString::number(index);
    return partPrefix + m_unlogged + u'-' + QString::number(index);
}

void ExportRun::tidy()
{
    if (!m_log)
        return;
    m_tag = m_log->libraryTag();
    // Another export of this engine may be writing into the folder now: what it does is its own.
    const QSet<QString> underWay = m_log->runsUnderWay();
    const auto another = [&](const QString &run) { return run != m_log->run() && underWay.contains(run); };
    for (const ExportLog::Entry &entry : m_log->naming()) {
        if (another(entry.run))
            continue;
        const bool written = m_folder.finishNaming(entry.temp, entry.name, [&](const QString &file) {
            return digestThere(m_folder, file, entry.size) == entry.digest;
        });
        if (written) {
            ExportLog::Entry done = entry;
            done.state = ExportLog::Entry::State::written;
            done.temp.clear();
            m_log->note(done);
        } else {
            m_log->forget(entry);
        }
    }
    m_log->pruneEnded();
    // Temporary files of this library's exports that are not under way, and this run's own.
    const QString prefix = partPrefix + m_tag + u'-';
    for (const QString &name : m_folder.namesStartingWith(prefix)) {
        if (!another(name.mid(prefix.size(), m_log->run().size())))
            m_folder.remove(name);
    }
}

Decision ExportRun::exportItem(int index, const PhotoExport::Item &item, const PhotoExport::WriteRule &writeRule)
{
    const QString photoName = QFileInfo(item.name).fileName();
    const auto fail = [&](const QString &reason) {
        if (!note({m_log ? m_log->run() : QString(), index, item.fileId, {}, ExportLog::Entry::State::failed, photoName, {}, 0, {}, reason}))
            return Decision{Decision::stopped, QStringLiteral("cannot write to the catalog")};
        return Decision{Decision::failed, reason};
    };
    const std::optional<FileStamp> source = FileStamp::of(item.path);
    if (!source) {
        // Gone is only what the disk says is not there; its original too, for a cached copy.
        const bool gone = DiskFile::look(item.path).gone() && (item.original.isEmpty() || DiskFile::look(item.original).gone());
        if (gone) {
            if (!note({m_log ? m_log->run() : QString(), index, item.fileId, {}, ExportLog::Entry::State::missing, photoName, {}, 0, {},
                       PhotoExport::missingReason()}))
                return {Decision::stopped, QStringLiteral("cannot write to the catalog")};
            return {Decision::missing, PhotoExport::missingReason()};
        }
        QFile file(item.path);
        return fail(file.open(QIODevice::ReadOnly) ? QStringLiteral("it cannot be read") : file.errorString());
    }
    const QString madeFrom = madeFromText(item, m_format, m_quality, *source);
    // Written into this folder before, and still there whole: nothing to write.
    if (m_log) {
        if (const std::optional<ExportLog::Entry> before = m_log->writtenBefore(item.fileId, madeFrom);
            before && digestThere(m_folder, before->name, before->size) == before->digest) {
            ExportLog::Entry entry = *before;
            entry.run = m_log->run();
            entry.item = index;
            if (!m_log->note(entry))
                return {Decision::stopped, QStringLiteral("cannot write to the catalog")};
            return {Decision::written, {}, true};
        }
    }
    Decision decision{Decision::failed};
    // Rendered first: only the write itself waits for the rule.
    const bool copied = m_format == u"original" || m_format == u"cache";
    QFile file(item.path);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QIODevice *input = nullptr;
    DecodeBudget::Lease held; // a rendered file's share of the decode budget, until it is written
    QString knownDigest;
    QString reason;
    if (copied) {
        if (!file.open(QIODevice::ReadOnly)) {
            reason = file.errorString();
        } else if (LockCrypto::isSealed(file.peek(64))) {
            reason = QStringLiteral("sealed");
        } else {
            input = &file;
            // The original the catalog read, unchanged since: its digest is known.
            if (m_format == u"original" && !item.digest.isEmpty() && source->matches(item.size, item.modTimeNs))
                knownDigest = item.digest;
        }
    } else {
        PhotoRenderer::Rendered output = rendered(item, m_format, m_quality);
        bytes = std::move(output.bytes);
        held = std::move(output.held);
        if (output.problem.isEmpty() && buffer.open(QIODevice::ReadOnly))
            input = &buffer;
        else
            reason = output.problem;
    }
    if (!input)
        return fail(reason);
    const auto write = [&] { decision = writeNew(index, item, madeFrom, *input, knownDigest, copied ? source : std::nullopt); };
    if (writeRule && !writeRule(item, write))
        return {Decision::leftOut};
    if (!writeRule)
        write();
    if (decision.kind == Decision::failed)
        return fail(decision.reason);
    return decision;
}

Decision ExportRun::writeNew(int index, const PhotoExport::Item &item, const QString &madeFrom, QIODevice &source,
                             const QString &knownDigest, const std::optional<FileStamp> &copiedFrom)
{
    // Looked at before each file: a path that names another folder now gets nothing.
    if (const QString gone = m_folder.gone(); !gone.isEmpty())
        return {Decision::stopped, gone};
    const QString fileName = PhotoExport::outputName(item, m_format);
    // A file a run cut short left under this temporary name was never named.
    const QString partial = tempName(index);
    int fd = m_folder.createNew(partial);
    if (fd < 0 && errno == EEXIST && m_folder.remove(partial))
        fd = m_folder.createNew(partial);
    if (fd < 0) {
        const int error = errno;
        return {driveFailed(m_folder, error) ? Decision::stopped : Decision::failed, FileMover::systemText(error)};
    }
    QFile out;
    if (!out.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        const QString reason = out.errorString();
        ::close(fd);
        m_folder.remove(partial);
        return {Decision::stopped, reason};
    }
    const auto removeUnfinished = [&](Decision::Kind kind, const QString &reason) {
        out.close();
        m_folder.remove(partial);
        return Decision{kind, reason};
    };
    Sha256 hash;
    qint64 size = 0;
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 count = source.read(chunk.data(), chunk.size());
        if (count < 0)
            return removeUnfinished(Decision::failed, source.errorString());
        if (count == 0)
            break;
        if (knownDigest.isEmpty())
            hash.addData(QByteArrayView(chunk.constData(), count));
        size += count;
        const QString failure = m_writeChunk ? m_writeChunk(out, chunk.constData(), count) : FileMover::writeAll(out, chunk.constData(), count);
        if (!failure.isEmpty())
            return removeUnfinished(Decision::stopped, failure);
    }
    // On the drive before it takes its name: a kill or an unplugged drive never leaves a file cut
    // short under a photo's name.
    if (::fsync(out.handle()) != 0)
        return removeUnfinished(Decision::stopped, FileMover::systemText(errno));
    out.close();
    if (out.error() != QFileDevice::NoError) {
        m_folder.remove(partial);
        return {Decision::stopped, out.errorString()};
    }
    // A copy is what its source held from start to end, or nothing.
    if (copiedFrom) {
        const std::optional<FileStamp> after = FileStamp::of(item.path);
        if (!after || !after->sameAs(*copiedFrom)) {
            m_folder.remove(partial);
            return {Decision::failed, QStringLiteral("it changed while it was being copied")};
        }
    }
    const QString digest = knownDigest.isEmpty() ? QString::fromLatin1(hash.result().toHex()) : knownDigest;
    TestHolds::reach("export-named", fileName);
    if (const QString gone = m_folder.gone(); !gone.isEmpty()) {
        m_folder.remove(partial);
        return {Decision::stopped, gone};
    }
    const QString run = m_log ? m_log->run() : QString();
    ExportLog::Entry entry{run, index, item.fileId, madeFrom, ExportLog::Entry::State::naming, {}, partial, size, digest, {}};
    // Each name is noted before it is tried: a kill between the two leaves what the next run finishes.
    const auto claim = [&](const QString &name) {
        entry.name = name;
        return note(entry) ? QString() : QStringLiteral("cannot write to the catalog");
    };
    // Never over a file there, even one that appeared during the export.
    const DestinationFolder::Named named = m_folder.nameAs(partial, FittedName(fileName), claim);
    if (named.name.isEmpty()) {
        m_folder.remove(partial);
        if (m_log && !entry.name.isEmpty())
            m_log->forget(entry);
        const bool stop = named.error == 0 || driveFailed(m_folder, named.error);
        return {stop ? Decision::stopped : Decision::failed, named.reason};
    }
    if (const QString unsynced = m_folder.sync(); !unsynced.isEmpty())
        return {Decision::stopped, unsynced};
    entry.state = ExportLog::Entry::State::written;
    entry.name = named.name;
    entry.temp.clear();
    if (!note(entry))
        return {Decision::stopped, QStringLiteral("cannot write to the catalog")};
    TestHolds::reach("export-written", fileName);
    return {Decision::written};
}

// What the run did, told as the job's outcome.
struct ExportTally
{
    int written = 0;
    int alreadyThere = 0;
    int failed = 0;
    int missing = 0;
    int leftOut = 0;
    QList<NotWritten> notWritten; // in the list's order
    Touches named;                // the photos notWritten names

    void count(qint64 fileId, const QString &photoName, const Decision &decision)
    {
        if (decision.kind == Decision::failed || decision.kind == Decision::missing || decision.kind == Decision::stopped)
            named.add(Touches::Kind::photo, fileId);
        switch (decision.kind) {
        case Decision::written:
            ++written;
            alreadyThere += decision.alreadyThere ? 1 : 0;
            break;
        case Decision::failed:
            ++failed;
            notWritten.append({photoName, decision.reason});
            break;
        case Decision::missing:
            ++missing;
            notWritten.append({photoName, decision.reason});
            break;
        case Decision::leftOut:
            ++leftOut;
            break;
        case Decision::stopped:
            notWritten.append({photoName, decision.reason});
            break;
        }
    }
    // What the run decided before it was interrupted.
    void count(const ExportLog::Entry &entry)
    {
        using State = ExportLog::Entry::State;
        count(entry.fileId, entry.name, entry.state == State::failed    ? Decision{Decision::failed, entry.reason}
                          : entry.state == State::missing ? Decision{Decision::missing, PhotoExport::missingReason()}
                                                          : Decision{Decision::written});
    }

    QString notes() const
    {
        QString text;
        if (missing > 0)
            text += QStringLiteral(", %1 missing from disk, not exported").arg(missing);
        if (leftOut > 0)
            text += QStringLiteral(", ") + PassPicture::leftOutText(leftOut);
        return text;
    }
    JobOutcome stoppedBy(const QString &dest, const QString &reason, qsizetype total) const
    {
        JobOutcome outcome{QStringLiteral("Couldn't write to %1: %2 (%3 of %4 photos written)").arg(dest, reason).arg(written).arg(total), {}};
        outcome.notWritten = notWritten;
        outcome.touches = named;
        return outcome;
    }
    JobOutcome ended(const QString &dest, qsizetype total) const
    {
        JobOutcome outcome;
        outcome.notWritten = notWritten;
        outcome.touches = named;
        if (failed > 0) {
            QStringList named;
            for (const NotWritten &photo : notWritten) {
                if (photo.reason != PhotoExport::missingReason() && named.size() < 3)
                    named << QStringLiteral("%1 (%2)").arg(photo.name, photo.reason);
            }
            outcome.error = QStringLiteral("%1 of %2 photos could not be exported: %3")
                                .arg(failed)
                                .arg(total)
                                .arg(named.join(QStringLiteral(", ")) + (failed > 3 ? QStringLiteral(", …") : QString()))
                            + notes();
            return outcome;
        }
        outcome.result = QStringLiteral("%1 photos exported to %2").arg(written).arg(dest);
        if (alreadyThere > 0)
            outcome.result += QStringLiteral(" (%1 already there)").arg(alreadyThere);
        outcome.result += notes();
        return outcome;
    }
};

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

QString PhotoExport::outputName(const Item &item, const QString &format)
{
    const QFileInfo source(item.name);
    if (format == u"original")
        return source.fileName();
    const QString extension = format == u"png" ? QStringLiteral("png") : format == u"tiff" ? QStringLiteral("tif") : QStringLiteral("jpg");
    return source.completeBaseName() + u'.' + extension;
}

JobOutcome PhotoExport::run(const QList<Item> &items, const QString &dest, const std::optional<DestinationFolder::Drive> &drive,
                            const QString &format, int quality, JobControl &control, const Gate &gate,
                            const ChunkWriter &writeChunk, const WriteRule &writeRule, ExportLog *log)
{
    control.setTotal(int(items.size()));
    // What this run did before it was interrupted; read again once what it left is finished.
    QHash<int, ExportLog::Entry> decided = log ? log->decided() : QHash<int, ExportLog::Entry>();
    ExportTally tally;
    // The photos not written when the run stops: those it had not come to yet, but for the ones a
    // closed collection hides.
    const auto stop = [&](const QString &reason, qsizetype from) {
        for (qsizetype i = from; i < items.size(); ++i) {
            Item item = items.at(i);
            if (const auto before = decided.constFind(int(i)); before != decided.cend())
                tally.count(*before);
            else if (!item.hidden && (!gate || gate(item)))
                tally.count(item.fileId, QFileInfo(item.name).fileName(), {Decision::stopped, reason});
        }
        return tally.stoppedBy(dest, reason, items.size());
    };
    DestinationFolder folder(dest);
    if (!items.isEmpty() && !folder.open(drive))
        return stop(folder.error(), 0);
    ExportRun run(folder, format, quality, log, writeChunk);
    if (!items.isEmpty() && log) {
        run.tidy();
        decided = log->decided();
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (control.cancelled())
            return {};
        if (const auto before = decided.constFind(int(i)); before != decided.cend()) {
            tally.count(*before);
            control.advance();
            continue;
        }
        Item item = items.at(i);
        if (item.hidden || (gate && !gate(item))) {
            ++tally.leftOut;
            control.advance();
            continue;
        }
        const Decision decision = run.exportItem(int(i), item, writeRule);
        if (decision.kind == Decision::stopped) {
            tally.count(item.fileId, QFileInfo(item.name).fileName(), decision);
            return stop(decision.reason, i + 1);
        }
        tally.count(item.fileId, QFileInfo(item.name).fileName(), decision);
        control.advance();
    }
    // A drive that went away during the last file: what was written is not where the user looks.
    if (tally.written > 0) {
        if (const QString gone = folder.gone(); !gone.isEmpty())
            return tally.stoppedBy(dest, gone, items.size());
    }
    return tally.ended(dest, items.size());
}
