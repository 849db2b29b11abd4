// The loaded list's owner on its own: each entry with the engine's answers made by hand, what it
// asks for next, and what it tells its observer.

#include "ModelEngine.h"
#include "PhotoCatalog.h"

#include "store/LoadedList.h"
#include "support/TestMain.h"

#include <QtTest>

using testing::ModelEngine;

namespace {

struct RecordingObserver : LoadedList::Observer {
    QList<qsizetype> replacedRows;
    qsizetype appendedFrom = -1;
    int listsReplaced = 0;
    int settled = 0;
    int listWants = 0;
    int countsWants = 0;
    QList<UserWrites::Mark> turns;
    QList<qint64> recordsWants;
    void rowsWillChange(bool) override {}
    void rowsReplaced(const QList<LoadedList::ReplacedRow> &rows) override
    {
        for (const LoadedList::ReplacedRow &row : rows)
            replacedRows.append(row.row);
    }
    void rowsAppended(qsizetype from) override { appendedFrom = from; }
    void listReplaced(PhotoList) override { ++listsReplaced; }
    void changed(LoadedList::Property) override {}
    void writeSettled() override { ++settled; }
    void turnCame(UserWrites::Mark write) override { turns.append(write); }
    void listWanted() override { ++listWants; }
    void countsWanted() override { ++countsWants; }
    void recordsWanted(const QList<qint64> &ids) override { recordsWants.append(ids); }
    const ImageItem *shownRecord(qint64) const override { return nullptr; }
};

QList<qint64> rowIDs(const LoadedList &list)
{
    QList<qint64> ids;
    for (qsizetype row = 0; row < list.rows().size(); ++row)
        ids.append(list.rows().facts(row).id);
    return ids;
}

// Photos 1..count rated from the best down, in collection 1.
void fill(ModelEngine &engine, int count)
{
    for (int i = 1; i <= count; ++i) {
        ImageItem p;
        p.id = i;
        p.path = QStringLiteral("/p/%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        p.collectionId = 1;
        p.vlmRating = count - i;
        engine.add(p);
    }
}

// A list of pages of `pageSize` with an engine of `count` photos, the first page shown.
struct Rig {
    ModelEngine engine;
    RecordingObserver observer;
    LoadedList list;
    LoadedList::Key key{std::nullopt, std::nullopt, QStringLiteral("stars")};

    explicit Rig(int count = 10, int pageSize = 4, bool marks = true) : list(pageSize)
    {
        engine.marks = marks;
        fill(engine, count);
        list.setObserver(&observer);
        reload();
    }
    // A reload answered at once; the counts read after it.
    void reload()
    {
        const LoadedList::Read read = list.reloadSent(key);
        answer(read, engine.list(key.order, key.collection, read.limit, 0, read.since));
    }
    void answer(const LoadedList::Read &read, ImagesResponse reply)
    {
        LoadedList::Counts counts = list.countsSent();
        counts.stats = engine.counts();
        if (reply.changes.value_or(false)) {
            if (list.changesAnswered(read, reply, counts) != LoadedList::ChangesTaken::layOut)
                return;
            LoadedList::Prepared prepared = LoadedList::prepareChanges(list.basis(), reply);
            QVERIFY(list.listAnswered(read, prepared, &counts));
            return;
        }
        LoadedList::Prepared prepared = LoadedList::prepareList(list.basis(), reply);
        list.listAnswered(read, prepared, &counts);
    }
    // A page asked for and answered at once; true when the list asked for it again.
    bool page()
    {
        const std::optional<LoadedList::Read> read = list.pageSent();
        if (!read)
            return false;
        const ImagesResponse reply = engine.list(key.order, key.collection, read->limit, read->offset);
        if (read->kind == LoadedList::Read::Kind::prefix) {
            LoadedList::Prepared prepared = LoadedList::prepareList(list.basis(), reply);
            list.listAnswered(*read, prepared, nullptr);
            return false;
        }
        return list.pageAnswered(*read, PhotoList::Page(reply.images, read->offset), reply.images.size(), reply.count, reply.mark)
               == LoadedList::PageTaken::again;
    }
    QList<qint64> engineIDs(qsizetype first) const { return testing::idsOf(engine.ordered(key.order)).mid(0, first); }
};

} // namespace

class LoadedListTest : public QObject {
    Q_OBJECT
private slots:
    void aReloadAsksForWhatIsLoadedAndWhatChanged()
    {
        Rig r(10, 4);
        QCOMPARE(rowIDs(r.list), r.engineIDs(4));
        QVERIFY(r.list.hasMore());
        QVERIFY(!r.page());
        QCOMPARE(rowIDs(r.list), r.engineIDs(8));
        const LoadedList::Read again = r.list.reloadSent(r.key);
        QCOMPARE(again.limit, 8); // all photos: as many as are loaded
        QCOMPARE(again.since, r.list.mark());
        // Another scope starts with a page of its own.
        const LoadedList::Read collection = r.list.reloadSent({1, std::nullopt, QStringLiteral("stars")});
        QCOMPARE(collection.limit, 4);
        QVERIFY(!collection.since);
        QVERIFY(!r.list.current(again));
    }

