#pragma once

#include "engine/models/CollectionStats.h"
#include "engine/models/ImagesResponse.h"
#include "store/PhotoIndex.h"
#include "store/PhotoList.h"
#include "store/UserWrites.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The photos of the scope the store shows, kept in step with the engine's list. It is the one
// owner of the loaded rows, their order, the engine's mark, the pages, the counts and the user's
// writes held against the reads; the store's coroutines only do the I/O and hand it what happened,
// one entry per event. It is synchronous and knows no engine and no event loop; what the views
// must show it tells its observer as it changes.
//
// Its promise, whenever no read or write is out: the rows are the first N photos of a fresh read of
// the engine's list, in the engine's order, each with the user's last saved write; no photo twice,
// none the engine no longer has; the counts are the engine's; every write has settled. To keep it,
// - a page is read so that a move cannot shift it: when the engine may have changed since the rows
//   were read (a job ran, an engine with marks says its list moved on, the user wrote a capture
//   time, a read of the list found it changed), the page is a read of the whole prefix instead of
//   an offset into a moved list; paging ends only with an answer short of a page at the end of the
//   list, by the engine's count;
// - the photos the user moved to the Trash are never taken back from a read that crossed it;
// - writes of one photo go to the engine one after the other, so the engine stores them in the
//   user's order, and each is shown when it is answered;
// - a row a read could not take (a write of it was out) is read again once the writes settle, and
//   so are counts whose read a write crossed, the counts after decisions (once, after the last),
//   and the photo and counts of a write whose answer was lost;
// - counts that could not be read stay as last read for the scope until they are read again.
class LoadedList {
public:
    static constexpr int defaultPageSize = 1000;

    // A list of photos the engine can be asked for: a collection (none: all photos) or an album,
    // in an order.
    struct Key {
        std::optional<qint64> collection;
        std::optional<qint64> album;
        QString order;
        friend bool operator==(const Key &, const Key &) = default;
        bool sameScope(const Key &other) const { return collection == other.collection && album == other.album; }
    };

    struct ReplacedRow {
        qsizetype row = 0;
        ImageItem before; // the record the row held
    };

    enum class Property { stats, hasMore, loadingMore, loadToken, pending, loadError };

    // Told of every change as it is made, from inside the entry that made it. It must not call
    // back into the list from there.
    class Observer {
    public:
        virtual ~Observer() = default;
        // Rows are about to be written in place, or appended.
        virtual void rowsWillChange(bool appending) = 0;
        // These rows (ascending) hold new records now.
        virtual void rowsReplaced(const QList<ReplacedRow> &rows) = 0;
        // Rows from `from` on were appended.
        virtual void rowsAppended(qsizetype from) = 0;
        // Another list took the rows' place; the previous one is handed over to be let go of.
        virtual void listReplaced(PhotoList previous) = 0;
        virtual void changed(Property property) = 0;
        // A write settled (answered, failed, or dropped with its library).
        virtual void writeSettled() = 0;
        // The write may go to the engine now (every earlier write of its photo settled), or it was
        // dropped with its library.
        virtual void turnCame(UserWrites::Mark write) = 0;
        // The list wants to be read again (a reload of the list shown), or the counts.
        virtual void listWanted() = 0;
        virtual void countsWanted() = 0;
        // Photos whose writes could not be confirmed, to be read again now that the writes settled:
        // the rows come with the list's own read, the observer's other lists want the records.
        virtual void recordsWanted(const QList<qint64> &ids) = 0;
        // The record another list of the observer's shows for a photo the rows lack; none when
        // none shows it.
        virtual const ImageItem *shownRecord(qint64 id) const = 0;
    };

    // `pageSize` photos per page (the model tests use small pages).
    explicit LoadedList(int pageSize = defaultPageSize) : m_pageSize(pageSize) {}
    void setObserver(Observer *observer) { m_observer = observer; }
    int pageSize() const { return m_pageSize; }

    // ---- What the views read ----

