/*
 * Sends each path down the same steps: checks on the path itself, then the backend, then the
 * resolver, whose volume root decides between an immediate move into the fallback folder and an
 * entry in the pending list. Pending paths can be handed to trash again with their roots in
 * approvedFallbacks. The moves collected in restorable are what restore takes to put a file back.
 * Looking whether a name is free is only a hint, as other programs can change the folder
 * meanwhile; the move that refuses to replace has the last word.
 */
#include "platform/Trasher.h"

#include "platform/DesktopTrash.h"
#include "platform/FileMover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

QString joined(const QString &folder, const QString &name)
{
    // A root of "/" already ends in the separator, so it gives "/name" and not "//name".
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString lastComponent(const QString &path)
{
    // cleanPath drops a trailing slash first, since fileName would be empty for "/media/usb/";
    // this way it gives "usb". Only "/" itself still gives an empty name.
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

} // namespace

Trasher::Trasher() : Trasher(systemTrash(), systemVolumes()) {}

// Both must hold a callable: trash calls them without a check, and an empty std::function throws.
Trasher::Trasher(TrashBackend backend, VolumeResolver resolver)
    : m_backend(std::move(backend)), m_resolver(std::move(resolver))
{
}

Trasher::TrashBackend Trasher::systemTrash()
{
    return &DesktopTrash::moveToTrash;
}

Trasher::VolumeResolver Trasher::systemVolumes()
{
    return [](const QString &path) -> std::optional<Volume> {
        const QStorageInfo storage(path);
        // Answering none here makes trash report the file with noVolumeMessage.
        if (!storage.isValid() || storage.rootPath().isEmpty())
            return std::nullopt;
        return Volume{storage.rootPath(), storage.name()};
    };
}

QString Trasher::volumeName(const Volume &volume)
{
    if (!volume.name.isEmpty())
        return volume.name;
    const QString last = lastComponent(volume.root);
    return last.isEmpty() ? QStringLiteral("/") : last;
}

std::pair<QString, QString> Trasher::splitName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Covers no dot (-1), a leading dot (0) and a trailing dot. "photo." therefore stays whole,
    // and its numbered form is "photo. 2".
    if (dot <= 0 || dot == fileName.size() - 1)
        return {fileName, QString()};
    return {fileName.left(dot), fileName.mid(dot + 1)};
}

std::optional<QString> Trasher::moveToFallbackTrash(const QString &original, const QString &folder, QString *error)
{
    // An empty string means success here and for the move below; other text is the reason.
    const QString made = FileMover::createFolders(folder);
    if (!made.isEmpty()) {
        *error = made;
        return std::nullopt;
    }
    const QString fileName = lastComponent(original);
    const auto [stem, extension] = splitName(fileName);
    QString target = joined(folder, fileName);
    // The first pass tries the plain name, and n is used only for the name after it: with "a.jpg"
    // and "a 2.jpg" taken, the third pass moves to "a 3.jpg". Only a return ends the loop.
    for (int n = 2;; ++n) {
        if (!FileMover::anythingAt(target)) {
            const QString failure = FileMover::moveWithoutReplacing(original, target);
            if (failure.isEmpty())
                return target;
            // Taken between the look and the move: try the next number.
            if (!FileMover::anythingAt(target)) {
                *error = failure;
                return std::nullopt;
            }
        }
        // Built from the original stem each time, so numbers do not pile up as in "a 2 3.jpg".
        QString name = stem + u' ' + QString::number(n);
        if (!extension.isEmpty())
            name += u'.' + extension;
        target = joined(folder, name);
    }
}