    // Only the rows whose records changed are written; a longer answer is appended.
    void aReloadInPlaceWritesOnlyTheChangedRows()
    {
        Rig r(10, 4, false);
        r.engine.change(3, [](ImageItem &p) { p.sharpness = 0.5; });
        r.observer.replacedRows.clear();
        r.reload();
        QCOMPARE(r.observer.replacedRows, QList<qsizetype>{2});
        QCOMPARE(r.observer.listsReplaced, 1);
    }

    // A page asked while a job runs, or after the engine's list moved, is the whole prefix.
    void aPageAfterTheListMovedReadsTheWholePrefix_data()
    {
        QTest::addColumn<bool>("marks");
        QTest::newRow("the engine's mark moved") << true;
        QTest::newRow("a job ran") << false;
    }
    void aPageAfterTheListMovedReadsTheWholePrefix()
    {
        QFETCH(bool, marks);
        Rig r(10, 4, marks);
        if (!marks)
            r.list.engineActivity(true);
        r.engine.change(2, [](ImageItem &p) { p.vlmRating = -1; }); // rated down past the loaded ones
        if (marks) {
            QVERIFY(r.page()); // the page came from a list that moved: asked again
        }
        const std::optional<LoadedList::Read> read = r.list.pageSent();
        QVERIFY(read);
        QCOMPARE(read->kind, LoadedList::Read::Kind::prefix);
        QCOMPARE(read->limit, 8);
        LoadedList::Prepared prepared = LoadedList::prepareList(r.list.basis(), r.engine.list(r.key.order, std::nullopt, 8, 0));
        QVERIFY(r.list.listAnswered(*read, prepared, nullptr));
        QCOMPARE(rowIDs(r.list), r.engineIDs(8));
        QVERIFY(!r.list.loadingMore());
    }

    // Writes of one photo go one after another, each shown as it is answered: a later one that
    // fails leaves the earlier one shown.
    void writesOfOnePhotoGoInTurn()
    {
        Rig r(6, 10);
        const LoadedList::Write keep = r.list.writeWanted(2);
        const LoadedList::Write reject = r.list.writeWanted(2);
        const LoadedList::Write other = r.list.writeWanted(3);
        QVERIFY(r.list.mayBeSent(keep));
        QVERIFY(!r.list.mayBeSent(reject));
        QVERIFY(r.list.mayBeSent(other));
        QVERIFY(r.list.writeAnswered(keep, *r.engine.setDecision(2, QStringLiteral("keep"), 0)));
        QCOMPARE(r.list.rows().at(r.list.index().row(2)).userDecision, QStringLiteral("keep"));
        QVERIFY(r.list.mayBeSent(reject));
        r.list.writeFailed(reject, LoadedList::WriteFailure::refused);
        QCOMPARE(r.list.rows().at(r.list.index().row(2)).userDecision, QStringLiteral("keep"));
        QCOMPARE(r.list.writesOut(), 1);
        r.list.writeFailed(other, LoadedList::WriteFailure::refused);
        QCOMPARE(r.list.writesOut(), 0);
    }

    // A read sent while a write was out keeps the user's row, and the list is read again once the
    // writes settle, with the mark from before.
    void aReadThatCrossedAWriteIsReadAgain()
    {
        Rig r(6, 10);
        const std::optional<QString> markBefore = r.list.mark();
        const LoadedList::Write write = r.list.writeWanted(2);
        const ImageItem saved = *r.engine.setDecision(2, QStringLiteral("keep"), 0);
        r.engine.change(2, [](ImageItem &p) { p.stars = 5; }); // a pass rates it after the write
        r.engine.relaunch();                                  // the next read is answered whole
        r.reload();
        QCOMPARE(r.list.rows().at(r.list.index().row(2)).userDecision, QString()); // kept as shown
        QCOMPARE(r.list.mark(), markBefore);
        QCOMPARE(r.observer.listWants, 0);
        r.list.writeAnswered(write, saved);
        QCOMPARE(r.observer.listWants, 1);
        r.reload();
        QCOMPARE(r.list.rows().at(r.list.index().row(2)), *r.engine.photo(2));
    }

