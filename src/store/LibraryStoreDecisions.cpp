// Decisions, rotation and the edit render: one engine request per photo, the engine's record put in
// place of the store's copy, failures on the message line.
#include "store/LibraryStore.h"

#include "core/Clock.h"
#include "engine/EngineClient.h"
#include "engine/EngineError.h"
#include "engine/models/CollectionStats.h"
#include "store/PhotoGrouper.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace {

using ReplacedRows = QList<std::pair<qsizetype, const ImageItem *>>;

// The row of the first photo with each updated id, in list order, found through the list's index.
ReplacedRows rowsOfUpdatedPhotos(const PhotoIndex &index, const QHash<qint64, const ImageItem *> &updates)
{
    ReplacedRows rows;
    for (auto it = updates.cbegin(); it != updates.cend(); ++it) {
        const qsizetype row = index.row(it.key());
        if (row >= 0)
            rows.append({row, it.value()});
    }
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return rows;
}

// Puts the records in place row by row, each block copied at most once, and tells the index.
void writeUpdatedRows(PhotoList &list, PhotoIndex &index, const ReplacedRows &rows)
{
    for (const auto &[row, item] : rows) {
        const ImageItem before = list.at(row);
        list.replace(row, *item);
        index.replaced(list, row, before);
    }
}

} // namespace

// A saved decision takes the same path as a rotation: the photo is replaced in every list the store
// shows, and the groups refer to the replaced row, so the groups layout, the search results and a
// person's photos never show the decision from before.
//
// The culling keys start decisions without waiting for them, so the store can be gone, or another
// library open, when a reply comes back. Every write goes through the list's owner: wanted at once
// (no read crossing it undoes it), sent when every earlier write of its photo has settled (the
// engine stores them in the user's order), and settled whatever happens: answered, failed, or
// dropped with its library (a photo id of the library left is never sent to the new one). A
// reopened library keeps its writes. A write that found no engine holds its turn until the engine
// answers and goes again; one whose answer was lost holds it until the photo is read back, and
// settles as saved or not saved. Only one that could not be read back leaves the photo and the
// counts to be read again once the writes settle. The counts after decisions are read once, when
// the last write settles.

QCoro::Task<bool> LibraryStore::photoWriteTurn(LoadedList::Write write)
{
    // Woken when its own turn comes, and as the store goes; the pause is a fallback that re-checks.
    const QPointer<LibraryStore> self(this);
    while (!m_list.dropped(write) && !m_list.mayBeSent(write)) {
        WakeUp wakeUp;
        m_writeTurns.insert(write.mark, wakeUp);
        const auto wake = [wakeUp]() mutable { wakeUp.wake(); };
        const QMetaObject::Connection gone = QObject::connect(this, &QObject::destroyed, wake);
        Clock &pauses = clock();
        co_await pauses.sleep(imagesLoadRecheck, wakeUp);
        if (!self)
            co_return false;
        QObject::disconnect(gone);
        m_writeTurns.remove(write.mark);
    }
    co_return m_list.mayBeSent(write);
}

QCoro::Task<bool> LibraryStore::nextPhotoWriteSettled()
{
    // Woken as a write settles, and as the store goes; the pause is a fallback that re-checks.
    const QPointer<LibraryStore> self(this);
    WakeUp wakeUp;
    const auto wake = [wakeUp]() mutable { wakeUp.wake(); };
    const QMetaObject::Connection settled = QObject::connect(this, &LibraryStore::photoWriteSettled, wake);
    const QMetaObject::Connection gone = QObject::connect(this, &QObject::destroyed, wake);
    Clock &pauses = clock();
    co_await pauses.sleep(imagesLoadRecheck, wakeUp);
    if (!self)
        co_return false;
    QObject::disconnect(settled);
    QObject::disconnect(gone);
    co_return true;
}

namespace {

// The record a keyed write answered, kept for its writer: the send coroutine hands it here.
QCoro::Task<> keepRecord(QCoro::Task<ImageItem> sending, std::shared_ptr<std::optional<ImageItem>> answered)
{
    *answered = co_await std::move(sending);
}

// Reads the photo back: whether it holds the write; the record read is kept.
QCoro::Task<std::optional<bool>> readPhotoBack(EngineClient engine, qint64 id, std::optional<ImageItem> before,
                                               std::function<bool(const std::optional<ImageItem> &, const ImageItem &)> holds,
                                               std::shared_ptr<std::optional<ImageItem>> read)
{
    std::optional<ImageItem> record;
    try {
        record = co_await engine.image(id);
    } catch (const EngineError &error) {
        if (!DescribedError::certainlyUndone(error))
            throw; // read again once the engine answers
        co_return false; // the engine has no such photo: nothing of the write is there
    }
    *read = record;
    co_return holds(before, *record);
}

// The rotation a photo has once turned a quarter.
qint64 turned(qint64 rotation, bool clockwise)
{
    return (rotation + (clockwise ? 90 : 270)) % 360;
}

} // namespace

