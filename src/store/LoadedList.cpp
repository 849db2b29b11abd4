#include "store/LoadedList.h"

#include "store/ImageChanges.h"
#include "store/ReloadedRows.h"

#include <algorithm>
#include <utility>

// ---- Reads ----

LoadedList::Read LoadedList::reloadSent(const Key &key)
{
    assign(m_token, m_token + 1, Property::loadToken);
    m_reloading = true;
    m_loadFailed = false;
    assign(m_pending, !(m_shownKey && m_shownKey->sameScope(key)), Property::pending);
    Read read = stamped(key);
    read.kind = Read::Kind::reload;
    if (key.album)
        return read; // an album comes whole
    // All photos, and the list shown read again (each follow cycle), keep as many photos as are
    // loaded, so the place the user scrolled to survives.
    const bool sameList = m_shownKey == key;
    read.limit = (!key.collection || sameList) ? int(std::max<qsizetype>(m_pageSize, m_rows.size())) : m_pageSize;
    if (sameList) {
        read.since = m_mark;
        m_refreshWanted = false; // this read is the one asked for
    }
    return read;
}

LoadedList::Read LoadedList::stamped(const Key &key) const
{
    Read read;
    read.key = key;
    read.token = m_token;
    read.writes = m_writes.now();
    read.edits = m_edits;
    read.activity = m_activity;
    read.library = m_library;
    read.forgetting = m_forgetsOut > 0;
    return read;
}

std::optional<LoadedList::Read> LoadedList::pageSent()
{
    // A page continues the list of the latest reload only: while a reload is out (or after its
    // first page failed) the rows show another order or scope.
    if (!m_hasMore || m_pageOut || !showsLatest() || !m_shownKey || m_shownKey->album)
        return std::nullopt;
    setProperty(m_pageOut, true, Property::loadingMore);
    Read read = stamped(*m_shownKey);
    read.page = ++m_pageSerial;
    // An offset into a list that moved since the rows were read would skip or repeat photos: the
    // rows and the page are then read in one piece.
    if (m_healPage || m_busy || m_activity != m_rowsActivity) {
        read.kind = Read::Kind::prefix;
        read.limit = int(m_rows.size()) + m_pageSize;
        return read;
    }
    read.kind = Read::Kind::page;
    read.offset = int(m_rows.size());
    read.limit = m_pageSize;
    return read;
}

bool LoadedList::current(const Read &read) const
{
    if (read.library != m_library || read.token != m_token)
        return false;
    return read.kind == Read::Kind::reload || (m_pageOut && read.page == m_pageSerial);
}

void LoadedList::pageEnded(const Read &read)
{
    if (read.kind != Read::Kind::reload && read.page == m_pageSerial)
        setProperty(m_pageOut, false, Property::loadingMore);
}

LoadedList::Counts LoadedList::countsSent()
{
    Counts counts;
    counts.read = m_writes.now();
    counts.sequence = ++m_countsSent;
    counts.edits = m_edits;
    counts.forgetting = m_forgetsOut > 0;
    counts.library = m_library;
    return counts;
}

LoadedList::Prepared LoadedList::prepareList(const Basis &basis, ImagesResponse reply)
{
    Prepared prepared;
    prepared.received = reply.images.size();
    prepared.count = reply.count;
    prepared.mark = std::move(reply.mark);
    prepared.basis = basis.rows;
    QList<ImageItem> photos = std::move(reply.images); // let go of here, off the UI thread, when not kept
    if (!basis.forgotten.isEmpty())
        photos.removeIf([&](const ImageItem &photo) { return basis.forgotten.contains(photo.id); });
    if (!basis.rows.isEmpty()) {
        if (std::optional<QList<qsizetype>> changed = ReloadedRows::compare(basis.rows, photos)) {
            prepared.inPlace = true;
            prepared.unchanged = changed->isEmpty() && photos.size() == basis.rows.size();
            prepared.changedRows = std::move(*changed);
            prepared.reply = std::move(photos);
            return prepared;
        }
    }
    prepared.unchanged = basis.rows == photos;
    prepared.photos = PhotoList(photos);
    if (!prepared.unchanged)
        prepared.index = PhotoIndex(prepared.photos);
    return prepared;
}

