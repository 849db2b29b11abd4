// Moving photo files to the Trash and putting the last duplicate batch back. The files move off
// the UI thread; the catalog follows through the engine.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"
#include "engine/EngineError.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>
#include <QCoroFuture>

namespace {

// 1 gives "1 file", while 0 and 2 give "0 files" and "2 files". The noun is used as passed, with a
// plain s added.
QString plural(qint64 n, const QString &noun)
{
    return QStringLiteral("%1 %2%3").arg(n).arg(noun, n == 1 ? QString() : QStringLiteral("s"));
}

// Carries the outcome from the worker thread back to restoreFromTrash, which takes its counts and
// its message from the two lists.
struct RestoreRun {
    QStringList restored;
    QStringList notPutBack; // "<file name> (<reason>)"
};

// Runs on a worker thread, so it works on the entries alone and touches no store state. One entry
// that fails does not stop those after it.
RestoreRun putBack(const QList<LibraryStore::TrashRestoreEntry> &entries)
{
    RestoreRun run;
    for (const LibraryStore::TrashRestoreEntry &entry : entries) {
        const Trasher::Restore result = Trasher::restore({entry.original, entry.location});
        switch (result.status) {
        case Trasher::RestoreStatus::restored:
            run.restored.append(entry.original);
            break;
        // Such an entry goes in neither list; when that holds for the whole batch,
        // restoreFromTrash finds nothing restored and says so.
        case Trasher::RestoreStatus::gone:
            break; // emptied from the Trash, or put back by hand
        case Trasher::RestoreStatus::taken:
        case Trasher::RestoreStatus::failed:
            // Both values go through one arg call: with two chained calls, a file name containing
            // %2 would have the message put into it.
            run.notPutBack.append(QStringLiteral("%1 (%2)").arg(QFileInfo(entry.original).fileName(), result.message));
            break;
        }
    }
    return run;
}

} // namespace

// A Trasher supplied with the services wins. Otherwise one is made on first use and kept, so the
// returned reference stays good while the store holds it.
const Trasher &LibraryStore::trasher() const
{
    if (m_services.trasher)
        return *m_services.trasher;
    if (!m_systemTrasher)
        m_systemTrasher = std::make_shared<const Trasher>();
    return *m_systemTrasher;
}

// Looks only through what images() returns, and keeps that order.
QList<ImageItem> LibraryStore::photosMarkedDelete() const
{
    QList<ImageItem> marked;
    for (const ImageItem &photo : images()) {
        if (photo.userDecision == u"delete")
            marked.append(photo);
    }
    return marked;
}

// Moves the files on a pool thread and resumes the caller with the outcome. The members are read
// here, before the wait, so the worker never reaches into the store.
QCoro::Task<TrashOutcome> LibraryStore::trashOffThread(QStringList paths, QSet<QString> approvedRoots)
{
    // The Trasher and the photo library outlive the store's wait: the worker keeps its own copies.
    std::shared_ptr<const Trasher> shared = m_services.trasher;
    if (!shared) {
        // Called for its side effect: it fills m_systemTrasher, whose shared pointer the worker
        // can then hold, which the returned reference would not allow.
        trasher();
        shared = m_systemTrasher;
    }
    QFuture<TrashOutcome> work = QtConcurrent::run([shared, library = m_services.photoLibrary, paths, approvedRoots] {
        const TrashBatch batch = TrashBatch::split(paths, library.get());
        TrashOutcome outcome;
        // Only the base part of the outcome comes from the Trasher; the originals that the split
        // held back are added separately below.
        static_cast<Trasher::Outcome &>(outcome) = shared->trash(batch.movable, approvedRoots);
        outcome.originalsLeft = batch.originalsLeft;
        return outcome;
    });
    co_return co_await work;
}

