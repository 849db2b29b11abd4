/*
 * Plays random events against a list and a model engine and reports the first difference between
 * them. Each step first turns what the list has asked for through the observer into requests, then
 * draws one weighted event. Requests wait in one shared queue and move one stage at a time, so the
 * engine may change between reading a request and the answer's arrival. When the queue is empty
 * and no job or retry is pending, the rows and counts must match the model. At the end the job is
 * stopped, the queue is drained in order and a last check is made.
 */
#pragma once

// A seeded random driver of the loaded list against a model of the engine. It plays the store's
// part as the store's coroutines do (each read, page and write a request that is sent, read by the
// engine, answered and handed to the list, with other events between any two of those steps) and
// interleaves what happens around it: the engine's own changes while a job runs (photos rated
// again, added, removed), also a job too short for the follower to see, follow cycles, the user's
// decisions, stars, rotations and capture-time edits (answered late, out of order, refused, or
// stored with the answer lost), pages and lists answered shorter than asked for, reads of the
// counts that fail (read again at the next health check), Trash runs, the library reopened or left
// for another and back, scopes and orders switched, the engine relaunched or an adopted engine
// coming back. Whenever nothing is out it checks the list against the engine. A seed replays
// exactly.

#include "ModelEngine.h"

#include "store/ImageChanges.h"
#include "store/LoadedList.h"

#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace testing {

// One generator feeds the whole sequence, so an added, removed or moved draw changes what a seed
// plays. Log lines must draw nothing and change nothing, since they are built only in a run that
// keeps them; otherwise the logged run would part from the one that failed.
class ListModelDriver {
public:
    // `logging`: keep the events for the report (a failing seed is run again with it).
    explicit ListModelDriver(quint32 seed, bool logging = false) : m_random(seed), m_list(int(2 + seed % 4)), m_logging(logging)
    {
        m_list.setObserver(&m_observer);
        // Even seeds use marks, and seeds divisible by 4 also set changesUpToLimit, so that flag
        // comes with marks on and with a list built with 2. Seed 6 builds the list with 4, marks
        // on and the flag off.
        m_engine.marks = seed % 2 == 0;
        m_engine.changesUpToLimit = seed % 4 == 0;
    }

    bool marks() const { return m_engine.marks; }

    // Runs the sequence; empty when the list held at every check, else what went wrong, with the
    // events that led there.
    QString run(int steps)
    {
        setUpCatalog();
        startReload(m_key);
        for (m_step = 0; m_step < steps; ++m_step) {
            act();
            // With something still out or a job running, the rows may rightly lag behind the
            // engine, so the comparison waits.
            if (quiescent()) {
                if (const QString failure = check(); !failure.isEmpty())
                    return report(failure);
                ++m_checks;
            }
        }
        // The job ends and the follower's last cycle reads the list; everything out comes back.
        m_jobActive = false;
        // Both job flags must be cleared before the cycle, or it would count as one made during a
        // job and the engine could not be taken as settled.
        m_shortJob = false;
        followCycle();
        if (!settleInOrder())
            return report(QStringLiteral("requests never settle"));
        if (const QString failure = check(); !failure.isEmpty())
            return report(failure);
        ++m_checks;
        return {};
    }

    // Comparisons that held, the last one included. A test can use it to see that a sequence
    // reached quiet moments at all.
    int checks() const { return m_checks; }

    // What the sequences run so far exercised.
    struct Coverage {
        qint64 plainPages = 0;
        // Also counted in plainPages: pages whose mark differs from the list's mark when they
        // arrive.
        qint64 movedPages = 0;
        qint64 prefixPages = 0;
        // Counts each outcome of changesAnswered other than layOut, thus also changes that were
        // not taken into the rows.
        qint64 changesInPlace = 0;
        qint64 changesLaidOut = 0;
        qint64 wholeLists = 0;
    };
    static Coverage &coverage()
    {
        // One object shared by all drivers of the program and not reset here, so the numbers add
        // up over the seeds.
        static Coverage c;
        return c;
    }

private:
    using Key = LoadedList::Key;

    // Keeps the list's two requests for a fresh read as flags and ignores the other notices.
    // Nothing is sent from inside a callback; takeWants does that on a later turn, and several
    // asks before then become a single read.
    struct Observer : LoadedList::Observer {
        bool wantsList = false;
        bool wantsCounts = false;
        void rowsWillChange(bool) override {}
        void rowsReplaced(const QList<LoadedList::ReplacedRow> &) override {}
        void rowsAppended(qsizetype) override {}
        void listReplaced(PhotoList) override {}
        void changed(LoadedList::Property) override {}
        void writeSettled() override {}
        void turnCame(UserWrites::Mark) override {}
        void listWanted() override { wantsList = true; }
        void countsWanted() override { wantsCounts = true; }
        void recordsWanted(const QList<qint64> &) override {}
        const ImageItem *shownRecord(qint64) const override { return nullptr; }
    };

