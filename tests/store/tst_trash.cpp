// Moving photos to the Trash and back through the store: real files on two temporary volumes,
// the catalog on a scripted engine.

#include "DuplicateGroups.h"
#include "JobQueueScript.h"
#include "LibraryLists.h"
#include "PhotoCatalog.h"

#include "support/Await.h"
#include "support/FakePhotoLibrary.h"
#include "support/TestMain.h"
#include "support/TrashVolumes.h"

using testing::await;
using testing::dupGroup;
using testing::dupMember;
using testing::readVolumeFile;
using testing::writeVolumeFile;

namespace {

// Joins the ids of all delete requests in the order they were sent. One request for 1 and 2 looks
// the same as two requests for one photo each, and an empty list means that no id was sent.
QList<qint64> deletedIDs(const FakeEngine &engine)
{
    QList<qint64> ids;
    for (const RecordedRequest &request : engine.requestsTo("POST", QStringLiteral("api/images/delete")))
        for (const QJsonValue &id : request.json().value("ids").toArray())
            ids.append(id.toInteger());
    return ids;
}

} // namespace

// Most tests put real files on the volumes, run a route of the store, and then compare three
// things: where the files are, which ids the engine was told to forget, and what the store still
// holds for a restore.
class TrashTest : public QObject {
    Q_OBJECT

    // A store whose Trasher works on two temporary volumes; re-indexing answers job 9, which the
    // queue reports done.
    struct Setup {
        // Declared before the fixture and so destroyed after it: the folders outlast the store
        // that works in them.
        testing::TwoVolumes volumes;
        // Built in the constructor body, because the services it is given need the volumes and the
        // photo library to exist first.
        std::unique_ptr<testing::QueueFixture> q;

        // Shared with the store's services, so a path a test adds to its originals later is seen
        // by the store at once.
        std::shared_ptr<testing::FakePhotoLibrary> photoLibrary = std::make_shared<testing::FakePhotoLibrary>();

        Setup()
        {
            auto trasher = std::make_shared<const Trasher>(volumes.trasher());
            q = std::make_unique<testing::QueueFixture>([this, trasher](LibraryStore::Services &s) {
                s.trasher = trasher;
                s.photoLibrary = photoLibrary;
            });
            // Default answers, so that the reads following a move succeed in tests that don't look
            // at them. A test that needs other values answers the same route again.
            q->fake.on("GET", QStringLiteral("api/collections"), FakeResponse::json(QJsonObject{{"collections", QJsonArray()}}));
            q->fake.on("POST", QStringLiteral("api/reindex"), FakeResponse::json(wire::encodeObject(testing::job(9, QStringLiteral("queued")))));
            // The re-index request above returns job 9 as queued; the queue then reports it done,
            // which lets a restore that waits for its job come to an end.
            q->queue.replies = {testing::queueReply({testing::job(9, QStringLiteral("done"))})};
            // With no groups on the engine, a reload of the duplicates empties the store's list.
            // That is how a test can tell that the reload took place.
            testing::serveDuplicates(q->fake, {});
        }
        LibraryStore &store() { return *q->store; }
        FakeEngine &fake() { return q->fake; }

        // A duplicate group per file: the kept copy stays out of the way, the file is marked "delete".
        void markForDeletion(const QStringList &paths)
        {
            QList<DupGroup> groups;
            // For the path at index 0 this makes group 1 with the kept member 100 and the marked
            // member 1, for index 1 group 2 with members 101 and 2. The marked member's id is the
            // index plus 1, so the photos passed to setImages must use the same numbers to match.
            for (qsizetype i = 0; i < paths.size(); ++i)
                groups.append(dupGroup(i + 1, {dupMember(100 + i, 0), dupMember(i + 1, 0, QStringLiteral("delete"), paths.at(i))}));
            store().setDupGroups(groups);
        }
    };

private slots:
    void batchThatReachesTheTrash()
    {
        Setup s;
        const QString a = s.volumes.goodFile(QStringLiteral("x/IMG_1.jpg"));
        const QString b = s.volumes.goodFile(QStringLiteral("y/IMG_2.jpg"));
        s.markForDeletion({a, b});
        // Photo 3 is in no duplicate group and must be the one photo left afterwards.
        s.store().setImages({testing::photo(1, a), testing::photo(2, b), testing::photo(3)});

        const Trasher::Outcome outcome = await(s.store().trashDuplicates());
        QCOMPARE(outcome.trashed, (QStringList{a, b}));
        // One pair per moved file: where it was, and where it is now. restoreFromTrash works from
        // these pairs.
        QCOMPARE(s.store().lastTrashRestore().size(), 2);
        QCOMPARE(s.store().lastTrashRestore().first().original, a);
        QCOMPARE(deletedIDs(s.fake()), (QList<qint64>{1, 2}));
        QCOMPARE(s.store().images().size(), 1);
        // The ids stay known by path after the batch, although the groups they came from are gone.
        QCOMPARE(s.store().pendingDupIDByPath(), (QHash<QString, qint64>{{a, 1}, {b, 2}}));
        QVERIFY(s.store().dupGroups().isEmpty()); // reloaded from the engine
    }