// Takes the photos out of the list at once, then asks the engine to delete their records. Returns
// the engine's refusal, or nothing on success, for an empty list and after a change of library, so
// callers check their own ticket before reading nothing as success.
QCoro::Task<std::optional<QString>> LibraryStore::forgetPhotos(QList<qint64> ids)
{
    if (ids.isEmpty())
        co_return std::nullopt;
    const QSet<qint64> gone(ids.begin(), ids.end());
    // Has to come before photosForgotten, which takes these photos out of the list the clusters
    // are looked up in.
    const QSet<QString> clusters = clustersOfLoaded(gone);
    // Gone from the list now, and from every read of it that crosses the engine's forgetting.
    const LoadedList::Forget forget = m_list.photosForgotten(ids);
    emit photosLeftCatalog(ids);
    const QPointer<LibraryStore> self(this);
    const LibraryTicket ticket = libraryTicket();
    std::optional<QString> refused;
    try {
        const EngineClient engine = client();
        co_await engine.deleteImages(ids);
    } catch (const std::exception &error) {
        refused = EngineError::describe(error);
    }
    // The store may have been destroyed during the wait, so m_list must not be touched before this
    // test. The ticket is tested only further down, so the list gets its answer even when another
    // library has opened.
    if (!self)
        co_return refused;
    // A catalog that refused keeps them: the list shows them as the engine has them.
    m_list.forgetAnswered(forget, !refused);
    if (refused)
        co_return refused;
    if (ticket.superseded())
        co_return std::nullopt;
    // Everything shown that counts or finds these photos: the counts, the frames beside them, the
    // duplicate groups and the running search.
    co_await reloadPhotoCounts();
    if (!ticket.superseded())
        co_await rereadClusterFrames(clusters);
    if (!ticket.superseded())
        co_await loadDuplicates();
    if (!ticket.superseded())
        co_await refreshSearch();
    co_return std::nullopt;
}

// Moves the files first and forgets only the photos whose files really left. Files that stayed
// where they were keep their catalog records.
QCoro::Task<TrashOutcome> LibraryStore::trashPhotos(QList<ImageItem> photos)
{
    QStringList paths;
    for (const ImageItem &photo : photos)
        paths.append(photo.path);
    const LibraryTicket ticket = libraryTicket();
    const QSet<QString> noApprovals;
    const TrashOutcome outcome = co_await trashOffThread(paths, noApprovals);
    if (ticket.superseded())
        co_return outcome; // the engine serves another library now: its catalog is not ours to change

    // A file moved into an existing "Korimbel Trash" folder has left its place as well.
    QSet<QString> gone(outcome.trashed.begin(), outcome.trashed.end());
    for (const Trasher::Move &move : outcome.fallbackMoved)
        gone.insert(move.original);
    QList<qint64> ids;
    QSet<qint64> listed;
    // Paths decide and ids are sent once: for photos 7 (a.jpg), 8 (b.jpg) and 7 again, with only
    // a.jpg moved, the list is just 7.
    for (const ImageItem &photo : photos) {
        if (gone.contains(photo.path) && !listed.contains(photo.id)) {
            listed.insert(photo.id);
            ids.append(photo.id);
        }
    }
    const std::optional<QString> refused = co_await forgetPhotos(ids);
    if (ticket.superseded())
        co_return outcome;
    if (refused)
        report(MessageBoard::Action::trash, QStringLiteral("Couldn't update the catalog: ") + *refused);
    else
        reportSuccess(MessageBoard::Action::trash);
    co_return outcome;
}

QCoro::Task<> LibraryStore::reloadStats()
{
    co_await reloadStatsAfterDecisions();
}

// First pass over the duplicates, with no fallback folder approved. Files in outcome.pending are
// still in place; trashApprovedFallbacks can take them later with the approved roots.
QCoro::Task<TrashOutcome> LibraryStore::trashDuplicates()
{
    const QList<DupMember> members = scopedDupMembers();
    QHash<QString, qint64> idByPath;
    QStringList paths;
    for (const DupMember &member : members) {
        // When two members share a path, the first one's id is kept.
        if (!idByPath.contains(member.path))
            idByPath.insert(member.path, member.fileId);
        paths.append(member.path);
    }
    // Stored before the wait because forgetDeletedFiles finds its ids here, both for this pass and
    // for a later approved one.
    setPendingDupIDByPath(idByPath);
    const LibraryTicket ticket = libraryTicket();
    const QSet<QString> noApprovals;
    const TrashOutcome outcome = co_await trashOffThread(paths, noApprovals);
    if (ticket.superseded())
        co_return outcome;
    // A batch that moved nothing and waits for nothing leaves the one before it to restore.
    if (!outcome.trashed.isEmpty() || !outcome.fallbackMoved.isEmpty() || !outcome.pending.isEmpty()) {
        QList<TrashRestoreEntry> restorable;
        for (const Trasher::Move &move : outcome.restorable)
            restorable.append({move.original, move.location});
        // Replaces the previous batch, so from here on only this one can be restored.
        setLastTrashRestore(restorable);
    }
    co_await forgetDeletedFiles(outcome.trashed, outcome.fallbackMoved);
    co_return outcome;
}