    // userWrite draws a value by casting a number below 4, so a new entry needs that bound raised
    // and a case in both switches over the operation.
    enum class Op { decision, stars, rotation, captureTime };

    // One record serves every kind of request, and the kind decides which fields mean something. A
    // write goes waiting, out, served. A list of photos goes out, served, countsOut, countsServed
    // and, if it has to be laid out, prepared. An album's list and a prefix page skip the counts
    // and go from served to prepared. Plain pages, counts and Trash runs end when the served
    // answer is delivered.
    struct Request {
        enum class Kind { list, page, counts, write, forget } kind = Kind::list;
        enum class Stage { waiting, out, served, countsOut, countsServed, prepared } stage = Stage::out;
        quint64 serial = 0;
        LoadedList::Read read;
        LoadedList::Counts counts;
        Key countsKey;
        LoadedList::Write write;
        Op op = Op::decision;
        // The decision or the new capture time, depending on the operation; number holds the stars
        // or, for a rotation, 0 or 1.
        QString text;
        qint64 number = 0;
        QList<qint64> ids;
        LoadedList::Forget forget;
        ImagesResponse answer;
        std::optional<ImageItem> record;
        bool refused = false;
        bool lost = false; // stored, the answer lost
        LoadedList::Prepared prepared;
    };

    // ---- Set-up ----

    void setUpCatalog()
    {
        // The upper bound is excluded: 6 to 21 photos, against pages of a few, so lists usually
        // take several reads.
        const int photos = int(m_random.bounded(6, 22));
        for (int i = 1; i <= photos; ++i)
            m_engine.add(randomPhoto(i));
        // Ids go on from here and are not used again after a removal, so an id stands for one
        // photo throughout a run.
        m_nextId = photos + 1;
        QSet<qint64> album;
        for (int i = 1; i <= photos; ++i) {
            if (m_random.bounded(3) == 0)
                album.insert(i);
        }
        m_engine.setAlbum(7, album);
        log([&] { return QStringLiteral("%1 photos, pages of %2, %3").arg(photos).arg(m_list.pageSize()).arg(m_engine.marks ? "marks" : "whole lists"); });
    }

    ImageItem randomPhoto(qint64 id)
    {
        ImageItem p;
        p.id = id;
        // Drawn from 1000 numbers and padded to four digits, 42 giving "/photos/0042.jpg". Two
        // photos may share a path, so the order by name has to cope with ties.
        p.path = QStringLiteral("/photos/%1.jpg").arg(m_random.bounded(1000), 4, 10, QLatin1Char('0'));
        // 1 or 2, the two collections that switchScope can pick.
        p.collectionId = m_random.bounded(1, 3);
        p.stars = m_random.bounded(6);
        p.vlmRating = double(m_random.bounded(100)) / 10.0;
        p.hardReject = m_random.bounded(5) == 0;
        p.datetimeOriginal = randomDate();
        // 0 is keep and 1 is delete; 2 to 5 leave the photo undecided, two thirds of them on
        // average.
        const int decided = int(m_random.bounded(6));
        p.userDecision = decided == 0 ? QStringLiteral("keep") : decided == 1 ? QStringLiteral("delete") : QString();
        return p;
    }
    // Days 01 to 28. With so few values, photos often share a date and the order by date meets
    // ties too.
    QString randomDate() { return QStringLiteral("2024-05-%1T10:00:00Z").arg(m_random.bounded(1, 29), 2, 10, QLatin1Char('0')); }

    // ---- One step ----