    // The duplicate Trash moves the library's working copies only: an original of the photo
    // library stays where it is, is named in the outcome, and stays in the catalog.
    void photoLibraryOriginalsStayInPlace()
    {
        Setup s;
        const QString copy = s.volumes.goodFile(QStringLiteral("Copies/IMG_1.jpg"));
        const QString original = s.volumes.goodFile(QStringLiteral("Photo Library/IMG_2.jpg"));
        // Being listed here is what makes this file an original. It is marked "delete" just like
        // the copy, so the mark alone must not be enough to move it.
        s.photoLibrary->originals.insert(original);
        s.markForDeletion({copy, original});
        s.store().setImages({testing::photo(1, copy), testing::photo(2, original)});

        const TrashOutcome outcome = await(s.store().trashDuplicates());
        QCOMPARE(outcome.trashed, QStringList{copy});
        QCOMPARE(outcome.originalsLeft, QStringList{original});
        QVERIFY(QFile::exists(original));
        QVERIFY(!QFile::exists(copy));
        // The original's id 2 must not be sent; otherwise the engine would forget a photo that is
        // still on disk.
        QCOMPARE(deletedIDs(s.fake()), QList<qint64>{1});
        QCOMPARE(s.store().images().size(), 1);
        QCOMPARE(s.store().lastTrashRestore().size(), 1);

        // A batch of originals alone moves nothing and leaves the last batch restorable.
        s.markForDeletion({original});
        const TrashOutcome again = await(s.store().trashDuplicates());
        QVERIFY(again.trashed.isEmpty());
        QCOMPARE(again.originalsLeft, QStringList{original});
        // The pair of the first batch survives. An outcome without any moved file must not replace
        // it with an empty list, or the copy could no longer be put back.
        QCOMPARE(s.store().lastTrashRestore().size(), 1);
        QCOMPARE(s.store().lastTrashRestore().first().original, copy);
    }