Trasher::Outcome Trasher::trash(const QStringList &paths, const QSet<QString> &approvedFallbacks) const
{
    Outcome outcome;
    for (const QString &path : paths) {
        // A relative path would depend on the process's current folder and could name a different
        // file.
        if (!QDir::isAbsolutePath(path)) {
            outcome.failed.append({path, notAFileMessage});
            continue;
        }
        // Comes before the regular-file test, which would otherwise report a vanished file as a
        // failure.
        if (!FileMover::anythingAt(path))
            continue; // already gone: counts nowhere
        if (!FileMover::isRegularFile(path)) {
            outcome.failed.append({path, notAFileMessage});
            continue;
        }

        QString inTrash;
        if (m_backend(path, &inTrash)) {
            outcome.trashed.append(path);
            // Without a known new place the file still counts as trashed, but there is nothing
            // restore could work from.
            if (!inTrash.isEmpty())
                outcome.restorable.append({path, inTrash});
            continue;
        }
        // Any refusal means this volume has no usable Trash; its reason is not shown.

        const std::optional<Volume> volume = m_resolver(path);
        if (!volume || volume->root.isEmpty()) {
            outcome.failed.append({path, noVolumeMessage});
            continue;
        }
        const QString folder = joined(volume->root, fallbackFolderName);
        const QFileInfo folderInfo(folder);
        // An existing folder counts as approval. It is looked up again for every path, and a plain
        // file of that name does not count.
        if (approvedFallbacks.contains(volume->root) || (folderInfo.exists() && folderInfo.isDir())) {
            QString error;
            if (const std::optional<QString> moved = moveToFallbackTrash(path, folder, &error)) {
                outcome.fallbackMoved.append({path, *moved});
                outcome.restorable.append({path, *moved});
            } else {
                outcome.failed.append({path, error});
            }
            continue;
        }

        // Matched by root, because two volumes can carry the same label.
        auto waiting = std::find_if(outcome.pending.begin(), outcome.pending.end(),
                                    [&](const PendingVolume &v) { return v.volumeRoot == volume->root; });
        if (waiting == outcome.pending.end()) {
            outcome.pending.append({volumeName(*volume), volume->root, {}});
            // append may move the list's storage, so the iterator from the search is no longer
            // valid and is taken anew.
            waiting = outcome.pending.end() - 1;
        }
        waiting->paths.append(path);
    }
    return outcome;
}

Trasher::Restore Trasher::restore(const Move &move)
{
    // Tested before the original place: when the moved file is missing and the original place is
    // occupied, the answer is gone, not taken.
    if (!FileMover::anythingAt(move.location))
        return {RestoreStatus::gone, {}};
    if (FileMover::anythingAt(move.original))
        return {RestoreStatus::taken, placeTakenMessage};

    // Out of a Trash only what its record says came from this very place: after the Trash was
    // emptied another file may carry the same name there.
    const QFileInfo location(move.location);
    // For "/t/files/a.jpg" this is "/t/files", and the next line gives "/t".
    const QString filesFolder = location.absolutePath();
    const QString trashFolder = QFileInfo(filesFolder).absolutePath();
    // A Trash is recognised by its layout alone: a parent named "files" with an "info" folder
    // beside it. Files in a fallback folder normally lack that layout and skip the record check.
    const bool inTrash = lastComponent(filesFolder) == u"files" && QFileInfo(joined(trashFolder, QStringLiteral("info"))).isDir();
    QString infoFile;
    if (inTrash) {
        infoFile = joined(joined(trashFolder, QStringLiteral("info")), location.fileName() + QStringLiteral(".trashinfo"));
        // A home record holds the path as given; a mount's record the resolved one.
        const QStringList recorded = DesktopTrash::recordedOriginals(infoFile, trashFolder);
        // A record that names another place means the file here is not ours, so it stays untouched
        // and the answer is gone.
        if (!recorded.contains(QDir::cleanPath(move.original)) && !recorded.contains(DesktopTrash::resolvedPath(move.original)))
            return {RestoreStatus::gone, {}};
    }

    // Done after all the refusals above, so a restore that is turned down leaves no new folders
    // behind.
    const QString made = FileMover::createFolders(QFileInfo(move.original).absolutePath());
    if (!made.isEmpty())
        return {RestoreStatus::failed, made};
    const QString failure = FileMover::moveWithoutReplacing(move.location, move.original);
    if (!failure.isEmpty()) {
        // Both places occupied means something arrived at the original place after the first look.
        // In the other cases the move's own reason is reported.
        if (FileMover::anythingAt(move.original) && FileMover::anythingAt(move.location))
            return {RestoreStatus::taken, placeTakenMessage};
        return {RestoreStatus::failed, failure};
    }
    // Removed only after the move succeeded: a failed restore keeps its record, so a later try can
    // still pass the check above. The result of the removal does not change the answer.
    if (inTrash)
        QFile::remove(infoFile); // the record of a file that is back; never a photo
    return {RestoreStatus::restored, {}};
}