    void act()
    {
        // Comes before the draw, so a read the list asked for during the last step is queued
        // before anything else happens.
        takeWants();
        struct Choice {
            int weight;
            std::function<void()> run;
        };
        const bool out = !m_requests.isEmpty();
        // A weight of 0 rules an event out in the present state. With requests out, no job, a
        // follow cycle done and nothing failed, the weights add up to 287 and advancing a random
        // request has 140 of them, so answers often overtake one another. Engine changes have
        // weight only while a long or short job runs.
        const QList<Choice> choices{
            {out ? 140 : 0, [this] { advance(m_requests.at(int(m_random.bounded(qsizetype(m_requests.size())))).serial); }},
            // A quiet stretch: everything out is answered in the order it was sent.
            {out ? 15 : 0, [this] { settleInOrder(); }},
            {30, [this] { userWrite(); }},
            {50, [this] { page(); }},
            {m_jobActive || !m_cycleSinceJob ? 30 : 5, [this] { followCycle(); }},
            {m_jobActive ? 0 : 10, [this] {
                 // From here on the engine may change by itself, so checks stop until a follow
                 // cycle made after the job has read the list again.
                 m_jobActive = true;
                 m_cycleSinceJob = false;
                 log([&] { return QStringLiteral("a job starts"); });
             }},
            {m_jobActive ? 8 : 0, [this] {
                 m_jobActive = false;
                 log([&] { return QStringLiteral("the job ends"); });
             }},
            // A job too short for the follower to see: no read of the queue shows it.
            {m_jobActive || m_shortJob ? 0 : 6, [this] {
                 m_shortJob = true;
                 m_cycleSinceJob = false;
                 log([&] { return QStringLiteral("a short job starts"); });
             }},
            {m_shortJob ? 15 : 0, [this] {
                 m_shortJob = false;
                 log([&] { return QStringLiteral("the short job ends"); });
             }},
            {m_jobActive || m_shortJob ? 50 : 0, [this] { engineChange(); }},
            {m_list.countsUnread() || m_list.pageFailed() ? 10 : 2, [this] { healthCheck(); }},
            {8, [this] { trashRun(); }},
            {10, [this] { switchScope(); }},
            {3, [this] {
                 log([&] { return QStringLiteral("the library is reopened"); });
                 startReload(m_key);
             }},
            {3, [this] { relaunch(); }},
            {2, [this] { anotherLibrary(); }},
            {3, [this] {
                 log([&] { return QStringLiteral("an adopted engine answers again: reconnect"); });
                 startReload(m_key);
             }},
        };
        int total = 0;
        for (const Choice &c : choices)
            total += c.weight;
        // The draw walks down the weights. With nothing out the first two are 0, then come 30 and
        // 50: a draw of 42 passes the zeros, loses 30, and the remaining 12 is below 50, so a page
        // is asked for.
        int pick = int(m_random.bounded(total));
        for (const Choice &c : choices) {
            if (pick < c.weight) {
                c.run();
                return;
            }
            pick -= c.weight;
        }
    }

    // Every request advanced in the order it was made until nothing is out; false when that never ends.
    bool settleInOrder()
    {
        log([&] { return QStringLiteral("everything out is answered in order"); });
        // Answering a request can make the list ask for more, so the condition looks at its wishes
        // and at failed reads as well as at the queue. The guard turns an endless exchange into a
        // failure the caller can report.
        for (int guard = 0; !m_requests.isEmpty() || m_observer.wantsList || m_observer.wantsCounts || retryDue(); ++guard) {
            if (guard > 100000)
                return false;
            takeWants();
            // Retried once the queue is empty. Counts fail in one of eight reads, so this may take
            // several rounds.
            if (m_requests.isEmpty() && retryDue()) {
                healthCheck();
                continue;
            }
            // Takes the oldest request that can move and passes over writes that may not be sent
            // yet. The loop must end after advance, which changes the list it walks over.
            for (const Request &r : std::as_const(m_requests)) {
                if (r.stage != Request::Stage::waiting || m_list.dropped(r.write) || m_list.mayBeSent(r.write)) {
                    advance(r.serial);
                    break;
                }
            }
        }
        return true;
    }

    // What the store starts when the list asks for it (a queued call: the next turn).
    void takeWants()
    {
        // The flag is cleared before the read is sent, so a new ask raised while sending is kept
        // for the next turn.
        if (std::exchange(m_observer.wantsList, false)) {
            log([&] { return QStringLiteral("the list asks to be read again"); });
            startReload(m_key);
        }
        if (std::exchange(m_observer.wantsCounts, false)) {
            log([&] { return QStringLiteral("the list asks for the counts"); });
            sendCounts();
        }
    }

    void startReload(const Key &key)
    {
        Request r;
        r.kind = Request::Kind::list;
        // The list itself decides what to read and notes that the read is out; the same Read has
        // to be handed back with the answer or the failure. When it names a mark in since, the
        // answer may hold just the changes.
        r.read = m_list.reloadSent(key);
        log([&] { return QStringLiteral("reload %1 limit %2%3").arg(describe(key)).arg(r.read.limit).arg(r.read.since ? QStringLiteral(" since ") + *r.read.since : QString()); });
        add(std::move(r));
    }