    // Every route to the Trash keeps the same promise: the rejects' "Delete", the batch inspector
    // (both trashPhotos), the duplicate Trash and its second pass over approved volumes. The original
    // is named in the outcome, stays on disk and in the catalog; the rest move.
    void noRouteMovesAPhotoLibraryOriginal_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("rejects") << QStringLiteral("photos");
        QTest::newRow("duplicates") << QStringLiteral("duplicates");
        QTest::newRow("approved fallback folders") << QStringLiteral("fallbacks");
    }
    void noRouteMovesAPhotoLibraryOriginal()
    {
        QFETCH(QString, route);
        Setup s;
        const bool fallbacks = route == u"fallbacks";
        // Picks the volume for the route: the approved fallbacks are about files on the volume
        // without a Trash, the other two routes use the volume that has one.
        const auto file = [&](const QString &relative) {
            return fallbacks ? s.volumes.badFile(relative) : s.volumes.goodFile(relative);
        };
        const QString first = file(QStringLiteral("Copies/IMG_1.jpg"));
        const QString original = file(QStringLiteral("Photo Library/IMG_2.jpg"));
        // The original lies between two movable files, so a route that stopped at it would leave
        // this one behind and fail below.
        const QString last = file(QStringLiteral("Copies/IMG_3.jpg"));
        s.photoLibrary->originals.insert(original);
        const QList<ImageItem> photos{testing::photo(1, first), testing::photo(2, original), testing::photo(3, last)};
        s.store().setImages(photos);
        s.markForDeletion({first, original, last});

        TrashOutcome outcome;
        if (route == u"photos") {
            outcome = await(s.store().trashPhotos(photos));
        } else if (route == u"duplicates") {
            outcome = await(s.store().trashDuplicates());
        } else {
            // This route is given paths and no ids. The first pass, which would have noted the ids
            // by path, is not run in this row, so they are entered by hand.
            s.store().setPendingDupIDByPath({{first, 1}, {original, 2}, {last, 3}});
            outcome = await(s.store().trashApprovedFallbacks({s.volumes.bad.path()}, {first, original, last}));
        }
        QCOMPARE(outcome.originalsLeft, QStringList{original});
        // Two files moved, whichever way: the good volume counts them as trashed, the other as
        // moved to the fallback folder.
        QCOMPARE(outcome.trashed.size() + outcome.fallbackMoved.size(), 2);
        QVERIFY(outcome.failed.isEmpty() && outcome.pending.isEmpty());
        // The content is read as well, so an original that was moved and replaced by an empty file
        // would not pass.
        QCOMPARE(readVolumeFile(original), QByteArray("photo"));
        QVERIFY(!QFile::exists(first));
        QVERIFY(!QFile::exists(last));
        QCOMPARE(deletedIDs(s.fake()), (QList<qint64>{1, 3}));
        QCOMPARE(s.store().images().size(), 1);
        QCOMPARE(s.store().images().first().id, 2);
        for (const LibraryStore::TrashRestoreEntry &entry : s.store().lastTrashRestore())
            QVERIFY(entry.original != original);
    }

    // Photos moved to the Trash leave the catalog: everything shown of them is told, and the counts
    // of the catalog (statistics, collections, albums) are read again once the engine forgot them.
    void photosThatLeaveTheCatalogAreAnnouncedAndCounted_data()
    {
        QTest::addColumn<bool>("duplicates");
        QTest::newRow("rejects") << false;
        QTest::newRow("duplicates") << true;
    }
    void photosThatLeaveTheCatalogAreAnnouncedAndCounted()
    {
        QFETCH(bool, duplicates);
        Setup s;
        const QString a = s.volumes.goodFile(QStringLiteral("x/IMG_1.jpg"));
        const QString b = s.volumes.goodFile(QStringLiteral("y/IMG_2.jpg"));
        // The store starts with counts of 3 and 2 while the engine will answer 1 and 0. The final
        // values can therefore come only from a new read, not from what was set here.
        s.store().setCollections({testing::collection(7, 0, 3)});
        s.store().setAlbums({Album{4, 0, QStringLiteral("Best"), 2}});
        s.fake().on("GET", QStringLiteral("api/collections"), FakeResponse::json(testing::collectionsReply({testing::collection(7, 0, 1)})));
        s.fake().on("GET", QStringLiteral("api/albums"), FakeResponse::json(testing::albumsReply({Album{4, 0, QStringLiteral("Best"), 0}})));
        s.fake().on("GET", QStringLiteral("api/stats"), FakeResponse::json(testing::statsReply(1)));
        s.store().setImages({testing::photo(1, a), testing::photo(2, b), testing::photo(3)});
        QSignalSpy left(&s.store(), &LibraryStore::photosLeftCatalog);

        if (duplicates) {
            s.markForDeletion({a, b});
            await(s.store().trashDuplicates());
        } else {
            await(s.store().trashPhotos({testing::photo(1, a), testing::photo(2, b)}));
        }
        // One signal for the whole batch, carrying both ids, rather than one signal per photo.
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().first().value<QList<qint64>>(), (QList<qint64>{1, 2}));
        QCOMPARE(s.store().collections().first().fileCount, 1);
        QCOMPARE(s.store().albums().first().fileCount, 0);
        QCOMPARE(s.store().stats().total, 1);
        // Read after the engine was told, not before.
        QStringList order;
        for (const RecordedRequest &request : s.fake().requests()) {
            const QString line = QString::fromLatin1(request.method) + u' ' + request.path;
            // Notes the first occurrence of each of the four requests and passes over the others,
            // such as those for the duplicates. A count read too early would come before the
            // delete request and take the first place.
            if (!order.contains(line) && (line == u"POST api/images/delete" || line == u"GET api/collections"
                                          || line == u"GET api/albums" || line == u"GET api/stats"))
                order.append(line);
        }
        QCOMPARE(order.first(), QStringLiteral("POST api/images/delete"));
        // All three counts were read; with the delete request in front, each of them was first
        // read after it.
        QCOMPARE(order.size(), 4);
    }

    // A frame that leaves its cluster: the engine renumbers the frames left, which are read again;
    // photos of other clusters are not.
    void theFramesLeftInAClusterAreReadAgain()
    {
        Setup s;
        // Cluster "c" has three frames and "d" has two. Only this frame gets a real file, as it is
        // the only one to be moved.
        ImageItem first = testing::frame(1, QStringLiteral("c"), 3, 1, true);
        first.path = s.volumes.goodFile(QStringLiteral("x/IMG_1.jpg"));
        s.store().setImages({first, testing::frame(2, QStringLiteral("c"), 3, 2), testing::frame(3, QStringLiteral("c"), 3, 3),
                             testing::frame(4, QStringLiteral("d"), 2, 1, true), testing::frame(5, QStringLiteral("d"), 2, 2)});
        // What the engine answers once frame 1 is gone: the cluster has two frames, 2 moves up to
        // first place and takes over the flag that 1 had, and 3 becomes second.
        const ImageItem keeper = testing::frame(2, QStringLiteral("c"), 2, 1, true);
        const ImageItem second = testing::frame(3, QStringLiteral("c"), 2, 2);
        s.fake().on("GET", QStringLiteral("api/images/2"), FakeResponse::json(wire::encodeObject(keeper)));
        s.fake().on("GET", QStringLiteral("api/images/3"), FakeResponse::json(wire::encodeObject(second)));

        await(s.store().trashPhotos({first}));
        QCOMPARE(s.store().images().size(), 4);
        // Compares the whole photo, so the new size, place and flag must all have arrived, at the
        // same position in the list.
        QCOMPARE(s.store().images().at(0), keeper);
        QCOMPARE(s.store().images().at(1), second);
        QCOMPARE(s.store().groups().size(), 2);
        // Cluster "d" lost nothing, so asking for its frames would be needless traffic. The sum is
        // 0 only if neither was asked for.
        QCOMPARE(s.fake().count("GET", QStringLiteral("api/images/4")) + s.fake().count("GET", QStringLiteral("api/images/5")), 0);
    }

    void volumeWithoutTrashWaitsForApproval()
    {
        Setup s;
        const QString a = s.volumes.badFile(QStringLiteral("x/IMG_1.jpg"));
        // The same file name as the first, from another folder. Both end up in one fallback
        // folder, where the names would collide.
        const QString b = s.volumes.badFile(QStringLiteral("y/IMG_1.jpg"));
        s.markForDeletion({a, b});

        const Trasher::Outcome first = await(s.store().trashDuplicates());
        // One entry for the volume with both paths in it, so the user is asked once per volume and
        // not once per file.
        QCOMPARE(first.pending.size(), 1);
        // Until the approval nothing has moved, so there is nothing to restore and nothing for the
        // engine to forget.
        QVERIFY(s.store().lastTrashRestore().isEmpty());
        QVERIFY(deletedIDs(s.fake()).isEmpty());

        // The volume and the paths are handed back just as the first pass reported them. No ids
        // are passed, so those in the delete request have to come from what the store kept.
        const Trasher::Outcome second =
            await(s.store().trashApprovedFallbacks({first.pending.first().volumeRoot}, first.pending.first().paths));
        QCOMPARE(second.fallbackMoved.size(), 2);
        QCOMPARE(s.store().lastTrashRestore().size(), 2);
        // The second file gets a number before its suffix instead of overwriting the first
        // IMG_1.jpg.
        QCOMPARE(s.store().lastTrashRestore().last().location, s.volumes.badFallback() + QStringLiteral("/IMG_1 2.jpg"));
        QCOMPARE(deletedIDs(s.fake()), (QList<qint64>{1, 2}));
    }

    void restoreCountsPhotos_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("message");
        QTest::newRow("one") << 1 << "Restored 1 photo.";
        QTest::newRow("two") << 2 << "Restored 2 photos.";
    }

    void restoreCountsPhotos()
    {
        QFETCH(int, files);
        QFETCH(QString, message);
        Setup s;
        QStringList paths;
        // Each file holds its own index as content, IMG_0.jpg "0" and IMG_1.jpg "1", so files put
        // back in each other's place would be noticed.
        for (int i = 0; i < files; ++i)
            paths << s.volumes.goodFile(QStringLiteral("IMG_%1.jpg").arg(i), QByteArray::number(i));
        s.markForDeletion(paths);
        await(s.store().trashDuplicates());
        // Moving the files already made requests of its own. Without this the duplicates read
        // counted at the end could be one from before the restore.
        s.fake().clearRequests();

        await(s.store().restoreFromTrash());
        QCOMPARE(s.store().lastMessage(), std::optional<QString>(message));
        for (int i = 0; i < files; ++i)
            QCOMPARE(readVolumeFile(paths.at(i)), QByteArray::number(i));
        // A restore that succeeds, re-indexing included, uses up the pairs, so the same batch is
        // not offered twice.
        QVERIFY(s.store().lastTrashRestore().isEmpty());
        const QJsonObject body = s.fake().requestsTo("POST", QStringLiteral("api/reindex")).first().json();
        // All restored paths go into one re-index request.
        QCOMPARE(body.value("paths").toArray().size(), files);
        QVERIFY(s.fake().count("GET", QStringLiteral("api/dedup/groups")) >= 1);
    }

    void restoreAfterTheTrashWasEmptied()
    {
        Setup s;
        const QString a = s.volumes.goodFile(QStringLiteral("IMG_1.jpg"));
        s.markForDeletion({a});
        await(s.store().trashDuplicates());
        QFile::remove(s.store().lastTrashRestore().first().location); // the user emptied the Trash
        // A copy taken before the restore, to compare with what the store holds afterwards.
        const auto pairs = s.store().lastTrashRestore();

        await(s.store().restoreFromTrash());
        QCOMPARE(s.store().lastMessage(),
                 std::optional<QString>(QStringLiteral("Nothing to restore (files already put back, or no longer in the Trash).")));
        // A restore that put nothing back keeps the pairs as they were.
        QCOMPARE(s.store().lastTrashRestore(), pairs);
        // Nothing came back to disk, so there is nothing to index and the engine is left alone.
        QCOMPARE(s.fake().count("POST", QStringLiteral("api/reindex")), 0);
    }

    void restoreNeverOverwritesANewFile()
    {
        Setup s;
        const QString a = s.volumes.goodFile(QStringLiteral("IMG_1.jpg"), "old photo");
        s.markForDeletion({a});
        await(s.store().trashDuplicates());
        // Copied out before the restore, so the check below does not depend on what the store
        // still lists by then.
        const QString location = s.store().lastTrashRestore().first().location;
        // A different photo now occupies the old path, for instance one imported again under the
        // same name.
        writeVolumeFile(a, "new photo");

        await(s.store().restoreFromTrash());
        QCOMPARE(s.store().lastMessage(),
                 std::optional<QString>(QStringLiteral("Nothing to restore (files already put back, or no longer in the Trash)."
                                                       " Not put back: IMG_1.jpg (its place is taken)")));
        // Neither file may be lost: the new one keeps its place and the old one stays in the
        // Trash. The pair is kept too, so the restore can be tried again once the place is free.
        QCOMPARE(readVolumeFile(a), QByteArray("new photo"));
        QCOMPARE(readVolumeFile(location), QByteArray("old photo"));
        QCOMPARE(s.store().lastTrashRestore().size(), 1);
    }

    void failedReindexKeepsThePairs()
    {
        Setup s;
        QStringList paths;
        for (int i = 0; i < 3; ++i)
            paths << s.volumes.goodFile(QStringLiteral("IMG_%1.jpg").arg(i));
        s.markForDeletion(paths);
        await(s.store().trashDuplicates());
        // Set after the move, so it is the re-index of the restore that fails. The files are
        // already back on disk by then, and the message has to say both.
        s.fake().on("POST", QStringLiteral("api/reindex"), FakeResponse::error(QStringLiteral("x"), 500));

        await(s.store().restoreFromTrash());
        QCOMPARE(s.store().lastMessage(),
                 std::optional<QString>(QStringLiteral("Restored 3 files to disk, but re-indexing failed: Engine returned HTTP 500")));
        // The pairs go only when the engine knows the files again. Here the restore is half done,
        // so they are kept.
        QCOMPARE(s.store().lastTrashRestore().size(), 3);
        for (const QString &path : paths)
            QVERIFY(QFile::exists(path));

        // On a second try the files are no longer in the Trash, so none can be moved. Unlike a
        // file whose place was taken by another, they are not listed as "Not put back".
        await(s.store().restoreFromTrash());
        QCOMPARE(s.store().lastMessage(),
                 std::optional<QString>(QStringLiteral("Nothing to restore (files already put back, or no longer in the Trash).")));
    }

    void trashPhotosForgetsWhatLeftItsPlace()
    {
        Setup s;
        // With the folder in place the file moves there at once and comes back in fallbackMoved.
        // Without it the same file would have to wait for approval, as the next test shows.
        QDir().mkpath(s.volumes.badFallback()); // this volume's fallback folder is there already
        const QString trashed = s.volumes.goodFile(QStringLiteral("IMG_1.jpg"));
        const QString fallback = s.volumes.badFile(QStringLiteral("IMG_2.jpg"));
        // Only the path is made here, not the file. Nothing can be moved for photo 3, so it must
        // stay in the catalog.
        const QString gone = s.volumes.good.filePath(QStringLiteral("missing.jpg"));
        s.store().setImages({testing::photo(1, trashed), testing::photo(2, fallback), testing::photo(3, gone)});

        const Trasher::Outcome outcome = await(s.store().trashPhotos(s.store().images().toList()));
        QCOMPARE(outcome.trashed, QStringList{trashed});
        QCOMPARE(outcome.fallbackMoved.size(), 1);
        QCOMPARE(deletedIDs(s.fake()), (QList<qint64>{1, 2}));
        QCOMPARE(s.store().images().size(), 1);
        QCOMPARE(s.store().images().first().id, 3);
        // trashPhotos leaves no pairs for a restore, unlike trashDuplicates, which notes one for
        // each file it moves.
        QVERIFY(s.store().lastTrashRestore().isEmpty());
    }

    void pendingFilesStayInTheCatalog()
    {
        Setup s;
        // The fallback folder has not been created on this volume, so the file stays where it is
        // and is reported as pending.
        const QString waiting = s.volumes.badFile(QStringLiteral("IMG_2.jpg"));
        s.store().setImages({testing::photo(2, waiting)});
        const Trasher::Outcome outcome = await(s.store().trashPhotos(s.store().images().toList()));
        QCOMPARE(outcome.pending.size(), 1);
        QCOMPARE(s.store().images().size(), 1);
        // Telling the engine to forget a photo that is still in its place would drop it from the
        // library without the user's approval.
        QCOMPARE(s.fake().count("POST", QStringLiteral("api/images/delete")), 0);
    }

    void photosMarkedDelete()
    {
        Setup s;
        ImageItem a = testing::photo(1);
        a.userDecision = QStringLiteral("delete");
        ImageItem b = testing::photo(2);
        b.userDecision = QStringLiteral("keep");
        ImageItem c = testing::photo(3);
        c.userDecision = QStringLiteral("delete");
        s.store().setImages({a, b, c});
        QList<qint64> ids;
        for (const ImageItem &photo : s.store().photosMarkedDelete())
            ids.append(photo.id);
        // The photos come in catalog order, and the one marked "keep" is left out.
        QCOMPARE(ids, (QList<qint64>{1, 3}));
    }

    void anotherLibraryForgetsTheLastBatch()
    {
        Setup s;
        // Neither path needs to exist, because the test looks only at the store's memory and moves
        // no file.
        s.store().setLastTrashRestore({{QStringLiteral("/a.jpg"), QStringLiteral("/t/a.jpg")}});
        s.store().setPendingDupIDByPath({{QStringLiteral("/a.jpg"), 1}});
        // Both lists belong to the library that was open: its paths, and its engine's ids. Kept
        // across the change, they could put files back or delete ids in the wrong catalog.
        s.store().resetLibraryState();
        QVERIFY(s.store().lastTrashRestore().isEmpty());
        QVERIFY(s.store().pendingDupIDByPath().isEmpty());
    }
};

KORIMBEL_TEST_MAIN(TrashTest)
#include "tst_trash.moc"