    const PhotoList &rows() const { return m_rows; }
    const PhotoIndex &index() const { return m_index; }
    const CollectionStats &stats() const { return m_stats; }
    bool hasMore() const { return m_hasMore; }
    bool loadingMore() const { return m_pageOut; }
    qint64 loadToken() const { return m_token; }
    // The first page of the scope picked is on its way and no list of that scope is shown yet.
    bool pending() const { return m_pending; }
    // Why the first page of the scope shown could not be read; the rows are empty meanwhile.
    const std::optional<QString> &loadError() const { return m_loadError; }
    // The list the rows are the first page (or more) of; none before a first one, after one that
    // failed, and in another library.
    const std::optional<Key> &shownKey() const { return m_shownKey; }
    // The engine's mark the rows were read at, for the next reload to ask what changed since.
    const std::optional<QString> &mark() const { return m_mark; }
    // A reload is out; the latest one failed; a page failed since the rows' first page came in.
    bool reloading() const { return m_reloading; }
    bool loadFailed() const { return m_loadFailed; }
    bool pageFailed() const { return m_pageFailed; }
    // Whether the rows show the list of the latest reload (none is out, none failed).
    bool showsLatest() const { return m_shownToken == m_token; }

    // ---- Reads of the list ----

    // One read of the list: what to ask the engine for, and what its answer is checked against.
    struct Read {
        Key key;
        int limit = 0;  // 0: the whole list (an album)
        int offset = 0; // a page after the rows
        std::optional<QString> since;
        enum class Kind { reload, page, prefix } kind = Kind::reload;
        qint64 token = 0;
        UserWrites::Mark writes = 0;
        quint64 edits = 0;
        quint64 activity = 0;
        quint64 library = 0;
        bool forgetting = false; // photos were being forgotten by the engine as it was sent
        quint64 page = 0;        // which page read, for a page or prefix
    };
    // A reload of `key`: the first page (as many photos as are loaded of the list shown, all photos
    // at least as many as are loaded), or what changed since the mark of the list shown.
    Read reloadSent(const Key &key);
    // The next page of the list shown; none while there is none to ask for (no more, one out, a
    // reload out or failed). It reads the whole prefix when the rows may have moved.
    std::optional<Read> pageSent();
    // Whether an answer to the read would still be taken.
    bool current(const Read &read) const;

    // What an answer is laid out against, off the UI thread.
    struct Basis {
        PhotoList rows;
        QSet<qint64> forgotten;
        bool more = false;
    };
    Basis basis() const { return {m_rows, m_forgotten, m_hasMore}; }
    // An answer made ready on any thread: the list it shows, compared with the basis's rows.
    struct Prepared {
        bool inPlace = false;          // the reply holds the basis's rows row for row, maybe more after
        QList<qsizetype> changedRows;  // with inPlace: the rows whose records differ
        QList<ImageItem> reply;        // with inPlace: the reply
        PhotoList photos;              // otherwise: the new list
        PhotoIndex index;
        bool unchanged = false;        // equal to the basis's rows
        qsizetype received = 0;        // photos the engine answered (before any was left out)
        qint64 count = 0;              // the scope's size, for an answer of changes
        bool changes = false;          // an answer of changes, laid out
        std::optional<QString> mark;
        PhotoList basis;               // the rows it was compared with
    };
    // A whole list (a reload, a prefix read, an album) as it replaces the rows.
    static Prepared prepareList(const Basis &basis, ImagesResponse reply);
    // An answer of changes the rows cannot take in place: the rows as it leaves them.
    static Prepared prepareChanges(const Basis &basis, ImagesResponse changes);

    // The engine's counts read with a reload (none: their read failed; the scope's last ones stay,
    // zeros for a scope not read before).
    struct Counts {
        std::optional<CollectionStats> stats;
        UserWrites::Mark read = 0;
        quint64 sequence = 0;
        quint64 edits = 0;
        bool forgetting = false;
        quint64 library = 0;
    };
    Counts countsSent();