    void sendCounts()
    {
        if (m_key.album)
            return; // an album's counts are the list's own
        Request r;
        r.kind = Request::Kind::counts;
        // Kept with the request, because the user may have switched to another scope before the
        // counts arrive.
        r.countsKey = m_key;
        r.counts = m_list.countsSent();
        log([&] { return QStringLiteral("counts %1 sent").arg(r.counts.sequence); });
        add(std::move(r));
    }

    void page()
    {
        // Empty when the list wants no page now, which makes this step do nothing. The list also
        // chooses the form: a plain page at an offset, or a prefix read that replaces the rows
        // from the start and is later handled like a list.
        std::optional<LoadedList::Read> read = m_list.pageSent();
        if (!read)
            return;
        Request r;
        r.kind = Request::Kind::page;
        r.read = *read;
        log([&] {
            return read->kind == LoadedList::Read::Kind::prefix ? QStringLiteral("page as a read of the first %1").arg(read->limit)
                                                                : QStringLiteral("page at %1").arg(read->offset);
        });
        add(std::move(r));
    }

    void followCycle()
    {
        log([&] { return QStringLiteral("follow cycle, job %1").arg(m_jobActive ? "active" : "idle"); });
        m_list.engineActivity(m_jobActive);
        // A short job is reported to the list as idle, yet the engine can still change after this
        // read. Such a cycle therefore does not count as the one that checks wait for.
        if (!m_jobActive && !m_shortJob)
            m_cycleSinceJob = true;
        startReload(m_key);
    }

    // What a failed read left to be asked again once the engine answers a health check.
    bool retryDue() const
    {
        // Used in two places: quiescent holds checks back while a retry is due, and settleInOrder
        // goes on until none is. The page part is left out when the whole load failed or a reload
        // is under way.
        return m_list.countsUnread() || (m_list.pageFailed() && !m_list.loadFailed() && !m_list.reloading());
    }

    // The engine answers a health check: the counts and a page that failed are asked again, as the
    // store's retry of failed lists does.
    void healthCheck()
    {
        log([&] { return QStringLiteral("a health check"); });
        if (m_list.countsUnread())
            sendCounts();
        // A page is retried only for the latest list and with no other read of rows under way.
        // retryPage comes first, then page() asks the list what to send.
        if (m_list.pageFailed() && !m_list.loadFailed() && !m_list.reloading() && !m_list.loadingMore() && m_list.showsLatest()) {
            m_list.retryPage();
            page();
        }
    }

    void userWrite()
    {
        qint64 id = 0;
        const PhotoList &rows = m_list.rows();
        // Four times in five a loaded row is taken, otherwise any photo of the engine, so writes
        // also reach photos beyond the loaded pages or outside the shown scope.
        if (!rows.isEmpty() && m_random.bounded(5) > 0) {
            id = rows.facts(qsizetype(m_random.bounded(rows.size()))).id;
        } else if (!m_engine.photos().isEmpty()) {
            id = m_engine.photos().at(int(m_random.bounded(m_engine.photos().size()))).id; // a search result
        } else {
            return;
        }
        Request r;
        r.kind = Request::Kind::write;
        // The list hears of the write now, but the request is held until mayBeSent allows it;
        // other events can come in between.
        r.stage = Request::Stage::waiting;
        r.op = Op(m_random.bounded(4));
        switch (r.op) {
        case Op::decision: {
            const int d = int(m_random.bounded(3));
            r.text = d == 0 ? QStringLiteral("keep") : d == 1 ? QStringLiteral("delete") : QString();
            break;
        }
        case Op::stars:
            r.text = QStringLiteral("keep");
            r.number = m_random.bounded(1, 6);
            break;
        case Op::rotation:
            r.number = m_random.bounded(2);
            break;
        case Op::captureTime:
            r.text = randomDate();
            break;
        }
        // Tells the list how far the write reaches: a capture time can move the row, a rotation
        // changes just the record, and decisions and stars also affect the counts.
        const LoadedList::WriteKind kind = r.op == Op::captureTime ? LoadedList::WriteKind::order
                                           : r.op == Op::rotation  ? LoadedList::WriteKind::record
                                                                   : LoadedList::WriteKind::counted;
        r.write = m_list.writeWanted(id, kind);
        log([&] { return QStringLiteral("write %1 of photo %2 (%3)").arg(r.write.mark).arg(id).arg(int(r.op)); });
        add(std::move(r));
    }