LoadedList::Prepared LoadedList::prepareChanges(const Basis &basis, ImagesResponse changes)
{
    ImagesResponse laidOut;
    laidOut.count = changes.count;
    laidOut.mark = changes.mark;
    laidOut.images = ImageChanges::merged(basis.rows, changes, basis.more);
    Prepared prepared = prepareList(basis, std::move(laidOut));
    prepared.changes = true;
    return prepared;
}

const ImageItem *LoadedList::recordOutsideRows(qint64 id) const
{
    const auto answer = m_answers.constFind(id);
    if (answer != m_answers.cend())
        return &*answer;
    return m_observer ? m_observer->shownRecord(id) : nullptr;
}

QSet<qint64> LoadedList::heldSince(UserWrites::Mark read) const
{
    const QList<qint64> held = m_writes.heldSince(read);
    return QSet<qint64>(held.cbegin(), held.cend());
}

void LoadedList::takeCounts(const Counts &counts, const Key &key, bool firstOfScope)
{
    if (key.album || counts.library != m_library)
        return; // an album's counts are the rows' own
    // Counts read before the ones shown are older than they are.
    if (counts.sequence < m_countsShown)
        return;
    if (!counts.stats) {
        // Not read: the scope keeps the counts last read (one not read before shows none) until
        // they are read again.
        m_countsFailed = std::max(m_countsFailed, counts.sequence);
        if (firstOfScope)
            assign(m_stats, CollectionStats{}, Property::stats);
        return;
    }
    // Read before a write was answered (or while one was out), they may not hold it: shown only as
    // the first counts of a scope, and read again once the writes settle.
    const bool crossed = m_writes.anySince(counts.read) || counts.edits != m_edits || counts.forgetting;
    if (crossed) {
        m_countsStale = true;
        if (m_writes.out() == 0 && m_forgetsOut == 0 && m_observer)
            m_observer->countsWanted();
        if (!firstOfScope)
            return;
    } else {
        m_countsStale = false;
    }
    m_countsShown = counts.sequence;
    assign(m_stats, *counts.stats, Property::stats);
}

void LoadedList::countsAnswered(const Key &key, const Counts &counts)
{
    if (m_shownKey && !m_shownKey->sameScope(key))
        return; // the counts of a scope left
    takeCounts(counts, key, false);
}