    // Counts read while a write was out are read again once it settles.
    void countsAWriteCrossedAreReadAgain()
    {
        Rig r(6, 10);
        const LoadedList::Write rotation = r.list.writeWanted(4);
        LoadedList::Counts counts = r.list.countsSent();
        counts.stats = r.engine.counts();
        r.list.countsAnswered(r.key, counts);
        QCOMPARE(r.observer.countsWants, 0);
        r.list.writeAnswered(rotation, *r.engine.rotate(4, true));
        QCOMPARE(r.observer.countsWants, 1);
    }

    // Only the next write of the photo is told that its turn came, each time one settles.
    void eachWriteIsToldItsOwnTurn()
    {
        Rig r(6, 10);
        QList<LoadedList::Write> writes;
        for (int i = 0; i < 4; ++i)
            writes.append(r.list.writeWanted(2, LoadedList::WriteKind::counted));
        for (int i = 0; i < 4; ++i) {
            QVERIFY(r.list.mayBeSent(writes.at(i)));
            r.list.writeAnswered(writes.at(i), *r.engine.setDecision(2, QStringLiteral("keep"), i));
            QCOMPARE(r.observer.turns.size(), std::min(i + 1, 3));
            if (i < 3)
                QCOMPARE(r.observer.turns.constLast(), writes.at(i + 1).mark);
            // The counts are read once, after the last write settles.
            QCOMPARE(r.observer.countsWants, i < 3 ? 0 : 1);
        }
    }

    // A write whose answer was lost may be stored: once the writes settle, the list, the counts and
    // the photo are read again. A refusal asks for nothing.
    void aWriteWhoseAnswerWasLostIsReadAgain_data()
    {
        QTest::addColumn<bool>("unconfirmed");
        QTest::newRow("refused") << false;
        QTest::newRow("unconfirmed") << true;
    }
    void aWriteWhoseAnswerWasLostIsReadAgain()
    {
        QFETCH(bool, unconfirmed);
        const LoadedList::WriteFailure failure = unconfirmed ? LoadedList::WriteFailure::unconfirmed : LoadedList::WriteFailure::refused;
        const int wants = unconfirmed ? 1 : 0;
        Rig r(6, 10);
        const LoadedList::Write lost = r.list.writeWanted(2, LoadedList::WriteKind::counted);
        const LoadedList::Write other = r.list.writeWanted(3, LoadedList::WriteKind::counted);
        r.engine.setDecision(2, QStringLiteral("delete"), 0);
        r.list.writeFailed(lost, failure);
        QCOMPARE(r.observer.listWants + r.observer.countsWants, 0); // another write is out
        r.list.writeFailed(other, LoadedList::WriteFailure::refused);
        QCOMPARE(r.observer.listWants, wants);
        QCOMPARE(r.observer.countsWants, wants);
        QCOMPARE(r.observer.recordsWants, wants ? QList<qint64>{2} : QList<qint64>{});
        if (wants) {
            r.reload();
            QCOMPARE(r.list.rows().at(r.list.index().row(2)), *r.engine.photo(2));
        }
    }

    // Counts that could not be read keep the last ones read for the scope until they are read;
    // another scope, never read, shows none.
    void countsThatCouldNotBeReadKeepTheLastOnes()
    {
        Rig r(6, 10);
        r.engine.setDecision(2, QStringLiteral("delete"), 0);
        r.reload();
        const CollectionStats read = r.list.stats();
        QCOMPARE(read.rejects, 1);
        LoadedList::Counts failed = r.list.countsSent();
        r.list.countsAnswered(r.key, failed);
        QCOMPARE(r.list.stats(), read);
        QVERIFY(r.list.countsUnread());
        // A reload of the list shown whose counts fail keeps them too.
        const LoadedList::Read again = r.list.reloadSent(r.key);
        LoadedList::Prepared prepared = LoadedList::prepareList(r.list.basis(), r.engine.list(r.key.order, std::nullopt, again.limit, 0));
        failed = r.list.countsSent();
        QVERIFY(r.list.listAnswered(again, prepared, &failed));
        QCOMPARE(r.list.stats(), read);
        QVERIFY(r.list.countsUnread());
        r.reload(); // read: shown
        QVERIFY(!r.list.countsUnread());

        const LoadedList::Key collection{1, std::nullopt, QStringLiteral("stars")};
        const LoadedList::Read other = r.list.reloadSent(collection);
        prepared = LoadedList::prepareList(r.list.basis(), r.engine.list(collection.order, 1, other.limit, 0));
        failed = r.list.countsSent();
        QVERIFY(r.list.listAnswered(other, prepared, &failed));
        QCOMPARE(r.list.stats(), CollectionStats{});
        QVERIFY(r.list.countsUnread());
    }