    // A reload, prefix or album answered whole (or laid out from changes), with the counts read after
    // it (none: no counts were read). False when it was dropped.
    // What the list did not keep of the answer is left in it, to be let go of off the UI thread.
    bool listAnswered(const Read &read, Prepared &answer, const Counts *counts);
    // A reload answered with what changed since the mark. `Laid out` when the rows cannot take it
    // in place: prepareChanges makes it ready, and listAnswered shows it.
    enum class ChangesTaken { dropped, shown, layOut };
    ChangesTaken changesAnswered(const Read &read, ImagesResponse &changes, const Counts &counts);
    // A page after the rows, `received` photos of a list of `count`. `again`: it is to be asked again
    // as a read of the whole prefix (the engine's list moved since the rows were read); `empty`: the
    // engine answered no photos short of its count, and paging stops as after a failed page.
    enum class PageTaken { dropped, appended, again, empty };
    PageTaken pageAnswered(const Read &read, PhotoList::Page page, qsizetype received, qint64 count,
                           const std::optional<QString> &mark);
    // An answer the store did not hand on (the read is no longer current): a page read ends.
    void readDropped(const Read &read) { pageEnded(read); }
    // A read failed. True when it was the latest (the failure is to be reported).
    bool readFailed(const Read &read, const QString &reason);
    // The user asks again after a failure: its report goes, and a failed page may be asked again.
    void clearLoadError();
    void retryPage();
    // The counts read again on their own (after decisions, after photos left the catalog); none when
    // the read failed.
    void countsAnswered(const Key &key, const Counts &counts);
    // The latest read of the scope's counts failed: they show the last read, and are read again once
    // the engine answers.
    bool countsUnread() const { return m_countsFailed > m_countsShown && !(m_shownKey && m_shownKey->album); }

    // ---- The user's writes ----

    // A write of a record. One that counts (a decision) has the counts read once the writes settle;
    // one the engine's order may read (a capture time) has the list read again.
    enum class WriteKind { record, counted, order };
    struct Write {
        qint64 id = 0;
        UserWrites::Mark mark = 0;
        quint64 library = 0;
        WriteKind kind = WriteKind::record;
    };
    // The user wrote the photo: from now on no read takes its row until the write settles.
    Write writeWanted(qint64 id, WriteKind kind = WriteKind::record);
    // The write may go to the engine: every earlier write of its photo has settled.
    bool mayBeSent(const Write &write) const;
    // Dropped with the library it was made in: nothing of it is sent or shown.
    bool dropped(const Write &write) const { return write.library != m_library; }
    // Its answer: the record is put in place. False when the write was dropped.
    bool writeAnswered(const Write &write, const ImageItem &record);
    // It failed: refused by the engine (nothing was stored, the row stays), or unconfirmed (no answer
    // came: it may have been stored), when its photo and the counts are read again once the writes
    // settle.
    enum class WriteFailure { refused, unconfirmed };
    void writeFailed(const Write &write, WriteFailure failure);
    // The counts are read once the writes settle, whatever they did.
    void countsWantedAfterWrites();
    // The writes of photos (sent or waiting their turn) against reads of other lists.
    const UserWrites &writes() const { return m_writes; }
    int writesOut() const { return m_writes.out(); }

    // ---- Other events ----

    // Records read again from the engine (the frames of a cluster): put in place unless a write of
    // the photo crossed their read.
    void recordsRead(const QList<ImageItem> &records, UserWrites::Mark read);
    // The photos left the catalog (the Trash): their rows go now, and no read shows them again
    // unless the engine could not forget them.
    struct Forget {
        QList<qint64> ids;
        quint64 library = 0;
    };
    Forget photosForgotten(const QList<qint64> &ids);
    void forgetAnswered(const Forget &forget, bool forgotten);
    // Whether the engine runs a job now (from each read of its queue): while it does, or since it
    // did, the rows may have moved.
    void engineActivity(bool jobActive);
    // Another library (or none): its writes are dropped, its reads stale, nothing of it holds.
    void libraryChanged();
    // A new engine process: its marks are new, and it may have come up changed.
    void engineRelaunched();

    // ---- Put in place as they are (the views' own tests, a list made by the store) ----