bool LoadedList::listAnswered(const Read &read, Prepared &answer, const Counts *counts)
{
    if (!current(read)) {
        pageEnded(read);
        return false;
    }
    const bool firstOfScope = !(m_shownKey && m_shownKey->sameScope(read.key));
    const bool sameList = m_shownKey == read.key;

    // The rows were written since the answer was compared with them.
    if (!m_rows.isSharedWith(answer.basis)) {
        if (answer.inPlace && m_rows.size() == answer.basis.size()) {
            // Rows written in place (decisions): only the blocks written since are compared again.
            answer.changedRows = ReloadedRows::since(m_rows, answer.basis, answer.changedRows, answer.reply);
            answer.unchanged = answer.changedRows.isEmpty() && answer.reply.size() == m_rows.size();
        } else {
            // Another list took their place meanwhile: the answer becomes the list.
            if (answer.inPlace) {
                answer.photos = PhotoList(answer.reply);
                answer.reply.clear();
                answer.inPlace = false;
            }
            answer.index = PhotoIndex(answer.photos);
            answer.unchanged = false;
        }
    }
    // Whether the engine's list changed since the rows were read; a prefix read brings the next page
    // besides. Without marks, the next page then reads the rows again: what moved the list may not
    // have ended.
    const bool foundChanges = sameList && !answer.unchanged
                              && !(read.kind == Read::Kind::prefix && answer.inPlace && answer.changedRows.isEmpty());
    // Photos that left the catalog since the answer was made ready stay out of it.
    if (!m_forgotten.isEmpty()) {
        bool forgotten = false;
        if (answer.inPlace) {
            for (qsizetype row = m_rows.size(); row < answer.reply.size() && !forgotten; ++row)
                forgotten = m_forgotten.contains(answer.reply.at(row).id);
        } else {
            for (qsizetype row = 0; row < answer.photos.size() && !forgotten; ++row)
                forgotten = m_forgotten.contains(answer.photos.facts(row).id);
        }
        if (forgotten) {
            QList<ImageItem> kept = answer.inPlace ? answer.reply : answer.photos.toList();
            kept.removeIf([&](const ImageItem &photo) { return m_forgotten.contains(photo.id); });
            answer.inPlace = false;
            answer.reply.clear();
            answer.photos = PhotoList(kept);
            answer.index = PhotoIndex(answer.photos);
            answer.unchanged = false;
        }
    }

    // A photo the user wrote since the read was sent keeps what the rows show.
    const QSet<qint64> held = heldSince(read.writes);
    bool keptAny = false;
    if (!held.isEmpty() && !answer.unchanged) {
        if (answer.inPlace) {
            const qsizetype before = answer.changedRows.size();
            answer.changedRows.removeIf([&](qsizetype row) { return held.contains(m_rows.facts(row).id); });
            keptAny = answer.changedRows.size() != before;
            for (qsizetype row = m_rows.size(); row < answer.reply.size(); ++row) {
                ImageItem &photo = answer.reply[row];
                if (!held.contains(photo.id))
                    continue;
                keptAny = true;
                if (const ImageItem *shown = recordOutsideRows(photo.id))
                    photo = *shown;
            }
            answer.unchanged = answer.changedRows.isEmpty() && answer.reply.size() == m_rows.size();
        } else {
            for (const qint64 id : held) {
                const qsizetype row = answer.index.row(id);
                if (row < 0)
                    continue;
                keptAny = true;
                const qsizetype shownRow = m_index.row(id);
                const ImageItem *shown = shownRow >= 0 ? &m_rows.at(shownRow) : recordOutsideRows(id);
                if (!shown)
                    continue;
                const ImageItem before = answer.photos.at(row);
                answer.photos.replace(row, *shown);
                answer.index.replaced(answer.photos, row, before);
            }
        }
    } else if (!held.isEmpty() && answer.inPlace) {
        for (const qsizetype row : std::as_const(answer.changedRows))
            keptAny = keptAny || held.contains(m_rows.facts(row).id);
    }

    m_shownKey = read.key;
    if (counts)
        takeCounts(*counts, read.key, firstOfScope);
    const qsizetype received = answer.received;
    const bool changes = answer.changes;
    const qint64 count = answer.count;
    std::optional<QString> mark = answer.mark;
    const bool marked = mark.has_value();
    showPrepared(std::move(answer));

    // More may come after a full answer, and wherever the engine's count says so, also after an
    // answer shorter than asked for.
    if (read.key.album)
        setHasMore(false);
    else if (changes)
        setHasMore(m_rows.size() < count);
    else
        setHasMore(received == read.limit || received < count);
    // Rows kept for the user's writes were not read at this mark: what the engine changed in them
    // comes with the next read since the mark before, or whole.
    if (keptAny) {
        mark = sameList ? m_mark : std::nullopt;
        m_refreshWanted = true;
    }
    m_rowsActivity = read.activity;
    if (foundChanges && !marked)
        ++m_activity;
    m_mark = mark;
    m_shownToken = m_token;
    m_pageFailed = false;
    m_healPage = false;
    pageEnded(read);
    assign(m_loadError, std::optional<QString>(), Property::loadError);
    finishReload(read);
    afterRowsChanged();
    if (m_refreshWanted && m_writes.out() == 0) {
        m_refreshWanted = false;
        if (m_observer)
            m_observer->listWanted();
    }
    return true;
}

void LoadedList::showPrepared(Prepared &&answer)
{
    if (answer.unchanged)
        return;
    if (!answer.inPlace) {
        show(std::move(answer.photos), std::move(answer.index));
        return;
    }
    QList<std::pair<qsizetype, const ImageItem *>> rows;
    rows.reserve(answer.changedRows.size());
    for (const qsizetype row : std::as_const(answer.changedRows))
        rows.append({row, &answer.reply.at(row)});
    replaceRowsInPlace(rows);
    if (answer.reply.size() > m_rows.size())
        appendRows(answer.reply.mid(m_rows.size()));
}