QCoro::Task<std::optional<ImageItem>> LibraryStore::writePhoto(PhotoWrite photo)
{
    const QPointer<LibraryStore> self(this);
    const LoadedList::Write write = photo.write;
    const bool turn = co_await photoWriteTurn(write);
    if (!turn)
        co_return std::nullopt;
    // Every earlier write of the photo has settled: what is shown now is what this one changes.
    std::optional<ImageItem> before;
    if (const ImageItem *shown = shownRecord(write.id))
        before = *shown;
    const auto answered = std::make_shared<std::optional<ImageItem>>();
    const auto read = std::make_shared<std::optional<ImageItem>>();
    KeyedWrite keyed;
    keyed.send = [send = photo.send, answered](const EngineClient &engine) { return keepRecord(send(engine), answered); };
    keyed.readBack = [id = write.id, before, holds = photo.holds, read](const EngineClient &engine) {
        return readPhotoBack(engine, id, before, holds, read);
    };
    keyed.abandoned = [self, write] { return !self || self->m_list.dropped(write); };
    const WriteOutcome outcome = co_await sendKeyedWrite(std::move(keyed));
    if (!self || outcome.end == WriteEnd::dropped || m_list.dropped(write))
        co_return std::nullopt; // the library was left: nothing of it is shown or reported
    switch (outcome.end) {
    case WriteEnd::answered:
        photoWriteAnswered(write, **answered);
        co_return **answered;
    case WriteEnd::heldOnRead:
        // Saved: the engine's record as read back stands for the answer that was lost.
        photoWriteAnswered(write, **read);
        co_return **read;
    case WriteEnd::unconfirmed:
        photoWriteFailed(write, LoadedList::WriteFailure::unconfirmed);
        break;
    case WriteEnd::missedOnRead:
        // Not saved as asked: the photo shows what the engine has, unless a later write of it is out.
        photoWriteFailed(write, LoadedList::WriteFailure::refused);
        if (*read)
            showRecordRead(**read);
        break;
    default:
        // Not saved: the photo stays as it was.
        photoWriteFailed(write, LoadedList::WriteFailure::refused);
        break;
    }
    const QString name = before ? QFileInfo(before->path).fileName() : QString();
    report(photo.action, photo.failurePrefix + writeFailureText(outcome, name));
    co_return std::nullopt;
}

namespace {

// A decision the engine holds: the same verdict and stars.
bool holdsDecision(const ImageItem &read, const QString &decision, int stars)
{
    return read.userDecision == decision && read.userStars == stars;
}

} // namespace

QCoro::Task<> LibraryStore::setDecision(qint64 id, QString decision, int stars)
{
    const QPointer<LibraryStore> self(this);
    PhotoWrite photo;
    photo.write = m_list.writeWanted(id, LoadedList::WriteKind::counted);
    photo.send = [id, decision, stars](const EngineClient &engine) { return engine.setDecision(id, decision, stars); };
    photo.holds = [decision, stars](const std::optional<ImageItem> &, const ImageItem &read) {
        return holdsDecision(read, decision, stars);
    };
    photo.action = MessageBoard::Action::decision;
    photo.failurePrefix = QStringLiteral("Couldn't save decision: ");
    const std::optional<ImageItem> saved = co_await writePhoto(std::move(photo));
    if (!self)
        co_return;
    if (saved)
        reportSuccess(MessageBoard::Action::decision);
    co_await readAskedCounts();
}

QCoro::Task<> LibraryStore::setDecision(QList<qint64> items, QString decision, int stars)
{
    // Every photo is the user's from the key press on, also the ones whose request is still to be
    // sent; they are sent one after another.
    const QPointer<LibraryStore> self(this);
    QList<LoadedList::Write> writes;
    writes.reserve(items.size());
    for (const qint64 id : std::as_const(items))
        writes.append(m_list.writeWanted(id, LoadedList::WriteKind::counted));
    // The saved records are told together: one change of each list for the whole batch.
    beginWriteBatch();
    bool everySaved = true;
    for (const LoadedList::Write &write : std::as_const(writes)) {
        const qint64 id = write.id;
        // The latest failure stands; the other photos are still sent.
        PhotoWrite photo;
        photo.write = write;
        photo.send = [id, decision, stars](const EngineClient &engine) { return engine.setDecision(id, decision, stars); };
        photo.holds = [decision, stars](const std::optional<ImageItem> &, const ImageItem &read) {
            return holdsDecision(read, decision, stars);
        };
        photo.action = MessageBoard::Action::decision;
        photo.failurePrefix = QStringLiteral("Couldn't update some photos: ");
        const std::optional<ImageItem> saved = co_await writePhoto(std::move(photo));
        if (!self)
            co_return;
        everySaved = everySaved && saved.has_value();
    }
    endWriteBatch();
    if (!writes.isEmpty() && m_list.dropped(writes.constFirst()))
        co_return;
    if (everySaved)
        reportSuccess(MessageBoard::Action::decision);
    m_list.countsWantedAfterWrites(); // also when every write failed
    co_await readAskedCounts();
}