    void engineChange()
    {
        const int what = int(m_random.bounded(4));
        // An empty library can only gain a photo, since the other changes need one to work on.
        if (what == 0 || m_engine.photos().isEmpty()) {
            const qint64 id = m_nextId++;
            m_engine.add(randomPhoto(id));
            log([&] { return QStringLiteral("the engine adds photo %1").arg(id); });
            return;
        }
        const qint64 id = m_engine.photos().at(int(m_random.bounded(m_engine.photos().size()))).id;
        if (what == 1) {
            m_engine.remove(id);
            log([&] { return QStringLiteral("the engine removes photo %1").arg(id); });
        } else if (what == 2) {
            // New stars can move the photo in the order by stars, and the rejection drawn with
            // them can change the counts.
            const qint64 stars = m_random.bounded(6);
            const double rating = double(m_random.bounded(100)) / 10.0;
            m_engine.change(id, [&](ImageItem &p) {
                p.stars = stars;
                p.vlmRating = rating;
                p.hardReject = m_random.bounded(4) == 0;
            });
            log([&] { return QStringLiteral("the engine rates photo %1 again").arg(id); });
        } else {
            // Touches neither path, stars nor date, so the record changes while its place by those
            // values stays.
            const double sharpness = double(m_random.bounded(100)) / 100.0;
            m_engine.change(id, [&](ImageItem &p) { p.sharpness = sharpness; });
            log([&] { return QStringLiteral("the engine reads photo %1 again").arg(id); });
        }
    }

    // Takes just the loaded rows marked as deleted; marked photos further down stay in the engine.
    void trashRun()
    {
        // The run waits for the writes still out, then takes the marked photos it has loaded.
        if (m_list.writesOut() > 0)
            return;
        QList<qint64> ids;
        const PhotoList &rows = m_list.rows();
        for (qsizetype row = 0; row < rows.size(); ++row) {
            if (rows.facts(row).deleted)
                ids.append(rows.facts(row).id);
        }
        if (ids.isEmpty())
            return;
        Request r;
        r.kind = Request::Kind::forget;
        r.ids = ids;
        // The list is told before the engine has removed anything. The outcome comes later through
        // forgetAnswered, with false if the engine goes first.
        r.forget = m_list.photosForgotten(ids);
        log([&] { return QStringLiteral("Trash run: %1 photos").arg(ids.size()); });
        add(std::move(r));
    }

    void switchScope()
    {
        static const QStringList orders{QStringLiteral("name"), QStringLiteral("stars"), QStringLiteral("date")};
        Key key;
        // 0 leaves both fields empty, which means all photos; 1 and 2 name a collection, and 3 the
        // album made in setUpCatalog. The same scope and order may come up again, which is then a
        // plain reload.
        const int scope = int(m_random.bounded(4));
        if (scope == 1 || scope == 2)
            key.collection = scope;
        else if (scope == 3)
            key.album = 7;
        key.order = orders.at(int(m_random.bounded(orders.size())));
        m_key = key;
        log([&] { return QStringLiteral("the user picks %1").arg(describe(key)); });
        startReload(key);
    }

    void relaunch()
    {
        log([&] { return QStringLiteral("the engine process goes; a new one is launched"); });
        // Whatever was out goes unanswered: served or not, the store sees a failure.
        failEverythingOut();
        // The reload comes after both the model and the list have changed over, so it is a read of
        // the new engine.
        m_engine.relaunch();
        m_list.engineRelaunched();
        startReload(m_key);
    }

    // Another library is opened (its engine replaces this one's, which answers nothing more), then
    // this one again: the writes of the library left are dropped with it, and its list is read anew.
    void anotherLibrary()
    {
        log([&] { return QStringLiteral("another library is opened, then this one again"); });
        failEverythingOut();
        // Writes still waiting were passed over by failEverythingOut. They stay queued until
        // advance finds that the list has dropped them.
        m_list.libraryChanged();
        m_engine.relaunch();
        m_list.engineRelaunched();
        startReload(m_key);
    }

    void failEverythingOut()
    {
        // A copy, since requests are removed from the queue while this loop runs.
        const QList<Request> out = m_requests;
        for (const Request &r : out) {
            // A waiting write was not sent, and a prepared list already has its answer, so the
            // loss of the engine touches neither. A list whose photos came but whose counts are
            // still out does fail.
            if (r.stage == Request::Stage::waiting || r.stage == Request::Stage::prepared)
                continue;
            remove(r.serial);
            fail(r);
        }
    }

    void fail(const Request &r)
    {
        switch (r.kind) {
        case Request::Kind::list:
        case Request::Kind::page:
            m_list.readFailed(r.read, QStringLiteral("no answer"));
            break;
        case Request::Kind::counts: {
            // Failed counts are reported as an answer without stats, under the sequence they were
            // sent with.
            LoadedList::Counts failed = r.counts;
            failed.stats.reset();
            m_list.countsAnswered(r.countsKey, failed);
            break;
        }
        case Request::Kind::write:
            // Sent, perhaps stored: no answer came.
            m_list.writeFailed(r.write, LoadedList::WriteFailure::unconfirmed);
            break;
        case Request::Kind::forget:
            m_list.forgetAnswered(r.forget, false);
            break;
        }
    }