    // The rows stand for the first photos of `key`'s list (a collection, or all photos), and page on
    // as a list read from the engine does.
    void showAs(const Key &key);
    // A list equal to the rows is kept without notice; showRows always tells the observer.
    void replaceRows(const PhotoList &rows);
    void showRows(const PhotoList &rows);
    // Records put in place where the rows hold their photos (the views' own tests).
    void replaceRecords(const QList<ImageItem> &records);
    void setStats(const CollectionStats &stats);
    void setHasMore(bool more);
    void setLoadToken(qint64 token);

    // The counts of a list of photos: a decision counts first, then the engine's hard reject.
    static CollectionStats localCounts(const PhotoList &photos);

private:
    // A read of `key` stamped with what it must be checked against when it is answered.
    Read stamped(const Key &key) const;
    void show(PhotoList photos, std::optional<PhotoIndex> index = std::nullopt);
    void replaceRowsInPlace(const QList<std::pair<qsizetype, const ImageItem *>> &rows);
    void appendRows(QList<ImageItem> photos);
    // A page laid out in the list's blocks where the rows end.
    void appendRows(PhotoList::Page page);
    void showPrepared(Prepared &&answer);
    void takeCounts(const Counts &counts, const Key &key, bool firstOfScope);
    void afterRowsChanged();
    void settleWrite();
    void setProperty(bool &member, bool value, Property property);
    template <class T>
    void assign(T &member, const T &value, Property property)
    {
        if (member == value) {
            member = value;
            return;
        }
        member = value;
        if (m_observer)
            m_observer->changed(property);
    }
    // The photos a read sent at `read` must leave as the rows show them.
    QSet<qint64> heldSince(UserWrites::Mark read) const;
    // What the store shows of a photo the rows lack, for a read that crossed a write of it: the
    // answer to that write, else what another list of the store shows; none when neither has it.
    const ImageItem *recordOutsideRows(qint64 id) const;
    void finishReload(const Read &read);
    // Once no write or forgetting is out: what waited for it is asked for.
    void askForWhatWaited();
    // The write's turn ends: the next write of its photo is told that its turn came.
    void endTurn(const Write &write);
    // A page read ended, whether or not it was taken.
    void pageEnded(const Read &read);
    static void leaveOut(ImagesResponse &changes, const QSet<qint64> &forgotten);

    int m_pageSize;
    Observer *m_observer = nullptr;

    PhotoList m_rows;
    PhotoIndex m_index;
    CollectionStats m_stats;
    bool m_hasMore = false;
    bool m_pageOut = false;
    quint64 m_pageSerial = 0; // the page read out, while m_pageOut
    qint64 m_token = 0;
    qint64 m_shownToken = 0;
    bool m_pending = false;
    std::optional<QString> m_loadError;
    std::optional<Key> m_shownKey;
    std::optional<QString> m_mark;
    bool m_reloading = false;
    bool m_loadFailed = false;
    bool m_pageFailed = false;
    // The next page reads the whole prefix: a page came back from a list that moved.
    bool m_healPage = false;

    UserWrites m_writes;
    QHash<qint64, QList<UserWrites::Mark>> m_turns; // per photo, the writes not settled, oldest first
    QHash<qint64, ImageItem> m_answers;             // per photo, the answer to its latest write
    quint64 m_library = 0;
    // Photos that left the catalog in this library; ids are never given twice.
    QSet<qint64> m_forgotten;
    int m_forgetsOut = 0;
    quint64 m_edits = 0; // rows removed here (the Trash)
    // Moves when the engine may have changed the list by itself: a job ran, a capture time was
    // written, a new process came up. The rows were read at m_rowsActivity.
    quint64 m_activity = 0;
    quint64 m_rowsActivity = 0;
    bool m_busy = false;
    // Counts whose read a write crossed, and a list read that had to keep a row the user wrote:
    // read again once the writes settle.
    bool m_countsStale = false;
    bool m_refreshWanted = false;
    QSet<qint64> m_unconfirmed; // photos whose writes could not be confirmed, to be read again
    quint64 m_countsSent = 0;
    quint64 m_countsShown = 0;
    quint64 m_countsFailed = 0; // the latest read of the counts that failed
};