QCoro::Task<> LibraryStore::reloadStatsAfterDecisions()
{
    // An album's counts are the store's own (the engine counts collections only), and the album
    // is loaded whole, so its counts follow from the list.
    if (m_selectedAlbumID) {
        setStats(localCollectionStats(images()));
        co_return;
    }
    // The counts of the scope asked for, never shown under another.
    const QPointer<LibraryStore> self(this);
    const LibraryTicket ticket = scopeTicket();
    const LoadedList::Key key = selectedListKey();
    LoadedList::Counts counts = m_list.countsSent();
    try {
        const EngineClient engine = client();
        counts.stats = co_await engine.stats(key.collection);
    } catch (const std::exception &) {
        counts.stats.reset(); // the counts stay as they were, and are read again once the engine answers
    }
    if (!ticket.superseded())
        m_list.countsAnswered(key, counts);
}

QCoro::Task<> LibraryStore::rotate(QList<ImageItem> photos, bool clockwise)
{
    const QPointer<LibraryStore> self(this);
    QList<LoadedList::Write> writes;
    writes.reserve(photos.size());
    for (const ImageItem &photo : std::as_const(photos))
        writes.append(m_list.writeWanted(photo.id));
    beginWriteBatch();
    bool everySaved = true;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const qint64 id = writes.at(i).id;
        PhotoWrite photo;
        photo.write = writes.at(i);
        photo.send = [id, clockwise](const EngineClient &engine) { return engine.rotate(id, clockwise); };
        // A quarter turn from the rotation shown as it was sent (the photo as handed in when no list
        // shows it).
        photo.holds = [given = photos.at(i), clockwise](const std::optional<ImageItem> &before, const ImageItem &read) {
            return read.userRotation == turned(before.value_or(given).userRotation, clockwise);
        };
        photo.action = MessageBoard::Action::rotate;
        photo.failurePrefix = QStringLiteral("Couldn't rotate photo: ");
        const std::optional<ImageItem> saved = co_await writePhoto(std::move(photo));
        if (!self)
            co_return;
        everySaved = everySaved && saved.has_value();
    }
    endWriteBatch();
    if (everySaved && !writes.isEmpty() && !m_list.dropped(writes.constFirst()))
        reportSuccess(MessageBoard::Action::rotate);
}

QCoro::Task<> LibraryStore::setEditRender(ImageItem photo, bool apply)
{
    const QPointer<LibraryStore> self(this);
    const qint64 id = photo.id;
    PhotoWrite write;
    write.write = m_list.writeWanted(id);
    write.send = [id, apply](const EngineClient &engine) { return engine.develop(id, apply); };
    write.holds = [apply](const std::optional<ImageItem> &, const ImageItem &read) {
        return read.editsApplied.value_or(false) == apply;
    };
    write.action = MessageBoard::Action::develop;
    write.failurePrefix = QStringLiteral("Couldn't change the edit render: ");
    const std::optional<ImageItem> saved = co_await writePhoto(std::move(write));
    if (!self || !saved)
        co_return;
    reportSuccess(MessageBoard::Action::develop);
    // Switched off, it still counts as edited, so it stays in the edited-only view.
    editStickyEditIDs([&](QSet<qint64> &ids) { ids.insert(id); });
}

// ---- The user's writes against the reads that cross them ----

void LibraryStore::photoWriteAnswered(const LoadedList::Write &write, const ImageItem &record)
{
    // The list's owner puts the record in its rows; the other lists follow.
    if (m_list.writeAnswered(write, record))
        replaceInOtherLists({record});
}

void LibraryStore::photoWriteFailed(const LoadedList::Write &write, LoadedList::WriteFailure failure)
{
    m_list.writeFailed(write, failure);
}

void LibraryStore::showRecordRead(const ImageItem &record)
{
    if (m_list.writes().holds(record.id, m_list.writes().now()))
        return; // a later write of the photo decides what is shown
    m_list.recordsRead({record}, m_list.writes().now());
    replaceInOtherLists({record});
}