// Second pass, relying on the path-to-id map that trashDuplicates left behind.
QCoro::Task<TrashOutcome> LibraryStore::trashApprovedFallbacks(QSet<QString> approvedRoots, QStringList paths)
{
    const LibraryTicket ticket = libraryTicket();
    const TrashOutcome outcome = co_await trashOffThread(paths, approvedRoots);
    if (ticket.superseded())
        co_return outcome;
    if (!outcome.restorable.isEmpty()) {
        // Appends where the first pass replaced, so one restore covers both: 3 entries from the
        // first pass and 2 from this one make 5.
        editLastTrashRestore([&](QList<TrashRestoreEntry> &entries) {
            for (const Trasher::Move &move : outcome.restorable)
                entries.append({move.original, move.location});
        });
    }
    co_await forgetDeletedFiles(outcome.trashed, outcome.fallbackMoved);
    co_return outcome;
}

QCoro::Task<> LibraryStore::forgetDeletedFiles(QStringList trashed, QList<Trasher::Move> fallbackMoves)
{
    QStringList gone = trashed;
    for (const Trasher::Move &move : fallbackMoves)
        gone.append(move.original);
    QList<qint64> ids;
    for (const QString &path : gone) {
        // A path missing from the map has no known id and is passed over; its file has moved, but
        // no record is deleted for it.
        const auto found = m_pendingDupIDByPath.constFind(path);
        if (found != m_pendingDupIDByPath.constEnd())
            ids.append(*found);
    }
    const LibraryTicket ticket = libraryTicket();
    const std::optional<QString> refused = co_await forgetPhotos(ids);
    // Photos the catalog forgot brought the groups back with them; otherwise read them here.
    if (ticket.superseded() || (!ids.isEmpty() && !refused))
        co_return;
    // Reached when the engine refused or when there was no id to forget; forgetPhotos reads no
    // groups in either case.
    co_await loadDuplicates();
}

// Puts the files back on a worker thread, has the engine index them again, and only then drops
// them from the restore list and reads the groups afresh.
QCoro::Task<> LibraryStore::restoreFromTrash()
{
    const LibraryTicket ticket = libraryTicket();
    const QList<TrashRestoreEntry> entries = m_lastTrashRestore;
    QFuture<RestoreRun> work = QtConcurrent::run([entries] { return putBack(entries); });
    const RestoreRun run = co_await work;
    if (ticket.superseded())
        co_return;
    // Starts with a space because it is glued to the end of a finished sentence in the messages
    // below.
    const QString notPutBack =
        run.notPutBack.isEmpty() ? QString() : QStringLiteral(" Not put back: ") + run.notPutBack.join(QStringLiteral(", "));
    const qint64 n = run.restored.size();
    if (n == 0) {
        report(MessageBoard::Action::restore,
               QStringLiteral("Nothing to restore (files already put back, or no longer in the Trash).") + notPutBack);
        co_return;
    }

    std::optional<Job> job;
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        job = co_await engine.reindex(run.restored);
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return;
    if (failure) {
        // The count is filled in before the failure text is joined on, so a percent sign in that
        // text is left alone.
        report(MessageBoard::Action::restore,
               QStringLiteral("Restored %1 to disk, but re-indexing failed: ").arg(plural(n, QStringLiteral("file")))
                   + *failure + notPutBack);
        co_return;
    }
    const std::optional<qint64> focus = job->id;
    co_await followJobs(focus, MessageBoard::Action::restore);
    if (ticket.superseded())
        co_return;
    // Only entries that came back are dropped: with 3 entries, 2 restored and 1 failed, the failed
    // one stays for another try.
    const QSet<QString> restored(run.restored.begin(), run.restored.end());
    editLastTrashRestore([&](QList<TrashRestoreEntry> &list) {
        list.removeIf([&](const TrashRestoreEntry &entry) { return restored.contains(entry.original); });
    });
    co_await loadDuplicates();
    if (ticket.superseded())
        co_return;
    if (m_selectedCollectionID || m_selectedAlbumID)
        co_await reloadImages();
    if (ticket.superseded())
        co_return;
    // A partial restore still names its count but takes the problem tone, as in "Restored 2
    // photos. Not put back: c.jpg (reason)".
    report(MessageBoard::Action::restore, QStringLiteral("Restored %1.").arg(plural(n, QStringLiteral("photo"))) + notPutBack,
           notPutBack.isEmpty() ? MessageBoard::Tone::success : MessageBoard::Tone::problem);
}