void LoadedList::finishReload(const Read &read)
{
    if (read.kind != Read::Kind::reload)
        return;
    m_reloading = false;
    assign(m_pending, false, Property::pending);
}

void LoadedList::leaveOut(ImagesResponse &changes, const QSet<qint64> &forgotten)
{
    // A photo after one left out comes after the one before that.
    QHash<qint64, qint64> afterOf;
    for (qsizetype i = 0; i < changes.images.size(); ++i)
        afterOf.insert(changes.images.at(i).id, changes.after->at(i));
    QList<ImageItem> images;
    QList<qint64> after;
    for (qsizetype i = 0; i < changes.images.size(); ++i) {
        if (forgotten.contains(changes.images.at(i).id))
            continue;
        qint64 before = changes.after->at(i);
        while (forgotten.contains(before) && afterOf.contains(before))
            before = afterOf.value(before);
        images.append(changes.images.at(i));
        after.append(before);
    }
    changes.images = std::move(images);
    changes.after = std::move(after);
}

LoadedList::ChangesTaken LoadedList::changesAnswered(const Read &read, ImagesResponse &changes, const Counts &counts)
{
    if (!current(read))
        return ChangesTaken::dropped;
    // Photos left the catalog across the read: it may place others after them, which the rows no
    // longer hold. The list is read whole instead.
    if (read.edits != m_edits || read.forgetting) {
        m_mark.reset();
        finishReload(read);
        m_shownToken = m_token;
        if (m_observer)
            m_observer->listWanted();
        return ChangesTaken::dropped;
    }
    if (!m_forgotten.isEmpty())
        leaveOut(changes, m_forgotten);
    const std::optional<QList<std::pair<qsizetype, const ImageItem *>>> rows =
        ImageChanges::inPlace(m_rows, m_index, changes, m_hasMore);
    if (!rows)
        return ChangesTaken::layOut;

    // The usual answer: a few records in place, in proportion to the answer.
    const QSet<qint64> held = heldSince(read.writes);
    bool keptAny = false;
    QList<std::pair<qsizetype, const ImageItem *>> changed;
    changed.reserve(rows->size());
    for (const auto &[row, item] : *rows) {
        if (held.contains(item->id)) {
            keptAny = true;
            continue;
        }
        if (!(m_rows.at(row) == *item))
            changed.append({row, item});
    }
    takeCounts(counts, read.key, false);
    std::sort(changed.begin(), changed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    replaceRowsInPlace(changed);
    setHasMore(m_rows.size() < changes.count);
    if (keptAny)
        m_refreshWanted = true; // the mark stays: the photo is among the changes again
    else
        m_mark = changes.mark;
    m_rowsActivity = read.activity;
    m_shownToken = m_token;
    m_pageFailed = false;
    assign(m_loadError, std::optional<QString>(), Property::loadError);
    finishReload(read);
    if (m_refreshWanted && m_writes.out() == 0) {
        m_refreshWanted = false;
        if (m_observer)
            m_observer->listWanted();
    }
    return ChangesTaken::shown;
}

LoadedList::PageTaken LoadedList::pageAnswered(const Read &read, PhotoList::Page page, qsizetype received, qint64 count,
                                               const std::optional<QString> &mark)
{
    if (!current(read)) {
        pageEnded(read);
        return PageTaken::dropped;
    }
    // The page continues the rows only if the engine's list did not move since they were read.
    const bool moved = (mark && m_mark) ? *mark != *m_mark : (m_activity != read.activity || m_busy);
    if (moved || read.edits != m_edits) {
        m_healPage = true;
        pageEnded(read);
        return PageTaken::again;
    }
    if (received == 0 && read.offset < count) {
        // Asked again it would answer the same: paging waits, as after a failed page.
        m_pageFailed = true;
        setHasMore(false);
        pageEnded(read);
        return PageTaken::empty;
    }
    // A photo the user wrote since the page was asked for comes in as the store shows it; photos
    // moved to the Trash and photos loaded already stay out. As a rule none of them is there, and
    // the page's blocks move into the list whole.
    const QSet<qint64> held = heldSince(read.writes);
    const auto out = [&](const PhotoFacts &facts) {
        return m_index.contains(facts.id) || m_forgotten.contains(facts.id) || held.contains(facts.id);
    };
    if (page.any(out)) {
        QList<ImageItem> added;
        for (ImageItem &photo : page.takePhotos()) {
            if (m_index.contains(photo.id) || m_forgotten.contains(photo.id))
                continue;
            if (held.contains(photo.id)) {
                // Read before the write was answered, perhaps before it was stored: read again
                // once the writes settle.
                m_refreshWanted = true;
                if (const ImageItem *shown = recordOutsideRows(photo.id))
                    photo = *shown;
            }
            added.append(std::move(photo));
        }
        // Nothing new (photos loaded already, or on their way to the Trash): the list moved under
        // the offset, and the same page would come again. The next one reads the rows with it.
        if (added.isEmpty())
            m_healPage = true;
        page = PhotoList::Page(std::move(added), m_rows.size());
    }
    appendRows(std::move(page));
    m_pageFailed = false;
    setHasMore(received == read.limit || read.offset + received < count);
    pageEnded(read);
    if (m_refreshWanted && m_writes.out() == 0) {
        m_refreshWanted = false;
        if (m_observer)
            m_observer->listWanted();
    }
    return PageTaken::appended;
}

bool LoadedList::readFailed(const Read &read, const QString &reason)
{
    if (!current(read)) {
        pageEnded(read);
        return false;
    }
    if (read.kind != Read::Kind::reload) {
        // Paging stops until the next reload, or until the engine answers again.
        m_pageFailed = true;
        setHasMore(false);
        pageEnded(read);
        return true;
    }
    m_mark.reset(); // the next reload reads the list whole
    m_loadFailed = true;
    finishReload(read);
    // A refresh of the list shown keeps it, with its counts and paging.
    if (m_shownKey && m_shownKey->sameScope(read.key))
        return true;
    // The list of another scope or library must not stand in for this one: nothing would tell it
    // apart, and the rejects of the wrong photos would be one click away.
    if (!m_rows.isEmpty())
        show(PhotoList());
    assign(m_stats, CollectionStats{}, Property::stats);
    setHasMore(false);
    m_shownKey.reset();
    assign(m_loadError, std::optional<QString>(reason), Property::loadError);
    return true;
}

// ---- Writes ----

LoadedList::Write LoadedList::writeWanted(qint64 id, WriteKind kind)
{
    Write write;
    write.id = id;
    write.mark = m_writes.sent(id);
    write.library = m_library;
    write.kind = kind;
    m_turns[id].append(write.mark);
    return write;
}

bool LoadedList::mayBeSent(const Write &write) const
{
    if (dropped(write))
        return false;
    const auto it = m_turns.constFind(write.id);
    return it != m_turns.cend() && !it->isEmpty() && it->constFirst() == write.mark;
}

bool LoadedList::writeAnswered(const Write &write, const ImageItem &record)
{
    if (dropped(write))
        return false;
    m_writes.written(write.id, write.mark);
    m_answers.insert(write.id, record);
    endTurn(write);
    if (write.kind == WriteKind::counted)
        m_countsStale = true; // read once, after the last write settles
    // Writes of a photo are answered in the order they were made: each answer is the newest.
    const qsizetype row = m_index.row(record.id);
    if (row >= 0 && !(m_rows.at(row) == record))
        replaceRowsInPlace({{row, &record}});
    if (write.kind == WriteKind::order) {
        // The photo may stand elsewhere in the order now.
        ++m_activity;
        m_refreshWanted = true;
    }
    settleWrite();
    return true;
}

void LoadedList::writeFailed(const Write &write, WriteFailure failure)
{
    if (dropped(write))
        return;
    m_writes.failed(write.id, write.mark);
    endTurn(write);
    if (failure == WriteFailure::unconfirmed) {
        // The engine may hold it: the photo, its place in the list and the counts are read again
        // once the writes settle.
        m_countsStale = true;
        m_refreshWanted = true;
        m_unconfirmed.insert(write.id);
        if (write.kind == WriteKind::order)
            ++m_activity;
    }
    settleWrite();
}

void LoadedList::countsWantedAfterWrites()
{
    m_countsStale = true;
    askForWhatWaited();
}

void LoadedList::endTurn(const Write &write)
{
    const auto turns = m_turns.find(write.id);
    if (turns == m_turns.end())
        return;
    turns->removeOne(write.mark);
    if (turns->isEmpty()) {
        m_turns.erase(turns);
        return;
    }
    // Only the write whose turn came is told, so that many writes of one photo settle in time in
    // proportion to their number.
    if (m_observer)
        m_observer->turnCame(turns->constFirst());
}

void LoadedList::settleWrite()
{
    if (m_observer)
        m_observer->writeSettled();
    askForWhatWaited();
}

void LoadedList::askForWhatWaited()
{
    if (m_writes.out() > 0 || m_forgetsOut > 0 || !m_observer)
        return;
    if (std::exchange(m_countsStale, false))
        m_observer->countsWanted();
    if (std::exchange(m_refreshWanted, false))
        m_observer->listWanted();
    if (!m_unconfirmed.isEmpty()) {
        const QSet<qint64> ids = std::exchange(m_unconfirmed, {});
        m_observer->recordsWanted(QList<qint64>(ids.cbegin(), ids.cend()));
    }
}

// ---- Other events ----

void LoadedList::recordsRead(const QList<ImageItem> &records, UserWrites::Mark read)
{
    QList<std::pair<qsizetype, const ImageItem *>> rows;
    for (const ImageItem &record : records) {
        const qsizetype row = m_index.row(record.id);
        if (row < 0 || m_writes.holds(record.id, read) || m_rows.at(row) == record)
            continue;
        rows.append({row, &record});
    }
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    replaceRowsInPlace(rows);
}

LoadedList::Forget LoadedList::photosForgotten(const QList<qint64> &ids)
{
    const Forget forget{ids, m_library};
    if (ids.isEmpty())
        return forget;
    const QSet<qint64> gone(ids.cbegin(), ids.cend());
    m_forgotten.unite(gone);
    ++m_forgetsOut;
    ++m_edits;
    bool loaded = false;
    for (const qint64 id : ids)
        loaded = loaded || m_index.contains(id);
    if (loaded) {
        QList<ImageItem> kept = m_rows.toList();
        kept.removeIf([&](const ImageItem &photo) { return gone.contains(photo.id); });
        show(PhotoList(kept));
    }
    return forget;
}

void LoadedList::forgetAnswered(const Forget &forget, bool forgotten)
{
    if (forget.library != m_library || forget.ids.isEmpty())
        return;
    m_forgetsOut = std::max(0, m_forgetsOut - 1);
    // The engine keeps them: the next read shows them as it has them.
    if (!forgotten) {
        for (const qint64 id : forget.ids)
            m_forgotten.remove(id);
        m_refreshWanted = true;
    }
    askForWhatWaited();
}

void LoadedList::engineActivity(bool jobActive)
{
    if (jobActive)
        ++m_activity;
    m_busy = jobActive;
}

void LoadedList::libraryChanged()
{
    // The writes waiting their turn are dropped: each is told.
    const QHash<qint64, QList<UserWrites::Mark>> waiting = std::exchange(m_turns, {});
    m_writes.clear();
    m_answers.clear();
    ++m_library;
    m_forgotten.clear();
    m_forgetsOut = 0;
    m_mark.reset();
    m_shownKey.reset();
    m_pageFailed = false;
    m_loadFailed = false;
    m_reloading = false;
    m_healPage = false;
    m_countsStale = false;
    m_refreshWanted = false;
    m_unconfirmed.clear();
    m_countsFailed = 0;
    // What was asked of the library left is stale.
    assign(m_token, m_token + 1, Property::loadToken);
    setProperty(m_pageOut, false, Property::loadingMore);
    assign(m_pending, false, Property::pending);
    assign(m_loadError, std::optional<QString>(), Property::loadError);
    if (!m_observer)
        return;
    for (const QList<UserWrites::Mark> &turns : waiting) {
        for (const UserWrites::Mark mark : turns)
            m_observer->turnCame(mark);
    }
    m_observer->writeSettled(); // a wait on the writes of the library left ends
}

void LoadedList::engineRelaunched()
{
    m_mark.reset();
    ++m_activity;
}

// ---- Put in place as they are ----

void LoadedList::showAs(const Key &key)
{
    // An album comes whole and never pages; its counts are the rows' own.
    if (key.album)
        return;
    m_shownKey = key;
    m_shownToken = m_token;
}

void LoadedList::replaceRows(const PhotoList &rows)
{
    if (rows == m_rows) {
        m_rows = rows;
        return;
    }
    // A list put in place by other means is not the one the engine's mark was read with.
    m_mark.reset();
    show(rows);
}

void LoadedList::showRows(const PhotoList &rows)
{
    m_mark.reset();
    show(rows);
}

void LoadedList::replaceRecords(const QList<ImageItem> &records)
{
    QList<std::pair<qsizetype, const ImageItem *>> rows;
    QSet<qint64> seen;
    // The latest record of a photo wins.
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        const qsizetype row = m_index.row(it->id);
        if (row < 0 || seen.contains(it->id))
            continue;
        seen.insert(it->id);
        rows.append({row, &*it});
    }
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    replaceRowsInPlace(rows);
}