    // ---- A request's next step ----

    void advance(quint64 serial)
    {
        // Requests are found by serial because their places shift as others are removed or
        // appended.
        Request *found = nullptr;
        for (Request &r : m_requests) {
            if (r.serial == serial)
                found = &r;
        }
        Request &r = *found;
        switch (r.stage) {
        case Request::Stage::waiting:
            // A write the list has given up is discarded unsent. If it is neither dropped nor
            // allowed yet, it stays and the step changes nothing.
            if (m_list.dropped(r.write)) {
                remove(serial);
            } else if (m_list.mayBeSent(r.write)) {
                r.stage = Request::Stage::out;
                log([&] { return QStringLiteral("write %1 sent").arg(r.write.mark); });
            }
            return;
        case Request::Stage::out:
            // The answer is fixed here and delivered in a later step, so it may be out of date on
            // arrival. That gap is what tests the list's handling of late answers.
            serve(r);
            r.stage = Request::Stage::served;
            return;
        case Request::Stage::served: {
            // Copied before the removal, which leaves the reference into the queue dangling.
            const Request taken = r;
            remove(serial);
            deliver(taken);
            return;
        }
        case Request::Stage::countsOut:
            r.counts.stats = countsRead(r.read.key.collection);
            r.stage = Request::Stage::countsServed;
            return;
        case Request::Stage::countsServed: {
            Request taken = r;
            remove(serial);
            takeList(taken);
            return;
        }
        case Request::Stage::prepared: {
            Request taken = r;
            remove(serial);
            // Album lists and prefix pages carry no counts of their own, so the list gets a null
            // pointer for them.
            const bool withCounts = taken.kind == Request::Kind::list && !taken.read.key.album;
            const bool shown = m_list.listAnswered(taken.read, taken.prepared, withCounts ? &taken.counts : nullptr);
            log([&] { return QStringLiteral("list of token %1 %2").arg(taken.read.token).arg(shown ? "shown" : "dropped"); });
            return;
        }
        }
    }

