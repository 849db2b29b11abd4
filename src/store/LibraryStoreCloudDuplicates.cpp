// Duplicates that live in the photo library: handed back to it, never removed from it by us.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"
#include "engine/EngineError.h"
#include "store/PhotosCuller.h"

#include <QFileInfo>
#include <QSaveFile>

namespace {

// Marks a member's sourceRef as pointing into Apple Photos. What follows the prefix is the
// identifier that PhotosCuller works with.
const QString applePhotosPrefix = QStringLiteral("applephotos:");

// The plural is a plain s, so the noun must be one that takes it: 1 gives "1 photo", while 0 and 2
// give "0 photos" and "2 photos".
QString countedPhotos(qint64 n, const QString &noun)
{
    return QStringLiteral("%1 %2%3").arg(n).arg(noun, n == 1 ? QString() : QStringLiteral("s"));
}

// The scope's members marked "delete" that have an identifier, in member order.
QList<std::pair<DupMember, QString>> cloudMembers(const QList<DupMember> &members)
{
    QList<std::pair<DupMember, QString>> found;
    for (const DupMember &member : members) {
        if (const std::optional<QString> id = LibraryStore::applePhotosIdentifier(member))
            found.append({member, *id});
    }
    return found;
}

// Identifier to file id; a repeated identifier keeps its first member.
QHash<QString, qint64> fileIDsByIdentifier(const QList<std::pair<DupMember, QString>> &members)
{
    QHash<QString, qint64> ids;
    for (const auto &[member, identifier] : members) {
        if (!ids.contains(identifier))
            ids.insert(identifier, member.fileId);
    }
    return ids;
}

} // namespace

// cloudDeleteMode searches this list, so a mode left out here could be written by rawValue but not
// read back.
const QList<LibraryStore::CloudDeleteMode> LibraryStore::allCloudDeleteModes{
    CloudDeleteMode::album, CloudDeleteMode::systemDelete, CloudDeleteMode::report};

// These words are what cloudDeleteMode matches against, so changing one makes text written earlier
// unreadable. The switch has no default; the empty return after it covers a value outside the
// enumerators.
QString LibraryStore::rawValue(CloudDeleteMode mode)
{
    switch (mode) {
    case CloudDeleteMode::album:
        return QStringLiteral("album");
    case CloudDeleteMode::systemDelete:
        return QStringLiteral("systemDelete");
    case CloudDeleteMode::report:
        return QStringLiteral("report");
    }
    return {};
}