QCoro::Task<> LibraryStore::waitForPhotoWrites()
{
    while (m_list.writesOut() > 0) {
        const bool storeStays = co_await nextPhotoWriteSettled();
        if (!storeStays)
            co_return;
    }
}

const ImageItem *LibraryStore::shownRecord(qint64 id) const
{
    if (const qsizetype row = m_list.index().row(id); row >= 0)
        return &m_list.rows().at(row);
    if (const qsizetype row = m_searchResultsIndex.row(id); row >= 0)
        return &m_searchResults.at(row);
    if (const qsizetype row = m_personPhotosIndex.row(id); row >= 0)
        return &m_personPhotos.at(row);
    return nullptr;
}

QList<ImageItem> LibraryStore::withUserWrites(QList<ImageItem> photos, UserWrites::Mark read) const
{
    const QList<qint64> held = m_list.writes().heldSince(read);
    if (held.isEmpty())
        return photos;
    const QSet<qint64> heldIDs(held.cbegin(), held.cend());
    for (ImageItem &photo : photos) {
        if (!heldIDs.contains(photo.id))
            continue;
        if (const ImageItem *shown = shownRecord(photo.id))
            photo = *shown;
    }
    return photos;
}

void LibraryStore::applyUpdatedItem(const ImageItem &item)
{
    applyUpdatedItems({item});
}

void LibraryStore::applyUpdatedItems(const QList<ImageItem> &items)
{
    if (items.isEmpty())
        return;
    m_list.replaceRecords(items);
    replaceInOtherLists(items);
}

void LibraryStore::replaceInOtherLists(const QList<ImageItem> &items)
{
    QHash<qint64, const ImageItem *> updates;
    updates.reserve(items.size());
    for (const ImageItem &item : items)
        updates.insert(item.id, &item);
    const bool batched = m_writeBatches > 0;
    const ReplacedRows personRows = rowsOfUpdatedPhotos(m_personPhotosIndex, updates);
    if (!personRows.isEmpty()) {
        writeUpdatedRows(m_personPhotos, m_personPhotosIndex, personRows);
        m_batchedPersonPhotos = batched;
        if (!batched)
            emit personPhotosChanged();
    }
    const ReplacedRows resultRows = rowsOfUpdatedPhotos(m_searchResultsIndex, updates);
    if (!resultRows.isEmpty()) {
        writeUpdatedRows(m_searchResults, m_searchResultsIndex, resultRows);
        m_batchedSearchResults = batched;
        if (!batched)
            emit searchResultsChanged();
    }
}

void LibraryStore::flushBatchedRows()
{
    if (m_batchedRows.isEmpty())
        return;
    QList<qsizetype> rows = std::exchange(m_batchedRows, {});
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    emit imageRowsReplaced(rows);
    emit imagesChanged();
}

void LibraryStore::endWriteBatch()
{
    if (--m_writeBatches > 0)
        return;
    flushBatchedRows();
    if (std::exchange(m_batchedPersonPhotos, false))
        emit personPhotosChanged();
    if (std::exchange(m_batchedSearchResults, false))
        emit searchResultsChanged();
}

void LibraryStore::regroupReplacedRows(const QList<LoadedList::ReplacedRow> &rows, bool shared)
{
    const PhotoList &images = m_list.rows();
    // The rows whose new record can change a group, with the cluster each was a frame of.
    QList<PhotoGrouper::ChangedRow> regrouped;
    for (const LoadedList::ReplacedRow &row : rows) {
        const ImageItem &before = row.before;
        if (!PhotoGrouper::sameGrouping(before, images.at(row.row)))
            regrouped.append({row.row, before.clusterId, before.clusterSize >= 2 && !before.clusterId.isEmpty()});
    }
    // The cached groups referred to these rows: they are pointed at the new list, which shows the
    // new records in them.
    if (shared)
        *m_groupPhotos = images;
    if (shared && m_groupsCacheKey == imageListKey()) {
        // Only the groups the new records change are built anew, so a decision costs no regrouping
        // of the whole list.
        if (!regrouped.isEmpty()) {
            PhotoGrouper::Grouping grouping{std::move(m_groupsCache), std::move(m_groupPlaces), m_groupIDsUnique};
            PhotoGrouper::regroup(grouping, m_groupPhotos, regrouped, m_list.index());
            m_groupsCache = std::move(grouping.groups);
            m_groupPlaces = std::move(grouping.firstPositions);
            m_groupIDsUnique = grouping.uniqueIds;
            m_groupFlatKey = -1;
            m_groupIndexKey = -1;
        }
    } else {
        // Groups of an earlier state of the list rebuild at their next read.
        m_groupsCacheKey = -1;
        m_groupFlatKey = -1;
        m_groupIndexKey = -1;
    }
}