    // The engine's count says where the list ends: an answer shorter than asked for is asked on
    // from where it ended; one with no photos short of the count stops paging, as a failed page.
    void paginationTrustsTheEnginesCount()
    {
        Rig r(10, 4, false);
        r.engine.mostPerAnswer = 3;
        r.reload();
        QCOMPARE(rowIDs(r.list), r.engineIDs(3));
        QVERIFY(r.list.hasMore());
        for (int guard = 0; r.list.hasMore() && guard < 10; ++guard)
            r.page();
        QCOMPARE(rowIDs(r.list), r.engineIDs(10));
        QVERIFY(!r.list.hasMore());

        Rig empty(10, 4, false);
        const std::optional<LoadedList::Read> read = empty.list.pageSent();
        QVERIFY(read);
        const LoadedList::PageTaken taken = empty.list.pageAnswered(*read, PhotoList::Page({}, read->offset), 0, 10, std::nullopt);
        QCOMPARE(taken, LoadedList::PageTaken::empty);
        QVERIFY(!empty.list.hasMore());
        QVERIFY(empty.list.pageFailed());
        QVERIFY(!empty.list.loadingMore());
    }

    // A page of nothing but photos loaded already came from a list that moved; asked again at the
    // same offset it would come again: the next page reads the rows with it.
    void aPageOfLoadedPhotosOnlyHasTheRowsReadAgain()
    {
        Rig r(10, 4, false);
        std::optional<LoadedList::Read> read = r.list.pageSent();
        QCOMPARE(read->kind, LoadedList::Read::Kind::page);
        const QList<ImageItem> loaded = r.engine.ordered(r.key.order).mid(0, 4);
        QCOMPARE(r.list.pageAnswered(*read, PhotoList::Page(loaded, read->offset), 4, 10, std::nullopt),
                 LoadedList::PageTaken::appended);
        QCOMPARE(rowIDs(r.list), r.engineIDs(4));
        QVERIFY(r.list.hasMore());
        read = r.list.pageSent();
        QCOMPARE(read->kind, LoadedList::Read::Kind::prefix);
    }

    // Without marks, a read of the list that found it changed while no job was seen (one too short
    // for the follower) has the next page read with the rows: the list may still be moving.
    void aPageAfterAReadThatFoundChangesReadsTheRowsAgain()
    {
        Rig r(10, 4, false);
        r.reload(); // nothing changed: the next page continues at an offset
        std::optional<LoadedList::Read> read = r.list.pageSent();
        QCOMPARE(read->kind, LoadedList::Read::Kind::page);
        r.list.readDropped(*read);
        r.engine.change(9, [](ImageItem &p) { p.vlmRating = 100; });
        r.reload();
        QCOMPARE(rowIDs(r.list), r.engineIDs(4));
        read = r.list.pageSent();
        QCOMPARE(read->kind, LoadedList::Read::Kind::prefix);
        QCOMPARE(read->limit, 8);
    }

    // Photos moved to the Trash do not come back with a read that crossed their forgetting.
    void forgottenPhotosStayOut_data()
    {
        QTest::addColumn<bool>("marks");
        QTest::newRow("changes") << true;
        QTest::newRow("whole") << false;
    }
    void forgottenPhotosStayOut()
    {
        QFETCH(bool, marks);
        Rig r(6, 10, marks);
        r.engine.setDecision(2, QStringLiteral("delete"), 0);
        const LoadedList::Read read = r.list.reloadSent(r.key);
        const ImagesResponse reply = r.engine.list(r.key.order, std::nullopt, read.limit, 0, read.since);
        const LoadedList::Forget forget = r.list.photosForgotten({2});
        r.engine.forget({2});
        r.list.forgetAnswered(forget, true);
        r.answer(read, reply);
        QVERIFY(!rowIDs(r.list).contains(2));
        r.reload();
        QCOMPARE(rowIDs(r.list), r.engineIDs(5));
    }

    // Another library drops the writes of the one left: they settle, and none is sent.
    void anotherLibraryDropsItsWrites()
    {
        Rig r(6, 10);
        const LoadedList::Write first = r.list.writeWanted(2);
        const LoadedList::Write second = r.list.writeWanted(2);
        r.list.libraryChanged();
        QCOMPARE(r.list.writesOut(), 0);
        QVERIFY(r.observer.settled > 0);
        QVERIFY(r.list.dropped(first));
        QVERIFY(!r.list.mayBeSent(second));
        QVERIFY(!r.list.writeAnswered(first, *r.engine.photo(2)));
        QCOMPARE(r.list.writesOut(), 0);
    }
};

KORIMBEL_TEST_GUILESS_MAIN(LoadedListTest)
#include "tst_loadedlist.moc"