// The inverse of rawValue, found by comparing each listed mode's word. The match is exact and
// case-sensitive: "report" gives report, while "Report" or an empty string gives none.
std::optional<LibraryStore::CloudDeleteMode> LibraryStore::cloudDeleteMode(const QString &raw)
{
    for (const CloudDeleteMode mode : allCloudDeleteModes) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

// Each text promises what cullApplePhotosDuplicates does in that mode, so the two have to change
// together.
QString LibraryStore::cloudDeleteModeText(CloudDeleteMode mode)
{
    switch (mode) {
    case CloudDeleteMode::album:
        return QStringLiteral("Add them to a \u201C") + PhotosCuller::reviewAlbumTitle
               + QStringLiteral("\u201D album in Apple Photos. Nothing is deleted \u2014 you review and delete them yourself, "
                                "in Photos, whenever you like.");
    case CloudDeleteMode::systemDelete:
        return QStringLiteral("Ask Photos to delete them. Photos shows its own confirmation dialog first, and deleted items "
                              "move to Recently Deleted (recoverable for 30 days). Korimbel cannot bypass that prompt.");
    case CloudDeleteMode::report:
        return QStringLiteral("Save a text list of the duplicates. No change is made to Apple Photos at all.");
    }
    return {};
}

// "applephotos:AB12" gives "AB12". A member with no sourceRef, or with one that starts
// differently, gives none; the prefix is compared case-sensitively.
std::optional<QString> LibraryStore::applePhotosIdentifier(const DupMember &member)
{
    if (!member.sourceRef || !member.sourceRef->startsWith(applePhotosPrefix))
        return std::nullopt;
    const QString rest = member.sourceRef->mid(applePhotosPrefix.size());
    // A bare prefix counts as no identifier, which keeps empty strings out of the lists sent to
    // PhotosCuller.
    return rest.isEmpty() ? std::nullopt : std::optional<QString>(rest);
}

// Uses the same scope and order as cullApplePhotosDuplicates; an identifier shared by two members
// appears twice.
QStringList LibraryStore::applePhotosIdentifiers() const
{
    QStringList ids;
    for (const auto &[member, identifier] : cloudMembers(scopedDupMembers()))
        ids.append(identifier);
    return ids;
}

// The members are gathered before the first wait, then the mode decides the path: report writes a
// file and returns, album and systemDelete wait for PhotosCuller. The mode and total are set on
// every return, matched and missing only once the photo library has answered and the ticket still
// holds.
QCoro::Task<LibraryStore::CloudCullResult> LibraryStore::cullApplePhotosDuplicates(CloudDeleteMode mode)
{
    const QList<std::pair<DupMember, QString>> members = cloudMembers(scopedDupMembers());
    QList<PhotosCuller::ReportEntry> entries;
    QStringList identifiers;
    // The total counts members, not distinct photos: three members sharing two identifiers give a
    // total of 3 but only two entries in fileIDs.
    for (const auto &[member, identifier] : members) {
        entries.append({QFileInfo(member.path).fileName(), identifier});
        identifiers.append(identifier);
    }
    const QHash<QString, qint64> fileIDs = fileIDsByIdentifier(members);
    CloudCullResult result;
    result.mode = mode;
    result.total = entries.size();
    if (result.total == 0)
        co_return result;

    // This path leaves the catalog and the photo library alone. A cancelled dialog and a failed
    // write both come back as reportSaved false.
    if (mode == CloudDeleteMode::report) {
        const QString text = PhotosCuller::flaggedReportText(entries);
        result.reportSaved = saveCloudDuplicatesReport(text);
        setCloudReconcile(std::nullopt);
        co_return result;
    }

    // Taken before the wait, so that the checks after it can tell whether the store has moved on.
    // The local shared pointer keeps the photo library alive while the coroutine is suspended.
    const LibraryTicket ticket = libraryTicket();
    const std::shared_ptr<PhotoLibrary> library = m_services.photoLibrary;
    // Held here instead of being reported in the handler, so that the superseded check runs first
    // and an error from a library no longer open stays off the message line.
    std::optional<QString> failure;
    PhotosCuller::Change change;
    try {
        if (mode == CloudDeleteMode::album) {
            change = co_await PhotosCuller::addToReviewAlbum(library, identifiers);
        } else {
            // The pending count is set before the wait, because the deletion may take as long as
            // the user needs to answer the prompt. The exits below clear it, except those taken
            // when the ticket is superseded.
            setCloudReconcile(result.total);
            change = co_await PhotosCuller::deleteFromPhotos(library, identifiers);
        }
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    // The photos went to the photo library's own deletion even when the user has picked another
    // library meanwhile; that library's catalog is not told, and nothing is reported.
    if (ticket.superseded())
        co_return result;
    if (failure) {
        report(MessageBoard::Action::applePhotosDuplicates,
               QStringLiteral("Couldn't handle Apple Photos duplicates: ") + *failure);
        setCloudReconcile(std::nullopt);
        result.error = failure;
        co_return result;
    }
    result.matched = change.matched;
    result.missing = change.missing;

    // Album mode changes nothing in the catalog: the members stay listed until recheckApplePhotos
    // finds their photos gone.
    if (mode == CloudDeleteMode::album) {
        reportDone(MessageBoard::Action::applePhotosDuplicates,
               QStringLiteral("Added %1 to \u201C").arg(countedPhotos(change.matched, QStringLiteral("duplicate")))
                   + PhotosCuller::reviewAlbumTitle
                   + QStringLiteral("\u201D in Apple Photos. Delete them there, then click \u201CRe-check Apple "
                                    "Photos\u201D to clear them here."));
    } else {
        // Only identifiers that PhotosCuller lists as deleted are turned into file ids, so photos
        // it did not delete keep their catalog entries. An identifier with no file id is skipped.
        QList<qint64> deleted;
        for (const QString &identifier : std::as_const(change.deletedIDs)) {
            const auto found = fileIDs.constFind(identifier);
            if (found != fileIDs.constEnd())
                deleted.append(*found);
        }
        // An empty list returns at once. Otherwise this waits on the engine, hence the second
        // ticket check before anything is reported.
        co_await deleteDuplicates(deleted);
        if (ticket.superseded())
            co_return result;
        if (change.matched < 1)
            report(MessageBoard::Action::applePhotosDuplicates,
                   QStringLiteral("No matching photos were found in Apple Photos."));
        else
            reportDone(MessageBoard::Action::applePhotosDuplicates,
                   QStringLiteral("Deleted %1 in Apple Photos (Recently Deleted for 30 days) and removed them from your "
                                  "duplicates.")
                       .arg(countedPhotos(change.matched, QStringLiteral("photo"))));
    }
    setCloudReconcile(std::nullopt);
    co_return result;
}

// Asks the photo library which identifiers it no longer has and drops those members from the
// catalog. It deletes nothing in Apple Photos.
QCoro::Task<> LibraryStore::recheckApplePhotos()
{
    const QList<std::pair<DupMember, QString>> members = cloudMembers(scopedDupMembers());
    if (members.isEmpty()) {
        report(MessageBoard::Action::applePhotosRecheck,
               QStringLiteral("No Apple Photos duplicates here to re-check."));
        co_return;
    }
    setCloudReconcile(members.size());
    const QHash<QString, qint64> fileIDs = fileIDsByIdentifier(members);
    // Taken from the hash keys, so an identifier shared by several members is asked about once, in
    // no particular order.
    const QStringList identifiers = fileIDs.keys();
    const LibraryTicket ticket = libraryTicket();
    const std::shared_ptr<PhotoLibrary> library = m_services.photoLibrary;
    QStringList missing;
    try {
        missing = co_await PhotosCuller::missingAssetIDs(library, identifiers);
    } catch (const std::exception &) {
        // An unreadable library drops nothing.
    }
    if (ticket.superseded())
        co_return;
    QList<qint64> gone;
    for (const QString &identifier : std::as_const(missing))
        gone.append(fileIDs.value(identifier));
    if (!gone.isEmpty()) {
        co_await deleteDuplicates(gone);
        if (ticket.superseded())
            co_return;
        reportDone(MessageBoard::Action::applePhotosRecheck,
               QStringLiteral("Reconciled %1 you removed in Apple Photos.").arg(countedPhotos(gone.size(), QStringLiteral("photo"))));
    } else {
        report(MessageBoard::Action::applePhotosRecheck,
               QStringLiteral("No changes yet \u2014 those photos are still in Apple Photos."));
    }
    setCloudReconcile(std::nullopt);
}

// The shown groups are edited first, so the duplicates vanish without waiting for the engine; the
// catalog forgets the photos next, and the report is reloaded last so that it reflects that. The
// list is taken by value because it must outlive the waits.
QCoro::Task<> LibraryStore::deleteDuplicates(QList<qint64> fileIDs)
{
    if (fileIDs.isEmpty())
        co_return;
    const QSet<qint64> gone(fileIDs.begin(), fileIDs.end());
    editDupGroups([&](QList<DupGroup> &groups) {
        for (DupGroup &group : groups)
            group.members.removeIf([&](const DupMember &member) { return gone.contains(member.fileId); });
        // Duplicates need at least two members: a group of three that loses one stays with two,
        // but one that loses two goes altogether, its survivor included.
        groups.removeIf([](const DupGroup &group) { return group.members.size() < 2; });
    });
    const LibraryTicket ticket = libraryTicket();
    co_await forgetPhotos(fileIDs);
    if (ticket.superseded())
        co_return;
    co_await reloadDupReport();
}

bool LibraryStore::saveCloudDuplicatesReport(const QString &text)
{
    // With no dialog service set, the path is empty, just as when the user cancels, and the method
    // returns false without a message.
    const QString path = m_services.askSaveFile
                             ? m_services.askSaveFile(QStringLiteral("korimbel-duplicates.txt"),
                                                      QStringLiteral("Save the list of Apple Photos duplicates. Korimbel makes no "
                                                                     "changes to your photos."))
                             : QString();
    if (path.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed save
    // leaves an existing file of that name as it was.
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    // The order matters: each step runs only if the one before succeeded, and a short write counts
    // as failure, so a truncated list is never committed.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        report(MessageBoard::Action::duplicatesReport,
               QStringLiteral("Couldn't save the report: ") + file.errorString());
        return false;
    }
    reportDone(MessageBoard::Action::duplicatesReport, QStringLiteral("Saved the duplicates report."));
    return true;
}