void LoadedList::clearLoadError()
{
    assign(m_loadError, std::optional<QString>(), Property::loadError);
}

void LoadedList::retryPage()
{
    m_pageFailed = false;
    setHasMore(true);
}

void LoadedList::setStats(const CollectionStats &stats)
{
    assign(m_stats, stats, Property::stats);
}

void LoadedList::setHasMore(bool more)
{
    setProperty(m_hasMore, more, Property::hasMore);
}

void LoadedList::setLoadToken(qint64 token)
{
    assign(m_token, token, Property::loadToken);
}

CollectionStats LoadedList::localCounts(const PhotoList &photos)
{
    CollectionStats stats;
    stats.total = photos.size();
    for (qsizetype row = 0; row < photos.size(); ++row) {
        const PhotoFacts &photo = photos.facts(row);
        if (photo.kept)
            ++stats.kept;
        else if (photo.deleted)
            ++stats.rejects;
        else if (photo.hardReject)
            ++stats.aiRejects;
    }
    stats.survivors = stats.total - stats.rejects - stats.aiRejects;
    return stats;
}

// ---- Changing the rows ----

void LoadedList::show(PhotoList photos, std::optional<PhotoIndex> index)
{
    PhotoList previous = std::exchange(m_rows, std::move(photos));
    m_index = index ? std::move(*index) : PhotoIndex(m_rows);
    if (m_observer)
        m_observer->listReplaced(std::move(previous));
    afterRowsChanged();
}