    // The engine reads the request now.
    void serve(Request &r)
    {
        switch (r.kind) {
        case Request::Kind::list:
        case Request::Kind::page:
            if (r.read.key.album) {
                const QList<ImageItem> album = m_engine.album(r.read.key.order, *r.read.key.album);
                // The album comes whole, whatever limit was asked for, with its size as the count
                // and without mark or changes.
                r.answer = ImagesResponse{album.size(), album, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
            } else {
                // Now and then fewer photos than asked for, the count telling the whole scope.
                if (r.read.limit > 1 && m_random.bounded(6) == 0)
                    m_engine.mostPerAnswer = m_random.bounded(1, r.read.limit);
                r.answer = m_engine.list(r.read.key.order, r.read.key.collection, r.read.limit, r.read.offset, r.read.since);
                // The cap holds for this one answer. With a limit of 4, one read in six is cut to
                // 1, 2 or 3 photos.
                m_engine.mostPerAnswer.reset();
            }
            break;
        case Request::Kind::counts:
            r.counts.stats = countsRead(r.countsKey.collection);
            break;
        case Request::Kind::write:
            if (m_random.bounded(8) == 0) {
                r.refused = true; // refused: nothing stored
                break;
            }
            // The engine stores the write all the same, so the list must find out by reading
            // again. After refusals this hits one in eight of the remaining writes.
            r.lost = m_random.bounded(8) == 0; // stored, and the answer is lost
            switch (r.op) {
            case Op::decision:
                r.record = m_engine.setDecision(r.write.id, r.text, 0);
                break;
            case Op::stars:
                r.record = m_engine.setDecision(r.write.id, r.text, r.number);
                break;
            case Op::rotation:
                r.record = m_engine.rotate(r.write.id, r.number == 1);
                break;
            case Op::captureTime:
                r.record = m_engine.setCaptureTime(r.write.id, r.text);
                break;
            }
            // deliver looks at refused before lost and before the record, so an empty record is
            // not read.
            r.refused = !r.record; // a photo the engine no longer has
            break;
        case Request::Kind::forget:
            m_engine.forget(r.ids);
            break;
        }
    }

    // Its answer comes back to the store.
    void deliver(const Request &r)
    {
        switch (r.kind) {
        case Request::Kind::list: {
            if (r.read.key.album) {
                Request next = r;
                // Laid out against the rows of this moment but handed over in a later step. Writes
                // or other answers may come in between, and listAnswered has to allow for them.
                next.prepared = LoadedList::prepareList(m_list.basis(), r.answer);
                next.stage = Request::Stage::prepared;
                m_requests.append(next);
                return;
            }
            // The counts are read after the list.
            Request next = r;
            // Sent once the photos are there, so these counts can already include a change that
            // the photos do not show.
            next.counts = m_list.countsSent();
            log([&] { return QStringLiteral("counts %1 sent after the list of token %2").arg(next.counts.sequence).arg(r.read.token); });
            next.stage = Request::Stage::countsOut;
            m_requests.append(next);
            return;
        }
        case Request::Kind::page:
            if (r.read.kind == LoadedList::Read::Kind::prefix) {
                ++coverage().prefixPages;
                Request next = r;
                next.prepared = LoadedList::prepareList(m_list.basis(), r.answer);
                next.stage = Request::Stage::prepared;
                m_requests.append(next);
                return;
            }
            ++coverage().plainPages;
            if (r.answer.mark && m_list.mark() && *r.answer.mark != *m_list.mark())
                ++coverage().movedPages;
            switch (m_list.pageAnswered(r.read, PhotoList::Page(r.answer.images, r.read.offset), r.answer.images.size(),
                                        r.answer.count, r.answer.mark)) {
            case LoadedList::PageTaken::again:
                log([&] { return QStringLiteral("the page came from a list that moved: asked again"); });
                // The refused page is gone from the queue, so the list is asked for a new read to
                // send.
                page();
                break;
            case LoadedList::PageTaken::empty:
                log([&] { return QStringLiteral("the page came empty short of the count"); });
                break;
            case LoadedList::PageTaken::appended:
                log([&] { return QStringLiteral("page of %1 of %2 taken").arg(r.answer.images.size()).arg(r.answer.count); });
                break;
            case LoadedList::PageTaken::dropped:
                break;
            }
            return;
        case Request::Kind::counts:
            log([&] { return r.counts.stats ? QStringLiteral("counts %1 answered: total %2").arg(r.counts.sequence).arg(r.counts.stats->total)
                                             : QStringLiteral("counts %1 failed").arg(r.counts.sequence); });
            m_list.countsAnswered(r.countsKey, r.counts);
            return;
        case Request::Kind::write:
            if (r.refused) {
                log([&] { return QStringLiteral("write %1 refused").arg(r.write.mark); });
                m_list.writeFailed(r.write, LoadedList::WriteFailure::refused);
                return;
            }
            if (r.lost) {
                log([&] { return QStringLiteral("write %1 stored, its answer lost").arg(r.write.mark); });
                m_list.writeFailed(r.write, LoadedList::WriteFailure::unconfirmed);
                return;
            }
            log([&] { return QStringLiteral("write %1 answered").arg(r.write.mark); });
            m_list.writeAnswered(r.write, *r.record);
            return;
        case Request::Kind::forget:
            m_list.forgetAnswered(r.forget, true);
            // The removed photos leave the totals too, so the counts are read again; for an album
            // this sends nothing.
            sendCounts();
            return;
        }
    }

    void takeList(Request &r)
    {
        if (r.answer.changes.value_or(false)) {
            // A malformed answer ends as a failed read, with the rows left to the list's own
            // handling. The caller has already taken the request off the queue.
            if (!ImageChanges::wellFormed(r.answer)) {
                m_list.readFailed(r.read, QStringLiteral("incomplete changes"));
                return;
            }
            const LoadedList::ChangesTaken taken = m_list.changesAnswered(r.read, r.answer, r.counts);
            ++(taken == LoadedList::ChangesTaken::layOut ? coverage().changesLaidOut : coverage().changesInPlace);
            log([&] { return QStringLiteral("changes of token %1: %2").arg(r.read.token).arg(int(taken)); });
            // Other results are finished here. Only layOut needs the second stage, where the
            // merged list is prepared and handed over a step later.
            if (taken != LoadedList::ChangesTaken::layOut)
                return;
            r.prepared = LoadedList::prepareChanges(m_list.basis(), r.answer);
        } else {
            ++coverage().wholeLists;
            r.prepared = LoadedList::prepareList(m_list.basis(), r.answer);
        }
        r.stage = Request::Stage::prepared;
        // Appended directly and not through add(), which would give the request a new serial.
        m_requests.append(r);
    }

    // ---- Checks ----

    // A read of the counts fails now and then, the list answering as usual.
    std::optional<CollectionStats> countsRead(std::optional<qint64> collection)
    {
        // One read in eight brings no counts, which leads to the retry at a health check.
        if (m_random.bounded(8) == 0)
            return std::nullopt;
        return m_engine.counts(collection);
    }

    // Each condition names something that could still change the rows or counts, or that the list
    // has yet to hear about. Leaving one out would make check() report differences that are merely
    // pending.
    bool quiescent() const
    {
        return m_requests.isEmpty() && !m_observer.wantsList && !m_observer.wantsCounts && !m_jobActive && !m_shortJob
               && m_cycleSinceJob && !retryDue();
    }

    QString check() const
    {
        // The model's full order without limits. The rows may be a beginning of it: 4 rows of 10
        // pass while hasMore() holds and fail once it does not.
        const QList<ImageItem> expected =
            m_key.album ? m_engine.album(m_key.order, *m_key.album) : m_engine.ordered(m_key.order, m_key.collection);
        if (m_list.shownKey() != m_key)
            return QStringLiteral("the rows are not the list of %1").arg(describe(m_key));
        const PhotoList &rows = m_list.rows();
        if (rows.size() > expected.size())
            return QStringLiteral("%1 rows, the engine lists %2").arg(rows.size()).arg(expected.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // The ids are compared before the whole records, so a misplaced row is told apart from
            // a photo whose content is out of date.
            if (rows.at(i).id != expected.at(i).id)
                return QStringLiteral("row %1 shows photo %2, the engine's row holds %3").arg(i).arg(rows.at(i).id).arg(expected.at(i).id);
            if (!(rows.at(i) == expected.at(i)))
                return QStringLiteral("row %1 shows photo %2 as it is not in the engine (decision \"%3\" / \"%4\", stars %5 / %6)")
                    .arg(i)
                    .arg(rows.at(i).id)
                    .arg(rows.at(i).userDecision, expected.at(i).userDecision)
                    .arg(rows.at(i).stars)
                    .arg(expected.at(i).stars);
        }
        if (!m_list.hasMore() && rows.size() != expected.size())
            return QStringLiteral("the rows end at %1 of %2 and no more are to come").arg(rows.size()).arg(expected.size());
        const CollectionStats counts = m_key.album ? ModelEngine::countsOf(expected) : m_engine.counts(m_key.collection);
        if (m_list.stats() != counts)
            return QStringLiteral("counts: rejects %1 / %2, total %3 / %4").arg(m_list.stats().rejects).arg(counts.rejects).arg(m_list.stats().total).arg(counts.total);
        // With no request left, a write the list still counts as out has nothing left to settle
        // it.
        if (m_list.writesOut() != 0)
            return QStringLiteral("%1 writes never settled").arg(m_list.writesOut());
        if (m_list.loadingMore())
            return QStringLiteral("a page is still shown as loading");
        return {};
    }

    // ---- Bookkeeping ----

    void add(Request r)
    {
        // Serials start at 1 and rise in the order requests are made. Later stages put the same
        // request back with its serial.
        r.serial = ++m_serial;
        m_requests.append(std::move(r));
    }
    void remove(quint64 serial)
    {
        m_requests.removeIf([serial](const Request &r) { return r.serial == serial; });
    }
    static QString describe(const Key &key)
    {
        const QString scope = key.album ? QStringLiteral("album %1").arg(*key.album)
                              : key.collection ? QStringLiteral("collection %1").arg(*key.collection)
                                               : QStringLiteral("all photos");
        return scope + QStringLiteral(" by ") + key.order;
    }
    // The line is made only when the events are kept.
    template <class Line>
    void log(const Line &line)
    {
        if (m_logging)
            m_log.append(QStringLiteral("%1: %2").arg(m_step).arg(line()));
    }
    QString report(const QString &failure) const
    {
        // The last 60 events at most: of 200 lines, those from index 140 on. Without logging only
        // the step and the failure appear.
        return QStringLiteral("step %1: %2\n  %3").arg(m_step).arg(failure, m_log.mid(std::max<qsizetype>(0, m_log.size() - 60)).join(QStringLiteral("\n  ")));
    }

    QRandomGenerator m_random;
    ModelEngine m_engine;
    // Declared before the list that points to it, so it is destroyed after the list.
    Observer m_observer;
    LoadedList m_list;
    QList<Request> m_requests;
    Key m_key{std::nullopt, std::nullopt, QStringLiteral("name")};
    bool m_jobActive = false;
    bool m_shortJob = false;
    // Starts true because no job has run yet, so the first checks need no follow cycle.
    bool m_cycleSinceJob = true;
    qint64 m_nextId = 1;
    quint64 m_serial = 0;
    int m_step = 0;
    int m_checks = 0;
    bool m_logging;
    QStringList m_log;
};

} // namespace testing