void LoadedList::replaceRowsInPlace(const QList<std::pair<qsizetype, const ImageItem *>> &rows)
{
    if (rows.isEmpty())
        return;
    if (m_observer)
        m_observer->rowsWillChange(false);
    QList<ReplacedRow> replaced;
    replaced.reserve(rows.size());
    for (const auto &[row, item] : rows) {
        const ImageItem before = m_rows.at(row);
        m_rows.replace(row, *item);
        m_index.replaced(m_rows, row, before);
        replaced.append({row, before});
    }
    if (m_observer)
        m_observer->rowsReplaced(replaced);
    afterRowsChanged();
}

void LoadedList::appendRows(QList<ImageItem> photos)
{
    if (!photos.isEmpty())
        appendRows(PhotoList::Page(std::move(photos), m_rows.size()));
}

void LoadedList::appendRows(PhotoList::Page page)
{
    if (page.size() == 0)
        return;
    if (m_observer)
        m_observer->rowsWillChange(true);
    const qsizetype from = m_rows.size();
    m_rows.append(std::move(page));
    m_index.appended(m_rows, from);
    if (m_observer)
        m_observer->rowsAppended(from);
    afterRowsChanged();
}

void LoadedList::afterRowsChanged()
{
    if (m_shownKey && m_shownKey->album)
        assign(m_stats, localCounts(m_rows), Property::stats);
}

void LoadedList::setProperty(bool &member, bool value, Property property)
{
    assign(member, value, property);
}
